// The operator's message boxes: Windows buttons, default and answers on real Qt boxes.
#include <gtest/gtest.h>

#include "case_name.h"
#include "modal_answerer.h"
#include "platform/qt/qt_operator.h"

namespace {

// The operator is given no widgets; these tests use only ShowMessageBox, which puts up real
// QMessageBox windows for the answerer to handle.
platform::QtOperator BoxOnlyOperator() { return platform::QtOperator({}); }

// Windows MB_ flags for the box, the operator's action on it, and the ID code ShowMessageBox must
// return.
struct AnswerCase {
  const char* name;
  unsigned flags;
  ModalAnswerer::Action act;
  int expected;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class BoxAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// The answerer holds one scripted action, and exactly one window must open, so the returned code
// comes from that action alone.
TEST_P(BoxAnswerTest, OperatorActionGivesWindowsAnswer) {
  platform::QtOperator screen = BoxOnlyOperator();
  ModalAnswerer answerer({GetParam().act});
  EXPECT_EQ(screen.ShowMessageBox(platform::Question::Notice, "Question?", "Caption", GetParam().flags),
            GetParam().expected);
  EXPECT_EQ(answerer.Windows().size(), 1u);
}

// Escape and the frame's close button give Cancel or No where the box has one, and IDOK on a box
// with only OK. Return presses the first button unless MB_DEFBUTTON2 makes the second the default,
// so NoByDefaultEnter returns IDNO.
INSTANTIATE_TEST_SUITE_P(
    Answers, BoxAnswerTest,
    ::testing::Values(
        AnswerCase{"OkEnter", MB_OK, ModalAnswerer::Press(Qt::Key_Return), IDOK},
        AnswerCase{"OkEscape", MB_OK, ModalAnswerer::Press(Qt::Key_Escape), IDOK},
        AnswerCase{"OkFrame", MB_OK, ModalAnswerer::CloseByFrame(), IDOK},
        AnswerCase{"OkCancelEnter", MB_OKCANCEL, ModalAnswerer::Press(Qt::Key_Return), IDOK},
        AnswerCase{"OkCancelEscape", MB_OKCANCEL, ModalAnswerer::Press(Qt::Key_Escape), IDCANCEL},
        AnswerCase{"OkCancelFrame", MB_OKCANCEL, ModalAnswerer::CloseByFrame(), IDCANCEL},
        AnswerCase{"OkCancelSecond", MB_OKCANCEL | MB_ICONEXCLAMATION, ModalAnswerer::Click(1), IDCANCEL},
        AnswerCase{"YesNoEnter", MB_YESNO | MB_ICONQUESTION, ModalAnswerer::Press(Qt::Key_Return), IDYES},
        AnswerCase{"YesNoEscape", MB_YESNO, ModalAnswerer::Press(Qt::Key_Escape), IDNO},
        AnswerCase{"YesNoFrame", MB_YESNO | MB_ICONQUESTION, ModalAnswerer::CloseByFrame(), IDNO},
        AnswerCase{"YesNoSecond", MB_YESNO, ModalAnswerer::Click(1), IDNO},
        AnswerCase{"NoByDefaultEnter", MB_YESNO | MB_DEFBUTTON2, ModalAnswerer::Press(Qt::Key_Return), IDNO},
        AnswerCase{"NoByDefaultEscape", MB_YESNO | MB_DEFBUTTON2, ModalAnswerer::Press(Qt::Key_Escape), IDNO},
        AnswerCase{"NoByDefaultFirst", MB_YESNO | MB_DEFBUTTON2, ModalAnswerer::Click(0), IDYES}),
    CaseName());

// The flags, the button captions expected left to right, and the Qt icon the flags should give;
// flags with no icon bit give NoIcon.
struct LookCase {
  const char* name;
  unsigned flags;
  QStringList buttons;
  QMessageBox::Icon icon;
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class BoxLookTest : public ::testing::TestWithParam<LookCase> {};

// Closing by the frame just ends the box; the test checks only what the answerer recorded while
// the box was open.
TEST_P(BoxLookTest, ButtonsInWindowsOrderWithIcon) {
  platform::QtOperator screen = BoxOnlyOperator();
  ModalAnswerer answerer({ModalAnswerer::CloseByFrame()});
  screen.ShowMessageBox(platform::Question::Notice, "Text", "Caption", GetParam().flags);
  ASSERT_EQ(answerer.Windows().size(), 1u);
  EXPECT_EQ(answerer.Windows()[0].buttons, GetParam().buttons);
  EXPECT_EQ(answerer.Windows()[0].icon, GetParam().icon);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, BoxLookTest,
    ::testing::Values(
        LookCase{"Ok", MB_OK, {"OK"}, QMessageBox::NoIcon},
        LookCase{"OkCancelExclamation", MB_OKCANCEL | MB_ICONEXCLAMATION, {"OK", "Cancel"}, QMessageBox::Warning},
        LookCase{"YesNoQuestion", MB_YESNO | MB_ICONQUESTION, {"Yes", "No"}, QMessageBox::Question},
        LookCase{"NoByDefault", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, {"Yes", "No"}, QMessageBox::Warning}),
    CaseName());

// Caption and text are passed as 8-bit strings. The expected values show bytes above 127 as
// characters, CR LF and a lone LF each as one break, the tab kept, and "<" kept as a plain
// character.
TEST(BoxText, EightBitTextWithItsLineBreaksAndTabsShownFaithfully) {
  platform::QtOperator screen = BoxOnlyOperator();
  ModalAnswerer answerer({ModalAnswerer::Press(Qt::Key_Return)});
  screen.ShowMessageBox(platform::Question::Notice,
                        "Pressure <1 \xB5"
                        "bar\r\nnext line\n\tindented 20\xB0"
                        "C",
                        "Gauge \xB5", MB_OK);
  ASSERT_EQ(answerer.Windows().size(), 1u);
  EXPECT_EQ(answerer.Windows()[0].caption, QString::fromUtf8("Gauge µ"));
  EXPECT_EQ(answerer.Windows()[0].text, QString::fromUtf8("Pressure <1 µbar\nnext line\n\tindented 20°C"));
}

}  // namespace
