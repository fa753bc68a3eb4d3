/*
 * Converts Qt paths and strings for the Qt-free shell functions of system_services: opening is
 * passed straight on, while revealing gets a command line from there, runs it with runToEnd() and
 * judges the exit code.
 */
#include "desktop_files.h"

#include <algorithm>
#include <filesystem>

#include "system_services.h"

namespace veltro::platform::desktop {

namespace {

// From UTF-16, so that a Chinese name does not depend on the process's code page.
std::filesystem::path nativePath(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

}  // namespace

bool openWithDefaultApplication(const QString &absolutePath) {
  return host::openWithShell(nativePath(absolutePath));
}

QCoro::Task<bool> revealInFileManager(QString absolutePath) {
  const std::optional<host::FileManagerCall> call = host::selectInFileManager(nativePath(absolutePath));
  if (!call) co_return false;
  QStringList arguments;
  for (const std::string &argument : call->arguments) arguments.append(QString::fromStdString(argument));
  const std::optional<int> code =
      co_await runToEnd(QString::fromStdU16String(call->program.u16string()), arguments);
  // Without a code the result is false before the list is searched; with accepted codes 0 and 1,
  // an exit of 1 gives true.
  co_return code && std::find(call->acceptedExitCodes.cbegin(), call->acceptedExitCodes.cend(), *code) !=
                        call->acceptedExitCodes.cend();
}

}  // namespace veltro::platform::desktop
