/*
 * Starts the program under test on a pseudo-terminal from forkpty, or with no terminal, reading
 * /dev/null and writing stdout and stderr to one pipe. All output is gathered through one
 * descriptor into output_. WaitFor searches it from seen_ onward, and ExitStatus drains the rest
 * before reaping the child.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

[[noreturn]] void Exec(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& environment) {
  // Runs in the child only, so the test's own environment is untouched; overwrite 1 replaces an
  // inherited value.
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  std::string program = TMV_UPDATE_PROGRAM;
  argv.push_back(program.data());
  // execv wants non-const char*, so the arguments are copied into strings it can point into;
  // argv[0] is the program path.
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only if execv fails; 127 is the status shells give a command that could not run.
  _exit(127);
}

// In the child of forkpty(): another process group takes the terminal's foreground, as the shell
// does after starting a job with "&", and stays until the program's end hangs the terminal up.
void LeaveTheForeground() {
  const pid_t holder = fork();
  if (holder == 0) {
    setpgid(0, 0);
    for (;;) pause();
  }
  // Set in both parent and child, so the group exists before tcsetpgrp whichever process runs
  // first.
  setpgid(holder, holder);
  tcsetpgrp(STDIN_FILENO, holder);
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, Input input,
                       const std::vector<std::pair<std::string, std::string>>& environment,
                       const std::string& outputFile) {
  if (input != Input::None) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (input == Input::Background) LeaveTheForeground();
      if (!outputFile.empty()) dup2(open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
      Exec(args, environment);
    }
  } else {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      // No controlling terminal either: nobody is there to answer.
      setsid();
      const int none = open("/dev/null", O_RDONLY);
      dup2(none, STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      Exec(args, environment);
    }
    // Closing the parent's write end lets the read end reach end of file once the child's copies
    // close.
    close(out[1]);
    fd_ = out[0];
  }
  if (pid_ < 0) throw std::runtime_error("cannot start tmv540-update");
}

void CliProcess::Interrupt() { kill(pid_, SIGINT); }

void CliProcess::Resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(fd_, TIOCSWINSZ, &size);
}

CliProcess::~CliProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

void CliProcess::CloseOutput() {
  close(fd_);
  fd_ = -1;
}

bool CliProcess::ReadSome(int ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // A poll timeout or error returns true with nothing read: the output counts as still open.
  if (poll(&p, 1, ms) <= 0) return true;
  char chunk[4096];
  const ssize_t n = read(fd_, chunk, sizeof chunk);
  // A pseudo-terminal whose other side has closed reads EIO rather than 0.
  if (n <= 0) return n < 0 && errno == EINTR;
  output_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool CliProcess::WaitFor(const std::string& text, std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto at = output_.find(text, seen_); at != std::string::npos) {
      // The match is consumed: with output "ab ab", WaitFor("ab") succeeds twice, and a third call
      // waits for more.
      seen_ = at + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() >= until || !ReadSome(100)) return false;
  }
}

void CliProcess::Type(const std::string& keys) {
  for (std::size_t done = 0; done < keys.size();) {
    const ssize_t n = write(fd_, keys.data() + done, keys.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

int CliProcess::ExitStatus(std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until && ReadSome(100)) {
  }
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A death by signal reads as 128 plus its number, so SIGKILL gives 137; pid_ = -1 keeps the
      // destructor from killing it again.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}
