// The archive as someone with write access to the working directory may leave it: a link in place
// of the archive, a serial-number folder, a backup folder, a backup file or a manifest (its sums
// matching), or a backup folder missing one of its files. Each is listed as damaged, never loaded,
// and nothing outside the working directory is read into a backup, created, written or removed,
// not even by the start-up clearing of unfinished folders. And a backup the archive cannot take
// (a full disk, a folder that is no folder) leaves no half folder behind.
#include "engine/backup_archive.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "case_name.h"
#include "engine/held_backup.h"
#include "engine_fixture.h"
#include "file_size_limit.h"
#include "folder_contents.h"

namespace {

namespace fs = std::filesystem;

const HeldBackup Held{.calibration = "$dia 1\r\nSNUM 12345\r\n$afs 1 1.0000E+00\r\n$sef\r\n",
                      .state = "GPMU    TORR\r\nGDES 1  GAUGE 1\n",
                      .serialNumber = "12345",
                      .serialNumberTyped = false,
                      .folder = {}};
const tmv::ReportedIdentity Identity{.firmware = "092 11/30/01 16:05, downloaded on 30Nov01", .reply = "092"};
constexpr std::time_t Made = 1714573353;  // 2024-05-01, in any time zone

class ArchiveTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "tmv-outside-XXXXXX").string();
    outside_ = mkdtemp(pattern.data());
  }
  void TearDown() override {
    fs::remove_all(outside_);
    EngineTest::TearDown();
  }

  // A sound backup in the archive; its folder, relative to the working directory.
  fs::path Archive(std::time_t made = Made) {
    std::string error;
    const std::string folder = tmv::ArchiveHeldBackup(Held, Identity, made, error);
    EXPECT_FALSE(folder.empty()) << error;
    return folder;
  }

  const fs::path& Outside() const { return outside_; }

 private:
  fs::path outside_;
};

// Moves `name` outside and leaves a link to it in its place.
void LinkOut(const fs::path& name, const fs::path& outside) {
  const fs::path target = outside / name.filename();
  fs::rename(name, target);
  fs::create_symlink(target, name);
}

struct Planted {
  const char* name;
  std::function<void(const fs::path& backup, const fs::path& outside)> plant;
  std::string folder;  // the listed entry, "*" standing for the backup's folder
  std::string serialNumber;
  std::string damage;
  bool archiveTakesMore;  // a new backup of serial number 12345 still goes in
};
void PrintTo(const Planted& c, std::ostream* os) { *os << c.name; }

const Planted Plants[] = {
    {"LinkedArchive", [](const fs::path&, const fs::path& outside) { LinkOut("backups", outside); }, "backups", "",
     "it cannot be used: backups is a symbolic link", false},
    {"LinkedSerialNumberFolder", [](const fs::path&, const fs::path& outside) { LinkOut("backups/12345", outside); },
     "backups/12345", "12345", "it is a symbolic link", false},
    {"LinkedBackupFolder", [](const fs::path& backup, const fs::path& outside) { LinkOut(backup, outside); }, "*",
     "12345", "it is a symbolic link", true},
    {"LinkedCalibrationWithMatchingSum",
     [](const fs::path& backup, const fs::path& outside) { LinkOut(backup / "tmv-cal.txt", outside); }, "*", "12345",
     "tmv-cal.txt is a symbolic link", true},
    {"LinkedStateWithMatchingSum",
     [](const fs::path& backup, const fs::path& outside) { LinkOut(backup / "tmv-ste.txt", outside); }, "*", "12345",
     "tmv-ste.txt is a symbolic link", true},
    {"LinkedManifest",
     [](const fs::path& backup, const fs::path& outside) { LinkOut(backup / "manifest.txt", outside); }, "*", "12345",
     "manifest.txt is a symbolic link", true},
    {"MissingState", [](const fs::path& backup, const fs::path&) { fs::remove(backup / "tmv-ste.txt"); }, "*", "12345",
     "tmv-ste.txt is missing", true},
    // The serial number then comes from the manifest.
    {"MissingCalibration", [](const fs::path& backup, const fs::path&) { fs::remove(backup / "tmv-cal.txt"); }, "*",
     "12345", "tmv-cal.txt is missing", true},
};

class PlantedArchiveTest : public ArchiveTest, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedArchiveTest, IsListedAsDamagedAndNothingOutsideIsTouched) {
  const Planted& c = GetParam();
  const fs::path backup = Archive();
  c.plant(backup, Outside());
  // What a killed run would have left, had the links been the archive's own folders.
  for (const fs::path& serial : {Outside() / "12345", Outside() / "backups" / "12345"}) {
    if (!fs::is_directory(serial)) continue;
    fs::create_directory(serial / ".incoming-Xy7z9Q");
    std::ofstream(serial / ".incoming-Xy7z9Q" / "tmv-cal.txt") << "half a backup";
  }
  const auto outsideBefore = FolderContents(Outside());

  const std::vector<tmv::ArchivedBackup> listed = tmv::ListArchivedBackups();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].folder, c.folder == "*" ? backup.string() : c.folder);
  EXPECT_EQ(listed[0].serialNumber, c.serialNumber);
  EXPECT_EQ(listed[0].damage, c.damage);
  HeldBackup held;
  std::string error;
  EXPECT_FALSE(tmv::LoadArchivedBackup(listed[0], held, error));
  EXPECT_FALSE(tmv::LoadArchivedBackup(
      {.serialNumber = "12345", .made = {}, .folder = backup.string(), .firmware = {}, .damage = {}, .purpose = {}},
      held, error));
  EXPECT_EQ(held.calibration, "");
  // Named on its own, as --backup and diff name it, it is no sound backup either.
  const std::optional<tmv::ArchivedBackup> named = tmv::InspectBackup(backup.string());
  ASSERT_TRUE(named.has_value());
  EXPECT_NE(named->damage, "");

  EXPECT_EQ(tmv::RemoveUnfinishedBackups(), std::vector<std::string>{});
  const std::string folder = tmv::ArchiveHeldBackup(Held, Identity, Made + 60, error);
  EXPECT_EQ(!folder.empty(), c.archiveTakesMore) << error;
  if (!c.archiveTakesMore) {
    EXPECT_TRUE(error.ends_with(" is a symbolic link")) << error;
  }
  EXPECT_EQ(FolderContents(Outside()), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(Archive, PlantedArchiveTest, ::testing::ValuesIn(Plants), CaseName());

struct Refusal {
  const char* name;
  std::function<void()> prepare;  // in the working directory, with one sound backup archived
  rlim_t sizeLimit;               // bytes a file may grow to while archiving; 0: no limit
  std::string error;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

const Refusal Refusals[] = {
    {"FullDisk", [] {}, 20, "/tmv-cal.txt cannot be written: File too large"},
    {"SerialNumberFolderIsAFile",
     [] {
       fs::rename("backups/12345", "backups/12345.kept");
       std::ofstream("backups/12345") << "not a folder";
     },
     0, "backups/12345 is not a folder"},
};

class ArchiveRefusalTest : public ArchiveTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ArchiveRefusalTest, LeavesNoHalfFolder) {
  const Refusal& c = GetParam();
  const fs::path earlier = Archive();
  c.prepare();
  const auto before = FolderContents("backups");

  std::string error, folder;
  {
    const FileSizeLimit limit(c.sizeLimit ? c.sizeLimit : RLIM_INFINITY);
    folder = tmv::ArchiveHeldBackup(Held, Identity, Made + 60, error);
  }

  EXPECT_EQ(folder, "");
  EXPECT_NE(error.find(c.error), std::string::npos) << error;
  EXPECT_EQ(FolderContents("backups"), before);
}

INSTANTIATE_TEST_SUITE_P(Archive, ArchiveRefusalTest, ::testing::ValuesIn(Refusals), CaseName());

}  // namespace
