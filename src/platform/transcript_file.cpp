#include "platform/transcript_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <streambuf>
#include <string_view>

namespace platform {
namespace {

// Enough for any number of runs started in one second.
constexpr int MaxNameSuffix = 1000;

std::mutex currentMutex;
std::filesystem::path current;

void SetCurrent(const std::filesystem::path& path) {
  std::lock_guard lock(currentMutex);
  current = path;
}

std::string StampedName(std::chrono::system_clock::time_point started, int suffix) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(started);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "tmv-update-%Y%m%d-%H%M%S", &local);
  std::string name = stamp;
  if (suffix > 1) name += '-' + std::to_string(suffix);
  return name + ".log";
}

}  // namespace

// Unbuffered, so a transcript line is on disk as soon as it is written, even if the run dies.
class TranscriptFile::Tee final : public std::streambuf {
 public:
  Tee(std::ostream* console, int fd) : console_(console), fd_(fd) {}
  ~Tee() override {
    if (fd_ >= 0) close(fd_);
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    if (console_) console_->write(data, count);
    WriteToFile(std::string_view(data, static_cast<std::size_t>(count)));
    return count;
  }
  int sync() override {
    if (console_) console_->flush();
    return 0;
  }

 private:
  void WriteToFile(std::string_view text) {
    while (fd_ >= 0 && !text.empty()) {
      const ssize_t n = write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      // A full disk costs the file its tail, never the run or the console's copy.
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::ostream* console_;
  int fd_;
};

TranscriptFile::TranscriptFile(std::ostream* console, const std::filesystem::path& folder,
                               std::chrono::system_clock::time_point started)
    : stream_(nullptr) {
  int fd = -1;
  int error = 0;
  const std::filesystem::path where = std::filesystem::absolute(folder);
  for (int suffix = 1; suffix <= MaxNameSuffix && fd < 0; ++suffix) {
    const std::filesystem::path candidate = where / StampedName(started, suffix);
    fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    error = errno;
    if (fd >= 0) path_ = candidate;
    if (fd < 0 && error != EEXIST) break;
  }
  tee_ = std::make_unique<Tee>(console, fd);
  if (fd >= 0) SetCurrent(path_);
  stream_.rdbuf(tee_.get());
  notice_ =
      fd >= 0 ? "\r\nThe transcript of this run is kept in " + path_.string() + ".\r\n"
              : "\r\nNo transcript file could be created in " + where.string() + ": " + std::strerror(error) + ".\r\n";
}

TranscriptFile::~TranscriptFile() {
  if (!path_.empty() && TranscriptPath() == path_) SetCurrent({});
  stream_.rdbuf(nullptr);
}

std::filesystem::path TranscriptPath() {
  std::lock_guard lock(currentMutex);
  return current;
}

}  // namespace platform
