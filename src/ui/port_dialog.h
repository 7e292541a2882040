#pragma once
// The port an operation runs on, picked without starting anything: the entries of the Com Port
// menu (the numbered ports naming their devices, the devices present, any other device by its
// path), the one last opened preselected. Identify asks the instrument on the selected entry for
// its firmware and serial number and shows them here, so the operator finds the right port and
// instrument before committing to anything. A comparison or a restore also takes its backup: the
// newest archived backup of the instrument's serial number, or one picked from the archive (a
// damaged one is listed with why, and cannot be picked); a restore can send the settings alone.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "engine/backup_archive.h"
#include "engine/operation.h"
#include "ui/port_entries.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TPortDialog : public QDialog {
  Q_OBJECT

 public:
  // Identifies the instrument on `port` and, once that has ended, calls `shown` with what was found.
  using Identifier = std::function<void(const std::string& port, std::function<void(const QString&)> shown)>;

  // `lastPath`: the device last opened, when it was given by its path; `backupFolder`: the backup
  // to preselect, empty for the newest of the instrument's serial number.
  TPortDialog(Operation operation, const std::vector<PortEntry>& entries, const std::string& lastPath,
              const std::vector<tmv::ArchivedBackup>& backups, const std::string& backupFolder, Identifier identify,
              QWidget* parent = nullptr);

  QListWidget* Ports;  // the ports, then "Other device"
  QLineEdit* OtherDevice;
  QPushButton* IdentifyButton;
  QLabel* Identity;         // what the last identification found
  QComboBox* Backup;        // comparison and restore only
  QCheckBox* SettingsOnly;  // restore only
  QPushButton* Start;       // "Back up", "Compare", "Restore"; none for the identification alone
  QDialogButtonBox* Buttons;

  // The port picked: "COM1" to "COM4", a device, or the path typed; empty while there is none.
  std::string Port() const;
  // The operation as the operator set it up.
  OperationRequest Request() const;

 private:
  void Identify();
  void ShowChoiceState();

  Operation operation_;
  Identifier identify_;
  bool identifying_ = false;
};
