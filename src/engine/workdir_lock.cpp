#include "engine/workdir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// This program's name as the system shows it, for whoever finds the directory taken.
std::string OwnName() {
  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);
  return name.empty() ? "TMV540 Update" : name;
}

constexpr std::size_t LockTextLimit = 128;

std::string LockText(int fd) {
  char text[LockTextLimit] = {};
  const ssize_t n = pread(fd, text, sizeof text, 0);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

// What a lock file of this program holds: nothing yet, or "<program> (process <pid>)" on one line.
bool IsLockText(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() >= LockTextLimit || !text.ends_with(")\n")) return false;
  const std::size_t process = text.rfind(" (process ");
  if (process == std::string_view::npos || process == 0) return false;
  const std::string_view pid = text.substr(process + 10, text.size() - process - 12);
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) return false;
  for (const char c : text.substr(0, process))
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// What the holder wrote into the lock file once it had the lock; a holder that has only just
// taken it may not have yet.
std::string HolderOf(int fd) {
  std::string written = LockText(fd);
  while (!written.empty() && (written.back() == '\n' || written.back() == '\r')) written.pop_back();
  return written.empty() ? "another program" : written;
}

// Why something of `mode` is no lock file, in the words after "the lock's name".
std::string NoLockFile(mode_t mode) {
  if (S_ISLNK(mode)) return "is a symbolic link";
  if (S_ISDIR(mode)) return "is a folder";
  return "is not a regular file";
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

}  // namespace

WorkdirLock::Result WorkdirLock::Acquire(std::string& why) {
  if (fd_ >= 0) return Result::Taken;
  const Result result = TakeIn(why);
  if (result != Result::Taken) Release();
  return result;
}

WorkdirLock::Result WorkdirLock::TakeIn(std::string& why) {
  folder_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    why = std::string("it cannot be opened: ") + std::strerror(errno);
    return Result::Unusable;
  }
  // The holder removes the file as it lets go; a lock taken on a file that was removed meanwhile
  // is no lock on the directory, so it is taken again on the file now there.
  for (;;) {
    // Made new, or opened as it is; never through a link, never truncated before it is known to
    // be a lock file of this program.
    bool made = true;
    int fd = openat(folder_, WorkdirLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
      made = false;
      fd = openat(folder_, WorkdirLockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;  // its holder let go meanwhile
    }
    if (fd < 0) {
      const int error = errno;
      struct stat there {};
      if (fstatat(folder_, WorkdirLockName, &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode)) {
        why = NoLockFile(there.st_mode);
        return Result::Refused;
      }
      why = std::string("no lock file can be made there: ") + std::strerror(error);
      return Result::Unusable;
    }
    struct stat held {};
    std::string refusal;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode))
      refusal = NoLockFile(held.st_mode);
    else if (held.st_nlink != 1)
      refusal = "has other names as well (it is a hard link)";
    else if (!made && !IsLockText(LockText(fd)))
      refusal = "holds something other than a lock of this program";
    if (!refusal.empty()) {
      close(fd);
      why = refusal;
      return Result::Refused;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      why = HolderOf(fd);
      close(fd);
      return Result::Busy;
    }
    struct stat named {};
    if (fstatat(folder_, WorkdirLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
      const std::string self = OwnName() + " (process " + std::to_string(getpid()) + ")\n";
      if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, self.data(), self.size(), 0);
      fd_ = fd;
      return Result::Taken;
    }
    close(fd);
  }
}

void WorkdirLock::Release() {
  if (fd_ >= 0) {
    // Removed while still held, so nobody takes the lock on a file that is about to go; and only
    // when the name is still this lock's file.
    struct stat held {
    }, named{};
    if (fstat(fd_, &held) == 0 && fstatat(folder_, WorkdirLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(held, named))
      unlinkat(folder_, WorkdirLockName, 0);
    close(fd_);
    fd_ = -1;
  }
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
}
