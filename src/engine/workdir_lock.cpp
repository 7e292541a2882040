#include "engine/workdir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// This program's name as the system shows it, for whoever finds the directory taken.
std::string OwnName() {
  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);
  return name.empty() ? "TMV540 Update" : name;
}

// What the holder wrote into the lock file once it had the lock; a holder that has only just
// taken it may not have yet.
std::string HolderOf(int fd) {
  char text[128] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  std::string written = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
  while (!written.empty() && (written.back() == '\n' || written.back() == '\r')) written.pop_back();
  return written.empty() ? "another program" : written;
}

}  // namespace

WorkdirLock::Result WorkdirLock::Acquire(std::string& why) {
  if (fd_ >= 0) return Result::Taken;
  std::error_code error;
  const std::string path = (std::filesystem::current_path(error) / WorkdirLockName).string();
  // The holder removes the file as it lets go; a lock taken on a file that was removed meanwhile
  // is no lock on the directory, so it is taken again on the file now there.
  for (;;) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      why = std::string("no lock file can be made there: ") + std::strerror(errno);
      return Result::Unusable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      why = HolderOf(fd);
      close(fd);
      return Result::Busy;
    }
    struct stat held {}, named {};
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      const std::string self = OwnName() + " (process " + std::to_string(getpid()) + ")\n";
      if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, self.data(), self.size(), 0);
      fd_ = fd;
      path_ = path;
      return Result::Taken;
    }
    close(fd);
  }
}

void WorkdirLock::Release() {
  if (fd_ < 0) return;
  // Removed while still held, so nobody takes the lock on a file that is about to go.
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}
