// Saves the serial number and the 38 calibration constants that a firmware replacement loses,
// as a script of the instrument's own commands that the restore sends back byte for byte.
#include <cstring>
#include <string>
#include <vector>

#include "engine/Update_unit2.h"
#include "engine/backup_content.h"
#include "engine/backup_file.h"
#include "engine/backup_text.h"
#include "engine/held_backup.h"
#include "engine/port_connection.h"
#include "platform/operator.h"
#include "protocol/protocol.h"

using namespace protocol;

namespace {

// The sizes the calibration texts were designed for; a reply that does not fit is no calibration.
constexpr std::size_t CalReplyTextLimit = 1023;
constexpr std::size_t CalFileTextLimit = 1023;

bool SerialNumberValid() { return ReplyBuffer[0] >= '1' && ReplyBuffer[0] <= '9'; }

// Why the serial number reply is no serial number at all, whatever its first byte; empty when
// it is one line that fits. What a longer reply left on the line would otherwise stand before the
// first calibration reply and put every constant one place late.
std::string SerialReplyMisfit(std::string_view reply) {
  if (reply.size() >= PollReadSize) return "\r\nThe TMV540's reply to snum? is longer than a serial number can be.";
  if (!SingleLine(reply)) return "\r\nThe TMV540's reply to snum? holds more than one line.";
  return {};
}

// Appends the 38 calibration lines built from the replies. Empty when all went in; otherwise why
// the replies make no calibration.
std::string AppendCalibrationLines(std::string& file, std::string_view burst) {
  const std::vector<std::string_view> replies = CalibrationReplies(burst);
  if (replies.size() < CalQueryCount)
    return "\r\nThe TMV540 answered " + std::to_string(replies.size()) + " of the 38 calibration queries.";
  if (MoreThanCalibrationReplies(burst))
    return "\r\nThe TMV540 sent more replies than the 38 calibration queries: they cannot be told apart.";
  for (int index = 0; index < CalQueryCount; ++index) {
    // Whatever followed a NUL byte never arrived: the value is broken, not shorter.
    if (CutByNul(replies[index]))
      return "\r\nThe TMV540's reply to " + std::string(CalQuery(index)) + " holds a NUL byte.";
    file += CalibrationLineStart(index);
    file.append(replies[index]);
    file += "\r\n";
  }
  return {};
}

}  // namespace

bool TRead::CollectCalibrationBurst(std::string& burst) {
  burst.clear();
  ReplyBuffer[0] = '\0';
  // The replies come in one burst; the first quiet read time-out ends it.
  while (Read(PollReadSize) > 0) {
    burst.append(ReplyBuffer, ReadCount);
    if (burst.size() > CalReplyTextLimit) return false;
  }
  ReplyBuffer[0] = '\0';
  return true;
}

void TRead::CancelAtSerialNumber() {
  LogAppend("\r\n" + Canceled());
  RunFinishUpdate(UpdateOutcome::Cancelled);
}

TRead::Step TRead::CalBackup() {
  Ask(SnumQuery, sizeof(SnumQuery));
  const std::uint32_t n = Read(PollReadSize);
  ReplyBuffer[n] = '\0';
  std::string misfit = SerialReplyMisfit({ReplyBuffer, n});
  if (misfit.empty() && ReplyGoesOn()) misfit = "\r\nThe TMV540's reply to snum? went on after its read.";
  if (!misfit.empty()) {
    LogAppend(misfit + "\r\nThe calibration was not saved.  " + Canceled());
    RunFinishUpdate(UpdateOutcome::BadReply);
    return Step::LeaveLoop;
  }
  // Only a valid number the operator confirmed goes into the instrument; anything else ends here.
  const bool typed = !SerialNumberValid();
  if (typed && !(ShowSnDialog() && SerialNumberEntryValid(ReplyText()))) {
    CancelAtSerialNumber();
    return Step::LeaveLoop;
  }
  const std::string serialNumber(Trimmed(ReplyText()));
  LogAppend("\r\nSerial number: " + serialNumber + (typed ? ", as typed in." : ".") + "\r\n");
  Result.serialNumber = serialNumber;

  Estimate.Begin(tmv::UpdateStep::Calibration);
  // A backup of its own writes nothing into the instrument but its queries: the number is only
  // written back ahead of the firmware that loses it.
  const bool updating = Request.operation == Operation::Update;
  const std::string serialNumberCommand = "SNUM " + std::string(ReplyText()) + "\n";
  std::string CalFileText = "$dia 1\r\n" + serialNumberCommand;
  if (updating) WriteText(serialNumberCommand);
  WriteText(CalibrationMode);

  LogAppend("Your TMV540 calibration will be saved as:\r\n");
  LogAppend(CalFileName);
  LogAppend("\r\n");

  BackupFile file(CalFileName);
  if (!CreateBackupFile(file)) return Step::LeaveLoop;

  Write(CalQueryList, sizeof(CalQueryList));
  std::string CalReplyText;
  const bool fits = CollectCalibrationBurst(CalReplyText);
  if (!updating) {
    // Diagnostic commands off again, as the instrument was; the firmware replacement does that
    // for an update.
    Write(DiaOff, sizeof(DiaOff));
    Read(PollReadSize);
  }
  // Cut off from the port by a stop: what was read is no whole answer of the instrument.
  if (Abandoned()) {
    LogAppend("\r\nThe calibration backup was stopped; " + BackupFile::KeptNote(CalFileName) + ".");
    RunFinishUpdate(UpdateOutcome::Cancelled);
    return Step::LeaveLoop;
  }
  std::string failure = fits ? AppendCalibrationLines(CalFileText, CalReplyText) : std::string();
  CalFileText += "$sef\r\n";
  if (!fits || (failure.empty() && CalFileText.size() > CalFileTextLimit))
    failure = "\r\nThe TMV540 sent more calibration text than a calibration holds.";
  // A file the restore would refuse to send is no backup: a reply that holds a line end or a
  // control byte would reach the instrument as more than its value.
  else if (const std::string unsendable = failure.empty() ? CalibrationFileMisfit(CalFileText, CalFileName) : "";
           !unsendable.empty())
    failure = "\r\nThe TMV540's replies make no calibration that could be sent back: " + unsendable + ".";
  const bool complete = failure.empty();
  if (complete && !file.Commit(CalFileText)) failure = "\r\n" + file.Error() + ".";
  if (!failure.empty()) {
    // Firmware is only replaced once the calibration is safe on disk; the last good file stays.
    LogAppend(failure + "\r\nThe calibration was not saved.  " + Canceled());
    RunFinishUpdate(complete ? UpdateOutcome::FileError : UpdateOutcome::BadReply);
    return Step::LeaveLoop;
  }

  UpdateBackup = {
      .calibration = CalFileText, .state = {}, .serialNumber = serialNumber, .serialNumberTyped = typed, .folder = {}};
  CalBackupPending = 0;
  LogAppend("\r\nCalibration written.");
  return Step::Continue;
}
