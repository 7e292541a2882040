#pragma once
// The operator, played by a test: boxes are answered from a script, the serial number dialog is
// filled in or closed, and the log is collected. The test's own thread becomes the UI thread.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/operator.h"

// The window's closing hint: the engine's tests play the window's operator.
inline const std::string WindowRestartHint = "\r\nIf you need to restart TMV Update, re-select the COM port.";

class ScriptedOperator : public platform::Operator {
 public:
  struct Box {
    platform::Question kind;
    std::string caption;
    std::string text;
    unsigned flags;
    int answer;
  };
  struct ProgressEvent {
    platform::Progress progress;
    platform::Clock::time_point at;  // when it reached the screen
  };

  // Installs itself and marks the calling thread as the UI thread.
  ScriptedOperator();
  ~ScriptedOperator() override;

  // The next box of this kind gets `answer`. A box without a scripted answer is closed by its
  // frame and recorded as unexpected.
  void Answer(platform::Question kind, int answer);
  // The next list of this kind gets the item `index` chosen (-1: cancelled). A list without a
  // scripted choice is cancelled and recorded as unexpected.
  void Choose(platform::Question kind, int index);
  // The next serial number dialog is confirmed with `entry` typed into it.
  void EnterSerialNumber(const std::string& entry);
  // The next serial number dialog is closed by its frame.
  void CloseSerialNumberDialog();

  // When a later log append is exactly `text`, `action` runs on the UI thread while the worker
  // waits for the append. Cues are taken in the order given, each once.
  void WhenLogged(std::string text, std::function<void()> action);

  // When a box or list of this kind is shown, `action` runs on the UI thread before it is
  // answered. Cues are taken in the order given, each once.
  void WhenShown(platform::Question kind, std::function<void()> action);

  const std::string& Log() const { return log_; }
  // The log's appends, one entry each, in order.
  const std::vector<std::string>& Appends() const { return appends_; }
  const std::vector<Box>& Boxes() const { return boxes_; }
  // Every state of the update shown, in order.
  const std::vector<ProgressEvent>& ProgressEvents() const { return progress_; }
  // The lists shown; a list's `text` holds its items after its text, one a line.
  const std::vector<Box>& Lists() const { return lists_; }
  // Captions of boxes that came without a scripted answer.
  const std::vector<std::string>& Unexpected() const { return unexpected_; }
  int SerialNumberDialogs() const { return dialogs_; }
  bool Ended() const { return ended_; }

  void AppendToLog(std::string_view text) override;
  int ShowMessageBox(platform::Question kind, std::string_view text, std::string_view caption, unsigned flags) override;
  bool ShowSerialNumberDialog() override;
  int ChooseFromList(platform::Question kind, std::string_view caption, std::string_view text,
                     const std::vector<std::string>& items) override;
  std::string SerialNumberEntry() override { return entry_; }
  void EndApplication() override { ended_ = true; }
  std::string RestartHint() override { return WindowRestartHint; }
  void ShowProgress(const platform::Progress& progress) override {
    progress_.push_back({progress, platform::Clock::now()});
  }

 private:
  std::string log_;
  std::vector<std::string> appends_;
  std::deque<std::pair<std::string, std::function<void()>>> cues_;
  std::vector<Box> boxes_;
  std::vector<ProgressEvent> progress_;
  std::vector<Box> lists_;
  std::deque<std::pair<platform::Question, std::function<void()>>> shownCues_;
  std::vector<std::string> unexpected_;
  std::map<platform::Question, std::deque<int>> answers_;
  std::map<platform::Question, std::deque<int>> choices_;
  // The coming dialogs: confirmed with an entry (true), or closed by the frame (false).
  std::deque<std::pair<bool, std::string>> dialogAnswers_;
  std::string entry_;
  int dialogs_ = 0;
  bool ended_ = false;

  // The next scripted answer for `kind` from `queue`, or `unanswered`; runs a cue first. `caption`
  // is what an unexpected question is recorded as.
  int Next(std::map<platform::Question, std::deque<int>>& queue, platform::Question kind, std::string_view caption,
           int unanswered);
};
