#include "cli/line_wrap.h"

namespace {
constexpr int TabWidth = 8;
}  // namespace

std::string LineWrap::operator()(std::string_view text) {
  if (room_ <= 0) return std::string(text);
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (state_ == State::Escape) {
      // ESC 7, ESC 8 and the like end at once; ESC [ runs to its final byte.
      state_ = c == '[' ? State::ControlSequence : State::Text;
    } else if (state_ == State::ControlSequence) {
      if (byte >= 0x40 && byte <= 0x7E) state_ = State::Text;
    } else if (c == '\033') {
      state_ = State::Escape;
    } else if (c == '\n' || c == '\r') {
      column_ = 0;
    } else {
      // A UTF-8 character's trailing bytes share its column.
      const int width = c == '\t' ? TabWidth - column_ % TabWidth : (byte & 0xC0) == 0x80 ? 0 : 1;
      if (width > 0 && column_ + width > room_) {
        out += '\n';
        column_ = 0;
      }
      column_ += c == '\t' ? TabWidth - column_ % TabWidth : width;
    }
    out += c;
  }
  return out;
}
