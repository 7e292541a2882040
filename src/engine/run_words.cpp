/*
 * Turns operations and their outcomes into the words and exit statuses the program reports. One
 * table holds, for each outcome, a status, a shared sentence and an optional sentence per
 * operation. EndingOf picks the row and sentence and fills in how many values differ, and
 * SentencesOf reads the same table backwards to explain a status. StopQuestion reads the running
 * worker's operation and the shared stage to say what stopping would mean at that moment.
 */
#include "engine/run_words.h"

#include <array>
#include <optional>

#include "engine/Update_unit2.h"
#include "engine/held_backup.h"
#include "engine/port_connection.h"
#include "engine/run_result.h"

namespace tmv {

const char* OperationName(Operation operation) {
  switch (operation) {
    case Operation::Update:
      return "update";
    case Operation::Identify:
      return "identification";
    case Operation::Backup:
      return "backup";
    case Operation::Compare:
      return "comparison";
    case Operation::Restore:
      return "restore";
  }
  // Reached only for a value outside the enumerators; the switch above returns for each of them.
  return "update";
}

const char* CommandWord(Operation operation) {
  switch (operation) {
    case Operation::Update:
      return "update";
    case Operation::Identify:
      return "identify";
    case Operation::Backup:
      return "backup";
    case Operation::Compare:
      return "compare";
    case Operation::Restore:
      return "restore";
  }
  return "update";
}

namespace {

// One sentence slot per enumerator of Operation, Update through Restore.
constexpr std::size_t OperationCount = 5;

// One outcome's words: the sentence every operation says, unless it has its own. "{differ}"
// stands for how many values differ ("3 values differ"). The word of success is said only where
// it is true.
struct OutcomeWords {
  UpdateOutcome outcome;
  int status;
  const char* sentence;
  // By Operation: Update, Identify, Backup, Compare, Restore; nullptr takes `sentence`.
  std::array<const char*, OperationCount> own;
};

// Every entry of `own` is indexed by the Operation's numeric value, so the order of the five
// sentences must follow the enum's order. Finished has no shared sentence, so each operation's
// success is spelt out.
constexpr OutcomeWords Table[] = {
    {UpdateOutcome::Finished,
     ExitFinished,
     nullptr,
     {"the update finished and the instrument verified", "the TMV540 answered", "the backup is complete",
      "the instrument matches the backup", "the restore finished and the instrument verified"}},
    {UpdateOutcome::Cancelled, ExitCancelled, "cancelled by the operator", {}},
    {UpdateOutcome::PortNotOpened, ExitPortNotOpened, "the port could not be opened", {}},
    {UpdateOutcome::BadReply, ExitBadReply, "no reply, or a wrong one, from the instrument", {}},
    {UpdateOutcome::FileError,
     ExitFileError,
     "a file could not be written or read",
     {nullptr, nullptr, "the backup could not be written or archived", "no sound backup to compare with",
      "no sound backup to send, or it could not all be sent"}},
    {UpdateOutcome::WorkdirBusy, ExitFileError, "another run is using the working directory", {}},
    {UpdateOutcome::WorkdirUnusable, ExitFileError, "the working directory cannot be written", {}},
    {UpdateOutcome::WrongBackup, ExitFileError, "the backup to send back belongs to another instrument", {}},
    {UpdateOutcome::VerificationFailed,
     ExitVerificationFailed,
     "{differ} from the backup",
     {"the update did not verify: {differ} from the backup", nullptr, nullptr, nullptr,
      "the restore did not verify: {differ} from the backup"}},
    {UpdateOutcome::LockRefused, ExitLockRefused, "the working directory's lock file is not this program's", {}},
};

constexpr char UnansweredSentence[] = "cancelled at a question nobody could answer";
// Said after how the run ended when its record could not be kept: the run itself is not undone,
// but it never ends as a success.
constexpr char NoRecordWords[] = ", but its record could not be written";

// A linear search; the table is small and each outcome appears in it once.
const OutcomeWords* RowOf(UpdateOutcome outcome) {
  for (const OutcomeWords& row : Table)
    if (row.outcome == outcome) return &row;
  return nullptr;
}

// Only the first "{differ}" is replaced: with 3 differences, "{differ} from the backup" becomes "3
// values differ from the backup".
std::string Said(const char* sentence, int differences) {
  std::string said = sentence;
  constexpr std::string_view Placeholder = "{differ}";
  if (const auto at = said.find(Placeholder); at != std::string::npos)
    said.replace(at, Placeholder.size(), ValuesDiffer(differences));
  return said;
}

}  // namespace

std::string ValuesDiffer(int differences) {
  return differences == 1 ? std::string("1 value differs") : std::to_string(differences) + " values differ";
}

Ending EndingOf(Operation operation, UpdateOutcome outcome, int differences) {
  // Running stays only when no worker ever said how it ended: the run was cut off.
  const OutcomeWords* row = RowOf(outcome == UpdateOutcome::Running ? UpdateOutcome::Cancelled : outcome);
  // The cast relies on Operation's values being 0 to 4 in the table's order.
  const char* own = row->own[static_cast<std::size_t>(operation)];
  return {row->status, Said(own ? own : row->sentence, differences)};
}

Ending EndingOf(const RunResult& result) {
  Ending ending = EndingOf(result.operation, result.outcome, result.Differences());
  if (result.recordFailure.empty()) return ending;
  // A failed record turns only a success into a file error; any other status stays, and the
  // sentence grows in every case: "the backup is complete, but its record could not be written",
  // status 5.
  if (ending.status == ExitFinished) ending.status = ExitFileError;
  ending.sentence += NoRecordWords;
  return ending;
}

Ending Unanswered() { return {ExitCancelled, UnansweredSentence}; }

std::vector<std::string> SentencesOf(int status) {
  std::vector<std::string> sentences;
  const auto add = [&sentences](const char* sentence) {
    // "{differ}" in general terms: the help cannot know how many.
    std::string general = sentence;
    // Eight is the length of "{differ}".
    if (const auto at = general.find("{differ}"); at != std::string::npos) general.replace(at, 8, "values differ");
    // Rows share sentences, such as the file-error rows, so a sentence already listed is not added
    // twice.
    for (const std::string& known : sentences)
      if (known == general) return;
    sentences.push_back(general);
  };
  for (const OutcomeWords& row : Table) {
    if (row.status != status) continue;
    if (row.sentence) add(row.sentence);
    for (const char* own : row.own)
      if (own) add(own);
  }
  // These two endings come from outside the table, so the help adds them by hand to the statuses
  // they produce.
  if (status == ExitCancelled) add(UnansweredSentence);
  if (status == ExitFileError) add((std::string("a run that ended well") + NoRecordWords).c_str());
  return sentences;
}

namespace {

// What stopping an update means at its current stage.
std::string UpdateStopMeaning(const std::string& kept) {
  // The stage is read once, so the whole text describes the same moment even while the worker
  // moves on.
  switch (Stage.load()) {
    case UpdateStage::Backup:
      return "The firmware has not been touched yet. The backup files keep their last complete version; "
             "run the update again to start over.";
    case UpdateStage::Archive:
      return "The backup is complete and no firmware has been sent. Run the update again to start over.";
    case UpdateStage::LoaderWait:
      return "No firmware has been sent yet. " + kept +
             " If the TMV540 has already been restarted into its loader, it waits there: run the update again "
             "and answer Yes to \"Aborted upload?\".";
    case UpdateStage::Transfer:
      return "The instrument stays in its loader until it has all of its new firmware. Run the update again and "
             "answer Yes to \"Aborted upload?\". " +
             kept;
    case UpdateStage::Restore:
    case UpdateStage::SwitchedOff:
      return "The new firmware is installed, but the calibration and settings are not all restored yet. " + kept +
             " Keep it: it is all that holds them now.";
    case UpdateStage::Verification:
      return "The new firmware is installed and the calibration and settings have been sent back; the instrument "
             "is being checked against the backup. Stopping ends the check, and the instrument is then not "
             "verified. " +
             kept;
    case UpdateStage::Comparison:
    case UpdateStage::Idle:
      break;
  }
  // Comparison and Idle have no meaning for an update, so the question then carries an empty
  // middle line.
  return {};
}

// What stopping one of the other operations means at its current stage.
std::string OperationStopMeaning(Operation operation, const std::string& kept) {
  switch (Stage.load()) {
    case UpdateStage::Backup:
    case UpdateStage::Archive:
      return "Nothing is written to the TMV540 but queries. The backup files keep their last complete version.";
    case UpdateStage::Comparison:
      return operation == Operation::Restore
                 ? std::string("Nothing has been sent yet; stopping sends nothing.")
                 : std::string("Nothing is written to the TMV540 but queries; stopping ends the comparison.");
    case UpdateStage::Restore:
      return "The backup is being sent back, and the TMV540 may hold part of it. " + kept +
             " Restore it again to finish.";
    case UpdateStage::SwitchedOff:
      return "The TMV540 holds the backup's calibration and has switched itself off: its settings are at their "
             "defaults until they are sent. If you stop now, send them later: " +
             RestoreCommand(PortName, true) + ".";
    case UpdateStage::Verification:
      return "The backup has been sent back; the instrument is being checked against it. Stopping ends the check, "
             "and the instrument is then not verified.";
    case UpdateStage::LoaderWait:
    case UpdateStage::Transfer:
    case UpdateStage::Idle:
      break;
  }
  return {};
}

// With no worker the question speaks of an update.
Operation RunningOperation() { return Worker ? Worker->Request.operation : Operation::Update; }

}  // namespace

std::string StopQuestion() {
  const Operation operation = RunningOperation();
  const std::string kept = "The backup is kept in " + HeldBackupPlace() + ".";
  const std::string name = OperationName(operation);
  const std::string meaning =
      operation == Operation::Update ? UpdateStopMeaning(kept) : OperationStopMeaning(operation, kept);
  // "update" and "identification" begin with a vowel and take "An"; the other names take "A".
  const std::string running = name == "update"           ? "An update"
                              : name == "identification" ? "An identification"
                                                         : "A " + name;
  // For a backup: "A backup is running.", the stage's meaning, a blank line, then "Stop the
  // backup?".
  return running + " is running.\n" + meaning + "\n\n" + StopQuestionCaption();
}

std::string StopQuestionCaption() { return std::string("Stop the ") + OperationName(RunningOperation()) + "?"; }

}  // namespace tmv
