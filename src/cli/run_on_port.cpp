#include "cli/run_on_port.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "cli/console.h"
#include "cli/interrupts.h"
#include "cli/named_backup.h"
#include "cli/own_terminal.h"
#include "cli/status_line.h"
#include "cli/terminal_input.h"
#include "cli/terminal_operator.h"
#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "engine/run_result.h"
#include "engine/run_words.h"
#include "engine/start_up.h"
#include "platform/serial.h"
#include "platform/transcript_file.h"
#include "platform/ui_thread.h"

namespace {

// Rows and columns of the terminal on standard output; 0 rows when it is none.
winsize TerminalSize() {
  winsize size{};
  if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
  return size;
}

}  // namespace

int RunOnPort(const CliOptions& options) {
  Interrupts interrupts;
  const Operation operation = OperationOf(options.command);
  // A folder named on the command line is found from where it was named, as a shell's paths are.
  const std::filesystem::path named =
      options.backupFolder.empty() ? std::filesystem::path() : std::filesystem::absolute(options.backupFolder);
  if (!options.workdir.empty()) {
    std::error_code error;
    std::filesystem::current_path(options.workdir, error);
    if (error) {
      std::fprintf(stderr, "tmv540-update: cannot work in %s: %s.\n", options.workdir.c_str(), error.message().c_str());
      return tmv::ExitFileError;
    }
  }
  Requested = {
      .operation = operation,
      // Lexically: a link on the way stays in the path, for the archive to refuse.
      .backupFolder = named.empty()
                          ? std::string()
                          : named.lexically_normal().lexically_proximate(std::filesystem::current_path()).string(),
      .settingsOnly = options.settingsOnly,
      .agreed = options.yes && operation == Operation::Restore,
      .whenEnded = {},
      .operatorName = options.operatorName};
  std::optional<tmv::RunResult> result;
  Requested.whenEnded = [&result](const tmv::RunResult& ended) { result = ended; };
  // The port is opened in raw mode: the operator's own terminal would be lost to the run.
  if (const std::string device = ComDevicePath(options.port.c_str()); IsOwnTerminal(device)) {
    std::fprintf(stderr,
                 "tmv540-update: %s is this program's own terminal, not the instrument's port. Give the "
                 "instrument's device (tmv540-update --list-ports lists them).\n",
                 options.port.c_str());
    return tmv::ExitPortNotOpened;
  }
  platform::MarkUiThread();
  platform::TranscriptFile transcript(nullptr, std::filesystem::current_path(), CommandWord(options.command));
  platform::SetTranscript(&transcript.Stream());

  const winsize size = TerminalSize();
  Console console(size.ws_col);
  // --yes asks only what it cannot answer itself, and only a person can answer that: on the
  // terminal, whatever standard input holds.
  TerminalInput input(options.yes ? TerminalInput::Source::ControllingTerminal : TerminalInput::Source::StandardInput);
  TerminalOperator screen(console, input,
                          {.answerDefaults = options.yes,
                           .rows = size.ws_row,
                           .columns = size.ws_col,
                           .port = options.port,
                           .operation = operation,
                           .stopRequested = [&interrupts] { return interrupts.StopRequested(); }});
  platform::InstallOperator(&screen);
  const auto fitted = [&screen] {
    const winsize now = TerminalSize();
    screen.Resize(now.ws_row, now.ws_col);
  };
  interrupts.SetScreenHooks({.resized = fitted, .suspending = [&screen] { screen.Suspend(); }, .continued = fitted});

  tmv::Ending ending = tmv::EndingOf(operation, UpdateOutcome::Cancelled, 0);
  // The start-up questions are the firmware update's: the other operations go straight to work.
  if ((operation != Operation::Update || AskStartUpQuestions()) && !interrupts.StopRequested()) {
    transcript.Create();
    LogAppend(Banner);
    LogAppend(transcript.Notice());
    PortName = options.port;
    std::string refusal;
    // A backup the command line names that could never be used is refused before the port opens.
    if (!Requested.backupFolder.empty() &&
        !UsableBackup(Requested.backupFolder, operation == Operation::Restore ? "restored" : "compared", refusal)) {
      LogAppend("\r\nNot started: " + refusal + ".");
      ending = tmv::EndingOf(operation, UpdateOutcome::FileError, 0);
    } else {
      if (!OpenPort() && result && result->outcome == UpdateOutcome::PortNotOpened)
        LogAppend("\r\nCouldn't Open COM port. Exiting.");
      platform::ServeUiRequestsUntil([&] { return Worker == nullptr || interrupts.StopRequested(); });
      // A worker stopped by the operator ends however its cut-off phase ends; the run was cancelled.
      const bool stopped = Worker != nullptr;
      if (stopped) LogAppend(std::string("\r\nStopping the ") + tmv::OperationName(operation) + ".\r\n");
      StopWorker();
      if (!stopped && result) ending = tmv::EndingOf(*result);
    }
  }
  if (ending.status == tmv::ExitCancelled && !interrupts.StopRequested() && screen.LeftUnanswered())
    ending = tmv::Unanswered();
  // Whatever is still to be logged (a transcript file that failed at the end) comes before the result.
  platform::ServeUiRequests();
  LogAppend(std::string("\r\n\r\nResult: ") + ending.sentence + " (exit status " + std::to_string(ending.status) +
            ").\r\n");
  Requested.whenEnded = {};
  platform::SetTranscript(nullptr);
  platform::InstallOperator(nullptr);
  interrupts.SetScreenHooks({});
  return ending.status;
}
