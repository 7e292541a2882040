// The worker's life and its bridge to the UI thread: requests are served whenever the UI thread
// waits, a free-on-end worker is joined and deleted on the UI thread, and abandoning a worker
// ends its protocol waits at once.
#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/ui_thread.h"
#include "testing/scaled_time.h"
#include "testing/simulated_time.h"

namespace {

class LambdaWorker final : public TThread {
 public:
  LambdaWorker(std::function<void(LambdaWorker&)> body, std::atomic<bool>& ended)
      : TThread(false), body_(std::move(body)) {
    OnTerminate = [&ended] { ended = true; };
    FreeOnTerminate = true;
    StartUnlessSuspended();
  }
  using TThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(LambdaWorker&)> body_;
};

class WorkerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MarkUiThread();
    platform::SetTimeScale(1.0);
  }
  void WaitForEnd() {
    platform::ServeUiRequestsUntil([this] { return ended.load(); });
  }
  std::atomic<bool> ended{false};
};

TEST_F(WorkerThreadTest, SynchronizedRoutinesRunOnTheUiThreadInOrder) {
  std::vector<int> order;
  new LambdaWorker(
      [&](LambdaWorker& w) {
        for (int i = 0; i < 3; ++i)
          w.Synchronize([&order, i] {
            EXPECT_TRUE(platform::OnUiThread());
            order.push_back(i);
          });
      },
      ended);
  WaitForEnd();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(WorkerThreadTest, AnExceptionOnTheUiThreadReachesTheWorker) {
  std::string caught;
  new LambdaWorker(
      [&](LambdaWorker& w) {
        try {
          w.Synchronize([] { throw std::runtime_error("box failed"); });
        } catch (const std::exception& e) {
          caught = e.what();
        }
      },
      ended);
  WaitForEnd();
  EXPECT_EQ(caught, "box failed");
}

TEST_F(WorkerThreadTest, UiSleepServesTheWorkerWhileItWaits) {
  std::atomic<int> served{0};
  new LambdaWorker([&](LambdaWorker& w) { w.Synchronize([&] { ++served; }); }, ended);
  // Were requests not served during the wait, the worker would still be blocked afterwards.
  platform::UiSleep(300);
  EXPECT_EQ(served.load(), 1);
  WaitForEnd();
}

TEST_F(WorkerThreadTest, StopRequestIsSeenByTheBody) {
  std::atomic<int> passes{0};
  auto* worker = new LambdaWorker(
      [&](LambdaWorker& w) {
        while (!w.Terminated()) {
          ++passes;
          Sleep(5);
        }
      },
      ended);
  platform::UiSleep(50);
  worker->Terminate();
  WaitForEnd();
  EXPECT_GT(passes.load(), 0);
}

TEST_F(WorkerThreadTest, AbandoningEndsTheWorkersWaitsAtOnce) {
  std::atomic<bool> started{false};
  auto* worker = new LambdaWorker(
      [&](LambdaWorker&) {
        started = true;
        Sleep(3'600'000);  // an hour: only abandoning can end it
      },
      ended);
  while (!started) std::this_thread::yield();
  worker->Abandon();
  WaitForEnd();
  EXPECT_TRUE(ended.load());
}

// The window's event loop runs while the UI thread waits for the worker, and may serve the
// worker's last request itself: the wait then has nothing left to come, and must see that.
TEST(UiThreadWaitTest, ARequestTheEventLoopServesEndsTheWaitOnSimulatedTime) {
  platform::MarkUiThread();
  std::string stall;
  platform::SimulatedTime time([&stall](const std::string& report) {
    stall = report;
    platform::PostToUiThread([] {});  // lets the test end
  });
  platform::InstallTime(&time);
  std::atomic<bool> looking{false};
  std::atomic<bool> posted{false};
  // As the window's loop does: a posted request arrives as a queued call, served when the loop runs.
  platform::SetUiWakeHook([&posted] { posted = true; });
  platform::SetUiIdleHook([&](bool) {
    looking = true;
    platform::Time().Notify();
    while (!posted) std::this_thread::yield();
    platform::ServeUiRequests();
  });
  std::atomic<bool> ended{false};
  new LambdaWorker(
      [&looking](LambdaWorker&) {
        platform::Time().Wait([&looking] { return looking.load(); }, std::nullopt, "the UI thread to wait");
      },
      ended);
  platform::ServeUiRequestsUntil([&ended] { return ended.load(); });
  platform::SetUiIdleHook(nullptr);
  platform::SetUiWakeHook(nullptr);
  platform::InstallTime(nullptr);
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(stall, "");
}

}  // namespace
