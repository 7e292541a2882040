#include "cli/interrupts.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

#include "engine/port_connection.h"
#include "engine/run_words.h"
#include "platform/operator.h"
#include "platform/ui_thread.h"

Interrupts::Interrupts() {
  sigset_t handled;
  sigemptyset(&handled);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCONT, SIGWINCH, SIGTSTP}) sigaddset(&handled, s);
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  signalFd_ = signalfd(-1, &handled, SFD_CLOEXEC);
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
    else if (info.ssi_signo == SIGCONT)
      // Continued, perhaps in the background now: an open question looks again whom it can ask.
      platform::PostToUiThread([this] { Call(hooks_.continued); });
    else if (info.ssi_signo == SIGWINCH)
      platform::PostToUiThread([this] { Call(hooks_.resized); });
    else if (info.ssi_signo == SIGTSTP)
      platform::PostToUiThread([this] { Suspend(); });
    else
      platform::PostToUiThread([this] { stop_ = true; });
  }
}

void Interrupts::Call(const std::function<void()>& hook) {
  if (hook) hook();
}

void Interrupts::Suspend() {
  Call(hooks_.suspending);
  // The stop itself is the system's: SIGTSTP raised with its default action, which stops the
  // process, unless no shell is left to continue it (an orphaned process group), where the
  // system ignores it.
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  raise(SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  pthread_sigmask(SIG_BLOCK, &tstp, nullptr);
  // Continued, or never stopped: the screen is the run's again.
  Call(hooks_.continued);
}

void Interrupts::OnInterrupt() {
  if (stop_) return;
  if (++unanswered_ > 1 || !UpdateUnderway()) {
    stop_ = true;
    return;
  }
  const int answer = MessageBox(platform::Question::StopRun, tmv::StopQuestion(), tmv::StopQuestionCaption(),
                                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  // Nobody could answer (no terminal, a run in the background, the input ended): nobody could
  // ever say No, so the Ctrl-C stops the run at once rather than waiting for another.
  if (answer == IDYES || answer == IDNOANSWER) stop_ = true;
  if (answer == IDNO) unanswered_ = 0;
}
