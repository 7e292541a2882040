#include "scripted_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "engine/port_connection.h"
#include "firmware/firmware.h"
#include "platform/serial.h"
#include "platform/ui_thread.h"

namespace {

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// A write this far into the line is a file, not one of the short commands before it.
constexpr int WriteUnderWay = 1024;

}  // namespace

ScriptedPeer::ScriptedPeer() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("posix_openpt");
  char name[128];
  if (ptsname_r(master_, name, sizeof(name)) != 0) Fail("ptsname_r");
  devicePath_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) Fail("open pty");
  // Raw from the start: the instrument's answers must reach the engine unchanged and unechoed.
  termios t{};
  if (tcgetattr(slave_, &t) != 0) Fail("tcgetattr");
  cfmakeraw(&t);
  if (tcsetattr(slave_, TCSANOW, &t) != 0) Fail("tcsetattr");
  if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) Fail("fcntl");
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) Fail("eventfd");
  reader_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  Wake();
  reader_.join();
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  close(wake_);
}

void ScriptedPeer::WhenInTurn(std::string trigger, std::vector<std::string> replies) {
  std::lock_guard lock(mutex_);
  script_.WhenInTurn(std::move(trigger), {replies.begin(), replies.end()});
}

void ScriptedPeer::AfterFiles(std::vector<std::string> replies) {
  std::lock_guard lock(mutex_);
  script_.AfterFiles({replies.begin(), replies.end()});
}

void ScriptedPeer::Send(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  SendLocked(bytes);
}

void ScriptedPeer::HoldReading() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void ScriptedPeer::ResumeReading(bool discard) {
  {
    std::lock_guard lock(mutex_);
    if (discard) {
      tcflush(master_, TCIFLUSH);
      script_.CutFile();
    }
    held_ = false;
  }
  Wake();
}

int ScriptedPeer::Unread() const {
  std::lock_guard lock(mutex_);
  int count = 0;
  ioctl(master_, FIONREAD, &count);
  return count;
}

std::string ScriptedPeer::Wire() const {
  std::lock_guard lock(mutex_);
  return script_.Wire();
}

void ScriptedPeer::Run() {
  std::vector<char> buffer(FirmwareFileSize);
  std::unique_lock lock(mutex_);
  while (!stop_) {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {held_ ? -1 : master_, POLLIN, 0}};
    lock.unlock();
    poll(fds, 2, -1);
    lock.lock();
    if (fds[0].revents != 0) {
      eventfd_t drained;
      eventfd_read(wake_, &drained);
    }
    // HoldReading() may have come in meanwhile: then nothing more is taken.
    if ((fds[1].revents & POLLIN) && !held_) {
      const ssize_t n = read(master_, buffer.data(), buffer.size());
      if (n > 0)
        for (const Reply& reply : script_.Receive({buffer.data(), static_cast<std::size_t>(n)}))
          SendLocked(reply.Bytes());
    }
  }
}

void ScriptedPeer::Wake() { eventfd_write(wake_, 1); }

void ScriptedPeer::SendLocked(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out = {master_, POLLOUT, 0};
      poll(&out, 1, 100);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

void WaitForWriteUnderWay(const ScriptedPeer& peer) {
  while (peer.Unread() < WriteUnderWay && Worker) platform::UiSleep(10);
}

void FailWriteInProgress(const ScriptedPeer& peer, const std::function<bool()>& failed) {
  WaitForWriteUnderWay(peer);
  // A file goes out in several writes; an abort that falls between two of them finds no call and
  // changes nothing, so it is made again until the engine reports the failure. Until then the
  // engine makes no other call on the port.
  while (Worker && !failed()) {
    PurgeComm(PortHandle, PURGE_TXABORT);
    platform::UiSleep(10);
  }
}
