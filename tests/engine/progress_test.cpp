// What the operator is shown of a whole update against the simulated TMV540 on simulated time,
// its line at 115200 baud, its operator at the front panel: the steps in order, a bar that only moves forward
// and reaches 100% at the very end, the instructions while the instrument waits for the operator,
// and a time left that matches what the program really still had to do; the time left of a
// backup, a comparison and a restore on their own; and a cancelled update.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "engine/port_connection.h"
#include "firmware/firmware.h"
#include "platform/clock.h"
#include "protocol/protocol.h"
#include "simulated_engine_fixture.h"

namespace {

using Event = ScriptedOperator::ProgressEvent;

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
  steps.insert(steps.end(), {"Closing the port", "The update finished and the instrument verified"});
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

class ProgressTest : public SimulatedEngineTest {};

// One whole update, with the operator at the front panel.
TEST_F(ProgressTest, WholeUpdateShowsItsStepsABarThatOnlyMovesForwardAndAnHonestTimeLeft) {
  sim::Options options;
  options.auto_operator = true;
  StartInstrument(options);
  op.Answer(platform::Question::EraseFirmware, IDOK);
  op.Answer(platform::Question::UploadComplete, IDOK);
  RunUpdate();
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

  // As each stage begins, the time left is within a tenth of what the program really still took.
  for (const std::string stage : {"Backup", "Transfer", "Restore", "Verify"}) {
    std::size_t first = 0;
    while (first < events.size() && events[first].progress.stage != stage) ++first;
    ASSERT_LT(first, events.size()) << stage;
    const double real = ProgramSecondsAfter(events, first);
    EXPECT_NEAR(events[first].progress.exactSecondsLeft, real, real / 10) << events[first].progress.step;
  }
}

struct OperationCase {
  const char* name;
  Operation operation;
  bool backedUpBefore;  // an archived backup to compare with or send back
};
void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

class OperationProgressTest : public ProgressTest, public ::testing::WithParamInterface<OperationCase> {};

// An operation on its own: as it begins, and as each of its stages does, the time left is within a
// tenth of what the program really still took; a restore's backup of the instrument as it is,
// before anything is sent, counted too.
TEST_P(OperationProgressTest, ShowsAnHonestTimeLeft) {
  const OperationCase& c = GetParam();
  sim::Options options;
  options.auto_operator = true;
  StartInstrument(options);
  if (c.backedUpBefore) {
    Requested = {};
    Requested.operation = Operation::Backup;
    RunUpdate();
    ASSERT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();
  }
  const std::size_t begun = op.ProgressEvents().size();
  op.Answer(platform::Question::CalibrationRestored, IDOK);
  Requested = {};
  Requested.operation = c.operation;
  Requested.agreed = true;
  RunUpdate();
  ASSERT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();

  const std::vector<Event> events(op.ProgressEvents().begin() + static_cast<std::ptrdiff_t>(begun),
                                  op.ProgressEvents().end());
  ASSERT_FALSE(events.empty());
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    if (i > 0 && events[i].progress.stage == events[i - 1].progress.stage) continue;
    const double real = ProgramSecondsAfter(events, i);
    EXPECT_NEAR(events[i].progress.exactSecondsLeft, real, real / 10) << events[i].progress.step;
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, OperationProgressTest,
                         ::testing::Values(OperationCase{"Backup", Operation::Backup, false},
                                           OperationCase{"Compare", Operation::Compare, true},
                                           OperationCase{"Restore", Operation::Restore, true}),
                         CaseName());

// An update cancelled before its work began leaves nothing part-way: the last report is empty.
TEST_F(ProgressTest, UpdateCancelledBeforeItsWorkClearsTheProgress) {
  StartInstrument();
  op.Answer(platform::Question::EraseFirmware, IDCANCEL);
  RunUpdate();

  const auto& events = op.ProgressEvents();
  ASSERT_FALSE(events.empty());
  const platform::Progress& last = events.back().progress;
  EXPECT_EQ(last.stage, "");
  EXPECT_EQ(last.step, "");
  EXPECT_EQ(last.done, 0);
  EXPECT_EQ(last.instruction, "");
}

}  // namespace
