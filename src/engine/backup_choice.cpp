// On the "Aborted upload?" road the instrument waits in its loader and cannot say who it is, so
// the operator confirms whose backup the restore will send back, or picks another one from the
// archive, before any firmware goes.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/Update_unit2.h"
#include "engine/backup_archive.h"
#include "engine/backup_content.h"
#include "engine/backup_text.h"
#include "engine/folder_access.h"
#include "engine/held_backup.h"
#include "platform/operator.h"
#include "protocol/protocol.h"

using namespace protocol;

namespace {

constexpr char NoBackupCaption[] = "No backup";
constexpr char NoBackupText[] =
    "There is no backup to restore: no tmv-cal.txt in the working directory and none in its archive.\n\n"
    "The new firmware can go in all the same, but the calibration and settings of the instrument\n"
    "cannot be put back afterwards.\n\nSend the firmware?";

// One of the two backup files in the working directory, read as it lies there: a link in its place
// leads to no backup of this program.
std::optional<std::string> FlatFile(const char* name) {
  std::string ignored;
  return ReadFileAt(AT_FDCWD, name, ignored);
}

// The flat files, described as the archive describes its backups; folder empty when they are
// not (or no longer) in the archive.
std::optional<tmv::ArchivedBackup> FlatBackup() {
  const auto calibration = FlatFile(CalFileName);
  struct stat info {};
  if (!calibration || fstatat(AT_FDCWD, CalFileName, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  const std::string serialNumber(Trimmed(SerialNumberIn(*calibration).value_or("")));
  return tmv::ArchivedBackup{
      serialNumber.empty() ? "unknown" : serialNumber, tmv::DisplayTime(info.st_mtime), "", "", "", ""};
}

bool LoadFlatBackup(HeldBackup& held, std::string& error) {
  const auto calibration = FlatFile(CalFileName);
  const auto state = FlatFile(StateFileName);
  if (!calibration || !state) {
    error = std::string("Couldn't read ") + CalFileName + " and " + StateFileName;
    return false;
  }
  held = {.calibration = *calibration,
          .state = *state,
          .serialNumber = std::string(Trimmed(SerialNumberIn(*calibration).value_or(""))),
          .serialNumberTyped = false,
          .folder = {}};
  return true;
}

bool SamePair(const tmv::ArchivedBackup& archived) {
  HeldBackup held;
  std::string ignored;
  return tmv::LoadArchivedBackup(archived, held, ignored) && FlatFile(CalFileName) == held.calibration &&
         FlatFile(StateFileName) == held.state;
}

std::string Describe(const tmv::ArchivedBackup& backup) {
  return "serial number " + backup.serialNumber + ", made " + backup.made;
}

std::string ListItem(const tmv::ArchivedBackup& backup) {
  return Describe(backup) + " (" + (backup.folder.empty() ? "in the working directory" : backup.folder) + ")";
}

}  // namespace

bool TRead::ChooseBackup() {
  std::vector<tmv::ArchivedBackup> choices;
  for (auto& backup : tmv::ListArchivedBackups()) {
    // A backup that is no longer what was taken never goes into an instrument.
    if (!backup.damage.empty())
      LogAppend("\r\nNot offered: the backup in " + backup.folder + ", since " + backup.damage + ".");
    else
      choices.push_back(std::move(backup));
  }
  const std::optional<tmv::ArchivedBackup> flat = FlatBackup();
  if (flat) {
    // The files in place are usually an archived backup: named by its folder, listed once.
    auto same = std::find_if(choices.begin(), choices.end(), SamePair);
    tmv::ArchivedBackup inPlace = same == choices.end() ? *flat : *same;
    if (same != choices.end()) choices.erase(same);
    choices.insert(choices.begin(), std::move(inPlace));
  }

  int chosen = -1;
  if (choices.empty()) {
    // The instrument needs its firmware either way: going on is what Enter does.
    if (MessageBox(platform::Question::NoBackup, NoBackupText, NoBackupCaption, MB_OKCANCEL | MB_ICONEXCLAMATION) ==
        IDOK) {
      LogAppend("\r\nThere is no backup: the calibration and settings will not be restored.");
      return true;
    }
  } else {
    const std::string text = "The restore after the new firmware will send back the backup of " + Describe(choices[0]) +
                             ".\n\nIs it the backup of the instrument on the line?";
    std::vector<std::string> items;
    items.reserve(choices.size());
    for (const auto& backup : choices) items.push_back(ListItem(backup));
    if (choices.size() == 1)
      chosen = MessageBox(platform::Question::BackupChoice, text + "\nCancel stops the update.",
                          tmv::BackupChoiceCaption, MB_OKCANCEL | MB_ICONQUESTION) == IDOK
                   ? 0
                   : -1;
    else
      chosen = ChooseFromList(platform::Question::BackupChoice, tmv::BackupChoiceCaption,
                              text + "\nChoose it or another one; Cancel stops the update.", items);
  }
  if (chosen < 0) {
    LogAppend("\r\nUpdate Canceled.");
    RunFinishUpdate(UpdateOutcome::Cancelled);
    return false;
  }

  const tmv::ArchivedBackup& backup = choices[static_cast<std::size_t>(chosen)];
  std::string error;
  // The bytes the operator confirmed are the ones that go back, whatever the files hold later.
  bool loaded = backup.folder.empty() ? LoadFlatBackup(UpdateBackup, error)
                                      : tmv::LoadArchivedBackup(backup, UpdateBackup, error);
  // Whatever its SHA-256 says, a file that holds more than a backup writes is never sent.
  if (const std::string damage = loaded ? BackupContentDamage(UpdateBackup) : ""; !damage.empty()) {
    error = "The backup of " + Describe(backup) + " is damaged and not used: " + damage;
    loaded = false;
  }
  if (!loaded) {
    LogAppend("\r\n" + error + ".\r\nNothing was sent.  Update Canceled.");
    RunFinishUpdate(UpdateOutcome::FileError);
    return false;
  }
  LogAppend("\r\nThe restore will send back the backup of " + Describe(backup) + ".");
  return true;
}
