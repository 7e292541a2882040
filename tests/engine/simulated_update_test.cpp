// Whole updates on simulated time through the in-memory line, the operator at the instrument's
// front panel: an update ends verified for the CPU time of its work alone, and two runs from the
// same start leave the same transcript, archive, bytes on the wire and instrument, byte for byte.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "bench_update.h"
#include "engine/Update_unit2.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "platform/transcript_file.h"
#include "simulated_engine_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What one update leaves behind.
struct UpdateRun {
  std::map<std::string, std::string> files;  // every file of its working directory, the archive's too
  int records = 0;                           // files in the archive's records folders
  std::string wire;                          // every byte the instrument received
  std::string instrumentRecord;              // the instrument's own time-stamped record
  sim::Memory memory;                        // the instrument's memory after it
  UpdateOutcome outcome = UpdateOutcome::Running;
  double cpuSeconds = 0;
  double simulatedSeconds = 0;
};

class SimulatedUpdateTest : public SimulatedEngineTest {
 protected:
  // One whole update in a fresh working directory, from a fresh start of simulated time, as a
  // program just started makes it. Every run works in the same place, which the transcript names;
  // the directory is moved to `folder` afterwards. With `network`, the line is reached through one.
  UpdateRun Update(const std::string& folder, const std::optional<sim::InMemoryLine::Network>& network = {}) {
    const fs::path dir = WorkDir() / "run";
    fs::create_directory(dir);
    fs::current_path(dir);
    ResetProgressState();
    sim::Options options;
    options.auto_operator = true;
    options.keep_transcript = true;
    sim::MemoryLine& instrument = StartInstrument(options);
    if (network) instrument.DelayAsNetwork(*network);
    op.Answer(platform::Question::EraseFirmware, IDOK);
    op.Answer(platform::Question::UploadComplete, IDOK);

    UpdateRun run;
    const double cpuBefore = CpuSeconds();
    const platform::Clock::time_point start = platform::Clock::now();
    {
      platform::TranscriptFile transcript(nullptr, dir);
      transcript.Create();
      platform::SetTranscript(&transcript.Stream());
      RunUpdate();
      platform::SetTranscript(nullptr);
    }
    run.cpuSeconds = CpuSeconds() - cpuBefore;
    run.simulatedSeconds = std::chrono::duration<double>(platform::Clock::now() - start).count();
    run.outcome = Outcome();
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = fs::relative(entry.path(), dir).string();
      // A record is unique to its run by design (its id): it is counted, not compared.
      if (name.find("/records/") != std::string::npos)
        ++run.records;
      else
        run.files[name] = Content(entry.path());
    }
    run.wire = instrument.ReceivedBytes();
    run.instrumentRecord = instrument.Transcript();
    run.memory = instrument.memory();
    fs::current_path(WorkDir());
    fs::rename(dir, WorkDir() / folder);
    return run;
  }
};

TEST_F(SimulatedUpdateTest, AWholeUpdateEndsVerifiedForTheCpuTimeOfItsWorkAlone) {
  const UpdateRun run = Update("run");
  EXPECT_EQ(run.outcome, UpdateOutcome::Finished);
  EXPECT_NE(op.Log().find("\r\nVerified: serial number, 38 of 38 calibration constants and "), std::string::npos)
      << op.Log();
  EXPECT_TRUE(op.Unexpected().empty()) << op.Unexpected().front();
  std::printf("A whole update: %.0f s of simulated time for %.2f s of CPU.\n", run.simulatedSeconds, run.cpuSeconds);
}

// A device server's network delays every reply and hands it over in pieces; the protocol's waits
// are long enough for that, and the time it adds is printed.
TEST_F(SimulatedUpdateTest, AWholeUpdateBehindANetworkStillEndsVerified) {
  const UpdateRun direct = Update("direct");
  ASSERT_EQ(direct.outcome, UpdateOutcome::Finished) << op.Log();
  const std::size_t directLog = op.Log().size();
  const UpdateRun networked = Update("networked", sim::InMemoryLine::Network{20, 5, 26, 64});
  EXPECT_EQ(networked.outcome, UpdateOutcome::Finished);
  // The networked run's own log, after the direct one's.
  EXPECT_NE(op.Log().find("\r\nVerified: serial number, 38 of 38 calibration constants and ", directLog),
            std::string::npos)
      << op.Log();
  EXPECT_TRUE(op.Unexpected().empty()) << op.Unexpected().front();
  EXPECT_NE(networked.instrumentRecord.find("behind a network: 20 ms latency"), std::string::npos);
  EXPECT_GT(networked.simulatedSeconds, direct.simulatedSeconds);
  EXPECT_EQ(networked.memory, direct.memory) << "the same firmware, calibration and settings";
  std::printf("20 ms latency and up to 5 ms jitter add %.2f s to a whole update (%.2f s without).\n",
              networked.simulatedSeconds - direct.simulatedSeconds, direct.simulatedSeconds);
}

TEST_F(SimulatedUpdateTest, TwoRunsFromTheSameStartAreTheSameByteForByte) {
  const UpdateRun first = Update("first");
  const UpdateRun second = Update("second");
  ASSERT_EQ(first.outcome, UpdateOutcome::Finished) << op.Log();

  // The transcript, the backup files and the archive folder, each by its name.
  std::string transcriptName;
  std::string archiveFolder;
  for (const auto& [name, content] : first.files) {
    if (name.starts_with("tmv-update-")) transcriptName = name;
    if (name.starts_with("backups/")) archiveFolder = fs::path(name).parent_path().string();
  }
  ASSERT_FALSE(transcriptName.empty());
  ASSERT_FALSE(archiveFolder.empty());
  EXPECT_NE(first.files.at(transcriptName).find(archiveFolder), std::string::npos)
      << "the transcript does not name the archive folder " << archiveFolder;
  for (const auto& [name, content] : first.files) {
    SCOPED_TRACE(name);
    ASSERT_EQ(second.files.count(name), 1u) << "the second run has no " << name;
    EXPECT_EQ(second.files.at(name), content);
  }
  EXPECT_EQ(second.files.size(), first.files.size());
  EXPECT_EQ(first.records, 2) << "a record and the manifest that lists it";
  EXPECT_EQ(second.records, first.records);
  EXPECT_EQ(second.wire, first.wire);
  EXPECT_EQ(second.instrumentRecord, first.instrumentRecord);
  EXPECT_EQ(second.memory, first.memory);
}

}  // namespace
