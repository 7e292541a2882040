#include "engine/backup_content.h"

#include <algorithm>
#include <array>
#include <functional>

#include "engine/backup_text.h"
#include "engine/held_backup.h"
#include "protocol/protocol.h"

using namespace protocol;

namespace {

constexpr std::string_view CalibrationOpening = "$dia 1";
constexpr std::string_view CalibrationClosing = "$sef";
constexpr std::string_view SerialNumberStart = "SNUM ";
// What the calibration backup takes from the instrument: a serial number reply shorter than its
// read, and a file that fits its text.
constexpr std::size_t SerialTextLimit = PollReadSize - 1;
constexpr std::size_t CalibrationFileLimit = 1023;
constexpr std::size_t StateLineStartLength = 8;

// A line of the file as the instrument takes it: its text without the LF that ends it.
struct Line {
  int number;  // as an editor counts them, from 1
  std::string_view text;
  std::string_view whole;  // with its LF, when it has one
};

// The text after `start`, without the CRs that end it: the instrument's own line end, kept.
std::string_view ValueAfter(std::string_view text, std::size_t start) {
  std::string_view value = text.substr(start);
  while (value.ends_with('\r')) value.remove_suffix(1);
  return value;
}

std::string Misfit(std::string_view name, const Line& line, const std::string& why) {
  return "line " + std::to_string(line.number) + " of " + std::string(name) + ", " + Escaped(line.whole) + ", " + why;
}

// Calls `check` with each line that holds more than line ends, until it returns a misfit; a line
// end of the instrument's own (CR LF after a value) leaves an empty line, which sends nothing.
std::string EachLine(std::string_view file, std::string_view name,
                     const std::function<std::string(const Line&)>& check) {
  int number = 0;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t end = file.find('\n', at);
    const std::size_t length = end == std::string_view::npos ? end : end - at;
    const Line line{++number, file.substr(at, length),
                    file.substr(at, end == std::string_view::npos ? end : length + 1)};
    if (end == std::string_view::npos) return Misfit(name, line, "has no line end");
    at = end + 1;
    if (line.text.find_first_not_of('\r') == std::string_view::npos) continue;
    if (std::string why = check(line); !why.empty()) return Misfit(name, line, why);
  }
  return {};
}

}  // namespace

std::string CalibrationFileMisfit(std::string_view file, std::string_view name) {
  if (file.size() > CalibrationFileLimit)
    return std::string(name) + " is longer than a calibration backup can be (" + std::to_string(file.size()) +
           " bytes)";
  // Its lines in the order the backup writes them: the opening, the serial number, the 38
  // constants, the closing.
  constexpr int SerialPlace = 1, FirstConstantPlace = 2, ClosingPlace = FirstConstantPlace + CalQueryCount;
  std::array<std::string, ClosingPlace + 1> starts;
  starts[0] = CalibrationOpening;
  starts[SerialPlace] = SerialNumberStart;
  for (int index = 0; index < CalQueryCount; ++index) starts[FirstConstantPlace + index] = CalibrationLineStart(index);
  starts[ClosingPlace] = CalibrationClosing;
  const auto placeName = [](int place) {
    if (place == 0) return std::string(CalibrationOpening);
    if (place == SerialPlace) return std::string("the serial number");
    if (place == ClosingPlace) return std::string(CalibrationClosing);
    return CalibrationName(place - FirstConstantPlace);
  };

  std::array<bool, ClosingPlace + 1> seen{};
  int last = -1;
  return EachLine(file, name, [&](const Line& line) -> std::string {
    int place = 0;
    // The commands stand alone; the serial number and the constants are followed by a value.
    const auto fits = [&](int p) {
      return p == 0 || p == ClosingPlace ? ValueAfter(line.text, 0) == starts[p] : line.text.starts_with(starts[p]);
    };
    while (place <= ClosingPlace && !fits(place)) ++place;
    if (place > ClosingPlace) return "is no line of a calibration backup";
    if (seen[place]) return "repeats " + placeName(place);
    if (place < last) return "comes after " + placeName(last);
    seen[place] = true;
    last = place;
    if (place == 0 || place == ClosingPlace) return {};
    const std::string_view value = ValueAfter(line.text, starts[place].size());
    if (place == SerialPlace && line.text.size() - starts[place].size() > SerialTextLimit)
      return "is longer than a serial number can be";
    if (std::any_of(value.begin(), value.end(), ControlByte)) return "holds a control byte in its value";
    return {};
  });
}

std::string SettingsFileMisfit(std::string_view file, std::string_view name) {
  std::array<bool, StateQueryCount> seen{};
  return EachLine(file, name, [&](const Line& line) -> std::string {
    int row = 0;
    while (row < StateQueryCount && !line.text.starts_with(StateLineStart(row))) ++row;
    if (row == StateQueryCount) return "is no settings row";
    if (seen[row]) return "repeats " + SettingName(row);
    seen[row] = true;
    // The reply as read, its own line end included, is all a setting can hold.
    if (line.text.size() - StateLineStartLength > StateReplyReadSize) return "is longer than a setting can be";
    const std::string_view value = ValueAfter(line.text, StateLineStartLength);
    if (std::any_of(value.begin(), value.end(), ControlByte)) return "holds a control byte in its value";
    return {};
  });
}

std::string BackupContentDamage(const HeldBackup& backup) {
  std::string misfit = CalibrationFileMisfit(backup.calibration, CalFileName);
  return misfit.empty() ? SettingsFileMisfit(backup.state, StateFileName) : misfit;
}
