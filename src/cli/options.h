#pragma once
// The terminal program's command line.
#include <optional>
#include <string>

struct CliOptions {
  std::string port;     // COM1 to COM4, or a device path
  std::string workdir;  // where the backups and the transcript go; empty: the current directory
  bool yes = false;     // answer the program's questions with their defaults
  bool listPorts = false;
};

// Exit statuses, as --help documents them.
enum ExitStatus : int {
  ExitFinished = 0,
  ExitCancelled = 1,
  ExitUsage = 2,
  ExitPortNotOpened = 3,
  ExitBadReply = 4,
  ExitFileError = 5,
  ExitVerificationFailed = 6,
};

// Parses the arguments. When the program has nothing more to do (--help, or a mistake on the
// command line) it has printed what it had to say and `exitStatus` tells how to end.
std::optional<CliOptions> ParseCommandLine(int argc, char** argv, int& exitStatus);
