#pragma once
// Ctrl-C, as the window's close: while an update is underway the operator is asked first, and a
// second Ctrl-C before the answer No stops without asking; a stop question nobody can answer (no
// terminal, a run in the background, an ended input) stops at once, as does Ctrl-C before the
// update is underway. A hang-up (the SSH session is gone)
// or a termination request stops at once, since nobody is left to answer. A resized terminal and
// Ctrl-Z reach the screen, which keeps its status line fitted and gives it back while suspended.
#include <functional>
#include <thread>
#include <utility>

class Interrupts {
 public:
  // Before any other thread starts: the signals are blocked here, for every thread started
  // later, and taken by a thread of its own that hands them to the UI thread.
  Interrupts();
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // UI thread: the operator wants the run stopped.
  bool StopRequested() const { return stop_; }

  // UI thread: what the screen does when the terminal was resized, before the run is suspended
  // (Ctrl-Z) and when it goes on; empty ones do nothing.
  struct ScreenHooks {
    std::function<void()> resized;
    std::function<void()> suspending;
    std::function<void()> continued;
  };
  void SetScreenHooks(ScreenHooks hooks) { hooks_ = std::move(hooks); }

 private:
  void Watch();
  void OnInterrupt();
  void Suspend();
  static void Call(const std::function<void()>& hook);

  int signalFd_ = -1;
  int quitFd_ = -1;
  std::thread watcher_;
  bool stop_ = false;
  int unanswered_ = 0;
  ScreenHooks hooks_;
};
