// The status line, fed the progress events the engine reports: on a terminal it keeps the last
// row for itself and redraws it in place; without one it writes a plain line now and then.
#include "cli/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

platform::Progress At(const char* step, double done, int secondsLeft) {
  return {.step = step, .done = done, .secondsLeft = secondsLeft, .instruction = ""};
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

TEST(StatusLine, ANarrowTerminalGetsTheLineCutToItsWidth) {
  Screen screen;
  StatusLine status(screen.Writer(), 10, 30);
  status.Show(At("Transfer: file 3 of 8", 1.0, 0));
  EXPECT_EQ(screen.writes.back(), "\0337\033[10;1H\033[2K[####################] 100%, \0338");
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

TEST(StatusLine, NoEventNoStatusLineAndTheScreenIsLeftAlone) {
  Screen screen;
  { StatusLine status(screen.Writer(), 24, 80); }
  EXPECT_TRUE(screen.writes.empty());
}

}  // namespace
