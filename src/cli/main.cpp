// tmv540-update: the update from a terminal, for a technician over SSH or a script.
#include <QCoreApplication>

#include "cli/options.h"
#include "cli/run_update.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int exitStatus = ExitFinished;
  const auto options = ParseCommandLine(argc, argv, exitStatus);
  if (!options) return exitStatus;
  return options->listPorts ? ListPorts() : RunUpdate(*options);
}
