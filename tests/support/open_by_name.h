#pragma once
// Opens a port by its name as the updater does, for the tests of the serial calls.
#include <string>

#include "platform/serial.h"

inline HANDLE OpenByName(const std::string& name) {
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, INVALID_HANDLE_VALUE);
}
