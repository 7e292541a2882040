/*
 * Reads values out of the two backup files and judges the instrument's replies. Line starts and
 * names are built from the protocol's query strings: four letters, one separator and an argument
 * field. The serial number, constant and setting lookups all share ValueAfter, which matches only
 * at the start of a line. The reply checks split a burst at its CRs and test whether a reply stays
 * on one line. Escaped renders bytes readably for messages.
 */
#include "engine/backup_text.h"

#include <cstdio>

#include "protocol/protocol.h"

using namespace protocol;

namespace {

// The rest of the first line that starts with `start`, up to `end` (not included).
std::optional<std::string_view> ValueAfter(std::string_view file, std::string_view start, char end) {
  // Tests each line start in turn, so a start that appears in the middle of a line never matches.
  for (std::size_t line = 0; line < file.size();) {
    if (file.substr(line).starts_with(start)) {
      const std::size_t from = line + start.size();
      const std::size_t to = file.find(end, from);
      // Example: "SNUM 12345\n" with start "SNUM " and end '\n' gives from 5, to 10 and "12345";
      // with no end byte, the value runs to the end of the file.
      return file.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
    }
    line = file.find('\n', line);
    if (line != std::string_view::npos) ++line;
  }
  return std::nullopt;
}

// "GDES", "?" and an argument field of blanks and digits: "GDES 12", or "GPMU" without one.
std::string NameOf(std::string_view query, std::size_t fieldLength) {
  // A field of blanks gives the bare four letters.
  const std::string_view argument = Trimmed(query.substr(5, fieldLength));
  std::string name(query.substr(0, 4));
  if (!argument.empty()) (name += ' ') += argument;
  return name;
}

}  // namespace

std::string CalibrationLineStart(int index) {
  const std::string_view query = CalQuery(index);
  // The two-character argument field is kept as it stands, blanks included, followed by one blank.
  return std::string(query.substr(0, 4)) + std::string(query.substr(5, 2)) + ' ';
}

std::string StateLineStart(int row) {
  const std::string_view query = StateQuery(row);
  return std::string(query.substr(0, 4)) + std::string(query.substr(5, 3)) + ' ';
}

std::string CalibrationName(int index) { return NameOf(CalQuery(index), 2); }
std::string SettingName(int row) { return NameOf(StateQuery(row), 3); }

std::vector<std::string_view> CalibrationReplies(std::string_view burst) {
  std::vector<std::string_view> replies;
  // Takes at most CalQueryCount replies, each without its CR; text after the last CR is dropped.
  for (std::size_t cr; replies.size() < CalQueryCount && (cr = burst.find('\r')) != std::string_view::npos;) {
    replies.push_back(burst.substr(0, cr));
    burst.remove_prefix(cr + 1);
  }
  return replies;
}

bool MoreThanCalibrationReplies(std::string_view burst) {
  for (int replies = 0; replies < CalQueryCount; ++replies) {
    const std::size_t cr = burst.find('\r');
    if (cr == std::string_view::npos) return false;
    burst.remove_prefix(cr + 1);
  }
  // True only when a full set of CR-ended replies is followed by something other than line ends.
  return burst.find_first_not_of("\r\n") != std::string_view::npos;
}

bool SingleLine(std::string_view reply) {
  const std::size_t end = reply.find_first_of("\r\n");
  const std::string_view text = reply.substr(0, end);
  if (text.find('\0') != std::string_view::npos) return false;
  // Example: "12\r\n" is one line, but "12\r\n34" is not.
  return end == std::string_view::npos || reply.find_first_not_of("\r\n", end) == std::string_view::npos;
}

bool EndsItsLine(std::string_view reply) { return !reply.empty() && (reply.back() == '\r' || reply.back() == '\n'); }

std::string StateReplyMisfit(std::string_view reply, std::size_t readSize) {
  // A reply that fills the whole read without ending its line may have been cut short. The leading
  // blank lets the caller append the text to a name.
  if (reply.size() >= readSize && !EndsItsLine(reply)) return " is longer than a reply can be";
  if (!SingleLine(reply)) return " runs into another reply";
  return {};
}

bool CutByNul(std::string_view reply) { return reply.substr(0, reply.find('\r')).find('\0') != std::string_view::npos; }

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view Blanks = " \r\n";
  const std::size_t first = text.find_first_not_of(Blanks);
  if (first == std::string_view::npos) return {};
  // Example: "  ab\r\n" gives first 2 and last 3, so "ab"; text made only of blanks gives an empty
  // view.
  return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

std::optional<std::string_view> SerialNumberIn(std::string_view calibrationFile) {
  return ValueAfter(calibrationFile, "SNUM ", '\n');
}

// A calibration value never holds a CR: its line ends at the first one, also when the value
// begins with an LF.
std::optional<std::string_view> CalibrationIn(std::string_view calibrationFile, int index) {
  return ValueAfter(calibrationFile, CalibrationLineStart(index), '\r');
}

std::optional<std::string_view> SettingIn(std::string_view stateFile, int row) {
  return ValueAfter(stateFile, StateLineStart(row), '\n');
}

std::string EscapedText(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r')
      text += "\\r";
    else if (c == '\n')
      text += "\\n";
    else if (c == '\\' || c == '"')
      (text += '\\') += c;
    else if (byte < 0x20 || byte >= 0x7F) {
      // Holds the four characters "\xHH" and the terminator.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    } else
      text += c;
  }
  return text;
}

std::string Escaped(std::string_view bytes) {
  // Built in place: GCC 12 at -O3 takes the prepend of a literal to a temporary for an overlapping copy.
  std::string quoted = "\"";
  quoted += EscapedText(bytes);
  quoted += '"';
  return quoted;
}

bool ControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // C0 controls, DEL and 0x80 to 0x9F count as control bytes; bytes from 0xA0 upward pass.
  return byte < 0x20 || (byte >= 0x7F && byte < 0xA0);
}
