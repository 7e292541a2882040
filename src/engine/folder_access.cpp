/*
 * Opens folders and files one name at a time from a folder's descriptor, each step with
 * O_NOFOLLOW, so a symbolic link in the way is reported rather than followed. OpenFolderPath walks
 * a path down through OpenFolderAt. MakeFolderAt, ReadFileAt and WriteNewFileAt fill the caller's
 * `why` with words that follow the name, and WhyNotOpened supplies the words for a failed open.
 * WriteFileInPlaceAt writes through WriteNewFileAt into a hidden name and then renames it into
 * place. EntriesOf lists a folder without following links, and RemoveFolderAt uses it to empty a
 * folder depth first before removing it.
 */
#include "engine/folder_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

Fd::~Fd() {
  if (fd_ >= 0) close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::string WhyNotOpened(int at, const std::string& name, int error) {
  struct stat there {};
  // The entry is looked at again without following it, so a link gets its own words whatever error
  // the open reported.
  if (fstatat(at, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(there.st_mode))
    return "is a symbolic link";
  if (error == ENOENT) return "is missing";
  if (error == ENOTDIR) return "is not a folder";
  return std::string("cannot be opened: ") + std::strerror(error);
}

Fd OpenFolderAt(int at, const std::string& name, std::string& why) {
  Fd folder(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) why = WhyNotOpened(at, name, errno);
  return folder;
}

Fd MakeFolderAt(int at, const std::string& name, std::string& why) {
  // An existing entry of that name is not an error here: OpenFolderAt then opens it, and refuses
  // it when it is a file or a link.
  if (mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST) {
    why = std::string("cannot be made: ") + std::strerror(errno);
    return Fd();
  }
  return OpenFolderAt(at, name, why);
}

Fd OpenFolderPath(const std::string& path, std::string& why) {
  if (path.empty()) {
    why = "is no folder";
    return Fd();
  }
  const bool absolute = path.front() == '/';
  // Trailing slashes are skipped first; for "/data/backups/" the last slash before index 12 is at
  // 5, so "/data/" is opened as given and only "backups" is walked. For "/" alone the result is 0,
  // and "/" itself is returned.
  const std::size_t lastSlash = path.find_last_of('/', path.find_last_not_of('/'));
  Fd at(absolute ? open(path.substr(0, lastSlash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                 : open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at) {
    why = "cannot be opened: " + std::string(std::strerror(errno));
    return at;
  }
  // Empty names from doubled slashes and "." are skipped; ".." is walked like any other name.
  std::size_t from = absolute ? lastSlash + 1 : 0;
  while (from < path.size()) {
    const std::size_t end = std::min(path.find('/', from), path.size());
    const std::string name = path.substr(from, end - from);
    if (!name.empty() && name != ".") {
      std::string problem;
      Fd next = OpenFolderAt(at.Get(), name, problem);
      if (!next) {
        // The path up to and including the failing name, e.g. "backups/12345", then the reason.
        why = path.substr(0, end) + " " + problem;
        return next;
      }
      at = std::move(next);
    }
    from = end + 1;
  }
  return at;
}

std::optional<std::string> ReadFileAt(int at, const std::string& name, std::string& why) {
  // Not blocking: a pipe in a file's place would wait for a writer that never comes.
  const Fd file(openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    why = WhyNotOpened(at, name, errno);
    return std::nullopt;
  }
  struct stat info {};
  // The check is made on the descriptor already opened, so it applies to the very file that will
  // be read.
  if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "is not a regular file";
    return std::nullopt;
  }
  // No memory for the file is one more way of not reading it whole.
  try {
    std::string content;
    // Only a hint: the loop reads to end of file, so a file that grows meanwhile is still read
    // whole.
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(file.Get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        return std::nullopt;
      }
      if (n == 0) return content;
      content.append(buffer, static_cast<std::size_t>(n));
    }
  } catch (const std::exception&) {
    why = "cannot be read: too large";
    return std::nullopt;
  }
}

bool WriteNewFileAt(int at, const std::string& name, std::string_view content, std::string& why) {
  // O_EXCL makes the call fail when `name` already exists, a link included, so nothing existing is
  // written through.
  Fd file(openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file) {
    why = std::string("cannot be created: ") + std::strerror(errno);
    return false;
  }
  while (!content.empty()) {
    const ssize_t n = write(file.Get(), content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that accepts no bytes cannot progress, and is reported as a full disk.
    if (n <= 0) {
      why = std::string("cannot be written: ") + std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fsync(file.Get()) != 0) {
    why = std::string("cannot be flushed: ") + std::strerror(errno);
    return false;
  }
  // Released first so the destructor does not close the descriptor a second time, and the close's
  // own error can be reported.
  if (close(file.Release()) != 0) {
    why = std::string("cannot be closed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteFileInPlaceAt(int at, const std::string& name, std::string_view content, bool replace, std::string& why) {
  // A name no listing takes for the file itself; a run killed meanwhile leaves it, never a part
  // of `name`.
  const std::string incoming = "." + name + ".incoming-" + std::to_string(getpid());
  // An incoming file left by an earlier run with the same process id would make the O_EXCL create
  // fail.
  unlinkat(at, incoming.c_str(), 0);
  if (!WriteNewFileAt(at, incoming, content, why)) {
    unlinkat(at, incoming.c_str(), 0);
    return false;
  }
  // RENAME_NOREPLACE makes the rename fail when `name` exists; plain renameat replaces it in one
  // step.
  const int renamed = replace ? renameat(at, incoming.c_str(), at, name.c_str())
                              : renameat2(at, incoming.c_str(), at, name.c_str(), RENAME_NOREPLACE);
  if (renamed != 0) {
    why = std::string("cannot be put in place: ") + std::strerror(errno);
    unlinkat(at, incoming.c_str(), 0);
    return false;
  }
  // So the new name is on disk too, not only the file's bytes.
  fsync(at);
  return true;
}

std::vector<FolderEntry> EntriesOf(int folder) {
  std::vector<FolderEntry> entries;
  // fdopendir takes ownership of the descriptor it is given and closedir closes it, so a duplicate
  // is passed and `folder` stays open for the caller.
  DIR* list = fdopendir(dup(folder));
  if (!list) return entries;
  // The copy shares the descriptor's place in the folder, where an earlier listing may have left it.
  rewinddir(list);
  while (const dirent* entry = readdir(list)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // Checked without following, so a link is classed as Link, never as what it points to.
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    const EntryKind kind = S_ISLNK(info.st_mode)   ? EntryKind::Link
                           : S_ISDIR(info.st_mode) ? EntryKind::Folder
                           : S_ISREG(info.st_mode) ? EntryKind::File
                                                   : EntryKind::Other;
    entries.push_back({name, kind});
  }
  closedir(list);
  return entries;
}

bool RemoveFolderAt(int at, const std::string& name) {
  std::string ignored;
  const Fd folder = OpenFolderAt(at, name, ignored);
  if (!folder) return false;
  for (const FolderEntry& entry : EntriesOf(folder.Get())) {
    // The results of the inner removals are not checked: anything left behind, a link included,
    // makes the final unlinkat fail and the call return false.
    if (entry.kind == EntryKind::Folder)
      RemoveFolderAt(folder.Get(), entry.name);
    else if (entry.kind != EntryKind::Link)
      unlinkat(folder.Get(), entry.name.c_str(), 0);
  }
  return unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0;
}
