#pragma once
// Handing a local file to the desktop: opening it with the user's application for its type, and
// showing it selected in the file manager. The Qt side of the application's shell calls; the system
// calls themselves are in system_services.

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::platform::desktop {

// Opens an existing file by its absolute path; true when the system accepted it. Windows: the shell
// ("open", normal window). Elsewhere the desktop's opener program (xdg-open, or open on macOS).
[[nodiscard]] bool openWithDefaultApplication(const QString &absolutePath);

// Shows an existing file selected in the file manager; true when that worked. Windows: the explorer
// with "/select,", which exits with 0 or 1 when it did. Elsewhere the file manager on the session bus
// (org.freedesktop.FileManager1 ShowItems), else the folder opened with xdg-open.
[[nodiscard]] QCoro::Task<bool> revealInFileManager(QString absolutePath);

// Runs a program to its end (10 s to start, 30 s to finish); its exit code, or none when it could not
// run, crashed or took too long (then it is killed).
[[nodiscard]] QCoro::Task<std::optional<int>> runToEnd(QString program, QStringList arguments);

}  // namespace veltro::platform::desktop
