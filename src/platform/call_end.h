#pragma once
// What lets another thread end a device's call in progress: two flags and a wake descriptor
// that every wait polls besides the device.
#include <poll.h>

#include <atomic>
#include <optional>

#include "platform/clock.h"

namespace serial {

class CallEnd {
 public:
  enum class Wait { Ready, TimedOut, Stopped, Failed };

  CallEnd() = default;
  ~CallEnd();
  CallEnd(const CallEnd&) = delete;
  CallEnd& operator=(const CallEnd&) = delete;

  // The wake descriptor; false with errno set when there is none to be had.
  bool Open();
  bool Stopped() const { return cancel_ || closed_; }
  // Any thread: ends the call in progress; with `forGood` every later call too.
  void Abort(bool forGood);
  // As a call begins: an abort that came before it is no longer pending.
  void ForgetAborts();
  // Waits until `fd` is ready for `events` (revents in `ready`), the deadline has passed or the
  // call is ended; Failed leaves errno set. With fd < 0 only the deadline or the end of the call
  // ends the wait.
  Wait WaitFor(int fd, short events, const std::optional<platform::Deadline>& deadline, short& ready);
  // What a read or write returns after a wait that did not find its device ready: 0 at the deadline
  // (EIO once the line is gone: it costs the whole time-out, so a polling loop cannot spin on it),
  // ECANCELED when the call was ended, errno when the wait failed.
  static int Ending(Wait wait, bool gone);

 private:
  void DrainWake();

  int wakeFd_ = -1;
  std::atomic<bool> cancel_{false};  // ends the call in progress
  std::atomic<bool> closed_{false};  // ends every call, for good
};

}  // namespace serial
