#include "cli/cli_main.h"

#include <QCoreApplication>
#include <csignal>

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
  QCoreApplication app(argc, argv);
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
