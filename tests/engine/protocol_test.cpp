// The protocol's query tables against the golden files written out by hand: the tables are what
// the updater, the simulated instrument and the tests share, so a slip in them would otherwise
// go unnoticed everywhere at once.
#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "backup_fixture.h"

namespace {

using namespace backup_test;

TEST(ProtocolTest, CalibrationQueryListIsTheGoldenOne) {
  EXPECT_EQ(std::string(protocol::CalQueryList, sizeof(protocol::CalQueryList)), Golden("cal-queries.esc"));
}

TEST(ProtocolTest, StateQueriesAreTheGoldenOnes) {
  std::string sent;
  for (int row = 0; row < protocol::StateQueryCount; ++row) sent += protocol::StateQuery(row);
  EXPECT_EQ(sent, Golden("state-queries.esc"));
}

}  // namespace
