/*
 * Escapes bytes for display: every byte except printable ASCII, tab, CR and LF becomes a hex
 * escape.
 */
#include "platform/printable_text.h"

namespace platform {

void AppendPrintable(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if ((byte >= 0x20 && byte < 0x7F) || c == '\t') {
    out += c;
    return;
  }
  constexpr char Hex[] = "0123456789abcdef";
  out += "\\x";
  // For example, 0x9B gives "\x9b": 9 from the high half, b from the low.
  out += Hex[byte >> 4];
  out += Hex[byte & 0x0F];
}

std::string PrintableText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    if (c == '\r' || c == '\n')
      text += c;
    else
      AppendPrintable(text, c);
  }
  return text;
}

}  // namespace platform
