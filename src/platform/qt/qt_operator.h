#pragma once
// The operator at a Qt screen: the log is a QPlainTextEdit, boxes are QMessageBoxes and the
// serial number dialog is a QDialog with a line edit. UI thread only; the free functions of
// operator.h bring every call there.
#include <QPointer>
#include <functional>

#include "platform/operator.h"

class QDialog;
class QLineEdit;
class QPlainTextEdit;

namespace platform {

// Looked up at each call: the window and the dialog are created after the operator is
// installed, and the window already writes to its log while it is being created.
struct QtOperatorWidgets {
  std::function<QPlainTextEdit*()> log = {};
  std::function<QDialog*()> serialNumberDialog = {};
  std::function<QLineEdit*()> serialNumberEdit = {};
  std::function<void(const Progress&)> progress = {};  // where the update's state is shown, if anywhere
};

// Keeps the view of `log` at its end while the operator has not scrolled back to read, whatever
// changes its length or its size; scrolled back to the end, the view follows again.
void FollowLogEnd(QPlainTextEdit* log);

class QtOperator final : public Operator {
 public:
  explicit QtOperator(QtOperatorWidgets widgets);

  void AppendToLog(std::string_view text) override;
  int ShowMessageBox(Question kind, std::string_view text, std::string_view caption, unsigned flags) override;
  bool ShowSerialNumberDialog() override;
  int ChooseFromList(Question kind, std::string_view caption, std::string_view text,
                     const std::vector<std::string>& items) override;
  std::string SerialNumberEntry() override;
  // The dialog's labels that say something, in the order they were created.
  std::string SerialNumberDialogText() override;
  void EndApplication() override;
  // The window's: its port menu starts another run.
  std::string RestartHint() override { return "\r\nIf you need to restart TMV Update, re-select the COM port."; }
  void ShowProgress(const Progress& progress) override;

  // True once EndApplication() was called; main() then does not start the event loop.
  bool Ended() const { return ended_; }

 private:
  QtOperatorWidgets widgets_;
  bool ended_ = false;
  // The log whose last text ended with a CR: an LF that opens its next text completes the same
  // line break (replies arrive in arbitrary pieces).
  QPointer<QPlainTextEdit> crLog_;
};

}  // namespace platform
