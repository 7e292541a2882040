#include "platform/ui_thread.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/clock.h"

namespace platform {
namespace {

struct Request {
  std::function<void()> work;
  // Set for a request whose sender waits for it.
  std::shared_ptr<struct Completion> completion;
};

struct Completion {
  std::exception_ptr error;  // written before `done` is set
  std::atomic<bool> done{false};
};

std::mutex queueMutex;
std::deque<Request> queue;
std::function<void()> wakeHook;
std::function<void(bool)> idleHook;
std::thread::id uiThread;
// UI thread only: how many requests are running, one inside the other, and how many have run.
int requestsRunning = 0;
unsigned long requestsServed = 0;
// How often a waiting UI thread lets its own event loop run.
constexpr auto IdleSlice = std::chrono::milliseconds(10);

bool Queued() {
  std::lock_guard lock(queueMutex);
  return !queue.empty();
}

void Enqueue(Request request) {
  std::function<void()> hook;
  {
    std::lock_guard lock(queueMutex);
    queue.push_back(std::move(request));
    hook = wakeHook;
  }
  Time().Notify();
  if (hook) hook();
}

bool TakeOne(Request& out) {
  std::lock_guard lock(queueMutex);
  if (queue.empty()) return false;
  out = std::move(queue.front());
  queue.pop_front();
  return true;
}

void RunRequest(Request& request) {
  struct Running {
    Running() { ++requestsRunning; }
    ~Running() {
      --requestsRunning;
      ++requestsServed;
    }
  };
  std::exception_ptr error;
  try {
    Running running;
    request.work();
  } catch (...) {
    if (!request.completion) throw;
    error = std::current_exception();
  }
  if (auto c = request.completion) {
    c->error = error;
    c->done.store(true);
    Time().Notify();
  }
}

// Waits until a request is queued or `until`, whichever is first, letting the event loop run
// meanwhile. The loop may serve a request itself, perhaps the very one the caller waits for: the
// wait then ends too, so that the caller looks again. A wait made for the worker takes no operator
// input: a close or a port picked there would wait for the very worker that waits for us.
void WaitForRequest(std::optional<Clock::time_point> until) {
  const unsigned long served = requestsServed;
  std::function<void(bool)> idle;
  {
    std::lock_guard lock(queueMutex);
    idle = idleHook;
  }
  if (idle) {
    idle(requestsRunning == 0);
    // In real time the window paints and answers every slice while we wait. Simulated time takes
    // no real time to wait, and a slice of it would make the run depend on how often the window
    // looked: the event loop runs once as each wait begins.
    if (!Time().Simulated()) until = std::min(until.value_or(Clock::time_point::max()), Clock::now() + IdleSlice);
  }
  Time().Wait([served] { return Queued() || requestsServed != served; }, until, "a request to the UI thread");
}

}  // namespace

void MarkUiThread() { uiThread = std::this_thread::get_id(); }
bool OnUiThread() { return std::this_thread::get_id() == uiThread; }

void RunOnUiThread(const std::function<void()>& work) {
  if (OnUiThread()) {
    work();
    return;
  }
  auto completion = std::make_shared<Completion>();
  Enqueue({work, completion});
  Time().Wait([&] { return completion->done.load(); }, std::nullopt, "the UI thread to run a worker's request");
  if (completion->error) std::rethrow_exception(completion->error);
}

void PostToUiThread(std::function<void()> work) { Enqueue({std::move(work), nullptr}); }

void ServeUiRequests() {
  // A request may itself wait (a modal box runs its own event loop and may serve again), so the
  // queue is never locked while a request runs.
  Request request;
  while (TakeOne(request)) RunRequest(request);
}

void UiSleep(unsigned ms) {
  const Deadline deadline{std::chrono::milliseconds(ms)};
  for (;;) {
    ServeUiRequests();
    if (deadline.Expired()) return;
    WaitForRequest(deadline.At());
  }
}

void ServeUiRequestsUntil(const std::function<bool()>& done) {
  for (;;) {
    Request request;
    while (TakeOne(request)) {
      RunRequest(request);
      if (done()) return;
    }
    if (done()) return;
    WaitForRequest(std::nullopt);
  }
}

void SetUiWakeHook(std::function<void()> hook) {
  std::lock_guard lock(queueMutex);
  wakeHook = std::move(hook);
}

void SetUiIdleHook(std::function<void(bool operatorInput)> hook) {
  std::lock_guard lock(queueMutex);
  idleHook = std::move(hook);
}

}  // namespace platform
