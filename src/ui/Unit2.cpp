#include "ui/Unit2.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>
#include <cstring>
#include <string>

#include "engine/port_connection.h"
#include "platform/qt/display_text.h"

TSnDialog* SnDialog = nullptr;

namespace {

QString AnsweredText() { return platform::DisplayText(InstrumentReplyText()).trimmed(); }

// In the terminal program's words.
constexpr char SerialNumberRule[] = "five digits, the first 1 to 9";

}  // namespace

TSnDialog::TSnDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Serial Number Entry"));

  Label1 = new QLabel(QStringLiteral("Your serial number is invalid."), this);
  Label1->setAlignment(Qt::AlignHCenter);
  Label2 = new QLabel(QStringLiteral("The correct number is on the rear panel of the TMV540."), this);
  Label3 = new QLabel(QStringLiteral("Enter the correct serial number below and click on OK."), this);
  Label4 = new QLabel(this);
  Label4->setTextFormat(Qt::PlainText);
  // Created after the others, as it is read after them (the transcript takes the labels in order).
  Label5 = new QLabel(this);
  Label5->setAlignment(Qt::AlignHCenter);
  // Its line stays when it is empty, so the buttons do not jump as the entry becomes valid.
  Label5->setMinimumHeight(Label5->fontMetrics().height());

  Edit1 = new QLineEdit(this);
  // Any number of digits, so that too many is told rather than silently cut off.
  Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit1));
  Edit1->setMaximumWidth(Edit1->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 20);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    BitBtn1Click();
    accept();
  });
  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  // Only a number the instrument takes can be confirmed; Enter on anything else, or a key the
  // entry refuses, says why.
  connect(Edit1, &QLineEdit::textChanged, this, [this] { ShowEntryState(true); });
  connect(Edit1, &QLineEdit::inputRejected, this, [this] { ShowEntryState(true); });
  connect(Edit1, &QLineEdit::returnPressed, this, [this] { ShowEntryState(true); });

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(BitBtn1, QDialogButtonBox::AcceptRole);
  buttons->addButton(BitBtn2, QDialogButtonBox::RejectRole);

  auto* layout = new QVBoxLayout(this);
  for (QLabel* label : {Label1, Label2, Label3, Label4}) layout->addWidget(label);
  layout->addSpacing(Edit1->sizeHint().height() / 2);
  layout->addWidget(Edit1, 0, Qt::AlignHCenter);
  layout->addWidget(Label5);
  layout->addSpacing(Edit1->sizeHint().height() / 2);
  layout->addWidget(buttons);
  setTabOrder(Edit1, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);
  ShowEntryState(false);
}

TSnDialog::~TSnDialog() {
  if (SnDialog == this) SnDialog = nullptr;
}

void TSnDialog::BitBtn1Click() { StoreSerialNumberEntry(platform::SystemText(Edit1->text())); }

void TSnDialog::ShowEntryState(bool typed) {
  const bool valid = SerialNumberEntryValid(platform::SystemText(Edit1->text()));
  BitBtn1->setEnabled(valid);
  if (valid)
    Label5->clear();
  else if (typed || !Edit1->text().isEmpty())
    Label5->setText(QStringLiteral("Not yet a serial number: %1.").arg(QLatin1String(SerialNumberRule)));
  else
    Label5->setText(QStringLiteral("A serial number is %1.").arg(QLatin1String(SerialNumberRule)));
}

void TSnDialog::showEvent(QShowEvent* event) {
  // A serial number is typed in, never taken over from a default or from the last update.
  Edit1->clear();
  ShowEntryState(false);
  const QString answered = AnsweredText();
  Label4->setText(answered.isEmpty() ? QStringLiteral("The TMV540 gave no serial number.")
                                     : QStringLiteral("The TMV540 answered: %1").arg(answered));
  QDialog::showEvent(event);
  Edit1->setFocus();
}
