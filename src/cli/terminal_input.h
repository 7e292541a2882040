#pragma once
// The operator's answers, read a line at a time on the UI thread while it goes on serving the
// worker's requests, so the log keeps coming while a question waits. They come from standard
// input, or, for the questions --yes leaves to the operator, from the controlling terminal
// whatever standard input holds. A question is never left waiting unseen: a run in the background
// of its shell, or one without a terminal to ask on, is told so and the question stays unanswered.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class TerminalInput {
 public:
  enum class Source { StandardInput, ControllingTerminal };
  // Why no answer can come.
  enum class Obstacle { None, NoTerminal, Background, Ended };

  explicit TerminalInput(Source source);
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // Why a question cannot be answered now; None when it can.
  Obstacle CannotAnswer() const;

  // One line, without its end. Nothing (std::nullopt) when no line can come (CannotAnswer() says
  // why), or as soon as `dropped()` holds after the requests served meanwhile; `served()` runs
  // after each such serve.
  std::optional<std::string> ReadLine(const std::function<bool()>& dropped, const std::function<void()>& served);

  // True when the answers are typed on the terminal standard output shows: they are seen there as
  // they are typed.
  bool EchoedOnOutput() const { return echoedOnOutput_; }
  // Shows `text` on the terminal the answers are typed on, when that is not standard output (whose
  // copy may go to a file), even from the background.
  void ShowOnTerminal(std::string_view text);

 private:
  bool InBackground() const;

  int wakeFd_ = -1;
  int fd_ = -1;
  bool ownFd_ = false;
  bool terminal_ = false;
  int showFd_ = -1;
  bool echoedOnOutput_ = false;
  bool ended_ = false;
  std::string pending_;
};
