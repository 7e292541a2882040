#include "platform/transcript_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <streambuf>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/operator.h"
#include "platform/ui_thread.h"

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

std::string StampedName(const std::string& kind, std::chrono::system_clock::time_point started, int suffix) {
  std::string name = "tmv-" + kind + LocalTime(started, "-%Y%m%d-%H%M%S");
  if (suffix > 1) name += '-' + std::to_string(suffix);
  return name + ".log";
}

std::string Header(std::chrono::system_clock::time_point started) {
  std::error_code ignored;
  return std::string(program_invocation_short_name) + " " TMV_PROGRAM_VERSION ", started " +
         LocalTime(started, "%Y-%m-%d %H:%M:%S") + " in " + std::filesystem::current_path(ignored).string() + "\n";
}

}  // namespace

// Turns the text into stamped LF lines and writes them at once, so a line is on disk as soon as it
// is written, even if the run dies; until the file exists, the lines are held.
class TranscriptFile::Tee final : public std::streambuf {
 public:
  Tee(std::ostream* console, std::function<void(int error)> failed) : console_(console), failed_(std::move(failed)) {}
  ~Tee() override {
    if (fd_ >= 0) close(fd_);
  }

  // The file to write to from now on, after what was held.
  void Attach(int fd) {
    fd_ = fd;
    WriteToFile(std::exchange(held_, {}));
  }

  // Ends a line left open (the engine's last text has no line end), so the file and the console
  // end with a whole line.
  void EndLine() {
    if (!atLineStart_) xsputn("\n", 1);
  }

  // Text that is not the engine's: taken as it is.
  void WriteLines(std::string_view lines) {
    if (console_) console_->write(lines.data(), static_cast<std::streamsize>(lines.size()));
    WriteToFile(lines);
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    WriteLines(Lines(std::string_view(data, static_cast<std::size_t>(count))));
    return count;
  }
  int sync() override {
    if (console_) console_->flush();
    return 0;
  }

 private:
  // CR LF and a lone CR end a line, as in the log's view; each line starts with its time.
  std::string Lines(std::string_view text) {
    std::string out;
    const std::string stamp = LocalTime(WallNow(), "%H:%M:%S");
    for (const char c : text) {
      if (pendingCr_ && c == '\n') {
        pendingCr_ = false;
        continue;
      }
      pendingCr_ = c == '\r';
      const bool lineEnd = c == '\r' || c == '\n';
      if (atLineStart_) out += lineEnd ? stamp : stamp + ' ';
      atLineStart_ = lineEnd;
      out += lineEnd ? '\n' : c;
    }
    return out;
  }

  void WriteToFile(std::string_view text) {
    if (broken_) return;
    if (fd_ < 0) {
      held_ += text;
      return;
    }
    while (!text.empty()) {
      const ssize_t n = write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A full disk costs the file its tail, never the run or the console's copy; nothing is
        // written after the gap, so the file never reads as whole when it is not.
        broken_ = true;
        failed_(n < 0 ? errno : ENOSPC);
        return;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::ostream* console_;
  std::function<void(int)> failed_;
  int fd_ = -1;
  bool broken_ = false;
  std::string held_;
  bool atLineStart_ = true;
  bool pendingCr_ = false;
};

TranscriptFile::TranscriptFile(std::ostream* console, const std::filesystem::path& folder, std::string kind,
                               std::chrono::system_clock::time_point started)
    : stream_(nullptr), folder_(std::filesystem::absolute(folder)), kind_(std::move(kind)), started_(started) {
  tee_ = std::make_unique<Tee>(console, [this](int error) {
    Failed("\r\nThe transcript file " + path_.string() + " could not be written from " +
           LocalTime(WallNow(), "%H:%M:%S") + " on: " + std::strerror(error) + ". It ends there.\r\n");
  });
  stream_.rdbuf(tee_.get());
  tee_->WriteLines(Header(started));
}

void TranscriptFile::Create() {
  if (!path_.empty()) return;
  int fd = -1;
  int error = 0;
  for (int suffix = 1; suffix <= MaxNameSuffix && fd < 0; ++suffix) {
    const std::filesystem::path candidate = folder_ / StampedName(kind_, started_, suffix);
    fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    error = errno;
    if (fd >= 0) path_ = candidate;
    if (fd < 0 && error != EEXIST) break;
  }
  if (fd < 0) {
    notice_ = "\r\nNo transcript file could be created in " + folder_.string() + ": " + std::strerror(error) + ".\r\n";
    return;
  }
  SetCurrent(path_);
  notice_ = "\r\nThe transcript of this run is kept in " + path_.string() + ".\r\n";
  creating_ = true;
  tee_->Attach(fd);
  creating_ = false;
}

void TranscriptFile::Failed(const std::string& notice) {
  notice_ = notice;
  // While the file is made, the front end logs the notice it asks for next. Later, the log learns
  // it as soon as the UI thread serves, never from inside the write that failed, which is itself
  // a log line on its way.
  if (!creating_) PostToUiThread([notice] { LogAppend(notice); });
}

TranscriptFile::~TranscriptFile() {
  tee_->EndLine();
  if (!path_.empty() && TranscriptPath() == path_) SetCurrent({});
  stream_.rdbuf(nullptr);
}

std::filesystem::path TranscriptPath() {
  std::lock_guard lock(currentMutex);
  return current;
}

}  // namespace platform
