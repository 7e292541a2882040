// The Instrument menu: each piece of an update on its own, on a port picked in a dialog that lists
// the Com Port menu's entries and starts nothing before its button, and the identification that
// dialog offers on any entry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <string>
#include <vector>

#include "case_name.h"
#include "engine/Update_unit2.h"
#include "engine/backup_archive.h"
#include "engine/port_connection.h"
#include "modal_answerer.h"
#include "testing/memory_line.h"
#include "ui/Unit2.h"
#include "ui/Update_unit1.h"
#include "ui/port_dialog.h"
#include "ui/status_strip.h"
#include "ui/window_settings.h"
#include "window_fixture.h"

namespace {

QStringList Captions(const ModalAnswerer& answerer) {
  QStringList captions;
  for (const auto& window : answerer.Windows()) captions << window.caption;
  return captions;
}

// Whether the instrument was sent anything but the identity exchange and queries: each command a
// query, or the identity exchange's switch of the replies' verbosity.
bool OnlyQueries(const sim::InstrumentCore& instrument, std::string& other) {
  for (const sim::Received& item : instrument.Received()) {
    const bool query = item.text.empty() || item.text.ends_with('?') || item.text == "VERB 1" || item.text == "VERB 0";
    if (item.kind != sim::Received::Kind::Command || !query) {
      other = item.text;
      return false;
    }
  }
  return true;
}

struct EntryCase {
  const char* name;
  QAction* TForm1::*item;
  const char* title;
  const char* start;  // the button that starts it; empty when there is none
  bool backupChoice;
  bool settingsOnlyChoice;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class OperationEntryTest : public SimulatorWindowTest, public ::testing::WithParamInterface<EntryCase> {};

// What the dialog showed while it was open.
struct Shown {
  QString title;
  QStringList ports;
  QString preselected;
  QString otherDevice;
  QString start;
  bool backupChoice = false;
  bool settingsOnlyChoice = false;
  bool workerRan = true;
};

TEST_P(OperationEntryTest, ThePortIsPickedInADialogThatStartsNothingWhenCancelled) {
  const sim::Options defaults;
  // A device on disk behind COM1, as the dialog lists it; nothing runs on it.
  auto instrument = StartRealLineInstrument(defaults);
  // Opened last time through COM1: preselected.
  RememberDevice(RealLinePath());
  Shown shown;
  ModalAnswerer answerer({Enter, Enter, [&](QWidget* modal) {
                            auto* dialog = qobject_cast<TPortDialog*>(modal);
                            ASSERT_NE(dialog, nullptr) << modal->windowTitle().toStdString();
                            shown.title = dialog->windowTitle();
                            for (int row = 0; row < dialog->Ports->count(); ++row)
                              shown.ports << dialog->Ports->item(row)->text();
                            shown.preselected = dialog->Ports->currentItem()->text();
                            shown.otherDevice = dialog->OtherDevice->text();
                            shown.start = dialog->Start ? dialog->Start->text() : QString();
                            shown.backupChoice = dialog->Backup;
                            shown.settingsOnlyChoice = dialog->SettingsOnly;
                            shown.workerRan = Worker != nullptr;
                            ModalAnswerer::Press(Qt::Key_Escape)(modal);
                          }});
  TForm1 form(nullptr, &NoOtherDevices);
  const QString logBefore = Log(form);

  (form.*GetParam().item)->trigger();

  ASSERT_EQ(answerer.Windows().size(), 3u);
  EXPECT_EQ(shown.title, GetParam().title);
  const QString pty = QString::fromStdString(RealLinePath());
  EXPECT_EQ(shown.ports, QStringList({"1  " + pty, QStringLiteral("2  no device at %1").arg(MissingDevice),
                                      QStringLiteral("3  no device at %1").arg(MissingDevice),
                                      QStringLiteral("4  no device at %1").arg(MissingDevice), "Other device:"}));
  EXPECT_EQ(shown.preselected, "1  " + pty);
  EXPECT_EQ(shown.otherDevice, "") << "the device is listed: no path to type";
  EXPECT_EQ(shown.start, GetParam().start);
  EXPECT_EQ(shown.backupChoice, GetParam().backupChoice);
  EXPECT_EQ(shown.settingsOnlyChoice, GetParam().settingsOnlyChoice);
  EXPECT_FALSE(shown.workerRan) << "nothing runs while the port is being picked";
  EXPECT_EQ(Worker, nullptr);
  EXPECT_TRUE(instrument->Received().empty());
  EXPECT_EQ(Log(form), logBefore);
}

INSTANTIATE_TEST_SUITE_P(Entries, OperationEntryTest,
                         ::testing::Values(EntryCase{"Identify", &TForm1::Identify1, "Identify", "", false, false},
                                           EntryCase{"BackUp", &TForm1::BackUp1, "Back up", "Back up", false, false},
                                           EntryCase{"Compare", &TForm1::Compare1, "Compare", "Compare", true, false},
                                           EntryCase{"Restore", &TForm1::Restore1, "Restore", "Restore", true, true}),
                         CaseName());

using InstrumentMenuTest = SimulatorWindowTest;

// The backup runs as a backup from its first step: no question of erasing the firmware, its own
// steps in the strip, and its own stop question when the window is closed.
TEST_F(InstrumentMenuTest, BackUpStartsABackupAndNoUpdate) {
  const sim::Options defaults;
  auto instrument = StartInstrument(defaults);
  const sim::Memory before = instrument->memory();
  QString stopText;
  ModalAnswerer answerer([&](QWidget* modal) {
    if (auto* dialog = qobject_cast<TPortDialog*>(modal)) return dialog->Start->click();
    if (modal->windowTitle() == "Stop the backup?") {
      stopText = qobject_cast<QMessageBox*>(modal)->text();
      return ModalAnswerer::Click(0)(modal);
    }
    Enter(modal);
  });
  TForm1 form(nullptr, &NoOtherDevices);
  SnDialog = new TSnDialog(&form);
  form.show();

  form.BackUp1->trigger();
  ASSERT_NE(Worker, nullptr);
  ASSERT_TRUE(RunLoopUntil([&] { return form.Strip1->Step->text().startsWith("Backup: settings"); }))
      << form.Strip1->Step->text().toStdString() << Log(form).toStdString();
  EXPECT_TRUE(form.close());

  EXPECT_EQ(Captions(answerer),
            QStringList({"Update TMV540 firmware?", "Prepare your system", "Back up", "Stop the backup?"}));
  EXPECT_TRUE(stopText.contains("Nothing is written to the TMV540 but queries")) << stopText.toStdString();
  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(instrument->memory(), before) << "the firmware, calibration and settings stay as they were";
  for (const sim::Received& item : instrument->Received())
    EXPECT_EQ(item.kind, sim::Received::Kind::Command) << "no firmware file goes";
  EXPECT_EQ(LastDevice(), std::string(SimulatedLineName));
}

// The instrument is not behind a numbered port: the operator types its path and asks it who it is.
TEST_F(InstrumentMenuTest, IdentifyShowsTheFirmwareAndSerialNumberAndWritesOnlyQueries) {
  sim::Options options;
  options.memory.serial_number = "54321";
  // The identification runs while the dialog's own event loop waits: on the real line and clock.
  auto instrument = StartRealLineInstrument(options);
  setenv("TMV540_COM1", MissingDevice, 1);
  const sim::Memory before = instrument->memory();
  const QString path = QString::fromStdString(RealLinePath());
  bool asked = false;
  QString identity;
  bool stillRunning = true;
  ModalAnswerer answerer([&](QWidget* modal) {
    auto* dialog = qobject_cast<TPortDialog*>(modal);
    if (!dialog) return Enter(modal);
    if (!asked) {
      asked = true;
      dialog->Ports->setCurrentRow(dialog->Ports->count() - 1);
      dialog->OtherDevice->setText(path);
      dialog->IdentifyButton->click();
    } else if (dialog->IdentifyButton->isEnabled()) {
      identity = dialog->Identity->text();
      stillRunning = Worker != nullptr;
      dialog->reject();
    }
  });
  TForm1 form(nullptr, &NoOtherDevices);
  form.show();

  form.Identify1->trigger();

  EXPECT_TRUE(identity.contains("Installed firmware: 092 ")) << identity.toStdString();
  EXPECT_TRUE(identity.contains("Serial number: 54321.")) << identity.toStdString();
  EXPECT_FALSE(stillRunning);
  EXPECT_TRUE(Log(form).contains("\nSerial number: 54321.")) << Log(form).toStdString();
  std::string other;
  EXPECT_TRUE(OnlyQueries(*instrument, other)) << "sent: " << other;
  EXPECT_EQ(instrument->memory(), before);
  EXPECT_FALSE(std::filesystem::exists("tmv-cal.txt"));
  EXPECT_FALSE(std::filesystem::exists(tmv::ArchiveFolder));
  EXPECT_EQ(LastDevice(), RealLinePath());
}

}  // namespace
