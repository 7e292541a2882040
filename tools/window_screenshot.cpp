// Renders the window in the middle of an update against the simulated instrument, for the
// README: the program's own window, log and boxes, so the picture stays true as they change.
// Usage: window_screenshot <png file> <menus file> <archive png file>. Every box is answered as an
// operator would (its first button); the picture is taken once the firmware transfer is under way.
// The menus file describes the window's menus as they were, for the test that keeps the picture
// current. The archive's picture shows the backup this update took beside one made a month later,
// after a setting was changed, with the values that differ between them.
#include <stdlib.h>

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "engine/backup_archive.h"
#include "engine/backup_text.h"
#include "engine/held_backup.h"
#include "engine/port_connection.h"
#include "engine/record_archive.h"
#include "instrument.h"
#include "platform/clock.h"
#include "platform/qt/application.h"
#include "platform/qt/qt_operator.h"
#include "testing/scaled_time.h"
#include "ui/Unit2.h"
#include "ui/Update_unit1.h"
#include "ui/backups_dialog.h"
#include "window_menus.h"

namespace {

// The moment to show: files going over the line, the loader's instructions above them.
constexpr char Moment[] = "Sending file: TMV54003";

void AnswerWithFirstButton() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box && box->isVisible() && !box->buttons().isEmpty()) box->buttons().first()->click();
}

// The first setting of a state file as another operator might have set it.
std::string FirstSettingChanged(std::string state) {
  const std::string start = StateLineStart(0);
  const std::size_t at = state.find(start);
  if (at == std::string::npos) return state;
  const std::size_t value = at + start.size();
  const std::size_t end = state.find_first_of("\r\n", value);
  const std::string changed = state.compare(value, end - value, "TORR") == 0 ? "MBAR" : "TORR";
  return state.replace(value, end - value, changed);
}

// The archive as Instrument > Backups... shows it, the two backups selected. False when it could
// not be shown or written.
bool SaveArchivePicture(const QString& output) {
  const std::vector<tmv::ArchivedBackup> archived = tmv::ListArchivedBackups();
  HeldBackup later;
  std::string error;
  if (archived.empty() || !tmv::LoadArchivedBackup(archived.front(), later, error)) return false;
  later.state = FirstSettingChanged(later.state);
  constexpr std::time_t Month = 30 * 24 * 3600;
  if (tmv::ArchiveHeldBackup(later, {.firmware = archived.front().firmware, .reply = {}}, std::time(nullptr) + Month,
                             error)
          .empty())
    return false;
  TBackupsDialog dialog(tmv::ListArchivedBackups(), tmv::ListRecords(tmv::ArchiveFolder),
                        QDir::current().filePath(QLatin1String(tmv::ArchiveFolder)));
  dialog.List->selectAll();
  dialog.show();
  QApplication::processEvents();
  return dialog.grab().save(output);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: window_screenshot <png file> <menus file> <archive png file>\n";
    return 2;
  }
  const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
  const QString menusOutput = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[2]));
  const QString archiveOutput = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[3]));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::Application app(argc, argv);
  // At the protocol's real pace, so the strip shows the bar and the time left an operator sees:
  // the picture takes about a minute and a half to come.
  platform::SetTimeScale(1.0);
  // The backup files and the remembered port of this run go to a folder that goes with it.
  QTemporaryDir work(QDir::temp().filePath(QStringLiteral("TMV540 Update-XXXXXX")));
  QDir::setCurrent(work.path());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());

  sim::Options options;
  options.auto_operator = true;
  // At the line's own pace, so the strip's bar and time left are what an operator sees.
  options.pace = true;
  sim::Instrument instrument(options);
  std::string error;
  if (!instrument.Start(error)) {
    std::cerr << "The simulator did not start: " << error << '\n';
    return 1;
  }
  setenv("TMV540_COM1", instrument.Path().c_str(), 1);

  platform::QtOperator screen(WindowWidgets());
  platform::InstallOperator(&screen);
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, &AnswerWithFirstButton);
  answerer.start(50);

  TForm1 form;
  SnDialog = new TSnDialog(&form);
  const QByteArray menus = DescribeMenus(*form.MainMenu1).toUtf8();
  form.show();
  form.N11->trigger();

  int status = 1;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!form.Memo1->toPlainText().contains(QLatin1String(Moment))) return;
    watch.stop();
    // The menus file goes with the picture: written only once the picture is.
    QSaveFile menusFile(menusOutput);
    const bool written = form.grab().save(output) && menusFile.open(QIODevice::WriteOnly) &&
                         menusFile.write(menus) == menus.size() && menusFile.commit();
    if (!written) std::cerr << "Cannot write " << output.toStdString() << " and " << menusOutput.toStdString() << '\n';
    const bool archiveWritten = written && SaveArchivePicture(archiveOutput);
    if (written && !archiveWritten) std::cerr << "Cannot write " << archiveOutput.toStdString() << '\n';
    status = archiveWritten ? 0 : 1;
    QApplication::quit();
  });
  watch.start(20);
  QTimer::singleShot(std::chrono::minutes(3), [] {
    std::cerr << "The update never reached the moment to show.\n";
    QApplication::quit();
  });
  QApplication::exec();
  StopWorker();
  return status;
}
