#pragma once
// The run's transcript kept in a file of its own in the working directory, named after the local
// date and time the run started, besides wherever else it goes (the window: standard output).
// A name already taken, by another process started in the same second, is never overwritten.
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "platform/clock.h"

namespace platform {

class TranscriptFile {
 public:
  // `console`, when given, gets every byte the file gets.
  TranscriptFile(std::ostream* console, const std::filesystem::path& folder,
                 std::chrono::system_clock::time_point started = WallNow());
  ~TranscriptFile();
  TranscriptFile(const TranscriptFile&) = delete;
  TranscriptFile& operator=(const TranscriptFile&) = delete;

  // What SetTranscript() takes.
  std::ostream& Stream() { return stream_; }
  // The file's full path; empty when none could be created. While it lives, TranscriptPath().
  const std::filesystem::path& Path() const { return path_; }
  // One log line that says where the transcript is kept, or why it is not.
  const std::string& Notice() const { return notice_; }

 private:
  class Tee;
  std::unique_ptr<Tee> tee_;
  std::ostream stream_;
  std::filesystem::path path_;
  std::string notice_;
};

// The file the running program's transcript goes to, for the backup archive; empty while no
// TranscriptFile has one. Any thread.
std::filesystem::path TranscriptPath();

}  // namespace platform
