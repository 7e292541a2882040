/*
 * Picks and enters the folder the window works in. That is the start folder unless it is the home
 * directory, and then a folder of its own under the documents location. Entering creates the
 * folder and makes it the process's current directory, which WorkingFolder reports.
 */
#include "ui/working_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>

QString DefaultWorkingFolder(const QString& started) {
  if (QFileInfo(started).canonicalFilePath() != QFileInfo(QDir::homePath()).canonicalFilePath()) return started;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // With no documents location, the own folder goes directly under home.
  return QDir(documents.isEmpty() ? QDir::homePath() : documents).filePath(QLatin1String(OwnFolderName));
}

bool EnterFolder(const QString& folder, QString& error) {
  const std::filesystem::path path(QFile::encodeName(folder).toStdString());
  std::error_code failure;
  std::filesystem::create_directories(path, failure);
  if (!failure) std::filesystem::current_path(path, failure);
  if (failure) error = QString::fromLocal8Bit(failure.message());
  return !failure;
}

QString WorkingFolder() { return QDir::currentPath(); }
