#pragma once
// The open port behind a handle, which the serial calls share.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/serial.h"
#include "platform/serial_device.h"

namespace serial {

// One open port. The device closes with the object, once no call holds it, so a call never
// reaches a device that the next open may reuse.
struct Line {
  std::unique_ptr<Device> device;
  std::atomic<DWORD> readTimeoutMs{0};
  std::atomic<bool> closed{false};  // CloseHandle: no call reaches the device any more
  std::mutex use;                   // held by every call that touches the device, but aborts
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
// TRUE for 0, else Fail(error).
BOOL Result(int error);
inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

}  // namespace serial
