#pragma once
// Starting coroutines at an event-loop boundary (a slot, a timer callback, a signal handler).
//
// A QCoro task that nobody awaits drops its exception silently, and an exception must never
// escape a slot or a timer. runDetached() awaits the task in a wrapper that catches everything:
//
//   void ChatPage::onSendClicked() { async::runDetached(lcChat, send(m_input->text())); }
//
// The task runs on until it finishes even though nobody holds it; it must check a guard of its
// owner after every co_await (see guard.h).

#include <QLoggingCategory>
#include <QString>
#include <qcoro/qcorotask.h>
#include <exception>
#include <functional>

namespace veltro::async {

using ErrorHandler = std::function<void(std::exception_ptr)>;
// A logging area as declared by VELTRO_DECLARE_LOG_AREA: pass its name, e.g. lcAutoLogin.
using LogArea = const QLoggingCategory &(*)();

// Lets `task` run to its end. An exception that leaves it goes to `onError` when one is given,
// otherwise it is logged as a warning of the "Async" area (what() redacted). An exception thrown
// by `onError` itself is logged too. Nothing escapes.
void runDetached(QCoro::Task<> task, ErrorHandler onError = {});
// Same, logging a failure in the caller's area.
void runDetached(LogArea area, QCoro::Task<> task);

// The message of an exception for a log line or a fallback text: what() of a std::exception,
// "unknown exception" otherwise. Not redacted.
[[nodiscard]] QString exceptionMessage(const std::exception_ptr &error);

// Returns to the event loop once (through a zero timer, so timers and input events run first)
// and resumes. Long loops over local data co_await it between fragments so the window stays live.
[[nodiscard]] QCoro::Task<> yieldToEventLoop();

}  // namespace veltro::async
