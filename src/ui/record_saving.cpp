/*
 * Saves a kept record as a PDF. AskToSaveRecordPdf asks for a file name and hands it to
 * SaveRecordPdf, which rereads the record with tmv::FindRecord and writes it through
 * tmv::WriteRecordPdf only when it reads back whole and undamaged. Each refusal is shown in a
 * notice box under the same caption.
 */
#include "ui/record_saving.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <optional>

#include "engine/record_archive.h"
#include "platform/operator.h"
#include "platform/qt/display_text.h"
#include "report/record_pdf.h"
#include "ui/working_folder.h"

namespace {

constexpr char Caption[] = "Save record as PDF";

void Refuse(const std::string& text) {
  MessageBox(platform::Question::Notice, text, Caption, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

void AskToSaveRecordPdf(QWidget* parent, const std::string& recordPath) {
  // completeBaseName keeps everything before the last dot, so a record kept as "abc.json" suggests
  // "abc.pdf" in the working folder.
  const QString suggested =
      QDir(WorkingFolder()).filePath(QFileInfo(QString::fromStdString(recordPath)).completeBaseName() + ".pdf");
  const QString path = QFileDialog::getSaveFileName(parent, QLatin1String(Caption), suggested,
                                                    QStringLiteral("PDF files (*.pdf);;All files (*)"));
  // An empty path means the save dialog was cancelled.
  if (!path.isEmpty()) SaveRecordPdf(recordPath, path);
}

bool SaveRecordPdf(const std::string& recordPath, const QString& pdfPath) {
  // Read again: the file may have been changed since the run kept it or the list showed it.
  std::string why;
  const std::optional<tmv::KeptRecord> kept = tmv::FindRecord(recordPath, why);
  if (!kept || !kept->record) {
    // A record found without content takes its reason from its damage text; one not found at all
    // takes it from `why`.
    Refuse("The record " + recordPath + " cannot be read: " + (kept ? kept->damage : why) + ". No PDF was made.");
    return false;
  }
  if (!kept->damage.empty()) {
    Refuse("The record " + kept->path + " is damaged: " + kept->damage + ". A damaged record is never printed.");
    return false;
  }
  std::string error;
  if (tmv::WriteRecordPdf(*kept->record, platform::SystemText(pdfPath), error)) return true;
  Refuse("The record could not be saved as a PDF: " + error + ".");
  return false;
}
