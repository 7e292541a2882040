// The window's transcripts: each update and each operation keeps a file of its own in the working
// folder, named after what it does, while standard output gets everything.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <sstream>
#include <string>
#include <vector>

#include "engine/port_connection.h"
#include "modal_answerer.h"
#include "testing/memory_line.h"
#include "ui/Unit2.h"
#include "ui/Update_unit1.h"
#include "ui/port_dialog.h"
#include "ui/run_transcripts.h"
#include "window_fixture.h"

namespace {

using TranscriptTest = SimulatorWindowTest;

QString Contents(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(file.readAll());
}

TEST_F(TranscriptTest, EachOperationAndUpdateKeepsAFileOfItsOwn) {
  const sim::Options defaults;
  // The identification runs while the dialog's own event loop waits: on the real line and clock.
  auto instrument = StartRealLineInstrument(defaults);
  std::ostringstream console;
  RunTranscripts transcripts(&console);
  // An identification, then a comparison with no backup to compare with, then an update that the
  // operator ends at its first question.
  bool asked = false;
  ModalAnswerer answerer([&](QWidget* modal) {
    auto* dialog = qobject_cast<TPortDialog*>(modal);
    if (!dialog)
      return ModalAnswerer::Press(modal->windowTitle() == "Erase TMV540 Firmware?" ? Qt::Key_Escape
                                                                                   : Qt::Key_Return)(modal);
    if (!dialog->Start && !asked) {
      asked = true;
      return dialog->IdentifyButton->click();
    }
    if (!dialog->Start && dialog->IdentifyButton->isEnabled()) return dialog->reject();
    if (dialog->Start) dialog->Start->click();
  });
  TForm1 form(nullptr, [] { return std::vector<SerialDevice>{}; });
  SnDialog = new TSnDialog(&form);
  form.KeepTranscripts(&transcripts);
  form.show();
  for (QAction* start : {form.Identify1, form.Compare1, form.N11}) {
    start->trigger();
    ASSERT_TRUE(RunLoopUntil([] { return Worker == nullptr; })) << Log(form).toStdString();
  }

  QDir folder(QString::fromStdString(workDir_.string()));
  const QStringList identify = folder.entryList({"tmv-identify-*.log"});
  const QStringList compare = folder.entryList({"tmv-compare-*.log"});
  const QStringList update = folder.entryList({"tmv-update-*.log"});
  ASSERT_EQ(identify.size(), 1) << folder.entryList().join(' ').toStdString();
  ASSERT_EQ(compare.size(), 1) << folder.entryList().join(' ').toStdString();
  ASSERT_EQ(update.size(), 1) << folder.entryList().join(' ').toStdString();
  const QString identified = Contents(folder.filePath(identify[0]));
  const QString compared = Contents(folder.filePath(compare[0]));
  const QString updated = Contents(folder.filePath(update[0]));
  EXPECT_TRUE(identified.contains("Serial number: 12345.")) << identified.toStdString();
  EXPECT_FALSE(identified.contains("No archived backup")) << identified.toStdString();
  EXPECT_TRUE(compared.contains("No archived backup of serial number 12345")) << compared.toStdString();
  EXPECT_FALSE(compared.contains("Installed firmware")) << compared.toStdString();
  EXPECT_TRUE(updated.contains("[box \"Erase TMV540 Firmware?\"]")) << updated.toStdString();
  EXPECT_FALSE(updated.contains("No archived backup")) << updated.toStdString();
  // The log says where each is kept, after a blank line that sets each run apart; standard output
  // has them all, and the start-up before them.
  for (const QString& name : identify + compare + update)
    EXPECT_TRUE(Log(form).contains("\n\nThe transcript of this run is kept in " + folder.filePath(name) + "."))
        << Log(form).toStdString();
  for (const char* part : {"[box \"Update TMV540 firmware?\"]", "Serial number: 12345.", "No archived backup",
                           "[box \"Erase TMV540 Firmware?\"]"})
    EXPECT_NE(console.str().find(part), std::string::npos) << part;
}

}  // namespace
