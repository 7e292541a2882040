#include "cli/terminal_input.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/ui_thread.h"

TerminalInput::TerminalInput() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), terminal_(isatty(STDIN_FILENO)) {
  platform::SetUiWakeHook([fd = wakeFd_] {
    const std::uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  });
}

TerminalInput::~TerminalInput() {
  platform::SetUiWakeHook(nullptr);
  close(wakeFd_);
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
    platform::ServeUiRequests();
    if (dropped()) return std::nullopt;
    pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) {
      std::uint64_t count;
      (void)!read(wakeFd_, &count, sizeof count);
      platform::ServeUiRequests();
      if (dropped()) return std::nullopt;
      served();
    }
    if (fds[0].revents) {
      char chunk[256];
      const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
      if (n > 0)
        pending_.append(chunk, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        ended_ = true;
    }
  }
}
