#pragma once
// Stands in for the desktop's file manager while it lives: the local files and folders the window
// asks the desktop to open are kept instead.
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

class FileManager : public QObject {
  Q_OBJECT

 public:
  FileManager() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
  ~FileManager() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  FileManager(const FileManager&) = delete;
  FileManager& operator=(const FileManager&) = delete;

  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened << url; }
};
