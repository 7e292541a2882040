#include "engine/held_backup.h"

#include <filesystem>
#include <system_error>

#include "engine/protocol.h"

HeldBackup UpdateBackup;

std::string HeldBackupPlace() {
  if (!UpdateBackup.folder.empty()) return UpdateBackup.folder;
  std::error_code ignored;
  return std::string(protocol::CalFileName) + " and " + protocol::StateFileName + " in " +
         std::filesystem::current_path(ignored).string();
}
