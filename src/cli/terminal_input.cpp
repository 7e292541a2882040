#include "cli/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "cli/own_terminal.h"
#include "platform/ui_thread.h"

TerminalInput::TerminalInput(Source source) : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  platform::SetUiWakeHook([fd = wakeFd_] {
    const std::uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  });
  if (source == Source::ControllingTerminal) {
    fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    ownFd_ = fd_ >= 0;
  } else {
    fd_ = STDIN_FILENO;
  }
  const auto device = TerminalDevice(fd_);
  terminal_ = device.has_value();
  echoedOnOutput_ = terminal_ && device == TerminalDevice(STDOUT_FILENO);
  if (!terminal_ || echoedOnOutput_) return;
  if (ownFd_) {
    showFd_ = fd_;
  } else if (const char* name = ttyname(fd_)) {
    showFd_ = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
}

TerminalInput::~TerminalInput() {
  platform::SetUiWakeHook(nullptr);
  close(wakeFd_);
  if (showFd_ >= 0 && showFd_ != fd_) close(showFd_);
  if (ownFd_) close(fd_);
}

bool TerminalInput::InBackground() const {
  // Only the foreground process group may read a controlling terminal; any other reader would be
  // stopped (or, with SIGTTIN ignored, refused) without a word to the operator.
  if (!terminal_) return false;
  const pid_t foreground = tcgetpgrp(fd_);
  return foreground >= 0 && foreground != getpgrp();
}

TerminalInput::Obstacle TerminalInput::CannotAnswer() const {
  if (fd_ < 0) return Obstacle::NoTerminal;
  if (ended_ && pending_.empty()) return Obstacle::Ended;
  if (InBackground()) return Obstacle::Background;
  return Obstacle::None;
}

void TerminalInput::ShowOnTerminal(std::string_view text) {
  // Also from the background: what the operator must do at the instrument has to reach them, and
  // with SIGTTOU ignored the terminal takes it.
  while (showFd_ >= 0 && !text.empty()) {
    const ssize_t n = write(showFd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<std::string> TerminalInput::ReadLine(const std::function<bool()>& dropped,
                                                   const std::function<void()>& served) {
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (ended_) {
      // A last line without its end still counts; after it, the input has nothing more to say.
      if (pending_.empty()) return std::nullopt;
      return std::exchange(pending_, {});
    }
    // A request served here may ask a question of its own, whose reading takes the wake-up meant
    // for us: every serve is followed by `served()`, not only those a wake-up started.
    platform::ServeUiRequests();
    if (dropped() || fd_ < 0 || InBackground()) return std::nullopt;
    served();
    pollfd fds[] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) {
      std::uint64_t count;
      (void)!read(wakeFd_, &count, sizeof count);
    }
    if (fds[0].revents) {
      char chunk[256];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      // A read refused to a run just sent to the background is no end: the next round says why.
      if (n > 0) {
        pending_.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN && !(errno == EIO && InBackground()))) {
        ended_ = true;
      }
    }
  }
}
