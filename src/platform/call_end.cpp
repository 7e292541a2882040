// Ending a device's call from another thread through flags and an eventfd.
#include "platform/call_end.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace serial {

CallEnd::~CallEnd() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool CallEnd::Open() {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return wakeFd_ >= 0;
}

void CallEnd::Abort(bool forGood) {
  (forGood ? closed_ : cancel_) = true;
  eventfd_write(wakeFd_, 1);
}

void CallEnd::ForgetAborts() {
  // In this order: an abort that sets the flag after it is cleared also leaves the wake
  // descriptor readable, or the flag set for the wait to see.
  cancel_ = false;
  DrainWake();
}

void CallEnd::DrainWake() {
  eventfd_t drained;
  eventfd_read(wakeFd_, &drained);
}

CallEnd::Wait CallEnd::WaitFor(int fd, short events, const std::optional<platform::Deadline>& deadline, short& ready) {
  for (;;) {
    if (Stopped()) return Wait::Stopped;
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd, events, 0}};
    int result = poll(fds, 2, deadline ? deadline->RemainingMs() : -1);
    if (result < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (fds[0].revents != 0) {
      // The flags decide at the top of the loop; a wake-up from an abort older than this call
      // is only drained.
      DrainWake();
      continue;
    }
    if (fds[1].revents != 0) {
      ready = fds[1].revents;
      return Wait::Ready;
    }
    if (deadline && deadline->Expired()) return Wait::TimedOut;
  }
}

int CallEnd::Ending(Wait wait, bool gone) {
  switch (wait) {
    case Wait::TimedOut:
      return gone ? EIO : 0;
    case Wait::Stopped:
      return ECANCELED;
    case Wait::Failed:
    case Wait::Ready:
      break;
  }
  return errno;
}

}  // namespace serial
