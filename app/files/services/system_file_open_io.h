#pragma once
// Opening a local file with the system's default application.

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace veltro::files {

// Hands an absolute path of an existing file to the system; true when it accepted.
using SystemFileLauncher = std::function<bool(const QString &absolutePath)>;

// The system's launcher: ShellExecuteW "open" with a normal window on Windows (accepted when it
// answers more than 32), the desktop's opener elsewhere.
[[nodiscard]] bool launchWithSystemApp(const QString &absolutePath);

// False for a missing file without asking the system; otherwise what the launcher answers.
[[nodiscard]] QCoro::Task<bool> openLocalFileWithSystemApp(QString path, SystemFileLauncher launcher = {});

// Shows an existing file selected in the system's file manager; true when that worked.
using FileRevealer = std::function<QCoro::Task<bool>(QString absolutePath)>;

// Windows: "explorer.exe /select,<path>", accepted on exit code 0 or 1. Elsewhere the desktop's
// file manager (org.freedesktop.FileManager1 ShowItems), else the folder opened with xdg-open.
[[nodiscard]] QCoro::Task<bool> revealWithFileManager(QString absolutePath);

}  // namespace veltro::files
