#include "platform/worker_thread.h"

#include "platform/ui_thread.h"

TThread::~TThread() {
  if (thread_.joinable()) thread_.join();
}

void TThread::Abandon() { waits_.Cancel(); }

void TThread::StartUnlessSuspended() {
  if (suspended_) return;
  // Added here, before the body runs: simulated time must not move on while it starts.
  time_ = &platform::Time();
  party_ = time_->AddParty();
  thread_ = std::thread([this] { Run(); });
}

void TThread::Synchronize(const std::function<void()>& routine) { platform::RunOnUiThread(routine); }

void TThread::Run() {
  platform::TimeSource& time = *time_;
  time.EnterParty(party_);
  platform::SetThreadWaitToken(&waits_);
  Execute();
  // The UI thread joins and frees the worker, so the object is never deleted while this system
  // thread still runs, and the program cannot end with a worker behind its back. The worker
  // leaves only after posting that: the UI thread, waiting for it, always has something coming.
  if (FreeOnTerminate.load())
    platform::PostToUiThread([this] {
      thread_.join();
      if (OnTerminate) OnTerminate();
      delete this;
    });
  time.LeaveParty();
}
