/*
 * Carries out one run of the worker thread over the instrument's serial port: Execute either runs
 * an operation or does the handshake and then passes through RunUpdateLoop, whose phase steps hand
 * over to one another through the global flags and counters below. Every read lands in
 * ReplyBuffer, with ReadCount giving its length. A run ends through RunFinishUpdate, which records
 * the result before FinishUpdate runs on the UI thread. FinishUpdate resets the phase state, which
 * also forgets UpdateBackup. OnTerminate then passes the result on once the thread is done.
 */
#include "engine/Update_unit2.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "engine/backup_file.h"
#include "engine/backup_text.h"
#include "engine/held_backup.h"
#include "engine/port_connection.h"
#include "engine/record_archive.h"
#include "engine/run_record.h"
#include "engine/run_words.h"
#include "firmware/firmware.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "platform/transcript_file.h"
#include "platform/ui_thread.h"
#include "protocol/protocol.h"

// These start values are the ones ResetPhaseState restores, so a second run begins as the first
// did.
std::uint8_t CalBackupPending = 1;
std::uint8_t StateBackupPending = 1;
std::uint8_t CalRestorePending = 0;
std::uint8_t StateRestorePending = 0;
std::uint8_t UploadActive = 0;
std::uint8_t LoaderAlreadyActive = 0;
std::uint8_t PromptSeen = 0;
signed char ExpectedFileDigit = '1';
std::int32_t FileIndex = 1;
std::uint32_t FileErrorCount = 0;
std::uint32_t SilentPollCount = 0;
std::atomic<UpdateStage> Stage{UpdateStage::Idle};
std::atomic<bool> VerifySettings{true};

using namespace protocol;

namespace {
// Every phase flag and counter back to its start value; PromptSeen is the next worker's to clear.
void ResetPhaseState() {
  CalBackupPending = 1;
  StateBackupPending = 1;
  CalRestorePending = 0;
  StateRestorePending = 0;
  LoaderAlreadyActive = 0;
  UploadActive = 0;
  SilentPollCount = 0;
  FileErrorCount = 0;
  ExpectedFileDigit = '1';
  FileIndex = 1;
  Stage = UpdateStage::Idle;
  UpdateBackup = {};
}

}  // namespace

// ResetPhaseState leaves PromptSeen alone, so only this full reset and the start of Execute clear
// it.
void ResetProgressState() {
  ResetPhaseState();
  PromptSeen = 0;
}

TRead::TRead(bool CreateSuspended)
    : TThread(CreateSuspended),
      Request(Requested),
      Estimate(Requested.operation),
      Port(PortHandle),
      OpenedPortName(PortName) {
  // Worker is cleared only while it still names this thread, so a worker started meanwhile is not
  // forgotten.
  OnTerminate = [this] {
    if (Worker == this) Worker = nullptr;
    // Only now has the run ended: whoever gets its result finds no worker left.
    HandOverResult(Result);
  };
  StartUnlessSuspended();
}

void TRead::Execute() {
  Started = platform::WallNow();
  FillFirmwareTable();
  FileIndex = 1;
  FreeOnTerminate = true;
  // This is cleared here because the previous run's FinishUpdate left it as it was.
  PromptSeen = 0;
  BuildDownloadDateCommand();
  if (Request.operation != Operation::Update) {
    RunOperation();
  } else {
    Handshake();
    RunUpdateLoop();
  }
  // A run stopped where no step said how it ended keeps its record all the same.
  if (!Ended) {
    Result.operation = Request.operation;
    Result.outcome = UpdateOutcome::Cancelled;
    RecordRun();
  }
}

void TRead::RunUpdateLoop() {
  // Each pass reads once, then runs the steps in a fixed order; any step returning LeaveLoop ends
  // the update loop at once, skipping the steps after it.
  while (!Terminated()) {
    Read(PollReadSize);
    if (ReadCount > 0) {
      // The NUL at ReadCount makes ReplyText and EchoReply see only this read's bytes, not
      // leftovers from a longer earlier reply.
      ReplyBuffer[ReadCount] = '\0';
      Synchronize([this] { EchoReply(); });
    }
    if (CalBackupPending == 1 && CalBackup() == Step::LeaveLoop) return;
    if (StateBackupPending && StateBackup() == Step::LeaveLoop) return;
    if (ClassifyReply() == Step::LeaveLoop) return;
    if (AbortTest() == Step::LeaveLoop) return;
    // The upload step runs once the loader's prompt has been seen, or while an upload is active
    // and this pass brought bytes.
    if ((PromptSeen || (ReadCount > 0 && UploadActive)) && UploadStep() == Step::LeaveLoop) return;
    if (CalRestorePending) CalRestore();
    if (StateRestorePending) StateRestore();
  }
}

void TRead::FinishUpdate() {
  // This clears UpdateBackup, which is why RecordRun, called before this from RunFinishUpdate,
  // copies the backup's serial number and folder first.
  ResetPhaseState();
  ClosePort();
  Terminate();
  // A worker cut off by a closing window must not hold the program up with settling waits.
  if (!Abandoned()) platform::UiSleep(FinishSettleWait);
  LogRestartHint();
}

void TRead::EchoReply() { LogAppend(ReplyText()); }

std::string TRead::Canceled() const {
  std::string name = tmv::OperationName(Request.operation);
  // The first letter is raised by ASCII arithmetic: "backup" becomes "Backup Canceled.".
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name + " Canceled.";
}

void TRead::RunFinishUpdate(UpdateOutcome outcome) {
  // This is set first, so Execute does not record the run a second time as Cancelled.
  Ended = true;
  Result.operation = Request.operation;
  Result.outcome = outcome;
  RecordRun();
  std::string ending = tmv::EndingOf(Result).sentence;
  RecordInTranscript(std::string("\r\n[") + tmv::OperationName(Request.operation) + " ended: " + ending + "]\r\n");
  Estimate.Begin(tmv::UpdateStep::Closing);
  Synchronize([this] { FinishUpdate(); });
  // A check that found differences went through every step all the same.
  const bool throughToTheEnd = outcome == UpdateOutcome::Finished || outcome == UpdateOutcome::VerificationFailed;
  // The transcript line above keeps the sentence lower-case; only the estimate's closing text is
  // capitalised.
  ending[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(ending[0])));
  Estimate.End(throughToTheEnd, ending);
}

std::optional<std::string> TRead::FirmwareLeft() const {
  if (Request.operation != Operation::Update) return ReportedFirmware;  // nothing else touches it
  switch (Stage.load()) {
    case UpdateStage::Transfer:
      return std::nullopt;  // part of the new firmware, or all of it: the instrument has not said
    case UpdateStage::Restore:
    case UpdateStage::SwitchedOff:
    case UpdateStage::Verification:
      // The loader took all eight files, and the download date was set.
      return std::string(FirmwareVersion) + ", downloaded on " +
             std::string(DownloadDateCommand + 5, DownloadDateCommand + 12);
    default:
      return ReportedFirmware;
  }
}

void TRead::RecordRun() {
  // The result names the backup before the phase state forgets it.
  Result.firmware = ReportedFirmware;
  Result.transcript = platform::TranscriptPath().string();
  if (Result.serialNumber.empty()) Result.serialNumber = UpdateBackup.serialNumber;
  Result.backupFolder = UpdateBackup.folder;
  // An identification gets the transcript and serial number in its result but no archived record.
  if (Request.operation == Operation::Identify) return;
  // A compare, or a restore that has sent nothing yet, reads back the instrument as it was found.
  const bool readBackAsFound =
      Request.operation == Operation::Compare || (Request.operation == Operation::Restore && !RestoreSent);
  const tmv::RunRecord record = tmv::BuildRecord(Result, {.started = Started,
                                                          .ended = platform::WallNow(),
                                                          .port = OpenedPortName,
                                                          .operatorName = Request.operatorName,
                                                          .firmwareAfter = FirmwareLeft(),
                                                          .made = MadeBackup,
                                                          .readBackAsFound = readBackAsFound});
  std::string error;
  Result.record = tmv::KeepRecord(record, error);
  // An empty record path means KeepRecord failed; the error goes both into the result and into the
  // log.
  if (!Result.record.empty()) return;
  Result.recordFailure = error;
  LogAppend("\r\nThe record of this run could not be written: " + error + ".");
}

bool TRead::Write(const void* data, std::uint32_t count) {
  DWORD written = 0;
  return WriteFile(Port, data, count, &written, nullptr) != 0;
}

bool TRead::WriteText(std::string_view text) { return Write(text.data(), static_cast<std::uint32_t>(text.size())); }

bool TRead::WriteReportingProgress(const void* data, std::uint32_t count) {
  // For count 10000, the writes are 4096, 4096 and 1808 bytes, with progress reported as 0.4096,
  // 0.8192 and 1.0.
  constexpr std::uint32_t PieceSize = 4096;
  const auto* bytes = static_cast<const char*>(data);
  for (std::uint32_t sent = 0; sent < count;) {
    const std::uint32_t piece = std::min(PieceSize, count - sent);
    if (!Write(bytes + sent, piece)) return false;
    sent += piece;
    Estimate.Advance(static_cast<double>(sent) / count);
  }
  return true;
}

std::uint32_t TRead::Read(std::uint32_t count) {
  DWORD received = 0;
  // A failed read counts as zero bytes, so callers see silence rather than an error.
  if (!ReadFile(Port, ReplyBuffer, count, &received, nullptr)) received = 0;
  ReadCount = received;
  return received;
}

void TRead::Ask(const void* query, std::uint32_t count) {
  PurgeComm(Port, PURGE_RXCLEAR);
  Write(query, count);
}

bool TRead::ReplyGoesOn() {
  const std::string reply(ReplyBuffer, ReadCount);
  if (reply.empty() || EndsItsLine(reply)) return false;
  // The check read overwrites ReplyBuffer, so the saved reply is copied back below; only whether
  // that read brought anything is kept.
  const bool more = Read(PollReadSize) > 0;
  reply.copy(ReplyBuffer, reply.size());
  ReplyBuffer[reply.size()] = '\0';
  ReadCount = static_cast<std::uint32_t>(reply.size());
  return more;
}

bool TRead::CreateBackupFile(BackupFile& file) {
  if (file.Create()) return true;
  LogAppend("\r\n" + file.Error());
  MessageBox(platform::Question::FatalError, "Couldn't open file for saving.  Exiting.", "Fatal Error", MB_OK);
  // The run ends here, and callers must leave their phase when this returns false.
  RunFinishUpdate(UpdateOutcome::FileError);
  return false;
}

// strnlen stops at the buffer's size even if no NUL was written.
std::string_view TRead::ReplyText() { return {ReplyBuffer, strnlen(ReplyBuffer, ReplyBufferSize)}; }
