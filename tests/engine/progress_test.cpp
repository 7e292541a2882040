// What the operator is shown of a whole update against the simulated TMV540, on a line paced at
// 115200 baud, its operator at the front panel: the steps in order, a bar that only moves forward
// and reaches 100% at the very end, the instructions while the instrument waits for the operator,
// and a time left that matches what the program really still had to do; and a cancelled update.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "engine_fixture.h"
#include "firmware/firmware.h"
#include "instrument.h"
#include "platform/clock.h"

namespace {

using Event = ScriptedOperator::ProgressEvent;

std::string StageOf(const std::string& step) { return step.substr(0, step.find(':')); }

// Each run of events of one step, once.
std::vector<std::string> Steps(const std::vector<Event>& events) {
  std::vector<std::string> steps;
  for (const Event& event : events)
    if (steps.empty() || steps.back() != event.progress.step) steps.push_back(event.progress.step);
  return steps;
}

// `settings`: the settings the backup holds, each read back in the verification.
std::vector<std::string> WholeUpdateSteps(int settings) {
  std::vector<std::string> steps = {"Backup: identifying the TMV540", "Backup: waiting for your answer",
                                    "Backup: calibration", "Backup: settings"};
  for (int row = 1; row <= protocol::StateQueryCount; ++row)
    steps.push_back("Backup: settings " + std::to_string(row) + " of 226");
  steps.push_back("Transfer: restart into the loader");
  for (int file = 1; file <= FirmwareFileCount; ++file)
    steps.push_back("Transfer: file " + std::to_string(file) + " of 8");
  steps.insert(steps.end(), {"Transfer: starting the new firmware", "Restore: download date", "Restore: calibration",
                             "Restore: switching the TMV540 on", "Restore: settings", "Verify: calibration"});
  for (int row = 1; row <= settings; ++row)
    steps.push_back("Verify: settings " + std::to_string(row) + " of " + std::to_string(settings));
  steps.insert(steps.end(), {"Closing the port", "Finished"});
  return steps;
}

// The program's own seconds from event `from` to the last: the time the operator was asked to
// act at the instrument is not the program's.
double ProgramSecondsAfter(const std::vector<Event>& events, std::size_t from) {
  double seconds = 0;
  for (std::size_t i = from; i + 1 < events.size(); ++i)
    if (events[i].progress.instruction.empty())
      seconds += std::chrono::duration<double>(events[i + 1].at - events[i].at).count();
  return seconds;
}

// How much longer than at 115200 baud the simulated line took to carry the eight firmware files,
// from its transcript ("SECONDS << *TMV540 ..." as a file begins, "SECONDS -- loader: file N
// accepted" once it is in). On a busy machine it falls behind on the scaled clock; the updater
// learns that only from the first file on.
double SlowLineSeconds(const std::string& transcript) {
  const double nominal = FirmwareFileSize * protocol::ByteMs * platform::TimeScale() / 1000;
  double excess = 0, begun = -1;
  std::istringstream lines(transcript);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("<< *TMV540 ") != std::string::npos) begun = std::atof(line.c_str());
    if (line.find("-- loader: file ") != std::string::npos && begun >= 0)
      excess += std::atof(line.c_str()) - begun - nominal;
  }
  return excess;
}

class ProgressTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A whole update. Besides, the restore's last seconds are made of short waits: the program
    // runs them at real pace, where the machine's own milliseconds in each step do not count; at a
    // twentieth of it they would weigh as much as the waits themselves.
    platform::SetTimeScale(WholeUpdateTimeScale());
  }
};

// One whole update, with the line paced at 115200 baud and the operator at the front panel.
TEST_F(ProgressTest, WholeUpdateShowsItsStepsABarThatOnlyMovesForwardAndAnHonestTimeLeft) {
  sim::Options options;
  options.pace = true;
  options.auto_operator = true;
  options.keep_transcript = true;
  sim::Instrument instrument(options);
  std::string error;
  ASSERT_TRUE(instrument.Start(error)) << error;
  op.Answer("Erase TMV540 Firmware?", IDOK);
  op.Answer("Upload Complete", IDOK);
  RunUpdate(instrument.Path());
  ASSERT_TRUE(op.Unexpected().empty()) << op.Unexpected().front();
  const auto& events = op.ProgressEvents();
  ASSERT_FALSE(events.empty());

  // Every step in stage order; the instruction only while the instrument waits for the operator.
  const std::string state = ReadWorkFile("tmv-ste.txt");
  EXPECT_EQ(Steps(events), WholeUpdateSteps(static_cast<int>(std::count(state.begin(), state.end(), '\n'))));
  std::vector<std::string> instructed;
  for (const Event& event : events)
    if (!event.progress.instruction.empty()) instructed.push_back(event.progress.step);
  EXPECT_EQ(instructed,
            (std::vector<std::string>{"Transfer: restart into the loader", "Restore: switching the TMV540 on"}));

  // The bar never goes back, moves within each file as its bytes are taken, and is full only at
  // the end.
  for (std::size_t i = 1; i < events.size(); ++i)
    EXPECT_GE(events[i].progress.done, events[i - 1].progress.done) << events[i].progress.step;
  for (std::size_t i = 0; i + 1 < events.size(); ++i)
    EXPECT_LT(events[i].progress.done, 1.0) << events[i].progress.step;
  EXPECT_EQ(events.back().progress.done, 1.0);
  EXPECT_EQ(events.back().progress.secondsLeft, 0);
  for (int file = 1; file <= FirmwareFileCount; ++file) {
    const std::string step = "Transfer: file " + std::to_string(file) + " of 8";
    std::vector<double> shares;
    for (const Event& event : events)
      if (event.progress.step == step) shares.push_back(event.progress.done);
    ASSERT_FALSE(shares.empty()) << step;
    EXPECT_GT(shares.back(), shares.front()) << step;
  }

  // As each stage begins, the time left is within a tenth of what the program really still took,
  // on a line that keeps its baud rate.
  const double slowLine = SlowLineSeconds(instrument.Transcript());
  for (const std::string stage : {"Backup", "Transfer", "Restore", "Verify"}) {
    std::size_t first = 0;
    while (first < events.size() && StageOf(events[first].progress.step) != stage) ++first;
    ASSERT_LT(first, events.size()) << stage;
    const double real =
        ProgramSecondsAfter(events, first) - (stage == "Backup" || stage == "Transfer" ? slowLine : 0);
    EXPECT_NEAR(events[first].progress.exactSecondsLeft, real, real / 10) << events[first].progress.step;
  }
}

// An update cancelled before its work began leaves nothing part-way: the last report is empty.
TEST_F(ProgressTest, UpdateCancelledBeforeItsWorkClearsTheProgress) {
  sim::Instrument instrument(sim::Options{});
  std::string error;
  ASSERT_TRUE(instrument.Start(error)) << error;
  op.Answer("Erase TMV540 Firmware?", IDCANCEL);
  RunUpdate(instrument.Path());

  const auto& events = op.ProgressEvents();
  ASSERT_FALSE(events.empty());
  const platform::Progress& last = events.back().progress;
  EXPECT_EQ(last.stage, "");
  EXPECT_EQ(last.step, "");
  EXPECT_EQ(last.done, 0);
  EXPECT_EQ(last.instruction, "");
}

}  // namespace
