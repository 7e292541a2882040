#include "cli/line_wrap.h"

#include <array>

namespace {

constexpr int TabWidth = 8;
constexpr std::string_view ProgramName = "tmv540-update";
constexpr std::array<std::string_view, 6> OperationWords = {"identify", "backup",  "compare",
                                                            "restore",  "backups", "diff"};
constexpr std::array<std::string_view, 6> OptionsWithArgument = {"-p", "--port", "-w", "--workdir", "-b", "--backup"};

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t WordEnd(std::string_view text, std::size_t start) {
  while (start < text.size() && !Blank(text[start])) ++start;
  return start;
}

template <std::size_t N>
bool OneOf(std::string_view word, const std::array<std::string_view, N>& words) {
  for (const std::string_view w : words)
    if (word == w) return true;
  return false;
}

// Where the unit that starts at `start` ends: a word, or a whole command of this program (its
// name, an operation, options and their arguments, as the log suggests them).
std::size_t UnitEnd(std::string_view text, std::size_t start) {
  std::size_t end = WordEnd(text, start);
  if (text.substr(start, end - start) != ProgramName) return end;
  bool first = true;
  bool argument = false;  // the next word is the last option's argument
  while (end < text.size() && text[end] == ' ') {
    const std::size_t next = WordEnd(text, end + 1);
    const std::string_view word = text.substr(end + 1, next - end - 1);
    const bool option = word.starts_with('-');
    if (word.empty() || !(option || argument || (first && OneOf(word, OperationWords)))) break;
    argument = option && OneOf(word, OptionsWithArgument);
    first = false;
    end = next;
  }
  return end;
}

}  // namespace

int LineWrap::Width(char c, State& state) {
  const auto byte = static_cast<unsigned char>(c);
  switch (state) {
    case State::Escape:
      // ESC 7, ESC 8 and the like end at once; ESC [ runs to its final byte.
      state = c == '[' ? State::ControlSequence : State::Text;
      return 0;
    case State::ControlSequence:
      if (byte >= 0x40 && byte <= 0x7E) state = State::Text;
      return 0;
    case State::Text:
      break;
  }
  if (c == '\033') {
    state = State::Escape;
    return 0;
  }
  // A UTF-8 character's trailing bytes share its column.
  return (byte & 0xC0) == 0x80 ? 0 : 1;
}

void LineWrap::BreakLine(std::string& out) {
  out += '\n';
  column_ = 0;
  blanks_ = 0;
}

void LineWrap::PrintBlanks(std::string& out) {
  if (column_ + blanks_ > room_) {
    BreakLine(out);
    return;
  }
  out.append(static_cast<std::size_t>(blanks_), ' ');
  column_ += blanks_;
  blanks_ = 0;
}

void LineWrap::PrintWord(std::string& out, std::string_view word) {
  State state = state_;
  int width = 0;
  for (const char c : word) width += Width(c, state);
  if (column_ > 0 && column_ + blanks_ + width > room_)
    BreakLine(out);
  else
    PrintBlanks(out);
  for (const char c : word) (void)Width(c, state_);
  out += word;
  column_ += width;
  // Longer than the line: the terminal wraps it where it must, and the cursor ends up where the
  // last of its lines ends, on the last column when that line is full.
  const int columns = room_ + 1;
  if (column_ > columns) column_ = column_ % columns == 0 ? columns : column_ % columns;
}

void LineWrap::ContinueWord(std::string& out, std::string_view word) {
  for (const char c : word) {
    const int width = Width(c, state_);
    if (width > 0 && column_ + width > room_) BreakLine(out);
    out += c;
    column_ += width;
  }
}

std::string LineWrap::operator()(std::string_view text) {
  if (room_ <= 0) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (state_ != State::Text) {
      // The rest of an escape sequence an earlier piece began.
      (void)Width(c, state_);
      out += c;
      ++i;
    } else if (c == '\r' || c == '\n') {
      out += c;
      column_ = 0;
      blanks_ = 0;
      wordOpen_ = false;
      ++i;
    } else if (c == ' ') {
      ++blanks_;
      wordOpen_ = false;
      ++i;
    } else if (c == '\t') {
      PrintBlanks(out);
      if (column_ + TabWidth - column_ % TabWidth > room_) BreakLine(out);
      out += c;
      column_ += TabWidth - column_ % TabWidth;
      wordOpen_ = false;
      ++i;
    } else {
      const std::size_t end = UnitEnd(text, i);
      if (wordOpen_)
        ContinueWord(out, text.substr(i, end - i));
      else
        PrintWord(out, text.substr(i, end - i));
      wordOpen_ = true;
      i = end;
    }
  }
  // Blanks at the end of a piece (a prompt's, before the answer typed after it) are shown now.
  PrintBlanks(out);
  return out;
}
