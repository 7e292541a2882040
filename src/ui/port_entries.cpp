#include "ui/port_entries.h"

#include <algorithm>
#include <filesystem>

#include "platform/network_address.h"
#include "platform/serial.h"

namespace {

// The device a port name reaches, as the system names it: a numbered entry's mapped device, a
// link's target. Names that reach no device stay as they are.
std::string DeviceBehind(const std::string& name) {
  const std::string device = ComDevicePath(name.c_str());
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(device, error);
  return error ? device : real.string();
}

// Whether `device` is the one remembered as `last`, by its stable name or by where it leads.
bool IsLastDevice(const SerialDevice& device, const std::string& last) {
  return !last.empty() && (device.byId == last || DeviceBehind(device.path) == DeviceBehind(last));
}

}  // namespace

std::vector<PortEntry> ListPortEntries(std::vector<SerialDevice> devices, const std::string& last) {
  std::vector<PortEntry> entries;
  bool lastShown = false;
  for (int number = 1; number <= 4; ++number) {
    PortEntry entry{.port = "COM" + std::to_string(number), .number = number, .caption = {}, .last = false};
    const std::string behind = DeviceBehind(entry.port);
    SerialDevice device{.path = ComDevicePath(entry.port.c_str()),
                        .description = {},
                        .manufacturer = {},
                        .serialNumber = {},
                        .byId = {}};
    const auto listed = std::find_if(devices.begin(), devices.end(),
                                     [&](const SerialDevice& d) { return DeviceBehind(d.path) == behind; });
    if (listed != devices.end()) {
      device = *listed;
      devices.erase(listed);
      entry.caption = DescribeSerialDevice(device);
    } else {
      std::error_code error;
      entry.caption = std::filesystem::exists(device.path, error) ? device.path : "no device at " + device.path;
    }
    entry.last = IsLastDevice(device, last);
    lastShown = lastShown || entry.last;
    entries.push_back(std::move(entry));
  }

  lastShown = lastShown ||
              std::any_of(devices.begin(), devices.end(), [&](const SerialDevice& d) { return IsLastDevice(d, last); });
  // A device given by path last time (a pseudo-terminal, a by-path link) is offered again while it
  // is there; a network port always, since whether it answers shows only when it is opened.
  std::error_code error;
  if (!lastShown &&
      ((last.starts_with('/') && std::filesystem::exists(last, error)) || serial::IsNetworkPortName(last))) {
    SerialDevice given;
    given.path = last;
    devices.push_back(given);
  }
  for (const SerialDevice& device : devices)
    entries.push_back({.port = device.path,
                       .number = 0,
                       .caption = DescribeSerialDevice(device),
                       .last = IsLastDevice(device, last)});
  return entries;
}

std::string StableName(const std::string& name, const std::vector<SerialDevice>& devices) {
  std::string device = ComDevicePath(name.c_str());
  for (const SerialDevice& listed : devices)
    if (!listed.byId.empty() && DeviceBehind(listed.path) == DeviceBehind(device)) return listed.byId;
  return device;
}
