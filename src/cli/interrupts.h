#pragma once
// Ctrl-C, as the window's close: while an update is underway the operator is asked first, and a
// second Ctrl-C before the answer No, or after a question nobody could answer, stops without
// asking; before the update is underway, Ctrl-C stops at once. A hang-up (the SSH session is gone)
// or a termination request stops at once, since nobody is left to answer.
#include <thread>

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

 private:
  void Watch();
  void OnInterrupt();

  int signalFd_ = -1;
  int quitFd_ = -1;
  std::thread watcher_;
  bool stop_ = false;
  int unanswered_ = 0;
};
