#include "ui/Unit2.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cstring>
#include <string>

#include "engine/port_connection.h"
#include "platform/qt/display_text.h"

TSnDialog* SnDialog = nullptr;

namespace {

QString AnsweredText() { return platform::DisplayText(InstrumentReplyText()).trimmed(); }

}  // namespace

TSnDialog::TSnDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Serial Number Entry"));

  Label1 = new QLabel(QStringLiteral("Your serial number is invalid."), this);
  Label1->setAlignment(Qt::AlignHCenter);
  Label2 = new QLabel(QStringLiteral("The correct number is on the rear panel of the TMV540."), this);
  Label3 = new QLabel(QStringLiteral("Enter the correct serial number below and click on OK."), this);
  Label4 = new QLabel(this);
  Label4->setTextFormat(Qt::PlainText);

  Edit1 = new QLineEdit(this);
  Edit1->setPlaceholderText(QStringLiteral("five digits, e.g. 10234"));
  Edit1->setMaximumWidth(Edit1->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 20);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
  BitBtn1->setDefault(true);
  BitBtn1->setEnabled(false);
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    BitBtn1Click();
    accept();
  });
  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  // Only a number the instrument takes can be confirmed; Enter on anything else does nothing.
  connect(Edit1, &QLineEdit::textChanged, this,
          [this](const QString& text) { BitBtn1->setEnabled(SerialNumberEntryValid(platform::SystemText(text))); });

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(BitBtn1, QDialogButtonBox::AcceptRole);
  buttons->addButton(BitBtn2, QDialogButtonBox::RejectRole);

  auto* layout = new QVBoxLayout(this);
  for (QLabel* label : {Label1, Label2, Label3, Label4}) layout->addWidget(label);
  layout->addSpacing(Edit1->sizeHint().height() / 2);
  layout->addWidget(Edit1, 0, Qt::AlignHCenter);
  layout->addSpacing(Edit1->sizeHint().height() / 2);
  layout->addWidget(buttons);
  setTabOrder(Edit1, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);
}

TSnDialog::~TSnDialog() {
  if (SnDialog == this) SnDialog = nullptr;
}

void TSnDialog::BitBtn1Click() { StoreSerialNumberEntry(platform::SystemText(Edit1->text())); }

void TSnDialog::showEvent(QShowEvent* event) {
  // A serial number is typed in, never taken over from a default or from the last update.
  Edit1->clear();
  const QString answered = AnsweredText();
  Label4->setText(answered.isEmpty() ? QStringLiteral("The TMV540 gave no serial number.")
                                     : QStringLiteral("The TMV540 answered: %1").arg(answered));
  QDialog::showEvent(event);
  Edit1->setFocus();
}
