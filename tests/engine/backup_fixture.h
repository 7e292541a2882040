#pragma once
// What the backup tests share: a simulated instrument on simulated time to run the update
// against, a way to follow the update to a given log line, and golden files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "engine/backup_archive.h"
#include "engine/port_connection.h"
#include "golden.h"
#include "peer_test.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "platform/ui_thread.h"
#include "simulated_engine_fixture.h"
#include "tables.h"
#include "testing/memory_line.h"

namespace backup_test {

// The state backup's log: its start, and the last lines when it succeeds.
inline const std::string StateAnnounce = "\r\nYour TMV540 state file will be saved under:\r\ntmv-ste.txt\r\n";
inline const std::string StoringState = "\r\nNow storing TMV540 state...this takes about 1 minute.\r\n";
inline const std::string StateStored = "\r\nTMV540 State stored.\r\n";
inline const std::string NotSaved = "\r\nThe calibration was not saved.  Update Canceled.";
inline const std::string LoaderSteps =
    "\r\nTo upload firmware:\r\n\t1) Push the POWER button.\r\n\t2) While holding IG1 and DEGAS, push the POWER "
    "button again.\r\n";

// The serial number command for an instrument that answers its valid number 12345 with CR.
inline const std::string OwnSerialNumber = "SNUM 12345\r\n";
// A state file left by an earlier update.
inline const std::string OldState = "GPMU    TORR\r\n";

// The bytes the backups send before the state queries, for a given serial number command.
inline std::string CalibrationWire(const std::string& serialNumberCommand) {
  return std::string("snum?\n") + '\0' + serialNumberCommand + "$dia 1\n$2FC 0 2\n" + Golden("cal-queries.esc");
}

class BackupTest : public SimulatedEngineTest {
 protected:
  // A simulated instrument holding `memory`, showing `faults`, on the line COM1 leads to.
  void StartInstrument(sim::Memory memory, sim::Faults faults = {}) {
    sim::Options options;
    options.memory = std::move(memory);
    options.device.faults = std::move(faults);
    StartInstrument(std::move(options));
  }
  void StartInstrument(sim::Options options) { instrument = &SimulatedEngineTest::StartInstrument(std::move(options)); }

  // Picks the port, confirms the update and serves the worker until the log holds `text` or the
  // worker has ended.
  void RunUntilLogged(const std::string& text) {
    op.Answer(platform::Question::EraseFirmware, IDOK);
    PickPort(SimulatedLineName);
    platform::ServeUiRequestsUntil([&] { return op.Log().find(text) != std::string::npos || !Worker; });
  }

  // Picks the port, confirms the update and serves the worker until it has ended by itself.
  void RunToEnd() {
    op.Answer(platform::Question::EraseFirmware, IDOK);
    RunUpdate();
  }

  // Everything the instrument received.
  std::string Wire() const { return instrument->ReceivedBytes(); }

  // The log from `marker` on (empty when it never came).
  std::string LogFrom(const std::string& marker) const {
    const auto at = op.Log().find(marker);
    return at == std::string::npos ? std::string() : op.Log().substr(at);
  }

  // The names in the working directory: no temporary file may be left behind.
  // An archive that holds no backup, only the run's record, is none of them.
  std::set<std::string> WorkFiles() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(WorkDir()))
      if (entry.path().filename() != "backups" || !tmv::ListArchivedBackups().empty())
        names.insert(entry.path().filename().string());
    return names;
  }

  // The simulated instrument on the line, once started.
  sim::MemoryLine* instrument = nullptr;
};

// Every setting answered with a lone CR (nothing to store) except those in `values`.
inline sim::Values OnlySettings(const sim::Values& values) {
  sim::Values settings;
  for (const auto& item : sim::SettingItems()) settings[item.key] = "";
  for (const auto& [key, value] : values) settings[key] = value;
  return settings;
}

// The instrument behind the golden files: its own serial number, 38 chosen calibration values,
// and a few settings. The odd replies are explained in the golden files.
inline sim::Memory GoldenInstrument() {
  sim::Memory memory = sim::DefaultMemory();
  memory.serial_number = "12345";
  memory.calibration = {
      {"$afs 1", "7.5E-03"},    {"$aco 1", "-12"},        {"$afs 2", "1.0000E+00"},
      {"$aco 2", "3"},          {"$afs 3", "9.8765E-01"}, {"$aco 3", "0"},
      {"$afs 4", "1.2500E+00"}, {"$aco 4", "-7"},         {"$hbt", ""},
      {"$dco 1", "0.0125"},     {"$dfs 1", "2.0000E+00"}, {"$dco 2", "0.0250"},
      {"$dfs 2", "2.5000E+00"}, {"$dco 3", "0.0375"},     {"$dfs 3", "3.0000E+00"},
      {"$dco 4", "0.0500"},     {"$dfs 4", "3.5000E+00"}, {"$d20 0", "20.00"},
      {"$ies 0", "1.00E-03"},   {"$d20 1", "21.50"},      {"$ies 1", "2.00E-03"},
      {"$d20 2", "19.75"},      {"$ies 2", "3.00E-03"},   {"$d20 3", "20.25"},
      {"$ies 3", "4.00E-03"},   {"$hgt 0", "150"},        {"$hgt 2", "152"},
      {"$hgt 1", "151"},        {"$hgt 3", "153"},        {"$ifs 3", "1.0300E+00"},
      {"$ifs 2", "1.0200E+00"}, {"$ifs 1", "1.0100E+00"}, {"$ifs 0", "1.0000E+00"},
      {"$pfs 0", "0.5000"},     {"$pco 0", "-1"},         {"$pfs 1", "0.7500"},
      {"$pco 1", "2"},          {"$pdg", "REV C7"},
  };
  memory.settings = OnlySettings({{"GPMU", "MBAR"},
                                  {"GDES 1", "CHAMBER 1"},
                                  {"GDES 12", "FORELINE"},
                                  {"GADM 1", "LOG"},
                                  {"SECF 0", "00FF"},
                                  {"NAME", "LOADLOCK A"},
                                  {"VOLC", "230"}});
  return memory;
}

// The calibration file of an instrument that holds the simulator's default calibration.
inline std::string FullCalibration() {
  const sim::Memory memory = sim::DefaultMemory();
  std::string text = "$dia 1\r\nSNUM " + memory.serial_number + "\r\n";
  for (const auto& item : sim::CalibrationItems()) {
    const std::string argument = item.argument < 0 ? " " : std::to_string(item.argument);
    text += item.mnemonic + " " + argument + " " + memory.calibration.at(item.key) + "\r\n";
  }
  return text + "$sef\r\n";
}

// The 1-based number of a state query in the order sent, e.g. "GADM?  1".
inline int StateQueryNumber(const std::string& query) {
  const std::string queries = Golden("state-queries.esc");
  const auto at = queries.find(query + "\n");
  EXPECT_NE(at, std::string::npos) << query;
  return static_cast<int>(at / 9) + 1;
}

// The golden instrument's fault: the reply to NAME? is exactly 200 bytes long.
inline sim::Faults GoldenFaults() {
  sim::Faults faults;
  faults.state_long = StateQueryNumber("NAME?   ");
  return faults;
}

// The log line that names the archive folder of the one backup made in the working directory.
inline std::string ArchivedLine() {
  for (const auto& serial : std::filesystem::directory_iterator("backups"))
    for (const auto& folder : std::filesystem::directory_iterator(serial.path()))
      if (folder.path().filename() != "records")
        return "\r\nThe backup is also kept in " + folder.path().string() + ".";
  return "no archive folder";
}

}  // namespace backup_test
