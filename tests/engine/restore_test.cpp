// The restore after the eighth firmware file: the wait for the new firmware, the download date,
// the calibration file, the power-off, the wait for the operator and the state file in pieces.
// Each case reaches the restore the short way: the instrument is off at the handshake, the
// operator says an upload was broken off (so no backups are made and the files already in the
// working directory are sent back), and then starts the instrument into its loader.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup_fixture.h"
#include "case_name.h"
#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "engine_fixture.h"
#include "firmware/firmware.h"
#include "platform/ui_thread.h"
#include "simulated_engine_fixture.h"
#include "testing/memory_line.h"

namespace {

// What the handshake sends to the silent instrument: the wake-up and the identity query.
constexpr std::size_t HandshakeBytes = 1 + 33;
const std::string Idn("*IDN?\n\0", 7);
const std::string DiaOn("$dia 1\r\n\0", 9);
const std::string DiaOff("$dia 0\r\n\0", 9);
const std::string PowerOff = "$ibr\npoff\n";

const std::string CalFixture = backup_test::FullCalibration();
const std::string StateFixture = "GPMU    TORR\r\nGDES  1 PIRANI 1\r\nDENA    1\r\n";

const std::string FileReadError = "Can't perform one of the following file operations: Open, Seek, Read, Close.";
const std::string RebootText =
    "Reboot the TMV540 so the firmware download date can be written.\nClick OK after reboot finishes.";

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// A state file of exactly `size` bytes, made of set commands the instrument takes: descriptions,
// one line of at most 100 bytes for each of the first settings rows that hold one.
std::string StateFileOfSize(std::size_t size) {
  constexpr std::size_t LineLimit = 100, Frame = 10;  // the row's start, the value's CR LF
  const std::size_t lines = (size + LineLimit - 1) / LineLimit;
  std::string text;
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t length = size / lines + (line < size % lines ? 1 : 0);
    text += (line + 1 < 10 ? "GDES  " : "GDES ") + std::to_string(line + 1) + " " + std::string(length - Frame, 'A') +
            "\r\n";
  }
  return text;
}

// The queries of the verification for a state file whose settings are in query order: a line
// end for a last line the file left open, the serial number, the calibration burst, and one query for each setting the
// file holds.
std::string VerificationBytes(const std::string& state) {
  std::string bytes = std::string("\nsnum?\n") + '\0' + "$dia 1\n$2FC 0 2\n" + Golden("cal-queries.esc") + DiaOff;
  std::string queried;
  for (std::size_t at = 0; at + 9 <= state.size(); at = state.find('\n', at) + 1) {
    const std::string query = state.substr(at, 4) + "?" + state.substr(at + 4, 3) + "\n";
    if (queried.find(query) == std::string::npos) queried += query;
    if (state.find('\n', at) == std::string::npos) break;
  }
  return bytes + queried;
}

// Every byte of the restore and its verification, when each IDN poll took the given attempts.
std::string RestoreBytes(const std::string& date, int firstPoll, const std::string& cal, int secondPoll,
                         const std::string& state) {
  return Repeat(Idn, firstPoll) + DiaOn + "FDAT " + date + "\n" + DiaOff + "\n" + cal + PowerOff +
         Repeat(Idn, secondPoll) + "\n" + state + VerificationBytes(state);
}

// The log from the end of the transfer to the start of the verification.
std::string RestoreLog(int statePieces) {
  return "\r\nFinished with last file.\r\nSetting firmware download date...set.\r\n"
         "\r\nSending file:\r\ntmv-cal.txt...\r\nFinished with cal upload."
         "\r\nPress the power button to reboot your TMV540 and finish the update."
         "\r\nSending file:\r\ntmv-ste.txt..." +
         Repeat("...", statePieces) +
         "\r\nFinished sending TMV540 state.\r\nYour new TMV540 firmware was succesfully installed!"
         "\r\nChecking the instrument against the backup...";
}

// The end of the log when the instrument holds every value of the backup, `settings` of them
// settings.
std::string Verified(int settings) {
  const std::string n = std::to_string(settings);
  return "\r\nVerified: serial number, 38 of 38 calibration constants and " + n + " of " + n +
         " settings match the backup." + RestartHint;
}

class RestoreTest : public SimulatedEngineTest {
 protected:
  // An instrument that answers its first identity query after the new firmware, and is switched
  // on again at once after it has switched itself off.
  static sim::Options PromptInstrument() {
    sim::Options options;
    options.device.start = sim::Power::Off;
    options.device.restart_ms = 0;
    options.auto_operator = true;
    options.operator_delay_ms = 0;
    return options;
  }

  // One update from the handshake to its end. With `stopWhen`, the operator stops it, as by
  // picking the port again, once that holds.
  void RunUpdate(sim::Options options, const std::function<bool()>& stopWhen = nullptr) {
    instrument_ = &StartInstrument(std::move(options));
    op.Answer(platform::Question::AbortedUpload, IDYES);
    // The files in the working directory are the backup, or there is none at all.
    op.Answer(platform::Question::BackupChoice, IDOK);
    op.Answer(platform::Question::NoBackup, IDOK);
    op.Answer(platform::Question::UploadComplete, IDOK);
    PickPort(SimulatedLineName);
    platform::ServeUiRequestsUntil(
        [&] { return Worker == nullptr || op.Log().find("Unplug the TMV540") != std::string::npos; });
    instrument_->PressPowerWithIg1Degas();
    if (stopWhen) {
      platform::ServeUiRequestsUntil([&] { return Worker == nullptr || stopWhen(); });
      StopWorker();
    }
    WaitForWorker();
    EXPECT_TRUE(op.Unexpected().empty()) << op.Unexpected().front();
  }

  // What the instrument received after the eighth firmware file.
  std::string AfterLastFile() const {
    const std::string bytes = instrument_->ReceivedBytes();
    const std::size_t transfer = HandshakeBytes + FirmwareFileCount * FirmwareFileSize;
    int files = 0;
    for (const auto& item : instrument_->Received())
      if (item.kind == sim::Received::Kind::File && item.accepted) ++files;
    EXPECT_EQ(files, FirmwareFileCount);
    return bytes.size() < transfer ? std::string() : bytes.substr(transfer);
  }

  // The log from "Finished with last file." on.
  std::string LogAfterLastFile() const {
    const auto at = op.Log().find("\r\nFinished with last file.");
    return at == std::string::npos ? op.Log() : op.Log().substr(at);
  }

  // The received bytes match `expected(date)` for the day the update ran.
  void ExpectRestoreBytes(const std::function<std::string(const std::string&)>& expected) const {
    EXPECT_EQ(AfterLastFile(), expected(TodayAsDownloadDate()));
  }

  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const auto& box : op.Boxes()) captions.push_back(box.caption);
    return captions;
  }

  sim::MemoryLine* instrument_ = nullptr;
};

struct StateSizeCase {
  std::size_t size;
  int pieces;
};

class StateRestoreTest : public RestoreTest, public ::testing::WithParamInterface<StateSizeCase> {};

TEST_P(StateRestoreTest, StateFileGoesOutWholeInPiecesOf200WithOneLogMarkEach) {
  const auto [size, pieces] = GetParam();
  const std::string state = StateFileOfSize(size);
  WriteWorkFile("tmv-cal.txt", CalFixture);
  WriteWorkFile("tmv-ste.txt", state);

  RunUpdate(PromptInstrument());

  ExpectRestoreBytes([&](const std::string& date) { return RestoreBytes(date, 1, CalFixture, 1, state); });
  EXPECT_EQ(LogAfterLastFile(), RestoreLog(pieces) + Verified(static_cast<int>(std::ranges::count(state, '\n'))));
  EXPECT_EQ(Outcome(), UpdateOutcome::Finished);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Aborted upload?", "Restore which backup?", "Upload Complete"}));
  // The files are only read: both stay as they were.
  EXPECT_EQ(ReadWorkFile("tmv-cal.txt"), CalFixture);
  EXPECT_EQ(ReadWorkFile("tmv-ste.txt"), state);
  EXPECT_EQ(CalRestorePending, 0);
  EXPECT_EQ(StateRestorePending, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StateRestoreTest,
                         ::testing::Values(StateSizeCase{450, 3}, StateSizeCase{400, 2}, StateSizeCase{150, 1},
                                           StateSizeCase{201, 2}, StateSizeCase{0, 0}),
                         [](const auto& tested) { return std::to_string(tested.param.size) + "Bytes"; });

TEST_F(RestoreTest, DownloadDateIsThirteenBytesOfTodayBetweenTheDiagnosticCommands) {
  WriteWorkFile("tmv-cal.txt", CalFixture);
  WriteWorkFile("tmv-ste.txt", StateFixture);

  RunUpdate(PromptInstrument());

  const auto received = instrument_->Received();
  auto fdat = std::find_if(received.begin(), received.end(), [](const auto& item) {
    return item.kind == sim::Received::Kind::Command && item.text.rfind("FDAT ", 0) == 0;
  });
  ASSERT_NE(fdat, received.end());
  ASSERT_GT(fdat - received.begin(), 0);
  ASSERT_LT(fdat - received.begin() + 1, static_cast<long>(received.size()));
  EXPECT_EQ((fdat - 1)->raw, DiaOn);
  EXPECT_EQ((fdat + 1)->raw.substr(0, DiaOff.size()), DiaOff);
  ASSERT_EQ(fdat->raw.size(), 13u);
  EXPECT_TRUE(fdat->accepted);
  const std::string date = fdat->raw.substr(5, 7);
  EXPECT_EQ(date, TodayAsDownloadDate());
  EXPECT_EQ(fdat->raw.back(), '\n');
  EXPECT_EQ(instrument_->memory().download_date, date);
}

TEST_F(RestoreTest, UploadCompleteBoxHasElevenLinesPaddedForItsWidth) {
  WriteWorkFile("tmv-cal.txt", CalFixture);
  WriteWorkFile("tmv-ste.txt", StateFixture);

  RunUpdate(PromptInstrument());

  ASSERT_EQ(op.Boxes().size(), 3u);
  const auto& box = op.Boxes()[2];
  EXPECT_EQ(box.caption, "Upload Complete");
  EXPECT_EQ(box.flags, MB_OK);
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const auto end = box.text.find("\r\n", start);
    lines.push_back(box.text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  const std::vector<std::string> texts = {
      "Your calibration is now restored to flash memory.",
      "",
      "Your TMV540 will now be turned off.",
      "",
      "This forces the TMV to load the calibration from flash memory.",
      "The TMV will beep and report it has 'lost settings while the power was off';",
      "this is normal and occurs whenever the TMV is forced to load settings from flash memory.",
      "",
      "IMPORTANT!",
      "After you click OK, You MUST reboot the TMV by pressing the red power button after it is turned off.",
      "Once the TMV is rebooted, your instrument state is restored."};
  ASSERT_EQ(lines.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const bool padded = !texts[i].empty() && i + 1 < texts.size();
    EXPECT_EQ(lines[i], texts[i] + (padded ? std::string(24, ' ') : "")) << "line " << i + 1;
  }
}

struct IdnCase {
  const char* name;
  int unansweredAfterNewFirmware;  // identity queries the new firmware leaves unanswered
  bool switchedOnAgain;            // the operator switches the instrument on after its power-off
  int answer;                      // to the "Reboot TMV" box
  int firstPoll, secondPoll;       // queries sent by each poll
  int rebootBoxes;
};

class IdnPollTest : public RestoreTest, public ::testing::WithParamInterface<IdnCase> {};

TEST_P(IdnPollTest, PollEndsAtTheFirstAnswerOrAsksForARebootAfterTwentyQueries) {
  const IdnCase& c = GetParam();
  WriteWorkFile("tmv-cal.txt", CalFixture);
  WriteWorkFile("tmv-ste.txt", StateFixture);
  sim::Options options = PromptInstrument();
  options.device.faults.idn_ignored = c.unansweredAfterNewFirmware;
  options.auto_operator = c.switchedOnAgain;
  for (int i = 0; i < c.rebootBoxes; ++i) op.Answer(platform::Question::RebootForDate, c.answer);

  RunUpdate(options);

  // Whatever the answer, the restore goes on as if the instrument had answered.
  ExpectRestoreBytes(
      [&](const std::string& date) { return RestoreBytes(date, c.firstPoll, CalFixture, c.secondPoll, StateFixture); });
  // An instrument left switched off answers nothing: no list of values that differ, but a question.
  const std::string verification = c.switchedOnAgain
                                       ? Verified(3)
                                       : "\r\nThe TMV540 does not answer, so it is not verified: is it still "
                                         "switched off? The backup is in tmv-cal.txt and tmv-ste.txt in " +
                                             std::filesystem::current_path().string() +
                                             ".\r\nKeep those files: they are the backup." + RestartHint;
  const std::string log = LogAfterLastFile();
  EXPECT_TRUE(log.starts_with(RestoreLog(1)) && log.ends_with(verification)) << log;
  EXPECT_EQ(Outcome(), c.switchedOnAgain ? UpdateOutcome::Finished : UpdateOutcome::BadReply);
  EXPECT_EQ(log.find("instrument nothing"), std::string::npos) << log;
  int shown = 0;
  for (const auto& box : op.Boxes()) {
    if (box.caption != "Reboot TMV") continue;
    ++shown;
    EXPECT_EQ(box.text, RebootText);
    EXPECT_EQ(box.flags, MB_OKCANCEL | MB_ANSWERNOTUSED);
  }
  EXPECT_EQ(shown, c.rebootBoxes);
}

INSTANTIATE_TEST_SUITE_P(Answers, IdnPollTest,
                         ::testing::Values(IdnCase{"FirstQueryAnswered", 0, true, IDOK, 1, 1, 0},
                                           IdnCase{"TwentiethQueryAnswered", 19, true, IDOK, 20, 1, 0},
                                           IdnCase{"NewFirmwareSilentOk", 20, true, IDOK, 20, 1, 1},
                                           IdnCase{"NewFirmwareSilentCancel", 20, true, IDCANCEL, 20, 1, 1},
                                           IdnCase{"LeftSwitchedOffOk", 0, false, IDOK, 1, 20, 1},
                                           IdnCase{"LeftSwitchedOffCancel", 0, false, IDCANCEL, 1, 20, 1}),
                         CaseName());

struct UnreadableFileCase {
  const char* name;
  bool directory;  // a directory stands where the file should be; otherwise it is missing
};

class UnreadableFileTest : public RestoreTest, public ::testing::WithParamInterface<UnreadableFileCase> {};

// Without a calibration file there is no backup: the firmware may go, but nothing comes back.
TEST_P(UnreadableFileTest, WithoutACalibrationFileErrorBoxAndNothingOfTheRestoreIsSent) {
  const UnreadableFileCase& c = GetParam();
  WriteWorkFile("tmv-ste.txt", StateFixture);
  // A directory opens, but reports a size no buffer can hold.
  if (c.directory) std::filesystem::create_directory(WorkDir() / "tmv-cal.txt");
  op.Answer(platform::Question::FileError, IDOK);

  RunUpdate(PromptInstrument());

  ExpectRestoreBytes(
      [&](const std::string& date) { return Repeat(Idn, 1) + DiaOn + "FDAT " + date + "\n" + DiaOff + "\n"; });
  const std::string announced = std::string("\r\nSending file:\r\n") + "tmv-cal.txt" + "...";
  const std::string log = LogAfterLastFile();
  ASSERT_GE(log.size(), announced.size() + RestartHint.size());
  EXPECT_EQ(log.substr(log.size() - announced.size() - RestartHint.size()), announced + RestartHint);
  EXPECT_EQ(log.find("Finished sending"), std::string::npos);
  ASSERT_FALSE(op.Boxes().empty());
  const auto& box = op.Boxes().back();
  EXPECT_EQ(box.caption, "File Error");
  EXPECT_EQ(box.text, FileReadError);
  EXPECT_EQ(box.flags, MB_OKCANCEL | MB_ANSWERNOTUSED);
  EXPECT_EQ(CalRestorePending, 0);
  EXPECT_EQ(StateRestorePending, 0);
  EXPECT_EQ(CalBackupPending, 1);
}

// A calibration without its settings is half a backup: it is refused when chosen, before any
// firmware goes, rather than found missing after the calibration went back.
TEST_P(UnreadableFileTest, WithoutAStateFileTheBackupIsRefusedBeforeAnyFirmware) {
  const UnreadableFileCase& c = GetParam();
  WriteWorkFile("tmv-cal.txt", CalFixture);
  if (c.directory) std::filesystem::create_directory(WorkDir() / "tmv-ste.txt");

  RunUpdate(PromptInstrument());

  EXPECT_EQ(instrument_->ReceivedBytes().size(), HandshakeBytes);
  EXPECT_TRUE(
      op.Log().ends_with("\r\nCouldn't read tmv-cal.txt and tmv-ste.txt.\r\nNothing was sent.  Update "
                         "Canceled." +
                         RestartHint))
      << op.Log();
  EXPECT_EQ(Outcome(), UpdateOutcome::FileError);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableFileTest,
                         ::testing::Values(UnreadableFileCase{"Missing", false},
                                           UnreadableFileCase{"IsADirectory", true}),
                         CaseName());

// A check cut short by a stop has read only part of the instrument: it says how far it got, and
// neither lists differences it never saw nor calls the instrument failed.
TEST_F(RestoreTest, AStopDuringTheCheckSaysHowFarItGotAndNothingElse) {
  std::string state;
  for (const auto& item : sim::SettingItems()) {
    if (item.current.empty()) continue;
    const std::string field = item.argument < 0 ? "" : std::to_string(item.argument);
    state += item.mnemonic + std::string(3 - field.size(), ' ') + field + " " + item.current + "\r\n";
  }
  WriteWorkFile("tmv-cal.txt", CalFixture);
  WriteWorkFile("tmv-ste.txt", state);
  const std::size_t queriesBefore = 40;  // a few settings into the check
  RunUpdate(PromptInstrument(), [&] {
    return op.Log().find("Checking the instrument") != std::string::npos &&
           std::ranges::count(AfterLastFile(), '?') > static_cast<long>(queriesBefore);
  });

  const std::string log = LogAfterLastFile();
  const std::size_t stopped = log.find("\r\nThe check was stopped after ");
  ASSERT_NE(stopped, std::string::npos) << log;
  EXPECT_TRUE(log.substr(stopped).find("; the instrument is not verified.") != std::string::npos) << log;
  EXPECT_EQ(log.find("instrument nothing"), std::string::npos) << log;
  EXPECT_EQ(log.find("Verification failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("Verified"), std::string::npos) << log;
  EXPECT_EQ(Outcome(), UpdateOutcome::Cancelled);
}

// A query at the end of either file would go into the instrument unannounced and make it talk
// while the restore goes on: the backup is refused before any firmware goes.
struct ForeignQueryCase {
  const char* name;
  std::string cal;
  std::string state;
  std::string named;
};

class ForeignQueryTest : public RestoreTest, public ::testing::WithParamInterface<ForeignQueryCase> {};

TEST_P(ForeignQueryTest, QueriesInTheBackupFilesAreNeverSent) {
  const ForeignQueryCase& c = GetParam();
  WriteWorkFile("tmv-cal.txt", c.cal);
  WriteWorkFile("tmv-ste.txt", c.state);
  RunUpdate(PromptInstrument());

  EXPECT_NE(op.Log().find(" is damaged and not used: " + c.named + ".\r\nNothing was sent.  Update Canceled."),
            std::string::npos)
      << op.Log();
  EXPECT_EQ(Outcome(), UpdateOutcome::FileError);
  EXPECT_EQ(instrument_->ReceivedBytes().size(), HandshakeBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignQueryTest,
    ::testing::Values(ForeignQueryCase{"InTheCalibration", CalFixture + "SNUM?\n", StateFixture,
                                       R"(line 42 of tmv-cal.txt, "SNUM?\n", is no line of a calibration backup)"},
                      ForeignQueryCase{"InTheSettings", CalFixture, StateFixture + "FREV?\n",
                                       R"(line 4 of tmv-ste.txt, "FREV?\n", is no settings row)"}),
    CaseName());

}  // namespace
