// The time sources: simulated time, which moves only when every party waits and then jumps to
// the earliest deadline or timer; the scaled real clock of the tests on a real line; and waits
// that never miss the change they wait for.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/scaled_time.h"
#include "testing/simulated_time.h"

namespace {

using namespace std::chrono_literals;
using platform::Clock;

class ScaleGuard {
 public:
  explicit ScaleGuard(double factor) { platform::SetTimeScale(factor); }
  ~ScaleGuard() { platform::SetTimeScale(1.0); }
  ScaleGuard(const ScaleGuard&) = delete;
  ScaleGuard& operator=(const ScaleGuard&) = delete;
};

// Simulated time installed for one test; the constructing thread is its first party.
class SimulatedTimeTest : public ::testing::Test {
 protected:
  explicit SimulatedTimeTest(platform::SimulatedTime::StallHandler onStall = platform::SimulatedTime::FailOnStall)
      : time(std::move(onStall)) {
    platform::InstallTime(&time);
    start = time.Now();
  }
  ~SimulatedTimeTest() override { platform::InstallTime(nullptr); }

  // A thread that takes part as a worker does: added here, before it starts.
  std::thread Party(std::function<void()> body) {
    const int party = time.AddParty();
    return std::thread([this, party, body = std::move(body)] {
      time.EnterParty(party);
      body();
      time.LeaveParty();
    });
  }

  // Waits for `flag` on the time source: a thread that joins a party still running would hold
  // time still, and the party with it.
  void WaitFor(const std::atomic<bool>& flag) {
    platform::Time().Wait([&] { return flag.load(); }, std::nullopt, "the test's flag");
  }
  static void Raise(std::atomic<bool>& flag) {
    flag = true;
    platform::Time().Notify();
  }

  // Protocol milliseconds since the test began.
  long Elapsed() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  }

  void Record(const std::string& what) {
    std::lock_guard lock(eventsMutex);
    events.push_back(what + " at " + std::to_string(Elapsed()));
  }

  platform::SimulatedTime time;
  Clock::time_point start;
  std::mutex eventsMutex;
  std::vector<std::string> events;
};

TEST_F(SimulatedTimeTest, JumpsToTheEarliestDeadlineOnceEveryPartyWaits) {
  std::atomic<bool> workerDone{false};
  std::thread worker = Party([&] {
    Sleep(300);
    Record("worker");
    Sleep(500);
    Record("worker");
    Raise(workerDone);
  });
  Sleep(1000);
  Record("ui");
  WaitFor(workerDone);
  worker.join();
  EXPECT_EQ(events, (std::vector<std::string>{"worker at 300", "worker at 800", "ui at 1000"}));
}

TEST_F(SimulatedTimeTest, APartyThatRunsHoldsTimeStill) {
  std::atomic<long> seenByWorker{-1};
  std::thread worker = Party([&] {
    // Real time passes while the UI thread waits with a deadline long past in real time.
    std::this_thread::sleep_for(50ms);
    seenByWorker = Elapsed();
  });
  Sleep(10);
  EXPECT_EQ(Elapsed(), 10);
  worker.join();
  EXPECT_EQ(seenByWorker.load(), 0);
}

TEST_F(SimulatedTimeTest, TimersOfOneInstantRunInTheirOrderBeforeTheWaitsEndingThen) {
  std::atomic<bool> workerDone{false};
  for (const char* name : {"first timer", "second timer"}) time.Schedule(start + 100ms, [this, name] { Record(name); });
  time.Schedule(start + 50ms, [this] { Record("earlier timer"); });
  // Two waits that end at the same instant: the UI thread's (party 0) before the worker's.
  std::thread worker = Party([&] {
    Sleep(100);
    Record("worker");
    Raise(workerDone);
  });
  Sleep(100);
  Record("ui");
  WaitFor(workerDone);
  worker.join();
  EXPECT_EQ(events, (std::vector<std::string>{"earlier timer at 50", "first timer at 100", "second timer at 100",
                                              "ui at 100", "worker at 100"}));
}

TEST_F(SimulatedTimeTest, AChangeNotifiedWhileTheWaiterLooksIsNeverMissed) {
  // A lost wake-up leaves both threads waiting without a deadline: a stall, which fails the test.
  constexpr int Rounds = 5000;
  std::atomic<int> turn{0};
  std::thread worker = Party([&] {
    for (int round = 0; round < Rounds; ++round) {
      platform::Time().Wait([&] { return turn.load() == 2 * round + 1; }, std::nullopt, "its turn");
      ++turn;
      platform::Time().Notify();
    }
  });
  for (int round = 0; round < Rounds; ++round) {
    ++turn;
    platform::Time().Notify();
    platform::Time().Wait([&] { return turn.load() == 2 * round + 2; }, std::nullopt, "its turn");
  }
  worker.join();
  EXPECT_EQ(turn.load(), 2 * Rounds);
  EXPECT_EQ(Elapsed(), 0);
}

TEST_F(SimulatedTimeTest, TheWallClockStartsAtItsFixedDateAndMovesWithSimulatedTime) {
  EXPECT_EQ(platform::WallNow(), platform::SimulatedTime::WallStart());
  Sleep(90'000);
  const std::time_t now = std::chrono::system_clock::to_time_t(platform::WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  EXPECT_STREQ(text, "2024-05-13 09:31:30");
}

class StalledTimeTest : public SimulatedTimeTest {
 protected:
  StalledTimeTest()
      : SimulatedTimeTest([this](const std::string& text) {
          report = text;
          // As an operator outside the run would: something changes, and the run goes on.
          Raise(released);
        }) {}
  std::string report;
  std::atomic<bool> released{false};
};

TEST_F(StalledTimeTest, EveryPartyWaitingWithNothingDueIsReportedWithTheWaitsItNames) {
  Sleep(250);
  std::atomic<bool> workerDone{false};
  std::thread worker = Party([&] { WaitFor(workerDone); });
  WaitFor(released);
  Raise(workerDone);
  worker.join();
  EXPECT_NE(report.find("Simulated time stalled at 0.250000 s"), std::string::npos) << report;
  EXPECT_NE(report.find("party 0 waits for the test's flag"), std::string::npos) << report;
  EXPECT_NE(report.find("party 1 waits for the test's flag"), std::string::npos) << report;
}

TEST(SimulatedTimeDeathTest, AStallFailsTheRunAtOnceByDefault) {
  // Other tests' threads may still be winding down: the child starts afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        platform::SimulatedTime time;
        platform::InstallTime(&time);
        platform::Time().Wait([] { return false; }, std::nullopt, "a reply that never comes");
      },
      "stalled at 0.000000 s(.|\n)*party 0 waits for a reply that never comes");
}

TEST(RealTimeTest, AChangeNotifiedWhileTheWaiterLooksIsNeverMissed) {
  // A lost wake-up hangs here, and the test's time-out fails it.
  constexpr int Rounds = 5000;
  std::atomic<int> turn{0};
  std::thread other([&] {
    for (int round = 0; round < Rounds; ++round) {
      platform::Time().Wait([&] { return turn.load() == 2 * round + 1; }, std::nullopt, "its turn");
      ++turn;
      platform::Time().Notify();
    }
  });
  for (int round = 0; round < Rounds; ++round) {
    ++turn;
    platform::Time().Notify();
    platform::Time().Wait([&] { return turn.load() == 2 * round + 2; }, std::nullopt, "its turn");
  }
  other.join();
  EXPECT_EQ(turn.load(), 2 * Rounds);
}

TEST(ScaledTimeTest, ScaledTimeRunsAtTheSetFraction) {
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

TEST(ScaledTimeTest, SleepAndDeadlinesRunInScaledTime) {
  ScaleGuard scale(0.05);
  const auto before = std::chrono::steady_clock::now();
  const platform::Deadline deadline{1000ms};
  EXPECT_LE(deadline.At() - Clock::now(), 50ms);
  Sleep(1000);
  const auto slept = std::chrono::steady_clock::now() - before;
  EXPECT_TRUE(deadline.Expired());
  EXPECT_GE(slept, 50ms);
  EXPECT_LT(slept, 1000ms) << "the wait was not scaled";
}

}  // namespace
