/*
 * Runs the programs on the steady clock. Now() carries the steady clock's count over unchanged
 * into a Clock time point. Wait() rechecks its condition after each Notify() until the deadline
 * passes.
 */
#include "platform/real_time.h"

namespace platform {

Clock::time_point RealTime::Now() { return Clock::time_point(std::chrono::steady_clock::now().time_since_epoch()); }

std::chrono::system_clock::time_point RealTime::WallNow() { return std::chrono::system_clock::now(); }

bool RealTime::Wait(const std::function<bool()>& ready, std::optional<Clock::time_point> deadline,
                    std::string_view /*what*/) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const std::uint64_t seen = generation_;
    // The condition runs with the mutex released, so it may call Notify() itself without blocking
    // on the mutex this wait holds.
    lock.unlock();
    if (ready()) return true;
    lock.lock();
    if (deadline && Now() >= *deadline) return false;
    if (seen != generation_) continue;
    if (deadline)
      changed_.wait_until(lock, std::chrono::steady_clock::time_point(deadline->time_since_epoch()));
    else
      changed_.wait(lock);
  }
}

void RealTime::Notify() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

}  // namespace platform
