// Port names and the operator's words for what went wrong with a port.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/network_address.h"
#include "platform/serial.h"

namespace {

// "COM1" to "COM4", in any letter case as the system these names come from takes them: 1 to 4.
int ComNumber(const char* name) {
  // strncasecmp matches the first three letters in any case, then exactly one digit 1 to 4 must
  // end the name: "com3" gives 3, while "COM5" and "COM12" give 0.
  if (strncasecmp(name, "COM", 3) != 0 || name[3] < '1' || name[3] > '4' || name[4] != '\0') return 0;
  return name[3] - '0';
}

// "COM2 (/dev/ttyS1)", or the device alone when it was named directly.
std::string PortAndDevice(const char* portName) {
  std::string device = ComDevicePath(portName);
  // ComDevicePath hands back the name unchanged when it is no COMn name, so equal strings mean the
  // device was named directly, as with "/dev/ttyUSB0".
  return device == portName ? device : std::string(portName) + " (" + device + ")";
}

// The generic category gives the strerror-style text for the errno value.
std::string SystemReason(DWORD error) {
  return std::error_code(static_cast<int>(error), std::generic_category()).message();
}

// Why a network port would not open.
std::string NetworkOpenReason(const char* portName, DWORD error) {
  // A network name that does not parse gets the syntax hint whatever the error was.
  const auto address = serial::ParseNetworkAddress(portName);
  if (!address)
    return "not a network port's address; write rfc2217://HOST:PORT or socket://HOST:PORT, an IPv6 address in "
           "brackets";
  // Integer division keeps whole seconds only: a wait of 2500 ms would read as 2 s.
  const std::string seconds = std::to_string(serial::NetworkAnswerWaitMs / 1000);
  switch (error) {
    case ENOENT:
      return "host not found: check the name " + address->host;
    case EAGAIN:
      return "the host's name could not be looked up now; check the network, then try again";
    case ECONNREFUSED:
      return "connection refused: nothing takes connections on port " + address->port + " of " + address->host;
    case ETIMEDOUT:
      return "no answer from " + address->HostAndPort() + " within " + seconds + " s";
    case EHOSTUNREACH:
    case ENETUNREACH:
      return "host unreachable: no route to " + address->host;
    case ECONNRESET:
      return "the server closed the connection at once; is another program connected to this port?";
    case EPROTONOSUPPORT:
      return "the server does not set serial lines (RFC 2217); if its port is set up already, use socket://" +
             address->HostAndPort();
    case ENOTSUP:
      return "a network cannot keep simulated time";
    default:
      // Never the local device's advice (the dialout group, ModemManager): this is no device.
      return SystemReason(error);
  }
}

}  // namespace

std::string ComDevicePath(const char* portName) {
  int number = ComNumber(portName);
  // A name outside COM1 to COM4 is used as the path as it stands.
  if (number == 0) return portName;
  std::string variable = "TMV540_COM" + std::to_string(number);
  // An empty variable counts as unset, so COM3 still goes to /dev/ttyS2.
  if (const char* set = std::getenv(variable.c_str()); set != nullptr && *set != '\0') return set;
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::string DescribeOpenFailure(const char* portName, DWORD error) {
  // A network name takes its reason from NetworkOpenReason and returns with the name as written; a
  // device name leaves `reason` empty and goes on to the errno cases.
  std::string reason = serial::IsNetworkPortName(portName) ? NetworkOpenReason(portName, error) : "";
  if (!reason.empty()) return "\r\nCannot open " + std::string(portName) + ": " + reason + ".";
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      reason = "no such device";
      // The adapter hint names the variable that ComDevicePath reads, so only COM1 to COM4 get it;
      // a path named directly gets just "no such device".
      if (int number = ComNumber(portName))
        reason +=
            "; for a USB serial adapter set TMV540_COM" + std::to_string(number) + " to its device, e.g. /dev/ttyUSB0";
      break;
    case EACCES:
    case EPERM:
      reason =
          "permission denied; add your user to the dialout group (sudo usermod -aG dialout $USER) "
          "and log in again";
      break;
    case EBUSY:
      reason =
          "busy, in use by another program (ModemManager may be probing a newly plugged port; "
          "wait a moment or stop it)";
      break;
    case ENOTTY:
      reason = "not a serial port";
      break;
    case ENOTSUP:
      reason = "a real device cannot keep simulated time";
      break;
    default:
      reason = SystemReason(error);
  }
  // A COM name shows the device it mapped to, as in "COM2 (/dev/ttyS1)" when TMV540_COM2 is unset.
  return "\r\nCannot open " + PortAndDevice(portName) + ": " + reason + ".";
}

std::string DescribeLineFailure(const char* portName, DWORD error) {
  const bool network = serial::IsNetworkPortName(portName);
  std::string reason = SystemReason(error);
  // EINVAL is the refusal of the settings themselves, worded by whether a server or a local port
  // refused them. ETIMEDOUT and EIO get their own words only on a network port; otherwise the
  // system text stands.
  if (error == EINVAL)
    reason = network ? "the server refused them" : "the port cannot run with them";
  else if (network && error == ETIMEDOUT)
    reason = "the server did not confirm them within " + std::to_string(serial::NetworkAnswerWaitMs / 1000) + " s";
  else if (network && error == EIO)
    reason = "the connection dropped";
  // Like DescribeOpenFailure's lines, it opens with CR LF, so the message starts on a line of its
  // own in the log.
  return "\r\nThe line settings of " + PortAndDevice(portName) + " could not be applied: " + reason + ".";
}
