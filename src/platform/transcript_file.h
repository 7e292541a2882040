#pragma once
// The run's transcript kept in a file of its own in the working directory, named after what the
// run does and the local date and time it started, besides wherever else it goes (the window: standard output).
// A name already taken, by another process started in the same second, is never overwritten.
// The transcript opens with a line that names the program, its version, the start and the working
// directory; every line after it starts with the local time it was written, and every line ends
// with LF alone, whatever line ends the engine's texts and the instrument's replies carry.
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "platform/clock.h"

namespace platform {

class TranscriptFile {
 public:
  // `console`, when given, gets every byte the file gets, as it comes. The file itself is not made
  // before Create(): until then its text is held, so a run that ends at its first question leaves
  // nothing behind.
  // The file is named "tmv-<kind>-<date>-<time>.log" after what the run does: "update",
  // "backup", "compare"...
  TranscriptFile(std::ostream* console, const std::filesystem::path& folder, std::string kind = "update",
                 std::chrono::system_clock::time_point started = WallNow());
  ~TranscriptFile();
  TranscriptFile(const TranscriptFile&) = delete;
  TranscriptFile& operator=(const TranscriptFile&) = delete;

  // Makes the file and writes what was held; from then on every line goes to it as it is written.
  void Create();

  // What SetTranscript() takes.
  std::ostream& Stream() { return stream_; }
  // The file's full path; empty while there is none. While it lives, TranscriptPath().
  const std::filesystem::path& Path() const { return path_; }
  // One log line that says where the transcript is kept, or why it is not (the file could not be
  // made, or a write to it failed and it ends there).
  const std::string& Notice() const { return notice_; }

 private:
  class Tee;
  void Failed(const std::string& notice);

  std::unique_ptr<Tee> tee_;
  std::ostream stream_;
  std::filesystem::path folder_;
  std::string kind_;
  std::chrono::system_clock::time_point started_;
  std::filesystem::path path_;
  std::string notice_;
  bool creating_ = false;
};

// The file the running program's transcript goes to, for the backup archive; empty while no
// TranscriptFile has one. Any thread.
std::filesystem::path TranscriptPath();

}  // namespace platform
