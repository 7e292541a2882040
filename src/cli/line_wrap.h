#pragma once
// Log text for a terminal of a given width: a line is broken at a blank before the next word
// would reach the last column, and never inside a word, a path or a command this program suggests
// (which the operator copies whole); one longer than the line stays whole on a line of its own.
// A terminal leaves its cursor on the last column until the next character wraps it, and the
// status line's redraw, which saves and restores the cursor, forgets that the wrap was due: the
// next character would then overwrite the last one. So nothing of ours is written to the last
// column but the rest of a word too long for the line.
#include <string>
#include <string_view>

class LineWrap {
 public:
  // `columns` of the terminal; 0: no terminal, nothing is broken.
  explicit LineWrap(int columns) : room_(columns - 1) {}

  // `text` with a line end wherever the next word would reach the last column. Escape sequences
  // and the trailing bytes of UTF-8 characters take no room; a tab takes the room to the next
  // multiple of 8. A piece that goes on with a word an earlier piece left open (the settings
  // backup's dots, one a query) is broken where the line ends: the word's start is already out.
  std::string operator()(std::string_view text);
  // The cursor went back to the line's start without our text: the operator's Enter.
  void LineStarted() {
    column_ = 0;
    blanks_ = 0;
    wordOpen_ = false;
  }
  // The terminal has been resized.
  void Resize(int columns) { room_ = columns - 1; }

 private:
  enum class State { Text, Escape, ControlSequence };

  // The columns `c` takes, in the escape sequence `state` tracks.
  static int Width(char c, State& state);
  void BreakLine(std::string& out);
  // The blanks held since the last word, printed or, when they no longer fit, a line end.
  void PrintBlanks(std::string& out);
  // `word` after the blanks held, on the next line when it does not fit on this one.
  void PrintWord(std::string& out, std::string_view word);
  // `word` that goes on an open word, broken before the last column.
  void ContinueWord(std::string& out, std::string_view word);

  int room_;
  int column_ = 0;
  int blanks_ = 0;         // printed once the next word shows whether they fit
  bool wordOpen_ = false;  // the last piece ended inside a word
  State state_ = State::Text;
};
