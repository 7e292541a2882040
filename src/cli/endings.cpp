/*
 * Turns how a run ended into the exit status a script sees and the phrase for the result line.
 * `EndingOf` picks the status from the engine's outcome. For success, verification failures and
 * file trouble, the helpers phrase the words to suit the operation, so success is claimed only in
 * terms true for that operation. Cancellation, and any outcome that gives no ending of its own,
 * map to `Cancelled`.
 */
#include "cli/endings.h"

#include "cli/options.h"

namespace {

// What finishing means for each operation: the word of success is said only where it is true.
std::string Finished(Operation operation) {
  switch (operation) {
    case Operation::Update:
      return "the update finished";
    case Operation::Identify:
      return "the TMV540 answered";
    case Operation::Backup:
      return "the backup is complete";
    case Operation::Compare:
      return "the instrument matches the backup";
    case Operation::Restore:
      return "the restore finished and was verified";
  }
  // Reached only by a value outside the enumeration.
  return "finished";
}

// Compare with 3 gives "3 values differ from the backup". Operations other than Compare and
// Restore get a sentence without the count.
std::string NotVerified(Operation operation, int differences) {
  switch (operation) {
    case Operation::Compare:
      return ValuesDiffer(differences) + " from the backup";
    case Operation::Restore:
      return "the restore did not verify: " + ValuesDiffer(differences) + " from the backup";
    default:
      return "the instrument's memory did not verify";
  }
}

std::string FileTrouble(Operation operation) {
  switch (operation) {
    case Operation::Compare:
      return "no sound backup to compare with";
    case Operation::Restore:
      return "no sound backup to send, or it could not all be sent";
    case Operation::Backup:
      return "the backup could not be written or archived";
    default:
      return "a file could not be written or read";
  }
}

}  // namespace

// 1 gives "1 value differs" and 0 gives "0 values differ"; only exactly one takes the singular.
std::string ValuesDiffer(int differences) {
  return differences == 1 ? std::string("1 value differs") : std::to_string(differences) + " values differ";
}

Ending Cancelled() { return {ExitCancelled, "cancelled by the operator"}; }

// Several outcomes share ExitFileError and differ only in their words, so a script cannot tell
// them apart by status alone.
Ending EndingOf(Operation operation, UpdateOutcome outcome, int differences) {
  switch (outcome) {
    case UpdateOutcome::Finished:
      return {ExitFinished, Finished(operation)};
    case UpdateOutcome::PortNotOpened:
      return {ExitPortNotOpened, "the port could not be opened"};
    case UpdateOutcome::BadReply:
      return {ExitBadReply, "no reply, or a wrong one, from the instrument"};
    case UpdateOutcome::FileError:
      return {ExitFileError, FileTrouble(operation)};
    case UpdateOutcome::WorkdirBusy:
      return {ExitFileError, "another run is using the working directory"};
    case UpdateOutcome::WorkdirUnusable:
      return {ExitFileError, "the working directory cannot be written"};
    case UpdateOutcome::LockRefused:
      return {ExitLockRefused, "the working directory's lock file is not this program's"};
    case UpdateOutcome::WrongBackup:
      return {ExitFileError, "the backup to send back belongs to another instrument"};
    case UpdateOutcome::VerificationFailed:
      return {ExitVerificationFailed, NotVerified(operation, differences)};
    case UpdateOutcome::Cancelled:
    // Every worker that ends on its own says how; Running stays only when there was none.
    case UpdateOutcome::Running:
      break;
  }
  // Also reached for an outcome value outside the enumeration.
  return Cancelled();
}
