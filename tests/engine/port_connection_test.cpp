// Opening the port: line settings the port refuses are logged once, and the update goes on with
// the port as it is.
#include <gtest/gtest.h>

#include <string>

#include "peer_test.h"

namespace {

using PortConnectionTest = PeerTest;

TEST_F(PortConnectionTest, LineSettingsThePortRefusesAreLoggedAndTheUpdateGoesOn) {
  peer.WithoutFlowControl();

  op.Answer(platform::Question::AbortedUpload, IDNO);
  RunUpdate(peer.DevicePath());

  EXPECT_TRUE(op.Log().starts_with("\r\nUsing COM1...\r\nOpened " + peer.DevicePath() +
                                   "\r\n\r\nThe line settings of COM1 (" + peer.DevicePath() +
                                   ") could not be applied: the port cannot run with them."))
      << op.Log();
  EXPECT_EQ(LogCount("could not be applied"), 1u);
  // The worker ran on the port as it was: its handshake went out.
  EXPECT_EQ(peer.Wire(), Handshake);
}

}  // namespace
