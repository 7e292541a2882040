#include "cli/offline_commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/named_backup.h"
#include "engine/backup_archive.h"
#include "engine/held_backup.h"
#include "engine/run_words.h"
#include "engine/value_comparison.h"
#include "platform/printable_text.h"
#include "platform/qt/port_list.h"

namespace fs = std::filesystem;

namespace {

void Refuse(const std::string& message) { std::fprintf(stderr, "tmv540-update: %s\n", message.c_str()); }

// A field of a manifest or a backup file as one cell of a line: whatever the instrument or an
// editor left in it, line ends are dropped and other bytes that are not printable shown escaped,
// so the line stays one line and cannot steer the terminal; "-" for nothing.
std::string Cell(std::string_view text) {
  std::string cell;
  for (const char c : text)
    if (c != '\r' && c != '\n') platform::AppendPrintable(cell, c);
  return cell.empty() ? "-" : cell;
}

// The backup in `folder`, read whole; nothing when there is none or its files are no longer what
// its manifest says, which is said on standard error.
std::optional<HeldBackup> SoundBackup(const std::string& folder, std::string& made) {
  std::string refusal;
  const std::optional<ArchivedBackup> backup = UsableBackup(folder, "compared", refusal);
  if (!backup) {
    Refuse(refusal + ".");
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
  return tmv::ExitFinished;
}

int ListBackups(const CliOptions& options) {
  std::error_code error;
  if (!options.workdir.empty() && !fs::is_directory(options.workdir, error)) {
    Refuse("cannot look in " + options.workdir + ": " + (error ? error.message() : "no such directory") + ".");
    return tmv::ExitFileError;
  }
  // Folders as the shell that named the working directory reaches them, ready for --backup and diff.
  const fs::path archive = fs::path(options.workdir) / ArchiveFolder;
  const std::vector<ArchivedBackup> backups = ListArchivedBackups(archive.string());
  if (backups.empty()) {
    Refuse("no archived backups in " + archive.string() + ".");
    return tmv::ExitFinished;
  }
  // A row fits 80 columns: the firmware by its version alone, and the folder last, whole however
  // long the working directory's path makes it. Why a backup is damaged goes on a line of its own.
  struct Row {
    std::string serialNumber, made, firmware, files, folder, damage;
  };
  std::vector<Row> rows = {{"SERIAL", "MADE", "FIRMWARE", "FILES", "FOLDER", ""}};
  for (const ArchivedBackup& backup : backups) {
    const std::string firmware = Cell(backup.firmware);
    rows.push_back({Cell(backup.serialNumber), Cell(backup.made), firmware.substr(0, firmware.find(' ')),
                    backup.damage.empty() ? "match" : "DAMAGED", Cell(backup.folder),
                    backup.damage.empty() ? "" : Cell(backup.damage)});
  }
  std::size_t widths[4] = {};
  for (const Row& row : rows) {
    const std::string* cells[] = {&row.serialNumber, &row.made, &row.firmware, &row.files};
    for (std::size_t i = 0; i < 4; ++i) widths[i] = std::max(widths[i], cells[i]->size());
  }
  for (const Row& row : rows) {
    std::printf("%-*s  %-*s  %-*s  %-*s  %s\n", static_cast<int>(widths[0]), row.serialNumber.c_str(),
                static_cast<int>(widths[1]), row.made.c_str(), static_cast<int>(widths[2]), row.firmware.c_str(),
                static_cast<int>(widths[3]), row.files.c_str(), row.folder.c_str());
    if (!row.damage.empty()) std::printf("  DAMAGED: %s\n", row.damage.c_str());
  }
  return tmv::ExitFinished;
}

int DiffBackups(const CliOptions& options) {
  const std::string& firstFolder = options.folders.at(0);
  const std::string& secondFolder = options.folders.at(1);
  std::string firstMade, secondMade;
  const std::optional<HeldBackup> first = SoundBackup(firstFolder, firstMade);
  const std::optional<HeldBackup> second = first ? SoundBackup(secondFolder, secondMade) : std::nullopt;
  if (!first || !second) return tmv::ExitFileError;

  // Which is which, as the lines below call them.
  const auto legend = [](const char* name, const std::string& folder, const HeldBackup& backup,
                         const std::string& made) {
    const std::string line = std::string(name) + Cell(folder) + " (serial number " + Cell(backup.serialNumber) +
                             (made.empty() ? "" : ", made " + Cell(made)) + ")\n";
    std::fputs(line.c_str(), stdout);
  };
  legend("first:  ", firstFolder, *first, firstMade);
  legend("second: ", secondFolder, *second, secondMade);
  const std::vector<std::string> differences = tmv::BackupDifferences(*first, *second, "first", "second");
  for (const std::string& line : differences) std::printf("%s\n", Cell(line).c_str());
  const int status = differences.empty() ? tmv::ExitFinished : tmv::ExitVerificationFailed;
  const std::string meaning =
      differences.empty() ? std::string("the two backups hold the same values")
                          : tmv::ValuesDiffer(static_cast<int>(differences.size())) + " between the two backups";
  std::printf("Result: %s (exit status %d).\n", meaning.c_str(), status);
  return status;
}
