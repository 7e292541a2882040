// The calibration backup against the simulated instrument: the serial number and its dialog, the
// calibration file byte for byte, the bytes on the wire, and every way the backup can fail
// without costing the operator the last good calibration file.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "backup_fixture.h"
#include "case_name.h"
#include "engine/Update_unit2.h"
#include "file_size_limit.h"

namespace {

using namespace backup_test;

const std::string CalWritten = "\r\nCalibration written.";
const std::string CalAnnounce =
    "\r\nSerial number: 12345.\r\nYour TMV540 calibration will be saved as:\r\ntmv-cal.txt\r\n";
const std::string CreateFailureText = "Couldn't open file for saving.  Exiting.";
const std::string OldCalibration = "$dia 1\r\nSNUM 11111\r\n$sef\r\n";

// An instrument that answers no state query: the update ends through FinishUpdate right after the
// calibration backup, before a second query is sent.
sim::Faults EndsAfterCalibration() {
  sim::Faults faults;
  faults.state_empty = 1;
  return faults;
}
const std::string FirstStateQuery = "GPMU?   \n";

class CalBackupTest : public BackupTest {};

TEST_F(CalBackupTest, GoldenInstrumentGivesTheGoldenFile) {
  WriteWorkFile("tmv-cal.txt", OldCalibration);
  StartInstrument(GoldenInstrument(), EndsAfterCalibration());
  RunToEnd();

  EXPECT_EQ(ReadWorkFile("tmv-cal.txt"), Golden("tmv-cal.esc"));
  const std::string wire = Handshake + CalibrationWire(OwnSerialNumber) + FirstStateQuery;
  EXPECT_EQ(Wire(), wire);
  EXPECT_EQ(op.Log().substr(0, op.Log().find("\r\nYour TMV540 state")),
            "\r\nUsing COM1...\r\nOpened " + std::string(SimulatedLineName) + "\r\n" + CalAnnounce + CalWritten);
  EXPECT_EQ(op.SerialNumberDialogs(), 0);
  EXPECT_TRUE(op.Unexpected().empty());
  EXPECT_EQ(WorkFiles(), (std::set<std::string>{"tmv-cal.txt"}));
}

// A NUL byte in a reply before its CR: what followed it never arrived, so the value is broken, not
// shorter, and the last good calibration file stays.
TEST_F(CalBackupTest, ReplyCutByANulByteIsNoCalibration) {
  WriteWorkFile("tmv-cal.txt", OldCalibration);
  sim::Memory memory = sim::DefaultMemory();
  memory.calibration["$dco 2"] = std::string("0.0") + '\0' + "250";
  StartInstrument(memory, EndsAfterCalibration());
  RunToEnd();

  EXPECT_EQ(LogFrom(CalAnnounce),
            CalAnnounce + "\r\nThe TMV540's reply to $dco? 2 holds a NUL byte." + NotSaved + RestartHint);
  EXPECT_EQ(ReadWorkFile("tmv-cal.txt"), OldCalibration);
  const std::string wire = Handshake + CalibrationWire(OwnSerialNumber);
  EXPECT_EQ(Wire(), wire);
  EXPECT_EQ(Outcome(), UpdateOutcome::BadReply);
  EXPECT_EQ(CalBackupPending, 1);
}

// What the operator does with the serial number dialog, if it comes.
enum class Dialog { NotExpected, Type, CloseByFrame };

struct SerialNumberCase {
  const char* name;
  std::string stored;  // the instrument's serial number; it answers it followed by CR
  Dialog dialog;
  std::string typed;
  std::string command;  // the serial number command, on the wire and as line 2 of the file
};
void PrintTo(const SerialNumberCase& c, std::ostream* os) { *os << c.name; }

const SerialNumberCase SerialNumberCases[] = {
    {"ValidUsedWholeWithItsCr", "12345", Dialog::NotExpected, "", "SNUM 12345\r\n"},
    {"NineFirstIsValid", "9Z", Dialog::NotExpected, "", "SNUM 9Z\r\n"},
    {"LoneCrThenEntry", "", Dialog::Type, "12345", "SNUM 12345\n"},
    {"LeadingZeroThenEntry", "01234", Dialog::Type, "10234", "SNUM 10234\n"},
    {"LetterThenEntry", "A1234", Dialog::Type, "54321", "SNUM 54321\n"},
    {"ColonAfterNineThenEntry", ":2345", Dialog::Type, "20000", "SNUM 20000\n"},
    {"HighByteThenLongEntryCut", "\2712345", Dialog::Type, "7654321", "SNUM 76543\n"},  // 0xB9, then 2345
};

class CalSerialNumberTest : public BackupTest, public ::testing::WithParamInterface<SerialNumberCase> {};

TEST_P(CalSerialNumberTest, CommandAndFileCarryTheNumber) {
  const SerialNumberCase& c = GetParam();
  sim::Memory memory = sim::DefaultMemory();
  memory.serial_number = c.stored;
  StartInstrument(memory, EndsAfterCalibration());
  if (c.dialog == Dialog::Type) op.EnterSerialNumber(c.typed);
  if (c.dialog == Dialog::CloseByFrame) op.CloseSerialNumberDialog();
  RunToEnd();

  EXPECT_EQ(op.SerialNumberDialogs(), c.dialog == Dialog::NotExpected ? 0 : 1);
  EXPECT_TRUE(op.Unexpected().empty());
  const std::string wire = Handshake + CalibrationWire(c.command) + FirstStateQuery;
  EXPECT_EQ(Wire(), wire);
  const std::string file = ReadWorkFile("tmv-cal.txt");
  EXPECT_EQ(file.substr(0, 8 + c.command.size()), "$dia 1\r\n" + c.command) << op.Log();
  EXPECT_TRUE(file.ends_with("\r\n$sef\r\n")) << file;
}

INSTANTIATE_TEST_SUITE_P(Replies, CalSerialNumberTest, ::testing::ValuesIn(SerialNumberCases), CaseName());

// A dialog closed, or confirmed with anything but a serial number the instrument takes, cancels
// the update: no serial number reaches the instrument and the last good calibration file stays.
struct CancelledEntryCase {
  const char* name;
  Dialog dialog;
  std::string typed;
};
void PrintTo(const CancelledEntryCase& c, std::ostream* os) { *os << c.name; }

const CancelledEntryCase CancelledEntryCases[] = {
    {"ClosedByFrame", Dialog::CloseByFrame, ""}, {"EmptyEntry", Dialog::Type, ""},  {"TooShort", Dialog::Type, "2"},
    {"LeadingZero", Dialog::Type, "01234"},      {"Letter", Dialog::Type, "1234A"},
};

class CalCancelledEntryTest : public BackupTest, public ::testing::WithParamInterface<CancelledEntryCase> {};

TEST_P(CalCancelledEntryTest, NothingIsWrittenAndTheUpdateEnds) {
  const CancelledEntryCase& c = GetParam();
  sim::Memory memory = sim::DefaultMemory();
  memory.serial_number = "A1234";
  WriteWorkFile("tmv-cal.txt", OldCalibration);
  StartInstrument(memory, EndsAfterCalibration());
  if (c.dialog == Dialog::Type) op.EnterSerialNumber(c.typed);
  if (c.dialog == Dialog::CloseByFrame) op.CloseSerialNumberDialog();
  RunToEnd();

  EXPECT_EQ(op.SerialNumberDialogs(), 1);
  const std::string wire = Handshake + std::string("snum?\n") + '\0';
  EXPECT_EQ(Wire(), wire);
  EXPECT_TRUE(op.Log().ends_with("\r\nUpdate Canceled." + RestartHint)) << op.Log();
  EXPECT_EQ(Outcome(), UpdateOutcome::Cancelled);
  EXPECT_EQ(ReadWorkFile("tmv-cal.txt"), OldCalibration);
}

INSTANTIATE_TEST_SUITE_P(Entries, CalCancelledEntryTest, ::testing::ValuesIn(CancelledEntryCases), CaseName());

// No reply at all to the serial number query, a case the simulated instrument never shows.
class CalSilentSerialNumberTest : public PeerTest {};

TEST_F(CalSilentSerialNumberTest, EnteredNumberIsUsed) {
  peer.When(IdentityQuery, {"092\r\n02/11/01 09:30\r\n15Nov02\r\n"});
  op.Answer(platform::Question::EraseFirmware, IDOK);
  op.EnterSerialNumber("24680");
  WriteWorkFile("tmv-cal.txt", OldCalibration);
  RunUpdate(peer.DevicePath());

  EXPECT_EQ(op.SerialNumberDialogs(), 1);
  EXPECT_EQ(peer.Wire(), Handshake + CalibrationWire("SNUM 24680\n"));
  // Nor are the calibration queries answered.
  EXPECT_TRUE(op.Log().ends_with("\r\nThe TMV540 answered 0 of the 38 calibration queries." + NotSaved + RestartHint))
      << op.Log();
  EXPECT_EQ(ReadWorkFile("tmv-cal.txt"), OldCalibration);
}

// 38 calibration values of the given lengths.
sim::Values CalibrationOfLengths(const std::vector<std::size_t>& lengths) {
  sim::Values values;
  for (std::size_t i = 0; i < lengths.size(); ++i)
    values[sim::CalibrationItems()[i].key] = std::string(lengths[i], '7');
  return values;
}

// File size: 362 bytes of frame, the 6 bytes of "12345\r", and the values.
std::vector<std::size_t> LengthsForFileSize(std::size_t size) {
  std::vector<std::size_t> lengths(38, 17);
  lengths.back() = size - 362 - 6 - 37 * 17;
  return lengths;
}

TEST_F(CalBackupTest, LargestCalibrationStillFits) {
  sim::Memory memory = sim::DefaultMemory();
  memory.calibration = CalibrationOfLengths(LengthsForFileSize(1023));
  StartInstrument(memory, EndsAfterCalibration());
  RunToEnd();

  const std::string file = ReadWorkFile("tmv-cal.txt");
  EXPECT_EQ(file.size(), 1023u);
  EXPECT_TRUE(file.ends_with("$pdg   " + std::string(26, '7') + "\r\n$sef\r\n")) << file;
  EXPECT_NE(op.Log().find(CalWritten), std::string::npos);
}

struct CalReplyFailure {
  const char* name;
  sim::Faults faults;
  std::vector<std::size_t> lengths;  // of the 38 values; empty: the instrument's own
  std::string reported;
  sim::Values values = {};  // values in place of the instrument's own
};
void PrintTo(const CalReplyFailure& c, std::ostream* os) { *os << c.name; }

sim::Faults LastRepliesMissing(int count) {
  sim::Faults faults;
  faults.cal_missing = count;
  return faults;
}

sim::Faults PauseBeforeReply(int reply) {
  sim::Faults faults;
  faults.cal_pause_at = reply;
  // Far longer than two read time-outs: the read that takes the last bytes before the pause may
  // only just have started.
  faults.cal_pause_ms = 3000;
  return faults;
}

const std::string TooMuchText = "\r\nThe TMV540 sent more calibration text than a calibration holds.";

const CalReplyFailure CalReplyFailures[] = {
    {"LastReplyMissing", LastRepliesMissing(1), {}, "\r\nThe TMV540 answered 37 of the 38 calibration queries."},
    {"PauseBeforeReply20", PauseBeforeReply(20), {}, "\r\nThe TMV540 answered 19 of the 38 calibration queries."},
    {"FileOneByteTooLong", sim::Faults(), LengthsForFileSize(1024), TooMuchText},
    {"RepliesOverflowTheText", sim::Faults(), std::vector<std::size_t>(38, 40), TooMuchText},
    // A file whose values would reach the instrument as more than values is never written.
    {"ReplyStartingWithLf",
     sim::Faults(),
     {},
     "\r\nThe TMV540's replies make no calibration that could be sent back: "
     R"(line 13 of tmv-cal.txt, "0.0125\r\n", is no line of a calibration backup.)",
     {{"$dco 1", "\n0.0125"}}},
    {"EscapeSequenceInAReply",
     sim::Faults(),
     {},
     "\r\nThe TMV540's replies make no calibration that could be sent back: "
     R"(line 3 of tmv-cal.txt, "$afs 1 7.5\x1B[2J\r\n", holds a control byte in its value.)",
     {{"$afs 1", "7.5\x1B[2J"}}},
};

class CalReplyFailureTest : public BackupTest, public ::testing::WithParamInterface<CalReplyFailure> {};

TEST_P(CalReplyFailureTest, KeepsTheOldFileAndEndsBeforeTheStateBackup) {
  const CalReplyFailure& c = GetParam();
  WriteWorkFile("tmv-cal.txt", OldCalibration);
  sim::Memory memory = sim::DefaultMemory();
  if (!c.lengths.empty()) memory.calibration = CalibrationOfLengths(c.lengths);
  for (const auto& [key, value] : c.values) memory.calibration[key] = value;
  StartInstrument(memory, c.faults);
  RunToEnd();

  EXPECT_EQ(LogFrom(CalAnnounce), CalAnnounce + c.reported + NotSaved + RestartHint);
  EXPECT_EQ(ReadWorkFile("tmv-cal.txt"), OldCalibration);
  EXPECT_EQ(WorkFiles(), (std::set<std::string>{"tmv-cal.txt"}));
  const std::string wire = Handshake + CalibrationWire(OwnSerialNumber);
  EXPECT_EQ(Wire(), wire);
  EXPECT_EQ(op.Boxes().size(), 1u);  // the confirmation
  EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CalBackupPending, 1);
}

INSTANTIATE_TEST_SUITE_P(Replies, CalReplyFailureTest, ::testing::ValuesIn(CalReplyFailures), CaseName());

// Where the working directory disappears: before the update, so the calibration file cannot be
// created, or once the calibration is written, so the state file cannot.
struct CreateFailure {
  const char* name;
  bool afterCalibration;
  std::string logged;  // from the calibration announcement on
  std::string wire;    // after the handshake
};
void PrintTo(const CreateFailure& c, std::ostream* os) { *os << c.name; }

const std::string NoSuchDirectory = ": No such file or directory";
// The run's record goes where its backup would have gone: it is lost with the directory.
const std::string RecordLost =
    "\r\nThe record of this run could not be written: backups cannot be made" + NoSuchDirectory + ".";

const CreateFailure CreateFailures[] = {
    {"CalibrationFile", false,
     CalAnnounce + "\r\nCouldn't create tmv-cal.txt" + NoSuchDirectory + RecordLost + RestartHint,
     std::string("snum?\n") + '\0' + OwnSerialNumber + "$dia 1\n$2FC 0 2\n"},
    {"StateFile", true,
     CalAnnounce + CalWritten + StateAnnounce + "\r\nCouldn't create tmv-ste.txt" + NoSuchDirectory + RecordLost +
         RestartHint,
     CalibrationWire(OwnSerialNumber)},
};

class BackupCreateFailureTest : public BackupTest, public ::testing::WithParamInterface<CreateFailure> {};

TEST_P(BackupCreateFailureTest, OneBoxAndTheUpdateEnds) {
  const CreateFailure& c = GetParam();
  // A directory that is gone cannot take a new file, not even for root.
  const std::filesystem::path gone = WorkDir() / "gone";
  std::filesystem::create_directory(gone);
  std::filesystem::current_path(gone);
  std::string calibration;
  const auto removeIt = [&] {
    calibration = ReadWorkFile("gone/tmv-cal.txt");
    std::filesystem::remove_all(gone);
  };
  // Once the update holds the directory: before that it would be refused as unusable.
  if (c.afterCalibration)
    op.WhenLogged(CalWritten, removeIt);
  else
    op.WhenShown(platform::Question::EraseFirmware, removeIt);
  StartInstrument(sim::DefaultMemory());
  op.Answer(platform::Question::FatalError, IDOK);
  RunToEnd();

  ASSERT_EQ(op.Boxes().size(), 2u);  // the confirmation, then this one
  EXPECT_EQ(op.Boxes()[1].caption, "Fatal Error");
  EXPECT_EQ(op.Boxes()[1].text, CreateFailureText);
  EXPECT_EQ(op.Boxes()[1].flags, MB_OK);
  EXPECT_EQ(LogFrom(CalAnnounce), c.logged);
  EXPECT_EQ(Wire(), Handshake + c.wire);
  if (c.afterCalibration) {
    EXPECT_TRUE(calibration.ends_with("$sef\r\n")) << calibration;
  }
  EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CalBackupPending, 1);
  EXPECT_EQ(StateBackupPending, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, BackupCreateFailureTest, ::testing::ValuesIn(CreateFailures), CaseName());

struct WriteFailure {
  const char* name;
  rlim_t limit;
  std::string logged;  // the end of the log, but for the record's own failure and the restart hint
  bool stateQueried;   // the state backup ran
  bool calibrationWritten;
};
void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

const WriteFailure WriteFailures[] = {
    {"CalibrationFile", 100, "\r\nCouldn't write tmv-cal.txt: File too large." + NotSaved, false, false},
    // A calibration file never exceeds 1023 bytes; the instrument's state file does.
    {"StateFile", 1024,
     "\r\nCouldn't write tmv-ste.txt: File too large.\r\nThe state was not saved; the last tmv-ste.txt is kept. "
     "tmv-cal.txt there is this run's new one, so the two files are not one backup.  Update Canceled.",
     true, true},
};

class BackupWriteFailureTest : public BackupTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(BackupWriteFailureTest, ReportedAndTheOldFileKept) {
  const WriteFailure& c = GetParam();
  WriteWorkFile("tmv-cal.txt", OldCalibration);
  WriteWorkFile("tmv-ste.txt", OldState);
  StartInstrument(sim::DefaultMemory());
  {
    FileSizeLimit limit(c.limit);
    RunToEnd();
  }

  // The limit keeps the run's record from being written too, and the log says so last.
  const std::string recordLost = "\r\nThe record of this run could not be written: backups/12345/records/";
  const auto lost = op.Log().find(recordLost);
  ASSERT_NE(lost, std::string::npos) << op.Log();
  EXPECT_TRUE(op.Log().substr(0, lost).ends_with(c.logged)) << op.Log();
  EXPECT_TRUE(op.Log().ends_with(": File too large." + RestartHint)) << op.Log();
  EXPECT_EQ(op.Log().find(StateStored), std::string::npos);
  EXPECT_EQ(op.Log().find(CalWritten) != std::string::npos, c.calibrationWritten);
  const std::string calibration = ReadWorkFile("tmv-cal.txt");
  if (c.calibrationWritten) {
    EXPECT_TRUE(calibration.starts_with("$dia 1\r\nSNUM 12345\r\n$afs 1 ")) << calibration;
  } else {
    EXPECT_EQ(calibration, OldCalibration);
  }
  EXPECT_EQ(ReadWorkFile("tmv-ste.txt"), OldState);
  EXPECT_EQ(WorkFiles(), (std::set<std::string>{"tmv-cal.txt", "tmv-ste.txt"}));
  const std::string wire =
      Handshake + CalibrationWire(OwnSerialNumber) + (c.stateQueried ? Golden("state-queries.esc") : "");
  EXPECT_EQ(Wire(), wire);
  EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
}

INSTANTIATE_TEST_SUITE_P(Files, BackupWriteFailureTest, ::testing::ValuesIn(WriteFailures), CaseName());

}  // namespace
