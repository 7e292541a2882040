#pragma once
// A run's record as the JSON document the archive keeps, and back.
#include <optional>
#include <string>
#include <string_view>

#include "engine/run_record.h"

namespace tmv {

std::string RecordJson(const RunRecord& record);
// The record `json` holds; nothing, with `why`, when it is no JSON, another format, or lacks a field.
std::optional<RunRecord> ParseRecord(std::string_view json, std::string& why);

// "serial number", "calibration constant", "setting": the kinds as a record names them.
const char* KindWord(ValueKind kind);

}  // namespace tmv
