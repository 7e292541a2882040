// Opening the port the operator picked: the log names the device really opened, a device that
// another program holds names that program (both on a real pseudo-terminal, as only a device file
// shows them), and a working directory that another update holds is refused before any port is
// touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "engine/workdir_lock.h"
#include "peer_test.h"
#include "platform/operator.h"

namespace {

using PortOpenTest = PeerTest;
using DeviceFileOpenTest = PseudoTerminalPeerTest;

// "name (process pid)" of this test program, as the system names it.
std::string OwnName() {
  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);
  return name + " (process " + std::to_string(getpid()) + ")";
}

TEST_F(DeviceFileOpenTest, ThroughALinkTheLogNamesTheDeviceItLeadsTo) {
  const std::filesystem::path link = WorkDir() / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  std::filesystem::create_symlink(peer.DevicePath(), link);

  PickPort(link.string());
  StopWorker();

  EXPECT_TRUE(op.Log().starts_with("\r\nUsing COM1...\r\nOpened " + peer.DevicePath() + "\r\n")) << op.Log();
}

TEST_F(DeviceFileOpenTest, ABusyDeviceNamesTheProgramThatHoldsIt) {
  const HANDLE holder =
      CreateFileA(peer.DevicePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  PickPort(peer.DevicePath());
  CloseHandle(holder);

  const std::string reason = "busy, in use by " + OwnName() + ".";
  EXPECT_NE(op.Log().find("Cannot open COM1 (" + peer.DevicePath() + "): " + reason), std::string::npos) << op.Log();
  EXPECT_EQ(op.Log().find("Opened"), std::string::npos);
  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(Outcome(), UpdateOutcome::PortNotOpened);
  // What follows is the front end's to decide: the engine neither asks nor ends the program.
  EXPECT_FALSE(op.Ended());
  EXPECT_TRUE(op.Boxes().empty());
}

// Two updates in one working directory would send one instrument's backup into the other.
TEST_F(PortOpenTest, AnUpdateInADirectoryAnotherUpdateHoldsIsRefusedBeforeThePortIsTouched) {
  WriteWorkFile("tmv-cal.txt", "the first update's calibration");
  WorkdirLock first;
  std::string holder;
  ASSERT_EQ(first.Acquire(holder), WorkdirLock::Result::Taken) << holder;

  PickPort(peer.DevicePath());

  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(Outcome(), UpdateOutcome::WorkdirBusy);
  EXPECT_NE(op.Log().find("Another update is using " + WorkDir().string() + ": " + OwnName() + "."), std::string::npos)
      << op.Log();
  EXPECT_EQ(op.Log().find("Using COM1"), std::string::npos) << op.Log();
  EXPECT_EQ(peer.Wire(), "");
  EXPECT_EQ(ReadWorkFile("tmv-cal.txt"), "the first update's calibration");

  // Once the first has ended, the directory is free again, and its lock file is gone.
  first.Release();
  EXPECT_FALSE(std::filesystem::exists(WorkDir() / WorkdirLockName));
  PickPort(peer.DevicePath());
  EXPECT_NE(Worker, nullptr);
  EXPECT_TRUE(std::filesystem::exists(WorkDir() / WorkdirLockName));
  StopWorker();
  EXPECT_FALSE(std::filesystem::exists(WorkDir() / WorkdirLockName));
}

// A run that was killed leaves its temporary files; the next run in the directory clears them
// away, and only them.
TEST_F(PortOpenTest, WhatAKilledRunLeftUnfinishedIsRemovedAtTheNextStart) {
  WriteWorkFile("tmv-ste.txt.a1B2c3", "half a state file");
  WriteWorkFile("tmv-ste.txt.keep", "not one of ours");
  std::filesystem::create_directories(WorkDir() / "backups" / "12345" / ".incoming-Xy7z9Q");
  WriteWorkFile("backups/12345/.incoming-Xy7z9Q/tmv-cal.txt", "half an archive");
  std::filesystem::create_directories(WorkDir() / "backups" / "12345" / "20240501-142233");

  PickPort(peer.DevicePath());
  StopWorker();

  EXPECT_FALSE(std::filesystem::exists(WorkDir() / "tmv-ste.txt.a1B2c3"));
  EXPECT_FALSE(std::filesystem::exists(WorkDir() / "backups/12345/.incoming-Xy7z9Q"));
  EXPECT_TRUE(std::filesystem::exists(WorkDir() / "tmv-ste.txt.keep"));
  EXPECT_TRUE(std::filesystem::exists(WorkDir() / "backups/12345/20240501-142233"));
  EXPECT_NE(op.Log().find("Removed what an earlier run that was killed left unfinished: "), std::string::npos)
      << op.Log();
  EXPECT_NE(op.Log().find("tmv-ste.txt.a1B2c3"), std::string::npos);
  EXPECT_NE(op.Log().find("backups/12345/.incoming-Xy7z9Q"), std::string::npos);
}

}  // namespace
