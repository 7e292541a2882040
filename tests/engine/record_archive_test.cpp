// The records in the archive: kept whole beside the instrument's backups, listed with their
// SHA-256, and seen as damaged once changed, unreadable or written through nothing of ours.
#include "engine/record_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "case_name.h"
#include "engine/record_json.h"
#include "engine/run_words.h"
#include "engine/sha256.h"
#include "engine_fixture.h"
#include "folder_contents.h"

namespace {

namespace fs = std::filesystem;

// Builds a failed comparison that is kept in the archive: the calibration value "$afs 1" was
// backed up as 1.0 but found as 2.5, so it does not match, while the setting GPMU reads TORR both
// ways. The run ends 90 seconds after it starts, which the tests read back as durationSeconds 90.
tmv::RunRecord SampleRecord(const std::string& serialNumber) {
  tmv::RunResult result;
  result.operation = Operation::Compare;
  result.outcome = UpdateOutcome::VerificationFailed;
  result.serialNumber = serialNumber;
  result.firmware = "092 02/11/01 09:30, downloaded on 15Nov02";
  result.values = {{"$afs 1", tmv::ValueKind::Calibration, "1.0", "2.5", false},
                   {"GPMU", tmv::ValueKind::Setting, "TORR", "TORR", true}};
  const auto now = std::chrono::system_clock::now();
  return tmv::BuildRecord(result, {.started = now,
                                   .ended = now + std::chrono::seconds(90),
                                   .port = "/dev/ttyUSB0",
                                   .operatorName = "J. Doe",
                                   .firmwareAfter = result.firmware,
                                   .made = {},
                                   .readBackAsFound = true});
}

// Truncates the file and writes it in binary mode, so the bytes on disk are exactly `content` and
// a digest taken of the same string agrees with the file.
void Overwrite(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

using RecordArchiveTest = EngineTest;

// Keeping a record places it at backups/<serial>/records/<id>.json, and listing that tree must
// give the same record back, field for field in its JSON.
TEST_F(RecordArchiveTest, AKeptRecordReadsBackAsItWasWithTheValuesAsFoundAndAsLeft) {
  const tmv::RunRecord kept = SampleRecord("12345");
  std::string error;
  const std::string path = tmv::KeepRecord(kept, error);
  ASSERT_EQ(path, "backups/12345/records/" + kept.id + ".json") << error;
  const auto records = tmv::ListRecords("backups");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].damage, "");
  ASSERT_TRUE(records[0].record);
  const tmv::RunRecord& r = *records[0].record;
  EXPECT_EQ(tmv::RecordJson(r), tmv::RecordJson(kept));
  EXPECT_EQ(r.outcome, "1 value differs from the backup");
  EXPECT_EQ(r.exitStatus, tmv::ExitVerificationFailed);
  EXPECT_EQ(r.durationSeconds, 90);
  ASSERT_EQ(r.values.size(), 2u);
  // Only one value is checked here: the 2.5 found, which a comparison leaves in place, against the
  // backed-up 1.0.
  EXPECT_EQ(r.values[0].asFound, "2.5");  // a comparison changes nothing: the instrument as found
  EXPECT_EQ(r.values[0].asLeft, "2.5");
  EXPECT_EQ(r.values[0].backup, "1.0");
  EXPECT_EQ(r.values[0].matches, false);
  EXPECT_FALSE(r.imageVersion);  // only an update carries the image
  // The format field comes first in the file, at byte offset 4.
  EXPECT_EQ(FileBytes(path).find("\"format\": 1,"), 4u);
}

// An empty serial number files the record under "unidentified", so filtering the listing by a real
// serial number finds nothing.
TEST_F(RecordArchiveTest, ARunWithoutASerialNumberKeepsItsRecordAsUnidentified) {
  std::string error;
  EXPECT_TRUE(tmv::KeepRecord(SampleRecord(""), error).starts_with("backups/unidentified/records/")) << error;
  EXPECT_EQ(tmv::ListRecords("backups", "12345").size(), 0u);
}

// The ids are set by hand so that their order is known. The later one is listed first, and the
// serial-number filter keeps only the record kept for that instrument.
TEST_F(RecordArchiveTest, HistoryListsTheNewestFirstAndOneInstrumentWhenAsked) {
  std::string error;
  tmv::RunRecord older = SampleRecord("12345"), newer = SampleRecord("67890");
  older.id = "20240101-080000-12345-compare-00000001";
  newer.id = "20250101-080000-67890-compare-00000002";
  ASSERT_FALSE(tmv::KeepRecord(older, error).empty()) << error;
  ASSERT_FALSE(tmv::KeepRecord(newer, error).empty()) << error;
  const auto all = tmv::ListRecords("backups");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].record->id, newer.id);
  EXPECT_EQ(all[1].record->id, older.id);
  const auto one = tmv::ListRecords("backups", "12345");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].record->id, older.id);
}

// A record's times are local with their offset from UTC, in ISO 8601's extended form.
TEST(RecordTime, IsLocalWithItsOffset) {
  // TZ is saved so the loop's zones do not leak into later tests; an unset TZ is held as the empty
  // string.
  const std::string zoneBefore = std::getenv("TZ") ? std::getenv("TZ") : "";
  // Noon UTC on 2026-12-13. POSIX "IST-5:30" is 5:30 east of UTC, giving 17:30+05:30, and "EST5"
  // is 5 hours west, giving 07:00-05:00.
  const auto noonUtc = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + std::chrono::hours(12);
  for (const auto& [zone, expected] :
       {std::pair{"UTC0", "2026-12-13T12:00:00+00:00"}, std::pair{"IST-5:30", "2026-12-13T17:30:00+05:30"},
        std::pair{"EST5", "2026-12-13T07:00:00-05:00"}}) {
    // tzset makes the C library reread TZ, so the local-time conversion sees the new zone.
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_EQ(tmv::IsoLocalTime(noonUtc), expected) << zone;
  }
  // Puts TZ back as it was before the loop and rereads it.
  if (zoneBefore.empty())
    unsetenv("TZ");
  else
    setenv("TZ", zoneBefore.c_str(), 1);
  tzset();
}

// A record changed after it was kept, in any way, is damaged, never shown as good.
struct Damage {
  // `change` alters the kept record or its manifest in one way, and `said` is the start of the
  // damage message that the change must produce.
  const char* name;
  std::function<void(const fs::path& record, const fs::path& manifest)> change;
  std::string said;
};
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

const Damage Damages[] = {
    {"AValueEdited",
     [](const fs::path& record, const fs::path&) {
       std::string text = FileBytes(record);
       // Turns the as-found "2.5" (5 bytes with its quotes) into "1.0". The JSON stays valid, but
       // its bytes no longer match the digest in the manifest.
       text.replace(text.find("\"2.5\""), 5, "\"1.0\"");
       Overwrite(record, text);
     },
     "it no longer matches its SHA-256"},
    {"NoJson", [](const fs::path& record, const fs::path&) { Overwrite(record, "{\"format\": 1, \"id\": "); },
     "it is no JSON record"},
    {"AFieldMissing",
     [](const fs::path& record, const fs::path&) {
       std::string text = FileBytes(record);
       // Renames the 9-byte key "\"outcome\"", so the file is still valid JSON but lacks a field
       // every record has.
       text.replace(text.find("\"outcome\""), 9, "\"result\"");
       Overwrite(record, text);
     },
     "it is no record of this program"},
    {"AnotherFormat",
     [](const fs::path& record, const fs::path&) {
       std::string text = FileBytes(record);
       // The 11 bytes "\"format\": 1" become format 2, a version the reader does not know.
       text.replace(text.find("\"format\": 1"), 11, "\"format\": 2");
       Overwrite(record, text);
     },
     "it has the unknown format 2"},
    {"LeftOffTheManifest", [](const fs::path&, const fs::path& manifest) { Overwrite(manifest, "SHA-256:\n"); },
     "it is not listed in manifest.txt"},
    {"TheManifestGone", [](const fs::path&, const fs::path& manifest) { fs::remove(manifest); },
     "manifest.txt is missing"},
    {"TheRecordGone", [](const fs::path& record, const fs::path&) { fs::remove(record); }, "it is missing"},
    // Listed as it now is, but no longer the record of its folder's instrument.
    {"AnotherInstrumentsRecord",
     [](const fs::path& record, const fs::path& manifest) {
       std::string text = FileBytes(record);
       // The 23 bytes replaced are "\"serialNumber\": \"12345\"" exactly. The new serial number no
       // longer matches the 12345 folder.
       text.replace(text.find("\"serialNumber\": \"12345\""), 23, "\"serialNumber\": \"23456\"");
       Overwrite(record, text);
       // The manifest is rewritten with the new file's correct digest, so the serial number is the
       // only fault left to detect.
       Overwrite(manifest, "SHA-256:\n" + DigestLine(text, record.filename().string()));
     },
     "it names another instrument than its folder's"},
    {"TheRecordALink",
     [](const fs::path& record, const fs::path&) {
       // The bytes move unchanged and the link points at them by absolute path. The content still
       // matches its digest, so the link itself is what must be refused.
       fs::rename(record, "elsewhere.json");
       fs::create_symlink(fs::absolute("elsewhere.json"), record);
     },
     "it is a symbolic link"},
};

class RecordDamageTest : public EngineTest, public ::testing::WithParamInterface<Damage> {};

// The damage must show both in the listing and when the one record is looked up by path.
// FindRecord still returns an entry, whose damage names the fault.
TEST_P(RecordDamageTest, IsListedAsDamagedAndRefused) {
  std::string error;
  const fs::path path = tmv::KeepRecord(SampleRecord("12345"), error);
  ASSERT_FALSE(path.empty()) << error;
  GetParam().change(path, path.parent_path() / "manifest.txt");

  const auto records = tmv::ListRecords("backups");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].damage.starts_with(GetParam().said)) << records[0].damage;
  std::string why;
  const auto found = tmv::FindRecord(path.string(), why);
  ASSERT_TRUE(found) << why;
  EXPECT_TRUE(found->damage.starts_with(GetParam().said)) << found->damage;
}

INSTANTIATE_TEST_SUITE_P(Changes, RecordDamageTest, ::testing::ValuesIn(Damages), CaseName());

// A manifest names the records of its own folder only: a line that leads out of it reads nothing.
TEST_F(RecordArchiveTest, AManifestLineLeadingOutOfItsFolderListsNothing) {
  std::string error;
  const fs::path path = tmv::KeepRecord(SampleRecord("12345"), error);
  ASSERT_FALSE(path.empty()) << error;
  const std::string outside = tmv::RecordJson(SampleRecord("12345"));
  Overwrite("outside.json", outside);
  const fs::path manifest = path.parent_path() / "manifest.txt";
  Overwrite(manifest, FileBytes(manifest) + DigestLine(outside, "../../../outside.json"));

  const auto records = tmv::ListRecords("backups");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].path, path.string());
  EXPECT_EQ(records[0].damage, "");
}

// Whatever stands where the record would go, nothing is written through it and the caller hears why.
struct Blocked {
  // `block` puts something in the way of the records folder or its manifest before anything is
  // kept, and `said` is the exact error KeepRecord must report.
  const char* name;
  std::function<void()> block;
  std::string said;
};
void PrintTo(const Blocked& c, std::ostream* os) { *os << c.name; }

const Blocked Blocks[] = {
    {"RecordsIsALink",
     [] {
       fs::create_directories("backups/12345");
       fs::create_directory("elsewhere");
       // The records folder becomes a link to an empty directory outside the archive.
       fs::create_directory_symlink(fs::absolute("elsewhere"), "backups/12345/records");
     },
     "backups/12345/records is a symbolic link"},
    {"RecordsIsAFile",
     [] {
       fs::create_directories("backups/12345");
       // An empty file takes the place of the records folder.
       Overwrite("backups/12345/records", "");
     },
     "backups/12345/records is not a folder"},
    {"TheManifestIsALink",
     [] {
       fs::create_directories("backups/12345/records");
       Overwrite("elsewhere.txt", "");
       // The manifest becomes a link to an empty file outside the archive.
       fs::create_symlink(fs::absolute("elsewhere.txt"), "backups/12345/records/manifest.txt");
     },
     "backups/12345/records/manifest.txt is a symbolic link"},
};

class RecordBlockedTest : public EngineTest, public ::testing::WithParamInterface<Blocked> {};

// KeepRecord must return an empty path with the exact error.
TEST_P(RecordBlockedTest, WritesNothingAndSaysWhy) {
  GetParam().block();
  std::string error;
  EXPECT_EQ(tmv::KeepRecord(SampleRecord("12345"), error), "");
  EXPECT_EQ(error, GetParam().said);
  // Both link targets must still be empty afterwards, which shows nothing was written through the
  // links.
  EXPECT_FALSE(fs::exists("elsewhere") && !fs::is_empty("elsewhere"));
  EXPECT_FALSE(fs::exists("elsewhere.txt") && fs::file_size("elsewhere.txt") > 0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RecordBlockedTest, ::testing::ValuesIn(Blocks), CaseName());

}  // namespace
