/*
 * Runs a helper program as a coroutine with its output discarded, so the awaiting caller gets an
 * exit code or nothing without blocking the event loop.
 */
#include "desktop_files.h"

#include <QProcess>
#include <qcoro/qcoroprocess.h>

namespace veltro::platform::desktop {

QCoro::Task<std::optional<int>> runToEnd(QString program, QStringList arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  auto coro = qCoro(process);
  if (!co_await coro.start(QIODevice::ReadOnly, std::chrono::seconds(10))) co_return std::nullopt;
  if (!co_await coro.waitForFinished(std::chrono::seconds(30))) {
    process.kill();
    co_return std::nullopt;
  }
  // After a crash exitCode() means nothing, so the status is checked first.
  if (process.exitStatus() != QProcess::NormalExit) co_return std::nullopt;
  co_return process.exitCode();
}

}  // namespace veltro::platform::desktop
