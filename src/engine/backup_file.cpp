/*
 * Writes a backup file so the previous one survives until the new one is complete: Create() makes
 * a temporary file beside the final name with mkstemp, and Commit() writes all the content,
 * flushes it with fsync, closes it and renames it over the final name. Create() must succeed
 * before Commit(). The destructor closes a descriptor still open and unlinks a temporary file that
 * was never committed. Each failure is kept as text that ends in errno's message.
 */
#include "engine/backup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

BackupFile::~BackupFile() {
  if (fd_ >= 0) close(fd_);
  if (!tempName_.empty()) unlink(tempName_.c_str());
}

std::string BackupFile::KeptNote(const std::string& name) {
  struct stat info {};
  if (stat(name.c_str(), &info) == 0) return "the last " + name + " is kept";
  return "no " + name + " has been written";
}

void BackupFile::Fail(const char* what) { error_ = std::string(what) + " " + name_ + ": " + std::strerror(errno); }

bool BackupFile::Create() {
  std::string pattern = TemporaryPattern(name_);
  fd_ = mkstemp(pattern.data());
  if (fd_ < 0) {
    Fail("Couldn't create");
    return false;
  }
  tempName_ = pattern;
  fchmod(fd_, 0644);
  return true;
}

bool BackupFile::Commit(std::string_view content) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = write(fd_, data, left);
    // A write interrupted by a signal is retried; a zero return counts as a failure, so the loop
    // cannot spin without progress.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail("Couldn't write");
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (fsync(fd_) != 0) {
    Fail("Couldn't flush");
    return false;
  }
  const int fd = fd_;
  // Cleared before close(), so the destructor never closes this descriptor a second time, even
  // when close() fails.
  fd_ = -1;
  if (close(fd) != 0) {
    Fail("Couldn't close");
    return false;
  }
  if (std::rename(tempName_.c_str(), name_.c_str()) != 0) {
    Fail("Couldn't replace");
    return false;
  }
  // Marks the file as committed, so the destructor has nothing left to remove.
  tempName_.clear();
  return true;
}
