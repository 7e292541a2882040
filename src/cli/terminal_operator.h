#pragma once
// The operator at a terminal: the log is printed as it comes, every box is printed with its
// caption, its text and its buttons and answered with a letter (Enter: the default button), and
// the serial number dialog is a prompt with the dialog's rules. A question that cannot be answered
// (the input has ended, no terminal, a run in the background) stays unanswered: IDNOANSWER, and
// the line printed says so. While a question waits, the log holds its lines and prints them once
// it is answered, so the two never mix; a question asked meanwhile (the stop question) takes the
// screen, and the one it interrupted is shown again after it.
// UI thread only; the free functions of operator.h bring every call there.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/status_line.h"
#include "cli/terminal_input.h"
#include "engine/operation.h"
#include "engine/run_words.h"
#include "platform/operator.h"

class TerminalOperator final : public platform::Operator {
 public:
  struct Settings {
    bool answerDefaults = false;  // --yes
    int rows = 0;                 // of the terminal on standard output; 0: it is none
    int columns = 0;
    std::string port;  // the instrument's, as the command line names it
    Operation operation = Operation::Update;
    std::function<bool()> stopRequested;  // an open question is dropped once this holds
  };
  TerminalOperator(Console& console, TerminalInput& input, Settings settings);

  void AppendToLog(std::string_view text) override;
  int ShowMessageBox(platform::Question kind, std::string_view text, std::string_view caption, unsigned flags) override;
  bool ShowSerialNumberDialog() override;
  int ChooseFromList(platform::Question kind, std::string_view caption, std::string_view text,
                     const std::vector<std::string>& items) override;
  std::string SerialNumberEntry() override { return entry_; }
  void EndApplication() override {}
  std::string RestartHint() override;
  void ShowProgress(const platform::Progress& progress) override;

  // True when the last question was left unanswered because nobody could answer it.
  bool LeftUnanswered() const { return leftUnanswered_; }

  // The terminal on standard output has been resized, or the run goes on after Ctrl-Z: the status
  // line is fitted and drawn again.
  void Resize(int rows, int columns);
  // Ctrl-Z: the screen is left as a shell expects it, and the shell takes it; a question waiting
  // then is shown again once the run goes on.
  void Suspend() {
    status_.Release();
    ++screenTaken_;
  }

 private:
  class Asking;
  struct Asked {
    platform::Question kind{};
    std::string caption{};
    std::string shown{};           // caption and text, or the list
    std::string prompt{};          // what the answer is typed after
    std::string note{};            // said with the answer taken ("the answer changes nothing")
    std::string unansweredNote{};  // said when no answer comes
  };
  struct Reply {
    // The answer taken from a line, as it is printed; nothing when the line is no answer.
    std::function<std::optional<std::string>(const std::string&)> take;
    const char* retry;  // what to do instead
  };

  // Shows the question and asks until `reply` takes a line; false when no line came (the run is
  // being stopped, or nobody could answer: the line printed says which).
  bool AskUntilTaken(const Asked& question, const Reply& reply);
  // Prompts once; nothing when no line can come or the run is stopped.
  std::optional<std::string> Ask(const Asked& question);
  void Unanswered(const Asked& question);
  // Log text: printed, or held while a question waits. `forTerminal` goes to the terminal the
  // answers are typed on, when that is not standard output.
  void Log(const std::string& text, const std::string& forTerminal = {});
  bool LogAtLineStart() const;
  // Printed at once; Show() also on the terminal the answers are typed on.
  void Print(std::string_view text);
  void Show(std::string_view text);
  void StartLine();
  void Highlight(std::string_view instruction);
  void WriteStatus(std::string_view text);
  // What the run is called in the operator's words: "update", "backup"...
  std::string RunName() const { return tmv::OperationName(settings_.operation); }

  Console& console_;
  TerminalInput& input_;
  Settings settings_;
  StatusLine status_;
  std::string entry_;
  bool atLineStart_ = true;
  bool pendingCr_ = false;
  int asking_ = 0;       // questions waiting, one inside the other
  int screenTaken_ = 0;  // how often a question, or the shell after Ctrl-Z, took the screen
  std::string held_;
  std::string heldForTerminal_;
  bool leftUnanswered_ = false;
  // The instruction framed last, so each is framed once.
  std::string lastInstruction_;
};
