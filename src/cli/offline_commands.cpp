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
#include "engine/record_archive.h"
#include "engine/record_json.h"
#include "engine/run_words.h"
#include "engine/value_comparison.h"
#include "platform/printable_text.h"
#include "platform/qt/port_list.h"
#include "report/record_pdf.h"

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
  const std::optional<tmv::ArchivedBackup> backup = UsableBackup(folder, "compared", refusal);
  if (!backup) {
    Refuse(refusal + ".");
    return std::nullopt;
  }
  HeldBackup held;
  std::string error;
  if (!tmv::LoadArchivedBackup(*backup, held, error)) {
    Refuse(error + ".");
    return std::nullopt;
  }
  made = backup->made;
  return held;
}

std::string OptionalCell(const std::optional<std::string>& text) { return text ? Cell(*text) : std::string("-"); }

// An archive's working directory named on the command line must be one.
bool WorkdirUsable(const CliOptions& options) {
  std::error_code error;
  if (options.workdir.empty() || fs::is_directory(options.workdir, error)) return true;
  Refuse("cannot look in " + options.workdir + ": " + (error ? error.message() : "no such directory") + ".");
  return false;
}

// Rows of cells in columns as wide as their widest, the last one as it is; each row's note, when
// it has one, on a line of its own under it.
void PrintColumns(const std::vector<std::vector<std::string>>& rows, const std::vector<std::string>& notes = {}) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows)
    for (std::size_t i = 0; i + 1 < row.size(); ++i) {
      widths.resize(std::max(widths.size(), i + 1));
      widths[i] = std::max(widths[i], row[i].size());
    }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i)
      line += i + 1 < row.size() ? row[i] + std::string(widths[i] - row[i].size() + 2, ' ') : row[i];
    std::printf("%s\n", line.c_str());
    if (const std::size_t at = static_cast<std::size_t>(&row - rows.data()); at < notes.size() && !notes[at].empty())
      std::printf("  %s\n", notes[at].c_str());
  }
}

void PrintRecord(const std::string& path, const tmv::RunRecord& r) {
  const auto field = [](const char* name, const std::string& value) { std::printf("%-16s%s\n", name, value.c_str()); };
  field("Record:", Cell(r.id));
  field("File:", Cell(path));
  field("Operation:", Cell(r.operation));
  field("Outcome:", Cell(r.outcome) + " (exit status " + std::to_string(r.exitStatus) + ")");
  field("Serial number:", OptionalCell(r.serialNumber));
  field("Firmware before:", OptionalCell(r.firmwareBefore));
  field("Firmware after:", OptionalCell(r.firmwareAfter));
  field("Started:", Cell(r.started));
  field("Ended:", Cell(r.ended));
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f s", r.durationSeconds);
  field("Duration:", duration);
  field("Login:", Cell(r.login));
  field("Operator:", OptionalCell(r.operatorName));
  field("Computer:", Cell(r.host));
  field("Program:", Cell(r.program));
  field("Port:", Cell(r.port));
  if (r.imageVersion) {
    field("Firmware image:", Cell(*r.imageVersion));
    for (const tmv::FirmwareFileDigest& file : r.imageFiles)
      std::printf("  file %d, %u bytes, SHA-256 %s\n", file.number, file.bytes, Cell(file.sha256).c_str());
  }
  field("Backup made:", OptionalCell(r.backupMade));
  field("Backup used:", OptionalCell(r.backupUsed));
  field("Transcript:", OptionalCell(r.transcript));
  std::printf("Values: %zu, %d of them differ from the backup\n", r.values.size(), r.Differences());
  std::vector<std::vector<std::string>> rows = {{"NAME", "KIND", "AS FOUND", "AS LEFT", "BACKUP", "MATCH"}};
  for (const tmv::RecordedValue& v : r.values)
    rows.push_back({Cell(v.name), tmv::KindWord(v.kind), OptionalCell(v.asFound), OptionalCell(v.asLeft),
                    OptionalCell(v.backup),
                    !v.matches   ? "-"
                    : *v.matches ? "yes"
                                 : "NO"});
  PrintColumns(rows);
}

}  // namespace

int ShowRecord(const CliOptions& options) {
  const std::string& named = options.folders.at(0);
  std::string why;
  const std::optional<tmv::KeptRecord> kept = tmv::FindRecord(named, why);
  if (!kept) {
    Refuse("no record of " + named + ": " + why + ".");
    return tmv::ExitFileError;
  }
  // A record that is no longer what was kept is never shown as one.
  if (!kept->damage.empty()) {
    Refuse("the record " + kept->path + " is damaged and not shown: " + kept->damage + ".");
    return tmv::ExitFileError;
  }
  PrintRecord(kept->path, *kept->record);
  if (!options.pdf.empty()) {
    std::string error;
    if (!tmv::WriteRecordPdf(*kept->record, options.pdf, error)) {
      Refuse("no PDF made: " + error + ".");
      return tmv::ExitFileError;
    }
    std::printf("PDF: %s\n", options.pdf.c_str());
  }
  return tmv::ExitFinished;
}

int ListHistory(const CliOptions& options) {
  if (!WorkdirUsable(options)) return tmv::ExitFileError;
  const fs::path archive = fs::path(options.workdir) / tmv::ArchiveFolder;
  const std::vector<tmv::KeptRecord> records = tmv::ListRecords(archive.string(), options.serialNumber);
  if (records.empty()) {
    Refuse("no records" + (options.serialNumber.empty() ? "" : " of serial number " + options.serialNumber) + " in " +
           archive.string() + ".");
    return tmv::ExitFinished;
  }
  // A row fits 80 columns: the firmware by its versions alone, the outcome last, cut to fit (the
  // record shows it whole). Why a record is damaged, and which, goes on a line of its own.
  constexpr std::size_t Width = 80;
  std::vector<std::vector<std::string>> rows = {{"DATE", "SERIAL", "OPERATION", "FIRMWARE", "OUTCOME"}};
  std::vector<std::string> damages = {""};
  for (const tmv::KeptRecord& kept : records) {
    const tmv::RunRecord* r = kept.record && kept.damage.empty() ? &*kept.record : nullptr;
    rows.push_back(
        {r ? Cell(tmv::ListedDate(*r)) : "-", r ? OptionalCell(r->serialNumber) : "-", r ? Cell(r->operation) : "-",
         r ? Cell(tmv::ListedVersion(r->firmwareBefore)) + ">" + Cell(tmv::ListedVersion(r->firmwareAfter)) : "-",
         r ? std::to_string(r->exitStatus) + " " + Cell(r->outcome) : "DAMAGED"});
    damages.push_back(r ? "" : "DAMAGED: " + Cell(kept.path + ": " + kept.damage));
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < rows[0].size(); ++i) {
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row[i].size());
    start += width + 2;
  }
  for (auto& row : rows)
    if (start + row.back().size() > Width) row.back() = row.back().substr(0, Width - start - 3) + "...";
  PrintColumns(rows, damages);
  return tmv::ExitFinished;
}

int ListPorts() {
  const auto devices = ListSerialDevices();
  if (devices.empty()) Refuse("no serial devices found.");
  for (const SerialDevice& device : devices) std::printf("%s\n", DescribeSerialDevice(device).c_str());
  return tmv::ExitFinished;
}

int ListBackups(const CliOptions& options) {
  if (!WorkdirUsable(options)) return tmv::ExitFileError;
  // Folders as the shell that named the working directory reaches them, ready for --backup and diff.
  const fs::path archive = fs::path(options.workdir) / tmv::ArchiveFolder;
  const std::vector<tmv::ArchivedBackup> backups = tmv::ListArchivedBackups(archive.string());
  if (backups.empty()) {
    Refuse("no archived backups in " + archive.string() + ".");
    return tmv::ExitFinished;
  }
  // A row fits 80 columns: the firmware by its version alone, and the folder last, whole however
  // long the working directory's path makes it. Why a backup is damaged goes on a line of its own.
  std::vector<std::vector<std::string>> rows = {{"SERIAL", "MADE", "FIRMWARE", "FILES", "FOLDER"}};
  std::vector<std::string> notes = {""};
  for (const tmv::ArchivedBackup& backup : backups) {
    const std::string firmware = Cell(backup.firmware);
    rows.push_back({Cell(backup.serialNumber), Cell(backup.made), firmware.substr(0, firmware.find(' ')),
                    backup.damage.empty() ? "match" : "DAMAGED", Cell(backup.folder)});
    std::string note = backup.purpose.empty() ? "" : Cell(backup.purpose);
    if (!backup.damage.empty()) note += (note.empty() ? "" : "\n  ") + std::string("DAMAGED: ") + Cell(backup.damage);
    notes.push_back(note);
  }
  PrintColumns(rows, notes);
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
