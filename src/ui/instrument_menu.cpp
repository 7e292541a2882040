// The main window's Instrument menu: the pieces of an update on their own (identify, back up,
// compare, restore), each on a port picked in a dialog that starts nothing before its button,
// and the archive of backups, offline.
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <memory>

#include "engine/backup_archive.h"
#include "engine/port_connection.h"
#include "engine/record_archive.h"
#include "engine/run_result.h"
#include "engine/run_words.h"
#include "platform/qt/display_text.h"
#include "ui/Update_unit1.h"
#include "ui/backups_dialog.h"
#include "ui/port_dialog.h"
#include "ui/port_entries.h"
#include "ui/window_settings.h"
#include "ui/working_folder.h"

namespace {

// What an identification found, or how it ended without finding it.
QString IdentityFound(const tmv::RunResult& result) {
  // Any outcome but Finished is reported by the ending's sentence alone; the firmware and serial
  // number are shown only for a finished run.
  if (result.outcome != UpdateOutcome::Finished)
    return QStringLiteral("Not identified: %1. The log says more.")
        .arg(platform::DisplayText(tmv::EndingOf(result).sentence));
  // A serial number that SerialNumberEntryValid rejects is shown as "none valid" instead of as it
  // was read.
  const std::string& number = result.serialNumber;
  return QStringLiteral("Installed firmware: %1.\nSerial number: %2.")
      .arg(platform::DisplayText(result.firmware),
           SerialNumberEntryValid(number) ? platform::DisplayText(number) : QStringLiteral("none valid"));
}

}  // namespace

// Each action is kept in a member and wired to its click handler; Backups sits below a separator,
// apart from the four operations.
void TForm1::AddInstrumentMenu() {
  Instrument1 = MainMenu1->addMenu(QStringLiteral("&Instrument"));
  Identify1 = Instrument1->addAction(QStringLiteral("&Identify..."), this, &TForm1::Identify1Click);
  BackUp1 = Instrument1->addAction(QStringLiteral("&Back up..."), this, &TForm1::BackUp1Click);
  Compare1 = Instrument1->addAction(QStringLiteral("&Compare..."), this, &TForm1::Compare1Click);
  Restore1 = Instrument1->addAction(QStringLiteral("&Restore..."), this, &TForm1::Restore1Click);
  Instrument1->addSeparator();
  Backups1 = Instrument1->addAction(QStringLiteral("Back&ups..."), this, &TForm1::Backups1Click);
}

// The four operations start with an empty backupFolder, so the port dialog keeps its first backup
// entry, the newest backup of the instrument's serial number.
void TForm1::Identify1Click() { AskForPort(Operation::Identify, {}); }
void TForm1::BackUp1Click() { AskForPort(Operation::Backup, {}); }
void TForm1::Compare1Click() { AskForPort(Operation::Compare, {}); }
void TForm1::Restore1Click() { AskForPort(Operation::Restore, {}); }

// The archive dialog gets the archived backups, the records under tmv::ArchiveFolder and that
// folder's path in the working folder; a choice made there reopens the port dialog with its
// operation and backup preselected.
void TForm1::Backups1Click() {
  TBackupsDialog dialog(tmv::ListArchivedBackups(), tmv::ListRecords(tmv::ArchiveFolder),
                        QDir(WorkingFolder()).filePath(QLatin1String(tmv::ArchiveFolder)), this);
  // Nothing is asked unless the dialog was accepted and Chosen() names an entry.
  if (dialog.exec() == QDialog::Accepted && dialog.Chosen())
    AskForPort(dialog.Chosen()->operation, dialog.Chosen()->backupFolder);
}

void TForm1::AskForPort(Operation operation, const std::string& backupFolder) {
  // LastDevice is read once and given both to ListPortEntries, which marks its entry, and to the
  // dialog as lastPath.
  const std::string last = LastDevice();
  // The archive is read only for Compare and Restore, the two operations whose dialog shows a
  // backup list.
  const bool withBackup = operation == Operation::Compare || operation == Operation::Restore;
  TPortDialog dialog(
      operation, ListPortEntries(listDevices_(), last), last,
      withBackup ? tmv::ListArchivedBackups() : std::vector<tmv::ArchivedBackup>{}, backupFolder,
      [this](const std::string& port, const std::function<void(const QString&)>& shown) { IdentifyOn(port, shown); },
      this);
  // Close or Cancel starts nothing.
  if (dialog.exec() != QDialog::Accepted) return;
  // A refused run is reported as an unopened port only when OpenPortFailure has words for it and
  // closed_ is not set.
  if (!Run(dialog.Request(), dialog.Port()) && !OpenPortFailure().empty() && !closed_) TellPortNotOpened("Instrument");
}

void TForm1::IdentifyOn(const std::string& port, const std::function<void(const QString&)>& shown) {
  // A port that does not open ends the run at once: the port's own words say more than the result.
  const auto started = std::make_shared<bool>(false);
  const auto found = [started, shown](const tmv::RunResult& result) {
    if (*started) shown(IdentityFound(result));
  };
  *started = Run({.operation = Operation::Identify,
                  .backupFolder = {},
                  .settingsOnly = false,
                  .agreed = false,
                  .whenEnded = {},
                  .operatorName = {}},
                 port, found);
  // With no OpenPortFailure text, only the fact that nothing started is shown.
  if (!*started) {
    const std::string why = OpenPortFailure();
    shown(why.empty() ? QStringLiteral("Not identified: nothing was started.")
                      : QStringLiteral("Not identified. ") + platform::DisplayText(why));
  }
}
