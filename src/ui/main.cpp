// The program's entry: the application object, the main window (whose creation asks the two
// start-up questions), the hidden serial number dialog, and the event loop.
#include <QLineEdit>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>

#include "engine/port_connection.h"
#include "platform/qt/application.h"
#include "platform/qt/qt_operator.h"
#include "platform/transcript_file.h"
#include "ui/Unit2.h"
#include "ui/Update_unit1.h"

int main(int argc, char** argv) {
  platform::Application app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("TMV540 Update"));
  // Everything the operator is told and answers also goes to standard output and to a file in the
  // working directory, for the record.
  platform::TranscriptFile transcript(&std::cout, std::filesystem::current_path());
  platform::SetTranscript(&transcript.Stream());
  platform::QtOperator screen(WindowWidgets());
  platform::InstallOperator(&screen);
  try {
    auto window = std::make_unique<TForm1>();
    SnDialog = new TSnDialog(window.get());
    if (!screen.Ended()) {
      transcript.Create();
      LogAppend(transcript.Notice());
      window->show();
      QApplication::exec();
    }
    // However the loop ended, no worker is left running behind the program's back.
    StopWorker();
  } catch (const std::exception& e) {
    platform::ShowException(e);
  }
  platform::SetTranscript(nullptr);
  return 0;
}
