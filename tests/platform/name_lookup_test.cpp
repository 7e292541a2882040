// Looking up a server's name: the resolver's answers in the operator's terms, and a resolver that
// does not answer in time is left behind at the deadline, the caller never held beyond it.
#include "platform/name_lookup.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>

#include "case_name.h"
#include "platform/clock.h"

namespace {

using serial::LookUp;

// The loopback address, as the system's resolver gives it.
int Loopback(const char*, const char* port, const addrinfo* hints, addrinfo** found) {
  return getaddrinfo("127.0.0.1", port, hints, found);
}

TEST(NameLookup, GivesTheResolversAddresses) {
  int error = -1;
  const serial::Addresses found =
      LookUp("gauge7", "2217", platform::Deadline(std::chrono::milliseconds(5000)), error, Loopback);
  ASSERT_TRUE(found);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(found->ai_family, AF_INET);
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  EXPECT_EQ(ntohs(address->sin_port), 2217);
  EXPECT_EQ(ntohl(address->sin_addr.s_addr), INADDR_LOOPBACK);
}

struct FailureCase {
  const char* name;
  int failure;      // the resolver's code
  int systemError;  // errno as the resolver leaves it
  int error;        // what the caller is told
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class NameLookupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(NameLookupFailure, SaysWhatTheResolverSaid) {
  const FailureCase c = GetParam();
  int error = -1;
  const serial::Addresses found = LookUp("gauge7", "2217", platform::Deadline(std::chrono::milliseconds(5000)), error,
                                         [c](const char*, const char*, const addrinfo*, addrinfo**) {
                                           errno = c.systemError;
                                           return c.failure;
                                         });
  EXPECT_FALSE(found);
  EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Answers, NameLookupFailure,
                         ::testing::Values(FailureCase{"UnknownName", EAI_NONAME, 0, ENOENT},
                                           FailureCase{"NoAddressOfTheKind", EAI_FAMILY, 0, ENOENT},
                                           FailureCase{"TryAgain", EAI_AGAIN, 0, EAGAIN},
                                           FailureCase{"OutOfMemory", EAI_MEMORY, 0, ENOMEM},
                                           // errno as the resolver's own thread left it
                                           FailureCase{"SystemError", EAI_SYSTEM, EMFILE, EMFILE}),
                         CaseName());

// A name server that does not answer: the caller is told EAGAIN at the deadline while the resolver
// still waits, and what the resolver finds later is freed on the resolver's own thread.
TEST(NameLookup, ALateResolverIsLeftBehindAtTheDeadline) {
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  // Owned by the resolver too, which outlives this test's frame.
  auto returned = std::make_shared<std::promise<void>>();
  std::future<void> resolverDone = returned->get_future();
  int error = -1;
  const serial::Addresses found =
      LookUp("gauge7", "2217", platform::Deadline(std::chrono::milliseconds(50)), error,
             [answered, returned](const char* host, const char* port, const addrinfo* hints, addrinfo** list) {
               answered.wait();
               const int failure = Loopback(host, port, hints, list);
               returned->set_value();
               return failure;
             });
  EXPECT_FALSE(found);
  EXPECT_EQ(error, EAGAIN);
  // Only now may the resolver answer: the call above cannot have waited for it.
  answer.set_value();
  resolverDone.wait();
}

}  // namespace
