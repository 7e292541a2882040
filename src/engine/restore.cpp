// After the eighth firmware file: waits for the new firmware, writes the download date, sends the
// calibration back, has the instrument power off, waits for the operator to switch it on again and
// sends the state back.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "engine/Update_unit2.h"
#include "engine/backup_text.h"
#include "engine/held_backup.h"
#include "engine/port_connection.h"
#include "engine/protocol.h"
#include "platform/clock.h"
#include "platform/operator.h"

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

void AnnounceSending(const char* name) {
  LogAppend("\r\nSending file:\r\n");
  LogAppend(name);
  LogAppend("...");
}

}  // namespace

void TRead::EndRestore(const char* failureText, std::uint8_t& pending) {
  MessageBox(failureText, "File Error", MB_OKCANCEL | MB_ANSWERNOTUSED);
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

void TRead::PollIdn() {
  for (int attempt = 0; attempt < IdnAttempts; ++attempt) {
    Sleep(IdnRetryWait);
    Write(IdnQuery, sizeof(IdnQuery));
    ReplyBuffer[0] = '\0';
    Read(PollReadSize);
    if (ReplyBuffer[0] != '\0') return;
  }
  MessageBox("Reboot the TMV540 so the firmware download date can be written.\nClick OK after reboot finishes.",
             "Reboot TMV", MB_OKCANCEL | MB_ANSWERNOTUSED);
}

void TRead::LastFileCompletion() {
  LogAppend("\r\nFinished with last file.");
  Estimate.Begin(UpdateStep::FirmwareStart);
  Stage = UpdateStage::Restore;
  UploadActive = 0;
  ExpectedFileDigit = '1';
  PollIdn();
  Estimate.Begin(UpdateStep::DownloadDate);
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
  Estimate.Begin(UpdateStep::CalibrationRestore);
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
    LogAppend("\r\nFinished with cal upload.");
    MessageBox(UploadCompleteText, "Upload Complete", MB_OK);
    WriteText(PowerOff);
    // The instruction follows the box that announces it, once the power-off has gone.
    Estimate.Begin(UpdateStep::SwitchOn);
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
  PollIdn();
  Estimate.Begin(UpdateStep::SettingsRestoreStart);
  Sleep(StateRestoreWait);
  WriteText("\n");
  AnnounceSending(StateFileName);
  if (!UpdateBackup.Held()) return EndRestore(ReadFailureText, StateRestorePending);
  const std::string& file = UpdateBackup.state;
  bool sentAll = true;
  try {
    Estimate.Begin(UpdateStep::SettingsRestore);
    for (std::size_t offset = 0; offset < file.size();) {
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
      LogAppend("\r\nFinished sending TMV540 state.");
      if (Request.operation == Operation::Update) LogAppend("\r\nYour new TMV540 firmware was succesfully installed!");
    }
  } catch (...) {
    return EndRestore(SendFailureText, StateRestorePending);
  }
  StateRestorePending = 0;
  // Only what the instrument answers afterwards shows that every value arrived.
  RunFinishUpdate(sentAll ? VerifyRestore() : UpdateOutcome::FileError);
}
