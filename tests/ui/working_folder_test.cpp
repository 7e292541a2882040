// Where the window's backups and transcripts go: the folder chosen, remembered between runs; else,
// started in the home directory as the desktop menu starts it, a folder of its own in the
// documents folder as the desktop names it; else the directory it was started in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "case_name.h"
#include "modal_answerer.h"
#include "ui/Update_unit1.h"
#include "ui/window_settings.h"
#include "window_fixture.h"

namespace {

// A home directory of the test's own, whose desktop names the documents folder "Dokumente".
class WorkingFolderTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(root_.isValid());
    home_ = root_.filePath("home");
    elsewhere_ = root_.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(home_ + "/.config") && QDir().mkpath(elsewhere_));
    QFile userDirs(home_ + "/.config/user-dirs.dirs");
    ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
    userDirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    userDirs.close();
    previousHome_ = qgetenv("HOME");
    qputenv("HOME", home_.toLocal8Bit());
    previousDir_ = QDir::currentPath();
  }
  void TearDown() override {
    QDir::setCurrent(previousDir_);
    qputenv("HOME", previousHome_);
    WindowTest::TearDown();
  }

  // The window as started in `folder`, its start-up questions answered.
  std::unique_ptr<TForm1> StartIn(const QString& folder, std::vector<ModalAnswerer::Action> more = {}) {
    EXPECT_TRUE(QDir::setCurrent(folder)) << folder.toStdString();
    std::vector<ModalAnswerer::Action> script{Enter, Enter};
    script.insert(script.end(), more.begin(), more.end());
    answerer_ = std::make_unique<ModalAnswerer>(script);
    return std::make_unique<TForm1>(nullptr, [] { return std::vector<SerialDevice>{}; });
  }

  QString Documents() const { return home_ + "/Dokumente/TMV540 Update"; }

  std::unique_ptr<ModalAnswerer> answerer_;
  QTemporaryDir root_;
  QString home_;
  QString elsewhere_;
  QByteArray previousHome_;
  QString previousDir_;
};

struct StartCase {
  const char* name;
  bool fromHome;         // else from `elsewhere`
  const char* chosen;    // relative to the test's root; "" for none
  const char* expected;  // "documents", "elsewhere", or the chosen folder
  bool toldUnusable;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartFolderTest : public WorkingFolderTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartFolderTest, TheWindowWorksIn) {
  // A regular file, under which no folder can be made.
  QFile blocker(root_.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ASSERT_TRUE(QDir().mkpath(root_.filePath("chosen")));
  if (*GetParam().chosen) ChooseWorkingFolder(root_.filePath(GetParam().chosen).toStdString());

  auto form = StartIn(GetParam().fromHome ? home_ : elsewhere_);

  const std::string expected = GetParam().expected;
  const QString folder = expected == "documents" ? Documents() : root_.filePath(QString::fromStdString(expected));
  EXPECT_EQ(QDir::currentPath(), folder);
  EXPECT_TRUE(Log(*form).contains("Backups and transcripts go to " + folder + " ")) << Log(*form).toStdString();
  EXPECT_EQ(Log(*form).contains("cannot be used"), GetParam().toldUnusable) << Log(*form).toStdString();
  EXPECT_EQ(QDir(home_ + "/Dokumente").exists(), expected == "documents") << "made only when it is used";
}

INSTANTIATE_TEST_SUITE_P(Starts, StartFolderTest,
                         ::testing::Values(StartCase{"FromTheDesktopMenu", true, "", "documents", false},
                                           StartCase{"FromATerminalElsewhere", false, "", "elsewhere", false},
                                           StartCase{"ChosenEarlier", true, "chosen", "chosen", false},
                                           StartCase{"ChosenButNoLongerUsable", true, "file/chosen", "documents",
                                                     true}),
                         CaseName());

// Answers the folder dialog with `folder`, as picking it and pressing Choose does.
ModalAnswerer::Action PickFolder(const QString& folder) {
  return [folder](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr) << modal->windowTitle().toStdString();
    dialog->selectFile(folder);
    static_cast<QDialog*>(dialog)->accept();
  };
}

TEST_F(WorkingFolderTest, TheFolderChosenIsEnteredAndRememberedForTheNextStart) {
  const QString chosen = root_.filePath("chosen");
  ASSERT_TRUE(QDir().mkpath(chosen));
  auto form = StartIn(elsewhere_, {PickFolder(chosen)});
  form->WorkingFolder1->trigger();
  EXPECT_EQ(QDir::currentPath(), chosen);
  EXPECT_TRUE(Log(*form).contains("Backups and transcripts now go to " + chosen + ".")) << Log(*form).toStdString();
  form.reset();

  auto next = StartIn(home_);
  EXPECT_EQ(QDir::currentPath(), chosen);
  EXPECT_FALSE(QDir(home_ + "/Dokumente").exists());
}

// The engine works in the working folder: it does not move under a running update.
TEST_F(WorkingFolderTest, StaysWhileAnUpdateRuns) {
  // A silent instrument: the operator says an upload was broken off, and the update waits for the loader.
  const int pty = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_TRUE(pty >= 0 && grantpt(pty) == 0 && unlockpt(pty) == 0);
  setenv("TMV540_COM1", ptsname(pty), 1);
  const QString chosen = root_.filePath("chosen");
  ASSERT_TRUE(QDir().mkpath(chosen));
  auto form = StartIn(elsewhere_, {Enter, Enter, Enter, ModalAnswerer::Click(0)});
  form->N11->trigger();
  ASSERT_TRUE(RunLoopUntil([&] { return Log(*form).contains("Unplug the TMV540"); })) << Log(*form).toStdString();

  form->WorkingFolder1->trigger();
  EXPECT_EQ(QDir::currentPath(), elsewhere_);
  EXPECT_EQ(ChosenWorkingFolder(), "");
  EXPECT_TRUE(form->close());
  QStringList captions;
  for (const auto& window : answerer_->Windows()) captions << window.caption;
  EXPECT_EQ(captions, QStringList({"Update TMV540 firmware?", "Prepare your system", "Aborted upload?", "No backup",
                                   "Working folder", "Stop the update?"}));
  close(pty);
}

}  // namespace
