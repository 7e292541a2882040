// After the restore: reads back from the instrument what the backup holds, with the backup's own
// queries and waits (the serial number, the 38 calibration constants in one burst and, unless
// switched off, every setting the backup holds), and reports each value that differs.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/Update_unit2.h"
#include "engine/backup_text.h"
#include "engine/port_connection.h"
#include "engine/protocol.h"
#include "engine/whole_file.h"
#include "platform/operator.h"

using namespace protocol;

namespace {

using Value = std::optional<std::string_view>;

// A value as the report shows it; a NUL byte stays visible.
std::string Shown(Value value) {
  if (!value || Trimmed(*value).empty()) return "nothing";
  std::string shown = "\"";
  for (char c : Trimmed(*value)) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown + "\"";
}

// The values compared so far and the report lines of those that differ.
class Comparison {
 public:
  // A missing or empty reply never matches.
  void Compare(const std::string& name, Value backup, Value instrument) {
    if (backup && instrument && !Trimmed(*instrument).empty() && Trimmed(*backup) == Trimmed(*instrument)) return;
    differences_.push_back("\r\n" + name + ": backup " + Shown(backup) + ", instrument " + Shown(instrument) + ".");
  }
  const std::vector<std::string>& Differences() const { return differences_; }

 private:
  std::vector<std::string> differences_;
};

}  // namespace

bool TRead::VerifyRestore() {
  // The files were just sent whole; one that has gone since holds nothing to match.
  const std::string calibration = ReadWholeFile(CalFileName).value_or("");
  const std::string state = ReadWholeFile(StateFileName).value_or("");
  Estimate.Begin(UpdateStep::CheckCalibration);
  LogAppend("\r\nChecking the instrument against the backup...");
  Comparison comparison;

  // Ends a last line the state file may have left open, and clears away whatever the instrument
  // still had to say to the files, so each reply below answers its own query.
  WriteText("\n");
  Read(DrainReadSize);
  // An instrument still busy with the files just sent may answer late: a reply that has not begun
  // is awaited a few more read time-outs, so it is not taken for the next query's.
  constexpr int LateReplyReads = 3;
  Write(SnumQuery, sizeof(SnumQuery));
  for (int i = 0; i < LateReplyReads; ++i)
    if (Read(PollReadSize) > 0) break;
  comparison.Compare("serial number", SerialNumberIn(calibration), std::string_view(ReplyBuffer, ReadCount));

  WriteText(CalibrationMode);
  Write(CalQueryList, sizeof(CalQueryList));
  std::string burst;
  // Text past what a calibration holds has no value to match.
  for (int i = 0; i < LateReplyReads && burst.empty(); ++i) CollectCalibrationBurst(burst);
  const std::vector<std::string_view> replies = CalibrationReplies(burst);
  for (int index = 0; index < CalQueryCount; ++index)
    comparison.Compare(CalibrationName(index), CalibrationIn(calibration, index),
                       index < static_cast<int>(replies.size()) ? Value(replies[index]) : std::nullopt);
  Write(DiaOff, sizeof(DiaOff));
  Read(PollReadSize);  // whatever that answers is no setting

  const bool readSettings = VerifySettings;
  int settings = 0;
  if (readSettings) {
    for (int row = 0; row < StateQueryCount; ++row) {
      const Value backup = SettingIn(state, row);
      if (!backup) continue;
      Estimate.Begin(UpdateStep::CheckSettings, ++settings);
      std::string_view reply = QueryState(row);
      for (int i = 1; i < LateReplyReads && ReadCount == 0; ++i) {
        ReplyBuffer[Read(StateReplyReadSize)] = '\0';
        reply = {ReplyBuffer, ReadCount};
      }
      comparison.Compare(SettingName(row), backup, reply);
    }
  } else {
    LogAppend("\r\nThe settings were not read back: their verification is switched off.");
  }

  const auto& differences = comparison.Differences();
  if (differences.empty()) {
    const std::string count = std::to_string(settings);
    LogAppend(readSettings ? "\r\nVerified: serial number, 38 of 38 calibration constants and " + count + " of " +
                                 count + " settings match the backup."
                           : std::string("\r\nVerified: serial number and 38 of 38 calibration constants match the "
                                         "backup."));
    return true;
  }
  for (const auto& line : differences) LogAppend(line);
  const std::string place = BackupPlace.empty() ? std::filesystem::current_path().string() : BackupPlace;
  LogAppend("\r\nVerification failed: " + std::to_string(differences.size()) +
            " of the values differ from the backup in " + place + ".");
  return false;
}
