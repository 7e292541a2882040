// The quoting that keeps an instrument's reply on one line of a manifest or a message, whatever
// bytes it holds, and lets a reader tell the bytes apart again.
#include "engine/backup_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
  std::string bytes;
  std::string shown;
};

class EscapedTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedTest, ShowsEveryByteOnOneLine) {
  const std::string shown = Escaped(GetParam().bytes);
  EXPECT_EQ(shown, GetParam().shown);
  EXPECT_EQ(shown.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Bytes, EscapedTest,
                         ::testing::Values(EscapeCase{"", R"("")"},
                                           EscapeCase{"092\r\n15Nov02\r", R"("092\r\n15Nov02\r")"},
                                           // Quotes and backslashes are escaped, so the quotes around the text end it.
                                           EscapeCase{R"(a"b\c)", R"("a\"b\\c")"},
                                           EscapeCase{std::string("1\0"
                                                                  "2\x7F\xC3",
                                                                  5),
                                                      R"("1\x002\x7F\xC3")"},
                                           EscapeCase{"\t\x1B", R"("\x09\x1B")"}));

}  // namespace
