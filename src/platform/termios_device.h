#pragma once
// A serial device file (a port, a USB adapter, a pseudo-terminal) on POSIX termios and poll().
#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/call_end.h"
#include "platform/serial_device.h"

namespace serial {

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

  int Fd() const { return fd_; }
  CallEnd& Ends() { return ends_; }

 private:
  TermiosDevice() = default;

  int fd_ = -1;
  termios original_{};  // the device's settings before the open, put back on close
  CallEnd ends_;        // a call in progress on another thread is ended through it
};

}  // namespace serial
