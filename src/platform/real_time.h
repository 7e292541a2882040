#pragma once
// The real time source: the steady clock, and waits on a condition variable. The programs run on
// it; a test's scaled clock builds on it.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace platform {

class RealTime : public TimeSource {
 public:
  Clock::time_point Now() override;
  std::chrono::system_clock::time_point WallNow() override;
  bool Wait(const std::function<bool()>& ready, std::optional<Clock::time_point> deadline,
            std::string_view what) override;
  void Notify() override;

 private:
  // Notify() counts a generation: a wait that saw its condition false blocks only while the
  // generation is still the one it looked at, so a change that lands between the look and the
  // block is never missed.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;
};

}  // namespace platform
