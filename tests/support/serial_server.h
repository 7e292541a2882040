#pragma once
// ser2net on the loopback address in front of a pair of pseudo-terminals that socat joins: the
// server opens one end as its serial device, a simulated instrument the other. One port takes
// telnet with the COM port option (rfc2217://), another raw TCP (socket://), both to the same
// device, one connection at a time.
#include <sys/types.h>

#include <filesystem>
#include <string>

class SerialServer {
 public:
  // Writes the server's configuration into `folder` and starts socat and ser2net; Start() says
  // whether they run.
  explicit SerialServer(const std::filesystem::path& folder);
  ~SerialServer();
  SerialServer(const SerialServer&) = delete;
  SerialServer& operator=(const SerialServer&) = delete;

  // False with the reason in `error` when either would not start.
  bool Start(std::string& error);
  // The server dies, as a device server switched off: its connections drop.
  void Kill();

  // The device the instrument opens.
  std::string InstrumentSide() const { return (folder_ / "instrument").string(); }
  // The device the server opens, whose line settings it sets.
  std::string ServerSide() const { return (folder_ / "server").string(); }
  std::string Rfc2217Url() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217Port_); }
  std::string SocketUrl() const { return "socket://127.0.0.1:" + std::to_string(socketPort_); }

 private:
  std::filesystem::path folder_;
  int rfc2217Port_ = 0;
  int socketPort_ = 0;
  pid_t socat_ = -1;
  pid_t ser2net_ = -1;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
int FreeLoopbackPort();

// A raw TCP server on the loopback address, on a port of the system's choosing, that takes
// connections and never says a word: a socket:// port there opens, and nothing answers behind it.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  // 0 when no port could be had.
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};
