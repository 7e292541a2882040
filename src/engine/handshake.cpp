// Wakes the instrument, reads which firmware it runs, and has the operator confirm the update, or
// say whether an earlier upload was broken off (then the instrument waits silently in its loader).
#include <string>

#include "engine/Update_unit2.h"
#include "engine/backup_text.h"
#include "engine/held_backup.h"
#include "engine/identity_reply.h"
#include "engine/port_connection.h"
#include "firmware/firmware.h"
#include "platform/operator.h"
#include "protocol/protocol.h"

using namespace protocol;

namespace {

constexpr std::string_view WakeUp = "\n";
constexpr std::string_view IdentityQuery = "\nVERB 1\nFREV?\nVRDT?\nFDAT?\nVERB 0\n";
// The shortest identity reply that holds every field the confirmation shows.
constexpr std::uint32_t IdentityMinLength = 15;

constexpr std::string_view ShortReplyHint =
    "\r\nBad Reply from TMV540.\r\nIs the baud rate at 115200 bps?\r\nAre you using the right COM port?";
constexpr std::string_view NoReplyHint =
    "\r\nNo Reply from TMV540.\r\nIs the baud rate at 115200 bps?\r\nAre you using the right COM port?";
constexpr std::string_view PortQuestions = "\r\nIs the baud rate at 115200 bps?\r\nAre you using the right COM port?";

// How much of a reply that is no identity the operator is shown.
constexpr std::size_t ShownReplyLength = 40;

// At most `length` characters from `offset`, ending early at a NUL.
void AppendField(std::string& text, std::uint32_t offset, std::uint32_t length) {
  for (std::uint32_t i = offset; i < offset + length && ReplyBuffer[i] != '\0'; ++i) text += ReplyBuffer[i];
}

}  // namespace

std::uint32_t TRead::ExchangeIdentity() {
  Estimate.Begin(tmv::UpdateStep::Identify);
  WriteText(WakeUp);
  Read(DrainReadSize);
  ReplyBuffer[0] = '\0';
  ReadCount = 0;

  WriteText(IdentityQuery);
  const std::uint32_t n = Read(IdentityReadSize);
  IdentityReply.assign(ReplyBuffer, n);
  const std::optional<InstalledFirmware> firmware = FirmwareIn(IdentityReply);
  FirmwareNamed = firmware.has_value();
  if (n < IdentityMinLength) return n;

  // The reply's last byte is never shown; its NUL also bounds every field below.
  ReplyBuffer[n - 1] = '\0';
  ReportedVersion.clear();
  AppendField(ReportedVersion, 0, 3);
  ReportedVersion += ' ';
  AppendField(ReportedVersion, 5, 13);
  ReportedDownloadDate.clear();
  AppendField(ReportedDownloadDate, n - 9, 8);
  // The confirmation shows the fields as they came, cut where it takes them; the record keeps them
  // whole when the reply names them plainly.
  ReportedFirmware = firmware ? FirmwareText(*firmware)
                              : std::string(Trimmed(ReportedVersion)) + ", downloaded on " +
                                    std::string(Trimmed(ReportedDownloadDate));
  return n;
}

bool TRead::IdentifyForOperation() {
  const std::uint32_t n = ExchangeIdentity();
  if (n >= IdentityMinLength && FirmwareNamed) return true;
  if (n == 0) {
    LogAppend(NoReplyHint);
  } else {
    // Any 15 bytes are enough for the update's confirmation, where the operator sees them; an
    // operation goes on unseen, so only a TMV540's answer counts.
    const std::string_view shown = std::string_view(IdentityReply).substr(0, ShownReplyLength);
    LogAppend("\r\nThe answer " + Escaped(shown) + (shown.size() < n ? "..." : "") +
              " names no firmware version and download date: no TMV540 answered." + std::string(PortQuestions));
  }
  RunFinishUpdate(UpdateOutcome::BadReply);
  return false;
}

void TRead::Handshake() {
  const std::uint32_t n = ExchangeIdentity();
  Estimate.Begin(tmv::UpdateStep::Confirm);

  if (n == 0) {
    const int answer = MessageBox(platform::Question::AbortedUpload,
                                  "\nNo reply from TMV540.\nDid you already attempt a firmware upload?",
                                  "Aborted upload?", MB_YESNO | MB_ICONQUESTION);
    if (answer == IDNOANSWER) {
      // Only the operator knows whether the instrument waits in its loader; nobody could be asked,
      // so nothing is sent and no port hint misleads.
      LogAppend("\r\nNobody answered \"Aborted upload?\".  Update Canceled.");
      RunFinishUpdate(UpdateOutcome::Cancelled);
      return;
    }
    if (answer == IDYES) {
      // The instrument cannot say who it is in its loader: the operator says whose backup goes back.
      if (!ChooseBackup()) return;
      // Underway from here, before the instruction appears: a close made on seeing it asks first.
      Stage = UpdateStage::Transfer;
      LoaderAlreadyActive = 1;
      CalBackupPending = 0;
      StateBackupPending = 0;
      LogAppend("\r\nUnplug the TMV540 and reapply power to restart.");
      Estimate.Begin(tmv::UpdateStep::LoaderRestart, 1, "Unplug the TMV540 and reapply power to restart.");
    } else {
      LogAppend(NoReplyHint);
      RunFinishUpdate(UpdateOutcome::BadReply);
    }
    return;
  }
  if (n < IdentityMinLength) {
    LogAppend(ShortReplyHint);
    RunFinishUpdate(UpdateOutcome::BadReply);
    return;
  }

  std::string text = "You are about to replace\nTMV540 firmware version\n" + ReportedVersion + "\ndownloaded on " +
                     ReportedDownloadDate;
  text += "\n\twith\nTMV540 firmware version\n";
  text += FirmwareVersion;
  text += "\nAre you sure you want to do this?";
  if (FirmwareIsDemonstration)
    text +=
        "\n\nThis build carries a DEMONSTRATION firmware image, made for the simulator: never install it on an "
        "instrument.";

  if (MessageBox(platform::Question::EraseFirmware, text, "Erase TMV540 Firmware?", MB_OKCANCEL | MB_ICONEXCLAMATION) !=
      IDOK) {
    LogAppend("\r\nUpdate Canceled.");
    RunFinishUpdate(UpdateOutcome::Cancelled);
    return;
  }
  if (!CalBackupPending && !StateBackupPending && UpdateBackup.Held()) {
    // The successor of a worker that was stopped after the backup: it is not taken again, and the
    // operator hears again what the transfer waits for.
    LogAppend("\r\nThis update's backup is complete: " + HeldBackupPlace() + ".");
    AnnounceLoaderRestart();
    return;
  }
  Stage = UpdateStage::Backup;
}
