#pragma once
// Standard output, where the log, the boxes and the status line go. A reader that goes away (the
// other end of a pipe closed, `| head`) never stops the update: writing ends there, quietly, and
// the transcript file notes it and keeps the record. On a terminal, the log's lines are broken
// before the last column.
#include <string_view>

#include "cli/line_wrap.h"

class Console {
 public:
  // `columns` of the terminal on standard output; 0: it is none.
  explicit Console(int columns);

  // Log text, with its lines broken to fit.
  void Write(std::string_view text);
  // Text that places itself on the screen (the status line): it leaves the cursor where it was.
  void Draw(std::string_view text);
  // The operator's Enter, echoed by the terminal, has started a new line.
  void LineStarted() { wrap_.LineStarted(); }
  void Resize(int columns) { wrap_.Resize(columns); }
  // A message that also goes to standard error when that is not where standard output goes (the
  // terminal of a run whose output is redirected to a file).
  void Warn(std::string_view text);

 private:
  void Send(std::string_view text);

  LineWrap wrap_;
  bool lost_ = false;
  bool errorsElsewhere_ = false;
};
