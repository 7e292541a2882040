/*
 * Finds which processes hold a device open by walking /proc: PortHolders resolves the device to
 * its real path, then keeps each numeric /proc entry whose fd folder holds a link to that path,
 * and names it from its comm file. Folders that cannot be read count as not holding the device.
 */
#include "platform/port_holder.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {
namespace {

bool HoldsOpen(const fs::path& process, const fs::path& device) {
  std::error_code error;
  for (const fs::directory_entry& fd : fs::directory_iterator(process / "fd", error)) {
    std::error_code linkError;
    // A descriptor whose link cannot be read, such as one closed since the listing, is skipped
    // rather than matched.
    if (fs::read_symlink(fd.path(), linkError) == device && !linkError) return true;
  }
  return false;
}

std::string ProcessName(const fs::path& process) {
  std::string name;
  std::getline(std::ifstream(process / "comm"), name);
  // An unreadable comm file leaves the name empty, so the process is still listed, as "a program".
  return name.empty() ? "a program" : name;
}

}  // namespace

std::string PortHolders(const std::string& devicePath) {
  std::error_code error;
  // /proc shows the target of each descriptor as the device's real path, not a link to it.
  const fs::path device = fs::canonical(devicePath, error);
  if (error) return {};
  std::string holders;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    // Only all-digit names are processes; entries such as "self" are passed over.
    if (pid.find_first_not_of("0123456789") != std::string::npos || !HoldsOpen(process.path(), device)) continue;
    holders += holders.empty() ? "" : ", ";
    holders += ProcessName(process.path()) + " (process " + pid + ")";
  }
  return holders;
}

}  // namespace platform
