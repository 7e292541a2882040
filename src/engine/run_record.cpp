/*
 * Builds the record of one run from the engine's RunResult and the RunFacts the front end
 * gathered. BuildRecord names the run, stamps its times in ISO form, notes the account, computer
 * and port, and for an update adds the digest of each firmware file. Its values start as the made
 * backup's, and then each value the last read-back compared is merged in by kind and name. Every
 * text that came from the instrument passes through InstrumentText, so the record keeps it byte
 * for byte in printable form; ListedDate and ListedVersion cut a record down for a list.
 */
#include "engine/run_record.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>

#include "engine/backup_archive.h"
#include "engine/backup_text.h"
#include "engine/run_words.h"
#include "engine/sha256.h"
#include "firmware/firmware.h"
#include "platform/clock.h"
#include "protocol/protocol.h"

namespace tmv {

namespace {

// What the instrument sent, as text a JSON file can hold: printable ASCII as it is, a backslash
// doubled, any other byte as \xHH, so nothing is lost or made up.
std::string InstrumentText(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Doubling the backslash keeps a real backslash apart from an escape: the bytes a, backslash,
    // b become a, two backslashes, b, while a carriage return becomes \x0D.
    if (c == '\\') {
      text += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Four characters and the terminator; 0x7F is escaped as well, so no control byte is written
      // raw.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

std::optional<std::string> Held(const std::optional<std::string>& value) {
  return value ? std::optional<std::string>(InstrumentText(*value)) : std::nullopt;
}

// This form trims the text before escaping it; the form above escapes the whole string as held.
std::optional<std::string> Held(std::optional<std::string_view> value) {
  return value ? std::optional<std::string>(InstrumentText(Trimmed(*value))) : std::nullopt;
}

// An empty name is recorded as absent rather than as an empty string.
std::optional<std::string> Named(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::string LoginName() {
  // The account the program runs under; the environment's name only when the system has none.
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) return entry->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

std::string HostName() {
  char name[256] = {};
  // One byte is held back so the name stays terminated even when the system fills the buffer; when
  // the call fails the host is recorded empty.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Unique among the records of every instrument and computer: when, what, and 32 random bits.
std::string RecordId(std::chrono::system_clock::time_point started, const std::string& serialFolder,
                     const char* operation) {
  const std::string stamp = platform::LocalTime(started, "%Y%m%d-%H%M%S");
  std::random_device random;
  char suffix[16];
  // Eight lower-case hex digits, zero-padded, so every suffix has the same width.
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  return stamp + "-" + serialFolder + "-" + operation + "-" + suffix;
}

// Every value the backup holds, in the backup's order, as found.
std::vector<RecordedValue> ValuesOf(const HeldBackup& backup) {
  std::vector<RecordedValue> values;
  // With no backup made the list starts empty, and only the compared values are added later.
  if (!backup.Held()) return values;
  values.push_back({"serial number", ValueKind::SerialNumber, Held(SerialNumberIn(backup.calibration)), {}, {}, {}});
  for (int index = 0; index < protocol::CalQueryCount; ++index)
    values.push_back(
        {CalibrationName(index), ValueKind::Calibration, Held(CalibrationIn(backup.calibration, index)), {}, {}, {}});
  // A setting the backup does not hold is left out, while each serial number and calibration entry
  // is listed even when absent.
  for (int row = 0; row < protocol::StateQueryCount; ++row)
    if (const auto setting = SettingIn(backup.state, row))
      values.push_back({SettingName(row), ValueKind::Setting, Held(setting), {}, {}, {}});
  return values;
}

}  // namespace

int RunRecord::Differences() const {
  // Only a false comparison counts: a value never compared has no matches and is no difference,
  // whereas RunResult::Differences counts over its read-back entries.
  return static_cast<int>(
      std::count_if(values.begin(), values.end(), [](const RecordedValue& v) { return v.matches == false; }));
}

std::string IsoLocalTime(std::chrono::system_clock::time_point time) {
  // ISO 8601's extended form puts a colon in the offset too: +0200 as +02:00.
  const std::string offset = platform::LocalTime(time, "%z");
  return platform::LocalTime(time, "%Y-%m-%dT%H:%M:%S") + offset.substr(0, 3) + ":" + offset.substr(3);
}

RunRecord BuildRecord(const RunResult& result, const RunFacts& facts) {
  RunRecord record;
  const Ending ending = EndingOf(result);
  record.operation = CommandWord(result.operation);
  record.id = RecordId(facts.started, SerialFolderName(result.serialNumber), CommandWord(result.operation));
  record.outcome = ending.sentence;
  record.exitStatus = ending.status;
  if (!result.serialNumber.empty()) record.serialNumber = InstrumentText(result.serialNumber);
  if (!result.firmware.empty()) record.firmwareBefore = InstrumentText(result.firmware);
  // An empty firmware report after the run counts as none.
  if (facts.firmwareAfter && !facts.firmwareAfter->empty()) record.firmwareAfter = InstrumentText(*facts.firmwareAfter);
  record.started = IsoLocalTime(facts.started);
  record.ended = IsoLocalTime(facts.ended);
  // Seconds as a fraction: 1500 ms becomes 1.5.
  record.durationSeconds = std::chrono::duration<double>(facts.ended - facts.started).count();
  record.login = LoginName();
  record.operatorName = Named(facts.operatorName);
  record.host = HostName();
  // TMV_PROGRAM_VERSION must expand to a string literal, since the two literals are joined at
  // compile time.
  record.program = "TMV540 Update " TMV_PROGRAM_VERSION;
  record.port = facts.port;
  if (result.operation == Operation::Update) {
    // The table is filled before it is read; its files are numbered from 1 to FirmwareFileCount,
    // both ends included.
    FillFirmwareTable();
    record.imageVersion = FirmwareVersion;
    for (int number = 1; number <= FirmwareFileCount; ++number) {
      const FirmwareTableEntry& file = FirmwareTable[number];
      record.imageFiles.push_back(
          {number, file.length,
           Sha256Hex({reinterpret_cast<const char*>(file.start), static_cast<std::size_t>(file.length)})});
    }
  }
  record.backupMade = Named(facts.made.folder);
  if (result.operation != Operation::Backup) record.backupUsed = Named(result.backupFolder);
  record.transcript = Named(result.transcript);

  record.values = ValuesOf(facts.made);
  // Each compared value updates the entry of the same kind and name, or is appended after the
  // backup's values when there is none. As found comes from the made backup and is overwritten
  // only when the read-back came before anything was sent.
  for (const ComparedValue& compared : result.values) {
    auto at = std::find_if(record.values.begin(), record.values.end(),
                           [&](const RecordedValue& v) { return v.kind == compared.kind && v.name == compared.name; });
    if (at == record.values.end())
      at = record.values.insert(record.values.end(), {compared.name, compared.kind, {}, {}, {}, {}});
    if (facts.readBackAsFound) at->asFound = Held(compared.inInstrument);
    at->asLeft = Held(compared.inInstrument);
    at->backup = Held(compared.inBackup);
    at->matches = compared.matches;
  }
  return record;
}

std::string ListedDate(const RunRecord& record) {
  // "2024-05-01T14:22:33+02:00" keeps its first 16 characters, "2024-05-01T14:22", and the T
  // becomes a space; a shorter string is left as it is.
  std::string date = record.started.substr(0, 16);
  if (date.size() > 10 && date[10] == 'T') date[10] = ' ';
  return date;
}

std::string ListedVersion(const std::optional<std::string>& firmware) {
  // With no space, find gives npos and the whole string is kept.
  return firmware ? firmware->substr(0, firmware->find(' ')) : std::string();
}

}  // namespace tmv
