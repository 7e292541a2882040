#pragma once
// tmv540-update run by a test as a technician runs it: on a pseudo-terminal whose keys the test
// types, in the background of that terminal (as "&" in a shell leaves it), or as a script runs it:
// without any terminal, its input at an end and its output to a pipe.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

class CliProcess {
 public:
  enum class Input { Terminal, Background, None };

  // Starts the program with `args` and, besides the test's, the `environment` variables that say
  // how it keeps time (program_instrument.h's folder, or TMV_TEST_TIME_SCALE); on a terminal, its
  // standard output may go to `outputFile` instead, as "> run.txt" sends it.
  CliProcess(const std::vector<std::string>& args, Input input,
             const std::vector<std::pair<std::string, std::string>>& environment, const std::string& outputFile = {});
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Reads output until `text` has appeared since the last wait; false after the time-out.
  bool WaitFor(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(120));
  // Keys at the terminal: "\x03" is Ctrl-C, "\x04" (at a line's start) the end of input.
  void Type(const std::string& keys);
  // SIGINT to the program alone, as "kill -INT" sends it: Ctrl-C for a run with no terminal to type it on.
  void Interrupt();
  // The terminal's window is resized to `rows` and `columns`.
  void Resize(int rows, int columns);
  // The reader of the program's output goes away, as `| head` does.
  void CloseOutput();
  // Reads the rest of the output and returns the exit status; -1 if the program did not end.
  int ExitStatus(std::chrono::seconds timeout = std::chrono::seconds(120));

  const std::string& Output() const { return output_; }

 private:
  // Takes what the program has written within `ms`; false at the end of its output.
  bool ReadSome(int ms);

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
  std::size_t seen_ = 0;
};
