// What a backup file may hold before it is sent: lines that no backup writes make it damaged,
// with the first such line named, whatever its SHA-256 says.
#include "engine/backup_content.h"

#include <gtest/gtest.h>

#include <string>

#include "backup_fixture.h"
#include "case_name.h"
#include "engine/held_backup.h"

namespace {

const std::string Settings = "GPMU    TORR\r\nGDES  1 CHAMBER 1\r\nGDES 12 FORELINE\r\nVOLC    230\r\n";

struct ContentCase {
  const char* name;
  std::string file;
  std::string misfit;  // empty: the file fits
};

std::ostream& operator<<(std::ostream& out, const ContentCase& c) { return out << c.name; }

class SettingsContentTest : public ::testing::TestWithParam<ContentCase> {};

TEST_P(SettingsContentTest, OnlySettingsRowsWithTheirValuesFit) {
  EXPECT_EQ(SettingsFileMisfit(GetParam().file, "tmv-ste.txt"), GetParam().misfit);
}

const ContentCase SettingsCases[] = {
    {"WhatTheBackupWrites", Settings, ""},
    {"Empty", "", ""},
    // A reply that ended in CR LF leaves an empty line, which sends nothing.
    {"ReplyEndedInCrLf", "GPMU    TORR\r\n\nVOLC    230\r\n", ""},
    {"LongestReply", "NAME    " + std::string(199, 'A') + "\r\n", ""},
    {"CalibrationConstant", Settings + "$afs 1 9.9000E+00\r\n",
     R"(line 5 of tmv-ste.txt, "$afs 1 9.9000E+00\r\n", is no settings row)"},
    {"SerialNumberCommand", "GPMU    TORR\r\nSNUM 99999\r\nVOLC    230\r\n",
     R"(line 2 of tmv-ste.txt, "SNUM 99999\r\n", is no settings row)"},
    {"SaveCalibration", Settings + "$sef\r\n", R"(line 5 of tmv-ste.txt, "$sef\r\n", is no settings row)"},
    {"RepeatedRow", Settings + "GDES  1 EDITED\r\n", R"(line 5 of tmv-ste.txt, "GDES  1 EDITED\r\n", repeats GDES 1)"},
    {"UnknownArgument", Settings + "GDES 13 X\r\n", R"(line 5 of tmv-ste.txt, "GDES 13 X\r\n", is no settings row)"},
    {"ArgumentMisplaced", "GDES 1  X\r\n", R"(line 1 of tmv-ste.txt, "GDES 1  X\r\n", is no settings row)"},
    {"EscapeSequence", "NAME    A\x1B[2JB\r\n",
     R"(line 1 of tmv-ste.txt, "NAME    A\x1B[2JB\r\n", holds a control byte in its value)"},
    {"C1Control",
     "NAME    A\x9B"
     "2JB\r\n",
     R"(line 1 of tmv-ste.txt, "NAME    A\x9B2JB\r\n", holds a control byte in its value)"},
    // A CR inside the line would end the command there and start another.
    {"CommandAfterACr", "GDES  1 X\rSNUM 99999\r\n",
     R"(line 1 of tmv-ste.txt, "GDES  1 X\rSNUM 99999\r\n", holds a control byte in its value)"},
    {"RowTooLong", "NAME    " + std::string(200, 'A') + "\r\n",
     "line 1 of tmv-ste.txt, \"NAME    " + std::string(200, 'A') + "\\r\\n\", is longer than a setting can be"},
    {"LastLineOpen", "GPMU    TORR\r\nVOLC    230", R"(line 2 of tmv-ste.txt, "VOLC    230", has no line end)"},
};

INSTANTIATE_TEST_SUITE_P(Files, SettingsContentTest, ::testing::ValuesIn(SettingsCases), CaseName());

// The calibration file of backup_fixture.h with `line` put in place of its line `number` (from
// 1), or after its last line when `number` is 0.
std::string CalibrationWith(int number, const std::string& line) {
  std::string file = backup_test::FullCalibration();
  if (number == 0) return file + line;
  std::size_t at = 0;
  for (int i = 1; i < number; ++i) at = file.find('\n', at) + 1;
  return file.replace(at, file.find('\n', at) + 1 - at, line);
}

class CalibrationContentTest : public ::testing::TestWithParam<ContentCase> {};

TEST_P(CalibrationContentTest, OnlyTheLinesOfACalibrationBackupFit) {
  EXPECT_EQ(CalibrationFileMisfit(GetParam().file, "tmv-cal.txt"), GetParam().misfit);
}

const ContentCase CalibrationCases[] = {
    {"WhatTheBackupWrites", backup_test::FullCalibration(), ""},
    {"TypedSerialNumber", CalibrationWith(2, "SNUM 24680\n"), ""},
    // A lone CR for a reply: the constant's line holds no value.
    {"EmptyValue", CalibrationWith(11, "$hbt   \r\n"), ""},
    {"PartOfIt", "$dia 1\r\nSNUM 12345\n$sef\r\n", ""},
    {"ForeignCommand", CalibrationWith(5, "GPMU    MBAR\r\n"),
     R"(line 5 of tmv-cal.txt, "GPMU    MBAR\r\n", is no line of a calibration backup)"},
    {"SecondSerialNumber", CalibrationWith(0, "SNUM 99999\r\n"),
     R"(line 42 of tmv-cal.txt, "SNUM 99999\r\n", repeats the serial number)"},
    {"ConstantAfterTheSave", CalibrationWith(0, "$afs 1 9.9\r\n"),
     R"(line 42 of tmv-cal.txt, "$afs 1 9.9\r\n", repeats $afs 1)"},
    {"SaveFirst", "$sef\r\n" + backup_test::FullCalibration().substr(8),
     R"(line 2 of tmv-cal.txt, "SNUM 12345\r\n", comes after $sef)"},
    // An LF at the start of a reply puts its value on a line of its own.
    {"ValueOnALineOfItsOwn", CalibrationWith(3, "$afs 1 \n7.5E-03\r\n"),
     R"(line 4 of tmv-cal.txt, "7.5E-03\r\n", is no line of a calibration backup)"},
    {"ControlByte", CalibrationWith(3, "$afs 1 7.5E-03\x07\r\n"),
     R"(line 3 of tmv-cal.txt, "$afs 1 7.5E-03\x07\r\n", holds a control byte in its value)"},
    {"SerialNumberTooLong", CalibrationWith(2, "SNUM " + std::string(50, '1') + "\n"),
     "line 2 of tmv-cal.txt, \"SNUM " + std::string(50, '1') + "\\n\", is longer than a serial number can be"},
    {"OpeningWithMore", CalibrationWith(1, "$dia 1 2\r\n"),
     R"(line 1 of tmv-cal.txt, "$dia 1 2\r\n", is no line of a calibration backup)"},
    [] {
      const std::string file = CalibrationWith(3, "$afs 1 " + std::string(800, '7') + "\r\n");
      return ContentCase{
          "TooLong", file,
          "tmv-cal.txt is longer than a calibration backup can be (" + std::to_string(file.size()) + " bytes)"};
    }(),
};

INSTANTIATE_TEST_SUITE_P(Files, CalibrationContentTest, ::testing::ValuesIn(CalibrationCases), CaseName());

TEST(BackupContentDamage, NamesTheFileOfTheFirstMisfit) {
  HeldBackup backup;
  backup.calibration = backup_test::FullCalibration();
  backup.state = Settings + "$sef\r\n";
  EXPECT_EQ(BackupContentDamage(backup), R"(line 5 of tmv-ste.txt, "$sef\r\n", is no settings row)");
  backup.calibration += "GPMU    MBAR\r\n";
  EXPECT_EQ(BackupContentDamage(backup),
            R"(line 42 of tmv-cal.txt, "GPMU    MBAR\r\n", is no line of a calibration backup)");
  backup.calibration = backup_test::FullCalibration();
  backup.state = Settings;
  EXPECT_EQ(BackupContentDamage(backup), "");
}

}  // namespace
