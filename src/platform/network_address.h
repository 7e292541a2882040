#pragma once
// Ports on the network: a serial device server's port named by a URL, rfc2217://HOST:PORT
// (telnet with the COM port option, which sets the far line) or socket://HOST:PORT (raw TCP,
// the far line set up beforehand). An IPv6 address stands in brackets: rfc2217://[::1]:2217.
#include <optional>
#include <string>
#include <string_view>

namespace serial {

struct NetworkAddress {
  enum class Kind { Rfc2217, Socket };
  Kind kind;
  std::string host;  // without brackets
  std::string port;  // 1 to 65535, in digits

  // "HOST:PORT" as the operator wrote it, brackets and all.
  std::string HostAndPort() const;
  // The port's name: "rfc2217://HOST:PORT".
  std::string Url() const;
};

// True for a name that begins with either scheme (in any letter case), valid or not.
bool IsNetworkPortName(std::string_view name);
// The address a network port's name gives; nothing for a name that is not a valid one.
std::optional<NetworkAddress> ParseNetworkAddress(std::string_view name);
// A TCP port number as written in a name: 1 to 65535 in digits, no leading zero.
bool ValidPort(std::string_view digits);

// How long a connection, and each answer of a server, may take, in protocol milliseconds.
inline constexpr int NetworkAnswerWaitMs = 5000;

}  // namespace serial
