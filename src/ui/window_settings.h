#pragma once
// What the window keeps between runs, all in one file under the program's own name
// (~/.config/tmv540-update.conf on Linux).
#include <string>

// The device last opened: its stable /dev/serial/by-id/ name where it has one, else its path as
// given; empty at first.
std::string LastDevice();
void RememberDevice(const std::string& name);

// "Options > Verify settings after the update"; on at first.
bool VerifySettingsChosen();
void ChooseVerifySettings(bool on);

// The folder the operator chose for the backups and transcripts; empty while none is chosen.
std::string ChosenWorkingFolder();
void ChooseWorkingFolder(const std::string& folder);

// "Options > Operator's name...": who carries out the runs the window starts, as their records
// name them; empty while none is given.
std::string OperatorName();
void ChooseOperatorName(const std::string& name);
