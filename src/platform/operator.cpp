#include "platform/operator.h"

#include <mutex>
#include <optional>
#include <ostream>
#include <utility>

#include "platform/clock.h"
#include "platform/printable_text.h"
#include "platform/ui_thread.h"

namespace platform {
namespace {
Operator* installedOperator = nullptr;
std::ostream* transcript = nullptr;

// A worker that has been cut off from its port must not put boxes in front of the operator, who
// has already moved on (picked the port again, or closed the window). The calling thread's token
// is taken on that thread, and asked on the UI thread when the box is due: a stop that came while
// the request waited then counts too.
class Abandonment {
 public:
  Abandonment() : token_(ThreadWaitToken()) {}
  bool Now() const { return token_ && token_->Cancelled(); }

 private:
  WaitToken* token_;
};

const char* AnswerName(int answer) {
  switch (answer) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
    case IDNOANSWER:
      return "no answer";
    default:
      return "?";
  }
}

void Record(std::string_view text) {
  if (!transcript) return;
  *transcript << text;
  transcript->flush();
}

void RecordBox(std::string_view caption, std::string_view text, std::string_view answer) {
  if (!transcript) return;
  *transcript << "\n[box \"" << caption << "\"]\n" << text << "\n[answer: " << answer << "]\n";
  transcript->flush();
}
}  // namespace

void InstallOperator(Operator* op) { installedOperator = op; }
void SetTranscript(std::ostream* out) { transcript = out; }

int ClosedBoxAnswer(unsigned flags) {
  switch (flags & MB_BUTTONS) {
    case MB_OKCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}

}  // namespace platform

using namespace platform;

void LogAppend(std::string_view text) {
  // The one way the engine's texts, and the instrument's bytes among them, reach the operator.
  const std::string shown = PrintableText(text);
  RunOnUiThread([&] {
    Record(shown);
    installedOperator->AppendToLog(shown);
  });
}

void LogRestartHint() {
  std::string hint;
  RunOnUiThread([&] { hint = installedOperator->RestartHint(); });
  if (!hint.empty()) LogAppend(hint);
}

void RecordInTranscript(std::string_view text) {
  RunOnUiThread([&] { Record(text); });
}

int MessageBox(Question kind, std::string_view text, std::string_view caption, unsigned flags) {
  const Abandonment abandoned;
  const std::string boxText = PrintableText(text);
  int answer = ClosedBoxAnswer(flags);
  RunOnUiThread([&] {
    const bool unseen = abandoned.Now();
    if (!unseen) answer = installedOperator->ShowMessageBox(kind, boxText, caption, flags);
    RecordBox(caption, boxText, unseen ? "not shown, the update was stopped" : AnswerName(answer));
  });
  return answer;
}

bool ShowSnDialog() {
  const Abandonment abandoned;
  bool ok = false;
  RunOnUiThread([&] {
    if (abandoned.Now()) {
      RecordBox("Serial Number Entry", "", "not shown, the update was stopped");
      return;
    }
    ok = installedOperator->ShowSerialNumberDialog();
    const std::string entry = "entry \"" + installedOperator->SerialNumberEntry() + "\"";
    RecordBox("Serial Number Entry", installedOperator->SerialNumberDialogText(),
              ok ? "OK, " + entry : "closed without OK, " + entry);
  });
  return ok;
}

int ChooseFromList(Question kind, std::string_view caption, std::string_view text,
                   const std::vector<std::string>& items) {
  const Abandonment abandoned;
  const std::string listText = PrintableText(text);
  std::vector<std::string> listItems;
  listItems.reserve(items.size());
  for (const std::string& item : items) listItems.push_back(PrintableText(item));
  int chosen = -1;
  RunOnUiThread([&] {
    const bool unseen = abandoned.Now();
    if (!unseen) chosen = installedOperator->ChooseFromList(kind, caption, listText, listItems);
    if (chosen >= static_cast<int>(items.size())) chosen = -1;
    std::string shown(listText);
    for (const auto& item : listItems) shown += "\n  " + item;
    RecordBox(caption, shown, unseen ? "not shown, the update was stopped" : chosen < 0 ? "Cancel" : listItems[chosen]);
  });
  return chosen;
}

namespace {
// The latest report not yet shown, with the reporting thread's token.
std::mutex progressMutex;
std::optional<std::pair<Progress, WaitToken*>> pendingProgress;

void ShowPendingProgress() {
  std::optional<std::pair<Progress, WaitToken*>> latest;
  {
    std::lock_guard lock(progressMutex);
    latest.swap(pendingProgress);
  }
  // A worker cut off from its port would overwrite the state of the one that replaced it.
  if (!latest || !installedOperator || (latest->second && latest->second->Cancelled())) return;
  installedOperator->ShowProgress(latest->first);
}
}  // namespace

void ReportProgress(const Progress& progress) {
  // Posted, so the protocol's pace never waits for a window to repaint; a report that comes while
  // an earlier one waits takes its place.
  bool post = false;
  {
    std::lock_guard lock(progressMutex);
    post = !pendingProgress;
    pendingProgress.emplace(progress, ThreadWaitToken());
  }
  if (post) PostToUiThread(ShowPendingProgress);
}

void EndApplication() {
  RunOnUiThread([] { installedOperator->EndApplication(); });
}
