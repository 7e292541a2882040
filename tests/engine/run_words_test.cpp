// How runs end is said in one table: every pair of operation and outcome has its sentence and exit
// status, and the operator's manual explains each status with the same sentences.
#include "engine/run_words.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "engine/run_result.h"

namespace {

// The five operations each test walks, every one paired with each outcome in Outcomes.
constexpr Operation Operations[] = {Operation::Update, Operation::Identify, Operation::Backup, Operation::Compare,
                                    Operation::Restore};

struct OutcomeStatus {
  UpdateOutcome outcome;
  int status;
};
// Several outcomes share a status (FileError, WorkdirBusy, WorkdirUnusable and WrongBackup all
// give 5), so only the sentence tells them apart within one operation.
constexpr OutcomeStatus Outcomes[] = {
    {UpdateOutcome::Finished, 0},        {UpdateOutcome::Cancelled, 1},   {UpdateOutcome::PortNotOpened, 3},
    {UpdateOutcome::BadReply, 4},        {UpdateOutcome::FileError, 5},   {UpdateOutcome::WorkdirBusy, 5},
    {UpdateOutcome::WorkdirUnusable, 5}, {UpdateOutcome::WrongBackup, 5}, {UpdateOutcome::VerificationFailed, 6},
    {UpdateOutcome::LockRefused, 7},
};

TEST(RunWordsTest, EveryOperationAndOutcomeHasItsOwnSentenceAndStatus) {
  // The set of sentences is fresh for each operation, so two operations may share a sentence.
  for (const Operation operation : Operations) {
    std::set<std::string> said;
    for (const OutcomeStatus& o : Outcomes) {
      const tmv::Ending ending = tmv::EndingOf(operation, o.outcome, 2);
      SCOPED_TRACE(std::string(tmv::OperationName(operation)) + ": " + ending.sentence);
      EXPECT_EQ(ending.status, o.status);
      EXPECT_FALSE(ending.sentence.empty());
      EXPECT_EQ(ending.sentence.find('{'), std::string::npos);
      // Two outcomes of one operation never read alike.
      EXPECT_TRUE(said.insert(ending.sentence).second);
    }
  }
}

TEST(RunWordsTest, SuccessIsSaidOnlyOfAFinishedRun) {
  for (const Operation operation : Operations)
    for (const OutcomeStatus& o : Outcomes) {
      // The sentence is built before the Finished case is skipped, so EndingOf runs for every
      // pair, Finished included.
      const std::string sentence = tmv::EndingOf(operation, o.outcome, 1).sentence;
      if (o.outcome == UpdateOutcome::Finished) continue;
      // The leading blank lets a word such as "unverified" pass, since its "verified" follows an
      // "n", not a blank.
      EXPECT_EQ(sentence.find(" verified"), std::string::npos) << sentence;
      EXPECT_EQ(sentence.find("complete"), std::string::npos) << sentence;
    }
}

TEST(RunWordsTest, ACheckThatFoundDifferencesSaysHowMany) {
  tmv::RunResult result;
  result.operation = Operation::Compare;
  result.outcome = UpdateOutcome::VerificationFailed;
  // The serial number matches and "$afs 1" does not, so one value differs; the "GDES 1" added
  // below has no value read (nullopt) and makes two, which the Restore operation words as a failed
  // restore.
  result.values = {{"serial number", tmv::ValueKind::SerialNumber, "12345", "12345", true},
                   {"$afs 1", tmv::ValueKind::Setting, "9.9E-01", "1.2E+00", false}};
  EXPECT_EQ(tmv::EndingOf(result).sentence, "1 value differs from the backup");
  result.values.push_back({"GDES 1", tmv::ValueKind::Setting, "A", std::nullopt, false});
  result.operation = Operation::Restore;
  EXPECT_EQ(tmv::EndingOf(result).sentence, "the restore did not verify: 2 values differ from the backup");
}

TEST(RunWordsTest, TheManualExplainsEachExitStatusInTheTablesWords) {
  std::ifstream in(TMV_OPERATOR_MANUAL);
  ASSERT_TRUE(in) << TMV_OPERATOR_MANUAL;
  const std::string manual{std::istreambuf_iterator<char>(in), {}};
  for (int status = tmv::ExitFinished; status <= tmv::ExitLockRefused; ++status) {
    // The leading newline makes the match start a line, so "| 1 | " inside another row cannot
    // count.
    const std::string start = "\n| " + std::to_string(status) + " | ";
    const auto row = manual.find(start);
    ASSERT_NE(row, std::string::npos) << "no row for exit status " << status;
    // The row runs to the next newline; on the manual's last line find gives npos and substr takes
    // the rest.
    const std::string line = manual.substr(row + 1, manual.find('\n', row + 1) - row - 1);
    for (const std::string& sentence : tmv::SentencesOf(status))
      EXPECT_NE(line.find(sentence), std::string::npos) << "exit status " << status << " lacks: " << sentence;
  }
}

}  // namespace
