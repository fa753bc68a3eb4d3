#include "services/files/system_file_open_io.h"

#include <QFileInfo>
#include <QProcess>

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
  return result > 32;
#elif defined(Q_OS_MACOS)
  return QProcess::startDetached(QStringLiteral("open"), {absolutePath});
#else
  return QProcess::startDetached(QStringLiteral("xdg-open"), {absolutePath});
#endif
}

QCoro::Task<bool> openLocalFileWithSystemApp(QString path, SystemFileLauncher launcher) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists() || !info.isFile()) co_return false;
  const QString absolute = info.absoluteFilePath();
  co_return launcher ? launcher(absolute) : launchWithSystemApp(absolute);
}

}  // namespace veltro::files
