#pragma once
// What the simulated instrument does over time, whatever line carries its bytes: the instrument
// itself (sim::Device), its replies queued with their pauses and, on a paced line, their time on
// the line at 115200 baud, its own timers (the restart after programming) and the automatic
// operator at its front panel. A pseudo-terminal (Instrument) or an in-memory line on simulated
// time (MemoryLine) carries the bytes. All public calls are thread-safe.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"
#include "memory.h"
#include "platform/clock.h"
#include "transcript.h"

namespace sim {

struct Options {
  Memory memory = DefaultMemory();
  DeviceOptions device;          // faults, power state at start, new firmware version, restart time
  bool pace = false;             // take and send bytes no faster than 115200 baud (an in-memory line always does)
  bool auto_operator = false;    // work the front panel as the updater's log asks
  int operator_delay_ms = 1000;  // how long the automatic operator takes for each step
  std::string device_path;       // a real serial device instead of a pseudo-terminal
  std::string link_path;         // also make this symbolic link to the updater's side
  std::string transcript_path;   // write the transcript to this file
  bool keep_transcript = false;  // keep the transcript in memory (Transcript())
};

class InstrumentCore {
 public:
  InstrumentCore(const InstrumentCore&) = delete;
  InstrumentCore& operator=(const InstrumentCore&) = delete;

  // Front panel.
  void PressPower();
  void PressPowerWithIg1Degas();
  // Closes the line under the updater, as a USB adapter that is pulled out.
  void VanishPort();

  Power power() const;
  // Waits up to `protocol_ms` of protocol time for the power state; true when it was reached.
  bool WaitForPower(Power power, int protocol_ms) const;
  Memory memory() const;
  std::vector<sim::Received> Received() const;
  std::string ReceivedBytes() const;
  std::string Transcript() const;

 protected:
  using Clock = platform::Clock;
  // Bytes to send once they are due; on a paced line the next chunk is due only once the line
  // has carried this one.
  struct Pending {
    Clock::time_point due;
    std::string bytes;
  };

  InstrumentCore(Options options, bool paced);
  virtual ~InstrumentCore() = default;

  // With mutex_ held, after the front panel changed what is due: the line looks again.
  virtual void Changed() = 0;

  // The rest with mutex_ held.
  // Bytes that came off the line at `now`.
  void Receive(std::string_view bytes, Clock::time_point now);
  // The updater has let go of the line (closed its port, or hung up).
  void Released();
  // Runs the instrument's and the operator's timers that are due at `now`.
  void RunTimers(Clock::time_point now);
  // When the next of those timers is due.
  std::optional<Clock::time_point> NextTimer() const;
  // The time `bytes` bytes take on the line (zero on an unpaced one).
  Clock::duration LineTime(std::size_t bytes) const;
  const Device& device() const { return device_; }

  mutable std::mutex mutex_;
  const Options options_;
  sim::Transcript transcript_;
  std::deque<Pending> out_;
  bool vanish_ = false;  // the line is to close under the updater

 private:
  enum class Action { Wake, Power, PowerToLoader };
  struct Timer {
    Clock::time_point at;
    Action action;
    bool toLoader = false;  // part of the operator's restart into the loader after a backup
  };

  void Apply(const Reaction& reaction, Clock::time_point now);
  // The operator was about to restart the instrument into its loader, but the updater did not
  // wait for that: it went on, or let go of the line.
  void CancelRestartIntoLoader(const char* why);
  // A front panel press, with mutex_ free.
  void Press(Reaction (Device::*press)());

  const bool paced_;
  // Since the last power-off, the updater wrote the serial number back: an update's backup.
  bool updateBackup_ = false;
  Device device_;
  std::vector<Timer> timers_;
  Clock::time_point lineFreeAt_{};  // when the last queued byte has gone out
};

}  // namespace sim
