#pragma once
// The simulated TMV540 on an in-memory serial line, on simulated time: no pseudo-terminal and no
// thread of its own. What the updater writes goes out at 115200 baud (10 bits a byte) through a
// transmit buffer of a driver's size, and reaches the instrument a few bytes at a time, as a UART
// hands them over; its replies come back at the same pace. The updater opens it with CreateFileA
// by the name it is attached under, one port at a time. Of the options, the pace (always),
// the device path and the link do not apply. All calls are thread-safe.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "instrument_core.h"
#include "platform/serial_device.h"
#include "platform/simulated_time.h"

namespace sim {

class MemoryLine final : public InstrumentCore, public std::enable_shared_from_this<MemoryLine> {
 public:
  // A write returns once its last byte is in the updater's transmit buffer, as with a serial
  // driver's (Linux keeps a page of it).
  static constexpr std::size_t TransmitBuffer = 4096;

  // Its timers and the port open on it keep hold of it, so it is always owned by a shared_ptr.
  // It must not outlive `time`.
  static std::shared_ptr<MemoryLine> Create(Options options, platform::SimulatedTime& time);
  ~MemoryLine() override;

  // From now on CreateFileA opens this line by `name` (a device path, as ComDevicePath gives it:
  // $TMV540_COM1 for "COM1"), until it is destroyed.
  void Attach(const std::string& name);

 private:
  class Port;
  // Bytes on their way to the updater: bytes[i] arrives at start + LineTime(i + 1).
  struct Arriving {
    Clock::time_point start;
    std::string bytes;
    std::size_t taken = 0;
  };

  MemoryLine(Options options, platform::SimulatedTime& time);

  // The port's calls (serial_device.h).
  std::unique_ptr<serial::Device> Open(int& error);
  int GetState(DCB& dcb);
  int SetState(const DCB& dcb);
  int Read(BYTE* buffer, DWORD count, DWORD& got, const std::optional<platform::Deadline>& deadline);
  int Write(const BYTE* data, DWORD count, DWORD& sent);
  void Abort(bool forGood);
  void Close();

  void Changed() override;
  // The rest with mutex_ held.
  // Blocks until something a waiting call looks for may have changed, or until `until`.
  void WaitForChange(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> until,
                     std::string_view what);
  // Moves everything on to `now`: bytes arrive, timers run, replies set out; true when something
  // a waiting call looks for changed.
  bool Advance(Clock::time_point now);
  // Schedules the next move, once something will be due.
  void ScheduleWake();
  void OnWake(Clock::time_point at);
  // When the k-th byte (from 1) of the updater's current run of back-to-back bytes arrives.
  Clock::time_point SentAt(std::size_t k) const;
  // How many bytes of that run have arrived by `t`.
  std::size_t SentBy(Clock::time_point t) const;
  // When the next `count` bytes for the updater will all have arrived, if they are on their way.
  std::optional<Clock::time_point> ArrivalOf(std::size_t count) const;

  platform::SimulatedTime& time_;
  std::string name_;
  DCB state_{};
  bool open_ = false;
  bool gone_ = false;     // the line has vanished
  bool aborted_ = false;  // the port's call in progress is to end
  bool closed_ = false;   // the port is closing: every call ends
  // Counts every change that a read or write waiting on the port looks for.
  std::uint64_t changes_ = 0;
  std::optional<Clock::time_point> wakeAt_;

  // From the updater: its current run of back-to-back bytes started at runStart_ and holds
  // runBytes_ so far, of which the last toInstrument_.size() have not reached the instrument.
  Clock::time_point runStart_{};
  std::size_t runBytes_ = 0;
  std::deque<char> toInstrument_;

  std::deque<Arriving> toUpdater_;
};

}  // namespace sim
