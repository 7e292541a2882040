// Saves the serial number and the 38 calibration constants that a firmware replacement loses,
// as a script of the instrument's own commands that the restore sends back byte for byte.
#include <cstring>
#include <string>

#include "engine/Update_unit2.h"
#include "engine/backup_file.h"
#include "engine/port_connection.h"
#include "engine/protocol.h"
#include "platform/operator.h"

using namespace protocol;

namespace {

constexpr char SnumQuery[] = "snum?\n";  // sent with its NUL
constexpr std::string_view AfterSerialNumber = "$dia 1\n$2FC 0 2\n";
// The sizes the calibration texts were designed for; a reply that does not fit is no calibration.
constexpr std::size_t CalReplyTextLimit = 1023;
constexpr std::size_t CalFileTextLimit = 1023;

bool SerialNumberValid() { return ReplyBuffer[0] >= '1' && ReplyBuffer[0] <= '9'; }

// Builds the 38 calibration lines from the replies, cut at every CR. False when fewer than 38
// CR-ended replies came.
bool AppendCalibrationLines(std::string& file, std::string_view replies, int& repliesFound) {
  std::size_t position = 0;
  for (repliesFound = 0; repliesFound < CalQueryCount; ++repliesFound) {
    const std::size_t cr = replies.find('\r', position);
    if (cr == std::string_view::npos) return false;
    const std::string_view query = CalQuery(repliesFound);
    file.append(query.substr(0, 4));  // the name without its "?"
    file.append(query.substr(5, 2));  // the argument field
    file += ' ';
    file.append(replies.substr(position, cr - position));
    file += "\r\n";
    position = cr + 1;
  }
  return true;
}

}  // namespace

void TRead::CancelAtSerialNumber() {
  LogAppend("\r\nUpdate Canceled.");
  RunFinishUpdate(UpdateOutcome::Cancelled);
}

TRead::Step TRead::CalBackup() {
  Write(SnumQuery, sizeof(SnumQuery));
  ReplyBuffer[Read(PollReadSize)] = '\0';
  // Only a valid number the operator confirmed goes into the instrument; anything else ends here.
  if (!SerialNumberValid() && !(ShowSnDialog() && SerialNumberEntryValid(ReplyText()))) {
    CancelAtSerialNumber();
    return Step::LeaveLoop;
  }

  const std::string serialNumberCommand = "SNUM " + std::string(ReplyText()) + "\n";
  std::string CalFileText = "$dia 1\r\n" + serialNumberCommand;
  WriteText(serialNumberCommand);
  WriteText(AfterSerialNumber);

  LogAppend("Your TMV540 calibration will be saved as:\r\n");
  LogAppend(CalFileName);
  LogAppend("\r\n");

  BackupFile file(CalFileName);
  if (!CreateBackupFile(file)) return Step::LeaveLoop;

  Write(CalQueryList, sizeof(CalQueryList));
  std::string CalReplyText;
  ReplyBuffer[0] = '\0';
  // The replies come in one burst; the first quiet read time-out ends it.
  bool overflow = false;
  while (Read(PollReadSize) > 0) {
    ReplyBuffer[ReadCount] = '\0';
    CalReplyText += ReplyText();
    if (CalReplyText.size() > CalReplyTextLimit) {
      overflow = true;
      break;
    }
  }

  int repliesFound = 0;
  const bool complete = !overflow && AppendCalibrationLines(CalFileText, CalReplyText, repliesFound);
  CalFileText += "$sef\r\n";
  std::string failure;
  if (!complete || CalFileText.size() > CalFileTextLimit)
    failure = overflow || complete
                  ? "\r\nThe TMV540 sent more calibration text than a calibration holds."
                  : "\r\nThe TMV540 answered " + std::to_string(repliesFound) + " of the 38 calibration queries.";
  else if (!file.Commit(CalFileText))
    failure = "\r\n" + file.Error() + ".";
  if (!failure.empty()) {
    // Firmware is only replaced once the calibration is safe on disk; the last good file stays.
    LogAppend(failure + "\r\nThe calibration was not saved.  Update Canceled.");
    RunFinishUpdate(complete ? UpdateOutcome::FileError : UpdateOutcome::BadReply);
    return Step::LeaveLoop;
  }

  CalBackupPending = 0;
  LogAppend("\r\nCalibration written.");
  return Step::Continue;
}
