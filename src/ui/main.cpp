// The program's entry: the application object, the main window (whose creation asks the two
// start-up questions and enters the working folder), the hidden serial number dialog, and the
// event loop.
#include <QLineEdit>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>

#include "engine/port_connection.h"
#include "platform/qt/application.h"
#include "platform/qt/qt_operator.h"
#include "ui/Unit2.h"
#include "ui/Update_unit1.h"
#include "ui/run_transcripts.h"

int main(int argc, char** argv) {
  // Asked from a shell, before any window opens (or any display is needed).
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("TMV540 Update %s\n", TMV_PROGRAM_VERSION);
      return 0;
    }
  }
  platform::Application app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("TMV540 Update"));
  // Everything the operator is told and answers also goes to standard output, and each update or
  // operation to a file of its own in the working folder, for the record.
  RunTranscripts transcripts(&std::cout);
  platform::QtOperator screen(WindowWidgets());
  platform::InstallOperator(&screen);
  try {
    auto window = std::make_unique<TForm1>();
    SnDialog = new TSnDialog(window.get());
    if (!screen.Ended()) {
      window->KeepTranscripts(&transcripts);
      window->show();
      QApplication::exec();
    }
    // However the loop ended, no worker is left running behind the program's back.
    StopWorker();
  } catch (const std::exception& e) {
    platform::ShowException(e);
  }
  return 0;
}
