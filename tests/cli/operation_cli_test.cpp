// The operations between updates, run as a technician runs them against the simulated TMV540, on
// simulated time: each ending has its exit status, a line the technician must see, and what it
// must not do (write to the instrument, show an update's questions or instructions, leave no
// transcript). A stop in the middle of the work needs the real clock and a real line.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "case_name.h"
#include "cli_process.h"
#include "engine/backup_archive.h"
#include "engine/held_backup.h"
#include "engine_fixture.h"
#include "instrument.h"
#include "instrument_backup.h"
#include "program_instrument.h"
#include "screen_text.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The simulator's instrument with one setting and one calibration constant changed since its
// backup.
sim::Memory Changed() {
  sim::Memory memory = sim::DefaultMemory();
  memory.settings.at("GDES 1") = "CHANGED";
  memory.calibration.at("$afs 1") = "1.2345E+00";
  return memory;
}

// Another instrument, set up otherwise: its serial number, a constant and settings of its own.
sim::Memory SecondInstrument() {
  sim::Memory memory = sim::DefaultMemory();
  memory.serial_number = memory.saved_serial_number = "23456";
  memory.calibration.at("$afs 1") = memory.saved_calibration.at("$afs 1") = "5.5000E-01";
  memory.settings.at("GDES 1") = "SECOND";
  memory.settings.at("GPMU") = "TORR";
  return memory;
}

// A backup in the archive before the run.
struct Archived {
  sim::Memory memory = sim::DefaultMemory();
  bool damaged = false;  // a file edited since: it no longer matches its manifest
};

// What the instrument's memory must be after the run.
enum class After {
  Unchanged,        // and nothing but queries reached it
  Restored,         // every value of the newest archived backup, and no download date sent
  CalibrationOnly,  // the newest archived backup's calibration, and none of its settings
  SettingsCopied,   // the archived backup's settings; its own calibration and serial number
};

struct Case {
  const char* name;
  // After the program's name. On the port, "--port" and "--workdir" follow. "{backup N}" stands
  // for the folder of the Nth archived backup, "{work}" for the working directory.
  std::vector<std::string> args;
  bool onPort = true;
  sim::Memory instrument = sim::DefaultMemory();
  std::vector<std::string> faults = {};  // tmv540-sim's --fault values
  std::vector<Archived> archive = {};
  CliProcess::Input input = CliProcess::Input::None;
  std::function<void(CliProcess&)> operatorPart = nullptr;
  int status = 0;
  std::vector<std::string> shown = {};     // lines the technician must see
  std::vector<std::string> notShown = {};  // an update's questions and instructions, above all
  After after = After::Unchanged;
  bool backupWritten = false;  // the backup files, byte for byte, in the working directory and the archive
  std::size_t widest = 0;      // when set, no line of the output is wider
  // A stop while the work goes on races the work: it runs on a scaled real clock, against an
  // instrument on a pseudo-terminal.
  bool realClock = false;
  // Puts something in the working directory before the run.
  std::function<void(const fs::path& work)> prepare = nullptr;
  // The operator at the instrument switches it on again after a restore's power-off.
  bool switchedOnAgain = true;
};

const std::vector<std::string> UpdatesOwn = {"Update TMV540 firmware?", "Prepare your system", "Erase TMV540 Firmware?",
                                             "To upload firmware"};

// One Ctrl-C, as a signal from outside, once `logged` is shown.
std::function<void(CliProcess&)> InterruptAt(const std::string& logged) {
  return [logged](CliProcess& cli) {
    ASSERT_TRUE(cli.WaitFor(logged)) << cli.Output();
    cli.Interrupt();
  };
}

const Case Cases[] = {
    {.name = "IdentifyShowsFirmwareAndSerialNumber",
     .args = {"identify"},
     .shown = {"Installed firmware: 092", "Serial number: 12345.", "Result: the TMV540 answered (exit status 0)."},
     .notShown = UpdatesOwn},
    {.name = "IdentifyOfASilentInstrument",
     .args = {"identify"},
     .faults = {"silent"},
     .status = 4,
     .shown = {"No Reply from TMV540.", "Result: no reply, or a wrong one, from the instrument (exit status 4)."}},
    {.name = "BackupAlone",
     .args = {"backup"},
     .shown = {"The backup is complete: backups/12345/", "Result: the backup is complete (exit status 0)."},
     .notShown = {"Update TMV540 firmware?", "Erase TMV540 Firmware?", "AT THE INSTRUMENT", "To upload firmware"},
     .backupWritten = true},
    {.name = "BackupStoppedAtItsOwnQuestion",
     .args = {"backup"},
     .input = CliProcess::Input::Terminal,
     .operatorPart =
         [](CliProcess& cli) {
           ASSERT_TRUE(cli.WaitFor("Now storing TMV540 state")) << cli.Output();
           cli.Type("\x03");
           AtBox(cli, "Stop the backup?", "y\n");
         },
     .status = 1,
     .shown = {"A backup is running.", "Stopping the backup.", "Result: cancelled by the operator (exit status 1)."},
     .realClock = true},
    // One Ctrl-C: asked on a terminal, where No lets the run go on; without anyone to ask, it
    // stops at once, and a restore stopped in its comparison has sent nothing.
    {.name = "BackupGoesOnAfterCtrlCAnsweredNo",
     .args = {"backup"},
     .input = CliProcess::Input::Terminal,
     .operatorPart =
         [](CliProcess& cli) {
           ASSERT_TRUE(cli.WaitFor("Now storing TMV540 state")) << cli.Output();
           cli.Type("\x03");
           AtBox(cli, "Stop the backup?", "n\n");
         },
     .shown = {"The backup is complete: backups/12345/", "Result: the backup is complete (exit status 0)."},
     .realClock = true},
    {.name = "BackupStoppedByOneCtrlCWithoutATerminal",
     .args = {"backup"},
     .operatorPart = InterruptAt("Now storing TMV540 state"),
     .status = 1,
     .shown = {"(end of input: no answer; the backup stops here)", "Stopping the backup.",
               "Result: cancelled by the operator (exit status 1)."},
     .realClock = true},
    {.name = "RestoreStoppedAtItsQuestionOnATerminal",
     .args = {"restore", "--yes"},
     .instrument = Changed(),
     .archive = {{}},
     .input = CliProcess::Input::Terminal,
     .operatorPart =
         [](CliProcess& cli) {
           ASSERT_TRUE(cli.WaitFor("Comparing the instrument with the backup first")) << cli.Output();
           cli.Type("\x03");
           AtBox(cli, "Stop the restore?", "y\n");
         },
     .status = 1,
     .shown = {"Stopping the restore.", "Result: cancelled by the operator (exit status 1)."},
     .realClock = true},
    {.name = "RestoreStoppedByOneCtrlCWithoutATerminal",
     .args = {"restore", "--yes"},
     .instrument = Changed(),
     .archive = {{}},
     .operatorPart = InterruptAt("Comparing the instrument with the backup first"),
     .status = 1,
     .shown = {"there is no terminal to ask you on. So the restore stops here.", "Stopping the restore.",
               "Result: cancelled by the operator (exit status 1)."},
     .realClock = true},
    {.name = "RestoreStoppedByOneCtrlCInTheBackground",
     .args = {"restore", "--yes"},
     .instrument = Changed(),
     .archive = {{}},
     .input = CliProcess::Input::Background,
     .operatorPart = InterruptAt("Comparing the instrument with the backup first"),
     .status = 1,
     .shown = {"this run is in the background of its shell, where it cannot ask you. So the restore stops here.",
               "Stopping the restore.", "Result: cancelled by the operator (exit status 1)."},
     .realClock = true},
    {.name = "CompareWithoutDifference",
     .args = {"compare"},
     .archive = {{}},
     .shown = {"The instrument matches the backup: serial number, 38 of 38 calibration constants and",
               "Result: the instrument matches the backup (exit status 0)."},
     .notShown = UpdatesOwn},
    {.name = "CompareFindsASettingAndAConstant",
     .args = {"compare"},
     .instrument = Changed(),
     .archive = {{}},
     .status = 6,
     .shown = {"GDES 1: backup \"CHAMBER 1\", instrument \"CHANGED\".",
               "$afs 1: backup \"9.9000E-01\", instrument \"1.2345E+00\".",
               "Result: 2 values differ from the backup (exit status 6)."},
     .notShown = UpdatesOwn},
    {.name = "ALinkInPlaceOfTheLockIsRefused",
     .args = {"identify"},
     .status = 7,
     .shown = {"is not used: .tmv540-update.lock there is a symbolic link, not a lock file of this program.",
               "Result: the working directory's lock file is not this program's (exit status 7)."},
     .prepare = [](const fs::path& work) { fs::create_symlink(work / "elsewhere", work / ".tmv540-update.lock"); }},
    {.name = "CompareWithoutAnArchivedBackup",
     .args = {"compare"},
     .status = 5,
     .shown = {"No archived backup of serial number 12345 to use in backups.",
               "Result: no sound backup to compare with (exit status 5)."}},
    {.name = "CompareRefusesADamagedBackup",
     .args = {"compare"},
     .archive = {{.damaged = true}},
     .status = 5,
     .shown = {"since tmv-ste.txt no longer matches its SHA-256.",
               "No archived backup of serial number 12345 to use in backups."}},
    {.name = "RestoreAnsweredNo",
     .args = {"restore"},
     .instrument = Changed(),
     .archive = {{}},
     .input = CliProcess::Input::Terminal,
     .operatorPart = [](CliProcess& cli) { AtBox(cli, "Restore the backup?", "n\n"); },
     .status = 1,
     .shown = {"2 of the values compared differ.", "Nothing was sent.  Restore Canceled.",
               "Result: cancelled by the operator (exit status 1)."},
     .notShown = UpdatesOwn},
    {.name = "RestoreWithNobodyToAsk",
     .args = {"restore"},
     .instrument = Changed(),
     .archive = {{}},
     .status = 1,
     .shown = {"(end of input: no answer; --yes sends the backup without asking)",
               "Result: cancelled at a question nobody could answer (exit status 1)."}},
    {.name = "RestoreAgreedBeforehand",
     .args = {"restore", "--yes"},
     .instrument = Changed(),
     .archive = {{}},
     .shown = {"Yes, agreed beforehand.", "AT THE INSTRUMENT",
               "Verified: serial number, 38 of 38 calibration constants and",
               "Result: the restore finished and the instrument verified (exit status 0)."},
     .notShown = UpdatesOwn,
     .after = After::Restored},
    {.name = "RestoreOfAnInstrumentThatStaysOff",
     .args = {"restore", "--yes"},
     .instrument = Changed(),
     .archive = {{}},
     .status = 4,
     .shown = {"--- Calibration Restored ---", "OK (--yes)",
               "Not answered: \"Wait for the TMV540?\": only you can switch the TMV540 on again",
               "The TMV540 has not come back on since it switched itself off: the settings were not sent.",
               "The TMV540 holds the backup's calibration; its settings are at their defaults until they are sent.",
               " --settings-only, or Instrument > Restore...",
               "Result: no reply, or a wrong one, from the instrument (exit status 4)."},
     .notShown = {"Upload Complete", "Reboot TMV", "Finished sending TMV540 state.", "instrument nothing", "Verified"},
     .after = After::CalibrationOnly,
     .switchedOnAgain = false},
    {.name = "RestoreOfSettingsAlone",
     .args = {"restore", "--yes", "--settings-only"},
     .instrument = Changed(),
     .archive = {{}},
     .shown = {"The calibration and the serial number of serial number 12345 stay as they are.",
               "Result: the restore finished and the instrument verified (exit status 0)."},
     .after = After::SettingsCopied},
    {.name = "RestoreSetsUpASecondInstrumentLikeTheFirst",
     .args = {"restore", "--yes", "--backup", "{backup 0}"},
     .archive = {{.memory = SecondInstrument()}},
     .shown = {"The TMV540 on the line is serial number 12345. Against the backup of serial number 23456",
               "The calibration and the serial number of serial number 12345 stay as they are.",
               "Result: the restore finished and the instrument verified (exit status 0)."},
     .notShown = UpdatesOwn,
     .after = After::SettingsCopied},
    // Refused before the port is opened: a silent instrument would end it with status 4.
    {.name = "RestoreRefusesADamagedBackup",
     .args = {"restore", "--yes", "--backup", "{backup 0}"},
     .faults = {"silent"},
     .archive = {{.damaged = true}},
     .status = 5,
     .shown = {"Not started: the backup in ",
               " is damaged and not restored: tmv-ste.txt no longer matches its SHA-256.",
               "Result: no sound backup to send, or it could not all be sent (exit status 5)."},
     .notShown = {"No Reply from TMV540."}},
    {.name = "CompareRefusesANamedFolderWithoutABackup",
     .args = {"compare", "--backup", "{work}"},
     .faults = {"silent"},
     .status = 5,
     .shown = {"Not started: no backup in .: it needs tmv-cal.txt and tmv-ste.txt.",
               "Result: no sound backup to compare with (exit status 5)."},
     .notShown = {"No Reply from TMV540."}},
    {.name = "BackupsShowsEachWithItsFiles",
     .args = {"backups", "--workdir", "{work}"},
     .onPort = false,
     .archive = {{}, {.memory = SecondInstrument(), .damaged = true}},
     .shown = {"SERIAL  MADE                 FIRMWARE  FILES    FOLDER", "  092       DAMAGED  ",
               "  DAMAGED: tmv-ste.txt no longer matches its SHA-256", "  092       match    "},
     .notShown = {"   - "},  // no note, not even "-", under a backup that has none to say
     .widest = 80},
    {.name = "DiffOfTwoBackups",
     .args = {"diff", "{backup 0}", "{backup 1}"},
     .onPort = false,
     .archive = {{}, {.memory = Changed()}},
     .status = 6,
     .shown = {"first:  ", "second: ", "GDES 1: first \"CHAMBER 1\", second \"CHANGED\".",
               "$afs 1: first \"9.9000E-01\", second \"1.2345E+00\".",
               "Result: 2 values differ between the two backups (exit status 6)."}},
    {.name = "DiffOfABackupWithItself",
     .args = {"diff", "{backup 0}", "{backup 0}"},
     .onPort = false,
     .archive = {{}},
     .shown = {"Result: the two backups hold the same values (exit status 0)."}},
    {.name = "DiffRefusesADamagedBackup",
     .args = {"diff", "{backup 0}", "{backup 1}"},
     .onPort = false,
     .archive = {{}, {.damaged = true}},
     .status = 5,
     .shown = {"is damaged and not compared: tmv-ste.txt no longer matches its SHA-256."}},
    {.name = "AnOptionOfAnotherOperation",
     .args = {"compare", "--settings-only"},
     .status = 2,
     .shown = {"--settings-only is no option of compare."}},
};

// A case is named by its name alone, in the test's name and in its failures.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The exchanges' own switches, which set nothing in the instrument's memory: the identity
// exchange's verbosity, the calibration queries' diagnostic mode and converter mode.
bool Query(const sim::Received& item) {
  static const std::vector<std::string> switches = {"", "VERB 1", "VERB 0", "$dia 1", "$dia 0", "$2FC 0 2"};
  return item.kind == sim::Received::Kind::Command &&
         (item.text.find('?') != std::string::npos ||
          std::find(switches.begin(), switches.end(), item.text) != switches.end());
}

class OperationCli : public ::testing::TestWithParam<Case> {
 protected:
  // Keeps a backup of an instrument holding `memory` in the archive of the working directory, as
  // a run made at `made` keeps it; returns its folder.
  std::string Archive(const Archived& archived, std::time_t made) const {
    const fs::path previous = fs::current_path();
    fs::current_path(work_.Path());
    const HeldBackup held{.calibration = CalibrationFileOf(archived.memory),
                          .state = StateFileOf(archived.memory),
                          .serialNumber = archived.memory.serial_number,
                          .serialNumberTyped = false,
                          .folder = {}};
    std::string error;
    const std::string folder =
        tmv::ArchiveHeldBackup(held, {.firmware = "092 02/11/01 09:30", .reply = {}}, made, error);
    fs::current_path(previous);
    EXPECT_FALSE(folder.empty()) << error;
    const fs::path path = work_.Path() / folder;
    if (archived.damaged) std::ofstream(path / "tmv-ste.txt", std::ios::app) << "GPMU    PA\r\n";
    return path.string();
  }

  std::string WorkFile(const fs::path& name) const {
    std::ifstream in(work_.Path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The transcript files the run left, named after its kind.
  std::vector<fs::path> Transcripts() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(work_.Path()))
      if (std::regex_match(entry.path().filename().string(), std::regex("tmv-.*\\.log"))) found.push_back(entry.path());
    return found;
  }

  TempFolder work_;
  TempFolder instrument_;  // where the simulated instrument is set up, and leaves what it was left with
};

TEST_P(OperationCli, EndsWithItsOwnStatus) {
  const Case& c = GetParam();
  std::vector<std::string> simulatorOptions;
  if (c.switchedOnAgain) simulatorOptions.push_back("--auto-operator");
  for (const std::string& fault : c.faults) simulatorOptions.insert(simulatorOptions.end(), {"--fault", fault});
  std::unique_ptr<sim::Instrument> realLine;
  std::unique_ptr<program_instrument::Setup> simulated;
  std::string port;
  std::vector<std::pair<std::string, std::string>> clock;
  if (c.realClock) {
    sim::Options options;
    options.memory = c.instrument;
    options.auto_operator = c.switchedOnAgain;
    std::string error;
    for (const std::string& fault : c.faults) ASSERT_TRUE(options.device.faults.Apply(fault, error)) << error;
    port = (work_.Path() / "ttyTMV540").string();
    options.link_path = port;
    realLine = std::make_unique<sim::Instrument>(options);
    ASSERT_TRUE(realLine->Start(error)) << error;
    clock = {{"TMV_TEST_TIME_SCALE", std::to_string(TestTimeScale())}};
  } else {
    simulated =
        std::make_unique<program_instrument::Setup>(instrument_.Path() / "instrument", c.instrument, simulatorOptions);
    port = program_instrument::Port;
    clock = {{program_instrument::Variable, simulated->Folder().string()}};
  }

  std::vector<std::string> folders;
  const std::time_t now = std::time(nullptr);
  for (std::size_t i = 0; i < c.archive.size(); ++i)
    folders.push_back(Archive(c.archive[i], now - static_cast<std::time_t>(3600 * (c.archive.size() - i))));

  std::vector<std::string> args;
  for (std::string arg : c.args) {
    if (arg == "{work}") arg = work_.Path().string();
    if (arg.starts_with("{backup ")) arg = folders.at(std::stoul(arg.substr(8)));
    args.push_back(arg);
  }
  if (c.onPort) args.insert(args.end(), {"--port", port, "--workdir", work_.Path().string()});
  if (c.prepare) c.prepare(work_.Path());
  CliProcess cli(args, c.input, clock);
  if (c.operatorPart) c.operatorPart(cli);
  ASSERT_EQ(cli.ExitStatus(), c.status) << cli.Output();

  const std::string screen = Unbroken(cli.Output());
  for (const std::string& text : c.shown) EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  for (const std::string& text : c.notShown) EXPECT_EQ(screen.find(text), std::string::npos) << text << "\n" << screen;
  if (c.widest > 0) {
    const std::string work = work_.Path().string() + "/";
    for (std::string line : ScreenLines(cli.Output())) {
      // Folders as a run in the working directory names them.
      if (const auto at = line.find(work); at != std::string::npos) line.erase(at, work.size());
      EXPECT_LE(line.size(), c.widest) << line;
    }
  }

  const sim::Memory after = realLine ? realLine->memory() : simulated->MemoryAfter();
  const std::vector<sim::Received> received = realLine ? realLine->Received() : simulated->Received();
  switch (c.after) {
    case After::Unchanged:
      EXPECT_EQ(after, c.instrument);
      for (const sim::Received& item : received) EXPECT_TRUE(Query(item)) << item.raw;
      break;
    case After::Restored: {
      const sim::Memory& backup = c.archive.back().memory;
      EXPECT_EQ(after.serial_number, backup.serial_number);
      ExpectPlainValuesBack(backup.calibration, after.calibration);
      ExpectPlainValuesBack(backup.settings, after.settings);
      // The firmware stays as it is, and so does its download date: "FDAT?" only asks for it.
      EXPECT_EQ(after.download_date, c.instrument.download_date);
      for (const sim::Received& item : received) EXPECT_FALSE(item.text.starts_with("FDAT ")) << item.text;
      break;
    }
    case After::CalibrationOnly: {
      const sim::Memory& backup = c.archive.back().memory;
      ExpectPlainValuesBack(backup.calibration, after.calibration);
      // Off, it was sent none of them.
      EXPECT_EQ(after.settings, c.instrument.settings);
      break;
    }
    case After::SettingsCopied:
      EXPECT_EQ(after.serial_number, c.instrument.serial_number);
      EXPECT_EQ(after.saved_serial_number, c.instrument.saved_serial_number);
      EXPECT_EQ(after.calibration, c.instrument.calibration);
      EXPECT_EQ(after.saved_calibration, c.instrument.saved_calibration);
      ExpectPlainValuesBack(c.archive.back().memory.settings, after.settings);
      break;
  }

  if (c.backupWritten) {
    const std::vector<tmv::ArchivedBackup> kept =
        tmv::ListArchivedBackups((work_.Path() / tmv::ArchiveFolder).string());
    ASSERT_EQ(kept.size(), 1u);
    for (const fs::path& folder : {fs::path(), fs::path(kept[0].folder).lexically_relative(work_.Path())}) {
      EXPECT_EQ(WorkFile(folder / "tmv-cal.txt"), CalibrationFileOf(c.instrument)) << folder;
      EXPECT_EQ(WorkFile(folder / "tmv-ste.txt"), StateFileOf(c.instrument)) << folder;
    }
    // The log's last line before the result names the archive folder.
    std::vector<std::string> lines;
    for (const std::string& text : ScreenLines(cli.Output()))
      if (!text.empty() && !text.starts_with("[")) lines.push_back(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "The backup is complete: " + fs::path(kept[0].folder).lexically_relative(work_.Path()).string() + ".");
  }

  // A run on the port keeps one transcript, named after its kind, whole to its result; an
  // offline command or a mistake on the command line keeps none.
  const std::vector<fs::path> transcripts = Transcripts();
  if (!c.onPort || c.status == 2) {
    EXPECT_TRUE(transcripts.empty());
    return;
  }
  ASSERT_EQ(transcripts.size(), 1u) << cli.Output();
  EXPECT_TRUE(transcripts[0].filename().string().starts_with("tmv-" + c.args[0] + "-")) << transcripts[0];
  const std::string transcript = WorkFile(transcripts[0].filename());
  EXPECT_TRUE(std::regex_search(transcript, std::regex("\\d\\d:\\d\\d:\\d\\d Result: [^\n]* \\(exit status " +
                                                       std::to_string(c.status) + "\\)\\.\n$")))
      << transcript;
}

INSTANTIATE_TEST_SUITE_P(Cases, OperationCli, ::testing::ValuesIn(Cases), CaseName());

}  // namespace
