// The handshake against a scripted instrument on simulated time: the bytes it sends, and where
// each kind of identity reply leads: the aborted-upload question, the short-answer hint or the
// confirmation.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "case_name.h"
#include "engine/Update_unit2.h"
#include "engine/operation.h"
#include "engine/port_connection.h"
#include "firmware/firmware.h"
#include "peer_test.h"
#include "platform/operator.h"
#include "platform/ui_thread.h"

namespace {

const std::string NoReplyHint =
    "\r\nNo Reply from TMV540.\r\nIs the baud rate at 115200 bps?\r\nAre you using the right COM port?";
const std::string ShortReplyHint =
    "\r\nBad Reply from TMV540.\r\nIs the baud rate at 115200 bps?\r\nAre you using the right COM port?";
const std::string Canceled = "\r\nUpdate Canceled.";
const std::string AbortedUploadText = "\nNo reply from TMV540.\nDid you already attempt a firmware upload?";
// The first thing the calibration backup sends, with its NUL.
const std::string SerialNumberQuery = std::string("snum?\n") + '\0';

// The confirmation as the operator reads it, with the three fields cut from the identity reply.
std::string Confirmation(const std::string& version, const std::string& text, const std::string& date) {
  return "You are about to replace\nTMV540 firmware version\n" + version + " " + text + "\ndownloaded on " + date +
         "\n\twith\nTMV540 firmware version\n093 03/06/02 14:51\nAre you sure you want to do this?" +
         (FirmwareIsDemonstration ? "\n\nThis build carries a DEMONSTRATION firmware image, made for the simulator: "
                                    "never install it on an instrument."
                                  : "");
}

// 200 bytes: the version, a build text, filler, and the download date just before the last byte.
std::string FullReply() {
  std::string reply = "092\r\n11/30/01 16:05 rev B\r\n";
  reply.resize(191, '.');
  return reply + "30Nov01Z" + "!";
}

struct Box {
  platform::Question kind;
  std::string caption;
  std::string text;
  unsigned flags;
};

struct HandshakeCase {
  const char* name;
  std::optional<Reply> identity;  // the reply to the identity query; none: silence
  std::optional<int> answer;      // the operator's answer; none: the box is closed by its frame
  std::optional<Box> box;         // the box shown; none: no box at all
  std::string logged;             // the line the outcome logs, if any
  std::string next;               // what the worker sends after the handshake, if anything
  bool ends;                      // the update ends through FinishUpdate
};

const Box AbortedUpload{platform::Question::AbortedUpload, "Aborted upload?", AbortedUploadText,
                        MB_YESNO | MB_ICONQUESTION};
Box Confirm(const std::string& text) {
  return {platform::Question::EraseFirmware, "Erase TMV540 Firmware?", text, MB_OKCANCEL | MB_ICONEXCLAMATION};
}

// gtest names a failing case by this.
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

const HandshakeCase HandshakeCases[] = {
    {"SilenceThenYesSkipsBothBackups", std::nullopt, IDYES, AbortedUpload, PowerHint, "", false},
    {"SilenceThenNoEnds", std::nullopt, IDNO, AbortedUpload, NoReplyHint, "", true},
    // Nobody could be asked: nothing is sent, and no port hint blames the line.
    {"SilenceUnansweredEndsWithoutPortHints", std::nullopt, IDNOANSWER, AbortedUpload,
     "\r\nNobody answered \"Aborted upload?\".  Update Canceled.", "", true},
    // The identity reply counts only within the read that follows the query.
    {"AWholeReplyAfterTheReadIsSilence", After(150, FullReply()), IDNO, AbortedUpload, NoReplyHint, "", true},
    {"FourteenBytesAreAShortAnswer", "0123456789ABCD", std::nullopt, std::nullopt, ShortReplyHint, "", true},
    // Field B stops at the NUL that replaces the last byte; field C is the eight bytes before it.
    {"FifteenBytesThenOkStartsTheBackup", "0123456789ABCDE", IDOK,
     Confirm(Confirmation("012", "56789ABCD", "6789ABCD")), "", SerialNumberQuery, true},
    {"TwoHundredBytesThenCancel", FullReply(), IDCANCEL, Confirm(Confirmation("092", "11/30/01 16:0", "30Nov01Z")),
     Canceled, "", true},
    // A NUL received inside a field shortens it; closing the box counts as Cancel.
    {"NulInAFieldThenBoxClosed", std::string("093\r\nAB") + '\0' + "CDEFGHIJKLMN", std::nullopt,
     Confirm(Confirmation("093", "AB", "FGHIJKLM")), Canceled, "", true},
};

class HandshakeTest : public PeerTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeTest, RepliesLeadOnAsTheOperatorDecides) {
  const HandshakeCase& c = GetParam();
  if (c.identity) peer.When(IdentityQuery, *c.identity);
  if (c.answer) op.Answer(c.box->kind, *c.answer);
  // After Yes: there is no backup to restore, and the firmware is to go in all the same.
  const bool yes = c.answer == IDYES;
  if (yes) op.Answer(platform::Question::NoBackup, IDOK);
  // After OK the calibration backup asks a silent instrument for its serial number, then fails.
  op.CloseSerialNumberDialog();

  PickPort(peer.DevicePath());
  if (c.ends) {
    WaitForWorker();
  } else {
    // A protocol second of the loop's polls sends nothing; then it is stopped as a re-pick would.
    ServeUntilLogged(c.logged);
    platform::UiSleep(1000);
    StopWorker();
  }

  const std::string wire = peer.Wire();
  if (c.next.empty()) {
    EXPECT_EQ(wire, Handshake);
  } else {
    EXPECT_EQ(wire.substr(0, Handshake.size() + c.next.size()), Handshake + c.next);
  }

  if (c.box) {
    ASSERT_EQ(op.Boxes().size(), yes ? 2u : 1u);
    if (yes) {
      EXPECT_EQ(op.Boxes()[1].caption, "No backup");
    }
    EXPECT_EQ(op.Boxes()[0].caption, c.box->caption);
    EXPECT_EQ(op.Boxes()[0].text, c.box->text);
    EXPECT_EQ(op.Boxes()[0].flags, c.box->flags);
  } else {
    EXPECT_TRUE(op.Boxes().empty());
  }
  EXPECT_EQ(op.Unexpected().size(), c.answer ? 0u : op.Boxes().size());
  EXPECT_NE(op.Log().find(c.logged), std::string::npos) << op.Log();
  if (c.answer == IDNOANSWER) {
    EXPECT_EQ(op.Log().find("Are you using the right COM port?"), std::string::npos) << op.Log();
    EXPECT_EQ(Outcome(), UpdateOutcome::Cancelled);
  }

  if (c.ends) {
    EXPECT_NE(op.Log().find(RestartHint), std::string::npos);
    EXPECT_EQ(CalBackupPending, 1);
    EXPECT_EQ(StateBackupPending, 1);
    EXPECT_EQ(LoaderAlreadyActive, 0);
  } else {
    EXPECT_EQ(op.Log().find(RestartHint), std::string::npos);
    EXPECT_EQ(CalBackupPending, 0);
    EXPECT_EQ(StateBackupPending, 0);
    EXPECT_EQ(LoaderAlreadyActive, 1);
    EXPECT_FALSE(std::filesystem::exists(WorkDir() / "tmv-cal.txt"));
    EXPECT_FALSE(std::filesystem::exists(WorkDir() / "tmv-ste.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, HandshakeTest, ::testing::ValuesIn(HandshakeCases), CaseName());

// An operation goes on without the operator seeing the reply: only a TMV540's answer counts, and
// anything else ends it before another byte is sent.
struct OperationIdentityCase {
  const char* name;
  std::string identity;
  std::string logged;  // the firmware the log names, or the end of the hint
};

void PrintTo(const OperationIdentityCase& c, std::ostream* os) { *os << c.name; }

const std::string NotATmv540 =
    " names no firmware version and download date: no TMV540 answered.\r\nIs the baud rate at 115200 bps?\r\nAre "
    "you using the right COM port?";

const OperationIdentityCase OperationCases[] = {
    {"ATmv540sAnswerNamesItsFirmwareWhole", "093\r\n03/06/02 14:51\r\n15Nov02\r\n",
     "\r\nInstalled firmware: 093 03/06/02 14:51, downloaded on 15Nov02."},
    {"Garbage", "garbage garbage garbage\r\n", "\r\nThe answer \"garbage garbage garbage\\r\\n\"" + NotATmv540},
    {"FifteenBytesAtAnotherBaudRate", std::string("\x8F\x03\xE7\x1Cq\xB2\x00\xF4\x7F\x11\xD9X\x86\x0E\xAA", 15),
     "\r\nThe answer \"\\x8F\\x03\\xE7\\x1Cq\\xB2\\x00\\xF4\\x7F\\x11\\xD9X\\x86\\x0E\\xAA\"" + NotATmv540},
    // What the update's confirmation would show for the operator to judge.
    {"FifteenBytesOfFields", "0123456789ABCDE", "\r\nThe answer \"0123456789ABCDE\"" + NotATmv540},
    {"TwoHundredBytesOfFields", FullReply(),
     "\r\nThe answer \"092\\r\\n11/30/01 16:05 rev B\\r\\n.............\"..." + NotATmv540},
    {"FourteenBytes", "0123456789ABCD", "\r\nThe answer \"0123456789ABCD\"" + NotATmv540},
};

class OperationIdentityTest : public PeerTest, public ::testing::WithParamInterface<OperationIdentityCase> {};

TEST_P(OperationIdentityTest, OnlyATmv540sAnswerLetsAnOperationGoOn) {
  const OperationIdentityCase& c = GetParam();
  const bool answered = c.logged.starts_with("\r\nInstalled firmware");
  peer.When(IdentityQuery, c.identity);
  peer.When(SerialNumberQuery, "12345\r");
  Requested = OperationRequest();
  Requested.operation = Operation::Identify;
  PickPort(peer.DevicePath());
  WaitForWorker();

  EXPECT_NE(op.Log().find(c.logged), std::string::npos) << op.Log();
  EXPECT_EQ(peer.Wire(), answered ? Handshake + SerialNumberQuery : Handshake);
  EXPECT_EQ(Outcome(), answered ? UpdateOutcome::Finished : UpdateOutcome::BadReply);
  EXPECT_TRUE(op.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Replies, OperationIdentityTest, ::testing::ValuesIn(OperationCases), CaseName());

}  // namespace
