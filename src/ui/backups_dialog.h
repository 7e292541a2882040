#pragma once
// The archive, offline: every archived backup, newest first, in the terminal's columns (serial
// number, date and time, the firmware it was taken under, its folder, and whether its files are
// still what its manifest says, or why not); the values that differ between two selected backups;
// a backup's folder opened in the desktop's file manager; and a comparison or a restore with the
// selected backup, which a damaged backup never offers. Beside them, the History view of the runs'
// records (history_view.h).
#include <QDialog>
#include <optional>
#include <vector>

#include "engine/backup_archive.h"
#include "engine/operation.h"
#include "engine/record_archive.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class THistoryView;

class TBackupsDialog : public QDialog {
  Q_OBJECT

 public:
  // `archive`: where the backups are, as the operator reads it.
  TBackupsDialog(std::vector<tmv::ArchivedBackup> backups, std::vector<tmv::KeptRecord> records, const QString& archive,
                 QWidget* parent = nullptr);

  QTabWidget* Views;  // the backups, then the history
  THistoryView* History;

  QLabel* Place;
  QTreeWidget* List;
  QPushButton* OpenFolder;
  QPushButton* Compare;
  QPushButton* Restore;
  QPlainTextEdit* Differences;

  // The comparison or restore asked for with Compare... or Restore..., with its backup.
  const std::optional<OperationRequest>& Chosen() const { return chosen_; }

 private:
  // The selected backups, in the list's order (newest first).
  std::vector<const tmv::ArchivedBackup*> Selected() const;
  void ShowSelection();
  void OpenSelectedFolder();
  void Choose(Operation operation);

  std::vector<tmv::ArchivedBackup> backups_;
  std::optional<OperationRequest> chosen_;
};
