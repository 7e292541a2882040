#include "platform/qt/qt_operator.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <memory>

#include "platform/qt/display_text.h"
#include "platform/qt/message_box.h"

namespace platform {

QtOperator::QtOperator(QtOperatorWidgets widgets) : widgets_(std::move(widgets)) {}

void QtOperator::AppendToLog(std::string_view text) {
  QPlainTextEdit* log = widgets_.log ? widgets_.log() : nullptr;
  if (!log) return;
  if (!text.empty() && text.front() == '\n' && crLog_ == log) text.remove_prefix(1);
  // The record goes on at its end whatever the operator has clicked or selected.
  QTextCursor end(log->document());
  end.movePosition(QTextCursor::End);
  end.insertText(DisplayText(text));
  crLog_ = !text.empty() && text.back() == '\r' ? log : nullptr;
}

void FollowLogEnd(QPlainTextEdit* log) {
  QScrollBar* scroll = log->verticalScrollBar();
  auto following = std::make_shared<bool>(true);
  QObject::connect(scroll, &QScrollBar::valueChanged, log,
                   [scroll, following](int value) { *following = value == scroll->maximum(); });
  // More text, or less room (the strip's large instructions take some), moves the end down.
  QObject::connect(scroll, &QScrollBar::rangeChanged, log, [scroll, following](int, int maximum) {
    if (*following) scroll->setValue(maximum);
  });
}

// The window shows every box alike: what a box means is the operator's to read.
int QtOperator::ShowMessageBox(Question /*kind*/, std::string_view text, std::string_view caption, unsigned flags) {
  return RunMessageBox(QApplication::activeWindow(), text, caption, flags);
}

void QtOperator::ShowProgress(const Progress& progress) {
  if (widgets_.progress) widgets_.progress(progress);
}

bool QtOperator::ShowSerialNumberDialog() { return widgets_.serialNumberDialog()->exec() == QDialog::Accepted; }

int QtOperator::ChooseFromList(Question /*kind*/, std::string_view caption, std::string_view text,
                               const std::vector<std::string>& items) {
  QStringList shown;
  for (const auto& item : items) shown << DisplayText(item);
  bool ok = false;
  const QString chosen = QInputDialog::getItem(QApplication::activeWindow(), DisplayText(caption), DisplayText(text),
                                               shown, 0, false, &ok);
  return ok ? static_cast<int>(shown.indexOf(chosen)) : -1;
}

std::string QtOperator::SerialNumberEntry() { return SystemText(widgets_.serialNumberEdit()->text()); }

std::string QtOperator::SerialNumberDialogText() {
  QStringList lines;
  for (const QLabel* label : widgets_.serialNumberDialog()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (!label->text().isEmpty()) lines << label->text();
  return SystemText(lines.join(QLatin1Char('\n')));
}

void QtOperator::EndApplication() {
  ended_ = true;
  // Queued, so the handler that asked returns first; before the loop has started this does
  // nothing, and main() sees Ended() instead.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace platform
