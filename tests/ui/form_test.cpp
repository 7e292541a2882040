// The main window: its start-up questions, its log, the numbered ports and its closing, with the
// operator's boxes answered on real Qt boxes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <string>

#include "case_name.h"
#include "engine/port_connection.h"
#include "modal_answerer.h"
#include "platform/operator.h"
#include "ui/Update_unit1.h"
#include "ui/window_settings.h"
#include "window_fixture.h"

namespace {

using FormTest = WindowTest;

// The first box comes from the form's constructor itself: Click(1) picks its second button, No,
// and the program ends before anything is logged.
TEST_F(FormTest, NoToTheFirstQuestionEndsTheProgramAtOnce) {
  ModalAnswerer answerer({ModalAnswerer::Click(1)});
  TForm1 form;
  ASSERT_EQ(answerer.Windows().size(), 1u);
  const auto& box = answerer.Windows()[0];
  EXPECT_EQ(box.caption, "Update TMV540 firmware?");
  EXPECT_EQ(box.text,
            "This application will update your firmware to version 093 03/06/02 14:51.\nDo you wish to continue?");
  EXPECT_EQ(box.icon, QMessageBox::Question);
  EXPECT_EQ(box.buttons, QStringList({"Yes", "No"}));
  EXPECT_TRUE(screen.Ended());
  EXPECT_EQ(Log(form), "");
}

// The first two Enters get past the start-up boxes, so the About box is the third window.
TEST_F(FormTest, HelpAboutNamesTheProgramAndItsVersion) {
  ModalAnswerer answerer({Enter, Enter, Enter});
  TForm1 form;
  form.About1->trigger();
  ASSERT_EQ(answerer.Windows().size(), 3u);
  EXPECT_EQ(answerer.Windows()[2].caption, "About TMV540 Update");
  EXPECT_TRUE(answerer.Windows()[2].text.startsWith("TMV540 Update " TMV_PROGRAM_VERSION "\n"))
      << answerer.Windows()[2].text.toStdString();
}

// Asked from a shell, the program answers without a window, and without a display.
TEST(WindowProgram, VersionNamesTheProgramAndItsVersion) {
  // The display variables are removed, so an exit code of 0 with the version on standard output
  // shows that --version is answered without any display.
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(WINDOW_PROGRAM), {QStringLiteral("--version")});
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(program.readAllStandardOutput().toStdString(), "TMV540 Update " TMV_PROGRAM_VERSION "\n");
}

TEST_F(FormTest, YesShowsThePreparationAndThenTheLogInvitesAPort) {
  ModalAnswerer answerer({Enter, Enter});
  TForm1 form;
  ASSERT_EQ(answerer.Windows().size(), 2u);
  const auto& box = answerer.Windows()[1];
  EXPECT_EQ(box.caption, "Prepare your system");
  const QString prepare =
      "Before updating your firmware, please make sure of the following:\n\n\n"
      "0.  The TMV540 has power and is running (the display is not black).\n\n"
      "1.  The process control option is disconnected from your vacuum system.\n\n"
      "2.  The provided serial cable is attached to the TMV540 and an unused COM port on your PC.\n\n"
      "3.  The TMV540 serial port is set for:\n"
      "          115200 baud\n          No Parity\n          8 Bit Word Length\n          Hardware flow control.\n";
  // The length pins the exact whitespace, including the triple line break and the indented
  // settings.
  EXPECT_EQ(prepare.size(), 444);
  EXPECT_EQ(box.text, prepare);
  EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  EXPECT_EQ(box.buttons, QStringList({"OK"}));
  EXPECT_FALSE(screen.Ended());

  // The log ends with a line end, so splitting gives an empty last part: four lines give five
  // parts.
  const QStringList lines = Log(form).split('\n');
  ASSERT_EQ(lines.size(), 5);
  EXPECT_TRUE(lines[0].startsWith("TMV540 Update")) << lines[0].toStdString();
  EXPECT_GT(lines[0].size(), QString("TMV540 Update").size()) << "the banner names the maker too";
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Select a COM port to begin.");
  EXPECT_EQ(lines[3],
            "Backups and transcripts go to " + QDir::currentPath() + " (File > Working folder... changes it).");
  EXPECT_EQ(lines[4], "");
}

// item points to a menu action member of TForm1, applied to each test's own form. caption is the
// start of the action's text, and portName the name the pick must set.
struct PortCase {
  const char* name;
  QAction* TForm1::*item;
  const char* caption;
  const char* portName;
};

// googletest prints the parameter with this in test names and failure messages.
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class PortMenuTest : public FormTest, public ::testing::WithParamInterface<PortCase> {};

// The third Enter answers the "Port not opened" box. Afterwards no handle, worker or remembered
// device may remain.
TEST_P(PortMenuTest, AMissingPortIsReportedAndTheProgramGoesOn) {
  ModalAnswerer answerer({Enter, Enter, Enter});
  TForm1 form;
  QAction* item = form.*GetParam().item;
  EXPECT_EQ(form.ComPort1->title(), "&Com Port");
  EXPECT_TRUE(item->text().startsWith(GetParam().caption)) << item->text().toStdString();
  EXPECT_TRUE(form.ComPort1->actions().contains(item));

  item->trigger();

  EXPECT_EQ(PortName, GetParam().portName);
  const std::string usingLine = std::string("\nUsing ") + GetParam().portName + "...\n";
  EXPECT_TRUE(Log(form).contains(QString::fromStdString(usingLine))) << Log(form).toStdString();
  EXPECT_TRUE(Log(form).contains("no such device")) << Log(form).toStdString();
  ASSERT_EQ(answerer.Windows().size(), 3u);
  const auto& box = answerer.Windows()[2];
  EXPECT_EQ(box.caption, "Port not opened");
  for (const char* part : {GetParam().portName, MissingDevice, "no such device", "Com Port menu"})
    EXPECT_TRUE(box.text.contains(part)) << part << " in " << box.text.toStdString();
  EXPECT_FALSE(box.text.contains("Exiting")) << box.text.toStdString();
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  EXPECT_EQ(box.buttons, QStringList({"OK"}));
  // The port name must reach the transcript before the failure caption does.
  EXPECT_LT(transcript.str().find(GetParam().portName), transcript.str().find("Port not opened"));
  EXPECT_FALSE(screen.Ended());
  EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(LastDevice(), "") << "only a port that opened is remembered";
}

INSTANTIATE_TEST_SUITE_P(Ports, PortMenuTest,
                         ::testing::Values(PortCase{"N11", &TForm1::N11, "&1", "COM1"},
                                           PortCase{"N21", &TForm1::N21, "&2", "COM2"},
                                           PortCase{"N31", &TForm1::N31, "&3", "COM3"},
                                           PortCase{"N41", &TForm1::N41, "&4", "COM4"}),
                         CaseName());

// With no port picked, a close must add nothing to either the log or the transcript.
TEST_F(FormTest, ClosingBeforeAnyPortMakesNoPortCall) {
  ModalAnswerer answerer({Enter, Enter});
  TForm1 form;
  form.show();
  const QString logBefore = Log(form);
  const std::string transcriptBefore = transcript.str();
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Log(form), logBefore);
  EXPECT_EQ(transcript.str(), transcriptBefore);
}

// A pseudo-terminal stands in for a silent instrument on COM1.
class Pty {
 public:
  // The master is opened in the member initializer. grantpt and unlockpt make the slave openable,
  // and COM1's environment variable is set to the slave's path. Nothing reads or writes the
  // master, so whatever sits on COM1 stays silent.
  Pty() {
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    setenv("TMV540_COM1", ptsname(master_), 1);
  }
  ~Pty() { close(master_); }
  // ptsname returns a static buffer, so the path is copied into a string at once.
  std::string Path() const { return ptsname(master_); }

 private:
  int master_ = posix_openpt(O_RDWR | O_NOCTTY);
};

// The worker asks whether an earlier upload was broken off, and on Yes (and OK to going on without
// a backup) it waits in its polling loop for the loader: the update is underway, so closing asks
// first.
TEST_F(FormTest, ClosingDuringAnUpdateStopsTheWorkerAndClosesThePort) {
  // Enter answers the two start-up boxes, "Aborted upload?" and "No backup". Click(0), the first
  // button, is kept for "Stop the update?".
  Pty pty;
  ModalAnswerer answerer({Enter, Enter, Enter, Enter, ModalAnswerer::Click(0)});
  TForm1 form;
  form.show();
  form.N11->trigger();
  ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
  ASSERT_NE(Worker, nullptr);
  // The event loop is spun until the worker's prompt shows that it waits in its polling loop.
  EXPECT_TRUE(RunLoopUntil([&] { return Log(form).contains("Unplug the TMV540"); })) << Log(form).toStdString();
  ASSERT_EQ(answerer.Windows().size(), 4u);
  EXPECT_EQ(answerer.Windows()[2].caption, "Aborted upload?");
  EXPECT_EQ(answerer.Windows()[3].caption, "No backup");

  // close() answers only after the stop question. By then the worker has ended and the port is
  // closed, which the following checks rely on.
  EXPECT_TRUE(form.close());
  ASSERT_EQ(answerer.Windows().size(), 5u);
  EXPECT_EQ(answerer.Windows()[4].caption, "Stop the update?");
  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(screen.Ended());
}

// File > Quit is the frame's close button by another way: No to the stop question keeps the update.
TEST_F(FormTest, QuitAsksBeforeItStopsAnUpdate) {
  Pty pty;
  // The fifth answer, Click(1), refuses the first stop question and the sixth, Click(0), accepts
  // the second.
  ModalAnswerer answerer({Enter, Enter, Enter, Enter, ModalAnswerer::Click(1), ModalAnswerer::Click(0)});
  TForm1 form;
  form.show();
  form.N11->trigger();
  ASSERT_TRUE(RunLoopUntil([&] { return Log(form).contains("Unplug the TMV540"); })) << Log(form).toStdString();

  form.Quit1->trigger();
  ASSERT_EQ(answerer.Windows().size(), 5u);
  EXPECT_EQ(answerer.Windows()[4].caption, "Stop the update?");
  EXPECT_TRUE(form.isVisible());
  EXPECT_NE(Worker, nullptr);

  form.Quit1->trigger();
  ASSERT_EQ(answerer.Windows().size(), 6u);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
}

// The window answers during the wait before the port opens; a close made then keeps the port
// from opening and the worker from starting.
TEST_F(FormTest, ClosingDuringTheWaitBeforeTheOpenStartsNothing) {
  Pty pty;
  ModalAnswerer answerer({Enter, Enter});
  TForm1 form;
  form.show();
  bool closed = false;
  // The single-shot timer fires only once an event loop runs, that is, inside N11's trigger during
  // its wait before the open, so the close lands mid-pick.
  QTimer::singleShot(0, &form, [&] { closed = form.close(); });
  form.N11->trigger();

  EXPECT_TRUE(closed);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(Log(form).contains("Using COM1...")) << Log(form).toStdString();
  EXPECT_FALSE(Log(form).contains("Opened")) << Log(form).toStdString();
  EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Worker, nullptr);
  // Only the two start-up boxes: any third box would be a message about the port.
  EXPECT_EQ(answerer.Windows().size(), 2u);
}

// A close during the wait of the pick after one that failed is a close, not another failure.
TEST_F(FormTest, ClosingDuringTheWaitAfterAFailedPickSaysNothingOfThePort) {
  Pty pty;
  ModalAnswerer answerer({Enter, Enter, Enter});
  TForm1 form;
  form.show();
  // Only COM1 has a device behind it here, so picking COM2 fails with its box.
  form.N21->trigger();
  ASSERT_EQ(answerer.Windows().size(), 3u);
  ASSERT_EQ(answerer.Windows()[2].caption, "Port not opened");

  bool closed = false;
  QTimer::singleShot(0, &form, [&] { closed = form.close(); });
  form.N11->trigger();

  EXPECT_TRUE(closed);
  // Still three windows: the close made during the second pick's wait adds no second "Port not
  // opened".
  EXPECT_EQ(answerer.Windows().size(), 3u);
  EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Worker, nullptr);
}

TEST_F(FormTest, TheLogCanBeCopiedButNotTypedInto) {
  ModalAnswerer answerer({Enter, Enter});
  TForm1 form;
  // Key events go straight to the log widget, without depending on focus.
  auto key = [&](int code, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(form.Memo1, &press);
  };
  const QString logBefore = Log(form);
  // Typing and Backspace must leave the text unchanged. Ctrl+A then Ctrl+C must put the whole log
  // on the clipboard.
  key(Qt::Key_X, Qt::NoModifier, "x");
  key(Qt::Key_Backspace, Qt::NoModifier);
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Log(form), logBefore);
  EXPECT_EQ(QApplication::clipboard()->text(), logBefore);
}

TEST_F(FormTest, SaveLogWritesTheLogAsShown) {
  ModalAnswerer answerer({Enter, Enter, Enter});
  TForm1 form;
  // The literal is split because a hex escape takes every following hex digit, and C is one. The
  // byte outside ASCII checks that the saved file reads back as the log shows it.
  LogAppend(
      "20\xB0"
      "C\r\n");
  QTemporaryDir folder;
  const QString path = folder.filePath("saved.txt");

  form.SaveLog(path);
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(saved.readAll()), Log(form));
  // A successful save shows no box: the count stays at the two start-up boxes.
  EXPECT_EQ(answerer.Windows().size(), 2u);

  // The folder does not exist, so the write fails and the third Enter answers the "Save log" box
  // that names the path.
  form.SaveLog(folder.filePath("missing/saved.txt"));
  ASSERT_EQ(answerer.Windows().size(), 3u);
  EXPECT_EQ(answerer.Windows()[2].caption, "Save log");
  EXPECT_TRUE(answerer.Windows()[2].text.contains(folder.filePath("missing/saved.txt")));
}

}  // namespace
