// After the restore: reads back from the instrument what the backup holds, with the backup's own
// queries and waits (the serial number, the 38 calibration constants in one burst and, unless
// switched off, every setting the backup holds), and reports each value that differs.
#include <optional>
#include <string>
#include <vector>

#include "engine/Update_unit2.h"
#include "engine/backup_text.h"
#include "engine/held_backup.h"
#include "engine/port_connection.h"
#include "engine/protocol.h"
#include "engine/value_comparison.h"
#include "platform/operator.h"

using namespace protocol;

namespace {

// Replies read with the backup's rules: one that does not fit its query (more than one line, or
// longer than the read) is no value of it, so a shifted read-back can never count as a match.
Value SerialNumberReply(std::string_view reply) {
  if (reply.size() >= PollReadSize || !SingleLine(reply)) return std::nullopt;
  return reply;
}
Value SettingReply(std::string_view reply) {
  if (!StateReplyMisfit(reply, StateReplyReadSize).empty()) return std::nullopt;
  return reply;
}

}  // namespace

UpdateOutcome TRead::VerifyRestore() {
  Stage = UpdateStage::Verification;
  const std::string& calibration = UpdateBackup.calibration;
  const std::string& state = UpdateBackup.state;
  Estimate.Begin(UpdateStep::CheckCalibration);
  LogAppend("\r\nChecking the instrument against the backup...");
  Comparison comparison("backup", "instrument", false);
  const bool readSettings = VerifySettings;
  int settings = 0;
  int settingsHeld = 0;
  for (int row = 0; row < StateQueryCount; ++row) settingsHeld += SettingIn(state, row).has_value();
  const int values = 1 + CalQueryCount + (readSettings ? settingsHeld : 0);
  // A stop cuts the line, and whatever is read from then on is no answer of the instrument: only
  // the values compared before the stop was seen count. Values not read are neither matches nor
  // differences, so a stopped check says only how far it got.
  int checked = 0;
  const auto stopped = [&] {
    if (!Terminated()) {
      checked = comparison.Compared();
      return false;
    }
    LogAppend("\r\nThe check was stopped after " + std::to_string(checked) + " of " + std::to_string(values) +
              " values; the instrument is not verified.");
    return true;
  };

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
  comparison.Compare("serial number", SerialNumberIn(calibration), SerialNumberReply({ReplyBuffer, ReadCount}));

  if (stopped()) return UpdateOutcome::Cancelled;
  WriteText(CalibrationMode);
  Write(CalQueryList, sizeof(CalQueryList));
  std::string burst;
  // Text past what a calibration holds has no value to match.
  for (int i = 0; i < LateReplyReads && burst.empty(); ++i) CollectCalibrationBurst(burst);
  // More replies than queries: none of them can be told to be its own query's.
  const std::vector<std::string_view> replies =
      MoreThanCalibrationReplies(burst) ? std::vector<std::string_view>() : CalibrationReplies(burst);
  for (int index = 0; index < CalQueryCount; ++index)
    comparison.Compare(CalibrationName(index), CalibrationIn(calibration, index),
                       index < static_cast<int>(replies.size()) ? Value(replies[index]) : std::nullopt);
  Write(DiaOff, sizeof(DiaOff));
  Read(PollReadSize);  // whatever that answers is no setting

  if (readSettings) {
    for (int row = 0; row < StateQueryCount; ++row) {
      const Value backup = SettingIn(state, row);
      if (!backup) continue;
      if (stopped()) return UpdateOutcome::Cancelled;
      Estimate.Begin(UpdateStep::CheckSettings, ++settings);
      std::string_view reply = QueryState(row);
      for (int i = 1; i < LateReplyReads && ReadCount == 0; ++i) {
        ReplyBuffer[Read(StateReplyReadSize)] = '\0';
        reply = {ReplyBuffer, ReadCount};
      }
      comparison.Compare(SettingName(row), backup, SettingReply(reply));
    }
  } else {
    LogAppend("\r\nThe settings were not read back: their verification is switched off.");
  }

  if (stopped()) return UpdateOutcome::Cancelled;
  const auto& differences = comparison.Differences();
  if (differences.empty()) {
    const std::string count = std::to_string(settings);
    LogAppend(readSettings ? "\r\nVerified: serial number, 38 of 38 calibration constants and " + count + " of " +
                                 count + " settings match the backup."
                           : std::string("\r\nVerified: serial number and 38 of 38 calibration constants match the "
                                         "backup."));
    return UpdateOutcome::Finished;
  }
  for (const auto& line : differences) LogAppend(line);
  LogAppend("\r\nVerification failed: " + std::to_string(differences.size()) +
            " of the values differ from the backup in " + HeldBackupPlace() + ".");
  return UpdateOutcome::VerificationFailed;
}
