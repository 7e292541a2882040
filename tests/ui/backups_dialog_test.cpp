// The archive in the window, offline: the list newest first with a damaged backup marked and never
// offered, the values that differ between two selected backups, a backup's folder opened in the
// desktop's file manager, and a comparison started from a selected backup.
#include "ui/backups_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <QUrl>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Update_unit2.h"
#include "engine/backup_archive.h"
#include "engine/backup_text.h"
#include "engine/held_backup.h"
#include "engine/port_connection.h"
#include "file_manager.h"
#include "modal_answerer.h"
#include "protocol/protocol.h"
#include "testing/memory_line.h"
#include "ui/Unit2.h"
#include "ui/Update_unit1.h"
#include "ui/port_dialog.h"
#include "window_fixture.h"

namespace {

// What an instrument says of its firmware, with the line end of its reply, which the manifest keeps
// escaped and the list shows so.
constexpr char Firmware[] = "092 11/30/01 16:05, downloaded on 30Nov01\r";

std::time_t LocalTime(int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 10;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

class BackupsTest : public SimulatorWindowTest {
 protected:
  void SetUp() override {
    SimulatorWindowTest::SetUp();
    may_ = Archive("12345", LocalTime(2024, 5, 1), "TORR");
    june_ = Archive("12345", LocalTime(2024, 6, 1), "MBAR");
    july_ = Archive("23456", LocalTime(2024, 7, 1), "PASC");
    // A file of the newest no longer is what was taken.
    std::ofstream(july_ + "/" + protocol::StateFileName, std::ios::app) << "GDES 12 changed\r\n";
  }

  // Keeps a backup of `serialNumber` made at `made` whose first setting is `first` in the archive.
  static std::string Archive(const std::string& serialNumber, std::time_t made, const std::string& first) {
    HeldBackup held;
    held.serialNumber = serialNumber;
    held.calibration = "SNUM " + serialNumber + "\r\n" + CalibrationLineStart(0) + "1.25\r\n";
    held.state = StateLineStart(0) + first + "\r\n";
    std::string error;
    std::string folder = tmv::ArchiveHeldBackup(held, {.firmware = Firmware, .reply = "092"}, made, error);
    EXPECT_FALSE(folder.empty()) << error;
    return folder;
  }

  // The row of the list that shows `folder`.
  static QTreeWidgetItem* Row(TBackupsDialog& dialog, const std::string& folder) {
    const auto rows = dialog.List->findItems(QString::fromStdString(folder), Qt::MatchExactly, 3);
    EXPECT_EQ(rows.size(), 1) << folder;
    return rows.value(0);
  }

  static void Select(TBackupsDialog& dialog, const std::vector<std::string>& folders) {
    dialog.List->clearSelection();
    for (const std::string& folder : folders) Row(dialog, folder)->setSelected(true);
  }

  // Opens Instrument > Backups... and lets `look` see the dialog, which is closed after it.
  void LookAtTheArchive(const std::function<void(TBackupsDialog&)>& look) {
    bool looked = false;
    ModalAnswerer answerer([&](QWidget* modal) {
      auto* dialog = qobject_cast<TBackupsDialog*>(modal);
      if (!dialog) return Enter(modal);
      if (!looked) look(*dialog);
      looked = true;
      if (dialog->isVisible()) dialog->reject();
    });
    TForm1 form(nullptr, [] { return std::vector<SerialDevice>{}; });
    form.Backups1->trigger();
    EXPECT_TRUE(looked);
  }

  std::string may_;
  std::string june_;
  std::string july_;
};

TEST_F(BackupsTest, ListsTheArchiveNewestFirstWithADamagedBackupMarkedAndNotOffered) {
  LookAtTheArchive([&](TBackupsDialog& dialog) {
    QStringList header;
    for (int column = 0; column < dialog.List->columnCount(); ++column)
      header << dialog.List->headerItem()->text(column);
    EXPECT_EQ(header, QStringList({"Serial number", "Made", "Firmware", "Folder", "Files"}));
    ASSERT_EQ(dialog.List->topLevelItemCount(), 3);
    const auto row = [&](int index) {
      QStringList cells;
      for (int column = 0; column < dialog.List->columnCount(); ++column)
        cells << dialog.List->topLevelItem(index)->text(column);
      return cells;
    };
    const QString firmware = R"(092 11/30/01 16:05, downloaded on 30Nov01\r)";
    EXPECT_EQ(row(0), QStringList({"23456", "2024-07-01 10:00:00", firmware, QString::fromStdString(july_),
                                   "damaged: tmv-ste.txt no longer matches its SHA-256"}));
    EXPECT_EQ(row(1), QStringList({"12345", "2024-06-01 10:00:00", firmware, QString::fromStdString(june_), "sound"}));
    EXPECT_EQ(row(2), QStringList({"12345", "2024-05-01 10:00:00", firmware, QString::fromStdString(may_), "sound"}));

    Select(dialog, {july_});
    EXPECT_FALSE(dialog.Compare->isEnabled());
    EXPECT_FALSE(dialog.Restore->isEnabled());
    EXPECT_TRUE(dialog.Differences->toPlainText().contains("damaged: tmv-ste.txt no longer matches its SHA-256"))
        << dialog.Differences->toPlainText().toStdString();
    Select(dialog, {june_});
    EXPECT_TRUE(dialog.Compare->isEnabled());
    EXPECT_TRUE(dialog.Restore->isEnabled());
  });
}

TEST_F(BackupsTest, ShowsTheValuesThatDifferBetweenTwoSelectedBackups) {
  LookAtTheArchive([&](TBackupsDialog& dialog) {
    Select(dialog, {may_, june_});
    EXPECT_EQ(dialog.Differences->toPlainText().toStdString(),
              "First:  serial number 12345, made 2024-05-01 10:00:00, in " + may_ +
                  "\nSecond: serial number 12345, made 2024-06-01 10:00:00, in " + june_ + "\n\n1 value differs:\n" +
                  SettingName(0) + ": first \"TORR\", second \"MBAR\".");
    EXPECT_FALSE(dialog.Compare->isEnabled()) << "a comparison takes one backup";

    // Two instruments: their serial numbers differ too. A damaged one is not read.
    Select(dialog, {may_, july_});
    EXPECT_TRUE(dialog.Differences->toPlainText().startsWith(
        QString::fromStdString("The backup in " + july_ + " is damaged: tmv-ste.txt no longer matches its SHA-256.")))
        << dialog.Differences->toPlainText().toStdString();
  });
}

TEST_F(BackupsTest, OpensABackupsFolderInTheFileManager) {
  FileManager fileManager;
  LookAtTheArchive([&](TBackupsDialog& dialog) {
    Select(dialog, {june_});
    dialog.OpenFolder->click();
  });
  EXPECT_EQ(fileManager.opened,
            QList<QUrl>({QUrl::fromLocalFile(QFileInfo(QString::fromStdString(june_)).absoluteFilePath())}));
}

// Compare... from the archive asks for the port with the selected backup chosen, and the comparison
// takes that one, not the newest of the serial number.
TEST_F(BackupsTest, ACompareFromTheArchiveTakesTheSelectedBackup) {
  const sim::Options defaults;
  StartInstrument(defaults);
  QStringList offered;
  QString preselected;
  ModalAnswerer answerer([&](QWidget* modal) {
    if (auto* archive = qobject_cast<TBackupsDialog*>(modal)) {
      Select(*archive, {may_});
      return archive->Compare->click();
    }
    if (auto* dialog = qobject_cast<TPortDialog*>(modal)) {
      const auto* model = qobject_cast<QStandardItemModel*>(dialog->Backup->model());
      for (int row = 0; row < model->rowCount(); ++row)
        if (model->item(row)->isEnabled()) offered << model->item(row)->text();
      preselected = dialog->Backup->currentData().toString();
      return dialog->Start->click();
    }
    if (modal->windowTitle() == "Stop the comparison?") return ModalAnswerer::Click(0)(modal);
    Enter(modal);
  });
  TForm1 form(nullptr, [] { return std::vector<SerialDevice>{}; });
  SnDialog = new TSnDialog(&form);
  form.show();

  form.Backups1->trigger();
  ASSERT_NE(Worker, nullptr);
  const QString using_ =
      QString::fromStdString("Using the backup of serial number 12345, made 2024-05-01 10:00:00, in " + may_);
  ASSERT_TRUE(RunLoopUntil([&] { return Log(form).contains(using_); })) << Log(form).toStdString();
  EXPECT_TRUE(form.close());
  EXPECT_EQ(Worker, nullptr);

  EXPECT_EQ(preselected, QString::fromStdString(may_));
  ASSERT_EQ(offered.size(), 3) << offered.join('|').toStdString();
  EXPECT_TRUE(offered[0].startsWith("The newest")) << offered[0].toStdString();
  EXPECT_TRUE(offered[1].contains(QString::fromStdString(june_))) << offered[1].toStdString();
  EXPECT_TRUE(offered[2].contains(QString::fromStdString(may_))) << offered[2].toStdString();
}

}  // namespace
