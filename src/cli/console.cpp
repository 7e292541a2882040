/*
 * Sends text to standard output through `WriteAll`, with log text passed through `LineWrap` first.
 * The first failed write sets `lost_`, which silences every later `Send`, and a note about the
 * loss goes to `RecordInTranscript`. `Warn` also copies its text to standard error when that
 * descriptor is open on a different file from standard output.
 */
#include "cli/console.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/operator.h"

namespace {

bool SameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  // Equal device and inode mean the same open file; if either fstat fails, the two count as
  // different.
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes all of `text` to `fd`; the error that stopped it, or 0.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // An output left non-blocking by whoever started us: wait until it takes more.
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else if (n == 0 || errno != EINTR) {
      // A write that accepts nothing reports EIO, so the caller always gets a nonzero error.
      return n == 0 ? EIO : errno;
    }
  }
  return 0;
}

}  // namespace

Console::Console(int columns) : wrap_(columns), errorsElsewhere_(!SameFile(STDOUT_FILENO, STDERR_FILENO)) {}

void Console::Write(std::string_view text) { Send(wrap_(text)); }

void Console::Draw(std::string_view text) { Send(text); }

void Console::Warn(std::string_view text) {
  Write(text);
  // The standard-error copy carries the program's name and ignores its own failure.
  if (errorsElsewhere_) (void)WriteAll(STDERR_FILENO, std::string("tmv540-update: ") + std::string(text));
}

void Console::Send(std::string_view text) {
  if (lost_ || text.empty()) return;
  // The note is recorded only once, because `lost_` stops every later `Send` before it writes.
  if (const int error = WriteAll(STDOUT_FILENO, text); error != 0) {
    lost_ = true;
    RecordInTranscript(std::string("\nStandard output has no reader any more (") + std::strerror(error) +
                       "); from here on this transcript alone keeps the record of the run.\n");
  }
}
