#pragma once
// Protocol time. The updater's waits, read time-outs and deadlines are part of the instrument's
// protocol; they all go through the installed time source, so tests can run them on a scaled
// clock or on simulated time. The program always runs on the real one.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The installed time source's clock: steady real time, except under simulated time.
struct Clock {
  using duration = std::chrono::steady_clock::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<Clock>;
  static constexpr bool is_steady = true;
  static time_point now();
};

class TimeSource {
 public:
  virtual ~TimeSource() = default;

  virtual Clock::time_point Now() = 0;
  // Calendar time, for the dates and stamps the program writes.
  virtual std::chrono::system_clock::time_point WallNow() = 0;
  // How fast protocol time runs against Now(): 1, or a factor that tests set.
  virtual double Scale() const { return 1.0; }
  // True when time moves only as the threads taking part wait, never by itself.
  virtual bool Simulated() const { return false; }

  // Blocks until `ready()` holds (true) or `deadline` has passed (false). `ready` is called with
  // none of the source's locks held, so it may take any lock of its own; whoever changes what it
  // reads calls Notify() afterwards. `what` names the wait in a report of a stall.
  virtual bool Wait(const std::function<bool()>& ready, std::optional<Clock::time_point> deadline,
                    std::string_view what) = 0;
  virtual void Notify() = 0;

  // The threads that take part in simulated time (the UI thread and every worker): a thread is
  // added by the thread that creates it, before it starts, so time cannot move on before it runs;
  // it enters with the number it was given as it starts, and leaves once its work has returned.
  // Real time has no parties.
  virtual int AddParty() { return 0; }
  virtual void EnterParty(int party) { (void)party; }
  virtual void LeaveParty() {}
};

// The installed time source; the real one unless a test installed another.
TimeSource& Time();
// Installs `source` for the whole process (nullptr: the real one). Only while no thread waits.
void InstallTime(TimeSource* source);
// Time().WallNow().
std::chrono::system_clock::time_point WallNow();
// `at` in the computer's local time, as strftime() writes `format`.
std::string LocalTime(std::chrono::system_clock::time_point at, const char* format);

// How fast protocol time runs against the clock: Time().Scale().
double TimeScale();

// Time that `protocolMs` milliseconds of protocol time take on the clock.
Clock::duration Scaled(std::chrono::milliseconds protocolMs);

// A point in time a given protocol time from now; what a blocking call waits against.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds protocolMs) : at_(Clock::now() + Scaled(protocolMs)) {}
  bool Expired() const { return Clock::now() >= at_; }
  // Milliseconds left, rounded up, for poll(); 0 once expired.
  int RemainingMs() const;
  Clock::time_point At() const { return at_; }

 private:
  Clock::time_point at_;
};

// Lets one thread's waits be ended early: a worker that has been stopped and cut off from its
// port must not sit out its protocol waits while the window waits for it to end.
class WaitToken {
 public:
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

// The token that Sleep() on the calling thread honours (none: plain waits).
void SetThreadWaitToken(WaitToken* token);
WaitToken* ThreadWaitToken();

}  // namespace platform

// The fixed waits of the protocol, in protocol milliseconds.
void Sleep(unsigned ms);
