#pragma once
// A run's record as a printable PDF, for the quality system's file.
#include <QByteArray>
#include <optional>
#include <string>

#include "engine/run_record.h"

namespace tmv {

// Writes `record` as a PDF into `path`, whole or not at all; false with `error` when it cannot.
// Needs a QGuiApplication (the offscreen platform will do): the pages are drawn with its fonts.
bool WriteRecordPdf(const RunRecord& record, const std::string& path, std::string& error);
// The PDF's bytes: A4 pages, each naming the record and "page N of M", the last with an end mark.
std::optional<QByteArray> RecordPdf(const RunRecord& record);

}  // namespace tmv
