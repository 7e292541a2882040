// The operator's answers read while the UI thread keeps serving the worker: a question asked by a
// request served meanwhile (the stop question) must be noticed, so the interrupted question is
// shown again, whichever wait served it.
#include "cli/terminal_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ui_thread.h"

namespace {

// Standard input replaced by a pipe for the test's lifetime.
class PipedStandardInput {
 public:
  PipedStandardInput() {
    EXPECT_EQ(pipe(ends_), 0);
    saved_ = dup(STDIN_FILENO);
    dup2(ends_[0], STDIN_FILENO);
  }
  ~PipedStandardInput() {
    dup2(saved_, STDIN_FILENO);
    for (const int fd : {saved_, ends_[0], ends_[1]}) close(fd);
  }
  PipedStandardInput(const PipedStandardInput&) = delete;
  PipedStandardInput& operator=(const PipedStandardInput&) = delete;

  void Type(std::string_view keys) { ASSERT_EQ(write(ends_[1], keys.data(), keys.size()), ssize_t(keys.size())); }

 private:
  int ends_[2] = {-1, -1};
  int saved_ = -1;
};

// A request that waits before the first read, with no wake-up of its own to announce it (it came
// in while another read took the wake-up): the reader still learns that it was served.
TEST(TerminalInput, EveryServedRequestIsReportedBeforeTheLineIsTaken) {
  PipedStandardInput input;
  int asked = 0;
  platform::PostToUiThread([&] { ++asked; });
  TerminalInput reader(TerminalInput::Source::StandardInput);
  input.Type("n\n");

  int askedWhenServed = 0;
  const auto line = reader.ReadLine([] { return false; }, [&] { askedWhenServed = asked; });
  EXPECT_EQ(line, "n");
  EXPECT_EQ(askedWhenServed, 1);
}

}  // namespace
