#pragma once
// A serial line in memory, on simulated time: no pseudo-terminal and no thread of its own. What
// the updater writes goes out at 115200 baud (10 bits a byte) through a transmit buffer of a
// driver's size, and reaches the far end a few bytes at a time, as a UART hands them over; what
// the far end sends comes back at the same pace. The updater opens it with CreateFileA by the
// name it is attached under, one port at a time. The far end is the simulated TMV540
// (MemoryLine), or an instrument that a test scripts. All calls are thread-safe.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "instrument_core.h"
#include "platform/serial_device.h"
#include "testing/simulated_time.h"

namespace sim {

class InMemoryLine : public std::enable_shared_from_this<InMemoryLine> {
 public:
  // A write returns once its last byte is in the updater's transmit buffer, as with a serial
  // driver's (Linux keeps a page of it).
  static constexpr std::size_t TransmitBuffer = 4096;

  InMemoryLine(const InMemoryLine&) = delete;
  InMemoryLine& operator=(const InMemoryLine&) = delete;
  virtual ~InMemoryLine();

  // From now on CreateFileA opens this line by `name` (a device path, as ComDevicePath gives it:
  // $TMV540_COM1 for "COM1"), until it is destroyed.
  void Attach(const std::string& name);

  // A network between the updater and the line, as with a serial device server: the far end's
  // bytes come in pieces of up to `pieceLimit` bytes, each piece `latencyMs` after its last byte
  // left the line and up to `jitterMs` later again, never before the piece ahead of it. The
  // round trip's delay is all put on the way back, where a reply's pieces show; the updater's
  // bytes reach the far end at the line's pace. The draws come from `seed`, so a run is the same
  // every time. It applies to the bytes the far end sends from then on.
  struct Network {
    int latencyMs = 0;  // 1 to 50 for a network
    int jitterMs = 0;
    unsigned seed = 1;
    std::size_t pieceLimit = 64;  // a TCP segment as a device server sends what its UART gave
  };
  void DelayAsNetwork(const Network& network);

 protected:
  using LineClock = platform::Clock;
  // Bytes the far end sends: they set out at `due`, one after another at the line's pace.
  struct Outgoing {
    LineClock::time_point due;
    std::string bytes;
  };

  // The far end's state and the line's are guarded by `mutex`. Its timers and the port open on
  // it keep hold of the line, so it is always owned by a shared_ptr, and must not outlive `time`.
  InMemoryLine(std::mutex& mutex, platform::SimulatedTime& time);

  // The far end, called with the mutex held. Each call that returns true changed something
  // that a thread outside the line waits for.
  // Bytes from the updater that have reached it at `now`.
  virtual bool Arrived(std::string_view bytes, LineClock::time_point now) = 0;
  // Runs its own timers that are due at `now`, and hands over, in order, the bytes it sends
  // that have set out by then.
  virtual bool Run(LineClock::time_point now, std::vector<Outgoing>& sending) = 0;
  // When it has a timer or bytes to send next.
  virtual std::optional<LineClock::time_point> NextDue() const = 0;
  // How many bytes it must have before it can act on them (a file it takes whole): they reach
  // it together. At most a receive FIFO's worth reaches it at a time otherwise.
  virtual std::size_t Awaited() const { return 1; }
  // True once the line is to close under the updater, as a USB adapter that is pulled out.
  virtual bool Vanishing() const = 0;
  // The updater has closed its port on the line.
  virtual void LetGo() {}
  // False for a line without RTS/CTS flow control: settings that ask for it are refused.
  virtual bool FlowControl() const { return true; }
  // What the line did, for the far end's record: a note, the updater's bytes as it writes them,
  // and the far end's bytes as they set out for the updater at `start` (byte i arrives at
  // start + LineTime(i + 1)).
  virtual void Note(std::string_view /*text*/) {}
  virtual void Written(std::string_view /*bytes*/, LineClock::time_point /*at*/) {}
  virtual void Sent(std::string_view /*bytes*/, LineClock::time_point /*start*/) {}

  // With the mutex held, once the far end has queued bytes, set a timer or asked to vanish.
  void ScheduleWake();
  // The time `bytes` bytes take on the line.
  static LineClock::duration LineTime(std::size_t bytes);

 private:
  class Port;
  using Clock = LineClock;
  // Bytes on their way to the updater: bytes[i] arrives at start + LineTime(i + 1), or all of
  // them at `together` when a network hands them over as one piece.
  struct Arriving {
    Clock::time_point start;
    std::string bytes;
    std::size_t taken = 0;
    std::optional<Clock::time_point> together;

    Clock::time_point ArrivalOf(std::size_t i) const { return together ? *together : start + LineTime(i + 1); }
  };

  // The port's calls (serial_device.h).
  std::unique_ptr<serial::Device> Open(int& error);
  int GetState(DCB& dcb);
  int SetState(const DCB& dcb);
  int Read(BYTE* buffer, DWORD count, DWORD& got, const std::optional<platform::Deadline>& deadline);
  int Write(const BYTE* data, DWORD count, DWORD& sent);
  void Abort(bool forGood);
  void DiscardInput();
  void Close();

  // The rest with mutex_ held.
  // Blocks until something a waiting call looks for may have changed, or until `until`.
  void WaitForChange(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> until, std::string_view what);
  // What a move changed: something a call on the port looks for, or something of the far end
  // that a thread outside the line waits for.
  struct Changes {
    bool port = false;
    bool farEnd = false;
  };
  // Moves everything on to `now`: bytes arrive, the far end runs, its bytes set out.
  Changes Advance(Clock::time_point now);
  // Hands the far end the updater's bytes that have arrived by `now`; true as Arrived().
  bool HandOver(Clock::time_point now);
  void OnWake(Clock::time_point at);
  // How many of the updater's bytes reach the far end at once.
  std::size_t HandoverSize() const;
  // When the k-th byte (from 1) of the updater's current run of back-to-back bytes arrives.
  Clock::time_point SentAt(std::size_t k) const;
  // How many bytes of that run have arrived by `t`.
  std::size_t SentBy(Clock::time_point t) const;
  // The far end's bytes that set out at `due`, onto their way to the updater.
  void SendToUpdater(Clock::time_point due, std::string bytes);
  // When the next `count` bytes for the updater will all have arrived, if they are on their way.
  std::optional<Clock::time_point> ArrivalOf(std::size_t count) const;

  std::mutex& mutex_;
  platform::SimulatedTime& time_;
  std::string name_;
  DCB state_{};
  bool open_ = false;
  bool gone_ = false;     // the line has vanished
  bool aborted_ = false;  // the port's call in progress is to end
  bool closed_ = false;   // the port is closing: every call ends
  // Counts every change that a read or write waiting on the port looks for.
  std::uint64_t changes_ = 0;
  int waitingCalls_ = 0;  // calls on the port that wait for such a change
  std::optional<Clock::time_point> wakeAt_;

  // From the updater: its current run of back-to-back bytes started at runStart_ and holds
  // runBytes_ so far, of which the last Unarrived() have not reached the far end: toFarEnd_ from
  // handedOver_ on.
  std::size_t Unarrived() const { return toFarEnd_.size() - handedOver_; }
  Clock::time_point runStart_{};
  std::size_t runBytes_ = 0;
  std::string toFarEnd_;
  std::size_t handedOver_ = 0;

  std::deque<Arriving> toUpdater_;

  Clock::duration latency_{};
  Clock::duration jitter_{};
  std::size_t pieceLimit_ = 1;
  std::mt19937 draws_;
  // When the last piece on its way to the updater arrives: the network keeps their order.
  Clock::time_point lastPiece_{};
};

// The simulated TMV540 on an in-memory line. Of the options, the pace (always), the device path
// and the link do not apply.
class MemoryLine final : public InstrumentCore, public InMemoryLine {
 public:
  static std::shared_ptr<MemoryLine> Create(Options options, platform::SimulatedTime& time);

 private:
  MemoryLine(Options options, platform::SimulatedTime& time);

  void Changed() override;
  bool Arrived(std::string_view bytes, LineClock::time_point now) override;
  bool Run(LineClock::time_point now, std::vector<Outgoing>& sending) override;
  std::optional<LineClock::time_point> NextDue() const override;
  bool Vanishing() const override { return vanish_; }
  void LetGo() override { Released(); }
  void Note(std::string_view text) override { transcript_.Note(text); }
  void Sent(std::string_view bytes, LineClock::time_point /*start*/) override { transcript_.Sent(bytes); }
};

}  // namespace sim
