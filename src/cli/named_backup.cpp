/*
 * Checks a backup folder named on the command line before anything uses it: tmv::InspectBackup
 * looks for it, and a folder with no backup or with recorded damage yields nothing, with `refusal`
 * set to the reason.
 */
#include "cli/named_backup.h"

#include "protocol/protocol.h"

std::optional<tmv::ArchivedBackup> UsableBackup(const std::string& folder, const std::string& use,
                                                std::string& refusal) {
  std::optional<tmv::ArchivedBackup> backup = tmv::InspectBackup(folder);
  if (!backup) {
    refusal = "no backup in " + folder + ": it needs " + protocol::CalFileName + " and " + protocol::StateFileName;
    return std::nullopt;
  }
  if (!backup->damage.empty()) {
    refusal = "the backup in " + folder + " is damaged and not " + use + ": " + backup->damage;
    return std::nullopt;
  }
  return backup;
}
