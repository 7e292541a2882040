// The log: texts go in at its end, whatever the caret, as the system's 8-bit text with CR LF line
// breaks.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <vector>

#include "case_name.h"
#include "platform/qt/qt_operator.h"

namespace {

class LogTest : public ::testing::Test {
 protected:
  // FollowLogEnd is installed before any text goes in, so the scrolling test sees the view track
  // the end from the very first append.
  LogTest() { platform::FollowLogEnd(&log); }

  QPlainTextEdit log;
  // The operator is given only a log hook, which returns this edit, so every AppendToLog lands in
  // it; it is declared after `log` because members are built in declaration order.
  platform::QtOperator screen{{.log = [this] { return &log; }}};

  // Each text is its own AppendToLog call, so a CR LF pair split over two texts tests how the
  // operator carries a line break across calls.
  void Append(std::initializer_list<std::string_view> texts) {
    for (auto text : texts) screen.AppendToLog(text);
  }
  // Puts the anchor at `from` and the position at `to`; equal values give a bare caret, as (2, 2)
  // below does.
  void PlaceCaret(int from, int to) {
    QTextCursor caret = log.textCursor();
    caret.setPosition(from);
    caret.setPosition(to, QTextCursor::KeepAnchor);
    log.setTextCursor(caret);
  }
};

// The texts are 8-bit and are appended in order; `shown` is compared after QString::fromUtf8.
struct DisplayCase {
  const char* name;
  std::vector<std::string_view> texts;
  const char* shown;  // UTF-8
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class LogDisplayTest : public LogTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(LogDisplayTest, ShowsLinesAsWritten) {
  for (auto text : GetParam().texts) screen.AppendToLog(text);
  EXPECT_EQ(log.toPlainText(), QString::fromUtf8(GetParam().shown));
}

// A CR followed by CR LF makes two breaks, not one. The last case passes bytes above 127 and
// expects the characters written in its UTF-8 string.
INSTANTIATE_TEST_SUITE_P(Texts, LogDisplayTest,
                         ::testing::Values(DisplayCase{"CrLfLines", {"first\r\n", "second\r\n"}, "first\nsecond\n"},
                                           DisplayCase{"CrLfSplitOverTwoTexts", {"reply\r", "\nmore"}, "reply\nmore"},
                                           DisplayCase{"LoneCrBreaks", {"a\rb"}, "a\nb"},
                                           DisplayCase{"CrThenCrLfIsTwoBreaks", {"a\r", "\r\nb"}, "a\n\nb"},
                                           DisplayCase{"LfLines", {"a\n\nb"}, "a\n\nb"},
                                           DisplayCase{"Latin1",
                                                       {"20\xB0"
                                                        "C, 5 \xB5m"},
                                                       "20°C, 5 µm"}),
                         CaseName());

// The operator may click or select anywhere while an update runs; the record stays in order.
TEST_F(LogTest, TextGoesAtTheEndWhereverTheCaretIs) {
  Append({"first\r\n", "second\r\n"});
  // In "first\nsecond\n" position 2 is inside "first"; the appended text still goes after the last
  // line, and the caret stays at 2 instead of moving with the insert.
  PlaceCaret(2, 2);
  Append({"XY", "Z"});
  EXPECT_EQ(log.toPlainText(), "first\nsecond\nXYZ");
  EXPECT_EQ(log.textCursor().position(), 2);
}

TEST_F(LogTest, ASelectionIsNeitherReplacedNorLost) {
  Append({"first\r\n", "second\r\n"});
  // Positions 6 to 12 select "second": "first" and its break fill positions 0 to 5.
  PlaceCaret(6, 12);
  Append({"third"});
  EXPECT_EQ(log.toPlainText(), "first\nsecond\nthird");
  EXPECT_EQ(log.textCursor().selectedText(), "second");
}

TEST_F(LogTest, TheViewFollowsTheEndUnlessScrolledBack) {
  log.resize(200, 100);
  log.show();
  QScrollBar* scroll = log.verticalScrollBar();
  for (int i = 0; i < 50; ++i) Append({"line\r\n"});
  // Fifty lines in a 100-pixel-high edit must overflow; with a maximum of 0 the checks below would
  // hold for any behaviour.
  ASSERT_GT(scroll->maximum(), 0);
  EXPECT_EQ(scroll->value(), scroll->maximum());

  // The caret moves to the top but the view stays at the end, so following depends on the scroll
  // position and not on the caret.
  PlaceCaret(0, 0);
  scroll->setValue(scroll->maximum());
  Append({"more\r\n"});
  EXPECT_EQ(scroll->value(), scroll->maximum()) << "a click elsewhere does not stop the view following";

  log.resize(200, 60);
  EXPECT_EQ(scroll->value(), scroll->maximum()) << "less room, as when the strip shows an instruction";
  Append({"after the resize\r\n"});
  EXPECT_EQ(scroll->value(), scroll->maximum());

  // Scrolled to the top, neither an append nor a smaller height pulls the view back down.
  scroll->setValue(0);
  Append({"still more\r\n"});
  log.resize(200, 50);
  EXPECT_EQ(scroll->value(), 0) << "the operator reading further up keeps the place";

  scroll->setValue(scroll->maximum());
  Append({"back at the end\r\n"});
  EXPECT_EQ(scroll->value(), scroll->maximum()) << "scrolled back to the end, the view follows again";
}

// The CR ends the first append; the LF in the next one must join it into a single break even
// though the caret has moved.
TEST_F(LogTest, LfAfterCrCompletesTheLineBreakWhereverTheCaretIs) {
  Append({"abc\r"});
  PlaceCaret(0, 0);
  Append({"\nX"});
  EXPECT_EQ(log.toPlainText(), "abc\nX");
}

}  // namespace
