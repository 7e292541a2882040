#pragma once
// The port the operator last opened, kept between runs so the port menu can mark it.
#include <string>

// "COM1" to "COM4" or a device path (a by-id name where the device has one); empty at first.
std::string LastDevice();
void RememberDevice(const std::string& name);
