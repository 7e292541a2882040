#pragma once
// The terminal program's command line: a first word picks what it does, the options say where.
#include <optional>
#include <string>
#include <vector>

#include "engine/operation.h"

enum class Command {
  Update,  // no first word: the whole firmware update
  Identify,
  Backup,
  Compare,
  Restore,
  Backups,  // the archive listed, offline
  Diff,     // two backups compared, offline
  Record,   // one run's record shown, offline
  History,  // the records listed, offline
  ListPorts,
};

struct CliOptions {
  Command command = Command::Update;
  std::string port;          // COM1 to COM4, or a device path
  std::string workdir;       // where the backups and the transcript go; empty: the current directory
  bool yes = false;          // answer the program's questions with their defaults; restore: agree
  std::string backupFolder;  // compare and restore: empty for the newest archived backup
  bool settingsOnly = false;
  std::vector<std::string> folders;  // diff: the two backups; record: the record or its backup
  std::string operatorName;          // the runs on the port: who carries it out, for the record
  std::string pdf;                   // record: the PDF file to make of it
  std::string serialNumber;          // history: that instrument's records alone
};

// What a command on the port does in the engine's terms; the update for the others.
Operation OperationOf(Command command);
// The command's first word ("backup"), "update" for the whole update: also the kind of its
// transcript file.
const char* CommandWord(Command command);

// Parses the arguments. When the program has nothing more to do (--help, or a mistake on the
// command line) it has printed what it had to say and `exitStatus` tells how to end.
std::optional<CliOptions> ParseCommandLine(int argc, char** argv, int& exitStatus);
