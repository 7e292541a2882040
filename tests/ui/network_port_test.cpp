// Com Port > Network port...: the dialog that makes a network port's URL from a host, a port
// number and a kind, and the window that opens it, remembers it and lists it with the devices.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "case_name.h"
#include "engine/port_connection.h"
#include "modal_answerer.h"
#include "port_menu_fixture.h"
#include "serial_server.h"
#include "ui/Update_unit1.h"
#include "ui/network_port_dialog.h"
#include "ui/port_entries.h"
#include "ui/window_settings.h"

namespace {

// The three fields typed into the dialog and what the dialog makes of them; `kind` is the combo
// box index.
struct UrlCase {
  const char* name;
  const char* host;
  const char* port;
  int kind;             // 0: RFC 2217, 1: raw socket
  const char* url;      // nothing when the fields are refused
  const char* problem;  // what the dialog says, empty when OK is on
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

// The dialog's own problem texts, compared exactly with its Problem label.
constexpr char NoHost[] = "Enter the server's host name or address.";
constexpr char BadPort[] = "The port number is 1 to 65535.";
constexpr char BadHost[] = "That is not a host name or an address.";

class NetworkPortDialogTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(NetworkPortDialogTest, MakesTheUrlOrSaysWhatIsWrong) {
  const UrlCase& c = GetParam();
  // An empty last URL leaves the fields blank, so only the case's values count.
  TNetworkPortDialog dialog("");
  dialog.Host->setText(QString::fromUtf8(c.host));
  dialog.PortNumber->setText(QString::fromUtf8(c.port));
  dialog.Kind->setCurrentIndex(c.kind);

  // Url() is empty when the fields are refused, so value_or("") lets one comparison cover both
  // outcomes.
  EXPECT_EQ(dialog.Url().value_or(""), c.url);
  EXPECT_EQ(dialog.Problem->text().toStdString(), c.problem);
  // OK must be enabled exactly when the case expects a URL, meaning its `url` string is not empty.
  EXPECT_EQ(dialog.Buttons->button(QDialogButtonBox::Ok)->isEnabled(), *c.url != '\0');
}

// Accepted cases trim spaces around both fields, put an IPv6 address in brackets whether or not it
// was typed with them, and take the scheme from the kind. Refused cases give the host message for
// blank or bracket-only hosts, the port message for empty, 0, too large or non-numeric ports, and
// the bad-host message for a '/' or '@'.
INSTANTIATE_TEST_SUITE_P(
    Fields, NetworkPortDialogTest,
    ::testing::Values(UrlCase{"HostName", "ts-hall2.lab.example", "2217", 0, "rfc2217://ts-hall2.lab.example:2217", ""},
                      UrlCase{"Ipv4Socket", "192.168.1.20", "4001", 1, "socket://192.168.1.20:4001", ""},
                      UrlCase{"Ipv6Bare", "::1", "2217", 0, "rfc2217://[::1]:2217", ""},
                      UrlCase{"Ipv6InBrackets", "[fe80::1]", "7000", 1, "socket://[fe80::1]:7000", ""},
                      UrlCase{"SpacesAround", "  localhost ", " 65535 ", 0, "rfc2217://localhost:65535", ""},
                      UrlCase{"EmptyHost", "", "2217", 0, "", NoHost},
                      UrlCase{"BlankHost", "   ", "2217", 1, "", NoHost},
                      UrlCase{"EmptyBrackets", "[]", "2217", 0, "", NoHost},
                      UrlCase{"NoPort", "localhost", "", 0, "", BadPort},
                      UrlCase{"PortZero", "localhost", "0", 0, "", BadPort},
                      UrlCase{"PortAboveRange", "localhost", "65536", 1, "", BadPort},
                      UrlCase{"PortOfSixDigits", "localhost", "221700", 1, "", BadPort},
                      UrlCase{"PortNotANumber", "localhost", "22a", 0, "", BadPort},
                      UrlCase{"HostWithAPath", "server/port", "2217", 0, "", BadHost},
                      UrlCase{"HostWithAUser", "tech@server", "2217", 1, "", BadHost}),
    CaseName());

// A socket URL is split back into a host without its brackets, the port and kind 1, and Url()
// rebuilds the same URL.
TEST(NetworkPortDialogStart, StartsWithTheNetworkPortLastOpened) {
  TNetworkPortDialog dialog("socket://[fe80::1]:4001");
  EXPECT_EQ(dialog.Host->text(), "fe80::1");
  EXPECT_EQ(dialog.PortNumber->text(), "4001");
  EXPECT_EQ(dialog.Kind->currentIndex(), 1);
  EXPECT_EQ(dialog.Url().value_or(""), "socket://[fe80::1]:4001");

  // A device path is not a network URL, so the fields stay blank and Url() has no value.
  TNetworkPortDialog fresh("/dev/ttyUSB0");
  EXPECT_TRUE(fresh.Host->text().isEmpty());
  EXPECT_FALSE(fresh.Url());
}

// Fills the network port dialog as the operator does and presses OK.
ModalAnswerer::Action FillNetworkPort(const QString& host, const QString& port, int kind) {
  // Any other modal fails the test and is closed so that the run does not wait on it.
  return [=](QWidget* modal) {
    auto* dialog = qobject_cast<TNetworkPortDialog*>(modal);
    if (!dialog) {
      ADD_FAILURE() << "not the network port dialog: " << modal->windowTitle().toStdString();
      modal->close();
      return;
    }
    dialog->Host->setText(host);
    dialog->PortNumber->setText(port);
    dialog->Kind->setCurrentIndex(kind);
    // Clicking OK, rather than accepting the dialog directly, goes through the button's enabled
    // state as the operator would.
    dialog->Buttons->button(QDialogButtonBox::Ok)->click();
  };
}

// The window with no local serial device, picking a network port.
class NetworkPortWindowTest : public PortListTest {};

// The run ends at No to "Aborted upload?", since nothing answers behind the server.
TEST_F(NetworkPortWindowTest, APickedNetworkPortIsOpenedRememberedAndListed) {
  // SilentServer listens and answers nothing; a port of 0 means it did not start.
  SilentServer server;
  ASSERT_NE(server.Port(), 0);
  const std::string url = "socket://127.0.0.1:" + std::to_string(server.Port());
  // The first scripted action fills the dialog with kind 1, the raw socket; the second clicks the
  // second button on the box that ends the run.
  auto form = StartWindow({FillNetworkPort("127.0.0.1", QString::number(server.Port()), 1), ModalAnswerer::Click(1)});

  form->NetworkPort1->trigger();
  ASSERT_NE(Worker, nullptr);
  // The log names the URL on a "Using" line and then on an "Opened" line, each on its own line and
  // in that order.
  EXPECT_TRUE(Log(*form).contains(QString::fromStdString("\nUsing " + url + "...\nOpened " + url + "\n")))
      << Log(*form).toStdString();
  // RunLoopUntil keeps events flowing until the worker has given up and cleared Worker.
  EXPECT_TRUE(RunLoopUntil([] { return Worker == nullptr; }));
  EXPECT_EQ(answerer->Windows().back().caption, "Aborted upload?");

  EXPECT_EQ(LastDevice(), url);
  OpenMenu(*form);
  // Only the network URL is marked in the Com Port menu, since the window lists no local device.
  EXPECT_EQ(Marked(*form), QStringList({QString::fromStdString(url)}));
  // The operations' port dialog lists the same entries, this one preselected.
  const std::vector<PortEntry> entries = ListPortEntries({}, LastDevice());
  // The remembered URL comes last of the five entries and is flagged as the one opened last.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries.back().port, url);
  EXPECT_TRUE(entries.back().last);
}

TEST_F(NetworkPortWindowTest, ARefusedConnectionIsReportedAndTheOperatorPicksAgain) {
  // Nothing listens on the port FreeLoopbackPort returns, so the connection is refused.
  const int port = FreeLoopbackPort();
  auto form = StartWindow({FillNetworkPort("127.0.0.1", QString::number(port), 0), Enter});

  form->NetworkPort1->trigger();
  EXPECT_EQ(Worker, nullptr);
  // The fourth window is the error box, which Enter closes; no worker is left running.
  ASSERT_EQ(answerer->Windows().size(), 4u);
  const ModalAnswerer::Seen& box = answerer->Windows().back();
  EXPECT_EQ(box.caption, "Port not opened");
  EXPECT_TRUE(box.text.contains(QStringLiteral("connection refused"))) << box.text.toStdString();
  EXPECT_TRUE(box.text.contains(QStringLiteral("pick the port again from the Com Port menu")))
      << box.text.toStdString();
  EXPECT_TRUE(LastDevice().empty()) << "a port that did not open is not remembered";
  // The Com Port menu stays enabled so that the operator can pick a port again.
  EXPECT_TRUE(form->ComPort1->menuAction()->isEnabled());
}

}  // namespace
