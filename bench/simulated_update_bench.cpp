// Whole updates on simulated time against the in-memory simulated instrument, its operator at
// the front panel: what one costs in CPU when nothing waits for real. Prints, for each, the
// simulated time it stands for and the CPU time it took, then the median.
//
// Usage: simulated_update_bench [UPDATES]   (default 5)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_update.h"
#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "engine/run_result.h"
#include "platform/clock.h"
#include "platform/ui_thread.h"
#include "scripted_operator.h"
#include "simulated_engine_fixture.h"

int main(int argc, char** argv) {
  const int updates = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string pattern = (std::filesystem::temp_directory_path() / "tmv-bench-XXXXXX").string();
  const std::filesystem::path workDir = mkdtemp(pattern.data());
  setenv("TMV540_COM1", SimulatedLineName, 1);
  PortName = "COM1";

  std::vector<double> cpu;
  bool allVerified = true;
  for (int run = 1; run <= updates; ++run) {
    const std::filesystem::path dir = workDir / std::to_string(run);
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    const BenchedUpdate update = BenchWholeUpdate();
    const double simulated = update.simulated.count();
    cpu.push_back(update.cpuSeconds);
    const bool verified = update.result.outcome == UpdateOutcome::Finished;
    allVerified = allVerified && verified;
    std::printf("update %d: %s, %.0f s of simulated time, %.3f s of CPU\n", run, verified ? "verified" : "FAILED",
                simulated, cpu.back());
  }
  std::filesystem::current_path(workDir.parent_path());
  std::filesystem::remove_all(workDir);
  std::sort(cpu.begin(), cpu.end());
  std::printf("median CPU per whole update on simulated time: %.3f s (target under 2 s)\n", cpu[cpu.size() / 2]);
  return allVerified ? 0 : 1;
}
