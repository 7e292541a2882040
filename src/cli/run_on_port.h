#pragma once
// One run on the port the command line names, with the operator at this terminal: the whole
// update, or one of the operations a first word picks.
#include "cli/options.h"

// Returns the exit status that tells how the run ended.
int RunOnPort(const CliOptions& options);
