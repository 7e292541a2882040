#pragma once
// The operator at a terminal: the log is printed as it comes, every box is printed with its
// caption, its text and its buttons and answered with a letter (Enter: the default button; end of
// input: what Escape means), and the serial number dialog is a prompt with the dialog's rules.
// UI thread only; the free functions of operator.h bring every call there.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "cli/status_line.h"
#include "cli/terminal_input.h"
#include "platform/operator.h"

class TerminalOperator final : public platform::Operator {
 public:
  struct Settings {
    bool answerDefaults = false;          // --yes
    bool terminal = false;                // standard output is a terminal
    std::function<bool()> stopRequested;  // an open question is dropped once this holds
  };
  TerminalOperator(TerminalInput& input, StatusLine& status, Settings settings);

  void AppendToLog(std::string_view text) override;
  int ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags) override;
  bool ShowSerialNumberDialog() override;
  int ChooseFromList(std::string_view caption, std::string_view text, const std::vector<std::string>& items) override;
  std::string SerialNumberEntry() override { return entry_; }
  void EndApplication() override {}
  void ShowProgress(const platform::Progress& progress) override;

  // Output of the program's own, after the log.
  void Print(std::string_view text);

 private:
  // Asks until the answer is a line; nothing at the end of input or when the run is stopped.
  std::optional<std::string> Ask(const std::string& prompt);
  // Only the operator can answer these; --yes does not, and without a terminal nobody can.
  bool NeedsOperator(std::string_view caption, std::string& refusal) const;
  void Highlight(std::string_view instruction);
  void StartLine();

  TerminalInput& input_;
  StatusLine& status_;
  Settings settings_;
  std::string entry_;
  std::string lastInstruction_;
  bool atLineStart_ = true;
  bool pendingCr_ = false;
  bool printedSincePrompt_ = false;
};
