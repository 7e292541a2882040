#pragma once
// The terminal program's whole run: the command line, then what its first word asks for.

// Returns the exit status.
int CliMain(int argc, char** argv);
