/*
 * Turns a run's record into the JSON document the archive keeps, and reads one back. RecordJson
 * writes every key in a fixed order through an order-keeping JSON object, with absent texts
 * written as null rather than left out. ParseRecord requires every one of those keys and reports a
 * bad document through `why` instead of throwing, so a caller gets either a whole record or
 * nothing. KindWord and KindOf turn a value's kind into its word and back, so what RecordJson
 * writes ParseRecord can read.
 */
#include "engine/record_json.h"

#include <nlohmann/json.hpp>

namespace tmv {

namespace {

using Json = nlohmann::ordered_json;

// An absent text becomes null instead of a missing key, because ParseRecord looks up each key with
// at() and would reject the record without it.
Json Nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

std::optional<std::string> NullableText(const Json& value) {
  // Null comes back as nothing; any other value that is not a string makes get() throw, which
  // ParseRecord catches and turns into `why`.
  return value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
}

// KindOf matches only the kinds listed here, so a kind that KindWord names but this list lacks
// would be written yet never read back.
constexpr ValueKind Kinds[] = {ValueKind::SerialNumber, ValueKind::Calibration, ValueKind::Setting};

ValueKind KindOf(const std::string& word) {
  for (const ValueKind kind : Kinds)
    if (word == KindWord(kind)) return kind;
  // An std::exception, so ParseRecord's catch turns an unknown kind into a rejected record rather
  // than letting it escape.
  throw std::invalid_argument("a value has the unknown kind \"" + word + "\"");
}

}  // namespace

const char* KindWord(ValueKind kind) {
  switch (kind) {
    case ValueKind::SerialNumber:
      return "serial number";
    case ValueKind::Calibration:
      return "calibration constant";
    case ValueKind::Setting:
      return "setting";
  }
  // Reached only by a kind value outside the named ones, which is then written as a setting.
  return "setting";
}

std::string RecordJson(const RunRecord& record) {
  Json files = Json::array();
  for (const FirmwareFileDigest& file : record.imageFiles)
    files.push_back({{"number", file.number}, {"bytes", file.bytes}, {"sha256", file.sha256}});
  Json values = Json::array();
  for (const RecordedValue& value : record.values)
    values.push_back({{"name", value.name},
                      {"kind", KindWord(value.kind)},
                      {"asFound", Nullable(value.asFound)},
                      {"asLeft", Nullable(value.asLeft)},
                      {"backup", Nullable(value.backup)},
                      {"matches", value.matches ? Json(*value.matches) : Json(nullptr)}});
  // Keys in this order, for a person reading the file.
  Json document = Json::object();
  // The format goes first, and ParseRecord checks it before any other field, so a document of
  // another format is named as such rather than as one lacking a field.
  document["format"] = RecordFormat;
  document["id"] = record.id;
  document["operation"] = record.operation;
  document["outcome"] = record.outcome;
  document["exitStatus"] = record.exitStatus;
  document["serialNumber"] = Nullable(record.serialNumber);
  document["firmwareBefore"] = Nullable(record.firmwareBefore);
  document["firmwareAfter"] = Nullable(record.firmwareAfter);
  document["started"] = record.started;
  document["ended"] = record.ended;
  document["durationSeconds"] = record.durationSeconds;
  document["login"] = record.login;
  document["operator"] = Nullable(record.operatorName);
  document["host"] = record.host;
  document["program"] = record.program;
  document["port"] = record.port;
  // Without an image version the whole firmwareImage is null, and the file digests are written
  // only inside it.
  document["firmwareImage"] =
      record.imageVersion ? Json{{"version", *record.imageVersion}, {"files", files}} : Json(nullptr);
  document["backupMade"] = Nullable(record.backupMade);
  document["backupUsed"] = Nullable(record.backupUsed);
  document["transcript"] = Nullable(record.transcript);
  document["values"] = values;
  // A name from the command line that is no UTF-8 is the only text that could be none.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<RunRecord> ParseRecord(std::string_view json, std::string& why) {
  // With exceptions switched off, text that is not JSON yields a discarded value instead of
  // throwing.
  const Json document = Json::parse(json, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    why = "is no JSON record";
    return std::nullopt;
  }
  try {
    // at() throws on a missing key and get() on a value of the wrong type; both reach the catch
    // below.
    if (document.at("format").get<int>() != RecordFormat) {
      // dump() shows the value as it stands in the file, so a format of 2 reads "has the unknown
      // format 2", and a text keeps its quotes.
      why = "has the unknown format " + document.at("format").dump();
      return std::nullopt;
    }
    RunRecord record;
    record.id = document.at("id").get<std::string>();
    record.operation = document.at("operation").get<std::string>();
    record.outcome = document.at("outcome").get<std::string>();
    record.exitStatus = document.at("exitStatus").get<int>();
    record.serialNumber = NullableText(document.at("serialNumber"));
    record.firmwareBefore = NullableText(document.at("firmwareBefore"));
    record.firmwareAfter = NullableText(document.at("firmwareAfter"));
    record.started = document.at("started").get<std::string>();
    record.ended = document.at("ended").get<std::string>();
    record.durationSeconds = document.at("durationSeconds").get<double>();
    record.login = document.at("login").get<std::string>();
    record.operatorName = NullableText(document.at("operator"));
    record.host = document.at("host").get<std::string>();
    record.program = document.at("program").get<std::string>();
    record.port = document.at("port").get<std::string>();
    if (const Json& image = document.at("firmwareImage"); !image.is_null()) {
      record.imageVersion = image.at("version").get<std::string>();
      for (const Json& file : image.at("files"))
        record.imageFiles.push_back({file.at("number").get<int>(), file.at("bytes").get<std::uint32_t>(),
                                     file.at("sha256").get<std::string>()});
    }
    record.backupMade = NullableText(document.at("backupMade"));
    record.backupUsed = NullableText(document.at("backupUsed"));
    record.transcript = NullableText(document.at("transcript"));
    for (const Json& value : document.at("values")) {
      const Json& matches = value.at("matches");
      record.values.push_back({value.at("name").get<std::string>(), KindOf(value.at("kind").get<std::string>()),
                               NullableText(value.at("asFound")), NullableText(value.at("asLeft")),
                               NullableText(value.at("backup")),
                               matches.is_null() ? std::nullopt : std::optional<bool>(matches.get<bool>())});
    }
    return record;
  } catch (const std::exception& error) {
    // The library's message is kept, so a record lacking "host" says which key was missing.
    why = std::string("is no record of this program: ") + error.what();
    return std::nullopt;
  }
}

}  // namespace tmv
