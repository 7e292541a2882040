// The lock's name in the working directory taken by something this program did not make: a link
// (even one to nothing), a folder, a pipe, a second name of another file, a file of someone else's.
// Each is refused with an outcome of its own before any port is touched, and left as it is, with
// whatever it leads to. A lock file of this program, even one a killed run left, is taken.
#include "engine/workdir_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "case_name.h"
#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "folder_contents.h"
#include "peer_test.h"

namespace {

namespace fs = std::filesystem;

// A folder outside the working directory, such as a link in it might lead to.
class Outside {
 public:
  Outside() {
    std::string pattern = (fs::temp_directory_path() / "tmv-outside-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    std::ofstream(path_ / "passwd", std::ios::binary) << "root:x:0:0:root:/root:/bin/bash\n";
  }
  ~Outside() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

struct Squatter {
  const char* name;
  std::function<void(const fs::path& lock, const fs::path& outside)> plant;
  std::string why;  // as the log says it, after the lock's name
};
void PrintTo(const Squatter& c, std::ostream* os) { *os << c.name; }

const Squatter Squatters[] = {
    {"LinkToAFile", [](const fs::path& lock, const fs::path& outside) { fs::create_symlink(outside / "passwd", lock); },
     "is a symbolic link"},
    {"LinkToNothing",
     [](const fs::path& lock, const fs::path& outside) { fs::create_symlink(outside / "shadow", lock); },
     "is a symbolic link"},
    {"LinkToAFolder",
     [](const fs::path& lock, const fs::path& outside) { fs::create_directory_symlink(outside, lock); },
     "is a symbolic link"},
    {"Folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }, "is a folder"},
    {"Pipe", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); },
     "is not a regular file"},
    {"SecondNameOfAFile",
     [](const fs::path& lock, const fs::path& outside) {
       std::ofstream(outside / "empty");
       fs::create_hard_link(outside / "empty", lock);
     },
     "has other names as well (it is a hard link)"},
    {"ForeignFile",
     [](const fs::path& lock, const fs::path&) { std::ofstream(lock) << "daemon:x:1:1::/usr/sbin:/bin/sh\n"; },
     "holds something other than a lock of this program"},
};

class LockSquatterTest : public PeerTest, public ::testing::WithParamInterface<Squatter> {};

TEST_P(LockSquatterTest, IsRefusedAndLeftAsItIs) {
  const Squatter& c = GetParam();
  const Outside outside;
  const fs::path lock = WorkDir() / WorkdirLockName;
  c.plant(lock, outside.Path());
  const auto outsideBefore = FolderContents(outside.Path());
  const fs::file_status before = fs::symlink_status(lock);

  PickPort(peer.DevicePath());

  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(Outcome(), UpdateOutcome::LockRefused);
  EXPECT_NE(op.Log().find("\r\nThe working directory " + WorkDir().string() + " is not used: " + WorkdirLockName +
                          " there " + c.why + ", not a lock file of this program. It is left as it is"),
            std::string::npos)
      << op.Log();
  EXPECT_EQ(op.Log().find("Using COM1"), std::string::npos) << op.Log();
  EXPECT_EQ(peer.Wire(), "");
  EXPECT_EQ(fs::symlink_status(lock).type(), before.type());
  EXPECT_EQ(FolderContents(outside.Path()), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(Lock, LockSquatterTest, ::testing::ValuesIn(Squatters), CaseName());

// What a lock file of this program holds, left by a run that was killed: taken, and gone at the end.
struct LeftLock {
  const char* name;
  std::string content;
};
void PrintTo(const LeftLock& c, std::ostream* os) { *os << c.name; }

const LeftLock LeftLocks[] = {
    {"Empty", ""},
    {"TerminalProgram", "tmv540-update (process 4194301)\n"},
    {"Window", "TMV540_Update (process 17)\n"},
};

class LeftLockTest : public ::testing::TestWithParam<LeftLock> {};

TEST_P(LeftLockTest, IsTakenAgainAndRemovedAtTheEnd) {
  const Outside workdir;  // a folder of the test's own, as the working directory
  const fs::path previous = fs::current_path();
  fs::current_path(workdir.Path());
  std::ofstream(WorkdirLockName, std::ios::binary) << GetParam().content;
  {
    WorkdirLock lock;
    std::string why;
    EXPECT_EQ(lock.Acquire(why), WorkdirLock::Result::Taken) << why;
    EXPECT_TRUE(FileBytes(WorkdirLockName).ends_with(" (process " + std::to_string(getpid()) + ")\n"));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(WorkdirLockName)));
  fs::current_path(previous);
}

INSTANTIATE_TEST_SUITE_P(Lock, LeftLockTest, ::testing::ValuesIn(LeftLocks), CaseName());

// A link put in the lock's place while it is held is neither removed nor followed as it lets go.
TEST(WorkdirLockTest, LettingGoRemovesOnlyItsOwnFile) {
  const Outside workdir, outside;
  const fs::path previous = fs::current_path();
  fs::current_path(workdir.Path());
  {
    WorkdirLock lock;
    std::string why;
    ASSERT_EQ(lock.Acquire(why), WorkdirLock::Result::Taken) << why;
    fs::create_symlink(outside.Path() / "passwd", "planted");
    fs::rename("planted", WorkdirLockName);
  }
  EXPECT_TRUE(fs::is_symlink(WorkdirLockName));
  EXPECT_EQ(FileBytes(outside.Path() / "passwd"), "root:x:0:0:root:/root:/bin/bash\n");
  fs::current_path(previous);
}

// A working directory that takes no file is named as the cause, with an outcome of its own.
TEST_F(PeerTest, AWorkingDirectoryThatTakesNoFileIsNamed) {
  const fs::path gone = WorkDir() / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  fs::remove(gone);

  PickPort(peer.DevicePath());
  fs::current_path(WorkDir());

  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(Outcome(), UpdateOutcome::WorkdirUnusable);
  EXPECT_NE(op.Log().find("cannot take the backups: no lock file can be made there: No such file or directory."),
            std::string::npos)
      << op.Log();
  EXPECT_EQ(peer.Wire(), "");
}

}  // namespace
