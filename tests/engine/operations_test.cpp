// The pieces of an update on their own, against the simulated instrument on simulated time:
// identify it, back it up, compare it with a backup, put a backup back, and set up another
// instrument with the settings of the first. None touches the firmware; all but the restore
// leave the instrument's memory exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backup_fixture.h"
#include "case_name.h"
#include "engine/Update_unit2.h"
#include "engine/backup_archive.h"
#include "engine/backup_text.h"
#include "engine/operation.h"
#include "engine/port_connection.h"
#include "engine/record_archive.h"
#include "engine/run_words.h"
#include "engine/value_comparison.h"
#include "platform/ui_thread.h"

namespace {

using namespace backup_test;
namespace fs = std::filesystem;

const std::string DiaOffWithNul("$dia 0\r\n\0", 9);
const std::string IdnQuery("*IDN?\n\0", 7);
// Logged once the restore has had the instrument switch itself off.
const std::string SwitchOffLine = "\r\nPress the power button to reboot your TMV540 and finish the restore.";

class OperationTest : public BackupTest {
 protected:
  // Runs `operation` against the instrument on the line until it has ended.
  void Run(Operation operation, const std::string& backupFolder = {}, bool settingsOnly = false, bool agreed = false) {
    Requested = {.operation = operation,
                 .backupFolder = backupFolder,
                 .settingsOnly = settingsOnly,
                 .agreed = agreed,
                 .whenEnded = {},
                 .operatorName = {}};
    RunUpdate();
    EXPECT_TRUE(op.Unexpected().empty()) << op.Unexpected().front();
  }

  // A backup of an instrument holding `memory`, made on its own; returns its archive folder.
  std::string BackUp(const sim::Memory& memory) {
    StartInstrument(memory);
    Run(Operation::Backup);
    EXPECT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();
    const auto backups = tmv::ListArchivedBackups();
    return backups.empty() ? std::string() : backups.front().folder;
  }

  // An instrument whose memory is `memory`, switched on again by its operator once the log asks,
  // after it has switched itself off.
  void StartOperatedInstrument(const sim::Memory& memory) {
    StartInstrument(memory);
    op.Answer(platform::Question::CalibrationRestored, IDOK);
    op.WhenLogged(SwitchOffLine, [this] {
      instrument->WaitForPower(sim::Power::Off, 2000);
      instrument->PressPower();
    });
  }

  // Everything the instrument received was a query, or one of the exchanges that only ask.
  void ExpectOnlyQueries() const {
    for (const sim::Received& item : instrument->Received()) {
      if (item.kind != sim::Received::Kind::Command || item.text.empty()) continue;
      const bool asks = item.text.find('?') != std::string::npos || item.text == "VERB 1" || item.text == "VERB 0" ||
                        item.text == "$dia 1" || item.text == "$dia 0" || item.text == "$2FC 0 2";
      EXPECT_TRUE(asks) << "wrote " << item.text;
    }
  }
};

TEST_F(OperationTest, IdentifyShowsTheFirmwareAndSerialNumberAndOnlyAsks) {
  StartInstrument(sim::DefaultMemory());
  const sim::Memory before = instrument->memory();
  Run(Operation::Identify);

  EXPECT_EQ(Outcome(), UpdateOutcome::Finished);
  EXPECT_NE(op.Log().find("\r\nInstalled firmware: 092 02/11/01 09:30, downloaded on 15Nov02."), std::string::npos)
      << op.Log();
  EXPECT_NE(op.Log().find("\r\nSerial number: 12345."), std::string::npos) << op.Log();
  EXPECT_EQ(Wire(), Handshake + "snum?\n" + '\0');
  EXPECT_EQ(instrument->memory(), before);
  EXPECT_TRUE(op.Boxes().empty());
  // The front end learns the same from the result, not from the log.
  ASSERT_TRUE(Result());
  EXPECT_EQ(Result()->firmware, "092 02/11/01 09:30, downloaded on 15Nov02");
  EXPECT_EQ(Result()->serialNumber, "12345");
  EXPECT_TRUE(Result()->values.empty());
}

// The same files as an update's backup, byte for byte, and nothing written to the instrument.
TEST_F(OperationTest, ABackupAloneWritesTheUpdatesFilesAndLeavesTheInstrumentAsItWas) {
  StartInstrument(GoldenInstrument(), GoldenFaults());
  const sim::Memory before = instrument->memory();
  Run(Operation::Backup);

  EXPECT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();
  EXPECT_EQ(ReadWorkFile("tmv-cal.txt"), Golden("tmv-cal.esc"));
  EXPECT_EQ(ReadWorkFile("tmv-ste.txt"), Golden("tmv-ste.esc"));
  EXPECT_EQ(instrument->memory(), before);
  EXPECT_EQ(Wire(), Handshake + "snum?\n" + '\0' + "$dia 1\n$2FC 0 2\n" + Golden("cal-queries.esc") + DiaOffWithNul +
                        Golden("state-queries.esc"));
  ExpectOnlyQueries();
  // No confirmation to erase, no loader instructions; the log ends naming the archive folder.
  EXPECT_TRUE(op.Boxes().empty());
  EXPECT_EQ(op.Log().find("To upload firmware"), std::string::npos);
  const auto backups = tmv::ListArchivedBackups();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].damage, "");
  EXPECT_NE(op.Log().find("\r\nThe backup is complete: " + backups[0].folder + "."), std::string::npos) << op.Log();
}

// The instrument changed since its backup: one setting, one calibration constant.
sim::Memory Changed(sim::Memory memory) {
  memory.settings["GDES 1"] = "GAUGE 1";
  memory.calibration["$afs 1"] = "2.5000E+00";
  memory.saved_calibration["$afs 1"] = "2.5000E+00";
  return memory;
}

TEST_F(OperationTest, ACompareNamesEachChangedValueAndWritesNothing) {
  const sim::Memory original = sim::DefaultMemory();
  const std::string folder = BackUp(original);
  StartInstrument(Changed(original));
  const sim::Memory before = instrument->memory();
  Run(Operation::Compare);

  EXPECT_EQ(Outcome(), UpdateOutcome::VerificationFailed) << op.Log();
  EXPECT_NE(op.Log().find("\r\nUsing the backup of serial number 12345, made "), std::string::npos) << op.Log();
  EXPECT_NE(
      op.Log().find("\r\n$afs 1: backup \"" + original.calibration.at("$afs 1") + "\", instrument \"2.5000E+00\"."),
      std::string::npos)
      << op.Log();
  EXPECT_NE(op.Log().find("\r\nGDES 1: backup \"" + original.settings.at("GDES 1") + "\", instrument \"GAUGE 1\"."),
            std::string::npos)
      << op.Log();
  EXPECT_NE(op.Log().find("\r\n2 of the values differ from the backup in " + folder + "."), std::string::npos)
      << op.Log();
  EXPECT_EQ(instrument->memory(), before);
  ExpectOnlyQueries();
  // The result holds every value read back, the two that differ with both sides.
  ASSERT_TRUE(Result());
  EXPECT_EQ(Result()->backupFolder, folder);
  EXPECT_EQ(Result()->serialNumber, "12345");
  std::map<tmv::ValueKind, int> kinds;
  std::vector<tmv::ComparedValue> differing;
  for (const tmv::ComparedValue& value : Result()->values) {
    ++kinds[value.kind];
    if (!value.matches) differing.push_back(value);
  }
  EXPECT_EQ(kinds[tmv::ValueKind::SerialNumber], 1);
  EXPECT_EQ(kinds[tmv::ValueKind::Calibration], 38);
  EXPECT_GT(kinds[tmv::ValueKind::Setting], 0);
  ASSERT_EQ(differing.size(), 2u);
  EXPECT_EQ(differing[0].name, "$afs 1");
  EXPECT_EQ(differing[0].kind, tmv::ValueKind::Calibration);
  EXPECT_EQ(differing[0].inBackup, original.calibration.at("$afs 1"));
  EXPECT_EQ(differing[0].inInstrument, "2.5000E+00");
  EXPECT_EQ(differing[1].name, "GDES 1");
  EXPECT_EQ(differing[1].kind, tmv::ValueKind::Setting);
  EXPECT_EQ(differing[1].inInstrument, "GAUGE 1");
}

TEST_F(OperationTest, ACompareWithAnUnchangedInstrumentFindsEverythingInPlace) {
  BackUp(sim::DefaultMemory());
  StartInstrument(sim::DefaultMemory());
  Run(Operation::Compare);
  EXPECT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();
  EXPECT_NE(op.Log().find("\r\nThe instrument matches the backup: serial number, 38 of 38 calibration constants and "),
            std::string::npos)
      << op.Log();
}

TEST_F(OperationTest, ARestorePutsBothBackAndVerifies) {
  const sim::Memory original = sim::DefaultMemory();
  BackUp(original);
  StartOperatedInstrument(Changed(original));
  Run(Operation::Restore, {}, false, true);

  EXPECT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();
  const sim::Memory after = instrument->memory();
  EXPECT_EQ(after.calibration.at("$afs 1"), original.calibration.at("$afs 1"));
  EXPECT_EQ(after.settings.at("GDES 1"), original.settings.at("GDES 1"));
  EXPECT_EQ(after.firmware_version, original.firmware_version);  // no firmware went
  EXPECT_EQ(after.download_date, original.download_date);        // nor a download date
  EXPECT_NE(op.Log().find("\r\nVerified: serial number, 38 of 38 calibration constants and "), std::string::npos)
      << op.Log();
  EXPECT_EQ(op.Log().find("succesfully installed"), std::string::npos);
}

TEST_F(OperationTest, ARestoreAnsweredNoSendsNothing) {
  const sim::Memory original = sim::DefaultMemory();
  BackUp(original);
  StartInstrument(Changed(original));
  const sim::Memory before = instrument->memory();
  op.Answer(platform::Question::RestoreBackup, IDNO);
  Run(Operation::Restore);

  EXPECT_EQ(Outcome(), UpdateOutcome::Cancelled);
  ASSERT_EQ(op.Boxes().size(), 1u);
  // The question says how many values differ and which backup goes back.
  EXPECT_TRUE(
      op.Boxes()[0].text.starts_with("2 of the values compared differ.\n\nSend the backup of serial number "
                                     "12345, made "))
      << op.Boxes()[0].text;
  EXPECT_EQ(op.Boxes()[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  EXPECT_EQ(instrument->memory(), before);
  ExpectOnlyQueries();
}

// Setting up a second instrument like the first: its own calibration and serial number stay.
TEST_F(OperationTest, ARestoreFromAnotherSerialNumberSendsTheSettingsAlone) {
  sim::Memory first = sim::DefaultMemory();
  first.settings["GDES 1"] = "LOADLOCK";
  first.settings["NAME"] = "RACK 1";
  const std::string folder = BackUp(first);
  sim::Memory second = sim::DefaultMemory();
  second.serial_number = second.saved_serial_number = "54321";
  second.calibration["$afs 1"] = second.saved_calibration["$afs 1"] = "3.3000E+00";
  StartOperatedInstrument(second);
  op.Answer(platform::Question::RestoreBackup, IDYES);
  Run(Operation::Restore, folder);

  EXPECT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();
  ASSERT_EQ(op.Boxes().size(), 1u);
  EXPECT_NE(op.Boxes()[0].text.find("The TMV540 on the line is serial number 54321"), std::string::npos)
      << op.Boxes()[0].text;
  EXPECT_NE(op.Boxes()[0].text.find("The calibration and the serial number of serial number 54321 stay as they are."),
            std::string::npos)
      << op.Boxes()[0].text;
  const sim::Memory after = instrument->memory();
  EXPECT_EQ(after.serial_number, "54321");
  EXPECT_EQ(after.calibration, second.calibration);
  EXPECT_EQ(after.settings.at("GDES 1"), "LOADLOCK");
  EXPECT_EQ(after.settings.at("NAME"), "RACK 1");
  // Nothing of the calibration went: no calibration script, no power-off.
  for (const sim::Received& item : instrument->Received()) {
    EXPECT_NE(item.text, "$sef");
    EXPECT_NE(item.text, "poff");
  }
  EXPECT_NE(op.Log().find("\r\nVerified: "), std::string::npos) << op.Log();
  EXPECT_EQ(op.Log().find("\r\nVerified: serial number"), std::string::npos) << op.Log();
}

// A restore sends no firmware and writes no date: none of the update's boxes or lines about them.
struct RestoreBoxesCase {
  const char* name;
  bool otherInstrument;  // the backup is of another serial number
  bool settingsOnly;
  std::vector<std::string> captions;
};
void PrintTo(const RestoreBoxesCase& c, std::ostream* os) { *os << c.name; }

class RestoreBoxesTest : public OperationTest, public ::testing::WithParamInterface<RestoreBoxesCase> {};

TEST_P(RestoreBoxesTest, AreTheRestoresOwn) {
  const RestoreBoxesCase& c = GetParam();
  sim::Memory backedUp = sim::DefaultMemory();
  if (c.otherInstrument) backedUp.serial_number = backedUp.saved_serial_number = "54321";
  const std::string folder = BackUp(backedUp);
  StartOperatedInstrument(Changed(sim::DefaultMemory()));
  op.Answer(platform::Question::RestoreBackup, IDYES);
  Run(Operation::Restore, folder, c.settingsOnly);

  EXPECT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();
  std::vector<std::string> captions;
  for (const auto& box : op.Boxes()) captions.push_back(box.caption);
  EXPECT_EQ(captions, c.captions);
  for (const auto& box : op.Boxes()) {
    EXPECT_EQ(box.text.find("firmware"), std::string::npos) << box.text;
    EXPECT_EQ(box.text.find("download date"), std::string::npos) << box.text;
  }
  for (const char* updates : {"Finished with cal upload.", "Finished sending TMV540 state.", "firmware download date",
                              "succesfully installed"})
    EXPECT_EQ(op.Log().find(updates), std::string::npos) << updates << "\n" << op.Log();
  EXPECT_NE(op.Log().find("\r\nThe settings are sent."), std::string::npos) << op.Log();
  // Only an instrument that was switched off is waited for.
  const bool switchedOff = c.captions.size() > 1;
  EXPECT_EQ(Wire().find(IdnQuery) != std::string::npos, switchedOff) << Wire();
}

INSTANTIATE_TEST_SUITE_P(
    Restores, RestoreBoxesTest,
    ::testing::Values(RestoreBoxesCase{"Whole", false, false, {"Restore the backup?", "Calibration Restored"}},
                      RestoreBoxesCase{"SettingsOnly", false, true, {"Restore the backup?"}},
                      RestoreBoxesCase{"AnotherInstrument", true, false, {"Restore the backup?"}}),
    CaseName());

// The instrument a restore switched off does not answer: the operator may wait for it again, and
// a restore that ends without it says where the instrument stands and how to send the settings.
struct StaysOffCase {
  const char* name;
  std::vector<int> answers;  // to each "Wait for the TMV540?", in turn
  bool switchedOnAtLast;     // the operator switches it on before the last answer
  UpdateOutcome outcome;
};
void PrintTo(const StaysOffCase& c, std::ostream* os) { *os << c.name; }

class StaysOffTest : public OperationTest, public ::testing::WithParamInterface<StaysOffCase> {};

TEST_P(StaysOffTest, AsksThenSaysWhereItStands) {
  const StaysOffCase& c = GetParam();
  const sim::Memory original = sim::DefaultMemory();
  const std::string folder = BackUp(original);
  StartInstrument(Changed(original));
  op.Answer(platform::Question::CalibrationRestored, IDOK);
  for (const int answer : c.answers) op.Answer(platform::Question::SwitchOn, answer);
  for (std::size_t i = 0; i + 1 < c.answers.size(); ++i) op.WhenShown(platform::Question::SwitchOn, [] {});
  if (c.switchedOnAtLast) op.WhenShown(platform::Question::SwitchOn, [this] { instrument->PressPower(); });
  Run(Operation::Restore, folder, false, true);

  EXPECT_EQ(Outcome(), c.outcome) << op.Log();
  std::size_t questions = 0;
  for (const auto& box : op.Boxes()) {
    if (box.caption != SwitchOnQuestionCaption) continue;
    ++questions;
    EXPECT_EQ(box.flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_NE(box.text.find("its settings are at their defaults until they are sent"), std::string::npos) << box.text;
  }
  EXPECT_EQ(questions, c.answers.size());
  // Twenty identity queries before each question; the settings only once it answers.
  const std::string wire = Wire();
  const auto off = wire.find("$ibr\npoff\n");
  ASSERT_NE(off, std::string::npos) << wire;
  std::string waited;
  for (std::size_t i = 0; i < 20 * c.answers.size(); ++i) waited += IdnQuery;
  EXPECT_TRUE(wire.substr(off + 10).starts_with(waited)) << wire.substr(off);
  const sim::Memory after = instrument->memory();
  EXPECT_EQ(after.calibration, original.calibration);
  if (c.outcome == UpdateOutcome::Finished) {
    EXPECT_EQ(after.settings, original.settings);
    return;
  }
  // Nothing but the wait went after the power-off.
  EXPECT_EQ(wire.substr(off + 10), waited);
  const std::string expected =
      "\r\nThe TMV540 has not come back on since it switched itself off: the settings were "
      "not sent.\r\nThe TMV540 holds the backup's calibration; its settings are at their "
      "defaults until they are sent. Once it is on, send them: tmv540-update restore --port "
      "COM1 --backup " +
      fs::absolute(folder).string() + " --settings-only, or Instrument > Restore... in the window with Settings only.";
  EXPECT_NE(op.Log().find(expected), std::string::npos) << op.Log();
  for (const char* success :
       {"Sending file:\r\ntmv-ste.txt", "The settings are sent.", "Verified", "instrument nothing"})
    EXPECT_EQ(op.Log().find(success), std::string::npos) << success << "\n" << op.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StaysOffTest,
    ::testing::Values(StaysOffCase{"NoEndsIt", {IDNO}, false, UpdateOutcome::BadReply},
                      StaysOffCase{"NobodyToAsk", {IDNOANSWER}, false, UpdateOutcome::BadReply},
                      StaysOffCase{"WaitedOnceMoreInVain", {IDYES, IDNO}, false, UpdateOutcome::BadReply},
                      StaysOffCase{"SwitchedOnThenWaitedFor", {IDYES}, true, UpdateOutcome::Finished},
                      StaysOffCase{"SwitchedOnAtTheSecondQuestion", {IDYES, IDYES}, true, UpdateOutcome::Finished}),
    CaseName());

// A restore stopped on its way says what the instrument holds then: after the power-off, its
// calibration is the backup's and its settings are at their defaults until they are sent.
struct RestoreStopCase {
  const char* name;
  std::string stopAfter;  // the log text after which the operator stops the restore
  // Or the box at which the stop is asked for: the box holds the UI thread, so the worker sees
  // the request once it is answered.
  std::optional<platform::Question> stopAtBox;
  bool switchedOnAgain;  // the operator switches the instrument on after its power-off
  bool settingsToSend;   // the log gives the command that sends the settings
  std::vector<std::string> said;
  std::vector<std::string> notSaid;
};
void PrintTo(const RestoreStopCase& c, std::ostream* os) { *os << c.name; }

const std::string StillToSend = "\r\nThe TMV540 holds the backup's calibration; its settings are at their defaults";

class RestoreStopTest : public OperationTest, public ::testing::WithParamInterface<RestoreStopCase> {};

TEST_P(RestoreStopTest, SaysWhereTheInstrumentStands) {
  const RestoreStopCase& c = GetParam();
  const sim::Memory original = sim::DefaultMemory();
  const std::string folder = BackUp(original);
  if (c.switchedOnAgain)
    StartOperatedInstrument(Changed(original));
  else
    StartInstrument(Changed(original));
  op.Answer(platform::Question::CalibrationRestored, IDOK);
  if (c.stopAtBox) op.WhenShown(*c.stopAtBox, [] { Worker->Terminate(); });
  const sim::Memory before = instrument->memory();
  Requested = {.operation = Operation::Restore,
               .backupFolder = folder,
               .settingsOnly = false,
               .agreed = true,
               .whenEnded = {},
               .operatorName = {}};
  PickPort(SimulatedLineName);
  if (c.stopAtBox) {
    WaitForWorker();
  } else {
    platform::ServeUiRequestsUntil([&] { return op.Log().find(c.stopAfter) != std::string::npos || !Worker; });
    ASSERT_NE(Worker, nullptr) << op.Log();
    StopWorker();
  }

  EXPECT_EQ(Outcome(), UpdateOutcome::Cancelled) << op.Log();
  const std::string command = "tmv540-update restore --port COM1 --backup " + fs::absolute(folder).string() +
                              " --settings-only, or Instrument > Restore... in the window with Settings only.";
  for (const std::string& text : c.said) EXPECT_NE(op.Log().find(text), std::string::npos) << text << "\n" << op.Log();
  for (const std::string& text : c.notSaid)
    EXPECT_EQ(op.Log().find(text), std::string::npos) << text << "\n" << op.Log();
  EXPECT_EQ(op.Log().find(command) != std::string::npos, c.settingsToSend) << op.Log();
  // The instrument was switched off exactly when the log says so.
  EXPECT_EQ(Wire().find("$ibr\npoff\n") != std::string::npos, op.Log().find(SwitchOffLine) != std::string::npos);
  // Stopped before anything was sent: nothing changed.
  if (op.Log().find("Sending file:") == std::string::npos) {
    EXPECT_EQ(instrument->memory(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    StopPoints, RestoreStopTest,
    ::testing::Values(RestoreStopCase{"WhileComparing",
                                      "\r\nComparing the instrument with the backup first...",
                                      std::nullopt,
                                      true,
                                      false,
                                      {"\r\nThe check was stopped after "},
                                      {StillToSend, "Sending file:"}},
                      RestoreStopCase{
                          "BeforeThePowerOff",
                          {},
                          platform::Question::CalibrationRestored,
                          true,
                          true,
                          {"\r\nThe calibration is in the TMV540.\r\nThe restore was stopped before the TMV540 was "
                           "switched off: it holds the backup's calibration, and its settings are as they were. To "
                           "send the backup's settings: "},
                          {SwitchOffLine, StillToSend}},
                      RestoreStopCase{"WhileTheInstrumentIsOff",
                                      SwitchOffLine,
                                      std::nullopt,
                                      false,
                                      true,
                                      {"\r\nThe restore was stopped while the TMV540 was off." + StillToSend +
                                       " until they are sent."},
                                      {"Sending file:\r\ntmv-ste.txt"}},
                      RestoreStopCase{"WhileSendingTheSettings",
                                      "\r\nSending file:\r\ntmv-ste.txt...",
                                      std::nullopt,
                                      true,
                                      true,
                                      {"\r\nThe restore was stopped while the settings were sent." + StillToSend +
                                       ", but for those sent before the end, until they are sent."},
                                      {"The settings are sent.", "Verified"}},
                      RestoreStopCase{"WhileVerifying",
                                      "\r\nChecking the instrument against the backup...",
                                      std::nullopt,
                                      true,
                                      false,
                                      {"\r\nThe settings are sent.", "\r\nThe check was stopped after "},
                                      {StillToSend}}),
    CaseName());

// A backup whose files changed since it was taken is never compared with or sent.
TEST_F(OperationTest, ADamagedArchivedBackupIsRefused) {
  const std::string folder = BackUp(sim::DefaultMemory());
  std::ofstream(fs::path(folder) / "tmv-ste.txt", std::ios::binary | std::ios::app) << "GDES  1 EDITED\r\n";
  StartInstrument(sim::DefaultMemory());
  const sim::Memory before = instrument->memory();
  Run(Operation::Restore, folder, false, true);

  EXPECT_EQ(Outcome(), UpdateOutcome::FileError);
  EXPECT_NE(op.Log().find("\r\nThe backup in " + folder +
                          " is not used, since tmv-ste.txt no longer matches its "
                          "SHA-256."),
            std::string::npos)
      << op.Log();
  EXPECT_EQ(instrument->memory(), before);
  ExpectOnlyQueries();
}

// A backup the archive cannot take is no complete backup: the run ends on it, and the two new
// files stay in the working directory, named as this run's. Nothing is made through a link.
struct ArchiveBlock {
  const char* name;
  void (*block)();
  std::string error;
};
void PrintTo(const ArchiveBlock& c, std::ostream* os) { *os << c.name; }

constexpr char NowhereTarget[] = "/nonexistent-tmv540-archive-target";
const ArchiveBlock ArchiveBlocks[] = {
    {"ArchiveIsAFile", [] { std::ofstream("backups") << "not a folder"; }, "backups is not a folder"},
    {"SerialNumberFolderIsALinkToNothing",
     [] {
       fs::create_directory("backups");
       fs::create_symlink(NowhereTarget, "backups/12345");
     },
     "backups/12345 is a symbolic link"},
};

class ArchiveBlockTest : public OperationTest, public ::testing::WithParamInterface<ArchiveBlock> {};

TEST_P(ArchiveBlockTest, ABackupTheArchiveCannotTakeEndsAsAFailure) {
  const ArchiveBlock& c = GetParam();
  c.block();
  StartInstrument(sim::DefaultMemory());
  Run(Operation::Backup);

  EXPECT_EQ(Outcome(), UpdateOutcome::FileError);
  EXPECT_NE(op.Log().find("\r\nThe backup could not be archived: " + c.error +
                          ".\r\nBoth tmv-cal.txt and tmv-ste.txt in the working directory are this run's new "
                          "backup; the archive does not hold it.  Backup Canceled."),
            std::string::npos)
      << op.Log();
  EXPECT_EQ(op.Log().find("The backup is complete"), std::string::npos) << op.Log();
  EXPECT_TRUE(ReadWorkFile("tmv-cal.txt").starts_with("$dia 1\r\nSNUM 12345")) << ReadWorkFile("tmv-cal.txt");
  EXPECT_NE(ReadWorkFile("tmv-ste.txt"), "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(NowhereTarget)));
  for (const tmv::ArchivedBackup& listed : tmv::ListArchivedBackups()) EXPECT_NE(listed.damage, "") << listed.folder;
}

INSTANTIATE_TEST_SUITE_P(Operations, ArchiveBlockTest, ::testing::ValuesIn(ArchiveBlocks), CaseName());

// A backup folder that lost a file is named as passed over, and the one before it is used.
struct LostFile {
  const char* name;
  Operation operation;
  std::string file;
};
void PrintTo(const LostFile& c, std::ostream* os) { *os << c.name; }

const LostFile LostFiles[] = {
    {"CompareLostState", Operation::Compare, "tmv-ste.txt"},
    {"RestoreLostCalibration", Operation::Restore, "tmv-cal.txt"},
};

class LostFileTest : public OperationTest, public ::testing::WithParamInterface<LostFile> {};

TEST_P(LostFileTest, TheFolderIsNamedAsPassedOver) {
  const LostFile& c = GetParam();
  const sim::Memory original = sim::DefaultMemory();
  const std::string older = BackUp(original);
  const std::string newer = BackUp(original);
  ASSERT_NE(older, newer);
  fs::remove(fs::path(newer) / c.file);
  StartOperatedInstrument(original);
  Run(c.operation, {}, false, true);

  EXPECT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();
  EXPECT_NE(op.Log().find("\r\nPassed over: the backup in " + newer + ", since " + c.file + " is missing."),
            std::string::npos)
      << op.Log();
  EXPECT_NE(op.Log().find(", in " + older + "."), std::string::npos) << op.Log();
  // A restore adds the backup it made first, the newest.
  const auto listed = tmv::ListArchivedBackups();
  const std::size_t first = c.operation == Operation::Restore ? 1 : 0;
  ASSERT_EQ(listed.size(), first + 2);
  EXPECT_EQ(listed[first].folder, newer);
  EXPECT_EQ(listed[first].damage, c.file + " is missing");
}

INSTANTIATE_TEST_SUITE_P(Operations, LostFileTest, ::testing::ValuesIn(LostFiles), CaseName());

TEST(BackupDifferences, NameEachValueThatDiffersAndOnlyThose) {
  const HeldBackup first{.calibration = "$dia 1\r\nSNUM 12345\n$afs 1 1.0\r\n$aco 1 -3\r\n$sef\r\n",
                         .state = "GPMU    TORR\r\nGDES  1 CHAMBER\r\n",
                         .serialNumber = "12345",
                         .serialNumberTyped = false,
                         .folder = {}};
  const HeldBackup second{.calibration = "$dia 1\r\nSNUM 54321\n$afs 1 1.0\r\n$aco 1 -4\r\n$sef\r\n",
                          .state = "GPMU    TORR\r\nNAME    RACK\r\n",
                          .serialNumber = "54321",
                          .serialNumberTyped = false,
                          .folder = {}};
  EXPECT_EQ(tmv::BackupDifferences(first, second, "A", "B"),
            (std::vector<std::string>{"\r\nserial number: A \"12345\", B \"54321\".", "\r\n$aco 1: A \"-3\", B \"-4\".",
                                      "\r\nGDES 1: A \"CHAMBER\", B nothing.", "\r\nNAME: A nothing, B \"RACK\"."}));
  EXPECT_TRUE(tmv::BackupDifferences(first, first, "A", "B").empty());
}

// Lines put into another instrument's settings file, its manifest made to match: a settings-only
// restore refuses the backup, names the line and sends nothing but queries.
struct ForeignLineCase {
  const char* name;
  std::string line;  // put in place of the file's first line, or after its last
  bool replacesFirst;
  std::string reason;  // what the log says of the line
};

void PrintTo(const ForeignLineCase& c, std::ostream* os) { *os << c.name; }

const std::string ArchivedSettings = "GPMU    MBAR\r\nGDES  1 CHAMBER 1\r\nNAME    RACK 1\r\n";

const ForeignLineCase ForeignLines[] = {
    {"CalibrationConstant", "$afs 1 9.9000E+00\r\n", false, "is no settings row"},
    {"SerialNumberCommand", "SNUM 99999\r\n", false, "is no settings row"},
    {"SaveCalibration", "$sef\r\n", false, "is no settings row"},
    {"RepeatedRow", "GDES  1 EDITED\r\n", false, "repeats GDES 1"},
    {"UnknownRow", "GDES 13 EDITED\r\n", false, "is no settings row"},
    {"ControlByte", "GPMU    MB\x1B[2JAR\r\n", true, "holds a control byte in its value"},
    {"CommandAfterACr", "GPMU    MBAR\rSNUM 99999\r\n", true, "holds a control byte in its value"},
    {"RowTooLong", "GPMU    " + std::string(200, 'M') + "\r\n", true, "is longer than a setting can be"},
};

class ForeignLineTest : public OperationTest, public ::testing::WithParamInterface<ForeignLineCase> {};

TEST_P(ForeignLineTest, ASettingsOnlyRestoreRefusesTheBackupAndSendsNothing) {
  const ForeignLineCase& c = GetParam();
  // The backup of serial number 54321, with its settings file as edited and a manifest to match.
  const std::string settings =
      c.replacesFirst ? c.line + ArchivedSettings.substr(ArchivedSettings.find('\n') + 1) : ArchivedSettings + c.line;
  std::string calibration = FullCalibration();
  calibration.replace(calibration.find("SNUM 12345"), 10, "SNUM 54321");
  std::string error;
  const std::string folder =
      tmv::ArchiveHeldBackup({.calibration = calibration,
                              .state = settings,
                              .serialNumber = "54321",
                              .serialNumberTyped = false,
                              .folder = {}},
                             {"092 02/11/01 09:30, downloaded on 15Nov02", ""}, 1700000000, error);
  ASSERT_FALSE(folder.empty()) << error;
  // Its sums match, yet the archive lists it as damaged, naming the line.
  const std::string misfit =
      "line " + std::to_string(c.replacesFirst ? 1 : 4) + " of tmv-ste.txt, " + Escaped(c.line) + ", " + c.reason;
  EXPECT_EQ(tmv::InspectBackup(folder)->damage, misfit);
  StartInstrument(sim::DefaultMemory());
  const sim::Memory before = instrument->memory();
  Run(Operation::Restore, folder, true, true);

  EXPECT_EQ(Outcome(), UpdateOutcome::FileError);
  EXPECT_NE(op.Log().find("\r\nThe backup in " + folder + " is not used, since " + misfit + "."), std::string::npos)
      << op.Log();
  EXPECT_EQ(instrument->memory(), before);
  EXPECT_EQ(Wire(), Handshake + "snum?\n" + '\0');
}

INSTANTIATE_TEST_SUITE_P(Lines, ForeignLineTest, ::testing::ValuesIn(ForeignLines), CaseName());

// The manifest keeps the firmware's fields whole, and what the instrument said as text.
TEST_F(OperationTest, TheManifestKeepsTheFirmwareWholeAndEscapesWhatIsNoText) {
  std::string error;
  const std::string folder = tmv::ArchiveHeldBackup(
      {.calibration = FullCalibration(), .state = "GPMU    MBAR\r\n", .serialNumber = "12345\x9B", .folder = {}},
      {"093 03/06/02 14:51\x1B[2J, downloaded on 15Nov02", "093\r\n03/06/02 14:51\x1B[2J\r\n15Nov02\r\n"}, 1700000000,
      error);
  ASSERT_FALSE(folder.empty()) << error;
  const std::string manifest = ReadWorkFile((fs::path(folder) / "manifest.txt").string());
  const std::optional<tmv::ArchivedBackup> archived = tmv::InspectBackup(folder);

  EXPECT_NE(manifest.find("\nSerial number: 12345\\x9B\n"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\nFirmware: 093 03/06/02 14:51\\x1B[2J, downloaded on 15Nov02\n"), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("\nIdentity reply: \"093\\r\\n03/06/02 14:51\\x1B[2J\\r\\n15Nov02\\r\\n\"\n"),
            std::string::npos)
      << manifest;
  ASSERT_TRUE(archived);
  EXPECT_EQ(archived->firmware, "093 03/06/02 14:51\\x1B[2J, downloaded on 15Nov02");
  for (const char c : manifest) EXPECT_FALSE(ControlByte(c) && c != '\n') << manifest;
}

}  // namespace

namespace {

// The one record the runs so far left of `operation`, read back from the archive.
tmv::RunRecord RecordOf(const std::string& operation) {
  std::optional<tmv::RunRecord> found;
  for (const tmv::KeptRecord& kept : tmv::ListRecords("backups")) {
    EXPECT_EQ(kept.damage, "") << kept.path;
    if (kept.record && kept.record->operation == operation) {
      EXPECT_FALSE(found) << "two records of a " << operation;
      found = kept.record;
    }
  }
  EXPECT_TRUE(found) << "no record of a " << operation;
  return found.value_or(tmv::RunRecord{});
}

const tmv::RecordedValue* ValueNamed(const tmv::RunRecord& record, const std::string& name) {
  for (const tmv::RecordedValue& value : record.values)
    if (value.name == name) return &value;
  ADD_FAILURE() << "no value " << name;
  return nullptr;
}

TEST_F(OperationTest, ACompareRecordsTheInstrumentAsFoundBesideTheBackup) {
  const sim::Memory original = sim::DefaultMemory();
  const std::string folder = BackUp(original);
  StartInstrument(Changed(original));
  Run(Operation::Compare);
  ASSERT_EQ(Outcome(), UpdateOutcome::VerificationFailed) << op.Log();

  const tmv::RunRecord r = RecordOf("compare");
  EXPECT_EQ(r.outcome, "2 values differ from the backup");
  EXPECT_EQ(r.exitStatus, tmv::ExitVerificationFailed);
  EXPECT_EQ(r.operatorName, std::nullopt);  // none was given
  EXPECT_EQ(r.backupUsed, folder);
  EXPECT_EQ(r.backupMade, std::nullopt);
  EXPECT_EQ(r.firmwareAfter, r.firmwareBefore);
  EXPECT_EQ(r.Differences(), 2);
  const tmv::RecordedValue* afs = ValueNamed(r, "$afs 1");
  ASSERT_NE(afs, nullptr);
  EXPECT_EQ(afs->asFound, "2.5000E+00");
  EXPECT_EQ(afs->asLeft, "2.5000E+00");
  EXPECT_EQ(afs->backup, original.calibration.at("$afs 1"));
  EXPECT_EQ(afs->matches, false);
}

// A restore keeps the instrument as it found it in a backup of its own before it sends anything;
// the record names both folders, and the values as found are the overwritten ones.
TEST_F(OperationTest, ARestoreBacksTheInstrumentUpFirstAndRecordsBothFolders) {
  const sim::Memory original = sim::DefaultMemory();
  const std::string sent = BackUp(original);
  StartOperatedInstrument(Changed(original));
  Run(Operation::Restore, {}, false, true);
  ASSERT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();

  const tmv::RunRecord r = RecordOf("restore");
  EXPECT_EQ(r.backupUsed, sent);
  ASSERT_TRUE(r.backupMade);
  EXPECT_NE(*r.backupMade, sent);
  const std::optional<tmv::ArchivedBackup> before = tmv::InspectBackup(*r.backupMade);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->damage, "");
  EXPECT_EQ(before->purpose, tmv::BeforeRestorePurpose);
  HeldBackup held;
  std::string error;
  ASSERT_TRUE(tmv::LoadArchivedBackup(*before, held, error)) << error;
  EXPECT_EQ(CalibrationIn(held.calibration, 0), std::optional<std::string_view>("2.5000E+00"));
  // The log said so before anything was sent.
  EXPECT_LT(op.Log().find("The backup is also kept in " + *r.backupMade), op.Log().find("Sending file:"));
  const tmv::RecordedValue* afs = ValueNamed(r, "$afs 1");
  ASSERT_NE(afs, nullptr);
  EXPECT_EQ(afs->asFound, "2.5000E+00");
  EXPECT_EQ(afs->asLeft, original.calibration.at("$afs 1"));
  EXPECT_EQ(afs->matches, true);
  EXPECT_EQ(r.Differences(), 0);
}

// The copy a restore keeps of what it overwrote is never the backup a later run takes by default:
// a comparison after the restore compares with what was restored, and a second restore would not
// undo the first.
TEST_F(OperationTest, ARestoresOwnCopyIsNotTheNewestBackupToUse) {
  const sim::Memory original = sim::DefaultMemory();
  const std::string sent = BackUp(original);
  StartOperatedInstrument(Changed(original));
  Run(Operation::Restore, {}, false, true);
  ASSERT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();
  ASSERT_TRUE(RecordOf("restore").backupMade);

  StartInstrument(instrument->memory());
  Run(Operation::Compare);
  EXPECT_EQ(Outcome(), UpdateOutcome::Finished) << op.Log();
  EXPECT_EQ(Result()->backupFolder, sent);
}

TEST_F(OperationTest, ACancelledRestoreLeavesARecordThatSaysSo) {
  const sim::Memory original = sim::DefaultMemory();
  const std::string folder = BackUp(original);
  StartInstrument(Changed(original));
  op.Answer(platform::Question::RestoreBackup, IDNO);
  Run(Operation::Restore, folder);
  ASSERT_EQ(Outcome(), UpdateOutcome::Cancelled) << op.Log();

  const tmv::RunRecord r = RecordOf("restore");
  EXPECT_EQ(r.outcome, "cancelled by the operator");
  EXPECT_EQ(r.exitStatus, tmv::ExitCancelled);
  EXPECT_EQ(r.backupMade, std::nullopt);  // nothing was sent, so nothing needed keeping
  // What the preview read is what the instrument held, and still holds.
  const tmv::RecordedValue* afs = ValueNamed(r, "$afs 1");
  ASSERT_NE(afs, nullptr);
  EXPECT_EQ(afs->asFound, "2.5000E+00");
  EXPECT_EQ(afs->asLeft, "2.5000E+00");
}

// A run whose record cannot be kept says so and never ends as a success.
struct RecordBlock {
  const char* name;
  void (*block)();
};
void PrintTo(const RecordBlock& c, std::ostream* os) { *os << c.name; }

const RecordBlock RecordBlocks[] = {
    {"RecordsIsAFile",
     [] {
       fs::create_directories("backups/12345");
       std::ofstream("backups/12345/records") << "";
     }},
    {"RecordsIsALink",
     [] {
       fs::create_directories("backups/12345");
       fs::create_directory("elsewhere");
       fs::create_directory_symlink(fs::absolute("elsewhere"), "backups/12345/records");
     }},
};

class RecordBlockTest : public OperationTest, public ::testing::WithParamInterface<RecordBlock> {};

TEST_P(RecordBlockTest, TheRunSaysSoAndDoesNotEndWell) {
  GetParam().block();
  StartInstrument(sim::DefaultMemory());
  Run(Operation::Backup);
  ASSERT_TRUE(Result());
  EXPECT_EQ(Result()->outcome, UpdateOutcome::Finished);  // the backup itself is whole
  EXPECT_NE(Result()->recordFailure, "");
  EXPECT_NE(op.Log().find("\r\nThe record of this run could not be written: backups/12345/records "), std::string::npos)
      << op.Log();
  const tmv::Ending ending = tmv::EndingOf(*Result());
  EXPECT_EQ(ending.status, tmv::ExitFileError);
  EXPECT_EQ(ending.sentence, "the backup is complete, but its record could not be written");
  EXPECT_TRUE(!fs::exists("elsewhere") || fs::is_empty("elsewhere"));
}

INSTANTIATE_TEST_SUITE_P(Blocks, RecordBlockTest, ::testing::ValuesIn(RecordBlocks), CaseName());

}  // namespace
