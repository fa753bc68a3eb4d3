#include "files/services/system_file_open_io.h"

#include <QFileInfo>

#include "host/desktop_files.h"

namespace veltro::files {

bool launchWithSystemApp(const QString &absolutePath) {
  return platform::desktop::openWithDefaultApplication(absolutePath);
}

QCoro::Task<bool> openLocalFileWithSystemApp(QString path, SystemFileLauncher launcher) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists() || !info.isFile()) co_return false;
  const QString absolute = info.absoluteFilePath();
  co_return launcher ? launcher(absolute) : launchWithSystemApp(absolute);
}

QCoro::Task<bool> revealWithFileManager(QString absolutePath) {
  co_return co_await platform::desktop::revealInFileManager(std::move(absolutePath));
}

}  // namespace veltro::files
