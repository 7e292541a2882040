#include "engine/held_backup.h"

#include <filesystem>
#include <system_error>

#include "protocol/protocol.h"

HeldBackup UpdateBackup;

std::string HeldBackupPlace() {
  if (!UpdateBackup.folder.empty()) return UpdateBackup.folder;
  std::error_code ignored;
  return std::string(protocol::CalFileName) + " and " + protocol::StateFileName + " in " +
         std::filesystem::current_path(ignored).string();
}

std::string RestoreCommand(const std::string& port, bool settingsOnly) {
  // The folder as the archive names it is relative to the working directory, which need not be
  // the shell's: whole, the command works from anywhere.
  std::error_code ignored;
  const std::string folder = std::filesystem::absolute(UpdateBackup.folder, ignored).string();
  return "tmv540-update restore --port " + port + " --backup " + folder + (settingsOnly ? " --settings-only" : "");
}
