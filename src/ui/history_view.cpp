/*
 * Lists kept run records one row each, showing date, serial number, operation, firmware before and
 * after, and outcome. The operator can save a selected sound record as a PDF. Each row keeps its
 * index into records_, and Selected maps a single selected row back to its record. Every selection
 * change runs ShowSelection, which enables Save as PDF and fills the Details label. A damaged
 * record shows only its damage, never its contents, and cannot be saved.
 */
#include "ui/history_view.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/qt/display_text.h"
#include "ui/record_saving.h"

namespace {

// The record's index in the view's list, in its row.
constexpr int RecordIndexRole = Qt::UserRole;
// The last column, where a damaged record's damage is shown in dark red.
constexpr int OutcomeColumn = 5;

// A missing or empty value shows as "-", so no cell is left blank.
QString Cell(const std::optional<std::string>& text) {
  return text && !text->empty() ? platform::OneLineText(*text) : QStringLiteral("-");
}

}  // namespace

THistoryView::THistoryView(std::vector<tmv::KeptRecord> records, QWidget* parent)
    : QWidget(parent), records_(std::move(records)) {
  List = new QTreeWidget(this);
  List->setRootIsDecorated(false);
  List->setHeaderLabels({QStringLiteral("Date"), QStringLiteral("Serial number"), QStringLiteral("Operation"),
                         QStringLiteral("Firmware before"), QStringLiteral("Firmware after"),
                         QStringLiteral("Outcome")});
  for (std::size_t index = 0; index < records_.size(); ++index) {
    const tmv::KeptRecord& kept = records_[index];
    // What a damaged record says is not shown: it may not be what was kept.
    const tmv::RunRecord* r = kept.record && kept.damage.empty() ? &*kept.record : nullptr;
    // With no usable record every cell reads "-", and the Outcome column gives the damage instead.
    auto* row = new QTreeWidgetItem(
        List, {r ? Cell(tmv::ListedDate(*r)) : QStringLiteral("-"), r ? Cell(r->serialNumber) : QStringLiteral("-"),
               r ? Cell(r->operation) : QStringLiteral("-"),
               r ? Cell(tmv::ListedVersion(r->firmwareBefore)) : QStringLiteral("-"),
               r ? Cell(tmv::ListedVersion(r->firmwareAfter)) : QStringLiteral("-"),
               r ? Cell(r->outcome) : "damaged: " + platform::OneLineText(kept.damage)});
    // The row keeps its position in records_, which is how Selected finds the record again.
    row->setData(0, RecordIndexRole, static_cast<int>(index));
    if (!r) row->setForeground(OutcomeColumn, QColor(Qt::darkRed));
    for (int column = 0; column < List->columnCount(); ++column) row->setToolTip(column, row->text(column));
  }
  for (int column = 0; column < List->columnCount(); ++column) List->resizeColumnToContents(column);

  SavePdf = new QPushButton(QStringLiteral("Save as &PDF..."), this);
  SavePdf->setAutoDefault(false);
  connect(SavePdf, &QPushButton::clicked, this, [this] {
    // The damage is checked again at click time, so only a sound record's path reaches
    // AskToSaveRecordPdf.
    if (const tmv::KeptRecord* kept = Selected(); kept && kept->damage.empty()) AskToSaveRecordPdf(this, kept->path);
  });
  Details = new QLabel(this);
  Details->setWordWrap(true);
  Details->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SavePdf);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(List, 1);
  layout->addLayout(buttons);
  layout->addWidget(Details);

  connect(List, &QTreeWidget::itemSelectionChanged, this, &THistoryView::ShowSelection);
  // Nothing is selected yet, so Save as PDF starts disabled and Details shows the hint or says the
  // history is empty.
  ShowSelection();
}

const tmv::KeptRecord* THistoryView::Selected() const {
  const QList<QTreeWidgetItem*> selected = List->selectedItems();
  // Anything but exactly one selected row gives null, which disables Save as PDF.
  return selected.size() == 1 ? &records_[selected[0]->data(0, RecordIndexRole).toInt()] : nullptr;
}

void THistoryView::ShowSelection() {
  const tmv::KeptRecord* kept = Selected();
  SavePdf->setEnabled(kept && kept->damage.empty());
  // There are three cases. With no selection Details gives a hint, or says no record was kept if
  // the list is empty. A damaged record gives its path and damage. A sound one gives its id, exit
  // status and path.
  if (!kept)
    Details->setText(records_.empty() ? QStringLiteral("No run has kept a record here yet.")
                                      : QStringLiteral("Select a record to save it as a PDF."));
  else if (!kept->damage.empty())
    Details->setText(QStringLiteral("The record %1 is damaged: %2. It is never shown as good nor printed.")
                         .arg(platform::OneLineText(kept->path), platform::OneLineText(kept->damage)));
  else
    Details->setText(QStringLiteral("Record %1 (exit status %2), kept in %3.")
                         .arg(platform::OneLineText(kept->record->id))
                         .arg(kept->record->exitStatus)
                         .arg(platform::OneLineText(kept->path)));
}
