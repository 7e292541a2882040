#pragma once
// Lines typed on standard input, read on the UI thread while it goes on serving the worker's
// requests, so the log keeps coming while a question waits for its answer.
#include <functional>
#include <optional>
#include <string>

class TerminalInput {
 public:
  TerminalInput();
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // One line, without its end. Nothing (std::nullopt) at the end of input, or as soon as
  // `dropped()` holds after the requests served meanwhile; `served()` runs after each such serve.
  std::optional<std::string> ReadLine(const std::function<bool()>& dropped, const std::function<void()>& served);

  bool IsTerminal() const { return terminal_; }

 private:
  int wakeFd_ = -1;
  bool terminal_ = false;
  bool ended_ = false;
  std::string pending_;
};
