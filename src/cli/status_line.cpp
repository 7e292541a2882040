#include "cli/status_line.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int BarWidth = 20;
constexpr int ShortBarWidth = 10;

int Percent(double done) { return static_cast<int>(std::floor(std::clamp(done, 0.0, 1.0) * 100)); }

std::string Bar(double done, int width) {
  const int filled = Percent(done) * width / 100;
  return std::string("[") + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

std::string Summary(const platform::Progress& p) {
  return std::to_string(Percent(p.done)) + "%, " + MinutesAndSeconds(p.secondsLeft) + " left";
}

// The longest form that fits in `room` columns: a narrower bar, then none, then the stage without
// its step, then the share and time alone. Words are dropped whole, never cut.
std::string Fitted(const platform::Progress& p, int room) {
  const std::string summary = Summary(p);
  const std::string forms[] = {
      Bar(p.done, BarWidth) + " " + summary + "  " + p.step,
      Bar(p.done, ShortBarWidth) + " " + summary + "  " + p.step,
      summary + "  " + p.step,
      summary + "  " + p.stage,
      summary,
      std::to_string(Percent(p.done)) + "%",
  };
  for (const std::string& form : forms)
    if (room <= 0 || static_cast<int>(form.size()) <= room) return form;
  return {};
}

}  // namespace

std::string MinutesAndSeconds(int seconds) {
  seconds = std::max(seconds, 0);
  const std::string s = std::to_string(seconds % 60);
  return std::to_string(seconds / 60) + ":" + (s.size() < 2 ? std::string("0") + s : s);
}

StatusLine::StatusLine(std::function<void(std::string_view)> write, int rows, int columns)
    : write_(std::move(write)), rows_(rows), columns_(columns) {}

StatusLine::~StatusLine() { Release(); }

void StatusLine::Release() {
  if (!reserved_) return;
  reserved_ = false;
  // The whole screen scrolls again, and the status line is wiped.
  write_(std::string("\0337\033[1;") + std::to_string(rows_) + "r\0338\033[" + std::to_string(rows_) +
         ";1H\033[2K\0338");
}

void StatusLine::Resize(int rows, int columns) {
  // A line in place at this size already (SIGCONT after the redraw that followed Ctrl-Z).
  if (reserved_ && rows == rows_ && columns == columns_) return;
  if (reserved_ && rows > 1) {
    // The old status row, if it is still on the screen, would stay behind among the log's lines.
    std::string text = "\0337";
    if (rows_ < rows) text += "\033[" + std::to_string(rows_) + ";1H\033[2K";
    write_(text + "\033[1;" + std::to_string(rows - 1) + "r\0338");
  } else {
    Release();
  }
  rows_ = rows;
  columns_ = columns;
  Redraw();
}

void StatusLine::Redraw() {
  if (last_ && rows_ > 1) Show(*last_);
}

void StatusLine::Show(const platform::Progress& p) {
  // A report without a step ends a run that never began its work: there is nothing to show, and
  // the terminal gets its last line back.
  if (p.step.empty()) {
    last_.reset();
    Release();
    return;
  }
  if (rows_ <= 1) {
    const int tenth = Percent(p.done) / 10;
    if (p.stage == lastStage_ && tenth == lastTenth_) return;
    lastStage_ = p.stage;
    lastTenth_ = tenth;
    write_(std::string("[") + p.step + ": " + Summary(p) + "]\n");
    return;
  }
  last_ = p;
  if (!reserved_) {
    // The log scrolls above the last row from now on: a new line first, so nothing already shown
    // is hidden under the status line, then the scroll region, which moves the cursor home, so
    // it is saved and restored around it.
    write_(std::string("\n\0337\033[1;") + std::to_string(rows_ - 1) + "r\0338\033[1A");
    reserved_ = true;
  }
  // The last column stays free: a character there would leave the cursor waiting to wrap.
  const std::string line = Fitted(p, columns_ - 1);
  write_(std::string("\0337\033[") + std::to_string(rows_) + ";1H\033[2K" + line + "\0338");
}
