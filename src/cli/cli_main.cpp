#include "cli/cli_main.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <csignal>
#include <memory>
#include <string_view>

#include "cli/offline_commands.h"
#include "cli/options.h"
#include "cli/run_on_port.h"
#include "engine/run_words.h"

int CliMain(int argc, char** argv) {
  // A reader of standard output that goes away must not end an update: a write then fails and
  // the output stops there. A run in the background of its shell keeps writing to the terminal
  // even where the terminal stops background writers ("stty tostop"), and a read it should not
  // make fails instead of stopping it; its questions are refused before they would wait unseen.
  for (const int s : {SIGPIPE, SIGTTOU, SIGTTIN}) std::signal(s, SIG_IGN);
  // A record's PDF is drawn with fonts, which take a GUI application; the terminal program shows
  // no window, so that one runs on the offscreen platform. Options may come before the command
  // word, so any argument "record" asks for it.
  std::unique_ptr<QCoreApplication> app;
  if (std::any_of(argv + 1, argv + argc, [](const char* arg) { return std::string_view(arg) == "record"; })) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  int exitStatus = tmv::ExitFinished;
  const auto options = ParseCommandLine(argc, argv, exitStatus);
  if (!options) return exitStatus;
  switch (options->command) {
    case Command::ListPorts:
      return ListPorts();
    case Command::Backups:
      return ListBackups(*options);
    case Command::Diff:
      return DiffBackups(*options);
    case Command::Record:
      return ShowRecord(*options);
    case Command::History:
      return ListHistory(*options);
    default:
      return RunOnPort(*options);
  }
}
