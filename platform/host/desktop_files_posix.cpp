/*
 * Hands files to the desktop by starting helper programs: opening does not wait for an outcome,
 * while revealing awaits a D-Bus call through runToEnd() and falls back to the folder.
 */
#include "desktop_files.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace veltro::platform::desktop {

bool openWithDefaultApplication(const QString &absolutePath) {
#ifdef Q_OS_MACOS
  return QProcess::startDetached(QStringLiteral("open"), {absolutePath});
#else
  return QProcess::startDetached(QStringLiteral("xdg-open"), {absolutePath});
#endif
}

QCoro::Task<bool> revealInFileManager(QString absolutePath) {
  const QString uri = QUrl::fromLocalFile(absolutePath).toString(QUrl::FullyEncoded);
  // --print-reply makes dbus-send wait for the answer, so its exit code tells whether the call
  // worked.
  const std::optional<int> shown = co_await runToEnd(
      QStringLiteral("dbus-send"),
      {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.FileManager1"),
       QStringLiteral("--type=method_call"), QStringLiteral("/org/freedesktop/FileManager1"),
       QStringLiteral("org.freedesktop.FileManager1.ShowItems"), QStringLiteral("array:string:") + uri,
       QStringLiteral("string:")});
  // An empty optional (not started, crashed, timed out) is unequal to 0 and takes the fallback
  // too.
  if (shown == 0) co_return true;
  // No file manager answers on the bus: the folder at least.
  co_return QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(absolutePath).absolutePath()});
}

}  // namespace veltro::platform::desktop
