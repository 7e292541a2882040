// Line settings: the DCB fields on termios and the modem lines.
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/termios_device.h"

namespace serial {
namespace {

struct BaudRate {
  DWORD rate;
  speed_t code;
};
constexpr BaudRate kBaudRates[] = {{110, B110},       {300, B300},      {600, B600},       {1200, B1200},
                                   {2400, B2400},     {4800, B4800},    {9600, B9600},     {19200, B19200},
                                   {38400, B38400},   {57600, B57600},  {115200, B115200}, {230400, B230400},
                                   {460800, B460800}, {921600, B921600}};

struct ByteSize {
  BYTE bits;
  tcflag_t flag;
};
constexpr ByteSize kByteSizes[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};

// The termios bits the line settings decide; everything else stays as the device has it.
constexpr tcflag_t kInputBits =
    IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK;
constexpr tcflag_t kLocalBits = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kControlBits = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CLOCAL | CREAD;

// Raw both ways: firmware images hold every byte value, and CR, LF and ^C must pass unchanged
// (XON and XOFF too, unless the settings ask for XON/XOFF flow control). Returns nothing for
// settings the line cannot take.
std::optional<termios> TermiosFor(const DCB& dcb, termios t) {
  auto baud = std::find_if(std::begin(kBaudRates), std::end(kBaudRates),
                           [&](const BaudRate& b) { return b.rate == dcb.BaudRate; });
  auto size = std::find_if(std::begin(kByteSizes), std::end(kByteSizes),
                           [&](const ByteSize& s) { return s.bits == dcb.ByteSize; });
  if (!SettingsOffered(dcb) || baud == std::end(kBaudRates) || size == std::end(kByteSizes)) return std::nullopt;
  tcflag_t control = CLOCAL | CREAD | size->flag;
  switch (dcb.Parity) {
    case NOPARITY:
      break;
    case ODDPARITY:
      control |= PARENB | PARODD;
      break;
    case EVENPARITY:
      control |= PARENB;
      break;
    default:
      return std::nullopt;
  }
  switch (dcb.StopBits) {
    case ONESTOPBIT:
      break;
    case TWOSTOPBITS:
      control |= CSTOPB;
      break;
    default:
      return std::nullopt;
  }
  if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) control |= CRTSCTS;

  t.c_iflag = (t.c_iflag & ~kInputBits) | (dcb.fParity ? INPCK : 0) | (dcb.fOutX ? IXON : 0) | (dcb.fInX ? IXOFF : 0);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~kLocalBits;
  t.c_cflag = (t.c_cflag & ~kControlBits) | control;
  // The descriptor is non-blocking and poll() paces reads; VMIN 1 makes an empty read say EAGAIN
  // rather than 0, which then only a hung-up line returns.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, baud->code);
  cfsetospeed(&t, baud->code);
  return t;
}

bool SameLine(const termios& a, const termios& b) {
  return (a.c_iflag & kInputBits) == (b.c_iflag & kInputBits) && (a.c_oflag & OPOST) == (b.c_oflag & OPOST) &&
         (a.c_lflag & kLocalBits) == (b.c_lflag & kLocalBits) &&
         (a.c_cflag & kControlBits) == (b.c_cflag & kControlBits) && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal has no modem lines and rejects these requests; that is no failure.
bool SetModemLine(int fd, int line, bool on) {
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
  return errno == ENOTTY || errno == EINVAL;
}

}  // namespace

// termios has no DSR flow control, no replacement of bytes in error or of NULs, no abort on
// error, no end-of-file character in binary use, and sends on while it holds the far end off.
bool SettingsOffered(const DCB& dcb) {
  return dcb.fBinary && !dcb.fOutxDsrFlow && !dcb.fDsrSensitivity && !dcb.fErrorChar && !dcb.fNull &&
         !dcb.fAbortOnError && (dcb.fTXContinueOnXoff || !dcb.fInX);
}

int TermiosDevice::GetState(DCB& dcb) {
  termios t;
  if (tcgetattr(fd_, &t) != 0) return errno;
  DCB state{};
  state.DCBlength = dcb.DCBlength;
  speed_t speed = cfgetospeed(&t);
  for (const auto& b : kBaudRates)
    if (b.code == speed) state.BaudRate = b.rate;
  state.fBinary = 1;
  state.fParity = (t.c_iflag & INPCK) != 0;
  bool handshake = (t.c_cflag & CRTSCTS) != 0;
  state.fOutxCtsFlow = handshake;
  state.fTXContinueOnXoff = 1;
  state.fOutX = (t.c_iflag & IXON) != 0;
  state.fInX = (t.c_iflag & IXOFF) != 0;
  // Without modem lines (a pseudo-terminal) report them raised, as a serial port opens.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd_, TIOCMGET, &lines);
  state.fDtrControl = (lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  state.fRtsControl = handshake             ? RTS_CONTROL_HANDSHAKE
                      : (lines & TIOCM_RTS) ? RTS_CONTROL_ENABLE
                                            : RTS_CONTROL_DISABLE;
  for (const auto& s : kByteSizes)
    if (s.flag == (t.c_cflag & CSIZE)) state.ByteSize = s.bits;
  state.Parity = !(t.c_cflag & PARENB) ? NOPARITY : (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
  state.StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
  dcb = state;
  return 0;
}

int TermiosDevice::SetState(const DCB& dcb) {
  termios current;
  if (tcgetattr(fd_, &current) != 0) return errno;
  auto wanted = TermiosFor(dcb, current);
  if (!wanted) return EINVAL;
  if (tcsetattr(fd_, TCSANOW, &*wanted) != 0) return errno;
  if (!SetModemLine(fd_, TIOCM_DTR, dcb.fDtrControl != DTR_CONTROL_DISABLE)) return errno;
  if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE && !SetModemLine(fd_, TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE))
    return errno;
  // tcsetattr succeeds when any part of the request took effect, and drivers quietly drop what
  // their hardware cannot do: only reading the settings back tells whether the line runs as asked.
  termios actual;
  if (tcgetattr(fd_, &actual) != 0) return errno;
  return SameLine(*wanted, actual) ? 0 : EINVAL;
}

}  // namespace serial
