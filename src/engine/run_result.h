#pragma once
// How a run on the port ended, as the engine hands it to the front end that started it: what was
// asked, how it ended, what the instrument turned out to be, and every value read back. The front
// ends take what they show and the exit status from it, and nothing else.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/operation.h"

namespace tmv {

enum class ValueKind { SerialNumber, Calibration, Setting };

// One value of a backup beside the same value from elsewhere (the instrument as read back, or
// another backup): as held, without line end; nothing when that side holds none.
struct ComparedValue {
  std::string name;  // "serial number", a calibration constant's or a setting's name
  ValueKind kind = ValueKind::Setting;
  std::optional<std::string> inBackup;
  std::optional<std::string> inInstrument;
  bool matches = false;
};

struct RunResult {
  Operation operation = Operation::Update;
  UpdateOutcome outcome = UpdateOutcome::Cancelled;
  std::string firmware;      // as the instrument reported it; empty when it never did
  std::string serialNumber;  // as the instrument reported it (or the operator typed it); empty when unknown
  // Every value the last read-back compared with the backup, in the order read; empty when
  // nothing was read back, or the read-back was stopped before its end.
  std::vector<ComparedValue> values;
  std::string backupFolder;  // the archived backup made or used; empty for none
  std::string transcript;    // the run's transcript file; empty for none
  std::string record;        // the run's record in the archive; empty for none
  // Why the run's record could not be written; empty when it was, or the run keeps none.
  std::string recordFailure;

  int Differences() const {
    return static_cast<int>(std::count_if(values.begin(), values.end(), [](const auto& v) { return !v.matches; }));
  }
};

}  // namespace tmv
