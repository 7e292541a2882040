// Reading and writing: a total read time-out against a deadline, and calls that another thread
// can end.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/clock.h"
#include "platform/serial_line.h"

using serial::Fail;
using serial::TRUE;

namespace {

enum class Wait { Ready, TimedOut, Stopped, Failed };

// Waits until `fd` is ready for `events` (revents in `ready`), the deadline has passed or the
// call is ended. With fd < 0 only the deadline or the end of the call ends the wait.
Wait WaitFor(serial::Line& line, int fd, short events, const std::optional<platform::Deadline>& deadline,
             short& ready) {
  for (;;) {
    if (line.Stopped()) return Wait::Stopped;
    pollfd fds[2] = {{line.wakeFd, POLLIN, 0}, {fd, events, 0}};
    int result = poll(fds, 2, deadline ? deadline->RemainingMs() : -1);
    if (result < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (fds[0].revents != 0) {
      // The flags decide at the top of the loop; a wake-up from an abort older than this call
      // is only drained.
      line.DrainWake();
      continue;
    }
    if (fds[1].revents != 0) {
      ready = fds[1].revents;
      return Wait::Ready;
    }
    if (deadline && deadline->Expired()) return Wait::TimedOut;
  }
}

constexpr short kLineGone = POLLHUP | POLLERR | POLLNVAL;

// Moves up to `count` bytes with `step` (a read() or write() at an offset), waiting on the device
// between steps, until all have moved, the deadline has passed or the call is ended. The
// descriptor is non-blocking and poll() waits against the deadline: a total time-out over the
// whole count, which VMIN/VTIME cannot express (VTIME is a gap between bytes).
template <typename Step>
BOOL Transfer(serial::Line& line, short events, const std::optional<platform::Deadline>& deadline, DWORD count,
              DWORD& done, Step step) {
  short ready = 0;
  while (done < count) {
    ssize_t n = step(done);
    if (n > 0) {
      done += static_cast<DWORD>(n);
      continue;
    }
    int error = n < 0 ? errno : 0;
    if (error == EINTR) continue;
    // EIO (a pseudo-terminal whose other side closed, a USB adapter pulled) or a line that
    // reports hang-up: the device is gone. A write fails at once; a read still costs the caller
    // its time-out, so a polling loop cannot spin on it.
    bool gone = (error != 0 && error != EAGAIN) || (ready & kLineGone) != 0;
    if (gone && events == POLLOUT) return Fail(error != 0 && error != EAGAIN ? error : EIO);
    switch (WaitFor(line, gone ? -1 : line.fd, events, deadline, ready)) {
      case Wait::Ready:
        continue;
      case Wait::TimedOut:
        return gone ? Fail(EIO) : TRUE;
      case Wait::Stopped:
        return Fail(ECANCELED);
      case Wait::Failed:
        return Fail(errno);
    }
  }
  return TRUE;
}

// The start of a read or write: the port behind `handle` held, the buffer checked, and aborts
// made before the call forgotten.
template <typename Body>
BOOL Call(HANDLE handle, const void* bytes, DWORD count, Body body) {
  serial::LineUse line(handle);
  if (!line) return Fail(EBADF);
  if (count == 0) return TRUE;
  if (bytes == nullptr) return Fail(EINVAL);
  line->ForgetAborts();
  return body(*line);
}

}  // namespace

BOOL ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD* bytesRead, void* /*overlapped*/) {
  DWORD got = 0;
  BOOL ok = Call(handle, buffer, count, [&](serial::Line& line) {
    std::optional<platform::Deadline> deadline;
    if (DWORD ms = line.readTimeoutMs; ms != 0) deadline = platform::Deadline::ForRead(std::chrono::milliseconds(ms));
    return Transfer(line, POLLIN, deadline, count, got,
                    [&](DWORD at) { return read(line.fd, static_cast<BYTE*>(buffer) + at, count - at); });
  });
  if (bytesRead != nullptr) *bytesRead = got;
  return ok;
}

// No write time-out: the call ends when every byte is taken, when it is ended, or at once when
// the device is gone.
BOOL WriteFile(HANDLE handle, const void* data, DWORD count, DWORD* bytesWritten, void* /*overlapped*/) {
  DWORD sent = 0;
  BOOL ok = Call(handle, data, count, [&](serial::Line& line) {
    return Transfer(line, POLLOUT, std::nullopt, count, sent,
                    [&](DWORD at) { return write(line.fd, static_cast<const BYTE*>(data) + at, count - at); });
  });
  if (bytesWritten != nullptr) *bytesWritten = sent;
  return ok;
}

BOOL PurgeComm(HANDLE handle, DWORD flags) {
  auto line = serial::FindLine(handle);
  if (!line) return Fail(EBADF);
  // Either abort flag ends whatever call is in progress, so no thread is left waiting on the line.
  if (flags & (PURGE_TXABORT | PURGE_RXABORT)) {
    line->cancel = true;
    line->Wake();
  }
  return TRUE;
}

BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) {
  auto line = serial::FindLine(handle);
  if (!line) return Fail(EBADF);
  if (timeouts == nullptr) return Fail(EINVAL);
  timeouts->ReadTotalTimeoutConstant = line->readTimeoutMs;
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts) {
  auto line = serial::FindLine(handle);
  if (!line) return Fail(EBADF);
  if (timeouts == nullptr) return Fail(EINVAL);
  line->readTimeoutMs = timeouts->ReadTotalTimeoutConstant;
  return TRUE;
}
