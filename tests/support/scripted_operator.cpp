/*
 * Plays the window's operator for the engine. The constructor marks the calling thread as the UI
 * thread and installs the object, so it must be built on the test's thread before a worker asks
 * anything; the destructor uninstalls it. Boxes and lists take answers from per-kind queues
 * through Next, which first runs a WhenShown cue; the serial number dialog takes them from
 * dialogAnswers_; log appends fire WhenLogged cues. Anything asked without a scripted answer is
 * recorded in unexpected_ and answered as closed or cancelled.
 */
#include "scripted_operator.h"

#include "engine/port_connection.h"
#include "platform/ui_thread.h"

ScriptedOperator::ScriptedOperator() {
  platform::MarkUiThread();
  platform::InstallOperator(this);
}

ScriptedOperator::~ScriptedOperator() { platform::InstallOperator(nullptr); }

void ScriptedOperator::Answer(platform::Question kind, int answer) { answers_[kind].push_back(answer); }

void ScriptedOperator::EnterSerialNumber(const std::string& entry) { dialogAnswers_.emplace_back(true, entry); }

void ScriptedOperator::CloseSerialNumberDialog() { dialogAnswers_.emplace_back(false, std::string()); }

void ScriptedOperator::WhenLogged(std::string text, std::function<void()> action) {
  cues_.emplace_back(std::move(text), std::move(action));
}

void ScriptedOperator::AppendToLog(std::string_view text) {
  log_ += text;
  appends_.emplace_back(text);
  // Only the front cue is checked, and against the whole append: an append that merely contains
  // the text, or matches a later cue, fires nothing.
  if (cues_.empty() || cues_.front().first != text) return;
  // The cue is taken off before its action runs, so an action that adds cues or logs again sees
  // the queue already advanced.
  auto action = std::move(cues_.front().second);
  cues_.pop_front();
  action();
}

void ScriptedOperator::Choose(platform::Question kind, int index) { choices_[kind].push_back(index); }

void ScriptedOperator::WhenShown(platform::Question kind, std::function<void()> action) {
  shownCues_.emplace_back(kind, std::move(action));
}

int ScriptedOperator::Next(std::map<platform::Question, std::deque<int>>& queue, platform::Question kind,
                           std::string_view caption, int unanswered) {
  // A shown cue fires only when it is at the front and of this kind; a box of another kind leaves
  // it waiting.
  if (!shownCues_.empty() && shownCues_.front().first == kind) {
    auto action = std::move(shownCues_.front().second);
    shownCues_.pop_front();
    action();
  }
  // operator[] makes an empty queue for a kind never scripted, which then counts as unanswered.
  auto& answers = queue[kind];
  if (answers.empty()) {
    unexpected_.emplace_back(caption);
    return unanswered;
  }
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

int ScriptedOperator::ShowMessageBox(platform::Question kind, std::string_view text, std::string_view caption,
                                     unsigned flags) {
  // Unscripted, the box gets the answer that closing its frame gives for these flags.
  const int answer = Next(answers_, kind, caption, platform::ClosedBoxAnswer(flags));
  boxes_.push_back({kind, std::string(caption), std::string(text), flags, answer});
  return answer;
}

int ScriptedOperator::ChooseFromList(platform::Question kind, std::string_view caption, std::string_view text,
                                     const std::vector<std::string>& items) {
  const int chosen = Next(choices_, kind, caption, -1);
  std::string shown(text);
  for (const auto& item : items) shown += "\n" + item;
  lists_.push_back({kind, std::string(caption), shown, 0, chosen});
  return chosen;
}

bool ScriptedOperator::ShowSerialNumberDialog() {
  // Counted whether or not an answer was scripted.
  ++dialogs_;
  if (dialogAnswers_.empty()) {
    unexpected_.emplace_back("Serial Number Entry");
    return false;
  }
  auto [ok, entry] = dialogAnswers_.front();
  dialogAnswers_.pop_front();
  // A dialog closed by its frame leaves entry_ as it was.
  if (!ok) return false;
  entry_ = entry;
  StoreSerialNumberEntry(entry);
  return true;
}
