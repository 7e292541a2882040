#pragma once
// The archive's History view: every kept record in the terminal's columns (date, serial number,
// operation, firmware before and after, outcome), newest first, a damaged one marked and shown no
// further; the selected record saved as a PDF, which a damaged one never offers.
#include <QWidget>
#include <vector>

#include "engine/record_archive.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class THistoryView : public QWidget {
  Q_OBJECT

 public:
  // `records` newest first, as tmv::ListRecords gives them.
  explicit THistoryView(std::vector<tmv::KeptRecord> records, QWidget* parent = nullptr);

  QTreeWidget* List;
  QPushButton* SavePdf;
  QLabel* Details;

 private:
  const tmv::KeptRecord* Selected() const;
  void ShowSelection();

  std::vector<tmv::KeptRecord> records_;
};
