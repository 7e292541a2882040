#pragma once
// What the program says of its runs, in one place: the operations' names, how each operation
// ended with each outcome (one sentence and one exit status a pair), and what stopping a run means
// at its stage. The transcript, the terminal's result line and its --help, and the window's boxes
// and status strip all say it in these words.
#include <string>
#include <vector>

#include "engine/operation.h"

namespace tmv {

struct RunResult;

// Exit statuses of the terminal program, which --help explains from the table below.
enum ExitStatus : int {
  ExitFinished = 0,
  ExitCancelled = 1,
  ExitUsage = 2,
  ExitPortNotOpened = 3,
  ExitBadReply = 4,
  ExitFileError = 5,
  ExitVerificationFailed = 6,
  ExitLockRefused = 7,
};

// What the operation is called in the operator's words: "update", "backup", "comparison"...
const char* OperationName(Operation operation);
// The terminal program's word for it, which also names its transcript files: "update", "backup",
// "compare"...
const char* CommandWord(Operation operation);

struct Ending {
  int status;
  std::string sentence;  // "the backup is complete"
};
// How `operation` ended with `outcome`; `differences` counts the values that differ, for the
// sentences that say how many.
Ending EndingOf(Operation operation, UpdateOutcome outcome, int differences);
Ending EndingOf(const RunResult& result);
// A run that ended at a question nobody could answer (no terminal, input ended).
Ending Unanswered();
// The sentences with `status`, in the table's order, each once: the exit status's meaning.
std::vector<std::string> SentencesOf(int status);
// "1 value differs", "3 values differ".
std::string ValuesDiffer(int differences);

// From the operator's confirmation of an update (or the start of an operation's work) until its
// end, stopping it needs the operator's Yes: the question's text says what stopping means at the
// current stage, its caption asks it ("Stop the update?").
std::string StopQuestion();
std::string StopQuestionCaption();

}  // namespace tmv
