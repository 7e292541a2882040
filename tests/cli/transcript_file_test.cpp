// Every run keeps its transcript in a file of its own: the same bytes as the console's copy,
// under a name that no other run, not even one started in the same second, can take from it.
#include "platform/transcript_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "scripted_operator.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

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

TEST(TranscriptFile, GetsWhatTheConsoleGets) {
  TempFolder folder;
  std::ostringstream console;
  platform::TranscriptFile file(&console, folder.Path(), Started());
  ScriptedOperator op;
  op.Answer("Erase TMV540 Firmware?", IDYES);
  platform::SetTranscript(&file.Stream());
  LogAppend("\r\nUsing COM1...\r\n");
  MessageBox("Erase?", "Erase TMV540 Firmware?", MB_YESNO);
  file.Stream() << '\0' << "tail";
  platform::SetTranscript(nullptr);

  EXPECT_EQ(file.Path(), folder.Path() / "tmv-update-20261212-143005.log");
  EXPECT_NE(console.str().find("[answer: Yes]"), std::string::npos) << console.str();
  EXPECT_EQ(ReadFile(file.Path()), console.str());
  EXPECT_EQ(file.Notice(), "\r\nThe transcript of this run is kept in " + file.Path().string() + ".\r\n");
}

TEST(TranscriptFile, TwoRunsInTheSameSecondKeepTwoFiles) {
  TempFolder folder;
  platform::TranscriptFile first(nullptr, folder.Path(), Started());
  platform::TranscriptFile second(nullptr, folder.Path(), Started());
  platform::TranscriptFile third(nullptr, folder.Path(), Started());
  first.Stream() << "first run";
  second.Stream() << "second run";
  third.Stream() << "third run";

  EXPECT_EQ(second.Path(), folder.Path() / "tmv-update-20261212-143005-2.log");
  EXPECT_EQ(third.Path(), folder.Path() / "tmv-update-20261212-143005-3.log");
  EXPECT_EQ(ReadFile(first.Path()), "first run");
  EXPECT_EQ(ReadFile(second.Path()), "second run");
  EXPECT_EQ(ReadFile(third.Path()), "third run");
}

TEST(TranscriptFile, AFolderThatCannotTakeItIsReportedAndTheConsoleKeepsItsCopy) {
  TempFolder folder;
  std::ostringstream console;
  platform::TranscriptFile file(&console, folder.Path() / "missing", Started());
  file.Stream() << "still shown";

  EXPECT_TRUE(file.Path().empty());
  EXPECT_EQ(console.str(), "still shown");
  EXPECT_EQ(file.Notice(), "\r\nNo transcript file could be created in " + (folder.Path() / "missing").string() +
                               ": No such file or directory.\r\n");
}

}  // namespace
