/*
 * Compares named values side by side, keeping every compared value in call order and one report
 * line for each mismatch. BackupDifferences runs a single Comparison over two held backups: serial
 * number first, then calibration constants, then settings.
 */
#include "engine/value_comparison.h"

#include "engine/backup_text.h"
#include "protocol/protocol.h"

namespace tmv {

std::string Shown(Value value) {
  // A missing value and one that trims to empty both show as nothing, so a report line cannot tell
  // them apart.
  if (!value || Trimmed(*value).empty()) return "nothing";
  std::string shown = "\"";
  for (char c : Trimmed(*value)) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown + "\"";
}

void Comparison::Compare(const std::string& name, ValueKind kind, Value first, Value second) {
  ++compared_;
  const std::string_view a = first ? Trimmed(*first) : std::string_view();
  const std::string_view b = second ? Trimmed(*second) : std::string_view();
  // Only a second value that is non-empty after trimming counts as answered, so blank replies look
  // like silence.
  if (!b.empty()) ++answered_;
  const auto held = [](Value value) { return value ? std::optional<std::string>(Trimmed(*value)) : std::nullopt; };
  // Trimmed values are compared. An empty second value matches only an empty first, and only with
  // nothingMatchesNothing_; first "12" against no second never matches.
  const bool matches = a == b && (!b.empty() || nothingMatchesNothing_);
  values_.push_back({name, kind, held(first), held(second), matches});
  if (matches) return;
  differences_.push_back("\r\n" + name + ": " + first_ + " " + Shown(first) + ", " + second_ + " " + Shown(second) +
                         ".");
}

std::vector<std::string> BackupDifferences(const HeldBackup& a, const HeldBackup& b, const std::string& first,
                                           const std::string& second) {
  // Passing true means a value neither backup holds counts as equal and makes no report line.
  Comparison comparison(first, second, true);
  comparison.Compare("serial number", ValueKind::SerialNumber, SerialNumberIn(a.calibration),
                     SerialNumberIn(b.calibration));
  for (int index = 0; index < protocol::CalQueryCount; ++index)
    comparison.Compare(CalibrationName(index), ValueKind::Calibration, CalibrationIn(a.calibration, index),
                       CalibrationIn(b.calibration, index));
  for (int row = 0; row < protocol::StateQueryCount; ++row)
    comparison.Compare(SettingName(row), ValueKind::Setting, SettingIn(a.state, row), SettingIn(b.state, row));
  return comparison.Differences();
}

}  // namespace tmv
