/*
 * Recognizes a TMV540 identity reply by its shape. The reply is split into lines, each with the
 * run of CRs and LFs after it. The first line must be three digits whose line end brings the stamp
 * to offset 5. The second line must be at least 13 characters. The last line must be a date such
 * as "05Mar24" followed by line ends, all within the final nine bytes. No line may hold a control
 * byte.
 */
#include "engine/identity_reply.h"

#include <algorithm>
#include <vector>

#include "engine/backup_text.h"

namespace {

constexpr std::string_view LineEnds = "\r\n";
// Where the confirmation's fields lie: the stamp from offset 5, 13 characters of it; the date
// in the 8 bytes before the last.
constexpr std::size_t StampOffset = 5;
constexpr std::size_t StampShown = 13;
constexpr std::size_t DateField = 8;

struct TextLine {
  std::string_view text;
  std::string_view end;  // the CRs and LFs after it
};

// "123\r\nX" gives {"123", "\r\n"} and {"X", ""}; a reply that starts with a line end gives a
// first line with empty text.
std::vector<TextLine> TextLines(std::string_view reply) {
  std::vector<TextLine> lines;
  for (std::size_t at = 0; at < reply.size();) {
    const std::size_t end = std::min(reply.find_first_of(LineEnds, at), reply.size());
    const std::size_t next = std::min(reply.find_first_not_of(LineEnds, end), reply.size());
    lines.push_back({reply.substr(at, end - at), reply.substr(end, next - end)});
    at = next;
  }
  return lines;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// An English month's letters, or one of Latin-1's, as another locale's month name gives them.
bool Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0xC0;
}

bool Date(std::string_view text) {
  return text.size() == 7 && Digit(text[0]) && Digit(text[1]) && Letter(text[2]) && Letter(text[3]) &&
         Letter(text[4]) && Digit(text[5]) && Digit(text[6]);
}

}  // namespace

std::optional<InstalledFirmware> FirmwareIn(std::string_view reply) {
  const std::vector<TextLine> lines = TextLines(reply);
  if (lines.size() < 3) return std::nullopt;
  const TextLine& version = lines.front();
  const TextLine& stamp = lines[1];
  const TextLine& date = lines.back();
  const bool shaped = version.text.size() == 3 && std::all_of(version.text.begin(), version.text.end(), Digit) &&
                      version.text.size() + version.end.size() == StampOffset && stamp.text.size() >= StampShown &&
                      Date(date.text) && !date.end.empty() && date.text.size() + date.end.size() <= DateField + 1;
  // Lines between the stamp and the date are not shaped, but they too must hold no control byte.
  const bool text = std::none_of(lines.begin(), lines.end(), [](const TextLine& line) {
    return std::any_of(line.text.begin(), line.text.end(), ControlByte);
  });
  if (!shaped || !text) return std::nullopt;
  return InstalledFirmware{std::string(version.text), std::string(stamp.text), std::string(date.text)};
}

std::string FirmwareText(const InstalledFirmware& firmware) {
  return firmware.version + " " + firmware.stamp + ", downloaded on " + firmware.downloadDate;
}
