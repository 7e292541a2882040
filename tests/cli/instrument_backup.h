#pragma once
// An instrument's memory as the backup files hold it, and the check that values came back.
#include <string>

#include "memory.h"

// The calibration file and the state file a backup of an instrument holding `memory` writes,
// byte for byte.
std::string CalibrationFileOf(const sim::Memory& memory);
std::string StateFileOf(const sim::Memory& memory);

// Every plain value of `before` must be in `after`; a value the instrument answers oddly (empty,
// or with a line break inside) comes back only as its backup file read it.
void ExpectPlainValuesBack(const sim::Values& before, const sim::Values& after);
