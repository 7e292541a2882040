// Opening the port: line settings the port refuses are logged once, and the update goes on with
// the port as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "peer_test.h"

namespace {

class PortConnectionTest : public PeerTest {};

TEST_F(PortConnectionTest, LineSettingsThePortRefusesAreLoggedAndTheUpdateGoesOn) {
  // A device that keeps RTS/CTS flow control off whatever it is asked, as a driver without it.
  const int device = open(peer.DevicePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  termios locked{};
  locked.c_cflag = CRTSCTS;
  const int result = ioctl(device, TIOCSLCKTRMIOS, &locked);
  const int error = errno;
  close(device);
  if (result != 0 && error == EPERM) GTEST_SKIP() << "locking a terminal's settings needs CAP_SYS_ADMIN";
  ASSERT_EQ(result, 0);

  op.Answer("Aborted upload?", IDNO);
  RunUpdate(peer.DevicePath());

  EXPECT_TRUE(op.Log().starts_with("\r\nUsing COM1...\r\nOpened " + peer.DevicePath() +
                                   "\r\n\r\nThe line settings of COM1 (" + peer.DevicePath() +
                                   ") could not be applied: the port cannot run with them."))
      << op.Log();
  EXPECT_EQ(LogCount("could not be applied"), 1u);
  // The worker ran on the port as it was: its handshake went out.
  EXPECT_TRUE(peer.Wire().starts_with(Handshake)) << peer.Wire();
}

}  // namespace
