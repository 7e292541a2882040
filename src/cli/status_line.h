#pragma once
// Where the running update stands: on a terminal one line at the bottom of the screen, kept out
// of the log's way and redrawn in place with the stage, a bar and the time left; elsewhere a plain
// line whenever the stage changes or another tenth of the update is done.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/operator.h"

class StatusLine {
 public:
  // `rows` and `columns` of the terminal; 0 rows: no terminal, plain lines.
  StatusLine(std::function<void(std::string_view)> write, int rows, int columns);
  // Gives the terminal its last line back.
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  void Show(const platform::Progress& progress);
  // The terminal has been resized: the log's region follows it and the line is drawn again.
  void Resize(int rows, int columns);
  // Gives the terminal its last line back until the next Show() (the run is being suspended).
  void Release();
  // Draws the last progress again, after a Release().
  void Redraw();

 private:
  std::function<void(std::string_view)> write_;
  int rows_;
  int columns_;
  bool reserved_ = false;
  std::optional<platform::Progress> last_;
  std::string lastStage_;
  int lastTenth_ = -1;
};

// "2:05" for 125 seconds.
std::string MinutesAndSeconds(int seconds);
