// Saves the instrument's 226 stored settings as a script of the commands that set them, then
// tells the operator how to restart the instrument into its firmware loader.
#include <string>

#include "engine/Update_unit2.h"
#include "engine/backup_file.h"
#include "engine/port_connection.h"
#include "engine/protocol.h"
#include "platform/clock.h"
#include "platform/operator.h"

using namespace protocol;

TRead::Step TRead::StateBackup() {
  Sleep(StateStartWait);
  LogAppend("\r\nYour TMV540 state file will be saved under:\r\n");
  LogAppend(StateFileName);
  LogAppend("\r\n");

  BackupFile file(StateFileName);
  if (!CreateBackupFile(file)) return Step::LeaveLoop;
  LogAppend("\r\nNow storing TMV540 state...this takes about 1 minute.\r\n");

  // 226 lines of up to 209 bytes each always fit.
  std::string StateFileText;
  for (int row = 0; row < StateQueryCount; ++row) {
    const std::string_view query = StateQuery(row);
    WriteText(query);
    Sleep(StatePollWait);
    ReplyBuffer[Read(StateReplyReadSize)] = '\0';
    if (ReplyBuffer[0] == '\0') {
      // The last good state file stays where it was; the rest of the pass runs on.
      LogAppend("\r\nError during state download.");
      RunFinishUpdate(UpdateOutcome::BadReply);
      return Step::Continue;
    }
    if (ReplyBuffer[0] != '\r') {
      StateFileText.append(query.substr(0, 4));
      StateFileText.append(query.substr(5, 3));
      StateFileText += ' ';
      StateFileText += ReplyText();
      StateFileText += '\n';
    }
    LogAppend(".");
  }
  if (!file.Commit(StateFileText)) {
    LogAppend("\r\n" + file.Error() + ".\r\nThe state was not saved.  Update Canceled.");
    RunFinishUpdate(UpdateOutcome::FileError);
    return Step::LeaveLoop;
  }

  StateBackupPending = 0;
  Stage = UpdateStage::Transfer;
  LogAppend("\r\nTMV540 State stored.\r\n");
  LogAppend(
      "\r\nTo upload firmware:\r\n\t1) Push the POWER button.\r\n\t2) While holding IG1 and DEGAS, push the POWER "
      "button again.\r\n");
  return Step::Continue;
}
