// This build has no PDF writer of its own yet: --pdf says so instead of making a file.
#include "report/record_pdf.h"

namespace tmv {

bool WriteRecordPdf(const RunRecord& record, const std::string& path, std::string& error) {
  error = "the PDF writer is not built into this program, so " + path + " of record " + record.id + " was not made";
  return false;
}

}  // namespace tmv
