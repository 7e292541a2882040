#include "platform/ui_thread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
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
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
};

std::mutex queueMutex;
std::condition_variable queueChanged;
std::deque<Request> queue;
std::function<void()> wakeHook;
std::function<void(bool)> idleHook;
std::thread::id uiThread;
// UI thread only: how many requests are running, one inside the other.
int requestsRunning = 0;
// How often a waiting UI thread lets its own event loop run.
constexpr auto IdleSlice = std::chrono::milliseconds(10);

void Enqueue(Request request) {
  std::function<void()> hook;
  {
    std::lock_guard lock(queueMutex);
    queue.push_back(std::move(request));
    hook = wakeHook;
  }
  queueChanged.notify_all();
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
    ~Running() { --requestsRunning; }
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
    {
      std::lock_guard lock(c->m);
      c->done = true;
      c->error = error;
    }
    c->cv.notify_all();
  }
}

// Waits until a request is queued or `until`, whichever is first, letting the event loop run
// every slice meanwhile. A wait made for the worker takes no operator input: a close or a port
// picked there would wait for the very worker that waits for us.
void WaitForRequest(Clock::time_point until) {
  std::function<void(bool)> idle;
  {
    std::lock_guard lock(queueMutex);
    idle = idleHook;
  }
  if (idle) {
    idle(requestsRunning == 0);
    until = std::min(until, Clock::now() + IdleSlice);
  }
  std::unique_lock lock(queueMutex);
  const auto queued = [] { return !queue.empty(); };
  if (until == Clock::time_point::max())
    queueChanged.wait(lock, queued);
  else
    queueChanged.wait_until(lock, until, queued);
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
  std::unique_lock lock(completion->m);
  completion->cv.wait(lock, [&] { return completion->done; });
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
    WaitForRequest(Clock::time_point::max());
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
