#pragma once
// Values of one backup set beside values of the same names from elsewhere: the instrument's as
// read back, or another backup's. Each value that differs makes one report line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/held_backup.h"
#include "engine/run_result.h"

namespace tmv {

using Value = std::optional<std::string_view>;

class Comparison {
 public:
  // `first` and `second` name the two sides in the report lines ("backup", "instrument").
  // With `nothingMatchesNothing`, a value neither side holds counts as equal (two backups);
  // otherwise a missing or empty second value never matches (an instrument that said nothing).
  Comparison(std::string first, std::string second, bool nothingMatchesNothing)
      : first_(std::move(first)), second_(std::move(second)), nothingMatchesNothing_(nothingMatchesNothing) {}

  void Compare(const std::string& name, ValueKind kind, Value first, Value second);
  const std::vector<std::string>& Differences() const { return differences_; }
  // Every value compared, in order.
  const std::vector<ComparedValue>& Values() const { return values_; }
  int Compared() const { return compared_; }
  // How many second values said anything: none from an instrument that does not answer.
  int Answered() const { return answered_; }

 private:
  std::string first_;
  std::string second_;
  bool nothingMatchesNothing_;
  std::vector<std::string> differences_;
  std::vector<ComparedValue> values_;
  int compared_ = 0;
  int answered_ = 0;
};

// A value as a report shows it: quoted, without its line end and blanks, a NUL byte visible;
// "nothing" for none.
std::string Shown(Value value);

// The values that differ between two backups, as report lines that call them `first` and
// `second`: the serial number, the 38 calibration constants and every setting either holds.
std::vector<std::string> BackupDifferences(const HeldBackup& a, const HeldBackup& b, const std::string& first,
                                           const std::string& second);

}  // namespace tmv
