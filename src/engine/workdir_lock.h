#pragma once
// One update per working directory: the backup files there have fixed names, so a second update
// in the same directory would send one instrument's backup into another. The lock is a file
// lock on a file of its own, which the system drops when its process ends, however it ends; the
// file names the process that holds it, and goes when it lets go.
#include <string>

class WorkdirLock {
 public:
  WorkdirLock() = default;
  ~WorkdirLock() { Release(); }
  WorkdirLock(const WorkdirLock&) = delete;
  WorkdirLock& operator=(const WorkdirLock&) = delete;

  enum class Result { Taken, Busy, Unusable };
  // Takes the lock on the current working directory. Busy when another update holds it, with
  // `why` naming its program and process as far as it can be known; Unusable when no lock file
  // can be made there, with `why` saying why.
  Result Acquire(std::string& why);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

inline constexpr char WorkdirLockName[] = ".tmv540-update.lock";
