#pragma once
// The record of one run that reached the instrument, as a quality system files it: who did what
// to which instrument when, how it ended, and every value as found and as left. It holds only
// what the log or a backup showed; what nobody saw stays empty.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/held_backup.h"
#include "engine/run_result.h"

namespace tmv {

// The record's layout; a reader refuses another.
inline constexpr int RecordFormat = 1;

struct RecordedValue {
  std::string name;
  ValueKind kind = ValueKind::Setting;
  std::optional<std::string> asFound;  // the instrument before the run changed anything
  std::optional<std::string> asLeft;   // read back at the run's end
  std::optional<std::string> backup;   // what the backup sent back or compared with holds
  std::optional<bool> matches;         // as left against the backup; nothing when not compared
};

struct FirmwareFileDigest {
  int number = 0;
  std::uint32_t bytes = 0;
  std::string sha256;
};

struct RunRecord {
  std::string id;
  std::string operation;  // the terminal's word: "update", "backup", "compare", "restore"
  std::string outcome;    // the sentence the run ended with
  int exitStatus = 0;
  std::optional<std::string> serialNumber;
  std::optional<std::string> firmwareBefore;
  std::optional<std::string> firmwareAfter;
  std::string started;  // ISO 8601, local time with its UTC offset
  std::string ended;
  double durationSeconds = 0;
  std::string login;
  std::optional<std::string> operatorName;
  std::string host;
  std::string program;  // "TMV540 Update 1.0.0"
  std::string port;
  // The firmware image an update carries; nothing for the other operations.
  std::optional<std::string> imageVersion;
  std::vector<FirmwareFileDigest> imageFiles;
  std::optional<std::string> backupMade;  // the backup this run made
  std::optional<std::string> backupUsed;  // the backup it sent back or compared with
  std::optional<std::string> transcript;
  std::vector<RecordedValue> values;

  int Differences() const;
};

// What the run knows besides its result.
struct RunFacts {
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended;
  std::string port;
  std::string operatorName;  // empty when none was given
  std::optional<std::string> firmwareAfter;
  // The backup this run made of the instrument as it found it; nothing held when it made none.
  HeldBackup made;
  // The last read-back saw the instrument before anything was sent to it: it is as found too.
  bool readBackAsFound = false;
};

RunRecord BuildRecord(const RunResult& result, const RunFacts& facts);

// How a list of records shows them: when the run started, "2024-05-01 14:22"; a firmware by its
// version alone, "092" of "092 11/30/01 16:05, downloaded on 30Nov01" ("" for none).
std::string ListedDate(const RunRecord& record);
std::string ListedVersion(const std::optional<std::string>& firmware);

// "2024-05-01T14:22:33+02:00"
std::string IsoLocalTime(std::chrono::system_clock::time_point time);

}  // namespace tmv
