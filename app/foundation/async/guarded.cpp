/*
 * Runs tasks that nobody awaits inside a wrapper coroutine, which catches what they throw and
 * passes it to a handler or the log. Both runDetached() forms go through guard() and differ in
 * whether a handler can be given and which log area is used.
 */
#include "foundation/async/guarded.h"

#include "foundation/log/logging.h"
#include "foundation/log/redaction.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace veltro::async {

namespace {

void logFailure(LogArea area, const char *what, const std::exception_ptr &error) {
  const QLoggingCategory &category = area();
  // Checked first, so the message is neither built nor redacted when the category's warnings are
  // off.
  if (category.isWarningEnabled()) {
    QMessageLogger().warning(category).noquote()
        << what << redaction::redactSecrets(exceptionMessage(error));
  }
}

// Takes the task and the handler by value: they live in this frame until the task ends.
QCoro::Task<> guard(QCoro::Task<> task, ErrorHandler onError, LogArea area) {
  std::exception_ptr error;
  try {
    co_await task;
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) co_return;
  if (!onError) {
    logFailure(area, "detached task failed:", error);
    co_return;
  }
  try {
    onError(error);
  } catch (...) {
    logFailure(area, "error handler of a detached task failed:", std::current_exception());
  }
}

}  // namespace

void runDetached(QCoro::Task<> task, ErrorHandler onError) {
  // The wrapper starts at once and frees itself when it ends.
  guard(std::move(task), std::move(onError), lcAsync);
}

void runDetached(LogArea area, QCoro::Task<> task) {
  // The empty handler makes guard() log the failure. A null area falls back to lcAsync, since
  // logFailure() calls the area as a function.
  guard(std::move(task), {}, area ? area : lcAsync);
}

QString exceptionMessage(const std::exception_ptr &error) {
  if (!error) return QStringLiteral("no exception");
  try {
    // An exception_ptr gives no direct access to its exception, so it is rethrown to let the catch
    // clauses sort it by type.
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown exception");
  }
}

QCoro::Task<> yieldToEventLoop() {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(0);
  co_await timer;
}

}  // namespace veltro::async
