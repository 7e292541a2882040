#pragma once
// Where the window's backups and transcripts go. The engine works in the process's current
// directory, so the window changes into the folder it works in.
#include <QString>

// The window's own folder in the documents folder.
inline constexpr char OwnFolderName[] = "TMV540 Update";

// The folder to work in while the operator has chosen none: for a program started in the home
// directory (the desktop menu starts it there), a folder of its own in the documents folder as
// the desktop names it, rather than the bare home directory; else `started`, the directory it was
// started in.
QString DefaultWorkingFolder(const QString& started);

// Makes `folder` the working directory, creating it when needed. False with the reason in `error`.
bool EnterFolder(const QString& folder, QString& error);

// The working directory.
QString WorkingFolder();
