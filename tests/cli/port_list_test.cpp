// The port list's own part: which by-id link names a device, and the one line that describes it.
// Qt's enumeration itself is Qt's to test.
#include "platform/qt/port_list.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A stand-in for /dev with two devices, and a by-id folder whose relative links lead to them as
// udev makes them.
class ByIdFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Dev() / "serial/by-id");
    for (const char* name : {"ttyUSB0", "ttyUSB1"}) std::ofstream device(Dev() / name);
    fs::create_symlink("../../ttyUSB1", fs::path(ById()) / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  }
  fs::path Dev() const { return temp_.Path() / "dev"; }
  std::string ById() const { return (Dev() / "serial/by-id").string(); }

  TempFolder temp_;
};

TEST_F(ByIdFolder, NamesTheLinkThatLeadsToTheDevice) {
  EXPECT_EQ(SerialByIdName((Dev() / "ttyUSB1").string(), ById()),
            ById() + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
}

TEST_F(ByIdFolder, NoLinkLeadsToTheDevice) { EXPECT_EQ(SerialByIdName((Dev() / "ttyUSB0").string(), ById()), ""); }

TEST_F(ByIdFolder, NoFolderWhenNoAdapterIsPluggedIn) {
  EXPECT_EQ(SerialByIdName((Dev() / "ttyUSB1").string(), (Dev() / "missing").string()), "");
}

TEST_F(ByIdFolder, ABrokenLinkMatchesNothing) {
  fs::create_symlink("../../ttyUSB9", fs::path(ById()) / "usb-gone-if00-port0");
  fs::create_symlink("../../ttyUSB0", fs::path(ById()) / "usb-Prolific-if00-port0");
  EXPECT_EQ(SerialByIdName((Dev() / "ttyUSB0").string(), ById()), ById() + "/usb-Prolific-if00-port0");
}

struct DescribeCase {
  SerialDevice device;
  const char* line;
};

TEST(DescribeSerialDevice, OneLineWithWhatIsKnown) {
  const DescribeCase cases[] = {
      {{"/dev/ttyS0", "", "", "", ""}, "/dev/ttyS0"},
      {{"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI", "/dev/serial/by-id/usb-FTDI-if00-port0"},
       "/dev/ttyUSB0  FT232R USB UART (FTDI), serial number A50285BI, /dev/serial/by-id/usb-FTDI-if00-port0"},
      {{"/dev/ttyUSB1", "", "Prolific", "", ""}, "/dev/ttyUSB1  Prolific"},
      {{"/dev/ttyACM0", "USB Serial", "", "", "/dev/serial/by-id/usb-x"},
       "/dev/ttyACM0  USB Serial, /dev/serial/by-id/usb-x"},
      {{"/dev/ttyUSB2", "", "", "0042", ""}, "/dev/ttyUSB2  serial number 0042"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeSerialDevice(c.device), c.line) << c.device.path;
}

}  // namespace
