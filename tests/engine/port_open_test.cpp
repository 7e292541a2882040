// Opening the port the operator picked: the log names the device really opened, and a device
// that another program holds names that program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/port_connection.h"
#include "peer_test.h"
#include "platform/operator.h"

namespace {

using PortOpenTest = PeerTest;

TEST_F(PortOpenTest, ThroughALinkTheLogNamesTheDeviceItLeadsTo) {
  const std::filesystem::path link = WorkDir() / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  std::filesystem::create_symlink(peer.DevicePath(), link);

  PickPort(link.string());
  StopWorker();

  EXPECT_TRUE(op.Log().starts_with("\r\nUsing COM1...\r\nOpened " + peer.DevicePath() + "\r\n")) << op.Log();
}

TEST_F(PortOpenTest, ABusyDeviceNamesTheProgramThatHoldsIt) {
  const HANDLE holder =
      CreateFileA(peer.DevicePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  op.Answer("Fatal Error", IDOK);

  PickPort(peer.DevicePath());
  CloseHandle(holder);

  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);
  const std::string reason = "busy, in use by " + name + " (process " + std::to_string(getpid()) + ").";
  EXPECT_NE(op.Log().find("Cannot open COM1 (" + peer.DevicePath() + "): " + reason), std::string::npos) << op.Log();
  EXPECT_EQ(op.Log().find("Opened"), std::string::npos);
  EXPECT_EQ(Worker, nullptr);
  EXPECT_TRUE(op.Ended());
  EXPECT_TRUE(op.Unexpected().empty());
}

}  // namespace
