#pragma once
// Log text for a terminal of a given width: a line is broken before it reaches the last column.
// A terminal leaves its cursor on the last column until the next character wraps it, and the
// status line's redraw, which saves and restores the cursor, forgets that the wrap was due: the
// next character would then overwrite the last one (the settings backup prints 226 dots in a row).
#include <string>
#include <string_view>

class LineWrap {
 public:
  // `columns` of the terminal; 0: no terminal, nothing is broken.
  explicit LineWrap(int columns) : room_(columns - 1) {}

  // `text` with a line end wherever the line it continues would reach the last column.
  // Escape sequences and the trailing bytes of UTF-8 characters take no room; a tab takes the
  // room to the next multiple of 8.
  std::string operator()(std::string_view text);
  // The cursor went back to the line's start without our text: the operator's Enter.
  void LineStarted() { column_ = 0; }
  // The terminal has been resized.
  void Resize(int columns) { room_ = columns - 1; }

 private:
  enum class State { Text, Escape, ControlSequence };

  int room_;
  int column_ = 0;
  State state_ = State::Text;
};
