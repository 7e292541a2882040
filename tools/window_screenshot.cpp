// Renders the window in the middle of an update against the simulated instrument, for the
// README: the program's own window, log and boxes, so the picture stays true as they change.
// Usage: window_screenshot <png file> <menus file>. Every box is answered as an operator would
// (its first button); the picture is taken once the firmware transfer is under way. The menus
// file describes the window's menus as they were, for the test that keeps the picture current.
#include <stdlib.h>

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>
#include <string>

#include "engine/port_connection.h"
#include "instrument.h"
#include "platform/clock.h"
#include "platform/qt/application.h"
#include "platform/qt/qt_operator.h"
#include "ui/Unit2.h"
#include "ui/Update_unit1.h"
#include "window_menus.h"

namespace {

// The moment to show: files going over the line, the loader's instructions above them.
constexpr char Moment[] = "Sending file: TMV54003";

void AnswerWithFirstButton() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box && box->isVisible() && !box->buttons().isEmpty()) box->buttons().first()->click();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: window_screenshot <png file> <menus file>\n";
    return 2;
  }
  const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
  const QString menusOutput = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[2]));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::Application app(argc, argv);
  // At the protocol's real pace, so the strip shows the bar and the time left an operator sees:
  // the picture takes about a minute and a half to come.
  platform::SetTimeScale(1.0);
  // The backup files and the remembered port of this run go to a folder that goes with it.
  QTemporaryDir work;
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
    status = written ? 0 : 1;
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
