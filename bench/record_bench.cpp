// What keeping the runs' records costs: the CPU time a whole update's record takes to write as
// JSON into the archive and to print as a PDF, beside the CPU time of the whole update on simulated
// time; the time the history takes to list an archive of generated records, and of it what their
// SHA-256 costs alone.
//
// Usage: record_bench [RECORDS]   (default 10000)

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bench_update.h"
#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "engine/record_archive.h"
#include "engine/record_json.h"
#include "engine/run_result.h"
#include "engine/sha256.h"
#include "platform/ui_thread.h"
#include "report/record_pdf.h"
#include "scripted_operator.h"
#include "simulated_engine_fixture.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  // The PDF is drawn with the application's fonts; no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::string pattern = (fs::temp_directory_path() / "tmv-record-bench-XXXXXX").string();
  const fs::path workDir = mkdtemp(pattern.data());
  fs::current_path(workDir);
  setenv("TMV540_COM1", SimulatedLineName, 1);
  PortName = "COM1";

  const BenchedUpdate run = BenchWholeUpdate();
  const double update = run.cpuSeconds;
  const std::string path = run.result.outcome == UpdateOutcome::Finished ? run.result.record : std::string();
  std::string why;
  const std::optional<tmv::KeptRecord> kept = path.empty() ? std::nullopt : tmv::FindRecord(path, why);
  if (!kept || !kept->record || !kept->damage.empty()) {
    std::fprintf(stderr, "record_bench: the update kept no sound record%s\n", path.empty() ? "" : why.c_str());
    return 1;
  }
  const tmv::RunRecord& record = *kept->record;

  // The record written again as the run writes it, into an archive of its own, and printed.
  constexpr int Rounds = 20;
  std::string error;
  fs::create_directory(workDir / "again");
  double cpu = CpuSeconds();
  for (int round = 0; round < Rounds; ++round)
    if (tmv::KeepRecord(record, error, (workDir / "again" / std::to_string(round)).string()).empty()) {
      std::fprintf(stderr, "record_bench: %s\n", error.c_str());
      return 1;
    }
  const double json = (CpuSeconds() - cpu) / Rounds;
  cpu = CpuSeconds();
  for (int round = 0; round < Rounds; ++round)
    if (!tmv::RecordPdf(record)) {
      std::fprintf(stderr, "record_bench: no PDF was drawn\n");
      return 1;
    }
  const double pdf = (CpuSeconds() - cpu) / Rounds;
  std::printf("whole update on simulated time: %.3f s of CPU, %zu values recorded\n", update, record.values.size());
  std::printf("its record as JSON into the archive: %.4f s of CPU\n", json);
  std::printf("its record as a PDF: %.4f s of CPU\n", pdf);
  std::printf("record and PDF together: %.3f s of CPU (target under 0.5 s)\n", json + pdf);

  // An archive of `count` records over a hundred instruments, a few a day, as a laboratory's years
  // of updates leave it.
  const std::string archive = (workDir / "archive").string();
  tmv::RunRecord generated = record;
  const auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * 365 * 5);
  for (int i = 0; i < count; ++i) {
    generated.serialNumber = std::to_string(10000 + i % 100);
    generated.started = tmv::IsoLocalTime(start + std::chrono::hours(4) * i);
    // Named as a run names it: "20240501-142233-<serial number>-update-<eight hex digits>".
    std::string stamp;
    for (const char c : generated.started.substr(0, 19))
      if (c != '-' && c != ':') stamp += c == 'T' ? '-' : c;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(i));
    generated.id = stamp + "-" + *generated.serialNumber + "-update-" + suffix;
    if (tmv::KeepRecord(generated, error, archive).empty()) {
      std::fprintf(stderr, "record_bench: %s\n", error.c_str());
      return 1;
    }
  }
  const auto listStart = std::chrono::steady_clock::now();
  cpu = CpuSeconds();
  const std::size_t listed = tmv::ListRecords(archive).size();
  const double listCpu = CpuSeconds() - cpu;
  const double listWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - listStart).count();
  const std::size_t one = tmv::ListRecords(archive, "10042").size();
  std::printf("history over %zu records: %.3f s (%.3f s of CPU; target under 1 s); one instrument's %zu\n", listed,
              listWall, listCpu, one);
  // What checking every record against its SHA-256 costs on its own, whatever else the list does.
  const std::string oneRecord = tmv::RecordJson(generated);
  cpu = CpuSeconds();
  for (int i = 0; i < count; ++i) Sha256Hex(oneRecord);
  std::printf("of it, the SHA-256 of %.0f MB of records alone: %.3f s of CPU\n",
              static_cast<double>(oneRecord.size()) * count / 1e6, CpuSeconds() - cpu);

  fs::current_path(workDir.parent_path());
  fs::remove_all(workDir);
  return listed == static_cast<std::size_t>(count) ? 0 : 1;
}
