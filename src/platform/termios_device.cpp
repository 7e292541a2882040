// Opening and closing a serial device file, and reading and writing it: a total read time-out
// against a deadline, and calls that another thread can end.
#include "platform/termios_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace serial {
namespace {

constexpr short kLineGone = POLLHUP | POLLERR | POLLNVAL;

// Moves up to `count` bytes with `step` (a read() or write() at an offset), waiting on the device
// between steps, until all have moved, the deadline has passed or the call is ended. The
// descriptor is non-blocking and poll() waits against the deadline: a total time-out over the
// whole count, which VMIN/VTIME cannot express (VTIME is a gap between bytes).
template <typename Step>
int Transfer(TermiosDevice& device, short events, const std::optional<platform::Deadline>& deadline, DWORD count,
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
    if (gone && events == POLLOUT) return error != 0 && error != EAGAIN ? error : EIO;
    const CallEnd::Wait wait = device.Ends().WaitFor(gone ? -1 : device.Fd(), events, deadline, ready);
    if (wait != CallEnd::Wait::Ready) return CallEnd::Ending(wait, gone);
  }
  return 0;
}

}  // namespace

std::unique_ptr<Device> TermiosDevice::Open(const std::string& path, int& error) {
  if (platform::Time().Simulated()) {
    error = ENOTSUP;
    return nullptr;
  }
  std::unique_ptr<TermiosDevice> device(new TermiosDevice);
  device->fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (device->fd_ < 0 || tcgetattr(device->fd_, &device->original_) != 0) {
    error = errno;
    return nullptr;
  }
  // TIOCEXCL turns away other openers but not root; the lock also stops a second open by root
  // and from within this process.
  if (flock(device->fd_, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? EBUSY : errno;
    return nullptr;
  }
  ioctl(device->fd_, TIOCEXCL);
  if (!device->ends_.Open()) {
    error = errno;
    return nullptr;
  }
  return device;
}

TermiosDevice::~TermiosDevice() {
  if (fd_ >= 0) close(fd_);
}

int TermiosDevice::Read(BYTE* buffer, DWORD count, DWORD& got, const std::optional<platform::Deadline>& deadline) {
  ends_.ForgetAborts();
  return Transfer(*this, POLLIN, deadline, count, got, [&](DWORD at) { return read(fd_, buffer + at, count - at); });
}

// No write time-out: the call ends when every byte is taken, when it is ended, or at once when
// the device is gone.
int TermiosDevice::Write(const BYTE* data, DWORD count, DWORD& sent) {
  ends_.ForgetAborts();
  return Transfer(*this, POLLOUT, std::nullopt, count, sent,
                  [&](DWORD at) { return write(fd_, data + at, count - at); });
}

void TermiosDevice::Abort(bool forGood) { ends_.Abort(forGood); }

void TermiosDevice::Close() {
  // Unsent output is dropped so that closing never waits on a line that CTS holds.
  tcflush(fd_, TCIOFLUSH);
  tcsetattr(fd_, TCSANOW, &original_);
  ioctl(fd_, TIOCNXCL);
  flock(fd_, LOCK_UN);
}

void TermiosDevice::DiscardInput() { tcflush(fd_, TCIFLUSH); }

}  // namespace serial
