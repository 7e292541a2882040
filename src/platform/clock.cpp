/*
 * Sends every clock read, calendar read and protocol wait through one process-wide time source,
 * the real one until InstallTime swaps it. Deadline and Sleep both turn protocol milliseconds into
 * clock time through the source's scale. Sleep waits on the source with the calling thread's wait
 * token as its ready test, and cancelling that token notifies the source, so the sleep ends early.
 */
#include "platform/clock.h"

#include <ctime>
#include <limits>

#include "platform/real_time.h"

namespace platform {
namespace {

RealTime realTime;
std::atomic<TimeSource*> installedTime{&realTime};
thread_local WaitToken* threadToken = nullptr;

}  // namespace

Clock::time_point Clock::now() { return Time().Now(); }

TimeSource& Time() { return *installedTime.load(); }

void InstallTime(TimeSource* source) { installedTime.store(source ? source : &realTime); }

std::chrono::system_clock::time_point WallNow() { return Time().WallNow(); }

std::string LocalTime(std::chrono::system_clock::time_point at, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  // strftime() returns 0 when the text would not fit in 64 bytes, which gives an empty string.
  return {text, std::strftime(text, sizeof text, format, &local)};
}

double TimeScale() { return Time().Scale(); }

Clock::duration Scaled(std::chrono::milliseconds protocolMs) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(protocolMs.count() * TimeScale()));
}

int Deadline::RemainingMs() const {
  auto left = at_ - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounded up so that poll() never wakes before the deadline: 0.2 ms left gives 1, not 0.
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
