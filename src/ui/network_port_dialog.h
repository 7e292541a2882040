#pragma once
// Asks for a port on a serial device server: its host, its TCP port number and how it is
// reached (telnet with the COM port option, which sets the far line, or raw TCP to a line the
// server has set up). The result is the port's URL, which opens like a device path.
#include <QDialog>
#include <optional>
#include <string>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

class TNetworkPortDialog : public QDialog {
  Q_OBJECT

 public:
  // `last`: the port last opened; when it was a network port, the fields start with it.
  explicit TNetworkPortDialog(const std::string& last, QWidget* parent = nullptr);

  QLineEdit* Host;
  QLineEdit* PortNumber;
  QComboBox* Kind;  // RFC 2217 first, raw socket second
  QLabel* Problem;  // what keeps OK off, empty when nothing does
  QDialogButtonBox* Buttons;

  // "rfc2217://HOST:PORT" or "socket://HOST:PORT" (an IPv6 address in brackets); nothing while
  // the fields do not make a valid one.
  std::optional<std::string> Url() const;

 private:
  void ShowProblem();
};
