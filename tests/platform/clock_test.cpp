// The protocol clock: scaled time, deadlines, and the floor that keeps a scaled read time-out
// long enough for a reply to arrive whole.
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class ScaleGuard {
 public:
  explicit ScaleGuard(double factor) { platform::SetTimeScale(factor); }
  ~ScaleGuard() { platform::SetTimeScale(1.0); }
  ScaleGuard(const ScaleGuard&) = delete;
  ScaleGuard& operator=(const ScaleGuard&) = delete;
};

TEST(DeadlineTest, ScaledTimeRunsAtTheSetFraction) {
  platform::SetTimeScale(0.5);
  EXPECT_EQ(platform::Scaled(std::chrono::milliseconds(100)), std::chrono::milliseconds(50));
  platform::SetTimeScale(1.0);
  EXPECT_EQ(platform::Scaled(std::chrono::milliseconds(100)), std::chrono::milliseconds(100));
  const platform::Deadline past{std::chrono::milliseconds(0)};
  EXPECT_TRUE(past.Expired());
  EXPECT_EQ(past.RemainingMs(), 0);
  const platform::Deadline future{std::chrono::milliseconds(10'000)};
  EXPECT_FALSE(future.Expired());
  EXPECT_GT(future.RemainingMs(), 9'000);
  EXPECT_LE(future.RemainingMs(), 10'000);
}

TEST(ReadTimeoutTest, ScaledButNeverBelowTheFloorNorAboveItsOwnLength) {
  static_assert(platform::ReadTimeoutFloor == 40ms, "the cases below are written for a 40 ms floor");
  struct Case {
    double scale;
    std::chrono::milliseconds protocol;
    std::chrono::microseconds real;
  };
  for (const Case& c : {Case{1.0, 100ms, 100ms}, Case{1.0, 10ms, 10ms}, Case{0.5, 100ms, 50ms}, Case{0.2, 100ms, 40ms},
                        Case{0.05, 100ms, 40ms}, Case{0.05, 1000ms, 50ms}, Case{0.05, 10ms, 10ms}, Case{0.05, 0ms, 0ms},
                        Case{2.0, 100ms, 200ms}}) {
    SCOPED_TRACE(::testing::Message() << c.scale << " x " << c.protocol.count() << " ms");
    ScaleGuard scale(c.scale);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(platform::ScaledReadTimeout(c.protocol)), c.real);
  }
}

TEST(ReadTimeoutTest, ReadDeadlineLiesTheScaledReadTimeoutAhead) {
  ScaleGuard scale(0.05);
  const auto before = platform::Clock::now();
  const auto deadline = platform::Deadline::ForRead(100ms);
  const auto after = platform::Clock::now();
  EXPECT_GE(deadline.At(), before + platform::ReadTimeoutFloor);
  EXPECT_LE(deadline.At(), after + platform::ReadTimeoutFloor);
}

}  // namespace
