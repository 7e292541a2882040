#pragma once
// The worker that carries out one update, the shared progress state through which its phases
// hand over to one another, and the routines it runs on the UI thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/held_backup.h"
#include "engine/operation.h"
#include "engine/progress.h"
#include "engine/run_result.h"
#include "platform/serial.h"
#include "platform/worker_thread.h"

class BackupFile;

// Shared progress state. Only the worker writes it, except FinishUpdate, which runs on the UI
// thread while the worker waits for it.
extern std::uint8_t CalBackupPending;
extern std::uint8_t StateBackupPending;
extern std::uint8_t CalRestorePending;
extern std::uint8_t StateRestorePending;
extern std::uint8_t UploadActive;
extern std::uint8_t LoaderAlreadyActive;
extern std::uint8_t PromptSeen;
extern signed char ExpectedFileDigit;
extern std::int32_t FileIndex;
extern std::uint32_t FileErrorCount;
extern std::uint32_t SilentPollCount;

// Where the update stands, from the operator's confirmation to its end; the front ends read it
// to say what stopping would mean then.
enum class UpdateStage {
  Idle,
  Backup,        // reading the instrument into the backup files
  Archive,       // the backup is complete and being kept in the archive
  LoaderWait,    // waiting for the restart into the loader; no firmware sent yet
  Transfer,      // firmware going to the loader
  Restore,       // the new firmware runs; the backup goes back
  SwitchedOff,   // the calibration is back and the instrument switched off; the settings come next
  Verification,  // reading the instrument back against the backup it was sent
  Comparison,    // reading the instrument back against a backup, before anything is sent
};
extern std::atomic<UpdateStage> Stage;

// Whether the verification after the restore reads the settings back too (about a minute); the
// serial number and the calibration are always verified. The window sets it from its options.
extern std::atomic<bool> VerifySettings;

// Puts the shared progress state back to its values at program start (tests start each case so).
void ResetProgressState();

class TRead final : public TThread {
 public:
  explicit TRead(bool CreateSuspended);

  // UI thread, at the worker's request: the end of every update.
  void FinishUpdate();
  // UI thread, at the worker's request: the received text into the log.
  void EchoReply();

  // What this worker carries out, as the front end asked when it was started.
  const OperationRequest Request;

 protected:
  void Execute() override;

 private:
  // What a step tells the loop: go on with the pass, or leave the loop at once.
  enum class Step { Continue, LeaveLoop };

  // Phases, one file each, in the order the loop runs them.
  // The identity exchange alone: the count of the identity reply, which is in IdentityReply; from
  // 15 bytes on, what it says is in ReportedVersion, ReportedDownloadDate and ReportedFirmware.
  std::uint32_t ExchangeIdentity();
  void Handshake();
  // The update's passes over the line, from the handshake to its end.
  void RunUpdateLoop();
  Step CalBackup();
  Step StateBackup();
  Step ClassifyReply();
  Step AbortTest();
  Step UploadStep();
  void LastFileCompletion();
  void CalRestore();
  void StateRestore();
  // After the state restore: Finished when the instrument holds what the backup holds,
  // VerificationFailed when it does not, Cancelled when the check was stopped.
  UpdateOutcome VerifyRestore();

  // The read-back of what the held backup holds: the calibration part (serial number and the 38
  // constants) and the settings part, each when asked for; a `preview` before a restore, or a
  // check. Difference lines are logged.
  struct CheckResult {
    bool stopped = false;
    bool silent = false;  // not one value came back: the instrument does not answer
    std::vector<std::string> differences;
    int settings = 0;  // settings read back
  };
  CheckResult CheckAgainstBackup(bool calibrationToo, bool settingsToo, bool preview);

  // The operations besides the update, one file (operations.cpp); each ends through FinishUpdate.
  void RunOperation();
  void IdentifyInstrument();
  void BackUpInstrument();
  void CompareInstrument();
  void RestoreInstrument();
  // The identity exchange of an operation: no reply, or one without a TMV540's shape, ends it with
  // the hint.
  bool IdentifyForOperation();
  // "snum?" and its reply; one that does not fit a serial number ends the operation.
  bool ReadSerialNumberForOperation(std::string& serialNumber);
  // The backup the front end named, or else the newest sound archived backup of `serialNumber`,
  // into UpdateBackup; none ends the operation.
  bool HoldBackupFor(const std::string& serialNumber);
  // A restore's backup of the instrument as it is, before anything is sent, so that what the
  // restore overwrites can be put back; the backup to send stays held. False when the run ended.
  bool BackUpBeforeRestore();
  // The instrument read back against the held backup, and said so: Finished when all match.
  UpdateOutcome CompareWithBackup();

  // The "Aborted upload?" road: the operator confirms or picks the backup the restore will send
  // back, before any firmware goes. False when the update was ended.
  bool ChooseBackup();
  // Keeps the completed backup in the archive; a failure is logged and the update goes on.
  // Keeps the new backup in the archive; false, with the run ended, when it cannot.
  bool ArchiveBackup();
  // Tells the operator to restart the instrument into its loader, whose prompt the transfer awaits.
  void AnnounceLoaderRestart();

  // Helpers the phases share.
  bool Write(const void* data, std::uint32_t count);
  bool WriteText(std::string_view text);
  // One write after another of at most 4 KiB each, the share taken reported after each; false as
  // soon as one fails.
  bool WriteReportingProgress(const void* data, std::uint32_t count);
  // Reads up to `count` bytes into ReplyBuffer; ReadCount becomes the count received.
  std::uint32_t Read(std::uint32_t count);
  // ReplyBuffer as text, up to its first NUL.
  static std::string_view ReplyText();
  // "Update Canceled.", or the operation's own: "Backup Canceled."
  std::string Canceled() const;
  // Records how the update ended, then runs FinishUpdate on the UI thread and waits for it.
  void RunFinishUpdate(UpdateOutcome outcome);
  // Keeps the record of a run that reached the instrument (all but an identification) in the
  // archive; a failure is logged and said in the result.
  void RecordRun();
  // What the instrument's firmware is once the run ends, as far as the run knows it: nothing when
  // a transfer left it unknown, empty when the instrument never said.
  std::optional<std::string> FirmwareLeft() const;
  void BuildDownloadDateCommand();
  // Up to 20 identity queries, half a second apart; true at the first answer.
  bool InstrumentAnswers();
  // The update's wait for the instrument: when it does not answer, the "Reboot TMV" box, and on.
  void PollIdn();
  // A restore's wait for the instrument it switched off, asking the operator whether to wait
  // again each time it stays silent; false when it did not come back on, or the restore was stopped.
  bool AwaitSwitchOn();
  // A restore that switched the instrument off ends before the settings are all in: `why`, where
  // the instrument stands, and the command that sends the settings.
  void EndWithSettingsToSend(const std::string& why, bool someSent, UpdateOutcome outcome);
  // Collects the calibration queries' replies, as received, NUL bytes included. False when they
  // outgrow what a calibration holds.
  bool CollectCalibrationBurst(std::string& burst);
  // Sends state query `row`, gives the instrument its time and reads the reply, as received.
  std::string_view QueryState(int row);
  // Sends a query after discarding whatever earlier replies left unread, so the next read holds
  // this query's reply alone.
  void Ask(const void* query, std::uint32_t count);
  // The reply in ReplyBuffer has no line end, and more arrives within one more read: it was cut by
  // the read's time-out, and its rest would be taken for the next query's reply. ReplyBuffer and
  // ReadCount keep the reply.
  bool ReplyGoesOn();
  // A state reply that makes no backup: the reason is logged and the update ended at once.
  Step StateDownloadFailed(const std::string& text);
  // Creates a backup's temporary file; when that fails, tells the operator and ends the update.
  bool CreateBackupFile(BackupFile& file);
  // A restore step that cannot go on: the operator is told, the step's flag cleared, the update ended.
  void EndRestore(const char* failureText, std::uint8_t& pending);
  // The serial number dialog was closed without a valid entry: nothing is written to the instrument.
  void CancelAtSerialNumber();
  // The loader asked for a file that does not exist, or sent something else: start again at file 1.
  void UnexpectedReply();

  // Where this update stands, for the operator's status display.
  tmv::UpdateProgress Estimate;
  // How it ended, filled in as the run finds things out; handed to the front end at its end.
  tmv::RunResult Result;
  // The port opened for this worker, and the name it was opened under. They never follow
  // PortHandle and PortName to a port opened later.
  const HANDLE Port;
  const std::string OpenedPortName;
  // Count of the most recent read of the body.
  std::uint32_t ReadCount = 0;
  // "FDAT ddmmmyy\n", built when the worker starts.
  char DownloadDateCommand[20] = {};
  // The reply of this pass was the loader's prompt.
  bool PromptInPass = false;
  // The firmware the instrument reported at the handshake, as the confirmation shows it: its
  // version, its download date, both together; and its whole identity reply, for the manifest.
  std::string ReportedVersion;
  std::string ReportedDownloadDate;
  std::string ReportedFirmware;
  std::string IdentityReply;
  // The identity reply has the shape of a TMV540's answer, which an operation requires.
  bool FirmwareNamed = false;
  // The held backup's calibration went back (or is to): the verification reads it back too.
  bool CalibrationRestored = true;
  // When the held backup was made, as its archive says, for the operator's questions.
  std::string HeldBackupMade;
  // For the run's record: when it started, the backup it made of the instrument as found, and
  // whether a restore has begun to send (until then its read-back is the instrument as found).
  std::chrono::system_clock::time_point Started;
  HeldBackup MadeBackup;
  bool RestoreSent = false;
  // RunFinishUpdate has run: a run that ends without it was stopped.
  bool Ended = false;
};
