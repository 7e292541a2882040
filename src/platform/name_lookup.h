#pragma once
// Looking up a serial device server's name within a time. The system's resolver may wait far
// longer for a name server that does not answer, and neither the port's open nor the window that
// waits for it may.
#include <netdb.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"

namespace serial {

struct FreeAddresses {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using Addresses = std::unique_ptr<addrinfo, FreeAddresses>;

// getaddrinfo() or a stand-in with its signature; what it finds is freed with freeaddrinfo().
using Resolver = std::function<int(const char* host, const char* port, const addrinfo* hints, addrinfo** found)>;

// The TCP addresses of `host` at port `port` (digits), or none with `error`: ENOENT the name is not
// known, EAGAIN it could not be looked up or no answer came by `deadline`, or the resolver's errno.
Addresses LookUp(const std::string& host, const std::string& port, const platform::Deadline& deadline, int& error,
                 const Resolver& resolve = getaddrinfo);

}  // namespace serial
