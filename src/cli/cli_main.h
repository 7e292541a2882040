#pragma once
// The terminal program's whole run: the command line, then the port list or one update.

// Returns the exit status.
int CliMain(int argc, char** argv);
