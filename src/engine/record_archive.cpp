#include "engine/record_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "engine/folder_access.h"
#include "engine/record_json.h"
#include "engine/sha256.h"

namespace fs = std::filesystem;

namespace tmv {

namespace {

constexpr char ManifestHeader[] = "TMV540 Update records\nSHA-256:\n";

std::string InstrumentFolder(const std::optional<std::string>& serialNumber) {
  return serialNumber ? SerialFolderName(*serialNumber) : std::string(UnidentifiedFolder);
}

bool IsRecordName(const std::string& name) {
  return !name.starts_with(".") && name.ends_with(RecordExtension) && name.size() > sizeof RecordExtension - 1;
}

// The SHA-256 the manifest lists, by file name; a line naming anything but a record of this folder
// (another folder's file, "..") lists nothing.
std::map<std::string, std::string> ListedSums(const std::string& manifest) {
  std::map<std::string, std::string> sums;
  for (auto& [sha256, name] : ListedDigests(manifest))
    if (IsRecordName(name) && name.find('/') == std::string::npos) sums[std::move(name)] = std::move(sha256);
  return sums;
}

// The instrument folder a records folder stands in: backups/<serial number>/records.
std::string InstrumentOf(const std::string& recordsFolder) {
  fs::path folder = fs::absolute(recordsFolder.empty() ? "." : recordsFolder).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // "records/" or "records/."
  return folder.parent_path().filename().string();
}

// One records folder, read whole: every record in it, checked against its manifest.
class RecordsReading {
 public:
  RecordsReading(int folder, std::string path)
      : folder_(folder), path_(std::move(path)), instrument_(InstrumentOf(path_)) {
    std::string why;
    const auto manifest = ReadFileAt(folder, ManifestName, why);
    if (manifest)
      sums_ = ListedSums(*manifest);
    else
      manifestWhy_ = std::string(ManifestName) + " " + why;
  }

  KeptRecord Read(const std::string& name) const {
    KeptRecord kept{(fs::path(path_) / name).string(), std::nullopt, {}};
    std::string why;
    const auto content = ReadFileAt(folder_, name, why);
    if (!content) {
      kept.damage = "it " + why;
      return kept;
    }
    kept.record = ParseRecord(*content, why);
    const auto listed = sums_.find(name);
    if (!kept.record)
      kept.damage = "it " + why;
    else if (!manifestWhy_.empty())
      kept.damage = manifestWhy_;
    else if (listed == sums_.end())
      kept.damage = std::string("it is not listed in ") + ManifestName;
    else if (listed->second != Sha256Hex(*content))
      kept.damage = "it no longer matches its SHA-256";
    // A record that names another instrument than its folder's is not where it was kept.
    else if (InstrumentFolder(kept.record->serialNumber) != instrument_)
      kept.damage = "it names another instrument than its folder's";
    return kept;
  }

  // Every record of the folder, and every one its manifest lists that is gone.
  std::vector<KeptRecord> ReadAll() const {
    std::vector<KeptRecord> records;
    std::set<std::string> names;
    for (const FolderEntry& entry : EntriesOf(folder_))
      if (IsRecordName(entry.name)) names.insert(entry.name);
    for (const auto& [name, sum] : sums_) names.insert(name);
    records.reserve(names.size());
    for (const std::string& name : names) records.push_back(Read(name));
    return records;
  }

 private:
  int folder_;
  std::string path_;
  std::string instrument_;  // the folder's instrument, as its records must name it
  std::map<std::string, std::string> sums_;
  std::string manifestWhy_;
};

// Newest first: a record's name starts with when its run started.
void SortNewestFirst(std::vector<KeptRecord>& records) {
  std::sort(records.begin(), records.end(), [](const KeptRecord& a, const KeptRecord& b) {
    return fs::path(a.path).filename() != fs::path(b.path).filename()
               ? fs::path(a.path).filename() > fs::path(b.path).filename()
               : a.path < b.path;
  });
}

}  // namespace

std::string KeepRecord(const RunRecord& record, std::string& error, const std::string& archive) {
  const std::string instrument = InstrumentFolder(record.serialNumber);
  const fs::path folderPath = fs::path(archive) / instrument / RecordsFolder;
  std::string why;
  // Every folder on the way is made here or is a folder already, never a link to elsewhere.
  const Fd root = MakeFolderAt(AT_FDCWD, archive, why);
  const Fd serial = root ? MakeFolderAt(root.Get(), instrument, why) : Fd();
  const Fd records = serial ? MakeFolderAt(serial.Get(), RecordsFolder, why) : Fd();
  if (!records) {
    error = (!root ? fs::path(archive) : !serial ? fs::path(archive) / instrument : folderPath).string() + " " + why;
    return {};
  }
  // The manifest is read before anything is written: one that cannot be read is never replaced
  // by a list that would forget the records it held.
  auto manifest = ReadFileAt(records.Get(), ManifestName, why);
  if (!manifest && why != "is missing") {
    error = (folderPath / ManifestName).string() + " " + why;
    return {};
  }
  if (!manifest) manifest = ManifestHeader;

  const std::string name = record.id + RecordExtension;
  const std::string json = RecordJson(record);
  if (!WriteFileInPlaceAt(records.Get(), name, json, false, why)) {
    error = (folderPath / name).string() + " " + why;
    return {};
  }
  *manifest += DigestLine(json, name);
  if (!WriteFileInPlaceAt(records.Get(), ManifestName, *manifest, true, why)) {
    // A record the manifest does not list would only ever show as damaged.
    unlinkat(records.Get(), name.c_str(), 0);
    error = (folderPath / ManifestName).string() + " " + why;
    return {};
  }
  return (folderPath / name).string();
}

std::vector<KeptRecord> ListRecords(const std::string& archive, const std::string& serialNumber) {
  std::vector<KeptRecord> records;
  std::string why;
  const Fd root = OpenFolderPath(archive, why);
  for (const FolderEntry& instrument : root ? EntriesOf(root.Get()) : std::vector<FolderEntry>{}) {
    if (instrument.kind != EntryKind::Folder) continue;
    if (!serialNumber.empty() && instrument.name != SerialFolderName(serialNumber)) continue;
    const Fd serial = OpenFolderAt(root.Get(), instrument.name, why);
    const Fd folder = serial ? OpenFolderAt(serial.Get(), RecordsFolder, why) : Fd();
    const std::string path = (fs::path(archive) / instrument.name / RecordsFolder).string();
    if (!folder) {
      // A records folder that is a link or a file is kept by nobody: no record in it is good.
      if (why != "is missing") records.push_back({path, std::nullopt, "it " + why});
      continue;
    }
    for (KeptRecord& kept : RecordsReading(folder.Get(), path).ReadAll()) records.push_back(std::move(kept));
  }
  SortNewestFirst(records);
  return records;
}

std::optional<KeptRecord> FindRecord(const std::string& path, std::string& why) {
  const fs::path named = fs::path(path).lexically_normal();
  const fs::path given = named.filename().empty() ? named.parent_path() : named;
  if (given.filename().string().ends_with(RecordExtension)) {
    const Fd folder = OpenFolderPath(given.parent_path().empty() ? "." : given.parent_path().string(), why);
    if (!folder) return std::nullopt;
    return RecordsReading(folder.Get(), given.parent_path().string()).Read(given.filename().string());
  }
  // A backup's folder: its instrument's records, the one that made it first.
  const fs::path instrument = given.parent_path();
  const fs::path recordsPath = instrument / RecordsFolder;
  const Fd folder = OpenFolderPath(recordsPath.string(), why);
  if (!folder) return std::nullopt;
  const std::string backup = (instrument.filename() / given.filename()).string();
  const auto names = [&backup](const std::optional<std::string>& folderName) {
    return folderName && (fs::path(*folderName).lexically_normal().string().ends_with("/" + backup) ||
                          fs::path(*folderName).lexically_normal().string() == backup);
  };
  std::vector<KeptRecord> records = RecordsReading(folder.Get(), recordsPath.string()).ReadAll();
  SortNewestFirst(records);
  std::optional<KeptRecord> used;
  for (KeptRecord& kept : records) {
    if (!kept.record) continue;
    if (names(kept.record->backupMade)) return std::move(kept);
    if (!used && names(kept.record->backupUsed)) used = std::move(kept);
  }
  if (!used) why = "no record in " + recordsPath.string() + " names the backup " + given.string();
  return used;
}

}  // namespace tmv
