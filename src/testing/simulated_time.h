#pragma once
// Time for tests that moves only when every thread taking part waits, and then jumps straight to
// the earliest deadline or timer: a run of the protocol costs only the time its work takes, and
// the same inputs give the same run every time.
//
// The parties are the constructing thread (the UI thread) and the threads added with AddParty()
// (each worker). While any of them runs, time holds still. Once all wait, the clock first runs
// the timers that are due, then ends, one at a time, the waits whose deadline has come (earliest
// first, then by party), and only then jumps ahead. So two things that happen at one instant
// always happen in the same order.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace platform {

class SimulatedTime final : public TimeSource {
 public:
  // What happens when every party waits without a deadline and no timer is due, given a report
  // that names each wait. The default fails the run at once (in a test a hang is a failure); a
  // program whose operator is outside passes one that returns, and waits for an outside Notify().
  using StallHandler = std::function<void(const std::string& report)>;
  static void FailOnStall(const std::string& report);

  explicit SimulatedTime(StallHandler onStall = FailOnStall);
  ~SimulatedTime() override;
  SimulatedTime(const SimulatedTime&) = delete;
  SimulatedTime& operator=(const SimulatedTime&) = delete;

  // The local date and time the wall clock starts at: the same for every run.
  static std::chrono::system_clock::time_point WallStart();

  // Runs `action` at `at` (at once if past, at the next move of time) on the thread that moves
  // time, before the waits ending then are woken; timers of one instant run in the order they
  // were scheduled. `action` may schedule, notify and take its own locks, but not wait.
  void Schedule(Clock::time_point at, std::function<void()> action);

  Clock::time_point Now() override;
  std::chrono::system_clock::time_point WallNow() override;
  bool Simulated() const override { return true; }
  bool Wait(const std::function<bool()>& ready, std::optional<Clock::time_point> deadline,
            std::string_view what) override;
  void Notify() override;
  int AddParty() override;
  void EnterParty(int party) override;
  void LeaveParty() override;

 private:
  struct Waiter {
    std::optional<Clock::time_point> deadline;
    std::string_view what;
    int party;              // -1 for a thread that takes no part
    std::uint64_t seen;     // the generation it saw its condition false in
    bool released = false;  // its deadline has come and its turn to run with it
    // Each waiter is woken alone: a wait that ends, or time to move on, is one thread's business.
    std::condition_variable wake{};
  };

  int CallingParty() const;
  // With mutex_ held: wakes every waiter, to look at a change.
  void WakeAll();
  // With mutex_ held and every party blocked: wakes one party, to move time on.
  void WakeOneParty();
  // With mutex_ held: every party waits and none has a change to look at.
  bool AllBlocked() const;
  // With mutex_ held and every party blocked: runs due timers, or ends the next wait whose
  // deadline has come, or moves time on, or reports a stall. False when it did nothing: a stall
  // already reported.
  bool Step(std::unique_lock<std::mutex>& lock);
  std::string StallReport() const;

  StallHandler onStall_;
  std::mutex mutex_;
  Clock::time_point now_{};
  std::uint64_t generation_ = 0;
  std::uint64_t stallReported_ = UINT64_MAX;  // the generation a stall was last reported in
  bool runningTimers_ = false;
  int parties_ = 1;
  int nextParty_ = 1;
  std::vector<Waiter*> waiters_;
  std::uint64_t scheduled_ = 0;
  std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> timers_;
};

}  // namespace platform
