// Every run keeps its transcript in a file of its own: the same bytes as the console's copy,
// under a name that no other run, not even one started in the same second, can take from it; a
// line with the program and the start, then one stamped line for each line of the log, LF alone.
#include "platform/transcript_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "platform/ui_thread.h"
#include "scripted_operator.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What follows each line's time.
std::string Unstamped(const std::string& line) { return line.size() > 9 ? line.substr(9) : ""; }

// 12 December 2026, 14:30:05 local time.
std::chrono::system_clock::time_point Started() {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 12;
  local.tm_hour = 14;
  local.tm_min = 30;
  local.tm_sec = 5;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// "14:30:05" for every second from `from` to now, as the transcript stamps lines.
std::set<std::string> TimesSince(std::chrono::system_clock::time_point from) {
  std::set<std::string> times;
  for (auto t = std::chrono::floor<std::chrono::seconds>(from); t <= std::chrono::system_clock::now();
       t += std::chrono::seconds(1)) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    times.emplace(text, std::strftime(text, sizeof text, "%H:%M:%S", &local));
  }
  return times;
}

TEST(TranscriptFile, GetsWhatTheConsoleGets) {
  TempFolder folder;
  std::ostringstream console;
  platform::TranscriptFile file(&console, folder.Path(), "update", Started());
  file.Create();
  ScriptedOperator op;
  op.Answer(platform::Question::EraseFirmware, IDYES);
  platform::SetTranscript(&file.Stream());
  LogAppend("\r\nUsing COM1...\r\n");
  MessageBox(platform::Question::EraseFirmware, "Erase?", "Erase TMV540 Firmware?", MB_YESNO);
  file.Stream() << '\0' << "tail";
  platform::SetTranscript(nullptr);

  EXPECT_EQ(file.Path(), folder.Path() / "tmv-update-20261212-143005.log");
  EXPECT_NE(console.str().find(" [answer: Yes]\n"), std::string::npos) << console.str();
  EXPECT_EQ(ReadFile(file.Path()), console.str());
  EXPECT_EQ(file.Notice(), "\r\nThe transcript of this run is kept in " + file.Path().string() + ".\r\n");
}

TEST(TranscriptFile, AHeaderThenEveryLineWithItsTimeAndLFAlone) {
  TempFolder folder;
  const auto before = std::chrono::system_clock::now();
  platform::TranscriptFile file(nullptr, folder.Path(), "update", Started());
  file.Create();
  // The engine's CR LF, split between two writes; a reply's lone CR; an empty line.
  for (const char* piece : {"\r\nUsing COM1...\r", "\nreply\rnext\n", "\nlast"}) file.Stream() << piece;

  const std::string text = ReadFile(file.Path());
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 7u) << text;
  std::smatch header;
  ASSERT_TRUE(std::regex_match(lines[0], header, std::regex(R"(cli_tests \S+, started 2026-12-12 14:30:05 in (.*))")))
      << lines[0];
  EXPECT_EQ(header[1], fs::current_path().string());
  const std::set<std::string> times = TimesSince(before);
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(times.contains(lines[i].substr(0, 8))) << lines[i];
  const std::vector<std::string> expected = {"", "Using COM1...", "reply", "next", "", "last"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Unstamped(lines[i + 1]), expected[i]) << lines[i + 1];
    // A line with text has one space after its time; an empty one has none.
    EXPECT_EQ(lines[i + 1].size(), expected[i].empty() ? 8u : 9 + expected[i].size()) << lines[i + 1];
  }
}

TEST(TranscriptFile, NothingIsLeftBehindUntilItIsCreatedAndThenNothingIsMissing) {
  TempFolder folder;
  {
    platform::TranscriptFile file(nullptr, folder.Path(), "update", Started());
    file.Stream() << "\r\n[box \"Update TMV540 firmware?\"]\r\n[answer: No]\r\n";
  }
  EXPECT_TRUE(fs::is_empty(folder.Path()));

  platform::TranscriptFile file(nullptr, folder.Path(), "update", Started());
  file.Stream() << "\r\n[answer: Yes]";
  EXPECT_TRUE(fs::is_empty(folder.Path()));
  EXPECT_TRUE(file.Path().empty());
  file.Create();
  file.Stream() << "\r\nUsing COM1...";
  const auto lines = Lines(ReadFile(file.Path()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("cli_tests ")) << lines[0];
  EXPECT_EQ(Unstamped(lines[2]), "[answer: Yes]");
  EXPECT_EQ(Unstamped(lines[3]), "Using COM1...");
}

// The engine's last text has no line end; a run that ends there still ends its file with a line.
TEST(TranscriptFile, ALineLeftOpenIsEndedWhenTheRunEnds) {
  for (const std::string last : {"\r\nre-select the COM port.", "\r\nResult: done.\r\n"}) {
    TempFolder folder;
    std::ostringstream console;
    fs::path path;
    {
      platform::TranscriptFile file(&console, folder.Path(), "update", Started());
      file.Create();
      file.Stream() << last;
      path = file.Path();
    }
    const std::string text = console.str();
    EXPECT_TRUE(text.ends_with(".\n")) << text;
    EXPECT_FALSE(text.ends_with("\n\n") || text.ends_with(" \n")) << text;
    EXPECT_EQ(ReadFile(path), text);
  }
}

TEST(TranscriptFile, TwoRunsInTheSameSecondKeepTwoFiles) {
  TempFolder folder;
  platform::TranscriptFile first(nullptr, folder.Path(), "update", Started());
  platform::TranscriptFile second(nullptr, folder.Path(), "update", Started());
  platform::TranscriptFile third(nullptr, folder.Path(), "update", Started());
  for (auto* file : {&first, &second, &third}) file->Create();
  first.Stream() << "first run";
  second.Stream() << "second run";
  third.Stream() << "third run";

  EXPECT_EQ(second.Path(), folder.Path() / "tmv-update-20261212-143005-2.log");
  EXPECT_EQ(third.Path(), folder.Path() / "tmv-update-20261212-143005-3.log");
  EXPECT_TRUE(ReadFile(first.Path()).ends_with(" first run"));
  EXPECT_TRUE(ReadFile(second.Path()).ends_with(" second run"));
  EXPECT_TRUE(ReadFile(third.Path()).ends_with(" third run"));
}

TEST(TranscriptFile, AFolderThatCannotTakeItIsReportedAndTheConsoleKeepsItsCopy) {
  TempFolder folder;
  std::ostringstream console;
  platform::TranscriptFile file(&console, folder.Path() / "missing", "update", Started());
  file.Create();
  file.Stream() << "still shown";

  EXPECT_TRUE(file.Path().empty());
  EXPECT_TRUE(console.str().ends_with(" still shown")) << console.str();
  EXPECT_EQ(file.Notice(), "\r\nNo transcript file could be created in " + (folder.Path() / "missing").string() +
                               ": No such file or directory.\r\n");
}

// A full disk, played by a limit on the size of the files this process writes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int);
};

TEST(TranscriptFile, AWriteThatFailsLaterIsLoggedAndNothingIsWrittenAfterTheGap) {
  TempFolder folder;
  std::ostringstream console;
  platform::TranscriptFile file(&console, folder.Path(), "update", Started());
  file.Create();
  ScriptedOperator op;
  platform::SetTranscript(&file.Stream());
  {
    const FileSizeLimit full(fs::file_size(file.Path()) + 20);
    LogAppend("\r\nNow storing TMV540 state............................................");
  }
  const auto kept = fs::file_size(file.Path());
  LogAppend("\r\nTMV540 State stored.");
  platform::ServeUiRequests();
  platform::SetTranscript(nullptr);

  EXPECT_TRUE(std::regex_match(
      file.Notice(), std::regex("\r\nThe transcript file " + file.Path().string() +
                                R"( could not be written from \d\d:\d\d:\d\d on: File too large\. It ends there\.)"
                                "\r\n")))
      << file.Notice();
  // The log says so, once; the console keeps everything; the file stops where the disk was full.
  EXPECT_TRUE(op.Log().ends_with(file.Notice())) << op.Log();
  EXPECT_EQ(op.Log().find("could not be written"), op.Log().rfind("could not be written"));
  EXPECT_NE(console.str().find(" TMV540 State stored.\n"), std::string::npos);
  EXPECT_EQ(fs::file_size(file.Path()), kept);
  EXPECT_TRUE(console.str().starts_with(ReadFile(file.Path())));
}

}  // namespace
