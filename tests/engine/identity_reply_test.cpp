// Which identity replies name a TMV540's firmware: only the shape of its answer, the version
// first and the download date last where the confirmation takes them, and each field whole.
#include "engine/identity_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "case_name.h"

namespace {

using namespace std::string_literals;

struct IdentityCase {
  const char* name;
  std::string reply;
  std::optional<std::string> firmware;  // none: no TMV540 answered
};

std::ostream& operator<<(std::ostream& out, const IdentityCase& c) { return out << c.name; }

class IdentityReplyTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityReplyTest, OnlyATmv540sAnswerNamesItsFirmware) {
  const std::optional<InstalledFirmware> firmware = FirmwareIn(GetParam().reply);
  ASSERT_EQ(firmware.has_value(), GetParam().firmware.has_value());
  if (firmware) {
    EXPECT_EQ(FirmwareText(*firmware), *GetParam().firmware);
  }
}

// 15 bytes as a line at another baud rate might bring them.
const std::string NoiseBytes("\x8F\x03\xE7\x1Cq\xB2\x00\xF4\x7F\x11\xD9X\x86\x0E\xAA", 15);

const IdentityCase Cases[] = {
    // The stamp and the date are whole, although the confirmation shows 13 characters of the stamp.
    {"CrLfLines", "093\r\n03/06/02 14:51\r\n15Nov02\r\n", "093 03/06/02 14:51, downloaded on 15Nov02"},
    {"LastLineEndsInCr", "092\r\n11/30/01 16:05\r\n30Nov01\r", "092 11/30/01 16:05, downloaded on 30Nov01"},
    {"MoreTextBetween", "092\r\n11/30/01 16:05 rev B\r\nBUILD 7\r\n30Nov01\r\n",
     "092 11/30/01 16:05 rev B, downloaded on 30Nov01"},
    {"AnotherLocalesMonth", "093\r\n03/06/02 14:51\r\n15Okt02\r\n", "093 03/06/02 14:51, downloaded on 15Okt02"},
    {"Garbage", "garbage garbage garbage\r\n", std::nullopt},
    {"NoiseAtAnotherBaudRate", NoiseBytes, std::nullopt},
    {"AnotherDevicesError", "ERR\r\nERR\r\nERR\r\nERR\r\n", std::nullopt},
    // What the confirmation would take: 3 bytes, 13 from offset 5, 8 before the last; none a TMV540's.
    {"FifteenBytesOfFields", "ABCDEFGHIJKLMNO", std::nullopt},
    {"VersionNotDigits", "V93\r\n03/06/02 14:51\r\n15Nov02\r\n", std::nullopt},
    {"VersionLineEndsInOneByte", "093\r03/06/02 14:51\r\n15Nov02\r\n", std::nullopt},
    {"StampShort", "093\r\n03/06/02 14\r\n15Nov02\r\n", std::nullopt},
    {"DateNotADate", "093\r\n03/06/02 14:51\r\n15-11-02\r\n", std::nullopt},
    {"DateWithoutLineEnd", "093\r\n03/06/02 14:51\r\n15Nov02", std::nullopt},
    {"DateBeforeTheDateField", "093\r\n03/06/02 14:51\r\n15Nov02\r\n\r\n", std::nullopt},
    {"EscapeInTheStamp", "093\r\n03/06/02 \x1B[2J14:51\r\n15Nov02\r\n", std::nullopt},
    {"NulInTheStamp", "093\r\n03/06/02\0 14:51\r\n15Nov02\r\n"s, std::nullopt},
    {"Silence", "", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Replies, IdentityReplyTest, ::testing::ValuesIn(Cases), CaseName());

}  // namespace
