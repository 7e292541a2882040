#pragma once
// A serial device file (a port, a USB adapter, a pseudo-terminal) on POSIX termios and poll().
#include <termios.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/serial_device.h"

namespace serial {

// A call in progress on another thread is ended through the two flags and the wake descriptor,
// which every wait polls besides the device.
class TermiosDevice final : public Device {
 public:
  // Exclusively, for this program alone; refused under simulated time, which a real line cannot
  // keep.
  static std::unique_ptr<Device> Open(const std::string& path, int& error);
  ~TermiosDevice() override;

  int GetState(DCB& dcb) override;
  int SetState(const DCB& dcb) override;
  int Read(BYTE* buffer, DWORD count, DWORD& got, const std::optional<platform::Deadline>& deadline) override;
  int Write(const BYTE* data, DWORD count, DWORD& sent) override;
  void Abort(bool forGood) override;
  void DiscardInput() override;
  void Close() override;

  bool Stopped() const { return cancel_ || closed_; }
  int Fd() const { return fd_; }
  int WakeFd() const { return wakeFd_; }
  // Empties the wake descriptor once a wait has seen it.
  void DrainWake();

 private:
  TermiosDevice() = default;
  // As a call begins: an abort that came before it is no longer pending.
  void ForgetAborts();

  int fd_ = -1;
  int wakeFd_ = -1;
  termios original_{};               // the device's settings before the open, put back on close
  std::atomic<bool> cancel_{false};  // ends the call in progress
  std::atomic<bool> closed_{false};  // ends every call, for good
};

}  // namespace serial
