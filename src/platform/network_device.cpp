// Connecting to a serial device server, and reading and writing through the connection with a
// total read time-out and calls that another thread can end.
#include "platform/network_device.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/name_lookup.h"

namespace serial {
namespace {

// Connects a non-blocking socket to `address` by `deadline`; 0 or the errno value of the failure.
int Connect(int& fd, const addrinfo& address, CallEnd& ends, const platform::Deadline& deadline) {
  fd = socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  short ready = 0;
  switch (ends.WaitFor(fd, POLLOUT, deadline, ready)) {
    case CallEnd::Wait::Ready:
      break;
    case CallEnd::Wait::TimedOut:
      return ETIMEDOUT;
    case CallEnd::Wait::Stopped:
      return ECANCELED;
    case CallEnd::Wait::Failed:
      return errno;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

}  // namespace

std::unique_ptr<Device> NetworkDevice::Open(const NetworkAddress& address, int& error) {
  if (platform::Time().Simulated()) {
    error = ENOTSUP;
    return nullptr;
  }
  std::unique_ptr<NetworkDevice> device(new NetworkDevice);
  if (!device->ends_.Open()) {
    error = errno;
    return nullptr;
  }
  // The name's lookup and the connection share the one wait.
  const platform::Deadline deadline{std::chrono::milliseconds(NetworkAnswerWaitMs)};
  const Addresses found = LookUp(address.host, address.port, deadline, error);
  if (!found) return nullptr;
  error = ENOENT;
  // Each address the name has, until one takes the connection.
  for (const addrinfo* at = found.get(); at != nullptr; at = at->ai_next) {
    if (device->fd_ >= 0) close(device->fd_);
    error = Connect(device->fd_, *at, device->ends_, deadline);
    if (error == 0) break;
  }
  if (error != 0) return nullptr;
  // The protocol's small commands go out as they are written, not held for more.
  int on = 1;
  setsockopt(device->fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  device->state_.DCBlength = sizeof(DCB);
  device->state_.BaudRate = 115200;
  device->state_.fBinary = 1;
  device->state_.ByteSize = 8;
  if (address.kind == NetworkAddress::Kind::Socket) return device;

  device->telnet_ = std::make_unique<TelnetSession>();
  // The server's answer to the COM port option; a connection that drops right after it is found
  // by the first read, as a port that is gone.
  for (;;) {
    {
      std::lock_guard lock(device->mutex_);
      while (device->Receive() == 0) {
      }
    }
    const int flushed = device->Flush(deadline);
    switch (device->telnet_->ComPortOffer()) {
      case TelnetSession::Offer::Accepted:
        return device;
      case TelnetSession::Offer::Refused:
        error = EPROTONOSUPPORT;
        return nullptr;
      case TelnetSession::Offer::Pending:
        break;
    }
    if (device->gone_) {
      error = ECONNRESET;
      return nullptr;
    }
    if (flushed != 0) {
      error = flushed;
      return nullptr;
    }
    short ready = 0;
    if (device->ends_.WaitFor(device->fd_, POLLIN, deadline, ready) != CallEnd::Wait::Ready) {
      error = ETIMEDOUT;
      return nullptr;
    }
  }
}

NetworkDevice::~NetworkDevice() {
  if (fd_ >= 0) close(fd_);
}

int NetworkDevice::Receive() {
  if (gone_) return EIO;
  char bytes[4096];
  const ssize_t n = recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
  if (n > 0) {
    if (!telnet_) {
      input_.append(bytes, static_cast<std::size_t>(n));
      return 0;
    }
    telnet_->Receive(std::string_view(bytes, static_cast<std::size_t>(n)), input_);
    output_ += telnet_->TakeOutput();
    if (!telnet_->Broken()) return 0;
    gone_ = true;
    return EPROTO;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return EAGAIN;
  if (n < 0 && errno == EINTR) return 0;
  // The server closed the connection, or it broke.
  const int error = n == 0 ? ECONNRESET : errno;
  gone_ = true;
  return error;
}

int NetworkDevice::Flush(const std::optional<platform::Deadline>& deadline) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (telnet_) output_ += telnet_->TakeOutput();
      if (output_.empty()) return 0;
      if (gone_) return EIO;
      const ssize_t n = send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        output_.erase(0, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        gone_ = true;
        return EIO;
      }
    }
    short ready = 0;
    switch (ends_.WaitFor(fd_, POLLOUT, deadline, ready)) {
      case CallEnd::Wait::Ready:
        continue;
      case CallEnd::Wait::TimedOut:
        return ETIMEDOUT;
      case CallEnd::Wait::Stopped: {
        // As a purge of a local line drops what it has not sent.
        std::lock_guard lock(mutex_);
        output_.clear();
        return ECANCELED;
      }
      case CallEnd::Wait::Failed:
        return errno;
    }
  }
}

int NetworkDevice::Read(BYTE* buffer, DWORD count, DWORD& got, const std::optional<platform::Deadline>& deadline) {
  ends_.ForgetAborts();
  for (;;) {
    bool gone = false;
    bool reply = false;
    {
      std::lock_guard lock(mutex_);
      while (input_.size() < count - got && Receive() == 0) {
      }
      const std::size_t take = std::min<std::size_t>(count - got, input_.size());
      std::memcpy(buffer + got, input_.data(), take);
      input_.erase(0, take);
      got += static_cast<DWORD>(take);
      gone = gone_;
      reply = !output_.empty();
    }
    // What telnet answers the server on its own (its options) goes out at once.
    if (reply && !gone) Flush(deadline);
    if (got == count) return 0;
    // A dropped connection costs the whole time-out, as a local line that is gone does, so a
    // polling loop cannot spin on it.
    short ready = 0;
    const CallEnd::Wait wait = ends_.WaitFor(gone ? -1 : fd_, POLLIN, deadline, ready);
    if (wait != CallEnd::Wait::Ready) return CallEnd::Ending(wait, gone);
  }
}

// On a failure no byte counts as sent: what the server took is not known to have reached the line.
int NetworkDevice::Write(const BYTE* data, DWORD count, DWORD& sent) {
  ends_.ForgetAborts();
  {
    std::lock_guard lock(mutex_);
    if (gone_) return EIO;
    const std::string_view bytes(reinterpret_cast<const char*>(data), count);
    if (telnet_)
      telnet_->Send(bytes);
    else
      output_ += bytes;
  }
  const int error = Flush(std::nullopt);
  if (error == 0) sent = count;
  return error;
}

void NetworkDevice::Abort(bool forGood) { ends_.Abort(forGood); }

void NetworkDevice::DiscardInput() {
  std::lock_guard lock(mutex_);
  while (Receive() == 0) {
  }
  input_.clear();
}

void NetworkDevice::Close() {
  // Unsent output is dropped so that closing never waits on a server that takes nothing.
  shutdown(fd_, SHUT_RDWR);
}

}  // namespace serial
