#pragma once
// Which programs hold a device open, as far as /proc lets this user see: a port reported busy is
// then blamed on what really holds it instead of on a guess.
#include <string>

namespace platform {

// "name (process pid)" for each process that has `devicePath` open, joined by ", "; empty when
// none is visible (another user's processes are, unless we run as root).
std::string PortHolders(const std::string& devicePath);

}  // namespace platform
