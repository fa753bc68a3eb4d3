#pragma once
// Work that would hold up the window (hashing, copying, reading whole files) runs on the shared
// thread pool; the caller awaits the future on its own event loop. The work touches only what it
// captured. An exception it throws reaches the awaiting caller.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <exception>
#include <memory>
#include <utility>

namespace veltro::async {

template <typename Work>
auto onWorkerThread(Work work) -> QFuture<decltype(work())> {
  using Result = decltype(work());
  auto promise = std::make_shared<QPromise<Result>>();
  QFuture<Result> future = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
    try {
      promise->addResult(work());
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return future;
}

}  // namespace veltro::async
