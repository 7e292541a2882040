// What the instrument sends, as the log, the terminal and the transcript show it: every byte that
// could steer a terminal, or is no character of ours, escaped; line ends and our own texts as
// they are.
#include "platform/printable_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "platform/operator.h"
#include "platform/ui_thread.h"

namespace {

struct Shown {
  const char* name;
  std::string bytes;
  std::string shown;
};

const Shown Cases[] = {
    {"OurOwnTextStaysByteForByte", "\r\nIf you need to restart TMV Update, re-select the COM port.",
     "\r\nIf you need to restart TMV Update, re-select the COM port."},
    {"AnEscapeSequence", "092\x1b[2J\x1b]0;owned\x07", "092\\x1b[2J\\x1b]0;owned\\x07"},
    {"ACsiAsOneC1Byte",
     "\x9b"
     "31mred",
     "\\x9b31mred"},
    {"DeleteAndNul",
     std::string("a\x7f"
                 "b\0c",
                 5),
     "a\\x7fb\\x00c"},
    {"OtherC0BytesButNotATab", "\x01\x08\t\x0b\x0c|", "\\x01\\x08\t\\x0b\\x0c|"},
    {"OurOwnIndentedText", "\r\nTo upload firmware:\r\n\t1) Push the POWER button.",
     "\r\nTo upload firmware:\r\n\t1) Push the POWER button."},
    {"Utf8TextIsShownByItsBytes",
     "12.5 \xc2\xb0"
     "C \xe2\x82\xac",
     "12.5 \\xc2\\xb0C \\xe2\\x82\\xac"},
    {"ALatin1Byte", "caf\xe9", "caf\\xe9"},
    {"LineEndsStayInEveryForm", "a\r\nb\rc\nd", "a\r\nb\rc\nd"},
    {"ABackslashFromTheInstrumentStays", "C:\\x1b", "C:\\x1b"},
};

void PrintTo(const Shown& c, std::ostream* os) { *os << c.name; }

class PrintableTextCase : public ::testing::TestWithParam<Shown> {};

TEST_P(PrintableTextCase, EscapesWhatIsNotPrintable) {
  EXPECT_EQ(platform::PrintableText(GetParam().bytes), GetParam().shown);
}

// Through the log, as the engine appends it: the operator and the transcript get the same
// escaped text.
TEST_P(PrintableTextCase, TheLogAndTheTranscriptShowItEscaped) {
  struct LogOnly : platform::Operator {
    std::string log;
    void AppendToLog(std::string_view text) override { log += text; }
    int ShowMessageBox(platform::Question, std::string_view, std::string_view, unsigned) override { return IDOK; }
    bool ShowSerialNumberDialog() override { return false; }
    int ChooseFromList(platform::Question, std::string_view, std::string_view,
                       const std::vector<std::string>&) override {
      return -1;
    }
    std::string SerialNumberEntry() override { return {}; }
    void EndApplication() override {}
    std::string RestartHint() override { return {}; }
  } screen;
  std::ostringstream transcript;
  platform::MarkUiThread();
  platform::InstallOperator(&screen);
  platform::SetTranscript(&transcript);
  LogAppend(GetParam().bytes);
  platform::SetTranscript(nullptr);
  platform::InstallOperator(nullptr);
  EXPECT_EQ(screen.log, GetParam().shown);
  EXPECT_EQ(transcript.str(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintableTextCase, ::testing::ValuesIn(Cases), CaseName());

}  // namespace
