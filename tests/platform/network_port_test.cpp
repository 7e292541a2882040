// Ports on the network: their names, the operator's words for their faults, and the serial calls
// against a small RFC 2217 server of the test's own on the loopback address, which answers the
// line settings as the case says, passes bytes and drops the connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "case_name.h"
#include "open_by_name.h"
#include "platform/clock.h"
#include "platform/network_address.h"
#include "platform/serial.h"
#include "testing/scaled_time.h"
#include "updater_settings.h"

namespace {

using serial::NetworkAddress;
using serial::ParseNetworkAddress;

constexpr char IAC = '\xFF';
constexpr char SB = '\xFA';
constexpr char SE = '\xF0';
constexpr char DO = '\xFD';
constexpr char DONT = '\xFE';
constexpr char ComPortOption = 44;

TEST(NetworkAddress, NamesReadAsTheOperatorWroteThem) {
  struct Case {
    const char* name;
    bool valid;
    NetworkAddress::Kind kind;
    const char* host;
    const char* port;
  };
  const auto rfc = NetworkAddress::Kind::Rfc2217;
  const auto raw = NetworkAddress::Kind::Socket;
  for (const Case& c :
       {Case{"rfc2217://127.0.0.1:2217", true, rfc, "127.0.0.1", "2217"},
        Case{"RFC2217://lab-box.example:7000", true, rfc, "lab-box.example", "7000"},
        Case{"socket://gauge7:4001", true, raw, "gauge7", "4001"},
        Case{"rfc2217://[::1]:2217", true, rfc, "::1", "2217"}, Case{"rfc2217://::1:2217", false, rfc, "", ""},
        Case{"rfc2217://[::1]2217", false, rfc, "", ""}, Case{"rfc2217://host", false, rfc, "", ""},
        Case{"rfc2217://host:", false, rfc, "", ""}, Case{"rfc2217://host:65536", false, rfc, "", ""},
        Case{"rfc2217://host:0", false, rfc, "", ""}, Case{"socket://:4001", false, raw, "", ""},
        Case{"socket://user@host:4001", false, raw, "", ""}, Case{"socket://host:4001/path", false, raw, "", ""},
        Case{"/dev/ttyUSB0", false, raw, "", ""}}) {
    SCOPED_TRACE(c.name);
    const auto address = ParseNetworkAddress(c.name);
    ASSERT_EQ(address.has_value(), c.valid);
    if (!address) continue;
    EXPECT_EQ(address->kind, c.kind);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_TRUE(serial::IsNetworkPortName(c.name));
  }
  EXPECT_EQ(ParseNetworkAddress("rfc2217://[::1]:2217")->Url(), "rfc2217://[::1]:2217");
  EXPECT_FALSE(serial::IsNetworkPortName("COM1"));
}

// Each fault of a network port in the operator's words, in one log line that names the port.
TEST(NetworkAddress, OpenFailuresSayWhatWentWrong) {
  struct Case {
    const char* port;
    int error;
    const char* says;
  };
  for (const Case& c :
       {Case{"rfc2217://gauge7:2217", ENOENT, "host not found"},
        Case{"socket://gauge7:4001", ECONNREFUSED, "connection refused: nothing takes connections on port 4001"},
        Case{"rfc2217://[::1]:2217", ETIMEDOUT, "no answer from [::1]:2217 within 5 s"},
        Case{"rfc2217://gauge7:2217", EHOSTUNREACH, "host unreachable"},
        Case{"rfc2217://gauge7:2217", EPROTONOSUPPORT, "use socket://gauge7:2217"},
        Case{"rfc2217://gauge7", EINVAL, "write rfc2217://HOST:PORT or socket://HOST:PORT"},
        Case{"socket://gauge7:4001", EIO, "Input/output error"},
        // A firewall's refusal is no device's permission: no advice about the dialout group.
        Case{"socket://gauge7:4001", EACCES, "socket://gauge7:4001: Permission denied."}}) {
    const std::string text = DescribeOpenFailure(c.port, c.error);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.rfind("\r\nCannot open " + std::string(c.port) + ": ", 0), 0u);
    EXPECT_NE(text.find(c.says), std::string::npos);
  }
  EXPECT_EQ(DescribeLineFailure("rfc2217://gauge7:2217", EINVAL),
            "\r\nThe line settings of rfc2217://gauge7:2217 could not be applied: the server refused them.");
}

// A server on a free loopback port that runs `script` on the one connection it takes.
class FakeServer {
 public:
  explicit FakeServer(std::function<void(int)> script) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    listen(listen_, 1);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      close(fd);
    });
  }
  ~FakeServer() {
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  std::string Url(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_); }

 private:
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Bytes from the connection until `done` says they are enough or the updater hangs up.
std::string Receive(int fd, const std::function<bool(const std::string&)>& done) {
  std::string got;
  char bytes[512];
  while (!done(got)) {
    const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
    if (n <= 0) break;
    got.append(bytes, static_cast<std::size_t>(n));
  }
  return got;
}

void Send(int fd, const std::string& bytes) { send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The server's answers to the seven requests the updater's settings make (DTR, baud rate, data
// size, parity, stop size, flow control), as RFC 2217 answers them: the request's command plus
// 100, the value the far port now runs with. `answer` may change or leave out a value.
void AnswerSettings(int fd, const std::function<std::string(char command, const std::string& value)>& answer) {
  Send(fd, std::string{IAC, DO, ComPortOption});
  const std::string asked = Receive(fd, [](const std::string& got) { return Count(got, {IAC, SE}) == 6; });
  for (auto at = asked.find({IAC, SB, ComPortOption}); at != std::string::npos;
       at = asked.find({IAC, SB, ComPortOption}, at + 1)) {
    const auto end = asked.find({IAC, SE}, at);
    const char command = asked[at + 3];
    const std::string value = answer(command, asked.substr(at + 4, end - at - 4));
    if (!value.empty())
      Send(fd, std::string{IAC, SB, ComPortOption, static_cast<char>(command + 100)} + value + std::string{IAC, SE});
  }
}

class NetworkPort : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetTimeScale(0.05); }
  void TearDown() override { platform::SetTimeScale(1.0); }
};

struct SettingsAnswer {
  const char* name;
  std::function<std::string(char, const std::string&)> answer;
  bool applied;
  int error;
};

const SettingsAnswer SettingsAnswers[] = {
    {"AllAsAsked", [](char, const std::string& value) { return value; }, true, 0},
    // A far port without modem lines leaves DTR unanswered.
    {"DtrUnanswered",
     [](char command, const std::string& value) { return command == 5 && value == "\x09" ? "" : value; }, true, 0},
    {"BaudRateRefused",
     [](char command, const std::string& value) { return command == 1 ? std::string("\0\0\x25\x80", 4) : value; },
     false, EINVAL},
    {"FlowControlRefused",
     [](char command, const std::string& value) { return command == 5 && value == "\x03" ? "\x01" : value; }, false,
     EINVAL},
    {"DtrLeftOn",
     [](char command, const std::string& value) { return command == 5 && value == "\x09" ? "\x08" : value; }, false,
     EINVAL},
    {"StopBitsUnanswered", [](char command, const std::string& value) { return command == 4 ? "" : value; }, false,
     EINVAL},
    {"NothingAnswered", [](char, const std::string&) { return std::string(); }, false, ETIMEDOUT},
};

void PrintTo(const SettingsAnswer& answer, std::ostream* os) { *os << answer.name; }

class NetworkSettings : public NetworkPort, public ::testing::WithParamInterface<SettingsAnswer> {};

// The settings are in effect only when the server says it set each one as asked.
TEST_P(NetworkSettings, AreAppliedOnlyAsTheServerAnswers) {
  FakeServer server([](int fd) {
    AnswerSettings(fd, GetParam().answer);
    Receive(fd, [](const std::string&) { return false; });
  });
  const HANDLE port = OpenByName(server.Url("rfc2217"));
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << DescribeOpenFailure(server.Url("rfc2217").c_str(), GetLastError());
  const DCB dcb = UpdaterSettings();
  EXPECT_EQ(SetCommState(port, &dcb) != 0, GetParam().applied);
  if (!GetParam().applied) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(GetParam().error));
  }
  CloseHandle(port);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkSettings, ::testing::ValuesIn(SettingsAnswers), CaseName());

// The byte 0xFF, which telnet uses for its commands, passes both ways as it is, and a reply that
// comes in pieces is read whole in one call.
TEST_F(NetworkPort, EveryByteValuePassesAndPiecesAreReadWhole) {
  std::string arrived;
  FakeServer server([&](int fd) {
    AnswerSettings(fd, [](char, const std::string& value) { return value; });
    arrived = Receive(fd, [](const std::string& got) { return got.size() >= 5; });
    Send(fd, {IAC, IAC, '\r'});
    // The rest of the reply comes well within the read's time-out, in a second piece.
    poll(nullptr, 0, 5);
    Send(fd, {'\n', IAC, IAC});
    Receive(fd, [](const std::string&) { return false; });
  });
  const HANDLE port = OpenByName(server.Url("rfc2217"));
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  const DCB dcb = UpdaterSettings();
  ASSERT_TRUE(SetCommState(port, &dcb));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(port, "\xFF\x01\xFF", 3, &n, nullptr));
  EXPECT_EQ(n, 3u);
  const COMMTIMEOUTS timeouts{.ReadTotalTimeoutConstant = 2000};
  SetCommTimeouts(port, &timeouts);
  char reply[4] = {};
  ASSERT_TRUE(ReadFile(port, reply, 4, &n, nullptr));
  EXPECT_EQ(std::string(reply, n), std::string("\xFF\r\n\xFF", 4));
  CloseHandle(port);
  // Each 0xFF doubled on the way out, the last one too.
  EXPECT_EQ(arrived, std::string("\xFF\xFF\x01\xFF\xFF", 5));
}

// A server that refuses the COM port option is told apart from one that does not answer: its
// raw port is the one to use.
TEST_F(NetworkPort, AServerWithoutTheComPortOptionIsToldApart) {
  FakeServer server([](int fd) {
    Send(fd, std::string{IAC, DONT, ComPortOption});
    Receive(fd, [](const std::string&) { return false; });
  });
  EXPECT_EQ(OpenByName(server.Url("rfc2217")), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EPROTONOSUPPORT));
}

// A connection that drops is a port that is gone: a read costs its time-out, then fails with EIO,
// as a local port pulled out does; a write fails at once.
TEST_F(NetworkPort, ADroppedConnectionFailsAsAVanishedPort) {
  for (const char* scheme : {"socket", "rfc2217"}) {
    SCOPED_TRACE(scheme);
    const bool telnet = std::string(scheme) == "rfc2217";
    FakeServer server([telnet](int fd) {
      if (telnet) Send(fd, std::string{IAC, DO, ComPortOption});
    });
    const HANDLE port = OpenByName(server.Url(scheme));
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << DescribeOpenFailure(server.Url(scheme).c_str(), GetLastError());
    const COMMTIMEOUTS timeouts{.ReadTotalTimeoutConstant = 400};
    SetCommTimeouts(port, &timeouts);
    char byte = 0;
    DWORD n = 0;
    const auto start = platform::Clock::now();
    EXPECT_FALSE(ReadFile(port, &byte, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
    EXPECT_GE(platform::Clock::now() - start, platform::Scaled(std::chrono::milliseconds(400)));
    EXPECT_FALSE(WriteFile(port, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
    CloseHandle(port);
  }
}

}  // namespace
