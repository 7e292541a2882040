#pragma once
// The ports the operator picks from, as the Com Port menu and the port dialog list them: the four
// numbered ports, each naming the device it reaches, then the other serial devices present (a
// device reached through a numbered port is not listed again, a network port last opened is), the one
// last opened marked.
#include <string>
#include <vector>

#include "platform/qt/port_list.h"

struct PortEntry {
  std::string port;     // what opens it: "COM1" to "COM4", or a device path
  int number = 0;       // 1 to 4 for a numbered port; 0 for a device listed below them
  std::string caption;  // the device it reaches and what the system says of it, without the number
  bool last = false;    // the device last opened
};

// `devices`: the serial devices present; `last`: the device last opened, as remembered.
std::vector<PortEntry> ListPortEntries(std::vector<SerialDevice> devices, const std::string& last);

// What to remember of the device `name` reaches: its by-id name where `devices` give one, so a
// replugged adapter is still known; else its path.
std::string StableName(const std::string& name, const std::vector<SerialDevice>& devices);
