#pragma once
// Where the records of the runs are kept: beside the instrument's backups, in
// backups/<serial number>/records/<record id>.json, each listed with its SHA-256 in
// records/manifest.txt there, so that a record changed afterwards is seen. A run whose instrument
// never gave its serial number keeps its record in backups/unidentified/records/.
#include <optional>
#include <string>
#include <vector>

#include "engine/backup_archive.h"
#include "engine/run_record.h"

namespace tmv {

inline constexpr char RecordsFolder[] = "records";
inline constexpr char UnidentifiedFolder[] = "unidentified";
inline constexpr char RecordExtension[] = ".json";

// Writes `record` whole into its instrument's records folder and lists it in the manifest there.
// Returns the record's path, or "" with `error`.
std::string KeepRecord(const RunRecord& record, std::string& error, const std::string& archive = ArchiveFolder);

struct KeptRecord {
  std::string path;
  std::optional<RunRecord> record;  // as read, even when damaged, if it could be read at all
  std::string damage;               // why it is not what was kept; empty while it is
};

// Every record in `archive`, newest first; with `serialNumber`, that instrument's alone.
std::vector<KeptRecord> ListRecords(const std::string& archive, const std::string& serialNumber = {});

// The record at `path`, a record's own file; or, for a backup's folder, the record of the run that
// made it (else the newest that used it). Nothing, with `why`, when there is none.
std::optional<KeptRecord> FindRecord(const std::string& path, std::string& why);

}  // namespace tmv
