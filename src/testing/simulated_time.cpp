#include "testing/simulated_time.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <tuple>

namespace platform {
namespace {

// The party the calling thread is, and of which clock: a thread may outlive one test's clock.
struct ThreadParty {
  const SimulatedTime* time = nullptr;
  int party = -1;
};
thread_local ThreadParty threadParty;

double Seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

}  // namespace

void SimulatedTime::FailOnStall(const std::string& report) {
  std::fprintf(stderr, "%s\n", report.c_str());
  std::fflush(stderr);
  std::abort();
}

SimulatedTime::SimulatedTime(StallHandler onStall) : onStall_(std::move(onStall)) { threadParty = {this, 0}; }

SimulatedTime::~SimulatedTime() {
  if (threadParty.time == this) threadParty = {};
}

std::chrono::system_clock::time_point SimulatedTime::WallStart() {
  std::tm start{};
  start.tm_year = 2024 - 1900;
  start.tm_mon = 4;  // May
  start.tm_mday = 13;
  start.tm_hour = 9;
  start.tm_min = 30;
  start.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&start));
}

void SimulatedTime::Schedule(Clock::time_point at, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  timers_.emplace(std::pair(at, scheduled_++), std::move(action));
  // Called from outside while every party waits (perhaps stalled): one of them moves time on.
  if (!runningTimers_ && AllBlocked()) WakeOneParty();
}

Clock::time_point SimulatedTime::Now() {
  std::lock_guard lock(mutex_);
  return now_;
}

std::chrono::system_clock::time_point SimulatedTime::WallNow() {
  static const auto start = WallStart();
  return start + std::chrono::duration_cast<std::chrono::system_clock::duration>(Now().time_since_epoch());
}

void SimulatedTime::Notify() {
  std::lock_guard lock(mutex_);
  ++generation_;
  // Timers that run wake everybody once they are through.
  if (!runningTimers_) WakeAll();
}

void SimulatedTime::WakeAll() {
  for (Waiter* w : waiters_) w->wake.notify_one();
}

void SimulatedTime::WakeOneParty() {
  const auto party = std::find_if(waiters_.begin(), waiters_.end(), [](const Waiter* w) { return w->party >= 0; });
  if (party != waiters_.end()) (*party)->wake.notify_one();
}

int SimulatedTime::AddParty() {
  std::lock_guard lock(mutex_);
  ++parties_;
  return nextParty_++;
}

void SimulatedTime::EnterParty(int party) { threadParty = {this, party}; }

void SimulatedTime::LeaveParty() {
  std::lock_guard lock(mutex_);
  --parties_;
  threadParty = {};
  if (AllBlocked()) WakeOneParty();
}

int SimulatedTime::CallingParty() const { return threadParty.time == this ? threadParty.party : -1; }

bool SimulatedTime::Wait(const std::function<bool()>& ready, std::optional<Clock::time_point> deadline,
                         std::string_view what) {
  Waiter me{deadline, what, CallingParty(), 0};
  std::unique_lock lock(mutex_);
  for (;;) {
    me.seen = generation_;
    lock.unlock();
    const bool isReady = ready();
    lock.lock();
    if (isReady) return true;
    // Even a deadline already past waits for its turn, so a wait never overtakes one due first.
    if (me.released) return false;
    if (me.seen != generation_) continue;
    waiters_.push_back(&me);
    while (me.seen == generation_ && !me.released)
      if (runningTimers_ || !AllBlocked() || !Step(lock)) me.wake.wait(lock);
    std::erase(waiters_, &me);
  }
}

bool SimulatedTime::AllBlocked() const {
  const auto blocked = std::count_if(waiters_.begin(), waiters_.end(), [this](const Waiter* w) {
    return w->party >= 0 && w->seen == generation_ && !w->released;
  });
  return blocked >= parties_;
}

bool SimulatedTime::Step(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (!timers_.empty() && timers_.begin()->first.first <= now_) {
      std::vector<std::function<void()>> due;
      while (!timers_.empty() && timers_.begin()->first.first <= now_) {
        due.push_back(std::move(timers_.begin()->second));
        timers_.erase(timers_.begin());
      }
      const std::uint64_t seen = generation_;
      runningTimers_ = true;
      lock.unlock();
      for (auto& action : due) action();
      lock.lock();
      runningTimers_ = false;
      // Nobody's condition can have changed: go on without waking anyone.
      if (generation_ == seen) continue;
      WakeAll();
      return true;
    }

    // The waits whose deadline has come end one at a time: the earliest, then by party.
    const auto order = [](const Waiter* w) { return std::tuple(*w->deadline, w->party < 0 ? INT_MAX : w->party); };
    Waiter* next = nullptr;
    for (Waiter* w : waiters_)
      if (w->deadline && *w->deadline <= now_ && !w->released && (!next || order(w) < order(next))) next = w;
    if (next) {
      next->released = true;
      next->wake.notify_one();
      return true;
    }
    // A wait released earlier has yet to run (a thread that takes no part does not hold time
    // still by itself): nothing moves before it has.
    if (std::any_of(waiters_.begin(), waiters_.end(), [](const Waiter* w) { return w->released; })) return false;

    std::optional<Clock::time_point> soonest;
    if (!timers_.empty()) soonest = timers_.begin()->first.first;
    for (const Waiter* w : waiters_)
      if (w->deadline && (!soonest || *w->deadline < *soonest)) soonest = w->deadline;
    if (soonest) {
      now_ = *soonest;
      continue;
    }

    if (stallReported_ == generation_) return false;
    stallReported_ = generation_;
    const std::string report = StallReport();
    lock.unlock();
    onStall_(report);
    lock.lock();
    // The handler may have changed something: the caller looks again.
    return true;
  }
}

std::string SimulatedTime::StallReport() const {
  char head[160];
  std::snprintf(head, sizeof head,
                "Simulated time stalled at %.6f s: every party waits, none with a deadline, and no timer is due.",
                Seconds(now_));
  std::string report = head;
  for (const Waiter* w : waiters_) {
    report += w->party < 0 ? "\n  a thread that takes no part" : "\n  party " + std::to_string(w->party);
    report += " waits for " + std::string(w->what);
  }
  return report;
}

}  // namespace platform
