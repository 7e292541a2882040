#include "engine/backup_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/backup_file.h"
#include "engine/backup_text.h"
#include "engine/protocol.h"
#include "engine/sha256.h"
#include "engine/whole_file.h"
#include "platform/transcript_file.h"

namespace fs = std::filesystem;
using namespace protocol;

namespace {

// Folder names sort as they were made: "20240501-142233", "-2" and on for more in one second.
constexpr char StampFormat[] = "%Y%m%d-%H%M%S";
constexpr std::size_t StampLength = 15;
constexpr int MaxNameSuffix = 1000;
// An archive folder while it is being filled; renamed to its stamp once complete.
constexpr std::string_view IncomingPattern = ".incoming-XXXXXX";

// True when `name` is one that mkstemp() or mkdtemp() made from `pattern` ("...XXXXXX").
bool MadeFrom(std::string_view name, std::string_view pattern) {
  return name.size() == pattern.size() && name.starts_with(pattern.substr(0, pattern.size() - 6));
}

std::string LocalTime(std::time_t time, const char* format) {
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

bool Digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsStamp(std::string_view name) {
  return name.size() >= StampLength && Digits(name.substr(0, 8)) && name[8] == '-' && Digits(name.substr(9, 6)) &&
         (name.size() == StampLength || (name[StampLength] == '-' && Digits(name.substr(StampLength + 1))));
}

// "20240501-142233" as "2024-05-01 14:22:33".
std::string StampAsTime(std::string_view s) {
  return std::string(s.substr(0, 4)) + "-" + std::string(s.substr(4, 2)) + "-" + std::string(s.substr(6, 2)) + " " +
         std::string(s.substr(9, 2)) + ":" + std::string(s.substr(11, 2)) + ":" + std::string(s.substr(13, 2));
}

// The serial number as a folder name: anything a path cannot carry plainly is replaced.
std::string SerialFolder(std::string_view serialNumber) {
  std::string name;
  for (char c : serialNumber) name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  return name.empty() ? "unknown" : name;
}

std::string SerialNumberOf(const std::optional<std::string>& calibrationFile) {
  return calibrationFile ? std::string(Trimmed(SerialNumberIn(*calibrationFile).value_or(""))) : std::string();
}

// Manifests made before the archive kept backups taken outside an update named the firmware so.
constexpr char FormerFirmwareKey[] = "Firmware before the update: ";

// The rest of the manifest line that starts with `key`.
std::optional<std::string> ManifestField(std::string_view manifest, std::string_view key) {
  for (std::size_t at = 0; at < manifest.size();) {
    const std::size_t end = std::min(manifest.find('\n', at), manifest.size());
    const std::string_view line = manifest.substr(at, end - at);
    if (line.starts_with(key)) return std::string(line.substr(key.size()));
    at = end + 1;
  }
  return std::nullopt;
}

// Why the files of the backup in `folder` are not what `manifest` says; empty when they are.
// The two backup files must be listed; every file listed must match.
std::string Damage(const fs::path& folder, std::string_view manifest) {
  const std::size_t list = manifest.find("SHA-256:\n");
  if (list == std::string_view::npos) return std::string(ManifestName) + " lists no SHA-256";
  bool calibrationListed = false, stateListed = false;
  for (std::size_t at = list + 9; at < manifest.size();) {
    const std::size_t end = std::min(manifest.find('\n', at), manifest.size());
    const std::string_view line = manifest.substr(at, end - at);
    at = end + 1;
    constexpr std::size_t HexLength = 64;
    if (line.size() <= HexLength + 2 || line.substr(HexLength, 2) != "  ") continue;
    const std::string name(line.substr(HexLength + 2));
    // A name is a file of this folder alone.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return name + " is no file of the backup";
    const auto content = ReadWholeFile((folder / name).string());
    if (!content) return name + " is missing";
    if (Sha256Hex(*content) != line.substr(0, HexLength)) return name + " no longer matches its SHA-256";
    calibrationListed = calibrationListed || name == CalFileName;
    stateListed = stateListed || name == StateFileName;
  }
  if (!calibrationListed) return std::string(ManifestName) + " lists no SHA-256 for " + CalFileName;
  if (!stateListed) return std::string(ManifestName) + " lists no SHA-256 for " + StateFileName;
  return {};
}

// Writes `name` whole and on disk, replacing an existing file only once the new one is complete.
bool WriteBackupFile(const fs::path& name, std::string_view content, std::string& error) {
  BackupFile file(name.string());
  if (file.Create() && file.Commit(content)) return true;
  error = file.Error();
  return false;
}

// A folder being filled; removed with what it holds unless it was renamed into place.
class IncomingFolder {
 public:
  explicit IncomingFolder(fs::path path) : path_(std::move(path)) {}
  ~IncomingFolder() {
    std::error_code ignored;
    if (!kept_) fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

// So the new folder's name is on disk too, not only its files.
void SyncFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::string Failed(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::string DisplayTime(std::time_t time) { return LocalTime(time, "%Y-%m-%d %H:%M:%S"); }

std::string ArchiveHeldBackup(const HeldBackup& backup, const ReportedIdentity& identity, std::time_t made,
                              std::string& error) {
  const fs::path transcriptPath = platform::TranscriptPath();
  const auto transcript = transcriptPath.empty() ? std::nullopt : ReadWholeFile(transcriptPath.string());

  const fs::path parent = fs::path(ArchiveFolder) / SerialFolder(backup.serialNumber);
  std::error_code ec;
  fs::create_directories(parent, ec);
  std::string pattern = (parent / IncomingPattern).string();
  if (ec || !mkdtemp(pattern.data())) {
    error = Failed("Couldn't create a folder in", parent);
    return {};
  }
  IncomingFolder incoming(pattern);

  // What the instrument said is kept as text: a byte that is none is written escaped.
  std::string manifest = "TMV540 backup\nSerial number: " + EscapedText(backup.serialNumber) +
                         (backup.serialNumberTyped ? "\nSerial number typed in: yes, the instrument reported none valid"
                                                   : "") +
                         "\nFirmware: " + EscapedText(identity.firmware) +
                         "\nIdentity reply: " + Escaped(identity.reply) + "\nMade: " + DisplayTime(made) +
                         "\nProgram: TMV540 Update " TMV_PROGRAM_VERSION "\nSHA-256:\n";
  const std::pair<const char*, std::optional<std::string>> files[] = {
      {CalFileName, backup.calibration}, {StateFileName, backup.state}, {ArchivedTranscriptName, transcript}};
  for (const auto& [name, content] : files) {
    if (!content) continue;  // a run that could keep no transcript file
    if (!WriteBackupFile(incoming.Path() / name, *content, error)) return {};
    manifest += Sha256Hex(*content) + "  " + name + "\n";
  }
  if (!WriteBackupFile(incoming.Path() / ManifestName, manifest, error)) return {};

  // Never over an earlier folder, not even one made in the same second.
  const std::string stamp = LocalTime(made, StampFormat);
  for (int suffix = 1; suffix <= MaxNameSuffix; ++suffix) {
    std::string name = stamp;
    if (suffix > 1) (name += '-') += std::to_string(suffix);
    const fs::path target = parent / name;
    if (renameat2(AT_FDCWD, incoming.Path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      incoming.Keep();
      SyncFolder(parent);
      return target.string();
    }
    if (errno != EEXIST) break;
  }
  error = Failed("Couldn't name the new folder in", parent);
  return {};
}

std::optional<ArchivedBackup> InspectBackup(const std::string& folder) {
  const fs::path path(folder);
  const auto calibration = ReadWholeFile((path / CalFileName).string());
  std::error_code ec;
  if (!calibration || !fs::is_regular_file(path / StateFileName, ec)) return std::nullopt;
  const std::string name = path.filename().string();
  ArchivedBackup backup{SerialNumberOf(calibration), IsStamp(name) ? StampAsTime(name) : std::string(), folder, {}, {}};
  const auto manifest = ReadWholeFile((path / ManifestName).string());
  if (!manifest) {
    backup.damage = std::string("it has no ") + ManifestName;
    return backup;
  }
  backup.firmware = ManifestField(*manifest, "Firmware: ").value_or(ManifestField(*manifest, FormerFirmwareKey).value_or(""));
  if (backup.made.empty()) backup.made = ManifestField(*manifest, "Made: ").value_or("");
  backup.damage = Damage(path, *manifest);
  return backup;
}

std::vector<ArchivedBackup> ListArchivedBackups(const std::string& archive) {
  std::vector<std::pair<std::string, ArchivedBackup>> found;  // by folder name
  std::error_code ec;
  for (const auto& serial : fs::directory_iterator(archive, ec)) {
    std::error_code inner;
    for (const auto& entry : fs::directory_iterator(serial.path(), inner)) {
      const std::string name = entry.path().filename().string();
      if (!IsStamp(name)) continue;
      if (auto backup = InspectBackup(entry.path().string())) found.push_back({name, std::move(*backup)});
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second.serialNumber < b.second.serialNumber;
  });
  std::vector<ArchivedBackup> backups;
  backups.reserve(found.size());
  for (auto& [name, backup] : found) backups.push_back(std::move(backup));
  return backups;
}

bool LoadArchivedBackup(const ArchivedBackup& backup, HeldBackup& held, std::string& error) {
  const auto calibration = ReadWholeFile((fs::path(backup.folder) / CalFileName).string());
  const auto state = ReadWholeFile((fs::path(backup.folder) / StateFileName).string());
  if (!calibration || !state) {
    error = "Couldn't read the backup in " + backup.folder;
    return false;
  }
  held = {.calibration = *calibration,
          .state = *state,
          .serialNumber = SerialNumberOf(calibration),
          .serialNumberTyped = false,
          .folder = backup.folder};
  return true;
}

std::vector<std::string> RemoveUnfinishedBackups() {
  std::vector<std::string> removed;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(".", ec)) {
    const std::string name = entry.path().filename().string();
    for (const char* file : {CalFileName, StateFileName})
      if (MadeFrom(name, BackupFile::TemporaryPattern(file)) && fs::remove(entry.path(), ec)) removed.push_back(name);
  }
  for (const auto& serial : fs::directory_iterator(ArchiveFolder, ec)) {
    std::error_code inner;
    for (const auto& entry : fs::directory_iterator(serial.path(), inner)) {
      const std::string name = entry.path().filename().string();
      if (!MadeFrom(name, IncomingPattern) || !entry.is_directory(inner)) continue;
      if (fs::remove_all(entry.path(), inner) > 0) removed.push_back(entry.path().lexically_relative(".").string());
    }
  }
  return removed;
}
