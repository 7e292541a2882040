// Opening and closing ports, and the handles that name them.
#include "platform/serial_line.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace serial {
namespace {

thread_local DWORD lastError = 0;

std::mutex registryMutex;
std::map<HANDLE, std::shared_ptr<Line>> registry;
HANDLE lastHandle = 0;

}  // namespace

Line::~Line() {
  if (fd >= 0) close(fd);
  if (wakeFd >= 0) close(wakeFd);
}

void Line::Wake() { eventfd_write(wakeFd, 1); }

void Line::ForgetAborts() {
  // In this order: an abort that sets the flag after it is cleared also leaves the wake
  // descriptor readable, or the flag set for the wait to see.
  cancel = false;
  DrainWake();
}

void Line::DrainWake() {
  eventfd_t drained;
  eventfd_read(wakeFd, &drained);
}

std::shared_ptr<Line> FindLine(HANDLE handle) {
  std::lock_guard lock(registryMutex);
  auto it = registry.find(handle);
  return it == registry.end() ? nullptr : it->second;
}

LineUse::LineUse(HANDLE handle) : line_(FindLine(handle)) {
  if (!line_) return;
  lock_ = std::unique_lock(line_->use);
  // Closed while this call waited for its turn.
  if (line_->closed) {
    lock_.unlock();
    line_.reset();
  }
}

BOOL Fail(int error) {
  lastError = static_cast<DWORD>(error);
  return FALSE;
}

}  // namespace serial

using serial::Fail;
using serial::TRUE;

HANDLE CreateFileA(const char* fileName, DWORD /*desiredAccess*/, DWORD /*shareMode*/, void* /*securityAttributes*/,
                   DWORD /*creationDisposition*/, DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  // A port is always opened existing, for reading and writing, and for this program alone.
  if (fileName == nullptr) {
    Fail(EINVAL);
    return INVALID_HANDLE_VALUE;
  }
  auto line = std::make_shared<serial::Line>();
  std::string path = ComDevicePath(fileName);
  line->fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line->fd < 0 || tcgetattr(line->fd, &line->original) != 0) {
    Fail(errno);
    return INVALID_HANDLE_VALUE;
  }
  // TIOCEXCL turns away other openers but not root; the lock also stops a second open by root
  // and from within this process.
  if (flock(line->fd, LOCK_EX | LOCK_NB) != 0) {
    Fail(errno == EWOULDBLOCK ? EBUSY : errno);
    return INVALID_HANDLE_VALUE;
  }
  ioctl(line->fd, TIOCEXCL);
  line->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (line->wakeFd < 0) {
    Fail(errno);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard lock(serial::registryMutex);
  HANDLE handle = ++serial::lastHandle;
  serial::registry[handle] = std::move(line);
  return handle;
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<serial::Line> line;
  {
    std::lock_guard lock(serial::registryMutex);
    auto it = serial::registry.find(handle);
    if (it == serial::registry.end()) return Fail(EBADF);
    line = std::move(it->second);
    serial::registry.erase(it);
  }
  line->closed = true;
  line->Wake();
  // Waits until the call in progress has left; later ones find the line closed.
  std::lock_guard lock(line->use);
  // Unsent output is dropped so that closing never waits on a line that CTS holds.
  tcflush(line->fd, TCIOFLUSH);
  tcsetattr(line->fd, TCSANOW, &line->original);
  ioctl(line->fd, TIOCNXCL);
  flock(line->fd, LOCK_UN);
  return TRUE;
}

DWORD GetLastError() { return serial::lastError; }
