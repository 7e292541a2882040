// The port menu: the device behind each numbered port, the other serial devices present below,
// asked for each time the menu opens, the one last opened marked whichever entry opened it, and
// any other device by its path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "case_name.h"
#include "engine/port_connection.h"
#include "modal_answerer.h"
#include "port_menu_fixture.h"
#include "ui/Update_unit1.h"
#include "ui/window_settings.h"

namespace {

SerialDevice Device(std::string path, std::string description = {}, std::string manufacturer = {},
                    std::string serialNumber = {}, std::string byId = {}) {
  SerialDevice device;
  device.path = std::move(path);
  device.description = std::move(description);
  device.manufacturer = std::move(manufacturer);
  device.serialNumber = std::move(serialNumber);
  device.byId = std::move(byId);
  return device;
}

const char FtdiById[] = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

TEST_F(PortListTest, TheDevicesPresentAreListedAfreshEachTimeTheMenuOpens) {
  present = {Device("/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI", FtdiById), Device("/dev/ttyS4")};
  auto form = StartWindow();

  QStringList entries = OpenMenu(*form);
  ASSERT_EQ(entries.size(), 9) << entries.join('|').toStdString();
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(entries[n - 1], QStringLiteral("&%1  no device at %2").arg(n).arg(MissingDevice));
  EXPECT_EQ(entries[4], "-");
  for (const char* part : {"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI", FtdiById})
    EXPECT_TRUE(entries[5].contains(part)) << part << " in " << entries[5].toStdString();
  EXPECT_TRUE(entries[6].startsWith("/dev/ttyS4")) << entries[6].toStdString();
  EXPECT_EQ(entries.mid(7), QStringList({"Other device...", "Network port..."}));

  // An adapter plugged in while the program runs.
  present.push_back(Device("/dev/ttyACM0", "Maker & Sons modem"));
  entries = OpenMenu(*form);
  EXPECT_EQ(listings, 2);
  ASSERT_EQ(entries.size(), 10) << entries.join('|').toStdString();
  EXPECT_TRUE(entries[7].startsWith("/dev/ttyACM0")) << entries[7].toStdString();
  EXPECT_TRUE(entries[7].contains("Maker && Sons")) << "a '&' of the device's own shows as itself";
  EXPECT_EQ(entries.mid(8), QStringList({"Other device...", "Network port..."}));
}

struct MarkCase {
  const char* name;
  std::string remembered;
  const char* marked;  // the start of the one entry marked
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class LastDeviceTest : public PortListTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(LastDeviceTest, TheDeviceLastUsedIsMarked) {
  // Replugged since it was last used: the adapter is another ttyUSB now, under its same by-id name.
  present = {Device("/dev/ttyUSB1", "FT232R USB UART", "FTDI", "A50285BI", FtdiById), Device("/dev/ttyS4"),
             Device("/dev/ttyS5")};
  setenv("TMV540_COM3", "/dev/ttyS5", 1);
  RememberDevice(GetParam().remembered);
  auto form = StartWindow();
  OpenMenu(*form);
  const QStringList marked = Marked(*form);
  ASSERT_EQ(marked.size(), 1) << marked.join('|').toStdString();
  EXPECT_TRUE(marked[0].startsWith(GetParam().marked)) << marked[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Devices, LastDeviceTest,
                         ::testing::Values(MarkCase{"DeviceBehindANumberedPort", "/dev/ttyS5", "&3"},
                                           MarkCase{"AdapterByItsStableName", FtdiById, "/dev/ttyUSB1"},
                                           MarkCase{"DeviceByPath", "/dev/ttyS4", "/dev/ttyS4"}),
                         CaseName());

// A pseudo-terminal: the worker finds a silent instrument and the operator ends the run with No
// to "Aborted upload?".
class PtyTest : public PortListTest {
 protected:
  void SetUp() override {
    PortListTest::SetUp();
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    path_ = ptsname(master_);
  }
  ~PtyTest() override { close(master_); }

  int master_ = posix_openpt(O_RDWR | O_NOCTTY);
  std::string path_;
};

TEST_F(PtyTest, EachNumberedPortNamesItsDeviceAndNoDeviceIsListedTwice) {
  // COM2 reaches a listed device through a link, as a /dev/serial/by-path/ name does.
  QTemporaryDir links;
  const std::string link = links.filePath("by-path-port").toStdString();
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
  present = {Device("/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI", FtdiById), Device(path_),
             Device("/dev/ttyS4")};
  setenv("TMV540_COM1", "/dev/ttyUSB0", 1);
  setenv("TMV540_COM2", link.c_str(), 1);
  auto form = StartWindow();

  const QStringList entries = OpenMenu(*form);
  ASSERT_EQ(entries.size(), 8) << entries.join('|').toStdString();
  EXPECT_TRUE(entries[0].startsWith("&1  /dev/ttyUSB0  FT232R USB UART (FTDI)")) << entries[0].toStdString();
  EXPECT_EQ(entries[1], QString::fromStdString("&2  " + path_));
  EXPECT_EQ(entries[2], QStringLiteral("&3  no device at %1").arg(MissingDevice));
  EXPECT_EQ(entries[3], QStringLiteral("&4  no device at %1").arg(MissingDevice));
  EXPECT_EQ(entries.mid(4), QStringList({"-", "/dev/ttyS4", "Other device...", "Network port..."}));
}

// The mark goes with the device, not with the entry that opened it. Each run ends at No to
// "Aborted upload?".
TEST_F(PtyTest, TheMarkFollowsTheDeviceLastOpenedWhicheverEntryOpenedIt) {
  present = {Device(path_), Device("/dev/ttyS4")};
  setenv("TMV540_COM2", path_.c_str(), 1);
  auto form = StartWindow({ModalAnswerer::Click(1), ModalAnswerer::Click(1)});
  const QString pty = QString::fromStdString(path_);

  form->N21->trigger();
  ASSERT_TRUE(RunLoopUntil([] { return Worker == nullptr; }));
  EXPECT_EQ(OpenMenu(*form).count(pty), 0) << "listed only behind its numbered port";
  EXPECT_EQ(Marked(*form), QStringList({"&2  " + pty}));

  // COM2 now reaches no device: its mark goes to the device, listed below again.
  setenv("TMV540_COM2", MissingDevice, 1);
  EXPECT_EQ(OpenMenu(*form).count(pty), 1);
  EXPECT_EQ(Marked(*form), QStringList({pty}));

  // Opened from the list, then reached through COM4: the numbered port carries the mark.
  Entry(*form, pty)->trigger();
  ASSERT_TRUE(RunLoopUntil([] { return Worker == nullptr; }));
  setenv("TMV540_COM4", path_.c_str(), 1);
  OpenMenu(*form);
  EXPECT_EQ(Marked(*form), QStringList({"&4  " + pty}));
  EXPECT_EQ(answerer->Windows().size(), 4u);
}

TEST_F(PtyTest, APickedDeviceIsOpenedAndRememberedByItsStableName) {
  present = {Device(path_, "", "", "", FtdiById)};
  auto form = StartWindow({ModalAnswerer::Click(1)});
  OpenMenu(*form);
  Entry(*form, QString::fromStdString(path_))->trigger();

  ASSERT_NE(Worker, nullptr);
  EXPECT_TRUE(Log(*form).contains(QString::fromStdString("\nUsing " + path_ + "...\nOpened " + path_ + "\n")))
      << Log(*form).toStdString();
  EXPECT_EQ(LastDevice(), FtdiById);
  EXPECT_TRUE(RunLoopUntil([] { return Worker == nullptr; }));
  EXPECT_EQ(answerer->Windows().back().caption, "Aborted upload?");
}

TEST_F(PtyTest, OtherDeviceOpensAnyPathAndOffersItAgain) {
  auto form = StartWindow({ModalAnswerer::EnterInLineEdit(QString::fromStdString(path_)), ModalAnswerer::Click(1)});
  OpenMenu(*form);
  form->OtherDevice1->trigger();

  ASSERT_NE(Worker, nullptr);
  EXPECT_TRUE(Log(*form).contains(QString::fromStdString("\nUsing " + path_ + "...\nOpened " + path_ + "\n")))
      << Log(*form).toStdString();
  EXPECT_TRUE(RunLoopUntil([] { return Worker == nullptr; }));
  EXPECT_EQ(LastDevice(), path_);
  OpenMenu(*form);
  EXPECT_EQ(Marked(*form), QStringList({QString::fromStdString(path_)}));
}

struct AskingEntry {
  const char* name;
  QAction* TForm1::*entry;
};
void PrintTo(const AskingEntry& c, std::ostream* os) { *os << c.name; }

class CancelledEntryTest : public PortListTest, public ::testing::WithParamInterface<AskingEntry> {};

// The entries that ask for a port first open nothing when their question is cancelled.
TEST_P(CancelledEntryTest, OpensNothing) {
  auto form = StartWindow({ModalAnswerer::Press(Qt::Key_Escape)});
  const QString logBefore = Log(*form);
  ((*form).*GetParam().entry)->trigger();
  EXPECT_EQ(answerer->Windows().size(), 3u);
  EXPECT_EQ(Log(*form), logBefore);
  EXPECT_EQ(Worker, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Entries, CancelledEntryTest,
                         ::testing::Values(AskingEntry{"OtherDevice", &TForm1::OtherDevice1},
                                           AskingEntry{"NetworkPort", &TForm1::NetworkPort1}),
                         CaseName());

}  // namespace
