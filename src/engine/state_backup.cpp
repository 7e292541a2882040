// Saves the instrument's 226 stored settings as a script of the commands that set them, then
// tells the operator how to restart the instrument into its firmware loader.
#include <ctime>
#include <string>

#include "engine/Update_unit2.h"
#include "engine/backup_archive.h"
#include "engine/backup_content.h"
#include "engine/backup_file.h"
#include "engine/backup_text.h"
#include "engine/held_backup.h"
#include "engine/port_connection.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "protocol/protocol.h"

using namespace protocol;

namespace {

// What a state backup that was not saved leaves in the working directory: this run's new
// calibration file beside the last state file, if any, which is no backup of the same moment.
std::string StateNotSaved() {
  const std::string kept = BackupFile::KeptNote(StateFileName);
  return "\r\nThe state was not saved; " + kept + ". " + CalFileName + " there is this run's new one" +
         (kept.starts_with("the last") ? std::string(", so the two files are not one backup.") : std::string("."));
}

}  // namespace

std::string_view TRead::QueryState(int row) {
  const std::string_view query = StateQuery(row);
  Ask(query.data(), static_cast<std::uint32_t>(query.size()));
  Sleep(StatePollWait);
  ReplyBuffer[Read(StateReplyReadSize)] = '\0';
  return {ReplyBuffer, ReadCount};
}

TRead::Step TRead::StateDownloadFailed(const std::string& text) {
  LogAppend(text);
  RunFinishUpdate(UpdateOutcome::BadReply);
  // A broken reply is not for the loader's reply handling either.
  return Step::LeaveLoop;
}

bool TRead::ArchiveBackup() {
  std::string error;
  const std::string folder = tmv::ArchiveHeldBackup(
      UpdateBackup, {ReportedFirmware, IdentityReply}, std::chrono::system_clock::to_time_t(platform::WallNow()), error,
      Request.operation == Operation::Restore ? tmv::BeforeRestorePurpose : "");
  if (folder.empty()) {
    // A backup the archive does not hold is not complete: a later restore from the archive would
    // send an older one. The new pair of files stays where it was written, for the operator.
    LogAppend("\r\nThe backup could not be archived: " + error + ".\r\nBoth " + CalFileName + " and " + StateFileName +
              " in the working directory are this run's new backup; the archive does not hold "
              "it.  " +
              Canceled());
    RunFinishUpdate(UpdateOutcome::FileError);
    return false;
  }
  UpdateBackup.folder = folder;
  MadeBackup = UpdateBackup;
  LogAppend("\r\nThe backup is also kept in " + folder + ".");
  return true;
}

void TRead::AnnounceLoaderRestart() {
  Stage = UpdateStage::LoaderWait;
  LogAppend(
      "\r\nTo upload firmware:\r\n\t1) Push the POWER button.\r\n\t2) While holding IG1 and DEGAS, push the POWER "
      "button again.\r\n");
  Estimate.Begin(tmv::UpdateStep::LoaderRestart);
}

TRead::Step TRead::StateBackup() {
  Estimate.Begin(tmv::UpdateStep::SettingsStart);
  Sleep(StateStartWait);
  LogAppend("\r\nYour TMV540 state file will be saved under:\r\n");
  LogAppend(StateFileName);
  LogAppend("\r\n");

  BackupFile file(StateFileName);
  if (!CreateBackupFile(file)) return Step::LeaveLoop;
  LogAppend("\r\nNow storing TMV540 state...this takes about 1 minute.\r\n");

  const std::string kept = StateNotSaved();
  // 226 lines of up to 209 bytes each always fit.
  std::string StateFileText;
  for (int row = 0; row < StateQueryCount; ++row) {
    Estimate.Begin(tmv::UpdateStep::Settings, row + 1);
    const std::string_view reply = QueryState(row);
    // Cut off from the port by a stop: this reply, and any after it, is no answer of the instrument.
    if (Abandoned()) {
      LogAppend("\r\nThe state backup was stopped after " + std::to_string(row) + " of 226 settings." + kept);
      RunFinishUpdate(UpdateOutcome::Cancelled);
      return Step::LeaveLoop;
    }
    // The last good state file stays where it was.
    if (ReplyBuffer[0] == '\0') return StateDownloadFailed("\r\nError during state download.");
    const std::string query(Trimmed(StateQuery(row)));
    // A value cut by a NUL byte would go back into the instrument shortened (1081 as 1).
    if (CutByNul(reply))
      return StateDownloadFailed("\r\nError during state download: the reply to " + query + " holds a NUL byte." +
                                 kept);
    // A value must never be written under another query's name.
    if (const std::string misfit = StateReplyMisfit(reply, StateReplyReadSize); !misfit.empty())
      return StateDownloadFailed("\r\nError during state download: the reply to " + query + misfit + "." + kept);
    if (ReplyGoesOn())
      return StateDownloadFailed("\r\nError during state download: the reply to " + query + " went on after its read." +
                                 kept);
    if (reply[0] != '\r') {
      StateFileText += StateLineStart(row);
      StateFileText.append(reply.substr(0, reply.find('\0')));
      StateFileText += '\n';
    }
    LogAppend(".");
  }
  // A file the restore would refuse to send is no backup.
  if (const std::string misfit = SettingsFileMisfit(StateFileText, StateFileName); !misfit.empty())
    return StateDownloadFailed("\r\nError during state download: the replies make no settings that could be " +
                               std::string("sent back: ") + misfit + "." + kept);
  if (!file.Commit(StateFileText)) {
    LogAppend("\r\n" + file.Error() + "." + StateNotSaved() + "  " + Canceled());
    RunFinishUpdate(UpdateOutcome::FileError);
    return Step::LeaveLoop;
  }

  UpdateBackup.state = StateFileText;
  StateBackupPending = 0;
  Stage = UpdateStage::Archive;
  LogAppend("\r\nTMV540 State stored.\r\n");
  if (!ArchiveBackup()) return Step::LeaveLoop;
  if (Request.operation != Operation::Update) LogAppend("\r\nThe backup is complete: " + HeldBackupPlace() + ".");
  // Stopped meanwhile: no firmware goes, so no instruction to restart into the loader either.
  else if (!Terminated())
    AnnounceLoaderRestart();
  return Step::Continue;
}
