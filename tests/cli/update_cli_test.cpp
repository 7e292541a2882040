// tmv540-update against the simulated TMV540, run as a technician runs it: on a terminal whose
// keys the test types, or from a script without one. The whole update must leave byte-exact
// backups and the instrument as it was; every other ending must have its own exit status. The
// endings run on simulated time; the whole update, a stop while the work goes on and a busy port
// need the real line and a scaled real clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "cli_process.h"
#include "engine_fixture.h"
#include "firmware/firmware.h"
#include "firmware_file.h"
#include "instrument.h"
#include "instrument_backup.h"
#include "platform/serial.h"
#include "program_instrument.h"
#include "screen_text.h"
#include "temp_folder.h"
#include "testing/scaled_time.h"

namespace fs = std::filesystem;

namespace {

// Enter at both start-up questions: Yes, then OK.
void Start(CliProcess& cli) {
  AtBox(cli, "Update TMV540 firmware?", "\n");
  AtBox(cli, "Prepare your system", "\n");
}

class UpdateCli : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTimeScale(TestTimeScale());
    line_ = (work_.Path() / "ttyTMV540").string();
  }

  std::unique_ptr<sim::Instrument> StartInstrument(sim::Options options) {
    options.auto_operator = true;
    options.link_path = line_;
    auto instrument = std::make_unique<sim::Instrument>(std::move(options));
    std::string error;
    EXPECT_TRUE(instrument->Start(error)) << error;
    return instrument;
  }

  // The transcript files the run left in its working directory.
  std::vector<std::string> Transcripts() const {
    std::vector<std::string> transcripts;
    for (const auto& entry : fs::directory_iterator(work_.Path()))
      if (entry.path().filename().string().starts_with("tmv-update-"))
        transcripts.push_back(WorkFile(entry.path().filename()));
    return transcripts;
  }

  // On the real line and a scaled real clock.
  std::unique_ptr<CliProcess> Run(CliProcess::Input input, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--port", line_, "--workdir", work_.Path().string()};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<CliProcess>(
        args, input,
        std::vector<std::pair<std::string, std::string>>{{"TMV_TEST_TIME_SCALE", std::to_string(TestTimeScale())}});
  }

  // On simulated time, against a simulated instrument with tmv540-sim's `options`, whose operator
  // works its front panel as the log asks.
  std::unique_ptr<CliProcess> RunSimulated(const std::vector<std::string>& options, CliProcess::Input input,
                                           std::vector<std::string> more = {}) {
    std::vector<std::string> simulator = {"--auto-operator"};
    simulator.insert(simulator.end(), options.begin(), options.end());
    simulated_ = std::make_unique<program_instrument::Setup>(instrument_.Path(), sim::DefaultMemory(), simulator);
    std::vector<std::string> args = {"--port", program_instrument::Port, "--workdir", work_.Path().string()};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<CliProcess>(args, input,
                                        std::vector<std::pair<std::string, std::string>>{
                                            {program_instrument::Variable, simulated_->Folder().string()}});
  }

  std::string WorkFile(const std::string& name) const {
    std::ifstream in(work_.Path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The transcript file the run left in its working directory.
  std::string Transcript() const {
    for (const auto& entry : fs::directory_iterator(work_.Path()))
      if (entry.path().filename().string().starts_with("tmv-update-")) return WorkFile(entry.path().filename());
    ADD_FAILURE() << "no transcript file in " << work_.Path();
    return {};
  }

  TempFolder work_;
  TempFolder instrument_;
  std::string line_;
  std::unique_ptr<program_instrument::Setup> simulated_;
};

// An instrument whose every value can go back in, so the update ends verified.
TEST_F(UpdateCli, AWholeUpdateOnATerminalCarriesEverythingAcross) {
  auto instrument = StartInstrument(sim::Options());
  const sim::Memory before = instrument->memory();
  const std::string dateBefore = TodayAsDownloadDate();

  auto cli = Run(CliProcess::Input::Terminal);
  AtBox(*cli, "Update TMV540 firmware?", "y\n");
  AtBox(*cli, "Prepare your system", "\n");
  AtBox(*cli, "Erase TMV540 Firmware?", "o\n");
  ASSERT_TRUE(cli->WaitFor("*** AT THE INSTRUMENT ***\r\nPush the POWER button, then push it again")) << cli->Output();
  // The box announces the power-off; the instruction to switch it on again follows it.
  AtBox(*cli, "Upload Complete", "\n");
  ASSERT_TRUE(cli->WaitFor("*** AT THE INSTRUMENT ***\r\nOnce the TMV540 has turned itself off")) << cli->Output();
  EXPECT_EQ(cli->ExitStatus(), 0) << cli->Output();
  EXPECT_TRUE(cli->WaitFor("Result: the update finished and the instrument verified (exit status 0)."))
      << cli->Output();
  EXPECT_NE(cli->Output().find("Verified: serial number, 38 of 38 calibration constants and "), std::string::npos);
  // Each of the two instructions framed once; the last line speaks of this program, not of a menu.
  EXPECT_EQ(Count(cli->Output(), "*** AT THE INSTRUMENT ***"), 2u) << cli->Output();
  EXPECT_NE(cli->Output().find("If you need to start over, run tmv540-update again."), std::string::npos);
  EXPECT_EQ(cli->Output().find("re-select the COM port"), std::string::npos);
  // Nothing reaches the last of the 80 columns, not even the settings backup's 226 dots.
  for (const std::string& line : ScreenLines(cli->Output())) EXPECT_LE(line.size(), 79u) << line;

  EXPECT_EQ(WorkFile("tmv-cal.txt"), CalibrationFileOf(before));
  EXPECT_EQ(WorkFile("tmv-ste.txt"), StateFileOf(before));
  const sim::Memory after = instrument->memory();
  EXPECT_EQ(after.serial_number, before.serial_number);
  ExpectPlainValuesBack(before.calibration, after.calibration);
  ExpectPlainValuesBack(before.settings, after.settings);
  EXPECT_EQ(after.firmware_version, "093");
  EXPECT_TRUE(after.download_date == dateBefore || after.download_date == TodayAsDownloadDate());
  for (int k = 0; k < FirmwareFileCount; ++k) {
    const unsigned char* payload = FirmwareImage + k * FirmwareFileSize + sim::PayloadOffset;
    EXPECT_EQ(after.flash_files[k], sim::PayloadDigest(payload, sim::PayloadSize)) << "file " << k + 1;
  }
  const std::string transcript = Transcript();
  EXPECT_NE(transcript.find("[box \"Erase TMV540 Firmware?\"]"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("Your new TMV540 firmware was succesfully installed!"), std::string::npos);
}

// The status line follows the terminal: a resize moves it to the new last row and fits it to the
// new width, and the log's lines too; Ctrl-Z gives the shell its whole screen back. No shell is
// there to continue this run, so the system does not stop it, and the status line and the
// question come back.
TEST_F(UpdateCli, TheStatusLineFollowsAResizeAndGivesTheScreenBackAtCtrlZ) {
  auto cli = RunSimulated({}, CliProcess::Input::Terminal);
  Start(*cli);
  ASSERT_TRUE(cli->WaitFor(BoxOpens("Erase TMV540 Firmware?"))) << cli->Output();
  ASSERT_TRUE(cli->WaitFor(Prompt)) << cli->Output();
  ASSERT_NE(cli->Output().find("\0337\033[1;23r\0338"), std::string::npos) << cli->Output();

  const std::size_t resizedAt = cli->Output().size();
  cli->Resize(30, 50);
  // The old status row, now among the log's, is wiped.
  ASSERT_TRUE(cli->WaitFor("\0337\033[24;1H\033[2K\033[1;29r\0338")) << cli->Output();
  ASSERT_TRUE(cli->WaitFor("\0337\033[30;1H\033[2K0%, 3:10 left  Backup: waiting for your answer\0338"))
      << cli->Output();
  cli->Type("\x1a");
  ASSERT_TRUE(cli->WaitFor("\0337\033[1;30r\0338\033[30;1H\033[2K\0338")) << cli->Output();
  ASSERT_TRUE(cli->WaitFor("\0337\033[1;29r\0338")) << cli->Output();
  // The shell had the screen meanwhile: the question is asked again.
  ASSERT_TRUE(cli->WaitFor(BoxOpens("Erase TMV540 Firmware?"))) << cli->Output();
  ASSERT_TRUE(cli->WaitFor(Prompt)) << cli->Output();

  cli->Type("\n");
  AtBox(*cli, "Upload Complete", "\n");
  EXPECT_EQ(cli->ExitStatus(), 0) << cli->Output();
  for (const std::string& line : ScreenLines(cli->Output().substr(resizedAt))) EXPECT_LE(line.size(), 49u) << line;
}

// One way an update ends without finishing, and the exit status a script sees for it.
struct Ending {
  const char* name;
  std::vector<std::string> instrument = {};  // tmv540-sim's options
  CliProcess::Input input = CliProcess::Input::Terminal;
  std::vector<std::string> args = {};
  // The operator's part: boxes answered, keys typed. Empty: nothing to answer.
  std::function<void(CliProcess&)> operatorPart = nullptr;
  int status = 1;
  std::vector<std::string> shown = {};     // lines the technician must see
  std::vector<std::string> recorded = {};  // lines the transcript must keep
  // A run that ends before the first question's Yes, or before anything is opened, leaves none.
  bool transcript = true;
  // A stop while the work goes on races the work: it runs on a scaled real clock, against an
  // instrument on a pseudo-terminal.
  bool realClock = false;
};

const std::vector<std::string> Silent = {"--fault", "silent"};
const std::vector<std::string> LetterInSerialNumber = {"--fault", "bad-serial=letter"};

// Ctrl-C during the state backup, and the stop question's box on the screen.
void StopQuestionDuringTheBackup(CliProcess& cli) {
  Start(cli);
  AtBox(cli, "Erase TMV540 Firmware?", "\n");
  ASSERT_TRUE(cli.WaitFor("Now storing TMV540 state")) << cli.Output();
  cli.Type("\x03");
  ASSERT_TRUE(cli.WaitFor(BoxOpens("Stop the update?"))) << cli.Output();
  ASSERT_TRUE(cli.WaitFor(Prompt)) << cli.Output();
}

const Ending Endings[] = {
    {.name = "SilentInstrument",
     .instrument = Silent,
     .operatorPart =
         [](CliProcess& cli) {
           Start(cli);
           AtBox(cli, "Aborted upload?", "n\n");
         },
     .status = 4,
     .shown = {"No Reply from TMV540."},
     // The terminal program's own closing hint, in the transcript too.
     .recorded = {" If you need to start over, run tmv540-update again.\n"}},
    {.name = "SilentInstrumentUnattended",
     .instrument = Silent,
     .input = CliProcess::Input::None,
     .args = {"--yes"},
     .shown = {"Not answered: \"Aborted upload?\": only you can say whether an earlier upload was broken off, and "
               "there is no terminal to ask you on.",
               "Nobody answered \"Aborted upload?\".  Update Canceled.",
               "Result: cancelled at a question nobody could answer (exit status 1)."}},
    {.name = "EndOfInputAtAbortedUpload",
     .instrument = Silent,
     .operatorPart =
         [](CliProcess& cli) {
           Start(cli);
           AtBox(cli, "Aborted upload?", "\x04");
         },
     .shown = {"(end of input: no answer)", "Nobody answered \"Aborted upload?\".  Update Canceled."}},
    {.name = "BackgroundRunAtAbortedUpload",
     .instrument = Silent,
     .input = CliProcess::Input::Background,
     .args = {"--yes"},
     .shown = {"Not answered: \"Aborted upload?\": only you can say whether an earlier upload was broken off, and "
               "this run is in the background of its shell",
               "Nobody answered \"Aborted upload?\".  Update Canceled."}},
    {.name = "BackgroundRunWithoutYes",
     .input = CliProcess::Input::Background,
     .shown = {"Not answered: \"Update TMV540 firmware?\""},
     .transcript = false},
    {.name = "ReaderOfTheOutputGoesAway",
     .instrument = Silent,
     .input = CliProcess::Input::None,
     .args = {"--yes"},
     .operatorPart =
         [](CliProcess& cli) {
           ASSERT_TRUE(cli.WaitFor(BoxOpens("Update TMV540 firmware?"))) << cli.Output();
           cli.CloseOutput();
         },
     .recorded = {"Standard output has no reader any more (Broken pipe)",
                  "Nobody answered \"Aborted upload?\".  Update Canceled."}},
    {.name = "OperatorCancels",
     .operatorPart =
         [](CliProcess& cli) {
           Start(cli);
           AtBox(cli, "Erase TMV540 Firmware?", "c\n");
         },
     .shown = {"Update Canceled."}},
    {.name = "EndOfInputAtAQuestion",
     .operatorPart =
         [](CliProcess& cli) {
           Start(cli);
           AtBox(cli, "Erase TMV540 Firmware?", "\x04");
         },
     .shown = {"(end of input: no answer)", "Update Canceled."}},
    {.name = "SerialNumberPromptTakesOnlyAValidNumber",
     .instrument = LetterInSerialNumber,
     .operatorPart =
         [](CliProcess& cli) {
           Start(cli);
           AtBox(cli, "Erase TMV540 Firmware?", "\n");
           ASSERT_TRUE(cli.WaitFor("The TMV540 answered: \"A1234\"")) << cli.Output();
           ASSERT_TRUE(cli.WaitFor("Serial number > ")) << cli.Output();
           cli.Type("01234\n");
           ASSERT_TRUE(cli.WaitFor("Not a serial number")) << cli.Output();
           cli.Type("\x04");
         },
     .shown = {"Update Canceled."}},
    {.name = "NoInputAtAll",
     .input = CliProcess::Input::None,
     .shown = {"Result: cancelled at a question nobody could answer (exit status 1)."},
     .transcript = false},
    {.name = "PortIsItsOwnTerminal",
     .args = {"--port", "/dev/tty"},
     .status = 3,
     .shown = {"/dev/tty is this program's own terminal, not the instrument's port."},
     .transcript = false},
    {.name = "PortIsItsStandardInput",
     .args = {"--port", "/dev/stdin"},
     .status = 3,
     .shown = {"/dev/stdin is this program's own terminal, not the instrument's port."},
     .transcript = false},
    {.name = "CtrlCTwiceDuringTheBackup",
     .operatorPart =
         [](CliProcess& cli) {
           StopQuestionDuringTheBackup(cli);
           cli.Type("\x03");
         },
     .shown = {"Stopping the update.", "Result: cancelled by the operator (exit status 1)."},
     .realClock = true},
    {.name = "EndedInputAtTheStopQuestion",
     .operatorPart =
         [](CliProcess& cli) {
           StopQuestionDuringTheBackup(cli);
           cli.Type("\x04");
         },
     .shown = {"(end of input: no answer; the update stops here)", "Stopping the update.",
               "Result: cancelled by the operator (exit status 1)."},
     .realClock = true},
    {.name = "StopQuestionAskedOnceWhileTheLogWaits",
     .operatorPart =
         [](CliProcess& cli) {
           StopQuestionDuringTheBackup(cli);
           // The backup goes on meanwhile: its status line moves on, its log lines wait.
           ASSERT_TRUE(cli.WaitFor("Backup: settings 30 of")) << cli.Output();
           cli.Type("n\n");
           ASSERT_TRUE(cli.WaitFor("..")) << cli.Output();
           const std::string& output = cli.Output();
           const std::string asked = output.substr(output.rfind(BoxOpens("Stop the update?")));
           EXPECT_EQ(Count(asked, "Y = Yes, N = No, Enter = No > "), 1u) << asked;
           EXPECT_NE(WithoutStatusLine(asked).find("Y = Yes, N = No, Enter = No > n\r\n"), std::string::npos) << asked;
           cli.Type("\x03");
           ASSERT_TRUE(cli.WaitFor(BoxOpens("Stop the update?"))) << cli.Output();
           cli.Type("\x03");
         },
     .shown = {"Stopping the update."},
     .realClock = true},
    {.name = "PendingBoxShownAgainAfterTheStopQuestion",
     .instrument = LetterInSerialNumber,
     .operatorPart =
         [](CliProcess& cli) {
           Start(cli);
           AtBox(cli, "Erase TMV540 Firmware?", "\n");
           ASSERT_TRUE(cli.WaitFor("Serial number > ")) << cli.Output();
           cli.Type("\x03");
           AtBox(cli, "Stop the update?", "n\n");
           ASSERT_TRUE(cli.WaitFor(BoxOpens("Serial Number Entry"))) << cli.Output();
           ASSERT_TRUE(cli.WaitFor("Serial number > ")) << cli.Output();
           cli.Type("\x04");
         },
     .shown = {"(end of input: no answer; no serial number is entered)", "Update Canceled."}},
};

// A case is named by its name alone, in the test's name and in its failures.
void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }

class UpdateCliEnding : public UpdateCli, public ::testing::WithParamInterface<Ending> {};

TEST_P(UpdateCliEnding, HasItsOwnExitStatus) {
  const Ending& ending = GetParam();
  std::unique_ptr<sim::Instrument> instrument;
  std::unique_ptr<CliProcess> cli;
  if (ending.realClock) {
    instrument = StartInstrument(sim::Options());
    cli = Run(ending.input, ending.args);
  } else {
    cli = RunSimulated(ending.instrument, ending.input, ending.args);
  }
  if (ending.operatorPart) ending.operatorPart(*cli);
  EXPECT_EQ(cli->ExitStatus(), ending.status) << cli->Output();
  for (const std::string& line : ending.shown) EXPECT_NE(Unbroken(cli->Output()).find(line), std::string::npos) << line;
  // No backup is ever left half written.
  EXPECT_FALSE(fs::exists(work_.Path() / "tmv-ste.txt")) << cli->Output();
  const std::vector<std::string> transcripts = Transcripts();
  if (!ending.transcript) {
    EXPECT_TRUE(transcripts.empty()) << cli->Output();
    return;
  }
  ASSERT_EQ(transcripts.size(), 1u) << cli->Output();
  // Whole, to its last line: how the run ended.
  EXPECT_TRUE(std::regex_search(transcripts[0], std::regex("\\d\\d:\\d\\d:\\d\\d Result: [^\n]* \\(exit status " +
                                                           std::to_string(ending.status) + "\\)\\.\n$")))
      << transcripts[0];
  for (const std::string& line : ending.recorded) EXPECT_NE(transcripts[0].find(line), std::string::npos) << line;
  // The window's closing hint names its port menu, which a terminal has not.
  EXPECT_EQ(transcripts[0].find("re-select the COM port"), std::string::npos) << transcripts[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateCliEnding, ::testing::ValuesIn(Endings), CaseName());

TEST_F(UpdateCli, ABusyPortIsReportedAndEndsWithItsStatus) {
  auto instrument = StartInstrument(sim::Options());
  const HANDLE held = CreateFileA(line_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto cli = Run(CliProcess::Input::None, {"--yes"});
  EXPECT_EQ(cli->ExitStatus(), 3) << cli->Output();
  CloseHandle(held);
  // The test itself holds the port, and the technician is told which program that is.
  const std::string holder = "busy, in use by cli_tests (process " + std::to_string(getpid()) + ")";
  EXPECT_NE(cli->Output().find(holder), std::string::npos) << cli->Output();
  EXPECT_NE(cli->Output().find("Couldn't Open COM port. Exiting."), std::string::npos) << cli->Output();
}

// "--yes > run.txt" with an instrument that waits in its loader: the question only the operator can
// answer, and then what they must do at the instrument, reach the terminal; the file keeps the
// record, with the answer taken.
TEST_F(UpdateCli, TheOperatorsPartReachesTheTerminalWhenTheOutputGoesToAFile) {
  const program_instrument::Setup instrument(instrument_.Path(), sim::DefaultMemory(), {"--start", "loader"});
  const fs::path record = work_.Path() / "run.txt";
  CliProcess cli({"--port", program_instrument::Port, "--workdir", work_.Path().string(), "--yes"},
                 CliProcess::Input::Terminal, {{program_instrument::Variable, instrument.Folder().string()}},
                 record.string());
  AtBox(cli, "Aborted upload?", "y\n");
  ASSERT_TRUE(
      cli.WaitFor(std::string("*** AT THE INSTRUMENT ON ") + program_instrument::Port + " ***\r\nUnplug the TMV540"))
      << cli.Output();
  cli.Type("\x03");
  AtBox(cli, "Stop the update?", "y\n");
  EXPECT_EQ(cli.ExitStatus(), 1) << cli.Output();

  EXPECT_EQ(cli.Output().find("Prepare your system"), std::string::npos) << cli.Output();
  const std::string file = WorkFile("run.txt");
  for (const char* line : {"Y = Yes, N = No, Enter = Yes > Yes\n", "*** AT THE INSTRUMENT ***\nUnplug the TMV540",
                           "Y = Yes, N = No, Enter = No > Yes\n", "Result: cancelled by the operator (exit status 1)."})
    EXPECT_NE(file.find(line), std::string::npos) << line << " not in\n" << file;
}

TEST(CliVersion, NamesTheProgramAndItsVersion) {
  CliProcess cli({"--version"}, CliProcess::Input::None, {});
  EXPECT_EQ(cli.ExitStatus(), 0);
  EXPECT_EQ(cli.Output(), "tmv540-update " TMV_PROGRAM_VERSION "\n");
}

TEST(CliHelp, FitsEightyColumnsWithAnExampleOfEachOperation) {
  CliProcess cli({"--help"}, CliProcess::Input::None, {});
  EXPECT_EQ(cli.ExitStatus(), 0);
  ASSERT_NE(cli.Output().find("Exit status:"), std::string::npos) << cli.Output();
  for (const std::string& line : ScreenLines(cli.Output())) EXPECT_LE(line.size(), 80u) << line;
  // Each operation with an example, one command a line under the heading help2man makes a section of.
  const std::size_t examples = cli.Output().find("\nExamples:\n");
  ASSERT_NE(examples, std::string::npos) << cli.Output();
  for (const char* word : {"identify", "backup", "compare", "restore", "backups", "diff"})
    EXPECT_TRUE(std::regex_search(cli.Output().substr(examples),
                                  std::regex(std::string("\n  \\$ tmv540-update ") + word + "[ \n]")))
        << word;
}

}  // namespace
