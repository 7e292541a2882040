/*
 * Helpers that turn the program's raw terminal output into the text a technician would read, and
 * that answer its boxes by waiting for a caption and prompt before typing.
 */
#include "screen_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <utility>

std::string BoxOpens(const std::string& caption) { return "--- " + caption + " ---"; }

void AtBox(CliProcess& cli, const std::string& caption, const std::string& keys) {
  ASSERT_TRUE(cli.WaitFor(BoxOpens(caption))) << cli.Output();
  ASSERT_TRUE(cli.WaitFor(Prompt)) << cli.Output();
  cli.Type(keys);
}

std::string WithoutStatusLine(const std::string& output) {
  // Each status line redraw is wrapped in ESC 7 and ESC 8; the whole block, with its CSI sequences
  // and text, is removed.
  return std::regex_replace(output, std::regex("\0337[^\033]*(\033\\[[0-9;]*[A-Za-z][^\033]*)*\0338"), "");
}

std::vector<std::string> ScreenLines(const std::string& output) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : std::regex_replace(WithoutStatusLine(output), std::regex("\033\\[[0-9;]*[A-Za-z]"), "")) {
    if (c == '\n') {
      lines.push_back(std::exchange(line, {}));
    } else if (c != '\r') {
      line += c;
    }
  }
  // The last line is kept even when empty, so output ending in a newline yields a final empty
  // line.
  lines.push_back(line);
  return lines;
}

std::string Unbroken(const std::string& output) {
  std::string text;
  for (const char c : WithoutStatusLine(output)) {
    const bool lineEnd = c == '\r' || c == '\n';
    // Any run of '\r' and '\n' becomes one '\n', later a blank: "a\r\nb" gives "a b".
    if (!lineEnd)
      text += c;
    else if (text.empty() || text.back() != '\n')
      text += '\n';
  }
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search restarts after each match, so overlaps are not counted: "aaa" holds "aa" once.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}
