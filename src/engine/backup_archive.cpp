#include "engine/backup_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>

#include "engine/backup_content.h"
#include "engine/backup_file.h"
#include "engine/backup_text.h"
#include "engine/folder_access.h"
#include "engine/sha256.h"
#include "engine/whole_file.h"
#include "platform/clock.h"
#include "platform/transcript_file.h"
#include "protocol/protocol.h"

namespace fs = std::filesystem;
using namespace protocol;

namespace tmv {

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

// What one folder of the archive holds, read once: the backup's description, and the two files'
// bytes exactly as they were checked against the manifest.
struct FolderReading {
  ArchivedBackup backup;
  std::optional<std::string> calibration, state;
};

// Why the files of the backup in `folder` are not what `manifest` says; empty when they are.
// The two backup files must be listed; every file listed must match. `read` holds what was
// already read of the folder, so what is checked is what is used.
std::string Damage(int folder, std::string_view manifest, const FolderReading& read) {
  const std::size_t list = manifest.find("SHA-256:\n");
  if (list == std::string_view::npos) return std::string(ManifestName) + " lists no SHA-256";
  bool calibrationListed = false, stateListed = false;
  for (const auto& [sha256, name] : ListedDigests(manifest.substr(list + 9))) {
    // A name is a file of this folder alone.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return name + " is no file of the backup";
    std::string why;
    const auto content = name == CalFileName     ? read.calibration
                         : name == StateFileName ? read.state
                                                 : ReadFileAt(folder, name, why);
    if (!content) return name + " " + (why.empty() ? "is missing" : why);
    if (Sha256Hex(*content) != sha256) return name + " no longer matches its SHA-256";
    calibrationListed = calibrationListed || name == CalFileName;
    stateListed = stateListed || name == StateFileName;
  }
  if (!calibrationListed) return std::string(ManifestName) + " lists no SHA-256 for " + CalFileName;
  if (!stateListed) return std::string(ManifestName) + " lists no SHA-256 for " + StateFileName;
  return {};
}

// The backup in the open `folder`, named `path`; `serialNumber` for one whose files do not say.
// Nothing when the folder holds no backup file at all and `listed` is false: a folder the
// archive lists is a backup however little of it is left.
std::optional<FolderReading> ReadFolder(int folder, const std::string& path, const std::string& serialNumber,
                                        bool listed) {
  FolderReading read;
  std::string calibrationWhy, stateWhy, manifestWhy;
  read.calibration = ReadFileAt(folder, CalFileName, calibrationWhy);
  read.state = ReadFileAt(folder, StateFileName, stateWhy);
  const auto manifest = ReadFileAt(folder, ManifestName, manifestWhy);
  const auto missing = [](const std::string& why) { return why == "is missing"; };
  if (!listed && missing(calibrationWhy) && missing(stateWhy) && missing(manifestWhy)) return std::nullopt;

  const std::string name = fs::path(path).filename().string();
  ArchivedBackup& backup = read.backup;
  backup = {SerialNumberOf(read.calibration), IsStamp(name) ? StampAsTime(name) : std::string(), path, {}, {}, {}};
  if (manifest) {
    backup.firmware =
        ManifestField(*manifest, "Firmware: ").value_or(ManifestField(*manifest, FormerFirmwareKey).value_or(""));
    if (backup.made.empty()) backup.made = ManifestField(*manifest, "Made: ").value_or("");
    if (backup.serialNumber.empty()) backup.serialNumber = ManifestField(*manifest, "Serial number: ").value_or("");
    backup.purpose = ManifestField(*manifest, "Purpose: ").value_or("");
  }
  if (backup.serialNumber.empty()) backup.serialNumber = serialNumber;

  if (!read.calibration)
    backup.damage = std::string(CalFileName) + " " + calibrationWhy;
  else if (!read.state)
    backup.damage = std::string(StateFileName) + " " + stateWhy;
  else if (!manifest)
    backup.damage =
        missing(manifestWhy) ? std::string("it has no ") + ManifestName : std::string(ManifestName) + " " + manifestWhy;
  else
    backup.damage = Damage(folder, *manifest, read);
  // Lines no backup writes make a folder damaged whatever its sums say: it is never offered.
  if (backup.damage.empty()) backup.damage = CalibrationFileMisfit(*read.calibration, CalFileName);
  if (backup.damage.empty()) backup.damage = SettingsFileMisfit(*read.state, StateFileName);
  return read;
}

// A name in the archive that is no folder of its own: listed as damaged, never used.
ArchivedBackup NotAFolder(std::string serialNumber, const std::string& path, const std::string& why) {
  const std::string name = fs::path(path).filename().string();
  return {std::move(serialNumber), IsStamp(name) ? StampAsTime(name) : std::string(), path, {}, "it " + why, {}};
}

// A folder being filled; removed with what it holds unless it was renamed into place.
class IncomingFolder {
 public:
  IncomingFolder(int parent, std::string name) : parent_(parent), name_(std::move(name)) {}
  // The folder is removed once, by whoever holds it last.
  IncomingFolder(IncomingFolder&& other) noexcept
      : parent_(other.parent_), name_(std::move(other.name_)), kept_(std::exchange(other.kept_, true)) {}
  IncomingFolder& operator=(IncomingFolder&&) = delete;
  ~IncomingFolder() {
    if (!kept_) RemoveFolderAt(parent_, name_);
  }
  const std::string& Name() const { return name_; }
  void Keep() { kept_ = true; }

 private:
  int parent_;
  std::string name_;
  bool kept_ = false;
};

// A new folder of a name made from IncomingPattern in `parent`, as mkdtemp() makes one.
std::optional<IncomingFolder> MakeIncomingFolder(int parent, std::string& why) {
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(IncomingPattern.substr(0, IncomingPattern.size() - 6));
    for (int i = 0; i < 6; ++i) name += Letters[pick(random)];
    if (mkdirat(parent, name.c_str(), 0700) == 0) return std::optional<IncomingFolder>(std::in_place, parent, name);
    if (errno != EEXIST) break;
  }
  why = std::string("cannot take a new folder: ") + std::strerror(errno);
  return std::nullopt;
}

}  // namespace

std::string DisplayTime(std::time_t time) {
  return platform::LocalTime(std::chrono::system_clock::from_time_t(time), "%Y-%m-%d %H:%M:%S");
}

std::string SerialFolderName(std::string_view serialNumber) {
  std::string name;
  for (char c : serialNumber) name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  return name.empty() ? "unknown" : name;
}

std::string ArchiveHeldBackup(const HeldBackup& backup, const ReportedIdentity& identity, std::time_t made,
                              std::string& error, const std::string& purpose) {
  const fs::path transcriptPath = platform::TranscriptPath();
  const auto transcript = transcriptPath.empty() ? std::nullopt : ReadWholeFile(transcriptPath.string());

  // Every folder on the way is made here or is a folder already, never a link to elsewhere.
  const std::string serialFolder = SerialFolderName(backup.serialNumber);
  const fs::path parent = fs::path(ArchiveFolder) / serialFolder;
  std::string why;
  const Fd archive = MakeFolderAt(AT_FDCWD, ArchiveFolder, why);
  if (!archive) {
    error = std::string(ArchiveFolder) + " " + why;
    return {};
  }
  const Fd serial = MakeFolderAt(archive.Get(), serialFolder, why);
  if (!serial) {
    error = parent.string() + " " + why;
    return {};
  }
  std::optional<IncomingFolder> incoming = MakeIncomingFolder(serial.Get(), why);
  const Fd filled = incoming ? OpenFolderAt(serial.Get(), incoming->Name(), why) : Fd();
  if (!filled) {
    error = (incoming ? parent / incoming->Name() : parent).string() + " " + why;
    return {};
  }

  // What the instrument said is kept as text: a byte that is none is written escaped.
  std::string manifest =
      "TMV540 backup\nSerial number: " + EscapedText(backup.serialNumber) +
      (backup.serialNumberTyped ? "\nSerial number typed in: yes, the instrument reported none valid" : "") +
      "\nFirmware: " + EscapedText(identity.firmware) + "\nIdentity reply: " + Escaped(identity.reply) +
      "\nMade: " + DisplayTime(made) + (purpose.empty() ? "" : "\nPurpose: " + purpose) +
      "\nProgram: TMV540 Update " TMV_PROGRAM_VERSION "\nSHA-256:\n";
  const std::pair<const char*, std::optional<std::string>> files[] = {
      {CalFileName, backup.calibration}, {StateFileName, backup.state}, {ArchivedTranscriptName, transcript}};
  const auto write = [&](const char* name, std::string_view content) {
    if (WriteNewFileAt(filled.Get(), name, content, why)) return true;
    error = (parent / incoming->Name() / name).string() + " " + why;
    return false;
  };
  for (const auto& [name, content] : files) {
    if (!content) continue;  // a run that could keep no transcript file
    if (!write(name, *content)) return {};
    manifest += DigestLine(*content, name);
  }
  if (!write(ManifestName, manifest)) return {};

  // Never over an earlier folder, not even one made in the same second.
  const std::string stamp = platform::LocalTime(std::chrono::system_clock::from_time_t(made), StampFormat);
  for (int suffix = 1; suffix <= MaxNameSuffix; ++suffix) {
    std::string name = stamp;
    if (suffix > 1) (name += '-') += std::to_string(suffix);
    if (renameat2(serial.Get(), incoming->Name().c_str(), serial.Get(), name.c_str(), RENAME_NOREPLACE) == 0) {
      incoming->Keep();
      // So the new folder's name is on disk too, not only its files.
      fsync(serial.Get());
      return (parent / name).string();
    }
    if (errno != EEXIST) break;
  }
  error = parent.string() + " cannot take the new folder's name: " + std::strerror(errno);
  return {};
}

std::optional<ArchivedBackup> InspectBackup(const std::string& folder) {
  std::string why;
  const Fd opened = OpenFolderPath(folder, why);
  if (!opened) {
    if (why.ends_with(" is missing")) return std::nullopt;
    return NotAFolder({}, folder, "cannot be used: " + why);
  }
  auto read = ReadFolder(opened.Get(), folder, {}, false);
  if (!read) return std::nullopt;
  return std::move(read->backup);
}

std::vector<ArchivedBackup> ListArchivedBackups(const std::string& archive) {
  std::vector<std::pair<std::string, ArchivedBackup>> found;  // by folder name
  std::string why;
  const Fd root = OpenFolderPath(archive, why);
  if (!root) {
    // No archive yet is no backup; an archive that is a link or no folder is one that is not used.
    if (!why.ends_with(" is missing")) found.push_back({{}, NotAFolder({}, archive, "cannot be used: " + why)});
  }
  for (const FolderEntry& serial : root ? EntriesOf(root.Get()) : std::vector<FolderEntry>{}) {
    const std::string serialPath = (fs::path(archive) / serial.name).string();
    if (serial.kind == EntryKind::Link)
      found.push_back({{}, NotAFolder(serial.name, serialPath, "is a symbolic link")});
    if (serial.kind != EntryKind::Folder) continue;
    const Fd serialFolder = OpenFolderAt(root.Get(), serial.name, why);
    if (!serialFolder) {
      found.push_back({{}, NotAFolder(serial.name, serialPath, why)});
      continue;
    }
    for (const FolderEntry& entry : EntriesOf(serialFolder.Get())) {
      if (!IsStamp(entry.name)) continue;
      const std::string path = (fs::path(serialPath) / entry.name).string();
      const Fd folder = entry.kind == EntryKind::Folder ? OpenFolderAt(serialFolder.Get(), entry.name, why) : Fd();
      if (!folder) {
        found.push_back({entry.name, NotAFolder(serial.name, path,
                                                entry.kind == EntryKind::Folder ? why
                                                : entry.kind == EntryKind::Link ? "is a symbolic link"
                                                                                : "is not a folder")});
        continue;
      }
      if (auto read = ReadFolder(folder.Get(), path, serial.name, true))
        found.push_back({entry.name, std::move(read->backup)});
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
  std::string why;
  const Fd folder = OpenFolderPath(backup.folder, why);
  // Read and checked again as it is now: what is sent is what matched its manifest.
  auto read = folder ? ReadFolder(folder.Get(), backup.folder, backup.serialNumber, true) : std::nullopt;
  if (!read) {
    error = "Couldn't read the backup in " + backup.folder + ": " + why;
    return false;
  }
  if (!read->backup.damage.empty()) {
    error = "The backup in " + backup.folder + " is damaged: " + read->backup.damage;
    return false;
  }
  held = {.calibration = *read->calibration,
          .state = *read->state,
          .serialNumber = SerialNumberOf(read->calibration),
          .serialNumberTyped = false,
          .folder = backup.folder};
  return true;
}

std::vector<std::string> RemoveUnfinishedBackups() {
  std::vector<std::string> removed;
  std::string why;
  const Fd here = OpenFolderPath(".", why);
  for (const FolderEntry& entry : here ? EntriesOf(here.Get()) : std::vector<FolderEntry>{}) {
    // Only a file of ours: a link of that name is left, and so is what it leads to.
    if (entry.kind != EntryKind::File) continue;
    for (const char* file : {CalFileName, StateFileName})
      if (MadeFrom(entry.name, BackupFile::TemporaryPattern(file)) && unlinkat(here.Get(), entry.name.c_str(), 0) == 0)
        removed.push_back(entry.name);
  }
  const Fd archive = OpenFolderPath(ArchiveFolder, why);
  for (const FolderEntry& serial : archive ? EntriesOf(archive.Get()) : std::vector<FolderEntry>{}) {
    const Fd serialFolder = serial.kind == EntryKind::Folder ? OpenFolderAt(archive.Get(), serial.name, why) : Fd();
    if (!serialFolder) continue;
    for (const FolderEntry& entry : EntriesOf(serialFolder.Get())) {
      if (entry.kind != EntryKind::Folder || !MadeFrom(entry.name, IncomingPattern)) continue;
      if (RemoveFolderAt(serialFolder.Get(), entry.name))
        removed.push_back((fs::path(ArchiveFolder) / serial.name / entry.name).string());
    }
  }
  return removed;
}

}  // namespace tmv
