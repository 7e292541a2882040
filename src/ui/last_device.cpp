/*
 * Stores the last port name under one QSettings key, so LastDevice reads back what RememberDevice
 * wrote, or an empty string before any write.
 */
#include "ui/last_device.h"

#include <QSettings>

namespace {

constexpr char Key[] = "port/last";

QSettings Settings() { return QSettings(QStringLiteral("tmv540-update"), QStringLiteral("window")); }

}  // namespace

std::string LastDevice() { return Settings().value(Key).toString().toStdString(); }

void RememberDevice(const std::string& name) { Settings().setValue(Key, QString::fromStdString(name)); }
