/*
 * Builds a network serial port's URL from a host field, a port number field and a kind, RFC 2217
 * or raw socket. The fields start from the last port when it parses as a network address. Each
 * edit of the host or the port number reruns ShowProblem, which enables OK only when the fields
 * make a URL that serial::ParseNetworkAddress accepts. Url() is what a caller reads once the
 * dialog is accepted.
 */
#include "ui/network_port_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/network_address.h"

namespace {

using AddressKind = serial::NetworkAddress::Kind;

// The host as typed: an IPv6 address may come with its brackets, or without.
QString BareHost(const QString& typed) {
  const QString host = typed.trimmed();
  // Brackets are stripped only as a pair, so "[::1]" becomes "::1"; a host with a single bracket
  // stays as typed.
  return host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')) ? host.mid(1, host.size() - 2) : host;
}

}  // namespace

TNetworkPortDialog::TNetworkPortDialog(const std::string& last, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Network port"));

  auto* intro = new QLabel(QStringLiteral("A serial port on a device server or on a computer running ser2net, "
                                          "reached over the network."),
                           this);
  intro->setWordWrap(true);
  Host = new QLineEdit(this);
  Host->setPlaceholderText(QStringLiteral("a host name, an IPv4 or an IPv6 address"));
  PortNumber = new QLineEdit(this);
  PortNumber->setPlaceholderText(QStringLiteral("1 to 65535"));
  Kind = new QComboBox(this);
  Kind->addItem(QStringLiteral("RFC 2217: the server sets the line to 115200 baud (rfc2217://)"),
                static_cast<int>(AddressKind::Rfc2217));
  Kind->addItem(QStringLiteral("Raw socket: the line is set up on the server (socket://)"),
                static_cast<int>(AddressKind::Socket));
  Problem = new QLabel(this);
  Problem->setTextFormat(Qt::PlainText);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // A last port that does not parse, a device path for one, leaves the fields empty with the first
  // kind, RFC 2217, selected.
  if (const auto address = serial::ParseNetworkAddress(last)) {
    Host->setText(QString::fromStdString(address->host));
    PortNumber->setText(QString::fromStdString(address->port));
    Kind->setCurrentIndex(Kind->findData(static_cast<int>(address->kind)));
  }

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("&Host:"), Host);
  fields->addRow(QStringLiteral("&Port:"), PortNumber);
  fields->addRow(QStringLiteral("&Kind:"), Kind);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(fields);
  layout->addWidget(Problem);
  layout->addWidget(Buttons);
  resize(520, sizeHint().height());

  connect(Host, &QLineEdit::textChanged, this, &TNetworkPortDialog::ShowProblem);
  connect(PortNumber, &QLineEdit::textChanged, this, &TNetworkPortDialog::ShowProblem);
  // Called once here, so OK starts disabled for the empty fields instead of waiting for the first
  // edit.
  ShowProblem();
}

std::optional<std::string> TNetworkPortDialog::Url() const {
  const serial::NetworkAddress address{.kind = static_cast<AddressKind>(Kind->currentData().toInt()),
                                       .host = BareHost(Host->text()).toStdString(),
                                       .port = PortNumber->text().trimmed().toStdString()};
  // Read back as the port will be opened, so that only a name that opens is offered.
  const std::string url = address.Url();
  // A URL that fails the round trip gives nothing, and ShowProblem then keeps OK off.
  if (!serial::ParseNetworkAddress(url)) return std::nullopt;
  return url;
}

// The checks run in order and only the first problem shows: no host, then a port number that
// ValidPort rejects, then a URL that does not parse back. The last message blames the host because
// the port number has already passed.
void TNetworkPortDialog::ShowProblem() {
  const bool portValid = serial::ValidPort(PortNumber->text().trimmed().toStdString());
  QString problem;
  if (BareHost(Host->text()).isEmpty())
    problem = QStringLiteral("Enter the server's host name or address.");
  else if (!portValid)
    problem = QStringLiteral("The port number is 1 to 65535.");
  else if (!Url())
    problem = QStringLiteral("That is not a host name or an address.");
  Problem->setText(problem);
  // OK is enabled exactly when there is no message.
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}
