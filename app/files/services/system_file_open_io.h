#pragma once
// Opening a local file with the system's default application.

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace veltro::files {

// Types that run code when opened (Windows' high-risk list and the desktops' programs and scripts),
// read as the system reads the name: trailing dots and blanks dropped, cut at a control character
// or a stream colon. Nothing of such a type is handed to the system's opener.
[[nodiscard]] bool isExecutableFileName(const QString &fileName);
// What the user is told instead, with "打开所在位置" beside it where the file is on disk.
[[nodiscard]] QString programBlockedText();

// Hands an absolute path of an existing file to the system; true when it accepted.
using SystemFileLauncher = std::function<bool(const QString &absolutePath)>;

// The system's launcher: ShellExecuteW "open" with a normal window on Windows (accepted when it
// answers more than 32), the desktop's opener elsewhere.
[[nodiscard]] bool launchWithSystemApp(const QString &absolutePath);

// False for a missing file or a program (isExecutableFileName) without asking the system; otherwise
// what the launcher answers.
[[nodiscard]] QCoro::Task<bool> openLocalFileWithSystemApp(QString path, SystemFileLauncher launcher = {});

// Shows an existing file selected in the system's file manager; true when that worked.
using FileRevealer = std::function<QCoro::Task<bool>(QString absolutePath)>;

// Windows: "explorer.exe /select,<path>", accepted on exit code 0 or 1. Elsewhere the desktop's
// file manager (org.freedesktop.FileManager1 ShowItems), else the folder opened with xdg-open.
[[nodiscard]] QCoro::Task<bool> revealWithFileManager(QString absolutePath);

}  // namespace veltro::files
