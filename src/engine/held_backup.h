#pragma once
// The backup this update sends back and checks the instrument against: the bytes it wrote to the
// two backup files, or the archived backup the operator chose after a broken-off upload. The
// files in the working directory are never read back for it: by then they may hold another
// instrument's backup.
#include <string>

struct HeldBackup {
  std::string calibration;  // the calibration file's bytes; empty while there is none
  std::string state;        // the state file's bytes
  // The serial number the instrument reported for it (or the operator typed, or chose with an
  // archived backup), without line ends: the calibration is sent back only under this number.
  std::string serialNumber;
  bool serialNumberTyped = false;
  std::string folder;  // where it is archived; empty while it is not

  bool Held() const { return !calibration.empty(); }
};

// Written by the worker and emptied by FinishUpdate while the worker waits for it; like the phase
// flags it outlives a worker that was stopped, whose successor goes on with the same update.
extern HeldBackup UpdateBackup;

// Where the held backup is kept, for the operator: its archive folder, or the two backup files in
// the working directory while it is not archived.
std::string HeldBackupPlace();

// The terminal's command that sends the archived held backup back into the instrument on `port`,
// or with `settingsOnly` its settings alone.
std::string RestoreCommand(const std::string& port, bool settingsOnly);
