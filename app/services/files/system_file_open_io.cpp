/*
 * Hands a local file to the desktop, to open it in its default program or to show it in a file
 * manager. Opening starts a program and does not wait for it to end, while revealing first waits
 * for a helper's exit code through runProgram. A true result means the request was accepted, not
 * that a window appeared.
 */
#include "services/files/system_file_open_io.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <qcoro/qcoroprocess.h>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#endif

namespace veltro::files {

bool launchWithSystemApp(const QString &absolutePath) {
#ifdef Q_OS_WIN
  const std::wstring file = absolutePath.toStdWString();
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; lower values are error codes.
  return result > 32;
#elif defined(Q_OS_MACOS)
  return QProcess::startDetached(QStringLiteral("open"), {absolutePath});
#else
  return QProcess::startDetached(QStringLiteral("xdg-open"), {absolutePath});
#endif
}

QCoro::Task<bool> openLocalFileWithSystemApp(QString path, SystemFileLauncher launcher) {
  const QFileInfo info(path);
  // A folder passes exists() but not isFile(), so it is refused like a missing path.
  if (path.isEmpty() || !info.exists() || !info.isFile()) co_return false;
  const QString absolute = info.absoluteFilePath();
  co_return launcher ? launcher(absolute) : launchWithSystemApp(absolute);
}

namespace {

// Runs a program to its end; its exit code, or none when it could not run or crashed.
QCoro::Task<std::optional<int>> runProgram(QString program, QStringList arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  auto coro = qCoro(process);
  if (!co_await coro.start(QIODevice::ReadOnly, std::chrono::seconds(10))) co_return std::nullopt;
  if (!co_await coro.waitForFinished(std::chrono::seconds(30))) {
    // After 30 s the program is ended, and the caller gets none because there is no exit code to
    // judge.
    process.kill();
    co_return std::nullopt;
  }
  if (process.exitStatus() != QProcess::NormalExit) co_return std::nullopt;
  co_return process.exitCode();
}

}  // namespace

QCoro::Task<bool> revealWithFileManager(QString absolutePath) {
#ifdef Q_OS_WIN
  const std::optional<int> code =
      co_await runProgram(QStringLiteral("explorer.exe"), {QStringLiteral("/select,"), absolutePath});
  // Explorer is known to exit with 1 even after opening the window, so 1 counts as success too.
  co_return code && (*code == 0 || *code == 1);
#else
  const QString uri = QUrl::fromLocalFile(absolutePath).toString(QUrl::FullyEncoded);
  const std::optional<int> shown = co_await runProgram(
      QStringLiteral("dbus-send"),
      {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.FileManager1"),
       QStringLiteral("--type=method_call"), QStringLiteral("/org/freedesktop/FileManager1"),
       QStringLiteral("org.freedesktop.FileManager1.ShowItems"), QStringLiteral("array:string:") + uri,
       QStringLiteral("string:")});
  // An empty optional never equals 0, so a dbus-send that could not start, timed out or crashed
  // takes the same fallback as one that exited with an error.
  if (shown == 0) co_return true;
  // No file manager answers on the bus: the folder at least.
  co_return QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(absolutePath).absolutePath()});
#endif
}

}  // namespace veltro::files
