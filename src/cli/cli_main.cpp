#include "cli/cli_main.h"

#include <QCoreApplication>

#include "cli/options.h"
#include "cli/run_update.h"

int CliMain(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int exitStatus = ExitFinished;
  const auto options = ParseCommandLine(argc, argv, exitStatus);
  if (!options) return exitStatus;
  return options->listPorts ? ListPorts() : RunUpdate(*options);
}
