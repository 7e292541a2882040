#pragma once
// What the updater sends the instrument, as the tests play the updater's part.
#include <string>

#include "protocol/protocol.h"

namespace sim {

// The calibration query list, written with its NUL: 312 bytes.
inline const std::string CalQueryList(protocol::CalQueryList, sizeof(protocol::CalQueryList));

}  // namespace sim
