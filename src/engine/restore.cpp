// After the eighth firmware file: waits for the new firmware, writes the download date, sends the
// calibration back, has the instrument power off, waits for the operator to switch it on again and
// sends the state back. A restore of its own runs the same from the calibration on, with boxes of
// its own: it sends no firmware and writes no date, and it waits for the instrument it switched off
// for as long as the operator says, since its settings are at their defaults until they are sent.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "engine/Update_unit2.h"
#include "engine/backup_text.h"
#include "engine/held_backup.h"
#include "engine/operation.h"
#include "engine/port_connection.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "protocol/protocol.h"

using namespace protocol;

namespace {

constexpr char IdnQuery[] = "*IDN?\n";  // sent with its NUL
constexpr char DiaOn[] = "$dia 1\r\n";  // sent with its NUL
constexpr std::uint32_t DownloadDateLength = 13;
constexpr std::string_view PowerOff = "$ibr\npoff\n";

constexpr char ReadFailureText[] = "Can't perform one of the following file operations: Open, Seek, Read, Close.";
constexpr char SendFailureText[] = "Can't perform one of the following file operations: Open, Read, Write.";

constexpr char UploadCompleteText[] =
    "Your calibration is now restored to flash memory.                        \r\n"
    "\r\n"
    "Your TMV540 will now be turned off.                        \r\n"
    "\r\n"
    "This forces the TMV to load the calibration from flash memory.                        \r\n"
    "The TMV will beep and report it has 'lost settings while the power was off';                        \r\n"
    "this is normal and occurs whenever the TMV is forced to load settings from flash memory.                        "
    "\r\n"
    "\r\n"
    "IMPORTANT!                        \r\n"
    "After you click OK, You MUST reboot the TMV by pressing the red power button after it is turned off.              "
    "          \r\n"
    "Once the TMV is rebooted, your instrument state is restored.";

// A restore's own box where the update shows "Upload Complete": no firmware went, and the instrument
// is switched off only so that it starts with the calibration it was sent.
constexpr char CalibrationSentCaption[] = "Calibration Restored";
constexpr char CalibrationSentText[] =
    "The backup's calibration is now in the TMV540's flash memory.\n\n"
    "When you click OK, the TMV540 switches itself off, so that it starts again with this calibration. Once it is "
    "off, switch it on again with its POWER button. It beeps and reports that it lost its settings while the power "
    "was off: that is expected, and the backup's settings are sent next.";

constexpr char SwitchOnQuestionText[] =
    "The TMV540 has not answered since it switched itself off.\n"
    "It holds the backup's calibration; its settings are at their defaults until they are sent.\n\n"
    "Switch it on with its POWER button, then click Yes: the restore waits for it again. No ends the restore "
    "without sending the settings.";

// How the settings of the held backup are sent on their own, from the terminal or the window.
std::string SettingsSentBy(const std::string& port) {
  return RestoreCommand(port, true) + ", or Instrument > Restore... in the window with Settings only.";
}

void AnnounceSending(const char* name) {
  LogAppend("\r\nSending file:\r\n");
  LogAppend(name);
  LogAppend("...");
}

}  // namespace

void TRead::EndRestore(const char* failureText, std::uint8_t& pending) {
  MessageBox(platform::Question::FileError, failureText, "File Error", MB_OKCANCEL | MB_ANSWERNOTUSED);
  pending = 0;
  RunFinishUpdate(UpdateOutcome::FileError);
}

void TRead::BuildDownloadDateCommand() {
  // Month names are always English: the instrument's date format, whatever the PC's locale.
  static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::chrono::system_clock::to_time_t(platform::WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  std::snprintf(DownloadDateCommand, sizeof(DownloadDateCommand), "FDAT %02d%s%02d\n", local.tm_mday,
                Months[local.tm_mon], local.tm_year % 100);
}

bool TRead::InstrumentAnswers() {
  for (int attempt = 0; attempt < IdnAttempts; ++attempt) {
    Sleep(IdnRetryWait);
    Write(IdnQuery, sizeof(IdnQuery));
    ReplyBuffer[0] = '\0';
    Read(PollReadSize);
    if (ReplyBuffer[0] != '\0') return true;
  }
  return false;
}

void TRead::PollIdn() {
  if (InstrumentAnswers()) return;
  MessageBox(platform::Question::RebootForDate,
             "Reboot the TMV540 so the firmware download date can be written.\nClick OK after reboot finishes.",
             "Reboot TMV", MB_OKCANCEL | MB_ANSWERNOTUSED);
}

bool TRead::AwaitSwitchOn() {
  while (!InstrumentAnswers()) {
    // A stopped restore's line is cut: its silence says nothing of the instrument.
    if (Terminated() || MessageBox(platform::Question::SwitchOn, SwitchOnQuestionText, SwitchOnQuestionCaption,
                                   MB_YESNO | MB_ICONQUESTION) != IDYES)
      return false;
  }
  return !Terminated();
}

void TRead::EndWithSettingsToSend(const std::string& why, bool someSent, UpdateOutcome outcome) {
  StateRestorePending = 0;
  LogAppend(why + "\r\nThe TMV540 holds the backup's calibration; its settings are at their defaults" +
            (someSent ? ", but for those sent before the end," : "") +
            " until they are sent. Once it is on, send them: " + SettingsSentBy(OpenedPortName));
  RunFinishUpdate(outcome);
}

void TRead::LastFileCompletion() {
  LogAppend("\r\nFinished with last file.");
  Estimate.Begin(tmv::UpdateStep::FirmwareStart);
  Stage = UpdateStage::Restore;
  UploadActive = 0;
  ExpectedFileDigit = '1';
  PollIdn();
  Estimate.Begin(tmv::UpdateStep::DownloadDate);
  Write(DiaOn, sizeof(DiaOn));
  LogAppend("\r\nSetting firmware download date...");
  Write(DownloadDateCommand, DownloadDateLength);
  LogAppend("set.\r\n");
  Write(DiaOff, sizeof(DiaOff));
  Read(PollReadSize);
  ReadCount = 0;
  CalRestorePending = 1;
  LoaderAlreadyActive = 0;
  UploadActive = 0;
}

// Why the held calibration must not go into this instrument; empty when it may. It names the
// serial number the instrument reported (or was typed for it) when this backup was taken.
std::string ForeignCalibration() {
  const std::string named(Trimmed(SerialNumberIn(UpdateBackup.calibration).value_or("")));
  if (named == UpdateBackup.serialNumber) return {};
  return "\r\nThe calibration to send back names serial number " + (named.empty() ? "none" : named) +
         ", but this update's backup was taken of serial number " + UpdateBackup.serialNumber +
         ".\r\nNothing of it was sent.";
}

void TRead::CalRestore() {
  Estimate.Begin(tmv::UpdateStep::CalibrationRestore);
  Sleep(CalRestoreWait);
  WriteText("\n");
  AnnounceSending(CalFileName);
  if (!UpdateBackup.Held()) return EndRestore(ReadFailureText, CalRestorePending);
  if (const std::string foreign = ForeignCalibration(); !foreign.empty()) {
    LogAppend(foreign);
    CalRestorePending = 0;
    RunFinishUpdate(UpdateOutcome::WrongBackup);
    return;
  }
  const std::string& file = UpdateBackup.calibration;
  try {
    if (!Write(file.data(), static_cast<std::uint32_t>(file.size()))) {
      LogAppend("\r\nError calibration sending file.");
      CalRestorePending = 0;
      RunFinishUpdate(UpdateOutcome::FileError);
      return;
    }
    if (Request.operation == Operation::Update) {
      LogAppend("\r\nFinished with cal upload.");
      MessageBox(platform::Question::UploadComplete, UploadCompleteText, "Upload Complete", MB_OK);
    } else {
      LogAppend("\r\nThe calibration is in the TMV540.");
      MessageBox(platform::Question::CalibrationRestored, CalibrationSentText, CalibrationSentCaption, MB_OK);
      if (Terminated()) {
        // Stopped at the box: the line is cut before the power-off could go.
        LogAppend(
            "\r\nThe restore was stopped before the TMV540 was switched off: it holds the backup's "
            "calibration, and its settings are as they were. To send the backup's settings: " +
            SettingsSentBy(OpenedPortName));
        CalRestorePending = 0;
        RunFinishUpdate(UpdateOutcome::Cancelled);
        return;
      }
    }
    WriteText(PowerOff);
    Stage = UpdateStage::SwitchedOff;
    // The instruction follows the box that announces it, once the power-off has gone.
    Estimate.Begin(tmv::UpdateStep::SwitchOn);
    LogAppend(Request.operation == Operation::Update
                  ? "\r\nPress the power button to reboot your TMV540 and finish the update."
                  : "\r\nPress the power button to reboot your TMV540 and finish the restore.");
    CalRestorePending = 0;
    StateRestorePending = 1;
  } catch (...) {
    EndRestore(SendFailureText, CalRestorePending);
  }
}

void TRead::StateRestore() {
  // The settings alone go to an instrument that has just answered the comparison, and stays on.
  const bool switchedOff = Request.operation == Operation::Update || CalibrationRestored;
  if (Request.operation == Operation::Update) {
    PollIdn();
  } else if (switchedOff && !AwaitSwitchOn()) {
    return Terminated() ? EndWithSettingsToSend("\r\nThe restore was stopped while the TMV540 was off.", false,
                                                UpdateOutcome::Cancelled)
                        : EndWithSettingsToSend(
                              "\r\nThe TMV540 has not come back on since it switched itself off: "
                              "the settings were not sent.",
                              false, UpdateOutcome::BadReply);
  }
  Estimate.Begin(tmv::UpdateStep::SettingsRestoreStart);
  Sleep(StateRestoreWait);
  WriteText("\n");
  AnnounceSending(StateFileName);
  if (!UpdateBackup.Held()) return EndRestore(ReadFailureText, StateRestorePending);
  const std::string& file = UpdateBackup.state;
  bool sentAll = true;
  std::size_t offset = 0;
  try {
    Estimate.Begin(tmv::UpdateStep::SettingsRestore);
    while (offset < file.size()) {
      const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(StatePieceSize, file.size() - offset));
      sentAll = Write(file.data() + offset, piece);
      Sleep(StatePieceWait);
      if (!sentAll) {
        // Settings that never arrived are no success: the operator learns where they still are.
        LogAppend("\r\nError sending STATE file.");
        LogAppend("\r\nThe settings were not all restored; " + HeldBackupPlace() + " still holds them.");
        break;
      }
      LogAppend("...");
      offset += piece;
      Estimate.Advance(static_cast<double>(offset) / file.size());
    }
    if (sentAll) {
      if (Request.operation == Operation::Update) {
        LogAppend("\r\nFinished sending TMV540 state.");
        LogAppend("\r\nYour new TMV540 firmware was succesfully installed!");
      } else {
        LogAppend("\r\nThe settings are sent.");
      }
    }
  } catch (...) {
    return EndRestore(SendFailureText, StateRestorePending);
  }
  if (!sentAll && Request.operation == Operation::Restore && switchedOff)
    return EndWithSettingsToSend(Terminated() ? "\r\nThe restore was stopped while the settings were sent." : "",
                                 offset > 0, Terminated() ? UpdateOutcome::Cancelled : UpdateOutcome::FileError);
  StateRestorePending = 0;
  // Only what the instrument answers afterwards shows that every value arrived.
  RunFinishUpdate(sentAll ? VerifyRestore() : UpdateOutcome::FileError);
}
