#pragma once
// What the worker carries out on the port: the whole firmware update, or one of the pieces a
// technician needs between updates, each made of the update's own exchanges.
#include <functional>
#include <string>

enum class Operation {
  Update,    // the whole firmware update
  Identify,  // the installed firmware and the serial number; nothing but queries is written
  Backup,    // the calibration and the settings into a new backup; nothing but queries is written
  Compare,   // the instrument read back against a backup; nothing but queries is written
  Restore,   // a backup sent back once compared and agreed to, then verified
};

// How an update or an operation ended.
enum class UpdateOutcome {
  Running,
  Finished,
  Cancelled,
  PortNotOpened,
  WorkdirBusy,      // another update holds the working directory
  WorkdirUnusable,  // the working directory takes no files: no lock could be made there
  LockRefused,      // something that is no lock file of this program has the lock's name
  BadReply,
  FileError,
  WrongBackup,  // the backup to send back names another serial number than the instrument's
  VerificationFailed,
};

namespace tmv {
struct RunResult;
}

struct OperationRequest {
  Operation operation = Operation::Update;
  // Compare and Restore: the backup's folder; empty for the newest archived backup of the serial
  // number the instrument reports.
  std::string backupFolder;
  bool settingsOnly = false;  // Restore: the instrument keeps its calibration and serial number
  bool agreed = false;        // Restore: the operator agreed beforehand (the terminal's --yes)
  // Gets the run's result on the UI thread once it has ended, whether it ran, was stopped or
  // never started.
  std::function<void(const tmv::RunResult&)> whenEnded;
  // Who carries the run out, for its record; empty when not given.
  std::string operatorName;
};

// The restore's question, which only the operator can answer (unless agreed beforehand).
inline constexpr char RestoreQuestionCaption[] = "Restore the backup?";
// Asked when the instrument a restore switched off does not answer again: only the person at it
// can switch it on, so wait for it once more (Yes) or end without the settings (No).
inline constexpr char SwitchOnQuestionCaption[] = "Wait for the TMV540?";

// Set by the front end on the UI thread before OpenPort; read by the worker it starts.
extern OperationRequest Requested;
