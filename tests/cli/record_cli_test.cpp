// The records a technician hands an auditor, through the terminal program as a process: a backup
// run leaves one naming its operator, history lists it (by its serial number too), record shows it
// by its backup's folder and prints it, and once edited both call it damaged and record refuses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli_process.h"
#include "engine/record_archive.h"
#include "folder_contents.h"
#include "program_instrument.h"
#include "screen_text.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(RecordCli, HistoryAndRecordShowTheRunAndRefuseItOnceEdited) {
  TempFolder work, instrument;
  // The simulator starts from the default memory and answers the operator's questions by itself;
  // its folder reaches each run through the environment entry built next.
  program_instrument::Setup simulated(instrument.Path() / "instrument", sim::DefaultMemory(), {"--auto-operator"});
  // Despite its name, this holds the one environment entry that points every run of the program at
  // the simulator's folder.
  const std::vector<std::pair<std::string, std::string>> clock = {
      {program_instrument::Variable, simulated.Folder().string()}};
  const std::string workdir = work.Path().string();
  // Runs the program to its end with nothing typed and returns its exit status together with
  // everything it printed.
  const auto run = [&](const std::vector<std::string>& args) {
    CliProcess cli(args, CliProcess::Input::None, clock);
    const int status = cli.ExitStatus();
    return std::pair{status, cli.Output()};
  };

  const auto [backedUp, log] =
      run({"backup", "--port", program_instrument::Port, "--workdir", workdir, "--operator", "Jane Doe"});
  ASSERT_EQ(backedUp, 0) << log;
  EXPECT_NE(log.find("Serial number: 12345."), std::string::npos) << log;
  // Reading the backups folder directly must find exactly one record, and its backupMade path,
  // relative to the work folder, is the folder that record is given below.
  const std::vector<tmv::KeptRecord> kept = tmv::ListRecords((work.Path() / "backups").string());
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_TRUE(kept[0].record && kept[0].record->backupMade);
  const fs::path backupFolder = work.Path() / *kept[0].record->backupMade;

  const auto [listed, history] = run({"history", "--workdir", workdir});
  EXPECT_EQ(listed, 0) << history;
  EXPECT_NE(history.find("DATE              SERIAL  OPERATION  FIRMWARE  OUTCOME"), std::string::npos) << history;
  EXPECT_NE(history.find("  12345   backup     092>092   0 the backup is complete"), std::string::npos) << history;
  // ScreenLines leaves out terminal controls, so each line history prints must fit an 80-column
  // screen.
  for (const std::string& line : ScreenLines(history)) EXPECT_LE(line.size(), 80u) << line;

  const auto [shown, record] = run({"record", backupFolder.string()});
  EXPECT_EQ(shown, 0) << record;
  for (const std::string text : {"Operation:      backup", "Outcome:        the backup is complete (exit status 0)",
                                 "Serial number:  12345", "Operator:       Jane Doe"})
    EXPECT_NE(record.find(text), std::string::npos) << text << "\n" << record;
  // The listing must hold a "$afs 1" row with "calibration constant", a value of any non-blank
  // text and three dashes, separated by blanks.
  EXPECT_TRUE(std::regex_search(record, std::regex("\n\\$afs 1 +calibration constant +[^ ]+ +- +- +-\n"))) << record;

  // Printed, with the option before the command word as a script may write it.
  const fs::path pdf = work.Path() / "record.pdf";
  const auto [printed, printing] = run({"--pdf", pdf.string(), "record", backupFolder.string()});
  EXPECT_EQ(printed, 0) << printing;
  EXPECT_TRUE(FileBytes(pdf).starts_with("%PDF")) << printing;

  // One instrument's records, and none of another's.
  EXPECT_NE(run({"history", "--workdir", workdir, "--serial", "12345"}).second.find("  12345   backup"),
            std::string::npos);
  const auto [none, noneListed] = run({"history", "--workdir", workdir, "--serial", "54321"});
  EXPECT_EQ(none, 0) << noneListed;
  EXPECT_NE(noneListed.find("no records of serial number 54321"), std::string::npos) << noneListed;

  // The record's path is relative to the work folder.
  const fs::path file = work.Path() / kept[0].path;
  std::string text = FileBytes(file);
  // "Jane Doe" and "John Doe" both take 8 characters, so the file keeps its length and only the
  // SHA-256 check can notice the edit.
  text.replace(text.find("Jane Doe"), 8, "John Doe");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

  const auto [listedAgain, damaged] = run({"history", "--workdir", workdir});
  EXPECT_EQ(listedAgain, 0) << damaged;
  EXPECT_NE(damaged.find("DAMAGED"), std::string::npos) << damaged;
  EXPECT_NE(damaged.find("it no longer matches its SHA-256"), std::string::npos) << damaged;
  // A damaged record's outcome must not be listed as if it were still good.
  EXPECT_EQ(damaged.find("the backup is complete"), std::string::npos) << damaged;
  // The record is refused both by its own file and by its backup's folder, with exit status 5, and
  // the edited operator is never printed.
  for (const std::string& named : {file.string(), backupFolder.string()}) {
    const auto [refused, said] = run({"record", named});
    EXPECT_EQ(refused, 5) << said;
    EXPECT_EQ(said.find("John Doe"), std::string::npos) << said;
  }
}

}  // namespace
