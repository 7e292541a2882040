// Reads back from the instrument what the held backup holds, with the backup's own queries and
// waits (the serial number, the 38 calibration constants in one burst, every setting the backup
// holds), and reports each value that differs: after a restore, as the verification, and on its
// own, as a comparison.
#include <optional>
#include <string>
#include <vector>

#include "engine/Update_unit2.h"
#include "engine/backup_text.h"
#include "engine/held_backup.h"
#include "engine/operation.h"
#include "engine/port_connection.h"
#include "engine/value_comparison.h"
#include "platform/operator.h"
#include "protocol/protocol.h"

using namespace protocol;
using tmv::Comparison;
using tmv::Value;
using tmv::ValueKind;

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

// "serial number, 38 of 38 calibration constants and 12 of 12 settings", of what was compared.
std::string WhatMatched(bool calibrationToo, bool settingsToo, int settings) {
  const std::string count = std::to_string(settings);
  std::string settingsText = count + " of " + count + " settings";
  if (!calibrationToo) return settingsText;
  return settingsToo ? "serial number, 38 of 38 calibration constants and " + settingsText
                     : std::string("serial number and 38 of 38 calibration constants");
}

}  // namespace

TRead::CheckResult TRead::CheckAgainstBackup(bool calibrationToo, bool settingsToo, bool preview) {
  const std::string& calibration = UpdateBackup.calibration;
  const std::string& state = UpdateBackup.state;
  Estimate.Begin(preview ? tmv::UpdateStep::PreviewCalibration : tmv::UpdateStep::CheckCalibration);
  Comparison comparison("backup", "instrument", false);
  CheckResult result;
  Result.values.clear();

  int settingsHeld = 0;
  for (int row = 0; row < StateQueryCount; ++row) settingsHeld += SettingIn(state, row).has_value();
  const int values = (calibrationToo ? 1 + CalQueryCount : 0) + (settingsToo ? settingsHeld : 0);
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
    result.stopped = true;
    return true;
  };

  // Ends a last line the state file may have left open, and clears away whatever the instrument
  // still had to say to the files, so each reply below answers its own query.
  WriteText("\n");
  Read(DrainReadSize);
  // An instrument still busy with the files just sent may answer late: a reply that has not begun
  // is awaited a few more read time-outs, so it is not taken for the next query's.
  constexpr int LateReplyReads = 3;
  if (calibrationToo) {
    Ask(SnumQuery, sizeof(SnumQuery));
    for (int i = 0; i < LateReplyReads; ++i)
      if (Read(PollReadSize) > 0) break;
    const bool cut = ReplyGoesOn();
    comparison.Compare("serial number", ValueKind::SerialNumber, SerialNumberIn(calibration),
                       cut ? std::nullopt : SerialNumberReply({ReplyBuffer, ReadCount}));

    if (stopped()) return result;
    WriteText(CalibrationMode);
    Write(CalQueryList, sizeof(CalQueryList));
    std::string burst;
    // Text past what a calibration holds has no value to match.
    for (int i = 0; i < LateReplyReads && burst.empty(); ++i) CollectCalibrationBurst(burst);
    // More replies than queries: none of them can be told to be its own query's.
    const std::vector<std::string_view> replies =
        MoreThanCalibrationReplies(burst) ? std::vector<std::string_view>() : CalibrationReplies(burst);
    for (int index = 0; index < CalQueryCount; ++index)
      comparison.Compare(CalibrationName(index), ValueKind::Calibration, CalibrationIn(calibration, index),
                         index < static_cast<int>(replies.size()) ? Value(replies[index]) : std::nullopt);
    Write(DiaOff, sizeof(DiaOff));
    Read(PollReadSize);  // whatever that answers is no setting
  }

  if (stopped()) return result;
  if (settingsToo) {
    for (int row = 0; row < StateQueryCount; ++row) {
      const Value backup = SettingIn(state, row);
      if (!backup) continue;
      if (stopped()) return result;
      Estimate.Begin(preview ? tmv::UpdateStep::PreviewSettings : tmv::UpdateStep::CheckSettings, ++result.settings);
      std::string_view reply = QueryState(row);
      for (int i = 1; i < LateReplyReads && ReadCount == 0; ++i) {
        ReplyBuffer[Read(StateReplyReadSize)] = '\0';
        reply = {ReplyBuffer, ReadCount};
      }
      const bool cut = ReplyGoesOn();
      comparison.Compare(SettingName(row), ValueKind::Setting, backup, cut ? std::nullopt : SettingReply(reply));
    }
  }
  if (stopped()) return result;
  // An instrument that is off answers nothing: that is no list of values that differ.
  result.silent = comparison.Compared() > 0 && comparison.Answered() == 0;
  if (result.silent) return result;
  result.differences = comparison.Differences();
  Result.values = comparison.Values();
  for (const auto& line : result.differences) LogAppend(line);
  return result;
}

UpdateOutcome TRead::VerifyRestore() {
  Stage = UpdateStage::Verification;
  LogAppend("\r\nChecking the instrument against the backup...");
  // The window's switch spares an update the minute the settings take; a restore of its own is
  // there to put them back, so it always reads them.
  const bool settingsToo = Request.operation != Operation::Update || VerifySettings;
  if (!settingsToo) LogAppend("\r\nThe settings were not read back: their verification is switched off.");
  const CheckResult check = CheckAgainstBackup(CalibrationRestored, settingsToo, false);
  if (check.stopped) return UpdateOutcome::Cancelled;
  if (check.differences.empty() && !check.silent) {
    LogAppend("\r\nVerified: " + WhatMatched(CalibrationRestored, settingsToo, check.settings) + " match the backup.");
    return UpdateOutcome::Finished;
  }
  LogAppend(check.silent ? "\r\nThe TMV540 does not answer, so it is not verified: is it still switched off? The "
                           "backup is in " +
                               HeldBackupPlace() + "."
                         : "\r\nVerification failed: " + std::to_string(check.differences.size()) +
                               " of the values differ from the backup in " + HeldBackupPlace() + ".");
  // No dead end: the backup is whole, and a restore of its own puts it back.
  LogAppend(UpdateBackup.folder.empty()
                ? "\r\nKeep those files: they are the backup."
                : "\r\nTo put the backup back, restore it: " + RestoreCommand(OpenedPortName, false) +
                      ", or Instrument > Restore... in the window.");
  return check.silent ? UpdateOutcome::BadReply : UpdateOutcome::VerificationFailed;
}

UpdateOutcome TRead::CompareWithBackup() {
  Stage = UpdateStage::Comparison;
  LogAppend("\r\nComparing the instrument with the backup in " + HeldBackupPlace() + "...");
  const CheckResult check = CheckAgainstBackup(true, true, false);
  if (check.stopped) return UpdateOutcome::Cancelled;
  if (check.silent) {
    LogAppend("\r\nThe TMV540 stopped answering: nothing could be compared.");
    return UpdateOutcome::BadReply;
  }
  if (check.differences.empty()) {
    LogAppend("\r\nThe instrument matches the backup: " + WhatMatched(true, true, check.settings) + ".");
    return UpdateOutcome::Finished;
  }
  LogAppend("\r\n" + std::to_string(check.differences.size()) + " of the values differ from the backup in " +
            HeldBackupPlace() + ".");
  return UpdateOutcome::VerificationFailed;
}
