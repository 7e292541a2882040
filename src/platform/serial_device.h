#pragma once
// What a port handle reaches: the device behind it, which the serial calls (serial.h) drive as
// a table of settings, read, write, abort and close. A serial device file on termios is one; a
// test attaches a line of its own under a name that CreateFileA then opens.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/serial.h"

namespace serial {

class Device {
 public:
  virtual ~Device() = default;

  // Each call returns 0 or the errno value of its failure. The calls other than Abort() come
  // one at a time, and never after Close().
  virtual int GetState(DCB& dcb) = 0;
  // Fails with EINVAL when the line does not run as asked once the settings are applied.
  virtual int SetState(const DCB& dcb) = 0;
  // Takes bytes into `buffer` until `count` have arrived, the deadline has passed (none: no
  // time-out) or the call is ended; `got` tells how many. A device that is gone costs the whole
  // time-out, then fails with EIO, so a polling loop cannot spin on it.
  virtual int Read(BYTE* buffer, DWORD count, DWORD& got, const std::optional<platform::Deadline>& deadline) = 0;
  // Returns when every byte has been taken (`sent` tells how many were); fails when the call is
  // ended or the device is gone.
  virtual int Write(const BYTE* data, DWORD count, DWORD& sent) = 0;
  // Any thread: ends the call in progress, which fails with ECANCELED; a call that begins later
  // is not affected. With `forGood` every later call ends at once too: the port is closing.
  virtual void Abort(bool forGood) = 0;
  // Discards what has arrived and not been read yet; what is still on its way comes as usual.
  virtual void DiscardInput() = 0;
  // Once no call is in progress: discards unsent output and leaves the device as it was found.
  virtual void Close() = 0;
};

// Settings that a Linux serial line can run with (see DCB), and so a port on the network too.
bool SettingsOffered(const DCB& dcb);

// Opens a device; nullptr with the errno value in `error` when it cannot.
using Opener = std::function<std::unique_ptr<Device>(int& error)>;

// From now on CreateFileA opens `name` (a port's device path, as ComDevicePath gives it)
// through `open` instead of a device file.
void Attach(const std::string& name, Opener open);
void Detach(const std::string& name);

}  // namespace serial
