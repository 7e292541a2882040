#pragma once
// Folders and files reached one name at a time from a folder's descriptor, never through a
// symbolic link: what the archive reads, writes or removes is what lies in it, not whatever a link
// planted there leads to. Each failure says why in words that follow the name: "tmv-cal.txt is a
// symbolic link".
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  // Hands the descriptor over, to be closed by the caller.
  int Release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Why `name` in the folder `at` could not be opened, after the last call failed with `error`:
// "is missing", "is a symbolic link", "is not a folder", or the system's words.
std::string WhyNotOpened(int at, const std::string& name, int error);

// The folder `name` in `at`; when it is none (or a link), nothing, with `why` set.
Fd OpenFolderAt(int at, const std::string& name, std::string& why);
// The folder `name` in `at`, made first when it is not there yet.
Fd MakeFolderAt(int at, const std::string& name, std::string& why);
// The folder at `path`: a relative path is followed from the current directory one name at a time,
// none of them a link; an absolute one as the operator gave it, but its last name no link. `why`
// starts with the name that failed: "backups/12345 is a symbolic link".
Fd OpenFolderPath(const std::string& path, std::string& why);

// The whole regular file `name` in `at`, or nothing with `why` set.
std::optional<std::string> ReadFileAt(int at, const std::string& name, std::string& why);
// Writes `content` into a new file `name` in `at` and onto the disk; `why` in the system's words.
bool WriteNewFileAt(int at, const std::string& name, std::string_view content, std::string& why);

// Puts `content` in place of the file `name` in `at` whole or not at all: written into a new file
// beside it and onto the disk, then renamed over it (a link of that name is replaced, never
// followed); with `replace` false, an existing `name` is left and the call fails.
bool WriteFileInPlaceAt(int at, const std::string& name, std::string_view content, bool replace, std::string& why);

enum class EntryKind { Folder, File, Link, Other };
struct FolderEntry {
  std::string name;
  EntryKind kind;
};
// What the folder `folder` holds, but "." and "..".
std::vector<FolderEntry> EntriesOf(int folder);

// Removes the folder `name` in `at` with what it holds; a link in it is left, and with it the
// folder. True when the folder is gone.
bool RemoveFolderAt(int at, const std::string& name);
