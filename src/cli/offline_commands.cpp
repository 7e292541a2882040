#include "cli/offline_commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/endings.h"
#include "engine/backup_archive.h"
#include "engine/held_backup.h"
#include "engine/protocol.h"
#include "engine/value_comparison.h"
#include "platform/qt/port_list.h"

namespace fs = std::filesystem;

namespace {

void Refuse(const std::string& message) { std::fprintf(stderr, "tmv540-update: %s\n", message.c_str()); }

// A field of a manifest or a backup file as one cell of a line: whatever the instrument or an
// editor left in it, line ends are dropped and other control bytes shown as '?', so the line
// stays one line and cannot steer the terminal; "-" for nothing.
std::string Cell(std::string_view text) {
  std::string cell;
  for (const char c : text) {
    if (c == '\r' || c == '\n') continue;
    cell += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  }
  return cell.empty() ? "-" : cell;
}

// The backup in `folder`, read whole; nothing when there is none or its files are no longer what
// its manifest says, which is said on standard error.
std::optional<HeldBackup> SoundBackup(const std::string& folder, std::string& made) {
  const std::optional<ArchivedBackup> backup = InspectBackup(folder);
  if (!backup) {
    Refuse("no backup in " + folder + ": it needs " + protocol::CalFileName + " and " + protocol::StateFileName + ".");
    return std::nullopt;
  }
  if (!backup->damage.empty()) {
    Refuse("the backup in " + folder + " is damaged and not compared: " + backup->damage + ".");
    return std::nullopt;
  }
  HeldBackup held;
  std::string error;
  if (!LoadArchivedBackup(*backup, held, error)) {
    Refuse(error + ".");
    return std::nullopt;
  }
  made = backup->made;
  return held;
}

}  // namespace

int ListPorts() {
  const auto devices = ListSerialDevices();
  if (devices.empty()) Refuse("no serial devices found.");
  for (const SerialDevice& device : devices) std::printf("%s\n", DescribeSerialDevice(device).c_str());
  return ExitFinished;
}

int ListBackups(const CliOptions& options) {
  std::error_code error;
  if (!options.workdir.empty() && !fs::is_directory(options.workdir, error)) {
    Refuse("cannot look in " + options.workdir + ": " + (error ? error.message() : "no such directory") + ".");
    return ExitFileError;
  }
  // Folders as the shell that named the working directory reaches them, ready for --backup and diff.
  const fs::path archive = fs::path(options.workdir) / ArchiveFolder;
  const std::vector<ArchivedBackup> backups = ListArchivedBackups(archive.string());
  if (backups.empty()) {
    Refuse("no archived backups in " + archive.string() + ".");
    return ExitFinished;
  }
  struct Row {
    std::string serialNumber, made, firmware, folder, files;
  };
  std::vector<Row> rows = {{"SERIAL", "MADE", "FIRMWARE", "FOLDER", "FILES"}};
  for (const ArchivedBackup& backup : backups)
    rows.push_back({Cell(backup.serialNumber), Cell(backup.made), Cell(backup.firmware), Cell(backup.folder),
                    backup.damage.empty() ? "match their SHA-256" : "DAMAGED: " + Cell(backup.damage)});
  std::size_t widths[4] = {};
  for (const Row& row : rows) {
    const std::string* cells[] = {&row.serialNumber, &row.made, &row.firmware, &row.folder};
    for (std::size_t i = 0; i < 4; ++i) widths[i] = std::max(widths[i], cells[i]->size());
  }
  for (const Row& row : rows)
    std::printf("%-*s  %-*s  %-*s  %-*s  %s\n", static_cast<int>(widths[0]), row.serialNumber.c_str(),
                static_cast<int>(widths[1]), row.made.c_str(), static_cast<int>(widths[2]), row.firmware.c_str(),
                static_cast<int>(widths[3]), row.folder.c_str(), row.files.c_str());
  return ExitFinished;
}

int DiffBackups(const CliOptions& options) {
  const std::string& firstFolder = options.folders.at(0);
  const std::string& secondFolder = options.folders.at(1);
  std::string firstMade, secondMade;
  const std::optional<HeldBackup> first = SoundBackup(firstFolder, firstMade);
  const std::optional<HeldBackup> second = first ? SoundBackup(secondFolder, secondMade) : std::nullopt;
  if (!first || !second) return ExitFileError;

  // Which is which, as the lines below call them.
  const auto legend = [](const char* name, const std::string& folder, const HeldBackup& backup,
                         const std::string& made) {
    const std::string line = std::string(name) + Cell(folder) + " (serial number " + Cell(backup.serialNumber) +
                             (made.empty() ? "" : ", made " + Cell(made)) + ")\n";
    std::fputs(line.c_str(), stdout);
  };
  legend("first:  ", firstFolder, *first, firstMade);
  legend("second: ", secondFolder, *second, secondMade);
  const std::vector<std::string> differences = BackupDifferences(*first, *second, "first", "second");
  for (const std::string& line : differences) std::printf("%s\n", Cell(line).c_str());
  const int status = differences.empty() ? ExitFinished : ExitVerificationFailed;
  const std::string meaning = differences.empty()
                                  ? std::string("the two backups hold the same values")
                                  : ValuesDiffer(static_cast<int>(differences.size())) + " between the two backups";
  std::printf("Result: %s (exit status %d).\n", meaning.c_str(), status);
  return status;
}
