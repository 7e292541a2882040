#pragma once
// The open port behind a handle, which the serial calls share.
#include <termios.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/serial.h"

namespace serial {

// One open port. A read or write on another thread is ended through the two flags and the wake
// descriptor, which every wait polls besides the device. The descriptors close with the object,
// once no call holds it, so a call never waits on a number the next open() may reuse.
struct Line {
  int fd = -1;
  int wakeFd = -1;
  termios original{};  // the device's settings before the open, put back on close
  std::atomic<DWORD> readTimeoutMs{0};
  std::atomic<bool> cancel{false};  // PurgeComm: ends the call in progress
  std::atomic<bool> closed{false};  // CloseHandle: ends every call, for good
  std::mutex use;                   // held by every call that touches the device

  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line();

  bool Stopped() const { return cancel || closed; }
  // Ends the wait of the call in progress.
  void Wake();
  // Called with `use` held as a call begins: an abort that came before it is no longer pending.
  void ForgetAborts();
  // Empties the wake descriptor once a wait has seen it.
  void DrainWake();
};

// A call's hold on the line behind a handle, with `use` locked; empty for a handle that is
// closed or unknown.
class LineUse {
 public:
  explicit LineUse(HANDLE handle);
  explicit operator bool() const { return line_ != nullptr; }
  Line* operator->() const { return line_.get(); }
  Line& operator*() const { return *line_; }

 private:
  std::shared_ptr<Line> line_;
  std::unique_lock<std::mutex> lock_;
};

// The line behind a handle without holding `use`, for what may act during a call in progress.
std::shared_ptr<Line> FindLine(HANDLE handle);

// Records `error` for GetLastError() and returns failure.
BOOL Fail(int error);
inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

}  // namespace serial
