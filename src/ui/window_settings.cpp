/*
 * Keeps the window's choices between runs as QSettings values under one application name. Each
 * getter opens a fresh QSettings and reads one key, and each setter writes one key, so nothing is
 * held in the process between calls.
 */
#include "ui/window_settings.h"

#include <QSettings>

namespace {

constexpr char LastDeviceKey[] = "port/last";
constexpr char VerifySettingsKey[] = "options/verifySettings";
constexpr char WorkingFolderKey[] = "files/workingFolder";
constexpr char OperatorNameKey[] = "record/operatorName";

QSettings Settings() { return QSettings(QStringLiteral("tmv540-update")); }

}  // namespace

std::string LastDevice() { return Settings().value(LastDeviceKey).toString().toStdString(); }

void RememberDevice(const std::string& name) { Settings().setValue(LastDeviceKey, QString::fromStdString(name)); }

// Reads true while the key is unset, so verifying starts on; the other keys read as an empty
// string until something is written to them.
bool VerifySettingsChosen() { return Settings().value(VerifySettingsKey, true).toBool(); }

void ChooseVerifySettings(bool on) { Settings().setValue(VerifySettingsKey, on); }

std::string ChosenWorkingFolder() { return Settings().value(WorkingFolderKey).toString().toStdString(); }

void ChooseWorkingFolder(const std::string& folder) {
  Settings().setValue(WorkingFolderKey, QString::fromStdString(folder));
}

std::string OperatorName() { return Settings().value(OperatorNameKey).toString().toStdString(); }

void ChooseOperatorName(const std::string& name) { Settings().setValue(OperatorNameKey, QString::fromStdString(name)); }
