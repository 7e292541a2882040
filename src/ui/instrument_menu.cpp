// The main window's Instrument menu: the pieces of an update on their own (identify, back up,
// compare, restore), each on a port picked in a dialog that starts nothing before its button,
// and the archive of backups, offline.
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>

#include "engine/backup_archive.h"
#include "engine/port_connection.h"
#include "platform/qt/display_text.h"
#include "ui/Update_unit1.h"
#include "ui/backups_dialog.h"
#include "ui/port_dialog.h"
#include "ui/port_entries.h"
#include "ui/window_settings.h"
#include "ui/working_folder.h"

namespace {

// How often the window looks whether the run it waits for has ended.
constexpr int RunWatchMs = 20;

// What an identification found, as its log lines say it.
QString IdentityFound(const QString& log) {
  QStringList found;
  for (const QString& line : log.split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("Installed firmware: ")) || line.startsWith(QLatin1String("Serial number: ")))
      found << line;
  return found.isEmpty() ? QStringLiteral("Not identified: the log says why.") : found.join(QLatin1Char('\n'));
}

}  // namespace

void TForm1::AddInstrumentMenu() {
  Instrument1 = MainMenu1->addMenu(QStringLiteral("&Instrument"));
  Identify1 = Instrument1->addAction(QStringLiteral("&Identify..."), this, &TForm1::Identify1Click);
  BackUp1 = Instrument1->addAction(QStringLiteral("&Back up..."), this, &TForm1::BackUp1Click);
  Compare1 = Instrument1->addAction(QStringLiteral("&Compare..."), this, &TForm1::Compare1Click);
  Restore1 = Instrument1->addAction(QStringLiteral("&Restore..."), this, &TForm1::Restore1Click);
  Instrument1->addSeparator();
  Backups1 = Instrument1->addAction(QStringLiteral("Back&ups..."), this, &TForm1::Backups1Click);
}

void TForm1::Identify1Click() { AskForPort(Operation::Identify, {}); }
void TForm1::BackUp1Click() { AskForPort(Operation::Backup, {}); }
void TForm1::Compare1Click() { AskForPort(Operation::Compare, {}); }
void TForm1::Restore1Click() { AskForPort(Operation::Restore, {}); }

void TForm1::Backups1Click() {
  TBackupsDialog dialog(ListArchivedBackups(), QDir(WorkingFolder()).filePath(QLatin1String(ArchiveFolder)), this);
  if (dialog.exec() == QDialog::Accepted && dialog.Chosen())
    AskForPort(dialog.Chosen()->operation, dialog.Chosen()->backupFolder);
}

void TForm1::AskForPort(Operation operation, const std::string& backupFolder) {
  const std::string last = LastDevice();
  const bool withBackup = operation == Operation::Compare || operation == Operation::Restore;
  TPortDialog dialog(
      operation, ListPortEntries(listDevices_(), last), last,
      withBackup ? ListArchivedBackups() : std::vector<ArchivedBackup>{}, backupFolder,
      [this](const std::string& port, std::function<void(const QString&)> shown) {
        IdentifyOn(port, std::move(shown));
      },
      this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!Run(dialog.Request(), dialog.Port()) && !OpenPortFailure().empty() && !closed_) TellPortNotOpened("Instrument");
}

void TForm1::IdentifyOn(const std::string& port, std::function<void(const QString&)> shown) {
  const qsizetype from = Memo1->toPlainText().size();
  if (!Run({.operation = Operation::Identify, .backupFolder = {}, .settingsOnly = false, .agreed = false}, port)) {
    const std::string why = OpenPortFailure();
    shown(why.empty() ? QStringLiteral("Not identified: nothing was started.")
                      : QStringLiteral("Not identified. ") + platform::DisplayText(why));
    return;
  }
  WhenRunEnds([this, from, shown = std::move(shown)] { shown(IdentityFound(Memo1->toPlainText().mid(from))); });
}

void TForm1::WhenRunEnds(std::function<void()> ended) {
  const unsigned run = runs_;
  auto* watch = new QTimer(this);
  connect(watch, &QTimer::timeout, this, [this, watch, run, ended = std::move(ended)] {
    if (Worker && run == runs_) return;
    watch->stop();
    watch->deleteLater();
    ended();
  });
  watch->start(RunWatchMs);
}
