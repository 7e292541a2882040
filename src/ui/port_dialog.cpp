/*
 * Lays out the port list, the other-device field, an Identify button with its result, and for
 * Compare and Restore a backup box (Restore also a settings-only check), then keeps the buttons in
 * step with the choice. Port() reads the selected item's PortRole value and falls back to the
 * typed path for the "Other device" item. ShowChoiceState enables Identify and Start only while
 * Port() is non-empty and no identification is pending. Identify hands the port to the caller's
 * Identifier and takes its reply through a guarded callback; after acceptance the caller reads
 * Port() and Request().
 */
#include "ui/port_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "platform/qt/display_text.h"

namespace {

// An entry's port, in the item; the last entry, "Other device", has none.
constexpr int PortRole = Qt::UserRole;

// The texts that differ by operation; a null start tells the constructor to offer Close instead
// and make Identify the default button.
struct Wording {
  const char* title;
  const char* intro;
  const char* start;  // the button that starts it; none when Identify is all there is to do
};

Wording WordingFor(Operation operation) {
  switch (operation) {
    case Operation::Backup:
      return {"Back up",
              "The serial number, calibration and settings of the TMV540 on the port you pick go into a new backup "
              "in the archive. Nothing but queries is written to it. Identify says which instrument is on a port.",
              "Back up"};
    case Operation::Compare:
      return {"Compare",
              "The TMV540 on the port you pick is read back and compared with a backup; the log lists every value "
              "that differs. Nothing but queries is written to it.",
              "Compare"};
    case Operation::Restore:
      return {"Restore",
              "The TMV540 on the port you pick is compared with a backup first, and you are asked before anything "
              "is sent. The calibration goes back only into the instrument whose serial number the backup holds; "
              "another instrument takes the settings alone.",
              "Restore"};
    // Identify and Update take the identification wording below, as does any value no case names.
    case Operation::Identify:
    case Operation::Update:
      break;
  }
  return {"Identify",
          "Pick a port and press Identify: the TMV540 there is asked for its firmware and serial number, and "
          "nothing but those queries is written to it.",
          nullptr};
}

// The serial number, date made, firmware and folder, two spaces apart, with "(damaged: reason)"
// added when damage is set.
QString BackupCaption(const tmv::ArchivedBackup& backup) {
  QString caption = QStringLiteral("%1  %2  %3  %4")
                        .arg(platform::OneLineText(backup.serialNumber), platform::OneLineText(backup.made),
                             platform::OneLineText(backup.firmware), platform::DisplayText(backup.folder));
  if (!backup.damage.empty()) caption += QStringLiteral("  (damaged: %1)").arg(platform::OneLineText(backup.damage));
  return caption;
}

}  // namespace

TPortDialog::TPortDialog(Operation operation, const std::vector<PortEntry>& entries, const std::string& lastPath,
                         const std::vector<tmv::ArchivedBackup>& backups, const std::string& backupFolder,
                         Identifier identify, QWidget* parent)
    : QDialog(parent), operation_(operation), identify_(std::move(identify)) {
  const Wording wording = WordingFor(operation);
  setWindowTitle(QLatin1String(wording.title));

  auto* intro = new QLabel(QLatin1String(wording.intro), this);
  intro->setWordWrap(true);

  Ports = new QListWidget(this);
  Ports->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  // When several entries are flagged last, the last of them is preselected.
  QListWidgetItem* preselected = nullptr;
  for (const PortEntry& entry : entries) {
    const QString caption = QString::fromStdString(entry.caption);
    // A numbered port reads as its number, two spaces and the caption; an entry numbered 0 shows
    // the caption alone.
    auto* item =
        new QListWidgetItem(entry.number ? QStringLiteral("%1  %2").arg(entry.number).arg(caption) : caption, Ports);
    item->setData(PortRole, QString::fromStdString(entry.port));
    if (entry.last) preselected = item;
  }
  // This item has no PortRole data, which is how Port() knows to read OtherDevice instead.
  auto* other = new QListWidgetItem(QStringLiteral("Other device:"), Ports);
  OtherDevice = new QLineEdit(this);
  // A network port is typed here too: the same names as --port takes.
  OtherDevice->setPlaceholderText(QStringLiteral("a device path, rfc2217://HOST:PORT or socket://HOST:PORT"));
  // A device given by its path that is not there now is offered for another try.
  if (!preselected && lastPath.starts_with('/')) OtherDevice->setText(QString::fromStdString(lastPath));
  // With no entry marked, a filled-in path selects "Other device"; otherwise the first item does,
  // which is "Other device" itself when entries is empty.
  if (!preselected) preselected = OtherDevice->text().isEmpty() ? Ports->item(0) : other;
  Ports->setCurrentItem(preselected);
  // Typing a path picks the entry it belongs to.
  connect(OtherDevice, &QLineEdit::textEdited, this, [this, other] { Ports->setCurrentItem(other); });

  IdentifyButton = new QPushButton(QStringLiteral("&Identify"), this);
  connect(IdentifyButton, &QPushButton::clicked, this, &TPortDialog::Identify);
  Identity = new QLabel(this);
  Identity->setWordWrap(true);
  Identity->setTextFormat(Qt::PlainText);
  Identity->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Room for the firmware and the serial number from the start, so nothing moves when they come.
  Identity->setMinimumHeight(2 * Identity->fontMetrics().lineSpacing());

  // A null pointer marks a widget this operation lacks; Request(), the layout and the buttons all
  // test for it.
  Backup = nullptr;
  if (operation == Operation::Compare || operation == Operation::Restore) {
    Backup = new QComboBox(this);
    // Its data is an empty string, which Request() passes on as backupFolder to mean the newest
    // backup of the instrument's serial number.
    Backup->addItem(QStringLiteral("The newest archived backup of the TMV540's serial number"), QString());
    // A combo box's default model is a QStandardItemModel, which lets single items be disabled.
    auto* model = qobject_cast<QStandardItemModel*>(Backup->model());
    for (const tmv::ArchivedBackup& backup : backups) {
      Backup->addItem(BackupCaption(backup), QString::fromStdString(backup.folder));
      // A backup whose files are no longer what was taken says why, and cannot be picked.
      if (!backup.damage.empty())
        model->item(Backup->count() - 1)->setEnabled(false);
      else if (!backupFolder.empty() && backup.folder == backupFolder)
        Backup->setCurrentIndex(Backup->count() - 1);
    }
  }
  SettingsOnly = nullptr;
  if (operation == Operation::Restore)
    SettingsOnly =
        new QCheckBox(QStringLiteral("&Settings only: the TMV540 keeps its calibration and serial number"), this);

  Buttons = new QDialogButtonBox(this);
  Start = nullptr;
  // Back up, Compare and Restore get an accept button named for them, plus Cancel. Identify alone
  // gets only Close, so that dialog is never accepted and AskForPort starts nothing.
  if (wording.start) {
    Start = Buttons->addButton(QLatin1String(wording.start), QDialogButtonBox::AcceptRole);
    Start->setDefault(true);
    Buttons->addButton(QDialogButtonBox::Cancel);
  } else {
    Buttons->addButton(QDialogButtonBox::Close);
    IdentifyButton->setDefault(true);
  }
  // With a Start button, focusing Identify does not make it the Enter target, so Enter still
  // starts the operation.
  IdentifyButton->setAutoDefault(!Start);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(Ports, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(IdentifyButton);
  side->addStretch();
  portRow->addLayout(side);
  layout->addLayout(portRow, 1);
  layout->addWidget(OtherDevice);
  layout->addWidget(Identity);
  if (Backup) {
    layout->addWidget(new QLabel(QStringLiteral("Backup:"), this));
    layout->addWidget(Backup);
  }
  if (SettingsOnly) layout->addWidget(SettingsOnly);
  layout->addWidget(Buttons);
  resize(640, sizeHint().height());

  // Picking "Other device" moves the focus to the path field. A change of item or of typed text
  // rechecks the buttons, since Port() depends on both.
  connect(Ports, &QListWidget::currentItemChanged, this, [this, other](QListWidgetItem* current) {
    if (current == other) OtherDevice->setFocus();
    ShowChoiceState();
  });
  connect(OtherDevice, &QLineEdit::textChanged, this, [this] { ShowChoiceState(); });
  // Run once so the buttons start right for the preselected item: with no entries, "Other device"
  // and an empty path leave both disabled.
  ShowChoiceState();
}

// No current item gives an empty port. An entry's PortRole value is used as stored, while a typed
// path is trimmed, so a path of spaces counts as none.
std::string TPortDialog::Port() const {
  const QListWidgetItem* item = Ports->currentItem();
  if (!item) return {};
  const QString port = item->data(PortRole).toString();
  return (port.isEmpty() ? OtherDevice->text().trimmed() : port).toStdString();
}

// Only what this dialog sets is filled in; agreed, whenEnded and operatorName are left empty.
OperationRequest TPortDialog::Request() const {
  return {.operation = operation_,
          .backupFolder = Backup ? Backup->currentData().toString().toStdString() : std::string(),
          .settingsOnly = SettingsOnly && SettingsOnly->isChecked(),
          .agreed = false,
          .whenEnded = {},
          .operatorName = {}};
}

void TPortDialog::Identify() {
  const std::string port = Port();
  // A press with no port, or while an identification is pending, does nothing.
  if (port.empty() || identifying_) return;
  identifying_ = true;
  Identity->setText(QStringLiteral("Asking the TMV540 on %1...").arg(QString::fromStdString(port)));
  ShowChoiceState();
  // The reply can come after the dialog has been destroyed; the QPointer is null then and the
  // callback touches no widget.
  identify_(port, [self = QPointer<TPortDialog>(this)](const QString& shown) {
    if (!self) return;
    self->identifying_ = false;
    self->Identity->setText(shown);
    self->ShowChoiceState();
  });
}

void TPortDialog::ShowChoiceState() {
  const bool picked = !Port().empty();
  IdentifyButton->setEnabled(picked && !identifying_);
  if (Start) Start->setEnabled(picked && !identifying_);
}
