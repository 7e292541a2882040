/*
 * Builds the Backups dialog. It has a Backups tab that lists each archived backup in the order
 * given, one row each, and a History tab that holds a THistoryView of the kept records, with one
 * Close button below both tabs. Each row carries its index into backups_, so Selected maps the
 * selected rows back to backups in list order. Every selection change runs ShowSelection, which
 * enables the buttons and fills the Differences pane. Compare... and Restore... store an
 * OperationRequest in chosen_ and accept the dialog, while Close rejects it and leaves chosen_
 * empty.
 */
#include "ui/backups_dialog.h"

#include <QColor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <string>

#include "engine/held_backup.h"
#include "engine/value_comparison.h"
#include "platform/operator.h"
#include "platform/qt/display_text.h"
#include "ui/history_view.h"

namespace {

// The backup's index in the dialog's list, in its row.
constexpr int IndexRole = Qt::UserRole;
// The column that says whether a backup's files are sound.
constexpr int FilesColumn = 4;

// Every text taken from a backup passes through platform::DisplayText before it is shown.
QString Text(const std::string& text) { return platform::DisplayText(text); }

// A backup with no recorded time reads as "made at an unknown time" rather than leaving a gap.
QString Described(const tmv::ArchivedBackup& backup) {
  return QStringLiteral("serial number %1, made %2, in %3")
      .arg(Text(backup.serialNumber), Text(backup.made.empty() ? "at an unknown time" : backup.made),
           Text(backup.folder));
}

// Shared by the two-selection and the one-selection cases of ShowSelection.
QString Damaged(const tmv::ArchivedBackup& backup) {
  return QStringLiteral("The backup in %1 is damaged: %2. It is never compared with or restored.")
      .arg(Text(backup.folder), Text(backup.damage));
}

// The values that differ between two backups, the older called first.
QString DifferencesText(const tmv::ArchivedBackup& first, const tmv::ArchivedBackup& second) {
  HeldBackup a;
  HeldBackup b;
  std::string error;
  // The second backup is loaded only if the first one loaded, so error holds the first failure.
  // Either failure replaces the whole text with that error and a full stop.
  if (!tmv::LoadArchivedBackup(first, a, error) || !tmv::LoadArchivedBackup(second, b, error)) return Text(error + ".");
  QString text = QStringLiteral("First:  %1\nSecond: %2\n\n").arg(Described(first), Described(second));
  // The labels "first" and "second" match the two header lines above.
  const std::vector<std::string> lines = tmv::BackupDifferences(a, b, "first", "second");
  if (lines.empty()) return text + QStringLiteral("No value differs.");
  // The heading follows the count: one line gives "1 value differs:", three give "3 values
  // differ:".
  text +=
      lines.size() == 1 ? QStringLiteral("1 value differs:") : QStringLiteral("%1 values differ:").arg(lines.size());
  for (const std::string& line : lines) text += Text(line);
  return text;
}

}  // namespace

TBackupsDialog::TBackupsDialog(std::vector<tmv::ArchivedBackup> backups, std::vector<tmv::KeptRecord> records,
                               const QString& archive, QWidget* parent)
    : QDialog(parent), backups_(std::move(backups)) {
  setWindowTitle(QStringLiteral("Backups"));
  // The Backups page is added first, so it is the tab shown when the dialog opens.
  Views = new QTabWidget(this);
  auto* backupsPage = new QWidget(Views);
  History = new THistoryView(std::move(records), Views);
  Views->addTab(backupsPage, QStringLiteral("&Backups"));
  Views->addTab(History, QStringLiteral("&History"));

  // With no backups the label says so; otherwise it names the archive and the order of the list.
  Place = new QLabel(backups_.empty() ? QStringLiteral("No backups in %1 yet.").arg(archive)
                                      : QStringLiteral("The backups in %1, newest first:").arg(archive),
                     backupsPage);
  Place->setWordWrap(true);

  List = new QTreeWidget(backupsPage);
  List->setRootIsDecorated(false);
  List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  List->setHeaderLabels({QStringLiteral("Serial number"), QStringLiteral("Made"), QStringLiteral("Firmware"),
                         QStringLiteral("Folder"), QStringLiteral("Files")});
  for (std::size_t index = 0; index < backups_.size(); ++index) {
    const tmv::ArchivedBackup& backup = backups_[index];
    // A backup counts as sound only when it reports no damage.
    const bool sound = backup.damage.empty();
    auto* row = new QTreeWidgetItem(
        List, {platform::OneLineText(backup.serialNumber), platform::OneLineText(backup.made),
               platform::OneLineText(backup.firmware), Text(backup.folder),
               sound ? QStringLiteral("sound") : "damaged: " + platform::OneLineText(backup.damage)});
    // The row keeps its position in backups_, which is how Selected finds the backup again.
    row->setData(0, IndexRole, static_cast<int>(index));
    // Only the Files cell turns dark red, marking the damage without hiding the other columns.
    if (!sound) row->setForeground(FilesColumn, QColor(Qt::darkRed));
    // Tooltips repeat each cell's text, so a column narrower than its text still shows it on
    // hover.
    for (int column = 0; column < List->columnCount(); ++column) row->setToolTip(column, row->text(column));
  }
  for (int column = 0; column < List->columnCount(); ++column) List->resizeColumnToContents(column);

  OpenFolder = new QPushButton(QStringLiteral("&Open folder"), backupsPage);
  Compare = new QPushButton(QStringLiteral("&Compare..."), backupsPage);
  Restore = new QPushButton(QStringLiteral("&Restore..."), backupsPage);
  // Parented to the dialog rather than the page, so it sits outside the tabs.
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  // With autoDefault off, pressing Return does not press whichever of these buttons has focus,
  // such as Restore.
  for (QPushButton* button : {OpenFolder, Compare, Restore, close}) button->setAutoDefault(false);
  connect(OpenFolder, &QPushButton::clicked, this, &TBackupsDialog::OpenSelectedFolder);
  // A double-click takes the same path as Open folder and acts only when exactly one row is
  // selected.
  connect(List, &QTreeWidget::itemDoubleClicked, this, &TBackupsDialog::OpenSelectedFolder);
  connect(Compare, &QPushButton::clicked, this, [this] { Choose(Operation::Compare); });
  connect(Restore, &QPushButton::clicked, this, [this] { Choose(Operation::Restore); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  Differences = new QPlainTextEdit(backupsPage);
  Differences->setReadOnly(true);
  Differences->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {OpenFolder, Compare, Restore}) buttons->addWidget(button);
  buttons->addStretch();
  auto* page = new QVBoxLayout(backupsPage);
  page->addWidget(Place);
  page->addWidget(List, 1);
  page->addLayout(buttons);
  page->addWidget(Differences, 1);
  // Close closes the dialog, whichever view is shown.
  auto* closing = new QHBoxLayout;
  closing->addStretch();
  closing->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Views, 1);
  layout->addLayout(closing);
  resize(900, 560);

  connect(List, &QTreeWidget::itemSelectionChanged, this, &TBackupsDialog::ShowSelection);
  // Nothing is selected yet, so every button starts disabled and the pane shows the hint.
  ShowSelection();
}

std::vector<const tmv::ArchivedBackup*> TBackupsDialog::Selected() const {
  std::vector<const tmv::ArchivedBackup*> selected;
  for (int row = 0; row < List->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = List->topLevelItem(row);
    // The row's own stored index is used, not its position in the list.
    if (item->isSelected()) selected.push_back(&backups_[item->data(0, IndexRole).toInt()]);
  }
  return selected;
}

void TBackupsDialog::ShowSelection() {
  const std::vector<const tmv::ArchivedBackup*> selected = Selected();
  const bool one = selected.size() == 1;
  // Compare and Restore need exactly one selected backup, and it must be sound.
  const bool sound = one && selected[0]->damage.empty();
  // Open folder works for a damaged backup too, so its files can still be inspected.
  OpenFolder->setEnabled(one);
  Compare->setEnabled(sound);
  Restore->setEnabled(sound);
  if (selected.size() == 2) {
    // Newest first in the list: the older of the two is the first.
    const tmv::ArchivedBackup& first = *selected[1];
    const tmv::ArchivedBackup& second = *selected[0];
    // If either backup is damaged, its damage is shown (the older one checked first) and neither
    // is loaded.
    Differences->setPlainText(!first.damage.empty()    ? Damaged(first)
                              : !second.damage.empty() ? Damaged(second)
                                                       : DifferencesText(first, second));
  } else if (one && !sound) {
    Differences->setPlainText(Damaged(*selected[0]));
  } else {
    Differences->setPlainText(
        QStringLiteral("Select a backup to open its folder, compare an instrument with it or restore it; select two "
                       "to see the values that differ between them."));
  }
}

void TBackupsDialog::OpenSelectedFolder() {
  const std::vector<const tmv::ArchivedBackup*> selected = Selected();
  if (selected.size() != 1) return;
  // The folder is resolved against the current directory, so the URL names a full path.
  const QString folder = QFileInfo(QString::fromStdString(selected[0]->folder)).absoluteFilePath();
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
    MessageBox(platform::Question::Notice,
               "No file manager could be started to show " + platform::SystemText(folder) + ".", "Open folder",
               MB_OK | MB_ICONEXCLAMATION);
}

void TBackupsDialog::Choose(Operation operation) {
  const std::vector<const tmv::ArchivedBackup*> selected = Selected();
  // The same rule as ShowSelection, checked again here, so a damaged backup never becomes a
  // request.
  if (selected.size() != 1 || !selected[0]->damage.empty()) return;
  // The request is a full operation that is not yet agreed, with no end handler and no operator
  // name.
  chosen_ = OperationRequest{.operation = operation,
                             .backupFolder = selected[0]->folder,
                             .settingsOnly = false,
                             .agreed = false,
                             .whenEnded = {},
                             .operatorName = {}};
  // Accepting ends the dialog with chosen_ already set.
  accept();
}
