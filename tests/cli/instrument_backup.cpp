/*
 * Builds, from a simulated instrument's memory, the exact bytes of a backup's calibration and
 * state files, and checks restored values against the ones before.
 */
#include "instrument_backup.h"

#include <gtest/gtest.h>

#include "tables.h"

std::string CalibrationFileOf(const sim::Memory& memory) {
  std::string text = "$dia 1\r\nSNUM " + memory.serial_number + "\r\n";
  for (const auto& item : sim::CalibrationItems()) {
    // A negative argument marks an item without one, so the line holds the mnemonic, three spaces
    // and the value.
    const std::string argument = item.argument < 0 ? " " : std::to_string(item.argument);
    text += item.mnemonic + " " + argument + " " + memory.calibration.at(item.key) + "\r\n";
  }
  return text + "$sef\r\n";
}

// One line for each setting the instrument holds, in query order.
std::string StateFileOf(const sim::Memory& memory) {
  std::string settings;
  for (const auto& item : sim::SettingItems()) {
    const std::string& value = memory.settings.at(item.key);
    if (value.empty()) continue;
    const std::string field = item.argument < 0 ? "" : std::to_string(item.argument);
    // Right-aligns the argument in three columns: argument 1 gives "GDES  1 value", and no
    // argument gives "GPMU    value".
    settings += item.mnemonic + std::string(3 - field.size(), ' ') + field + " " + value + "\r\n";
  }
  return settings;
}

void ExpectPlainValuesBack(const sim::Values& before, const sim::Values& after) {
  int plain = 0;
  for (const auto& [key, value] : before) {
    // Skips empty values, values holding CR, LF or NUL, and the keys NAME and GADM 1; the final
    // check needs at least one compared value.
    if (value.empty() || value.find_first_of(std::string("\n\r\0", 3)) != std::string::npos || key == "NAME" ||
        key == "GADM 1")
      continue;
    ++plain;
    const auto restored = after.find(key);
    ASSERT_NE(restored, after.end()) << key;
    EXPECT_EQ(restored->second, value) << key;
  }
  EXPECT_GT(plain, 0);
}
