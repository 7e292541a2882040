#pragma once
// One whole update on the port the command line names, with the operator at this terminal.
#include "cli/options.h"

// Returns the exit status that tells how the update ended.
int RunUpdate(const CliOptions& options);

// Prints the serial devices, one per line; returns the exit status.
int ListPorts();
