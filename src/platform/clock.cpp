#include "platform/clock.h"

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

namespace platform {
namespace {

// The steady clock with a condition variable. Notify() counts a generation: a wait that saw its
// condition false blocks only while the generation is still the one it looked at, so a change
// that lands between the look and the block is never missed.
class RealTime : public TimeSource {
 public:
  Clock::time_point Now() override { return Clock::time_point(std::chrono::steady_clock::now().time_since_epoch()); }
  std::chrono::system_clock::time_point WallNow() override { return std::chrono::system_clock::now(); }

  bool Wait(const std::function<bool()>& ready, std::optional<Clock::time_point> deadline,
            std::string_view /*what*/) override {
    std::unique_lock lock(mutex_);
    for (;;) {
      const std::uint64_t seen = generation_;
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

  void Notify() override {
    {
      std::lock_guard lock(mutex_);
      ++generation_;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;
};

// Real time for tests that keep a real line: protocol time runs at a factor of its real pace.
class ScaledTime final : public RealTime {
 public:
  double Scale() const override { return factor_.load(); }
  void SetFactor(double factor) { factor_.store(factor); }

 private:
  std::atomic<double> factor_{1.0};
};

RealTime realTime;
ScaledTime scaledTime;
std::atomic<TimeSource*> installedTime{&realTime};
thread_local WaitToken* threadToken = nullptr;

}  // namespace

Clock::time_point Clock::now() { return Time().Now(); }

TimeSource& Time() { return *installedTime.load(); }

void InstallTime(TimeSource* source) { installedTime.store(source ? source : &realTime); }

std::chrono::system_clock::time_point WallNow() { return Time().WallNow(); }

void SetTimeScale(double factor) {
  scaledTime.SetFactor(factor);
  InstallTime(factor == 1.0 ? nullptr : &scaledTime);
}

double TimeScale() { return Time().Scale(); }

Clock::duration Scaled(std::chrono::milliseconds protocolMs) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(protocolMs.count() * TimeScale()));
}

int Deadline::RemainingMs() const {
  auto left = at_ - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

void WaitToken::Cancel() {
  cancelled_.store(true);
  Time().Notify();
}

void SetThreadWaitToken(WaitToken* token) { threadToken = token; }
WaitToken* ThreadWaitToken() { return threadToken; }

}  // namespace platform

void Sleep(unsigned ms) {
  const platform::WaitToken* token = platform::ThreadWaitToken();
  platform::Time().Wait([token] { return token && token->Cancelled(); },
                        platform::Clock::now() + platform::Scaled(std::chrono::milliseconds(ms)), "a protocol wait");
}
