// The simulated instrument's exchanges, byte for byte, without a serial line: what the updater
// sends and what the instrument answers.
#include "device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reaction_bytes.h"
#include "tables.h"
#include "updater_side.h"

namespace sim {
namespace {

using namespace std::string_literals;

// Builds options carrying one fault spec, or the defaults when the spec is empty; a spec that
// Apply refuses fails the current test but still returns the options, so that case then runs
// against an instrument with no fault.
DeviceOptions WithFault(const std::string& fault) {
  DeviceOptions options;
  std::string error;
  if (!fault.empty()) {
    EXPECT_TRUE(options.faults.Apply(fault, error)) << error;
  }
  return options;
}

// Each case sends one byte string to a fresh device and expects the whole answer; an empty answer
// means the instrument stays quiet, as for the wake-up, an unknown command, a calibration query
// outside diagnostic mode, or anything sent after poff.
TEST(DeviceExchange, AnswersEachCommandWithTheExpectedBytes) {
  struct Case {
    const char* what;
    std::string fault;
    std::string sent;
    std::string answer;
  };
  // Strings with an embedded NUL are written as "..."s literals, because a plain literal would end
  // at the first "\0" and the device would never see the bytes after it.
  const std::vector<Case> cases = {
      {"wake-up", "", "\n", ""},
      {"identity", "", "\nVERB 1\nFREV?\nVRDT?\nFDAT?\nVERB 0\n", "092\r\n02/11/01 09:30\r\n15Nov02\r\n"},
      {"short identity", "short-identity", "\nVERB 1\nFREV?\nVRDT?\nFDAT?\nVERB 0\n", "092\r\n02/11/01 "},
      {"silent", "silent", "\nVERB 1\nFREV?\nVRDT?\nFDAT?\nVERB 0\nsnum?\n\0"s, ""},
      {"serial number", "", "snum?\n\0"s, "12345\r"},
      {"empty serial number", "bad-serial=empty", "snum?\n\0"s, "\r"},
      {"serial number with 0", "bad-serial=zero", "snum?\n\0"s, "01234\r"},
      {"serial number with a letter", "bad-serial=letter", "snum?\n\0"s, "A1234\r"},
      {"commands before the queries", "", "SNUM 12345\r\n\n$dia 1\n$2FC 0 2\n", ""},
      {"identification", "", "*IDN?\n\0"s, "TMV540,12345,092 02/11/01 09:30\r"},
      {"download date", "", "$dia 1\r\n\0FDAT 12Dec25\n$dia 0\r\n\0FDAT?\n"s, "12Dec25\r"},
      {"state query", "", "GPMU?   \n", "MBAR\r"},
      {"state query with argument", "", "GDES? 12\n", "CHAMBER 12\r"},
      {"nothing to store", "", "RDES?  8\n", "\r"},
      {"last state query", "", "VOLC?   \n", "230\r"},
      {"empty state reply", "state-empty=1", "GPMU?   \n", ""},
      {"NUL inside a state reply", "state-nul=1", "GPMU?   \n", "M\0BAR\r"s},
      {"calibration outside diagnostic mode", "", "$afs? 1\n", ""},
      {"unknown command", "", "HELP\n", ""},
      {"power off", "", "$dia 1\r\n\0$ibr\npoff\n*IDN?\n\0"s, ""},
  };
  for (const Case& c : cases) {
    // A new device per case keeps state such as diagnostic mode, power and the applied fault from
    // leaking into the next case.
    Device device(DefaultMemory(), WithFault(c.fault), nullptr);
    EXPECT_EQ(Out(device.Receive(c.sent)), c.answer) << c.what;
  }
}

TEST(DeviceExchange, IdentityReplyHasTheFieldsWhereTheUpdaterReadsThem) {
  Device device(DefaultMemory(), DeviceOptions(), nullptr);
  // The lone newline goes first, as the wake-up does, before the identity queries.
  device.Receive("\n");
  std::string reply = Out(device.Receive("\nVERB 1\nFREV?\nVRDT?\nFDAT?\nVERB 0\n"));
  // The guard keeps the substr calls below in range: for "092\r\n02/11/01 09:30\r\n15Nov02\r\n"
  // (30 bytes) the time starts at byte 5 and the date at 30 - 9 = 21, just before the final CR LF.
  ASSERT_GE(reply.size(), 15u);
  EXPECT_EQ(reply.substr(0, 3), "092");
  EXPECT_EQ(reply.substr(5, 13), "02/11/01 09:3");
  EXPECT_EQ(reply.substr(reply.size() - 9, 7), "15Nov02");
}

// The whole 312-byte query list goes in one Receive, so the test sees how the device answers a
// burst, not single queries.
TEST(DeviceExchange, CalibrationQueriesAreAnsweredInOneBurstInQueryOrder) {
  Device device(DefaultMemory(), DeviceOptions(), nullptr);
  ASSERT_EQ(CalQueryList.size(), 312u);
  Reaction reaction = device.Receive(CalQueryList);
  std::vector<std::string> replies;
  std::string all = Out(reaction);
  // Splits the output at each CR; any bytes after the last CR are not counted as a reply, so a
  // reply missing its CR would show up as too few replies.
  for (std::size_t start = 0, cr; (cr = all.find('\r', start)) != std::string::npos; start = cr + 1)
    replies.push_back(all.substr(start, cr - start));
  ASSERT_EQ(replies.size(), 38u);
  const std::vector<StoredItem>& items = CalibrationItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Reply i must be the stored value of the i-th calibration item, which proves the replies come
    // back in query order.
    EXPECT_EQ(replies[i], DefaultMemory().calibration.at(items[i].key)) << items[i].key;
    EXPECT_FALSE(replies[i].empty()) << items[i].key;
  }
  // No chunk carries a pause, so the 38 replies go out as one uninterrupted burst.
  for (const Chunk& chunk : reaction.out) EXPECT_EQ(chunk.pause_ms, 0);
  // Pins two positions in the item list, so a reordering of the list fails here and not only in
  // the reply comparison.
  EXPECT_EQ(CalibrationItems()[8].key, "$hbt");
  EXPECT_EQ(CalibrationItems()[26].key, "$hgt 2");
}

TEST(DeviceExchange, CalibrationFaultsDropOrDelayReplies) {
  Device missing(DefaultMemory(), WithFault("cal-missing=3"), nullptr);
  std::string all = Out(missing.Receive(CalQueryList));
  // With cal-missing=3, 35 of the 38 replies still end in a CR.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\r'), 35);

  Device paused(DefaultMemory(), WithFault("cal-pause=20:300"), nullptr);
  Reaction reaction = paused.Receive(CalQueryList);
  // With a pause, each reply is its own chunk; the 300 ms sits on chunk index 19, the 20th, and
  // not on index 18 before it.
  ASSERT_EQ(reaction.out.size(), 38u);
  EXPECT_EQ(reaction.out[19].pause_ms, 300);
  EXPECT_EQ(reaction.out[18].pause_ms, 0);
}

// With state-200 set, the reply runs to exactly 200 bytes, its only CR being the last byte, at
// index 199.
TEST(DeviceExchange, LongStateReplyIsExactly200Bytes) {
  Device device(DefaultMemory(), WithFault("state-200=8"), nullptr);
  std::string reply = Out(device.Receive("GDES?  1\n"));
  EXPECT_EQ(reply.size(), 200u);
  EXPECT_EQ(reply.back(), '\r');
  EXPECT_EQ(reply.find('\r'), 199u);
}

// A command keeps the terminator bytes that follow it: "SNUM 12345\r\n\n" stays whole, and "$dia
// 1\r", cut across two Receive calls, is joined with the "\n\0" from the second call.
TEST(DeviceExchange, KeepsEveryCommandWithTheBytesThatFollowedIt) {
  Device device(DefaultMemory(), DeviceOptions(), nullptr);
  device.Receive("snum?\n\0SNUM 12345\r\n\n$dia 1\r"s);
  device.Receive("\n\0$afs? 7\n"s);
  const auto& received = device.Received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].raw, "snum?\n\0"s);
  EXPECT_EQ(received[1].text, "SNUM 12345");
  EXPECT_EQ(received[1].raw, "SNUM 12345\r\n\n");
  EXPECT_EQ(received[2].raw, "$dia 1\r\n\0"s);
  EXPECT_TRUE(received[2].accepted);
  EXPECT_EQ(received[3].text, "$afs? 7");
  EXPECT_FALSE(received[3].accepted);
  // ReceivedBytes is the whole byte stream across both calls, with the NULs included.
  EXPECT_EQ(device.ReceivedBytes(), "snum?\n\0SNUM 12345\r\n\n$dia 1\r\n\0$afs? 7\n"s);
}

TEST(DeviceExchange, LoseFaultForgetsOnlyTheNamedRestoreLine) {
  struct Case {
    std::string fault;
    std::string lost;  // the item that keeps its old value
    std::string kept;  // the item that takes its new one
  };
  const std::vector<Case> cases = {{"lose=GDES:12", "GDES 12", "GDES 11"},
                                   {"lose=$afs:1", "$afs 1", "$afs 2"},
                                   {"lose=$hbt", "$hbt", "$aco 1"},
                                   {"lose=GPMU", "GPMU", "NAME"}};
  for (const Case& c : cases) {
    Device device(DefaultMemory(), WithFault(c.fault), nullptr);
    // Diagnostic mode comes first, then every restore line sets a new value; only the line named
    // by the fault must leave its item unchanged.
    device.Receive(
        "$dia 1\r\nGDES 12 NEW\r\nGDES 11 NEW\r\n$afs 1 2.5\r\n$afs 2 2.5\r\n$hbt   7\r\n$aco 1 7\r\n"
        "GPMU    PA\r\nNAME    NEW\r\n");
    const Memory after = device.memory();
    // Names starting with '$' are looked up in the calibration values, all others in the settings.
    const Values& lostIn = c.lost.starts_with('$') ? after.calibration : after.settings;
    const Values& keptIn = c.kept.starts_with('$') ? after.calibration : after.settings;
    const Values& before = c.lost.starts_with('$') ? DefaultMemory().calibration : DefaultMemory().settings;
    EXPECT_EQ(lostIn.at(c.lost), before.at(c.lost)) << c.fault;
    EXPECT_NE(keptIn.at(c.kept),
              (c.kept.starts_with('$') ? DefaultMemory().calibration : DefaultMemory().settings).at(c.kept))
        << c.fault;
  }
  std::string error;
  // Each malformed spec is tried on its own fresh Faults, so a refusal cannot be hidden by an
  // earlier spec that was taken.
  for (const char* bad : {"lose=GDES:13", "lose=XXXX", "lose=$afs:x", "lose"}) {
    Faults faults;
    EXPECT_FALSE(faults.Apply(bad, error)) << bad;
  }
}

TEST(DeviceExchange, RefusesBadValuesAndKeepsTheOldOnes) {
  Device device(DefaultMemory(), DeviceOptions(), nullptr);
  // Every line after "$dia 1" carries a value of the wrong form; each one must be refused and
  // leave memory exactly as it was.
  device.Receive("$dia 1\nGPLV  1 fast\n$afs  1 1.2.3\nFDAT 2025-12-12\nRDES  8 VALVE\nSNUM 12345678901234567\n");
  EXPECT_EQ(device.memory(), DefaultMemory());
  for (const Received& item : device.Received()) EXPECT_EQ(item.accepted, item.text == "$dia 1") << item.text;
}

TEST(DevicePower, PoffSwitchesOffAndBytesWhileOffAreIgnored) {
  Device device(DefaultMemory(), DeviceOptions(), nullptr);
  // The poff comes after $dia 1 and $ibr; snum? arrives after it and gets no answer.
  Reaction reaction = device.Receive("$dia 1\n$ibr\npoff\nsnum?\n");
  EXPECT_EQ(Out(reaction), "");
  ASSERT_EQ(reaction.events.size(), 1u);
  EXPECT_EQ(reaction.events[0], Event::SwitchedOff);
  EXPECT_EQ(device.power(), Power::Off);
  // Bytes that arrive while the device is off are still recorded, marked Ignored, with their raw
  // form.
  EXPECT_EQ(device.Received().back().kind, Received::Kind::Ignored);
  EXPECT_EQ(device.Received().back().raw, "snum?\n");

  // $ibr: the next power-on loads the calibration from flash and resets the settings.
  device.PressPower();
  // Pressing power brings the device back to Running with factory settings, the calibration taken
  // from saved_calibration, and RAM valid.
  EXPECT_EQ(device.power(), Power::Running);
  EXPECT_EQ(device.memory().settings, FactorySettings());
  EXPECT_EQ(device.memory().calibration, DefaultMemory().saved_calibration);
  EXPECT_TRUE(device.memory().ram_valid);
}

}  // namespace
}  // namespace sim
