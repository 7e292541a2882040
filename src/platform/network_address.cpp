// Reading and writing the names of network ports.
#include "platform/network_address.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace serial {
namespace {

// Pairs a URL prefix with the kind of port it names; SchemeOf and Url both walk kSchemes.
struct Scheme {
  std::string_view prefix;
  NetworkAddress::Kind kind;
};
constexpr std::array<Scheme, 2> kSchemes = {
    {{"rfc2217://", NetworkAddress::Kind::Rfc2217}, {"socket://", NetworkAddress::Kind::Socket}}};

const Scheme* SchemeOf(std::string_view name) {
  for (const auto& scheme : kSchemes)
    if (name.size() >= scheme.prefix.size() &&
        strncasecmp(name.data(), scheme.prefix.data(), scheme.prefix.size()) == 0)
      return &scheme;
  return nullptr;
}

// A host name or an IPv4 address: letters, digits, dots, hyphens; nothing that a URL would
// take for a path, a user or another port.
bool ValidHost(std::string_view host) {
  // No colon is allowed, so an IPv6 address without brackets fails here.
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

bool ValidIpv6(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
  });
}

}  // namespace

bool ValidPort(std::string_view digits) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars alone would accept a leading part and leading zeros; these checks reject "", "080",
  // "80x" and "65536".
  return !digits.empty() && digits.front() != '0' && error == std::errc() && end == digits.data() + digits.size() &&
         value <= 65535;
}

std::string NetworkAddress::HostAndPort() const {
  // Brackets go back around any host with a colon, which after parsing only an IPv6 host has:
  // "::1" and "2217" give "[::1]:2217".
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

std::string NetworkAddress::Url() const {
  for (const auto& scheme : kSchemes)
    if (scheme.kind == kind) return std::string(scheme.prefix) + HostAndPort();
  return HostAndPort();
}

bool IsNetworkPortName(std::string_view name) { return SchemeOf(name) != nullptr; }

std::optional<NetworkAddress> ParseNetworkAddress(std::string_view name) {
  const Scheme* scheme = SchemeOf(name);
  if (scheme == nullptr) return std::nullopt;
  std::string_view rest = name.substr(scheme->prefix.size());
  std::string_view host;
  std::string_view port;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    // substr(close + 1, 1) is empty at the end of the name, so "[::1]" without a port fails, as
    // "[::1]x80" does.
    if (close == std::string_view::npos || rest.substr(close + 1, 1) != ":") return std::nullopt;
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
    if (!ValidIpv6(host)) return std::nullopt;
  } else {
    // The last colon splits host from port: "host:1:2" leaves "host:1" as the host, which
    // ValidHost rejects.
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (!ValidHost(host)) return std::nullopt;
  }
  if (!ValidPort(port)) return std::nullopt;
  return NetworkAddress{scheme->kind, std::string(host), std::string(port)};
}

}  // namespace serial
