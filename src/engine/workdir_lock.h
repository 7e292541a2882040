#pragma once
// One update per working directory: the backup files there have fixed names, so a second update
// in the same directory would send one instrument's backup into another. The lock is a file
// lock on a file of its own, which the system drops when its process ends, however it ends; the
// file names the process that holds it, and goes when it lets go. Whatever else stands under its
// name (a link, a folder, a file of someone else's) is refused and left as it is: the program
// never writes through a name it did not make.
#include <string>

class WorkdirLock {
 public:
  WorkdirLock() = default;
  ~WorkdirLock() { Release(); }
  WorkdirLock(const WorkdirLock&) = delete;
  WorkdirLock& operator=(const WorkdirLock&) = delete;

  enum class Result { Taken, Busy, Unusable, Refused };
  // Takes the lock on the current working directory. Busy when another update holds it, with
  // `why` naming its program and process as far as it can be known; Unusable when no lock file
  // can be made there, Refused when something that is no lock file of this program has its name,
  // each with `why` saying why.
  Result Acquire(std::string& why);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  // Acquire() on the working directory as it is now.
  Result TakeIn(std::string& why);

  int fd_ = -1;
  int folder_ = -1;  // the working directory it locks, however the current directory moves on
};

inline constexpr char WorkdirLockName[] = ".tmv540-update.lock";
