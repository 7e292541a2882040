#pragma once
// Every completed backup is also kept, never to be overwritten, under
// backups/<serial number>/<date>-<time>/ in the working directory: the two backup files
// byte for byte, the run's transcript as it stood, and a manifest with a SHA-256 of each file.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/held_backup.h"

namespace tmv {

inline constexpr char ArchiveFolder[] = "backups";
inline constexpr char ManifestName[] = "manifest.txt";
inline constexpr char ArchivedTranscriptName[] = "transcript.log";
// The question, on the road after a broken-off upload, of whose backup the restore sends back:
// only the operator can answer it.
inline constexpr char BackupChoiceCaption[] = "Restore which backup?";

struct ArchivedBackup {
  std::string serialNumber;
  std::string made;      // "2024-05-01 14:22:33"
  std::string folder;    // "backups/12345/20240501-142233"
  std::string firmware;  // what the instrument ran when it was taken, as its manifest says
  // Why its files no longer are what its manifest's SHA-256 says they were; empty while they
  // are. Such a backup is never restored or compared with.
  std::string damage;
  // Why it was taken when not for an update or a backup of its own ("made before a restore").
  std::string purpose;
};

// What the instrument said of its firmware when the backup was taken.
struct ReportedIdentity {
  std::string firmware;  // its fields whole: "092 11/30/01 16:05, downloaded on 30Nov01"
  std::string reply;     // the whole identity reply, as received
};

// What a restore backs the instrument up as first, so what it overwrites can be put back.
inline constexpr char BeforeRestorePurpose[] = "made before a restore";

// Keeps `backup` in a new archive folder, its manifest naming `purpose` when there is one.
// Returns the folder, or "" with `error` set.
std::string ArchiveHeldBackup(const HeldBackup& backup, const ReportedIdentity& identity, std::time_t made,
                              std::string& error, const std::string& purpose = {});

// The archived backups in `archive`, newest first.
std::vector<ArchivedBackup> ListArchivedBackups(const std::string& archive = ArchiveFolder);

// An archived backup's folder, wherever it is; nothing when it holds no backup at all.
std::optional<ArchivedBackup> InspectBackup(const std::string& folder);

// Reads an archived backup's two files into `held`. False with `error`.
bool LoadArchivedBackup(const ArchivedBackup& backup, HeldBackup& held, std::string& error);

// Removes what a run that was killed left unfinished: temporary backup files in the working
// directory and archive folders never completed. Only safe while holding the working directory.
// Returns the names removed.
std::vector<std::string> RemoveUnfinishedBackups();

// The serial number as a folder name of the archive: anything a path cannot carry plainly is
// replaced; "unknown" for none.
std::string SerialFolderName(std::string_view serialNumber);

// A time as the operator reads it: "2024-05-01 14:22:33".
std::string DisplayTime(std::time_t time);

}  // namespace tmv
