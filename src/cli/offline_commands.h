#pragma once
// What the terminal program does without an instrument: the serial devices, and the archive of
// backups, listed and compared. Each prints its answer on standard output and its trouble on
// standard error, and returns the exit status.
#include "cli/options.h"

// The serial devices, one per line.
int ListPorts();

// Every archived backup in the working directory's archive, newest first, one per line.
int ListBackups(const CliOptions& options);

// The values that differ between the two backups the command line names.
int DiffBackups(const CliOptions& options);

// The record the command line names, shown whole; with --pdf also made into a PDF.
int ShowRecord(const CliOptions& options);

// The records in the working directory's archive, newest first, one per line.
int ListHistory(const CliOptions& options);
