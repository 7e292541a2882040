// Whole updates against the simulated instrument, whose front panel is worked as the log asks: every completed backup
// kept in an archive folder of its own, and the verification after the restore, which reads the instrument back and
// compares it with the backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "backup_fixture.h"
#include "case_name.h"
#include "engine/Update_unit2.h"
#include "engine/backup_text.h"
#include "engine/record_archive.h"
#include "engine/sha256.h"
#include "firmware/firmware.h"
#include "platform/transcript_file.h"

namespace {

using namespace backup_test;
namespace fs = std::filesystem;

// Every file under `folder`, by its path, with its content.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return files;
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class WholeUpdateTest : public BackupTest {
 protected:
  void TearDown() override {
    VerifySettings = true;
    BackupTest::TearDown();
  }

  // One update from the confirmation to its end against an instrument of this serial number.
  // Returns the backup files as they were when the backup was complete.
  std::map<std::string, std::string> Update(const std::string& serialNumber, const std::string& fault = "") {
    sim::Options options;
    options.memory.serial_number = options.memory.saved_serial_number = serialNumber;
    std::string error;
    if (!fault.empty()) {
      EXPECT_TRUE(options.device.faults.Apply(fault, error)) << error;
    }
    StartInstrument(std::move(options));
    std::map<std::string, std::string> backedUp;
    op.WhenLogged("\r\nTMV540 State stored.\r\n", [&] {
      for (const char* name : {"tmv-cal.txt", "tmv-ste.txt"}) backedUp[name] = ReadWorkFile(name);
    });
    // The operator at the instrument does as the log asks.
    op.WhenLogged(LoaderSteps, [&] {
      instrument->PressPower();
      instrument->PressPowerWithIg1Degas();
    });
    op.WhenLogged("\r\nPress the power button to reboot your TMV540 and finish the update.", [&] {
      instrument->WaitForPower(sim::Power::Off, 2000);
      instrument->PressPower();
    });
    op.Answer(platform::Question::UploadComplete, IDOK);
    RunToEnd();
    EXPECT_TRUE(op.Unexpected().empty()) << op.Unexpected().front();
    EXPECT_EQ(backedUp.size(), 2u) << op.Log();
    for (const char* name : {"tmv-cal.txt", "tmv-ste.txt"}) backedUp.emplace(name, "");  // none: a failed backup
    return backedUp;
  }

  // The archive's backup folders of a serial number, without its records.
  static std::vector<fs::path> Folders(const std::string& serialNumber) {
    std::vector<fs::path> folders;
    std::error_code none;
    for (const auto& entry : fs::directory_iterator(fs::path("backups") / serialNumber, none))
      if (entry.path().filename() != tmv::RecordsFolder) folders.push_back(entry.path());
    return folders;
  }
};

TEST_F(WholeUpdateTest, TwoInstrumentsInARowEachKeepTheirOwnArchivedBackup) {
  fs::create_directory(WorkDir() / "run");
  platform::TranscriptFile transcript(nullptr, WorkDir() / "run");
  transcript.Create();
  platform::SetTranscript(&transcript.Stream());
  const std::unique_ptr<void, void (*)(void*)> unset(&transcript, [](void*) { platform::SetTranscript(nullptr); });

  const auto first = Update("12345");
  ASSERT_EQ(Folders("12345").size(), 1u) << op.Log();
  const fs::path firstFolder = Folders("12345")[0];
  const auto firstTree = Tree(firstFolder);
  const auto second = Update("67890");

  // The second backup replaced the flat files, never the first one's folder.
  EXPECT_EQ(Tree(firstFolder), firstTree);
  ASSERT_EQ(Folders("67890").size(), 1u);
  for (const auto& [folder, backedUp, serialNumber] :
       {std::tuple{firstFolder, first, "12345"}, std::tuple{Folders("67890")[0], second, "67890"}}) {
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex(R"(\d{8}-\d{6})"))) << folder;
    EXPECT_NE(backedUp.at("tmv-cal.txt").find(std::string("SNUM ") + serialNumber), std::string::npos);
    const std::string calibration = ReadWorkFile((folder / "tmv-cal.txt").string());
    const std::string state = ReadWorkFile((folder / "tmv-ste.txt").string());
    const std::string transcriptKept = ReadWorkFile((folder / "transcript.log").string());
    EXPECT_EQ(calibration, backedUp.at("tmv-cal.txt"));
    EXPECT_EQ(state, backedUp.at("tmv-ste.txt"));
    // The transcript as it stood when the backup was complete.
    EXPECT_TRUE(ReadWorkFile(transcript.Path().string()).starts_with(transcriptKept));
    EXPECT_NE(transcriptKept.find("TMV540 State stored."), std::string::npos);
    const std::string manifest = ReadWorkFile((folder / "manifest.txt").string());
    for (const auto& line : {std::string("Serial number: ") + serialNumber,
                             std::string("Firmware: 092 02/11/01 09:30, downloaded on 15Nov02"),
                             // The whole identity reply, as it came, control bytes escaped.
                             std::string("Identity reply: \"092\\r\\n02/11/01 09:30\\r\\n15Nov02\\r\\n\""),
                             std::string("Program: TMV540 Update "), Sha256Hex(calibration) + "  tmv-cal.txt",
                             Sha256Hex(state) + "  tmv-ste.txt", Sha256Hex(transcriptKept) + "  transcript.log"})
      EXPECT_NE(manifest.find(line), std::string::npos) << line << " not in\n" << manifest;
  }
  EXPECT_EQ(ReadWorkFile("tmv-cal.txt"), second.at("tmv-cal.txt"));
  // Nothing half-made is left beside the folders.
  EXPECT_EQ(std::distance(fs::directory_iterator("backups"), fs::directory_iterator()), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator("backups/67890"), fs::directory_iterator()), 2);  // and records
  EXPECT_EQ(Folders("67890").size(), 1u);
}

TEST_F(WholeUpdateTest, CleanUpdateVerifiesEveryValue) {
  const auto backedUp = Update("12345");

  const std::string n = std::to_string(Lines(backedUp.at("tmv-ste.txt")));
  EXPECT_TRUE(
      op.Log().ends_with("\r\nYour new TMV540 firmware was succesfully installed!"
                         "\r\nChecking the instrument against the backup...\r\nVerified: serial number, 38 of "
                         "38 calibration constants and " +
                         n + " of " + n + " settings match the backup." + RestartHint))
      << op.Log();
  EXPECT_EQ(Outcome(), UpdateOutcome::Finished);
}

// A value the instrument took and forgot is named, and the update claims no success.
struct LostValue {
  const char* name;
  const char* fault;
  std::string reported;  // the start of its line
};
void PrintTo(const LostValue& c, std::ostream* os) { *os << c.name; }

class LostValueTest : public WholeUpdateTest, public ::testing::WithParamInterface<LostValue> {};

TEST_P(LostValueTest, IsNamedAndTheVerificationFails) {
  const LostValue& c = GetParam();
  Update("12345", c.fault);

  const std::string log = LogFrom("\r\nChecking the instrument against the backup...");
  const std::string folder = Folders("12345")[0].string();
  const std::string failed = "\r\nVerification failed: 1 of the values differ from the backup in " + folder +
                             ".\r\nTo put the backup back, restore it: tmv540-update restore --port COM1 --backup " +
                             std::filesystem::absolute(folder).string() +
                             ", or Instrument > Restore... in the window." + RestartHint;
  ASSERT_TRUE(log.ends_with(failed)) << log;
  // Checking, the one difference, the failure, what to do next and the restart hint.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
  EXPECT_NE(log.find(c.reported), std::string::npos) << log;
  EXPECT_EQ(log.find("Verified"), std::string::npos);
  EXPECT_EQ(Outcome(), UpdateOutcome::VerificationFailed);
}

INSTANTIATE_TEST_SUITE_P(Faults, LostValueTest,
                         ::testing::Values(LostValue{"Setting", "lose=GDES:12",
                                                     "\r\nGDES 12: backup \"CHAMBER 12\", "
                                                     "instrument \""},
                                           LostValue{"Calibration", "lose=$hbt", "\r\n$hbt: backup \""}),
                         CaseName());

TEST_F(WholeUpdateTest, SettingsReadBackSwitchedOffIsSkippedAndSaidSo) {
  VerifySettings = false;
  Update("12345");

  EXPECT_TRUE(
      op.Log().ends_with("\r\nChecking the instrument against the backup..."
                         "\r\nThe settings were not read back: their verification is switched off."
                         "\r\nVerified: serial number and 38 of 38 calibration constants match the backup." +
                         RestartHint))
      << op.Log();
  // After the verification's calibration burst, no state query goes out.
  const std::string wire = Wire();
  const std::string burstEnd = std::string("$pdg?  \n") + '\0' + "$dia 0\r\n" + '\0';
  ASSERT_NE(wire.rfind(burstEnd), std::string::npos);
  EXPECT_TRUE(wire.ends_with(burstEnd)) << wire.substr(wire.rfind(burstEnd));
  EXPECT_EQ(Outcome(), UpdateOutcome::Finished);
}

}  // namespace

namespace {

// The record a whole update leaves: the values as found are the backup's, as left the read-back's,
// and it names who did it, on which firmware, with which image.
TEST_F(WholeUpdateTest, LeavesARecordOfTheValuesAsFoundAndAsLeft) {
  Requested.operatorName = "Jane Doe";
  const auto backedUp = Update("12345");
  ASSERT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();

  const std::vector<tmv::KeptRecord> records = tmv::ListRecords("backups");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].damage, "");
  ASSERT_TRUE(records[0].record);
  const tmv::RunRecord& r = *records[0].record;
  EXPECT_EQ(Result()->record, records[0].path);
  EXPECT_EQ(r.operation, "update");
  EXPECT_EQ(r.outcome, "the update finished and the instrument verified");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.serialNumber, "12345");
  EXPECT_EQ(r.firmwareBefore, "092 02/11/01 09:30, downloaded on 15Nov02");
  EXPECT_EQ(r.firmwareAfter, std::string(FirmwareVersion) + ", downloaded on " + TodayAsDownloadDate());
  EXPECT_EQ(r.operatorName, "Jane Doe");
  EXPECT_FALSE(r.login.empty());
  EXPECT_EQ(r.port, "COM1");
  EXPECT_TRUE(std::regex_match(r.started, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << r.started;
  EXPECT_GT(r.durationSeconds, 0);
  ASSERT_EQ(r.imageFiles.size(), 8u);
  EXPECT_EQ(r.imageFiles[7].sha256,
            Sha256Hex({reinterpret_cast<const char*>(FirmwareImage) + 7 * FirmwareFileSize, FirmwareFileSize}));
  ASSERT_TRUE(r.backupMade);
  EXPECT_EQ(Folders("12345"), std::vector<fs::path>{fs::path(*r.backupMade)});
  EXPECT_EQ(r.backupUsed, r.backupMade);
  EXPECT_EQ(Tree(*r.backupMade).at(*r.backupMade + "/tmv-cal.txt"), backedUp.at("tmv-cal.txt"));

  // Every value of the backup, as found, and the same value read back, as left.
  ASSERT_EQ(r.values.size(), 1 + 38 + Lines(backedUp.at("tmv-ste.txt")));
  ASSERT_EQ(Result()->values.size(), r.values.size());
  for (std::size_t i = 0; i < r.values.size(); ++i) {
    const tmv::ComparedValue& read = Result()->values[i];
    EXPECT_EQ(r.values[i].name, read.name);
    EXPECT_EQ(r.values[i].asFound, read.inBackup) << read.name;
    EXPECT_EQ(r.values[i].asLeft, read.inInstrument) << read.name;
    EXPECT_EQ(r.values[i].matches, true) << read.name;
  }
  EXPECT_EQ(r.values[1].asFound, std::string(Trimmed(*CalibrationIn(backedUp.at("tmv-cal.txt"), 0))));
}

}  // namespace
