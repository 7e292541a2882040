#include "platform/name_lookup.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace serial {
namespace {

// One lookup, shared by the caller and the thread that asks the resolver, which may outlive the
// caller's wait.
struct Lookup {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  bool abandoned = false;  // the caller has given up: the thread frees what it finds
  int failure = 0;         // getaddrinfo()'s code
  int systemError = 0;     // errno, for EAI_SYSTEM
  addrinfo* found = nullptr;
};

// What getaddrinfo() says, as an errno value.
int LookupError(int failure, int systemError) {
  switch (failure) {
    case EAI_AGAIN:
      return EAGAIN;
    case EAI_SYSTEM:
      return systemError;
    case EAI_MEMORY:
      return ENOMEM;
    default:
      return ENOENT;
  }
}

}  // namespace

Addresses LookUp(const std::string& host, const std::string& port, const platform::Deadline& deadline, int& error,
                 const Resolver& resolve) {
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, resolve, host, port] {
      addrinfo hints{};
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_NUMERICSERV;
      addrinfo* found = nullptr;
      const int failure = resolve(host.c_str(), port.c_str(), &hints, &found);
      const int systemError = errno;
      std::lock_guard lock(lookup->mutex);
      if (lookup->abandoned) {
        if (failure == 0) freeaddrinfo(found);
        return;
      }
      lookup->done = true;
      lookup->failure = failure;
      lookup->systemError = systemError;
      lookup->found = failure == 0 ? found : nullptr;
      lookup->answered.notify_one();
    }).detach();
  } catch (const std::system_error& failure) {
    error = failure.code().value();
    return nullptr;
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->answered.wait_for(lock, std::chrono::milliseconds(deadline.RemainingMs()),
                                 [&lookup] { return lookup->done; })) {
    lookup->abandoned = true;
    error = EAGAIN;
    return nullptr;
  }
  error = lookup->failure != 0 ? LookupError(lookup->failure, lookup->systemError) : lookup->found ? 0 : ENOENT;
  return Addresses(lookup->found);
}

}  // namespace serial
