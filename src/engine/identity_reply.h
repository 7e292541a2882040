#pragma once
// What an identity reply says of the installed firmware, read only when the reply has the shape
// of a TMV540's answer: a wrong device, or a line at the wrong baud rate, also sends 15 bytes.
#include <optional>
#include <string>
#include <string_view>

struct InstalledFirmware {
  std::string version;       // "093"
  std::string stamp;         // "03/06/02 14:51"
  std::string downloadDate;  // "15Nov02"
};

// The firmware the reply names, each field whole, when it is lines of text (a line ending in CRs
// and LFs) such that: the first is the version, 3 digits, and ends in two bytes, so that the
// second, the build stamp of 13 characters or more, starts at offset 5; the last is the download
// date as FDAT sets it (day, month's 3 letters, year: "15Nov02") and ends in one or two bytes,
// so that the 8 bytes before the reply's last one hold it. Nothing when the reply is anything else.
std::optional<InstalledFirmware> FirmwareIn(std::string_view reply);

// "093 03/06/02 14:51, downloaded on 15Nov02"
std::string FirmwareText(const InstalledFirmware& firmware);
