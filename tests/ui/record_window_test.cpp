// The runs' records in the window: the operator's name given in the Options menu reaches the
// record of each run started from the window and is remembered; File > Save record as PDF...
// prints the last run's record; the archive's History view lists the records, a damaged one marked
// and never printed.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "engine/record_archive.h"
#include "folder_contents.h"
#include "modal_answerer.h"
#include "pdf_text.h"
#include "ui/Unit2.h"
#include "ui/Update_unit1.h"
#include "ui/backups_dialog.h"
#include "ui/history_view.h"
#include "ui/port_dialog.h"
#include "ui/record_saving.h"
#include "ui/window_settings.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;

// Answers the save dialog with `file`, as typing its name and pressing Save does.
ModalAnswerer::Action SaveAs(const fs::path& file) {
  // Each call answers one file dialog; any other window reaching it fails the test at once, naming
  // that window's title.
  return [file](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr) << modal->windowTitle().toStdString();
    dialog->selectFile(QString::fromStdString(file.string()));
    // QFileDialog's own accept() override is protected, so it is called through QDialog's public
    // one; virtual dispatch still runs the file dialog's accept, which takes the selected file as
    // the answer.
    static_cast<QDialog*>(dialog)->accept();
  };
}

// Adds to the simulator window fixture two helpers: running a backup to its end, and a default way
// of answering the boxes a run opens.
class RecordWindowTest : public SimulatorWindowTest {
 protected:
  // Instrument > Back up... on the simulated instrument, to its end.
  void BackUp(TForm1& form) {
    form.BackUp1->trigger();
    // RunLoopUntil reports whether the worker was cleared, that is whether the run ended; if not,
    // the failure carries the window's log.
    ASSERT_TRUE(RunLoopUntil([] { return Worker == nullptr; })) << Log(form).toStdString();
  }

  // The port dialog is answered with its Start button, so the run goes ahead on the simulated
  // instrument; every other box gets Enter.
  static ModalAnswerer::Action StartOrEnter() {
    return [](QWidget* modal) {
      if (auto* dialog = qobject_cast<TPortDialog*>(modal)) return dialog->Start->click();
      Enter(modal);
    };
  }
};

// typed is what the operator enters in the name box; recorded is what the run's record must hold,
// std::nullopt meaning no name at all.
struct NameCase {
  const char* name;
  const char* typed;
  std::optional<std::string> recorded;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class OperatorNameTest : public RecordWindowTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OperatorNameTest, ReachesTheRecordOfARunFromTheWindowAndIsRemembered) {
  const sim::Options defaults;
  StartInstrument(defaults);
  // A name from an earlier session, so the test can check that the box offers it before anything
  // is typed.
  ChooseOperatorName("Someone Before");
  QString offered;
  bool named = false;
  // Only the first "Operator's name" box gets the case's text; named turns later windows, whatever
  // their title, over to StartOrEnter.
  ModalAnswerer answerer([&](QWidget* modal) {
    if (!named && modal->windowTitle() == "Operator's name") {
      named = true;
      // Read before typing, so offered holds the name the box came up with.
      offered = modal->findChild<QLineEdit*>()->text();
      return ModalAnswerer::EnterInLineEdit(QString::fromUtf8(GetParam().typed))(modal);
    }
    StartOrEnter()(modal);
  });
  {
    TForm1 form(nullptr, &NoOtherDevices);
    // The serial number dialog is parented to the window built just above it.
    SnDialog = new TSnDialog(&form);
    form.OperatorName1->trigger();
    BackUp(form);
  }
  EXPECT_EQ(offered, "Someone Before") << "the name given earlier is offered";

  // Exactly one record: the backup run from the window.
  const std::vector<tmv::KeptRecord> records = tmv::ListRecords(tmv::ArchiveFolder);
  ASSERT_EQ(records.size(), 1u);
  // A null record means the file was listed as damaged; the damage text explains why.
  ASSERT_TRUE(records[0].record) << records[0].damage;
  EXPECT_EQ(records[0].record->operation, "backup");
  EXPECT_EQ(records[0].record->operatorName, GetParam().recorded);
  // The next session starts with it.
  EXPECT_EQ(OperatorName(), GetParam().recorded.value_or(""));
}

// SpacesAroundDropped shows that inner runs of spaces are collapsed as well: "  J.   Doe " becomes
// "J. Doe".
INSTANTIATE_TEST_SUITE_P(Names, OperatorNameTest,
                         ::testing::Values(NameCase{"Typed", "J. Doe", "J. Doe"},
                                           NameCase{"SpacesAroundDropped", "  J.   Doe ", "J. Doe"},
                                           NameCase{"EmptyForNone", "", std::nullopt}),
                         CaseName());

TEST_F(RecordWindowTest, SavesTheLastRunsRecordAsAPdf) {
  const sim::Options defaults;
  StartInstrument(defaults);
  const fs::path pdf = workDir_ / "printed" / "record.pdf";
  fs::create_directory(workDir_ / "printed");
  bool saved = false;
  ModalAnswerer answerer([&](QWidget* modal) {
    if (qobject_cast<QFileDialog*>(modal)) {
      saved = true;
      return SaveAs(pdf)(modal);
    }
    StartOrEnter()(modal);
  });
  TForm1 form(nullptr, &NoOtherDevices);
  SnDialog = new TSnDialog(&form);
  // The menu entry starts disabled and is enabled by the first run that keeps a record.
  EXPECT_FALSE(form.SaveRecordPdf1->isEnabled()) << "no run has kept a record yet";

  BackUp(form);
  ASSERT_TRUE(form.SaveRecordPdf1->isEnabled());
  // Another working folder chosen since (File > Working folder... enters it) does not lose the record.
  fs::current_path(workDir_ / "printed");
  form.SaveRecordPdf1->trigger();
  fs::current_path(workDir_);

  ASSERT_TRUE(saved);
  const std::vector<tmv::KeptRecord> records = tmv::ListRecords(tmv::ArchiveFolder);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(records[0].record);
  // A PDF file starts with the "%PDF" header; the record's id in the extracted text shows that
  // this run's record was the one printed.
  EXPECT_TRUE(FileBytes(pdf).starts_with("%PDF"));
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find(records[0].record->id), std::string::npos) << text;
}

// A record kept by hand in the archive: a comparison that found one value changed.
tmv::RunRecord Compared(const std::string& serialNumber, std::chrono::system_clock::time_point started) {
  tmv::RunResult result;
  result.operation = Operation::Compare;
  result.outcome = UpdateOutcome::VerificationFailed;
  result.serialNumber = serialNumber;
  // The row for this record shows "092" as both firmware before and after, the first word of this
  // string.
  result.firmware = "092 02/11/01 09:30, downloaded on 15Nov02";
  // One setting whose two values differ, which the History view shows as "1 value differs from the
  // backup".
  result.values = {{"GPMU", tmv::ValueKind::Setting, "TORR", "MBAR", false}};
  return tmv::BuildRecord(result, {.started = started,
                                   .ended = started + std::chrono::seconds(60),
                                   .port = "/dev/ttyUSB0",
                                   .operatorName = "J. Doe",
                                   .firmwareAfter = result.firmware,
                                   .made = {},
                                   .readBackAsFound = true});
}

TEST_F(RecordWindowTest, HistoryListsTheRecordsNewestFirstAndNeverPrintsADamagedOne) {
  const auto now = std::chrono::system_clock::now();
  std::string error;
  // The good record is 48 hours old and the damaged one 24, so newest first puts the damaged one
  // in row 0.
  const tmv::RunRecord good = Compared("12345", now - std::chrono::hours(48));
  const std::string goodPath = tmv::KeepRecord(good, error);
  ASSERT_FALSE(goodPath.empty()) << error;
  const std::string damagedPath = tmv::KeepRecord(Compared("23456", now - std::chrono::hours(24)), error);
  ASSERT_FALSE(damagedPath.empty()) << error;
  // Edited afterwards: no longer what was kept.
  std::ofstream(damagedPath, std::ios::app) << " ";

  const fs::path pdf = workDir_ / "good.pdf";
  std::vector<QStringList> rows;
  QStringList header;
  // Starts true so the check below fails if the step that reads the button never runs.
  bool offeredForDamaged = true;
  QString damagedDetails;
  bool refused = false;
  // The archive's dialog: looked at and the good record printed, the damaged one printed by its path
  // all the same, then closed. Each step starts once the answerer is out of its own call, so the
  // boxes it opens are answered in turn.
  int step = 0;
  // step counts how often the archive dialog itself has been handed to the answerer; file dialogs
  // get SaveAs(pdf) and message boxes Enter.
  ModalAnswerer answerer([&](QWidget* modal) {
    auto* dialog = qobject_cast<TBackupsDialog*>(modal);
    if (!dialog) return qobject_cast<QFileDialog*>(modal) ? SaveAs(pdf)(modal) : Enter(modal);
    QTreeWidget* list = dialog->History->List;
    switch (step++) {
      case 0:
        dialog->Views->setCurrentWidget(dialog->History);
        for (int column = 0; column < list->columnCount(); ++column) header << list->headerItem()->text(column);
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
          QStringList cells;
          for (int column = 0; column < list->columnCount(); ++column) cells << list->topLevelItem(row)->text(column);
          rows.push_back(cells);
        }
        // Without exactly two rows the dialog is closed at once, so the assertions below fail
        // instead of indexing a missing row.
        if (list->topLevelItemCount() != 2) return dialog->reject();
        list->setCurrentItem(list->topLevelItem(0));
        // Row 0 is the damaged record: its Save PDF button must be disabled and its details must
        // say why.
        offeredForDamaged = dialog->History->SavePdf->isEnabled();
        damagedDetails = dialog->History->Details->text();
        list->setCurrentItem(list->topLevelItem(1));
        // Deferred with a zero timer so the click, and the file dialog it opens, run after this
        // call returns and are answered in turn.
        return QTimer::singleShot(0, dialog->History->SavePdf, &QPushButton::click);
      case 1:
        return QTimer::singleShot(0, [&] {
          // The damaged record is printed by its path, bypassing the disabled button; refused is
          // true when SaveRecordPdf returns false.
          refused = !SaveRecordPdf(damagedPath, QString::fromStdString((workDir_ / "damaged.pdf").string()));
        });
      default:
        // Closing the dialog ends the modal loop started by Backups1, so the trigger below
        // returns.
        dialog->reject();
    }
  });
  TForm1 form(nullptr, &NoOtherDevices);
  // Blocks until the answerer rejects the archive dialog, with every step above run inside it.
  form.Backups1->trigger();

  EXPECT_EQ(header,
            QStringList({"Date", "Serial number", "Operation", "Firmware before", "Firmware after", "Outcome"}));
  ASSERT_EQ(rows.size(), 2u);
  // The damaged row has no field it can trust, so each column is a dash except the outcome.
  EXPECT_EQ(rows[0], QStringList({"-", "-", "-", "-", "-", "damaged: it no longer matches its SHA-256"}));
  EXPECT_EQ(rows[1], QStringList({QString::fromStdString(tmv::ListedDate(good)), "12345", "compare", "092", "092",
                                  "1 value differs from the backup"}));
  EXPECT_FALSE(offeredForDamaged);
  EXPECT_TRUE(damagedDetails.contains("is damaged")) << damagedDetails.toStdString();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(fs::exists(workDir_ / "damaged.pdf"));
  QStringList boxes;
  for (const ModalAnswerer::Seen& seen : answerer.Windows())
    if (seen.caption == "Save record as PDF" && !seen.text.isEmpty()) boxes << seen.text;
  ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
  EXPECT_TRUE(boxes[0].contains("is damaged") && boxes[0].contains("never printed")) << boxes[0].toStdString();
  EXPECT_TRUE(FileBytes(pdf).starts_with("%PDF"));
  EXPECT_NE(PdfText(pdf).find(good.id), std::string::npos);
}

}  // namespace
