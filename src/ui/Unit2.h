#pragma once
// The serial number dialog: asks the operator for the number on the instrument's rear panel
// when the instrument reports an invalid one. Created hidden at start-up, shown modally by the
// calibration backup. Each showing starts empty, with what the instrument answered beside it;
// the entry takes digits only, and under it the dialog says what a serial number is until the
// entry is one. OK takes only a serial number the instrument accepts, and any other way out
// cancels the update.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TSnDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TSnDialog(QWidget* parent = nullptr);
  ~TSnDialog() override;

  QLabel* Label1;
  QPushButton* BitBtn1;
  QLineEdit* Edit1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;  // what the instrument answered
  QLabel* Label5;  // under the entry: why it is not yet a serial number
  QPushButton* BitBtn2;

  // The OK button: the entry goes to ReplyBuffer, at most 5 characters and a NUL.
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // OK and the line under the entry follow the entry. Until the operator has typed or pressed
  // Enter, an empty entry gets the rule alone rather than a complaint.
  void ShowEntryState(bool typed);
};

extern TSnDialog* SnDialog;
