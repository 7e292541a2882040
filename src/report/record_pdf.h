#pragma once
// A run's record as a printable PDF, for the quality system's file.
#include <string>

#include "engine/run_record.h"

namespace tmv {

// Writes `record` as a PDF into `path`; false with `error` when it cannot.
bool WriteRecordPdf(const RunRecord& record, const std::string& path, std::string& error);

}  // namespace tmv
