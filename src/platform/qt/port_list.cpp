/*
 * Lists the serial ports Qt reports, adds to each the by-id link that resolves to the same
 * canonical path, and turns a port into one line of text for the operator.
 */
#include "platform/qt/port_list.h"

#include <QSerialPortInfo>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::vector<SerialDevice> ListSerialDevices(const std::string& byIdFolder) {
  std::vector<SerialDevice> devices;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    SerialDevice device{
        .path = info.systemLocation().toStdString(),
        .description = info.description().toStdString(),
        .manufacturer = info.manufacturer().toStdString(),
        .serialNumber = info.serialNumber().toStdString(),
        .byId = {},
    };
    // Each port scans the by-id folder anew; an empty byId means no link there resolves to it.
    device.byId = SerialByIdName(device.path, byIdFolder);
    devices.push_back(std::move(device));
  }
  return devices;
}

std::string SerialByIdName(const std::string& devicePath, const std::string& byIdFolder) {
  std::error_code error;
  const fs::path device = fs::canonical(devicePath, error);
  if (error) return {};
  // A missing folder (no USB adapter plugged in) simply yields no links.
  for (const fs::directory_entry& link : fs::directory_iterator(byIdFolder, error)) {
    std::error_code linkError;
    // A link whose target cannot be resolved is skipped, not matched.
    if (fs::canonical(link.path(), linkError) == device && !linkError) return link.path().string();
  }
  return {};
}

std::string DescribeSerialDevice(const SerialDevice& device) {
  std::string details;
  const auto add = [&details](const std::string& part) {
    if (part.empty()) return;
    details += details.empty() ? "" : ", ";
    details += part;
  };
  // With both present, description and manufacturer read as "description (manufacturer)"; with
  // only one, it stands alone; with neither, nothing is added.
  if (!device.description.empty() && !device.manufacturer.empty())
    add(device.description + " (" + device.manufacturer + ")");
  else
    add(device.description.empty() ? device.manufacturer : device.description);
  if (!device.serialNumber.empty()) add(std::string("serial number ") + device.serialNumber);
  add(device.byId);
  // With no details only the path shows; otherwise two spaces separate path and details, e.g.
  // "/dev/ttyUSB0  Serial adapter, serial number 42".
  return details.empty() ? device.path : device.path + "  " + details;
}
