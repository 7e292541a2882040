#pragma once
// What a backup file may hold. The restore sends both files to the instrument as they are, so a
// line that no backup writes would reach the instrument as a command nobody was asked about: a
// serial number, a constant or the save to flash among the settings. Checked where a backup is
// written and wherever one is taken up, whatever its SHA-256 says.
#include <string>
#include <string_view>

struct HeldBackup;

// Why `file`, called `name` in the text, is not what the calibration backup writes: its opening
// command, the serial number line, the 38 constant lines and its closing command, in that order,
// each at most once, with values free of control bytes. Names the first line that does not fit,
// e.g. "line 42 of tmv-cal.txt, \"$afs 1 1.0\\r\\n\", comes after $sef"; empty when all fit.
std::string CalibrationFileMisfit(std::string_view file, std::string_view name);

// Why `file` is not what the state backup writes: one line for each of the 226 settings at most,
// its row's start and a value free of control bytes no longer than a reply; empty when it is.
std::string SettingsFileMisfit(std::string_view file, std::string_view name);

// The first misfit of the backup's two files, each under its own name; empty when both fit.
std::string BackupContentDamage(const HeldBackup& backup);
