#pragma once
// A backup folder named on the command line (--backup, diff's two), looked at before anything is
// done with it: a run on the port opens nothing for a backup it could never use.
#include <optional>
#include <string>

#include "engine/backup_archive.h"

// The backup in `folder` when its files are there and still match its manifest; otherwise
// nothing, and `refusal` says why, as a clause ("the backup in F is damaged and not restored:
// ..."). `use` is what would be done with it: "compared", "restored".
std::optional<tmv::ArchivedBackup> UsableBackup(const std::string& folder, const std::string& use,
                                                std::string& refusal);
