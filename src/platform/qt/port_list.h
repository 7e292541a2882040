#pragma once
// The serial devices the system offers, as Qt Serial Port enumerates them, each with the stable
// /dev/serial/by-id/ name that survives replugging when the system gives it one.
#include <string>
#include <vector>

struct SerialDevice {
  std::string path;
  std::string description;
  std::string manufacturer;
  std::string serialNumber;
  std::string byId;
};

inline constexpr char SerialByIdFolder[] = "/dev/serial/by-id";

std::vector<SerialDevice> ListSerialDevices(const std::string& byIdFolder = SerialByIdFolder);

// The link in `byIdFolder` that leads to `devicePath`, as a full path; empty when none does.
std::string SerialByIdName(const std::string& devicePath, const std::string& byIdFolder = SerialByIdFolder);

// One line: path, then description and maker, adapter serial number, by-id name where known.
std::string DescribeSerialDevice(const SerialDevice& device);
