// The strip under the log: what it shows for each state of an update.
#include "ui/status_strip.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <ostream>

#include "case_name.h"

namespace {

struct StripCase {
  const char* name;
  platform::Progress progress;
  int bar;                // in tenths of a percent
  const char* timeLeft;   // as shown
  bool instructionShown;  // in place of the bar
  bool barShown;
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

const StripCase StripCases[] = {
    {"StepBarAndMinutesLeft",
     {"Backup", "Backup: settings 113 of 226", 0.4567, 125, {}, 125.3},
     457,
     "2:05 left",
     false,
     true},
    {"SecondsOnlyLeft", {"Transfer", "Transfer: file 3 of 8", 0.6, 9, {}, 8.2}, 600, "0:09 left", false, true},
    {"OperatorsTurn",
     {"Restore", "Restore: switching the TMV540 on", 0.9, 3, "Switch it on.", 2.5},
     900,
     "0:03 left",
     true,
     false},
    {"Finished", {"Finished", "Finished", 1.0, 0, {}, 0}, 1000, "", false, true},
    // Escape at the serial number dialog, No after "No reply": blank again, as before the update.
    {"EndedBeforeItsWork", {"", "", 0, 0, {}, 0}, 0, "", false, false},
};

class StripTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripTest, ShowsStepBarTimeLeftAndInstruction) {
  const StripCase& c = GetParam();
  StatusStrip strip;
  strip.show();
  // Whatever came before is replaced: first an operator's turn, then the case.
  strip.ShowProgress({"Transfer", "Transfer: restart into the loader", 0.2, 60, "Push the POWER button.", 60});
  strip.ShowProgress(c.progress);

  EXPECT_EQ(strip.Step->text().toStdString(), c.progress.step);
  EXPECT_EQ(strip.Bar->value(), c.bar);
  EXPECT_EQ(strip.TimeLeft->text().toStdString(), c.timeLeft);
  EXPECT_EQ(strip.Instruction->isVisible(), c.instructionShown);
  EXPECT_EQ(strip.Bar->isVisible(), c.barShown);
  if (c.instructionShown) {
    EXPECT_EQ(strip.Instruction->text().toStdString(), c.progress.instruction);
    EXPECT_GT(strip.Instruction->font().pointSizeF(), strip.Step->font().pointSizeF());
  }
}

TEST(Strip, IsBlankBeforeAnyUpdate) {
  StatusStrip strip;
  strip.show();
  EXPECT_EQ(strip.Step->text(), "");
  EXPECT_EQ(strip.TimeLeft->text(), "");
  EXPECT_FALSE(strip.Bar->isVisible());
  EXPECT_FALSE(strip.Instruction->isVisible());
}

INSTANTIATE_TEST_SUITE_P(States, StripTest, ::testing::ValuesIn(StripCases), CaseName());

}  // namespace
