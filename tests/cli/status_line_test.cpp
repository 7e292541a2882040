// The terminal's screen. The status line, fed the progress events the engine reports: on a
// terminal it keeps the last row for itself and redraws it in place, shortened to fit; without one
// it writes a plain line now and then. And the log's lines, broken at blanks before the last column.
#include "cli/status_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "cli/line_wrap.h"

namespace {

platform::Progress At(const std::string& step, double done, int secondsLeft) {
  return {.stage = step.substr(0, step.find(':')),
          .step = step,
          .done = done,
          .secondsLeft = secondsLeft,
          .instruction = ""};
}

struct Screen {
  std::vector<std::string> writes;
  auto Writer() {
    return [this](std::string_view text) { writes.emplace_back(text); };
  }
};

TEST(StatusLine, OnATerminalTheLastRowIsRedrawnInPlace) {
  Screen screen;
  {
    StatusLine status(screen.Writer(), 24, 80);
    status.Show(At("Backup: settings 113 of 226", 0.25, 125));
    status.Show(At("Backup: settings 114 of 226", 0.2512, 124));
    ASSERT_EQ(screen.writes.size(), 3u);
    // The log scrolls in rows 1 to 23 from the first event on, once.
    EXPECT_EQ(screen.writes[0], "\n\0337\033[1;23r\0338\033[1A");
    EXPECT_EQ(screen.writes[1],
              "\0337\033[24;1H\033[2K[#####...............] 25%, 2:05 left  Backup: settings 113 of 226\0338");
    EXPECT_EQ(screen.writes[2],
              "\0337\033[24;1H\033[2K[#####...............] 25%, 2:04 left  Backup: settings 114 of 226\0338");
  }
  // Afterwards the whole screen scrolls again and the status line is gone.
  EXPECT_EQ(screen.writes.back(), "\0337\033[1;24r\0338\033[24;1H\033[2K\0338");
}

struct NarrowCase {
  int columns;
  const char* line;
};

// Narrower terminals get a shorter bar, then none, then the stage without its step, then the share
// and the time alone: whole words, never cut, and the last column always free.
TEST(StatusLine, ANarrowTerminalGetsAShorterLineOfWholeWords) {
  const NarrowCase cases[] = {
      {80, "[#####...............] 25%, 2:05 left  Backup: settings 113 of 226"},
      {67, "[#####...............] 25%, 2:05 left  Backup: settings 113 of 226"},
      {66, "[##........] 25%, 2:05 left  Backup: settings 113 of 226"},
      {60, "[##........] 25%, 2:05 left  Backup: settings 113 of 226"},
      {57, "[##........] 25%, 2:05 left  Backup: settings 113 of 226"},
      {56, "25%, 2:05 left  Backup: settings 113 of 226"},
      {44, "25%, 2:05 left  Backup: settings 113 of 226"},
      {43, "25%, 2:05 left  Backup"},
      {23, "25%, 2:05 left  Backup"},
      {22, "25%, 2:05 left"},
      {15, "25%, 2:05 left"},
      {14, "25%"},
      {3, ""},
  };
  for (const auto& c : cases) {
    Screen screen;
    StatusLine status(screen.Writer(), 10, c.columns);
    status.Show(At("Backup: settings 113 of 226", 0.25, 125));
    EXPECT_EQ(screen.writes.back(), std::string("\0337\033[10;1H\033[2K") + c.line + "\0338") << c.columns;
  }
}

struct ResizeCase {
  int rows;
  const char* region;  // what the resize writes before the line is drawn again
};

// A taller terminal wipes the old status row, which is now among the log's; a shorter one has lost
// it. Either way the log scrolls above the new last row, where the line is drawn again.
TEST(StatusLine, AResizedTerminalGetsItsRegionAndLineAgain) {
  const ResizeCase cases[] = {
      {30, "\0337\033[24;1H\033[2K\033[1;29r\0338"},
      {20, "\0337\033[1;19r\0338"},
      {24, "\0337\033[1;23r\0338"},
  };
  for (const auto& c : cases) {
    Screen screen;
    StatusLine status(screen.Writer(), 24, 80);
    status.Show(At("Backup: settings 113 of 226", 0.25, 125));
    status.Resize(c.rows, 44);
    ASSERT_EQ(screen.writes.size(), 4u) << c.rows;
    EXPECT_EQ(screen.writes[2], c.region) << c.rows;
    EXPECT_EQ(screen.writes[3],
              "\0337\033[" + std::to_string(c.rows) + ";1H\033[2K25%, 2:05 left  Backup: settings 113 of 226\0338")
        << c.rows;
  }
}

// Released for Ctrl-Z, the whole screen scrolls again; drawn again, the line takes its row back.
TEST(StatusLine, ReleasedAndDrawnAgainItTakesItsRowBack) {
  Screen screen;
  StatusLine status(screen.Writer(), 24, 80);
  status.Show(At("Backup: settings 113 of 226", 0.25, 125));
  status.Release();
  EXPECT_EQ(screen.writes.back(), "\0337\033[1;24r\0338\033[24;1H\033[2K\0338");
  status.Redraw();
  ASSERT_EQ(screen.writes.size(), 5u);
  EXPECT_EQ(screen.writes[3], "\n\0337\033[1;23r\0338\033[1A");
  EXPECT_EQ(screen.writes[4], screen.writes[1]);
  // In place at its size already, a resize to that size writes nothing.
  status.Resize(24, 80);
  EXPECT_EQ(screen.writes.size(), 5u);
}

TEST(StatusLine, WithoutATerminalAPlainLineForEachStageAndEachTenth) {
  Screen screen;
  StatusLine status(screen.Writer(), 0, 0);
  status.Show(At("Backup: calibration", 0.01, 600));
  status.Show(At("Backup: settings 1 of 226", 0.05, 590));
  status.Show(At("Backup: settings 100 of 226", 0.10, 560));
  status.Show(At("Backup: settings 101 of 226", 0.11, 559));
  status.Show(At("Transfer: file 1 of 8", 0.12, 540));
  EXPECT_EQ(screen.writes, (std::vector<std::string>{
                               "[Backup: calibration: 1%, 10:00 left]\n",
                               "[Backup: settings 100 of 226: 10%, 9:20 left]\n",
                               "[Transfer: file 1 of 8: 12%, 9:00 left]\n",
                           }));
}

// The run ended before its work began (a refused backup, a cancelled question): no empty line.
TEST(StatusLine, AReportWithoutAStepShowsNothingAndGivesTheRowBack) {
  Screen plain;
  {
    StatusLine status(plain.Writer(), 0, 0);
    status.Show(At("Identify: asking the TMV540", 0, 2));
    status.Show({});
  }
  EXPECT_EQ(plain.writes, (std::vector<std::string>{"[Identify: asking the TMV540: 0%, 0:02 left]\n"}));

  Screen terminal;
  StatusLine status(terminal.Writer(), 24, 80);
  status.Show(At("Identify: asking the TMV540", 0, 2));
  status.Show({});
  EXPECT_EQ(terminal.writes.back(), "\0337\033[1;24r\0338\033[24;1H\033[2K\0338");
  const auto written = terminal.writes.size();
  status.Resize(30, 100);
  status.Redraw();
  EXPECT_EQ(terminal.writes.size(), written);
}

TEST(StatusLine, NoEventNoStatusLineAndTheScreenIsLeftAlone) {
  Screen screen;
  { StatusLine status(screen.Writer(), 24, 80); }
  EXPECT_TRUE(screen.writes.empty());
}

// Each line of what the screen shows, escape sequences left out.
std::vector<std::string> Shown(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    for (auto esc = line.find('\033'); esc != std::string::npos; esc = line.find('\033'))
      line.erase(esc, line.find_first_of("mK78", esc) - esc + 1);
    lines.push_back(line);
  }
  return lines;
}

TEST(LineWrap, TheSettingsBackupsDotsWrapBeforeTheLastColumn) {
  LineWrap wrap(60);
  std::string shown = wrap("\nNow storing TMV540 state");
  for (int query = 0; query < 226; ++query) shown += wrap(".");
  shown += wrap("\nTMV540 State stored.\n");

  const std::vector<std::string> lines = Shown(shown);
  ASSERT_EQ(lines.size(), 7u) << shown;
  EXPECT_EQ(lines[1], "Now storing TMV540 state" + std::string(59 - 24, '.'));
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(lines[i], std::string(59, '.'));
  EXPECT_EQ(lines[5], std::string(226 - 35 - 3 * 59, '.'));
  EXPECT_EQ(lines[6], "TMV540 State stored.");
}

TEST(LineWrap, EscapesAndTheTailsOfUtf8CharactersTakeNoRoomAndATabRunsToItsStop) {
  LineWrap wrap(20);
  const std::string shown = wrap("\033[1m*** AT THE INSTRUMENT ***\033[0m\n\t1) Push the POWER button.\n\xC2\xB5" +
                                 std::string(18, 'm') + "\n");
  EXPECT_EQ(shown, "\033[1m*** AT THE\nINSTRUMENT ***\033[0m\n\t1) Push the\nPOWER button.\n\xC2\xB5" +
                       std::string(18, 'm') + "\n");
}

// Log text in the pieces the log gets it in, and what a terminal of `columns` is sent.
struct Wrapped {
  const char* name;
  int columns;
  std::vector<std::string> pieces;
  std::string sent;
};

const std::string RestoreHint =
    "\nTo put the backup back, restore it: tmv540-update restore --port /dev/ttyUSB0 --backup "
    "backups/12345/20261213-101500, or Instrument > Restore... in the window.";
const std::string LongPath = "/srv/instruments/hall-b/line-4/backups/12345/20261213-101500/";

const Wrapped WrapCases[] = {
    {"WordsGoWholeToTheNextLine",
     20,
     {"The backup is complete and archived."},
     "The backup is\ncomplete and\narchived."},
    {"APathLongerThanTheLineStaysWholeOnItsOwnLine",
     30,
     {"Using the backup in " + LongPath + " now."},
     "Using the backup in\n" + LongPath + " now."},
    {"AFullLastLineOfALongWordEndsTheLine",
     20,
     {"at " + std::string(40, 'x') + " end"},
     "at\n" + std::string(40, 'x') + "\nend"},
    {"TheSuggestedCommandIsOneLineOnAWideTerminal",
     100,
     {RestoreHint},
     "\nTo put the backup back, restore it:\ntmv540-update restore --port /dev/ttyUSB0 --backup "
     "backups/12345/20261213-101500, or Instrument >\nRestore... in the window."},
    {"TheSuggestedCommandIsNeverBrokenOnANarrowOne",
     40,
     {RestoreHint},
     "\nTo put the backup back, restore it:\ntmv540-update restore --port /dev/ttyUSB0 --backup "
     "backups/12345/20261213-101500, or Instrument > Restore... in the\nwindow."},
    {"TheSuggestedCommandAtEighty",
     80,
     {RestoreHint},
     "\nTo put the backup back, restore it:\ntmv540-update restore --port /dev/ttyUSB0 --backup "
     "backups/12345/20261213-101500, or Instrument > Restore... in the window."},
    {"ProseAfterTheProgramsNameBreaksAsProse",
     30,
     {"Run tmv540-update on a terminal to answer it."},
     "Run tmv540-update on a\nterminal to answer it."},
    {"APromptKeepsItsBlankForTheAnswer", 80, {"Y = Yes, N = No, Enter = No > "}, "Y = Yes, N = No, Enter = No > "},
    {"BlanksThatNoLongerFitEndTheLine", 10, {"123456789   ", "next"}, "123456789\nnext"},
    {"AWordGoingOnFromAnEarlierPieceBreaksAtTheLastColumn", 6, {"abc", "defgh", " ij"}, "abcde\nfgh\nij"},
};

void PrintTo(const Wrapped& c, std::ostream* os) { *os << c.name; }

class LineWrapCase : public ::testing::TestWithParam<Wrapped> {};

TEST_P(LineWrapCase, BreaksOnlyAtBlanks) {
  const Wrapped& c = GetParam();
  LineWrap wrap(c.columns);
  std::string sent;
  for (const std::string& piece : c.pieces) sent += wrap(piece);
  EXPECT_EQ(sent, c.sent);
  // Nothing but a word longer than the line reaches the last column.
  for (const std::string& line : Shown(sent)) {
    if (line.find(' ') != std::string::npos && line.size() < LongPath.size()) {
      EXPECT_LT(line.size(), static_cast<std::size_t>(c.columns)) << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LineWrapCase, ::testing::ValuesIn(WrapCases), CaseName());

TEST(LineWrap, NothingIsBrokenWithoutATerminal) {
  LineWrap wrap(0);
  const std::string dots(500, '.');
  EXPECT_EQ(wrap(dots), dots);
}

}  // namespace
