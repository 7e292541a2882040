#pragma once
// The strip under the log: the update's stage and step, one bar for the whole update and the
// time left. While the instrument waits for the operator, the instruction in large text instead.
// Blank while no update is underway.
#include <QWidget>

#include "platform/operator.h"

class QLabel;
class QProgressBar;

class StatusStrip : public QWidget {
 public:
  explicit StatusStrip(QWidget* parent = nullptr);

  void ShowProgress(const platform::Progress& progress);

  QLabel* Step;
  QLabel* TimeLeft;
  QProgressBar* Bar;
  QLabel* Instruction;
};
