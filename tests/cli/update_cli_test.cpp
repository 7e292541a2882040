// tmv540-update against the simulated TMV540, run as a technician runs it: on a terminal whose
// keys the test types, or from a script without one. The whole update must leave byte-exact
// backups and the instrument as it was; every other ending must have its own exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup_fixture.h"
#include "cli_process.h"
#include "engine_fixture.h"
#include "firmware/firmware.h"
#include "firmware_file.h"
#include "instrument.h"
#include "platform/serial.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string BoxOpens(const std::string& caption) { return "--- " + caption + " ---"; }
constexpr char Prompt[] = " > ";

// Waits for the box with `caption` and its prompt, then types `keys`.
void AtBox(CliProcess& cli, const std::string& caption, const std::string& keys) {
  ASSERT_TRUE(cli.WaitFor(BoxOpens(caption))) << cli.Output();
  ASSERT_TRUE(cli.WaitFor(Prompt)) << cli.Output();
  cli.Type(keys);
}

// Enter at both start-up questions: Yes, then OK.
void Start(CliProcess& cli) {
  AtBox(cli, "Update TMV540 firmware?", "\n");
  AtBox(cli, "Prepare your system", "\n");
}

// Every plain value must be back as it was; a value the instrument answered oddly (empty, or with
// a line break inside) comes back only as its backup file read it.
void ExpectPlainValuesBack(const sim::Values& before, const sim::Values& after) {
  int plain = 0;
  for (const auto& [key, value] : before) {
    if (value.empty() || value.find_first_of(std::string("\n\r\0", 3)) != std::string::npos || key == "NAME" ||
        key == "GADM 1")
      continue;
    ++plain;
    const auto restored = after.find(key);
    ASSERT_NE(restored, after.end()) << key;
    EXPECT_EQ(restored->second, value) << key;
  }
  EXPECT_GT(plain, 0);
}

class UpdateCli : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTimeScale(WholeUpdateTimeScale());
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

  std::unique_ptr<CliProcess> Run(CliProcess::Input input, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--port", line_, "--workdir", work_.Path().string()};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<CliProcess>(args, input, WholeUpdateTimeScale());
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
  std::string line_;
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
  ASSERT_TRUE(cli->WaitFor("*** AT THE INSTRUMENT ***\r\nTo upload firmware:")) << cli->Output();
  AtBox(*cli, "Upload Complete", "\n");
  ASSERT_TRUE(cli->WaitFor("*** AT THE INSTRUMENT ***\r\nPress the power button")) << cli->Output();
  EXPECT_EQ(cli->ExitStatus(), 0) << cli->Output();
  EXPECT_TRUE(cli->WaitFor("Result: the update finished (exit status 0).")) << cli->Output();
  EXPECT_NE(cli->Output().find("Verified: serial number, 38 of 38 calibration constants and "), std::string::npos);

  EXPECT_EQ(WorkFile("tmv-cal.txt"), backup_test::FullCalibration());
  // One line for each setting the instrument holds, in query order.
  std::string settings;
  for (const auto& item : sim::SettingItems()) {
    const std::string& value = before.settings.at(item.key);
    if (value.empty()) continue;
    const std::string field = item.argument < 0 ? "" : std::to_string(item.argument);
    settings += item.mnemonic + std::string(3 - field.size(), ' ') + field + " " + value + "\r\n";
  }
  EXPECT_EQ(WorkFile("tmv-ste.txt"), settings);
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

// One way an update ends without finishing, and the exit status a script sees for it.
struct Ending {
  const char* name;
  std::function<void(sim::Options&)> instrument;
  CliProcess::Input input;
  std::vector<std::string> args;
  // The operator's part: boxes answered, keys typed. Empty: nothing to answer.
  std::function<void(CliProcess&)> operatorPart;
  int status;
  const char* shown;  // a line the technician must see
};

const Ending Endings[] = {
    {"SilentInstrument",
     [](sim::Options& o) { o.device.faults.silent = true; },
     CliProcess::Input::Terminal,
     {},
     [](CliProcess& cli) {
       Start(cli);
       AtBox(cli, "Aborted upload?", "n\n");
     },
     4,
     "No Reply from TMV540."},
    {"SilentInstrumentUnattended",
     [](sim::Options& o) { o.device.faults.silent = true; },
     CliProcess::Input::None,
     {"--yes"},
     nullptr,
     4,
     "Not answered: only you can say whether an earlier upload was broken off"},
    {"OperatorCancels",
     nullptr,
     CliProcess::Input::Terminal,
     {},
     [](CliProcess& cli) {
       Start(cli);
       AtBox(cli, "Erase TMV540 Firmware?", "c\n");
     },
     1,
     "Update Canceled."},
    {"EndOfInputAtAQuestion",
     nullptr,
     CliProcess::Input::Terminal,
     {},
     [](CliProcess& cli) {
       Start(cli);
       AtBox(cli, "Erase TMV540 Firmware?", "\x04");
     },
     1,
     "(no answer: Cancel)"},
    {"SerialNumberPromptTakesOnlyAValidNumber",
     [](sim::Options& o) { o.device.faults.bad_serial = "letter"; },
     CliProcess::Input::Terminal,
     {},
     [](CliProcess& cli) {
       Start(cli);
       AtBox(cli, "Erase TMV540 Firmware?", "\n");
       ASSERT_TRUE(cli.WaitFor("The TMV540 answered: \"A1234\"")) << cli.Output();
       ASSERT_TRUE(cli.WaitFor("Serial number > ")) << cli.Output();
       cli.Type("01234\n");
       ASSERT_TRUE(cli.WaitFor("Not a serial number")) << cli.Output();
       cli.Type("\x04");
     },
     1,
     "Update Canceled."},
    {"NoInputAtAll", nullptr, CliProcess::Input::None, {}, nullptr, 1, "Result: cancelled by the operator"},
    {"CtrlCTwiceDuringTheBackup",
     nullptr,
     CliProcess::Input::Terminal,
     {},
     [](CliProcess& cli) {
       Start(cli);
       AtBox(cli, "Erase TMV540 Firmware?", "\n");
       ASSERT_TRUE(cli.WaitFor("Now storing TMV540 state")) << cli.Output();
       cli.Type("\x03");
       AtBox(cli, "Stop the update?", "\x03");
     },
     1,
     "Stopping the update."},
};

class UpdateCliEnding : public UpdateCli, public ::testing::WithParamInterface<Ending> {};

TEST_P(UpdateCliEnding, HasItsOwnExitStatus) {
  const Ending& ending = GetParam();
  sim::Options options;
  if (ending.instrument) ending.instrument(options);
  auto instrument = StartInstrument(options);
  auto cli = Run(ending.input, ending.args);
  if (ending.operatorPart) ending.operatorPart(*cli);
  EXPECT_EQ(cli->ExitStatus(), ending.status) << cli->Output();
  EXPECT_NE(cli->Output().find(ending.shown), std::string::npos) << cli->Output();
  // No backup is ever left half written.
  EXPECT_FALSE(fs::exists(work_.Path() / "tmv-ste.txt")) << cli->Output();
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateCliEnding, ::testing::ValuesIn(Endings),
                         [](const auto& info) { return std::string(info.param.name); });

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

}  // namespace
