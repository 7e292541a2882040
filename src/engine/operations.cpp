// The pieces of an update a technician needs between updates, each made of the update's own
// exchanges: identify the instrument, back it up, compare it with a backup, put a backup back.
// None of them touches the firmware; all but the restore write nothing but queries.
#include <cctype>
#include <string>

#include "engine/Update_unit2.h"
#include "engine/backup_archive.h"
#include "engine/backup_content.h"
#include "engine/backup_text.h"
#include "engine/held_backup.h"
#include "engine/operation.h"
#include "engine/port_connection.h"
#include "platform/operator.h"
#include "protocol/protocol.h"

using namespace protocol;

OperationRequest Requested;

namespace {

std::string Described(const HeldBackup& backup, const std::string& made) {
  return "the backup of serial number " + backup.serialNumber + (made.empty() ? "" : ", made " + made) + ", in " +
         backup.folder;
}

}  // namespace

void TRead::RunOperation() {
  switch (Request.operation) {
    case Operation::Update:
      return;
    case Operation::Identify:
      return IdentifyInstrument();
    case Operation::Backup:
      return BackUpInstrument();
    case Operation::Compare:
      return CompareInstrument();
    case Operation::Restore:
      return RestoreInstrument();
  }
}

bool TRead::ReadSerialNumberForOperation(std::string& serialNumber) {
  Ask(SnumQuery, sizeof(SnumQuery));
  const std::uint32_t n = Read(PollReadSize);
  ReplyBuffer[n] = '\0';
  const std::string_view reply(ReplyBuffer, n);
  if (reply.size() >= PollReadSize || !SingleLine(reply) || ReplyGoesOn()) {
    LogAppend("\r\nThe TMV540's reply to snum? is no serial number: \"" + InstrumentReplyText() + "\".");
    RunFinishUpdate(UpdateOutcome::BadReply);
    return false;
  }
  serialNumber = std::string(Trimmed(reply));
  Result.serialNumber = serialNumber;
  if (Request.operation != Operation::Identify) LogAppend("\r\nSerial number: " + serialNumber + ".");
  return true;
}

void TRead::IdentifyInstrument() {
  if (!IdentifyForOperation()) return;
  std::string serialNumber;
  if (!ReadSerialNumberForOperation(serialNumber)) return;
  const bool valid = !serialNumber.empty() && serialNumber[0] >= '1' && serialNumber[0] <= '9';
  LogAppend("\r\nInstalled firmware: " + ReportedFirmware + ".");
  LogAppend(valid ? "\r\nSerial number: " + serialNumber + "."
                  : "\r\nSerial number: none valid (the TMV540 answered \"" + InstrumentReplyText() + "\").");
  RunFinishUpdate(UpdateOutcome::Finished);
}

void TRead::BackUpInstrument() {
  if (!IdentifyForOperation()) return;
  Stage = UpdateStage::Backup;
  // The update's own backup steps; they know to write nothing but their queries here.
  if (CalBackup() == Step::LeaveLoop || StateBackup() == Step::LeaveLoop) return;
  RunFinishUpdate(UpdateOutcome::Finished);
}

bool TRead::HoldBackupFor(const std::string& serialNumber) {
  std::optional<tmv::ArchivedBackup> backup;
  if (!Request.backupFolder.empty()) {
    backup = tmv::InspectBackup(Request.backupFolder);
    if (!backup) {
      LogAppend("\r\nNo backup in " + Request.backupFolder + ": it needs " + CalFileName + " and " + StateFileName +
                ".");
      RunFinishUpdate(UpdateOutcome::FileError);
      return false;
    }
  } else {
    for (auto& archived : tmv::ListArchivedBackups()) {
      // What a restore overwrote is kept to be put back by name, never taken for the newest backup:
      // a second restore would undo the first.
      if (archived.serialNumber != serialNumber || archived.purpose == tmv::BeforeRestorePurpose) continue;
      if (!archived.damage.empty()) {
        LogAppend("\r\nPassed over: the backup in " + archived.folder + ", since " + archived.damage + ".");
        continue;
      }
      backup = std::move(archived);
      break;
    }
    if (!backup) {
      LogAppend("\r\nNo archived backup of serial number " + (serialNumber.empty() ? "(none)" : serialNumber) +
                " to use in " + tmv::ArchiveFolder + ".");
      RunFinishUpdate(UpdateOutcome::FileError);
      return false;
    }
  }
  // A backup that is no longer what was taken is never compared with or sent.
  if (!backup->damage.empty()) {
    LogAppend("\r\nThe backup in " + backup->folder + " is not used, since " + backup->damage + ".");
    RunFinishUpdate(UpdateOutcome::FileError);
    return false;
  }
  std::string error;
  if (!tmv::LoadArchivedBackup(*backup, UpdateBackup, error)) {
    LogAppend("\r\n" + error + ".");
    RunFinishUpdate(UpdateOutcome::FileError);
    return false;
  }
  // Whatever its SHA-256 says, a file that holds more than a backup writes is never sent.
  if (const std::string damage = BackupContentDamage(UpdateBackup); !damage.empty()) {
    LogAppend("\r\nThe backup in " + backup->folder + " is damaged and not used: " + damage + ".");
    RunFinishUpdate(UpdateOutcome::FileError);
    return false;
  }
  HeldBackupMade = backup->made;
  LogAppend("\r\nUsing " + Described(UpdateBackup, HeldBackupMade) + ".");
  return true;
}

bool TRead::BackUpBeforeRestore() {
  LogAppend("\r\nBacking up the instrument as it is first, so that what the restore overwrites can be put back.");
  const HeldBackup toSend = UpdateBackup;
  Stage = UpdateStage::Backup;
  // The backup's own steps, which write nothing into the instrument but their queries.
  if (CalBackup() == Step::LeaveLoop || StateBackup() == Step::LeaveLoop) return false;
  UpdateBackup = toSend;
  return true;
}

void TRead::CompareInstrument() {
  if (!IdentifyForOperation()) return;
  std::string serialNumber;
  if (!ReadSerialNumberForOperation(serialNumber) || !HoldBackupFor(serialNumber)) return;
  RunFinishUpdate(CompareWithBackup());
}

void TRead::RestoreInstrument() {
  if (!IdentifyForOperation()) return;
  std::string serialNumber;
  if (!ReadSerialNumberForOperation(serialNumber) || !HoldBackupFor(serialNumber)) return;
  // The calibration and the serial number belong to one instrument: another's settings may come
  // over, never its calibration.
  const bool sameInstrument = UpdateBackup.serialNumber == serialNumber;
  CalibrationRestored = sameInstrument && !Request.settingsOnly;
  Estimate.PlanCalibrationRestore(CalibrationRestored);

  Stage = UpdateStage::Comparison;
  LogAppend("\r\nComparing the instrument with the backup first...");
  const CheckResult preview = CheckAgainstBackup(CalibrationRestored, true, true);
  if (preview.stopped) return RunFinishUpdate(UpdateOutcome::Cancelled);
  if (preview.silent) {
    LogAppend("\r\nThe TMV540 stopped answering: nothing was compared, and nothing was sent.");
    return RunFinishUpdate(UpdateOutcome::BadReply);
  }
  const std::string compared = CalibrationRestored ? "values" : std::to_string(preview.settings) + " settings";
  const std::string differ = preview.differences.empty() ? "all the " + compared + " compared match already"
                                                         : std::to_string(preview.differences.size()) + " of the " +
                                                               compared + " compared differ";
  std::string question;
  if (CalibrationRestored) {
    question = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(differ[0])))) +
               differ.substr(1) + ".\n\nSend " + Described(UpdateBackup, HeldBackupMade) +
               " back into the TMV540?\nIts calibration and settings replace the instrument's; the TMV540 then "
               "switches itself off, and you switch it on again.";
  } else {
    question = "The TMV540 on the line is serial number " + serialNumber + ". Against " +
               Described(UpdateBackup, HeldBackupMade) + ", " + differ +
               ".\n\nSend its settings alone?\nThe calibration and the serial number of serial number " + serialNumber +
               " stay as they are.";
  }
  Estimate.Begin(tmv::UpdateStep::RestoreConfirm);
  if (Request.agreed) {
    LogAppend("\r\n" + question + "\r\nYes, agreed beforehand.");
  } else if (MessageBox(platform::Question::RestoreBackup, question, RestoreQuestionCaption,
                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    LogAppend("\r\nNothing was sent.  Restore Canceled.");
    return RunFinishUpdate(UpdateOutcome::Cancelled);
  }

  if (!BackUpBeforeRestore()) return;
  RestoreSent = true;
  Stage = UpdateStage::Restore;
  // The update's own restore, from the calibration on, without the download date.
  if (CalibrationRestored) {
    CalRestorePending = 1;
    CalRestore();
  } else {
    StateRestorePending = 1;
  }
  if (StateRestorePending) StateRestore();
}
