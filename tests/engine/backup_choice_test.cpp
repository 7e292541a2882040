// The "Aborted upload?" road, where the instrument waits in its loader and cannot say who it is:
// before any firmware goes, the operator is told whose backup the restore will send back, and may
// pick another one from the archive, or stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "backup_fixture.h"
#include "engine/Update_unit2.h"
#include "engine/sha256.h"
#include "firmware/firmware.h"

namespace {

using namespace backup_test;
namespace fs = std::filesystem;

constexpr char Caption[] = "Restore which backup?";
// A backup of another instrument, in the working directory.
const std::string OtherCalibration = "$dia 1\r\nSNUM 54321\r\n$afs 1 2.0000E+00\r\n$sef\r\n";
const std::string OtherState = "GPMU    PA\r\n";
// An archived backup of the instrument on the line.
const fs::path Archived = "backups/12345/20240102-030405";
const std::string ArchivedState = "GPMU    TORR\r\n";

class BackupChoiceTest : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    WriteWorkFile("tmv-cal.txt", OtherCalibration);
    WriteWorkFile("tmv-ste.txt", OtherState);
  }

  // As the archive keeps it: the two files and a manifest with their SHA-256.
  static void ArchiveOwnBackup(const fs::path& folder = Archived) {
    fs::create_directories(folder);
    std::ofstream(folder / "tmv-cal.txt", std::ios::binary) << FullCalibration();
    std::ofstream(folder / "tmv-ste.txt", std::ios::binary) << ArchivedState;
    std::ofstream(folder / "manifest.txt", std::ios::binary) << "TMV540 backup\nSerial number: 12345\nSHA-256:\n"
                                                             << Sha256Hex(FullCalibration()) << "  tmv-cal.txt\n"
                                                             << Sha256Hex(ArchivedState) << "  tmv-ste.txt\n";
  }

  // The instrument waits switched off; the operator says an upload was broken off and, once the
  // log asks, starts its loader. Records how much the instrument had received when the box or
  // list `choice` was put to the operator; `atTransfer` runs when the first firmware file is
  // about to go.
  void RunFromTheLoader(
      platform::Question choice = platform::Question::BackupChoice, std::function<void()> atTransfer = [] {}) {
    sim::Options options;
    options.device.start = sim::Power::Off;
    options.device.restart_ms = 0;
    options.auto_operator = true;
    options.operator_delay_ms = 0;
    StartInstrument(std::move(options));
    op.Answer(platform::Question::AbortedUpload, IDYES);
    op.Answer(platform::Question::UploadComplete, IDOK);
    op.WhenShown(choice, [&] { receivedAtChoice = instrument->ReceivedBytes().size(); });
    op.WhenLogged(PowerHint, [&] { instrument->PressPowerWithIg1Degas(); });
    op.WhenLogged("\r\nSending file: ", std::move(atTransfer));
    RunUpdate();
  }

  int Files() const {
    int files = 0;
    for (const auto& item : instrument->Received()) files += item.kind == sim::Received::Kind::File;
    return files;
  }

  std::size_t receivedAtChoice = 0;
};

TEST_F(BackupChoiceTest, BoxNamesTheOtherInstrumentBeforeAnyFirmwareAndCancelSendsNothing) {
  op.Answer(platform::Question::BackupChoice, IDCANCEL);
  RunFromTheLoader();

  ASSERT_EQ(op.Boxes().size(), 2u);
  const auto& box = op.Boxes()[1];
  EXPECT_EQ(box.caption, Caption);
  EXPECT_NE(box.text.find("the backup of serial number 54321, made "), std::string::npos) << box.text;
  EXPECT_EQ(box.flags, MB_OKCANCEL | MB_ICONQUESTION);
  EXPECT_EQ(receivedAtChoice, Handshake.size());
  EXPECT_EQ(Wire(), Handshake);
  EXPECT_EQ(Files(), 0);
  EXPECT_TRUE(op.Log().ends_with("\r\nUpdate Canceled." + RestartHint)) << op.Log();
  EXPECT_EQ(Outcome(), UpdateOutcome::Cancelled);
  EXPECT_EQ(ReadWorkFile("tmv-cal.txt"), OtherCalibration);
}

// The picked backup is held from the choice on: it goes back whatever the files in the working
// directory hold, and they stay as they were.
TEST_F(BackupChoiceTest, PickedArchivedBackupGoesBackAndTheFilesInPlaceStayAsTheyWere) {
  ArchiveOwnBackup();
  op.Choose(platform::Question::BackupChoice, 1);
  RunFromTheLoader(platform::Question::BackupChoice, [&] { WriteWorkFile("tmv-cal.txt", "replaced meanwhile"); });

  // The backup in place comes first, named; then the archive's, newest first.
  ASSERT_EQ(op.Lists().size(), 1u);
  const std::string& list = op.Lists()[0].text;
  const std::string named =
      "The restore after the new firmware will send back the backup of serial number 54321, made ";
  ASSERT_TRUE(list.starts_with(named)) << list;
  const std::string made = list.substr(named.size(), 19);
  EXPECT_EQ(list, named + made +
                      ".\n\nIs it the backup of the instrument on the line?\nChoose it or another one; Cancel stops "
                      "the update.\nserial number 54321, made " +
                      made + " (in the working directory)\nserial number 12345, made 2024-01-02 03:04:05 (" +
                      Archived.string() + ")");
  EXPECT_EQ(receivedAtChoice, Handshake.size());
  EXPECT_EQ(ReadWorkFile("tmv-cal.txt"), "replaced meanwhile");
  EXPECT_EQ(ReadWorkFile("tmv-ste.txt"), OtherState);
  EXPECT_EQ(Files(), FirmwareFileCount);
  const std::string wire = Wire();
  EXPECT_NE(wire.find(FullCalibration() + "$ibr\npoff\n"), std::string::npos);
  EXPECT_NE(wire.find("\n" + ArchivedState), std::string::npos);
  EXPECT_NE(op.Log().find("\r\nThe restore will send back the backup of serial number 12345, made 2024-01-02 "
                          "03:04:05."),
            std::string::npos);
  // The instrument holds what was picked, so the verification finds everything in place.
  EXPECT_NE(op.Log().find("\r\nVerified: serial number, 38 of 38 calibration constants and 1 of 1 settings match "
                          "the backup."),
            std::string::npos)
      << op.Log();
  EXPECT_EQ(Outcome(), UpdateOutcome::Finished);
}

// A backup whose files were changed since it was taken never goes into an instrument.
TEST_F(BackupChoiceTest, AnArchivedBackupThatNoLongerMatchesItsManifestIsNotOffered) {
  ArchiveOwnBackup();
  std::ofstream(Archived / "tmv-ste.txt", std::ios::binary | std::ios::app) << "GDES  1 EDITED\r\n";
  op.Answer(platform::Question::BackupChoice, IDCANCEL);
  RunFromTheLoader();

  // Only the backup in the working directory is left to offer: a box, not a list.
  EXPECT_TRUE(op.Lists().empty());
  ASSERT_EQ(op.Boxes().size(), 2u);
  EXPECT_EQ(op.Boxes()[1].caption, Caption);
  EXPECT_NE(op.Log().find("\r\nNot offered: the backup in " + Archived.string() +
                          ", since tmv-ste.txt no longer matches its SHA-256."),
            std::string::npos)
      << op.Log();
}

TEST_F(BackupChoiceTest, CancelInTheListSendsNothing) {
  ArchiveOwnBackup();
  op.Choose(platform::Question::BackupChoice, -1);
  RunFromTheLoader();

  ASSERT_EQ(op.Lists().size(), 1u);
  EXPECT_EQ(Wire(), Handshake);
  EXPECT_EQ(Files(), 0);
  EXPECT_EQ(Outcome(), UpdateOutcome::Cancelled);
  EXPECT_EQ(ReadWorkFile("tmv-cal.txt"), OtherCalibration);
}

TEST_F(BackupChoiceTest, NoBackupAtAllIsSaidBeforeTheFirmwareWhichEnterSendsAllTheSame) {
  fs::remove("tmv-cal.txt");
  fs::remove("tmv-ste.txt");
  op.Answer(platform::Question::NoBackup, IDOK);
  op.Answer(platform::Question::FileError, IDOK);
  RunFromTheLoader(platform::Question::NoBackup);

  ASSERT_GE(op.Boxes().size(), 2u);
  EXPECT_EQ(op.Boxes()[1].caption, "No backup");
  // OK comes first, so Enter takes it.
  EXPECT_EQ(op.Boxes()[1].flags, MB_OKCANCEL | MB_ICONEXCLAMATION);
  EXPECT_EQ(receivedAtChoice, Handshake.size());
  EXPECT_EQ(Files(), FirmwareFileCount);
}

}  // namespace
