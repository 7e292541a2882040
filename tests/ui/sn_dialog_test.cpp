// The serial number dialog: only a serial number the instrument takes can be confirmed, and until
// the entry is one the dialog says why; every other way out cancels and leaves the receive buffer
// alone. The transcript keeps what the dialog said and what was entered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <sstream>
#include <string>

#include "case_name.h"
#include "engine/port_connection.h"
#include "modal_answerer.h"
#include "platform/operator.h"
#include "platform/qt/qt_operator.h"
#include "ui/Unit2.h"

namespace {

// Marks the buffer so that bytes the dialog must not touch can be told apart.
constexpr char Untouched = 'x';

// Each test gets a fresh dialog and a QtOperator whose hooks hand out that dialog and its entry
// field.
class SnDialogTest : public ::testing::Test {
 protected:
  // ReplyBuffer is global, so it is filled with marks before each test; any byte the dialog writes
  // is then told apart.
  void SetUp() override { std::memset(ReplyBuffer, Untouched, sizeof ReplyBuffer); }

  // Declared before screen, so the dialog exists when screen is built.
  TSnDialog dialog;
  platform::QtOperator screen{
      {.serialNumberDialog = [this] { return &dialog; }, .serialNumberEdit = [this] { return dialog.Edit1; }}};

  // The buffer as the worker reads it: text up to the first NUL. Checks that nothing after
  // that NUL was written.
  std::string SerialNumberText() const {
    // strnlen is bounded by the buffer's size, so a buffer with no NUL reads as whole; the loop
    // then does not run.
    std::string text(ReplyBuffer, strnlen(ReplyBuffer, sizeof ReplyBuffer));
    // For "54321": the text is 5 bytes, byte 5 is the NUL, and bytes 6 to the end must still hold
    // the mark.
    for (std::size_t i = text.size() + 1; i < sizeof ReplyBuffer; ++i)
      EXPECT_EQ(ReplyBuffer[i], Untouched) << "byte " << i;
    return text;
  }
};

// Types `text` key by key into whatever has the focus, as the operator would.
ModalAnswerer::Action Type(const QString& text) {
  return [text](QWidget* modal) {
    for (QChar c : text) {
      // A key press with no key code, only the character as its text; no release is sent.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      // Sent synchronously to the focused widget, or to the window itself when nothing has focus.
      QApplication::sendEvent(modal->focusWidget() ? modal->focusWidget() : modal, &press);
    }
  };
}

// Runs the steps one after another on the same window.
ModalAnswerer::Action Then(const std::vector<ModalAnswerer::Action>& steps) {
  return [steps](QWidget* modal) {
    for (const auto& step : steps) step(modal);
  };
}

const ModalAnswerer::Action Escape = ModalAnswerer::Press(Qt::Key_Escape);

struct TypedEntryCase {
  const char* name;
  ModalAnswerer::Action act;
  bool confirmed;
  std::string bufferText;  // what the buffer reads as afterwards
};

void PrintTo(const TypedEntryCase& c, std::ostream* os) { *os << c.name; }

class SnEntryTest : public SnDialogTest, public ::testing::WithParamInterface<TypedEntryCase> {};

// One window is shown per case, and however it ended, the dialog is hidden afterwards.
TEST_P(SnEntryTest, OnlyAValidEntryReachesTheBuffer) {
  ModalAnswerer answerer({GetParam().act});
  EXPECT_EQ(screen.ShowSerialNumberDialog(), GetParam().confirmed);
  EXPECT_EQ(answerer.Windows().size(), 1u);
  EXPECT_EQ(SerialNumberText(), GetParam().bufferText);
  EXPECT_FALSE(dialog.isVisible());
}

// What SerialNumberText returns when nothing was written, NUL included.
const std::string allUntouched(ReplyBufferSize, Untouched);

// An invalid entry does not close the dialog on Enter, so those cases end with Escape; the case's
// buffer text then shows that Enter wrote nothing.
INSTANTIATE_TEST_SUITE_P(
    Entries, SnEntryTest,
    ::testing::Values(
        TypedEntryCase{"TypedAndEnter", Then({Type("54321"), Enter}), true, "54321"},
        TypedEntryCase{"TypedAndOkButton", Then({Type("10000"), ModalAnswerer::Click(0)}), true, "10000"},
        TypedEntryCase{"EnterOnTheEmptyField", Then({Enter, Escape}), false, allUntouched},
        TypedEntryCase{"EnterOnALeadingZero", Then({Type("01234"), Enter, Escape}), false, allUntouched},
        TypedEntryCase{"EnterOnFourDigits", Then({Type("1234"), Enter, Escape}), false, allUntouched},
        TypedEntryCase{"EnterOnSixDigits", Then({Type("123456"), Enter, Escape}), false, allUntouched},
        TypedEntryCase{"EnterOnALetter", Then({Type("12a45"), Enter, Escape}), false, allUntouched},
        TypedEntryCase{"EscapeOnAValidEntry", Then({Type("54321"), Escape}), false, allUntouched},
        TypedEntryCase{"CancelButton", Then({Type("54321"), ModalAnswerer::Click(1)}), false, allUntouched},
        TypedEntryCase{"ClosedByFrame", ModalAnswerer::TypeAndCloseByFrame("54321"), false, allUntouched}),
    CaseName());

TEST_F(SnDialogTest, OkIsEnabledOnlyForAValidEntry) {
  // The rule is five digits, the first 1 to 9: a leading zero, four or six digits, a letter or a
  // leading space each keep OK disabled.
  for (const char* entry : {"", "0", "01234", "1234", "123456", "1234a", " 12345"}) {
    dialog.Edit1->setText(entry);
    EXPECT_FALSE(dialog.BitBtn1->isEnabled()) << '"' << entry << '"';
  }
  for (const char* entry : {"10000", "54321", "99999"}) {
    dialog.Edit1->setText(entry);
    EXPECT_TRUE(dialog.BitBtn1->isEnabled()) << entry;
  }
}

constexpr char NotYet[] = "Not yet a serial number: five digits, the first 1 to 9.";

struct MessageCase {
  const char* name;
  ModalAnswerer::Action act;
  const char* entry;    // what the field holds afterwards
  const char* message;  // the line under it
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class SnMessageTest : public SnDialogTest, public ::testing::WithParamInterface<MessageCase> {};

// The answerer reads the field, the message line and its width while the dialog is still open,
// then leaves with Escape.
TEST_P(SnMessageTest, SaysWhyTheEntryIsNotYetASerialNumber) {
  QString entry;
  QString message;
  int room = 0;
  int needed = 0;
  ModalAnswerer answerer([&](QWidget* modal) {
    GetParam().act(modal);
    entry = dialog.Edit1->text();
    message = dialog.Label5->text();
    room = dialog.Label5->contentsRect().width();
    needed = dialog.Label5->fontMetrics().horizontalAdvance(message);
    Escape(modal);
  });
  screen.ShowSerialNumberDialog();
  EXPECT_EQ(answerer.Windows().size(), 1u);
  EXPECT_EQ(entry, GetParam().entry);
  EXPECT_EQ(message, GetParam().message);
  // The label's content width must hold the whole message as drawn in its font.
  EXPECT_GE(room, needed) << "the line is shown whole";
  // OK is enabled exactly when there is nothing to say.
  EXPECT_EQ(dialog.BitBtn1->isEnabled(), message.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SnMessageTest,
    ::testing::Values(
        MessageCase{"NothingTypedYet", [](QWidget*) {}, "", "A serial number is five digits, the first 1 to 9."},
        MessageCase{"EnterOnTheEmptyField", Enter, "", NotYet}, MessageCase{"ALetterIsNotTaken", Type("a"), "", NotYet},
        MessageCase{"LettersAmongDigits", Type("5a4b3"), "543", NotYet},
        MessageCase{"FourDigits", Type("1234"), "1234", NotYet},
        MessageCase{"FourDigitsAndEnter", Then({Type("1234"), Enter}), "1234", NotYet},
        MessageCase{"SixDigits", Type("123456"), "123456", NotYet},
        MessageCase{"ALeadingZero", Type("01234"), "01234", NotYet},
        MessageCase{"DeletedBackToEmpty", Then({Type("5"), ModalAnswerer::Press(Qt::Key_Backspace)}), "", NotYet},
        MessageCase{"ASerialNumber", Type("54321"), "54321", ""}),
    CaseName());

// The rule is shown in the line under the field, not as a placeholder that disappears once typing
// starts.
TEST_F(SnDialogTest, TheRuleIsNoPlaceholderThatTypingHides) {
  EXPECT_TRUE(dialog.Edit1->placeholderText().isEmpty()) << dialog.Edit1->placeholderText().toStdString();
}

TEST_F(SnDialogTest, TheTranscriptKeepsWhatTheDialogSaidAndTheEntry) {
  std::ostringstream transcript;
  // Operator and transcript are global; both are reset at the end so later tests do not write into
  // this stream.
  platform::InstallOperator(&screen);
  platform::SetTranscript(&transcript);
  // The instrument's reply, shown in the dialog; the trailing '\r' does not appear in the
  // transcript.
  std::strcpy(ReplyBuffer, "01234\r");
  // The first showing is left by Escape with an invalid entry, the second is confirmed with a
  // valid one.
  ModalAnswerer answerer({Then({Type("5432"), Escape}), Then({Type("54321"), Enter})});
  EXPECT_FALSE(ShowSnDialog());
  EXPECT_TRUE(ShowSnDialog());
  platform::SetTranscript(nullptr);
  platform::InstallOperator(nullptr);

  const std::string text = transcript.str();
  for (const char* part :
       {"Your serial number is invalid.\nThe correct number is on the rear panel of the TMV540.\n"
        "Enter the correct serial number below and click on OK.\nThe TMV540 answered: 01234\n"
        "Not yet a serial number: five digits, the first 1 to 9.\n",
        "closed without OK, entry \"5432\"", "The TMV540 answered: 01234\n[answer: OK, entry \"54321\"]"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
}

TEST_F(SnDialogTest, EachShowingStartsEmptyWithTheFieldTakingTheKeys) {
  bool emptyAtSecondShowing = false;
  ModalAnswerer answerer({Then({Type("54321"), Enter}), [&](QWidget* modal) {
                            emptyAtSecondShowing = dialog.Edit1->text().isEmpty();
                            Then({Type("67890"), Enter})(modal);
                          }});
  EXPECT_TRUE(screen.ShowSerialNumberDialog());
  EXPECT_EQ(SerialNumberText(), "54321");
  // The buffer is marked again, so the check below sees only what the second showing wrote.
  std::memset(ReplyBuffer, Untouched, sizeof ReplyBuffer);
  EXPECT_TRUE(screen.ShowSerialNumberDialog());
  EXPECT_TRUE(emptyAtSecondShowing);
  EXPECT_EQ(SerialNumberText(), "67890");
}

TEST_F(SnDialogTest, ShowsWhatTheInstrumentAnswered) {
  QStringList shown;
  ModalAnswerer answerer([&](QWidget* modal) {
    shown << dialog.Label4->text();
    Escape(modal);
  });
  std::strcpy(ReplyBuffer, "01234\r");
  screen.ShowSerialNumberDialog();
  // An empty reply; the dialog still shows a line, different from the one for a reply.
  ReplyBuffer[0] = '\0';
  screen.ShowSerialNumberDialog();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_TRUE(shown[0].contains("01234")) << shown[0].toStdString();
  EXPECT_FALSE(shown[0].contains('\r'));
  EXPECT_FALSE(shown[1].isEmpty());
  EXPECT_NE(shown[1], shown[0]);
}

}  // namespace
