#include "cli/own_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// /dev/tty: whichever terminal controls the process that opens it.
const dev_t ControllingTerminal = makedev(5, 0);

}  // namespace

std::optional<dev_t> TerminalDevice(int fd) {
  if (fd < 0 || !isatty(fd)) return std::nullopt;
  // fstat() of a descriptor opened as /dev/tty names /dev/tty itself; the driver knows the device.
  unsigned int device = 0;
  if (ioctl(fd, TIOCGDEV, &device) == 0) return makedev(major(device), minor(device));
  struct stat s {};
  if (fstat(fd, &s) != 0) return std::nullopt;
  return s.st_rdev;
}

bool IsOwnTerminal(const std::string& path) {
  struct stat s {};
  if (stat(path.c_str(), &s) != 0 || !S_ISCHR(s.st_mode)) return false;
  if (s.st_rdev == ControllingTerminal) return true;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (TerminalDevice(fd) == s.st_rdev) return true;
  const int controlling = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  const bool own = TerminalDevice(controlling) == s.st_rdev;
  if (controlling >= 0) close(controlling);
  return own;
}
