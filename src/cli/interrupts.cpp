#include "cli/interrupts.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

#include "engine/port_connection.h"
#include "platform/operator.h"
#include "platform/ui_thread.h"

Interrupts::Interrupts() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signalFd_ = signalfd(-1, &signals, SFD_CLOEXEC);
  quitFd_ = eventfd(0, EFD_CLOEXEC);
  watcher_ = std::thread([this] { Watch(); });
}

Interrupts::~Interrupts() {
  const std::uint64_t one = 1;
  (void)!write(quitFd_, &one, sizeof one);
  watcher_.join();
  close(signalFd_);
  close(quitFd_);
}

void Interrupts::Watch() {
  pollfd fds[] = {{signalFd_, POLLIN, 0}, {quitFd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    signalfd_siginfo info;
    if (read(signalFd_, &info, sizeof info) != sizeof info) continue;
    if (info.ssi_signo == SIGINT)
      platform::PostToUiThread([this] { OnInterrupt(); });
    else
      platform::PostToUiThread([this] { stop_ = true; });
  }
}

void Interrupts::OnInterrupt() {
  if (stop_) return;
  if (++unanswered_ > 1 || !UpdateUnderway()) {
    stop_ = true;
    return;
  }
  if (MessageBox(StopQuestion(), StopQuestionCaption(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
    stop_ = true;
  unanswered_ = 0;
}
