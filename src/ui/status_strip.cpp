#include "ui/status_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The bar counts in tenths of a percent, so that it moves within a firmware file.
constexpr int BarSteps = 1000;

QString TimeLeftText(int seconds) {
  return QStringLiteral("%1:%2 left").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

StatusStrip::StatusStrip(QWidget* parent)
    : QWidget(parent),
      Step(new QLabel(this)),
      TimeLeft(new QLabel(this)),
      Bar(new QProgressBar(this)),
      Instruction(new QLabel(this)) {
  Bar->setRange(0, BarSteps);
  Bar->setValue(0);
  // Nothing is underway until the first report.
  Bar->hide();
  TimeLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont large = Instruction->font();
  large.setPointSizeF(large.pointSizeF() * 1.4);
  large.setBold(true);
  Instruction->setFont(large);
  Instruction->setWordWrap(true);
  Instruction->hide();

  auto* stepRow = new QHBoxLayout;
  stepRow->addWidget(Step, 1);
  stepRow->addWidget(TimeLeft);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addLayout(stepRow);
  column->addWidget(Bar);
  column->addWidget(Instruction, 1);
  column->addStretch();
}

void StatusStrip::ShowProgress(const platform::Progress& progress) {
  Step->setText(QString::fromStdString(progress.step));
  Bar->setValue(static_cast<int>(std::lround(progress.done * BarSteps)));
  TimeLeft->setText(progress.secondsLeft > 0 ? TimeLeftText(progress.secondsLeft) : QString());
  // The instruction takes the bar's place until the instrument answers. A report without a step
  // ends an update that never began its work: the strip is blank again, as before it.
  const bool operatorsTurn = !progress.instruction.empty();
  Instruction->setText(QString::fromStdString(progress.instruction));
  Instruction->setVisible(operatorsTurn);
  Bar->setVisible(!operatorsTurn && !progress.step.empty());
}
