// Replies that do not fit their query: too long, more than one line, one reply too many, one
// split over two reads, one that runs into the next query's. A value must never be written under
// another query's name, so each of them fails the backup as a short reply does: the earlier files
// are kept, nothing but queries goes to the instrument, and the log names the query. The
// verification reads with the same rules, so such a read-back never counts as a match. On
// simulated time, where a reply can be timed to the millisecond.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup_fixture.h"
#include "case_name.h"
#include "engine/Update_unit2.h"
#include "engine/backup_archive.h"
#include "engine/backup_text.h"
#include "peer_test.h"

namespace {

using namespace backup_test;

const std::string SnumQuery = std::string("snum?\n") + '\0';
const std::string EarlierCalibration = "$dia 1\r\nSNUM 54321\r\n$afs 1 2.0000E+00\r\n$sef\r\n";
const std::string EarlierState = "GPMU    PA\r\n";

// The 38 calibration replies of an instrument whose constants are "1" to "38", each ended by CR.
std::vector<Reply> CalibrationReplies() {
  std::vector<Reply> replies;
  for (int k = 1; k <= 38; ++k) replies.emplace_back(std::to_string(k) + "\r");
  return replies;
}

// The replies with the one for the k-th query (from 1) changed.
std::vector<Reply> With(std::vector<Reply> replies, std::size_t k, Reply reply) {
  replies.at(k - 1) = std::move(reply);
  return replies;
}

struct OddReply {
  const char* name;
  Reply serialNumber;              // the reply to "snum?"
  std::vector<Reply> calibration;  // a reply for each "?" of the calibration queries
  std::vector<Reply> settings;     // a reply for each state query, in order
  std::string logged;              // the log's last line before the restart hint
  std::string wireAfterHandshake;  // every byte the instrument received after the handshake
  bool calibrationSaved = false;   // the failure came after the calibration was complete
};

void PrintTo(const OddReply& c, std::ostream* os) { *os << c.name; }

// What the calibration backup sends for serial number 12345 answered with `ending`.
std::string CalibrationWire(const std::string& ending = "\r") {
  return SnumQuery + "SNUM 12345" + ending + "\n" + "$dia 1\n$2FC 0 2\n" + Golden("cal-queries.esc");
}

const std::string TooManyReplies =
    "\r\nThe TMV540 sent more replies than the 38 calibration queries: they cannot be told apart." + NotSaved;
const std::string StateNotSaved =
    "\r\nThe state was not saved; the last tmv-ste.txt is kept. "
    "tmv-cal.txt there is this run's new one, so the two files are not one backup.";

const OddReply OddReplies[] = {
    // Fifty bytes fill the read: the rest would stand before the first calibration reply.
    {"SerialNumberReplyTooLong",
     std::string(49, '7') + "\r",
     {},
     {},
     "\r\nThe TMV540's reply to snum? is longer than a serial number can be." + NotSaved,
     SnumQuery},
    {"SerialNumberReplyOfTwoLines",
     "12345\r67890\r",
     {},
     {},
     "\r\nThe TMV540's reply to snum? holds more than one line." + NotSaved,
     SnumQuery},
    // Its line end comes after the read: it would stand before the first calibration reply.
    {"SerialNumberReplySplitOverTwoReads",
     Split("12345", 150, "\r"),
     CalibrationReplies(),
     {},
     "\r\nThe TMV540's reply to snum? went on after its read." + NotSaved,
     SnumQuery},
    // Only its last digits come after the read: they would be glued to the first constant.
    {"SerialNumberDigitsSplitOverTwoReads",
     Split("123", 150, "45\r"),
     CalibrationReplies(),
     {},
     "\r\nThe TMV540's reply to snum? went on after its read." + NotSaved,
     SnumQuery},
    // A line too many in the burst: every constant would be read one place late.
    {"OneCalibrationReplyTooMany",
     "12345\r",
     With(CalibrationReplies(), 38, "38\r39\r"),
     {},
     TooManyReplies,
     CalibrationWire()},
    // An answer to the commands before the queries, ended by CR, is one reply too many as well.
    {"AnswerBeforeTheQueriesRunsIntoTheFirstReply",
     "12345\r",
     With(CalibrationReplies(), 1, "OK\r1\r"),
     {},
     TooManyReplies,
     CalibrationWire()},
    // A pause that holds a whole read ends the burst: the replies after it are not the calibration's.
    {"CalibrationRepliesSplitOverTwoReads",
     "12345\r",
     With(CalibrationReplies(), 20, After(250, "20\r")),
     {},
     "\r\nThe TMV540 answered 19 of the 38 calibration queries." + NotSaved,
     CalibrationWire()},
    // The first setting's reply holds the second's: "PA" would be stored as nothing, or late.
    {"SettingReplyRunsIntoTheNext",
     "12345\r",
     CalibrationReplies(),
     {"TORR\rPA\r"},
     "\r\nError during state download: the reply to GPMU? runs into another reply." + StateNotSaved,
     CalibrationWire() + "GPMU?   \n",
     true},
    // The first setting's reply ends after its read: its rest would be taken for the second's.
    {"SettingReplySplitOverTwoReads",
     "12345\r",
     CalibrationReplies(),
     {Split("TO", 350, "RR\r"), "PA\r"},
     "\r\nError during state download: the reply to GPMU? went on after its read." + StateNotSaved,
     CalibrationWire() + "GPMU?   \n",
     true},
    // Text that came late after the calibration is no reply to the first setting: it is discarded,
    // and the first setting stored; the second has no reply.
    {"LateTextBeforeTheFirstSettingIsNotItsReply",
     "12345\r",
     With(CalibrationReplies(), 38, Split("38\r", 300, "zz\r")),
     {"TORR\r"},
     "\r\nError during state download.",
     CalibrationWire() + "GPMU?   \nGPBA?  0\n",
     true},
    {"SettingReplyFillsTheReadWithoutEnding",
     "12345\r",
     CalibrationReplies(),
     {std::string(200, 'A')},
     "\r\nError during state download: the reply to GPMU? is longer than a reply can be." + StateNotSaved,
     CalibrationWire() + "GPMU?   \n",
     true},
};

// A reply without a line end is the serial number when the line stays quiet after it: not every
// instrument ends it.
class SerialNumberReplyTest : public PeerTest {};

TEST_F(SerialNumberReplyTest, WithoutLineEndIsTakenWhenNothingFollows) {
  std::vector<Reply> replies = {IdentityReply(), "", "", "12345"};
  const std::vector<Reply> calibration = CalibrationReplies();
  replies.insert(replies.end(), calibration.begin(), calibration.end());
  peer.WhenInTurn("?", replies);
  op.Answer(platform::Question::EraseFirmware, IDOK);

  RunUpdate(peer.DevicePath());

  EXPECT_TRUE(ReadWorkFile("tmv-cal.txt").starts_with("$dia 1\r\nSNUM 12345\n$afs 1 1\r\n")) << op.Log();
  EXPECT_TRUE(peer.Wire().starts_with(Handshake + CalibrationWire(""))) << peer.Wire();
}

class OddReplyTest : public PeerTest, public ::testing::WithParamInterface<OddReply> {};

TEST_P(OddReplyTest, FailsTheBackupAndKeepsTheEarlierFiles) {
  const OddReply& c = GetParam();
  WriteWorkFile("tmv-cal.txt", EarlierCalibration);
  WriteWorkFile("tmv-ste.txt", EarlierState);
  // The identity exchange holds three queries; its first is answered whole.
  std::vector<Reply> replies = {IdentityReply(), "", "", c.serialNumber};
  replies.insert(replies.end(), c.calibration.begin(), c.calibration.end());
  replies.insert(replies.end(), c.settings.begin(), c.settings.end());
  peer.WhenInTurn("?", replies);
  op.Answer(platform::Question::EraseFirmware, IDOK);

  RunUpdate(peer.DevicePath());

  EXPECT_TRUE(op.Log().ends_with(c.logged + RestartHint)) << op.Log();
  EXPECT_EQ(Outcome(), UpdateOutcome::BadReply);
  EXPECT_EQ(peer.Wire(), Handshake + c.wireAfterHandshake);
  // A calibration that was complete is this instrument's and stays; a failed file never replaces.
  const std::string calibration = ReadWorkFile("tmv-cal.txt");
  if (c.calibrationSaved)
    EXPECT_TRUE(calibration.starts_with("$dia 1\r\nSNUM 12345\r\n$afs 1 1\r\n$aco 1 2\r\n")) << calibration;
  else
    EXPECT_EQ(calibration, EarlierCalibration);
  EXPECT_EQ(ReadWorkFile("tmv-ste.txt"), EarlierState);
  EXPECT_TRUE(tmv::ListArchivedBackups().empty());  // the run's record alone may be there
  EXPECT_EQ(op.SerialNumberDialogs(), 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, OddReplyTest, ::testing::ValuesIn(OddReplies), CaseName());

// The read-back after a restore, read with the backup's rules: a reply that does not fit its
// query, or stands where another's should, is no value of that query, so the instrument is never
// verified by it, however much the values it sent look like the backup's.
struct OddReadBack {
  const char* name;
  Reply serialNumber;              // the read-back's reply to "snum?"
  std::vector<Reply> calibration;  // its reply to each calibration query
  std::string difference;          // the first difference logged
};

void PrintTo(const OddReadBack& c, std::ostream* os) { *os << c.name; }

const OddReadBack OddReadBacks[] = {
    // The 38 asked for look like the backup's, but which is which cannot be told.
    {"OneCalibrationReplyTooMany", "12345\r", With(CalibrationReplies(), 38, "38\r39\r"),
     "\r\n$afs 1: backup \"1\", instrument nothing."},
    // The digits match, but the reply went on after its read: what it is cannot be told.
    {"SerialNumberSplitOverTwoReads", Split("12345", 150, "\r"), CalibrationReplies(),
     "\r\nserial number: backup \"12345\", instrument nothing."},
    // After a pause that holds a whole read, the rest of the burst is no calibration reply.
    {"CalibrationRepliesSplitOverTwoReads", "12345\r", With(CalibrationReplies(), 20, After(250, "20\r")),
     "\r\n$d20 1: backup \"20\", instrument nothing."},
};

class ReadBackTest : public PeerTest, public ::testing::WithParamInterface<OddReadBack> {};

TEST_P(ReadBackTest, IsNeverVerified) {
  const OddReadBack& c = GetParam();
  std::string calibration = "$dia 1\r\nSNUM 12345\r\n";
  for (int k = 0; k < 38; ++k) calibration += CalibrationLineStart(k) + std::to_string(k + 1) + "\r\n";
  calibration += "$sef\r\n";
  WriteWorkFile("tmv-cal.txt", calibration);
  WriteWorkFile("tmv-ste.txt", "GPMU    TORR\r\n");
  // In its loader: the three identity queries go unanswered; then the new firmware answers its
  // two "*IDN?" polls, and the read-back follows.
  std::vector<Reply> replies = {"", "", "", "TMV540\r", "TMV540\r", c.serialNumber};
  replies.insert(replies.end(), c.calibration.begin(), c.calibration.end());
  replies.emplace_back("TORR\r");
  peer.WhenInTurn("?", replies);
  peer.AfterFiles({"02", "03", "04", "05", "06", "07", "08", ""});
  op.Answer(platform::Question::AbortedUpload, IDYES);
  op.Answer(platform::Question::BackupChoice, IDOK);
  op.Answer(platform::Question::UploadComplete, IDOK);
  op.WhenLogged(PowerHint, [&] { peer.Send("01"); });

  RunUpdate(peer.DevicePath());

  EXPECT_EQ(op.Log().find("Verified"), std::string::npos) << op.Log();
  EXPECT_NE(op.Log().find(c.difference), std::string::npos) << op.Log();
  EXPECT_EQ(Outcome(), UpdateOutcome::VerificationFailed);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReadBackTest, ::testing::ValuesIn(OddReadBacks), CaseName());

}  // namespace
