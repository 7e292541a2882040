// Starting socat and ser2net for a test, and stopping them.
#include "serial_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Starts `args`; its standard error goes to `errorFd` when that is not -1.
pid_t Spawn(const std::vector<std::string>& args, int errorFd) {
  // fork returns the child's pid to the parent, or -1 when it fails, and Stop skips any pid at or
  // below zero; only the child goes past this return.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // dup2 clears close-on-exec on the new descriptor, so the program inherits the pipe or log as
  // its standard error even though they were opened with O_CLOEXEC.
  if (errorFd >= 0) dup2(errorFd, STDERR_FILENO);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // _exit skips the parent's atexit handlers and stdio buffers, which the child shares. An exec
  // failure closes the child's end of the error pipe, so Start sees end of file.
  _exit(127);
}

// SIGTERM, then a blocking waitpid reaps the child. Setting pid to -1 turns a second Stop, as from
// the destructor after Kill, into nothing.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// A successful connect on loopback means something accepts on the port; each probe leaves ser2net
// one short-lived connection.
bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed before returning, so the port is only known free at that moment.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // A failed bind leaves the port 0, which the caller sees as no free port.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) address.sin_port = 0;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

SerialServer::SerialServer(const std::filesystem::path& folder)
    : folder_(folder), rfc2217Port_(FreeLoopbackPort()), socketPort_(FreeLoopbackPort()) {}

// ser2net is stopped before socat; a child already gone, as after Kill or a failed start, has pid
// -1 and is skipped.
SerialServer::~SerialServer() {
  Stop(ser2net_);
  Stop(socat_);
}

// SIGKILL, unlike Stop's SIGTERM, gives the server no chance to close its connections, so clients
// see them drop. The pid is reaped and cleared so that the destructor does not signal it again.
void SerialServer::Kill() {
  if (ser2net_ <= 0) return;
  kill(ser2net_, SIGKILL);
  waitpid(ser2net_, nullptr, 0);
  ser2net_ = -1;
}

bool SerialServer::Start(std::string& error) {
  // socat says on its standard error when both ends are there.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  socat_ =
      Spawn({"socat", "-d", "-d", "pty,raw,echo=0,link=" + ServerSide(), "pty,raw,echo=0,link=" + InstrumentSide()},
            pipeFds[1]);
  // The parent's copy of the write end must go, or read would never see end of file if socat died,
  // and the loop below would hang.
  close(pipeFds[1]);
  std::string said;
  char bytes[256];
  ssize_t n = 0;
  // The text test comes first, so on success n keeps the last positive count. n <= 0 means the
  // pipe ended or read failed before the notice, for example when socat could not be run.
  while (said.find("starting data transfer loop") == std::string::npos &&
         (n = read(pipeFds[0], bytes, sizeof bytes)) > 0)
    said.append(bytes, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  if (n <= 0) {
    error = "socat did not start: " + said;
    return false;
  }

  // Both connections use the same server-side device, one at 9600 8N1 behind the RFC 2217 telnet
  // accepter, the other at 115200 8N1 with RTS/CTS behind raw TCP.
  const std::filesystem::path config = folder_ / "ser2net.yaml";
  std::ofstream(config) << "connection: &rfc2217\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217Port_ << "\n"
                        << "  connector: serialdev," << ServerSide() << ",9600n81,local\n"
                        << "connection: &socket\n"
                        << "  accepter: tcp,127.0.0.1," << socketPort_ << "\n"
                        << "  connector: serialdev," << ServerSide() << ",115200n81,local,rtscts\n";
  // Its own complaints (no mDNS in a test's container) go to a file beside its configuration.
  const int log = open((folder_ / "ser2net.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The child has its own copy of log, so the parent closes its copy next. When open failed, log
  // is -1 and ser2net keeps the test's standard error.
  ser2net_ = Spawn({"ser2net", "-n", "-c", config.string(), "-P", (folder_ / "ser2net.pid").string()}, log);
  if (log >= 0) close(log);
  // ser2net says nothing once it listens: its ports are tried until both take a connection.
  for (int tries = 0; tries < 500; ++tries) {
    // Up to 500 tries 10 ms apart, about five seconds, and both ports must accept in the same try.
    if (Listening(rfc2217Port_) && Listening(socketPort_)) return true;
    // WNOHANG reaps ser2net if it has already exited, so a failed start ends the wait early.
    // Clearing the pid keeps Stop from signalling a pid that could be reused.
    if (waitpid(ser2net_, nullptr, WNOHANG) == ser2net_) {
      ser2net_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // socat keeps running after this failure until the destructor stops it.
  error = "ser2net did not start on ports " + std::to_string(rfc2217Port_) + " and " + std::to_string(socketPort_);
  return false;
}

// The kernel completes handshakes into the listen backlog of 4 without any accept, which is never
// called here, so clients connect and then read nothing.
SilentServer::SilentServer() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Any failed step leaves port_ at 0. A socket that was opened stays in fd_ and is closed by the
  // destructor.
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 4) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  if (fd_ >= 0) close(fd_);
}
