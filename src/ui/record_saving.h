#pragma once
// A kept record saved as a PDF from the window: after a run (File > Save record as PDF...) and
// from the archive's History view alike.
#include <QString>
#include <string>

class QWidget;

// Asks where to save the record kept at `recordPath`, suggesting its id in the working folder, and
// saves it there.
void AskToSaveRecordPdf(QWidget* parent, const std::string& recordPath);
// The record kept at `recordPath`, read again, as a PDF in `pdfPath`. A record that is no longer
// what was kept is never printed; that, and a PDF that cannot be written, is said in a box.
bool SaveRecordPdf(const std::string& recordPath, const QString& pdfPath);
