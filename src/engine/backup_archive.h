#pragma once
// Every completed backup is also kept, never to be overwritten, under
// backups/<serial number>/<date>-<time>/ in the working directory: the two backup files
// byte for byte, the run's transcript as it stood, and a manifest with a SHA-256 of each file.
// The flat files beside it stay what the restore reads; an archived pair is copied over them
// when the operator picks it.
#include <ctime>
#include <string>
#include <vector>

inline constexpr char ArchiveFolder[] = "backups";
inline constexpr char ManifestName[] = "manifest.txt";
inline constexpr char ArchivedTranscriptName[] = "transcript.log";
// The question, on the road after a broken-off upload, of whose backup the restore sends back:
// only the operator can answer it.
inline constexpr char BackupChoiceCaption[] = "Restore which backup?";

struct ArchivedBackup {
  std::string serialNumber;
  std::string made;    // "2024-05-01 14:22:33"
  std::string folder;  // "backups/12345/20240501-142233"
};

// Keeps the flat backup files of the working directory in a new archive folder. `firmware` is
// what the instrument reported before the update. Returns the folder, or "" with `error` set.
std::string ArchiveFlatBackup(const std::string& firmware, std::time_t made, std::string& error);

// The archived backups, newest first.
std::vector<ArchivedBackup> ListArchivedBackups();

// Copies an archived pair over the flat files, each replaced atomically. False with `error`.
bool RestoreFlatBackup(const ArchivedBackup& backup, std::string& error);

// A time as the operator reads it: "2024-05-01 14:22:33".
std::string DisplayTime(std::time_t time);
