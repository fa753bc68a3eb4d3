/*
 * Runs HTTP requests on a small pool of background threads while the caller awaits the result on
 * its own. acquire() picks a lane and counts its holder in the registry; send() queues the request
 * to the lane's thread, where sendOnLane() performs it and fulfils a promise. Progress comes back
 * through atomics in an Exchange that a timer on the caller's side polls, and cancellation goes
 * over as a queued signal. When the application ends, endLanes() empties the registry and joins
 * the threads, after which acquire() returns null.
 */
#include "foundation/net/transfer_lane.h"

#include "foundation/async/guarded.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QTimer>
#include <array>
#include <atomic>
#include <optional>
#include <qcoro/qcorofuture.h>

namespace veltro::net {

class TransferLane::Thread {
 public:
  Thread() {
    m_thread.setObjectName(QStringLiteral("transfer-lane"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    // finished is emitted on the lane's thread, and Qt still handles deferred deletes there, so
    // the context is destroyed on the thread it lives on.
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
  }
  ~Thread() {
    // quit() lets a running event handler return first; wait() is needed because a QThread must
    // not be destroyed while it runs.
    m_thread.quit();
    m_thread.wait();
  }
  Thread(const Thread &) = delete;
  Thread &operator=(const Thread &) = delete;

  // Lives on the lane's thread: calls queued to it run there.
  [[nodiscard]] QObject *context() const { return m_context; }

  int holders = 0;  // guarded by the registry's mutex

 private:
  QThread m_thread;
  QObject *m_context;
};

namespace {

struct Registry {
  QMutex mutex;
  std::array<std::unique_ptr<TransferLane::Thread>, TransferLane::kLanes> lanes;
  bool ended = false;
};

std::atomic_bool lanesEnding{false};

Registry &registry() {
  static Registry instance;
  return instance;
}

// Ends the lanes' threads while the application object still exists, before Qt's own teardown.
void endLanes() {
  lanesEnding = true;
  std::array<std::unique_ptr<TransferLane::Thread>, TransferLane::kLanes> lanes;
  {
    QMutexLocker lock(&registry().mutex);
    registry().ended = true;
    lanes.swap(registry().lanes);
  }
  // Joined outside the lock: a lane's last request may still release its holder.
}

// What the calling thread and the lane's thread share about one request. The progress fields are
// written on the lane and read by the caller; the rest is touched on the lane only.
struct Exchange {
  std::atomic<qint64> uploaded{-1};
  std::atomic<qint64> uploadTotal{-1};
  std::atomic<qint64> downloaded{-1};
  std::atomic<qint64> downloadTotal{-1};
  bool cancelled = false;
  QPointer<RequestScope> scope;
};

QCoro::Task<> sendOnLane(std::shared_ptr<Exchange> exchange, std::shared_ptr<QPromise<HttpResponse>> promise,
                         HttpRequest request) {
  RequestScope scope;
  exchange->scope = &scope;
  // A cancel that reached the lane before this scope existed could only set the flag, so it is
  // applied now.
  if (exchange->cancelled) scope.cancelAll();
  request.scope = &scope;
  std::optional<HttpResponse> response;
  std::exception_ptr failure;
  {
    // The request, with its body and whatever the body holds of the caller's, ends here on the
    // lane, before the caller resumes.
    QCoro::Task<HttpResponse> sending = HttpClient::shared().send(std::exchange(request, HttpRequest()));
    try {
      response = co_await sending;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    promise->setException(failure);
  } else {
    promise->addResult(std::move(*response));
  }
  promise->finish();
}

}  // namespace

bool TransferLane::ending() {
  return lanesEnding;
}

std::shared_ptr<TransferLane> TransferLane::acquire() {
  Registry &lanes = registry();
  QMutexLocker lock(&lanes.mutex);
  // The first lane created fills slot 0 and stays there until the end, so the routine is not
  // registered again for later lanes.
  if (!lanes.ended && !lanes.lanes[0] && QCoreApplication::instance()) qAddPostRoutine(endLanes);
  Thread *chosen = nullptr;
  for (auto &lane : lanes.lanes) {
    if (!lane) {
      if (lanes.ended) continue;
      lane = std::make_unique<Thread>();
    }
    // The fewest holders win, the earlier lane on a tie: with 2, 1 and 1 the second is taken. A
    // fresh lane has none and stops the search, so a new thread starts only while the lanes before
    // it are all held.
    if (!chosen || lane->holders < chosen->holders) chosen = lane.get();
    if (chosen->holders == 0) break;
  }
  if (chosen == nullptr) return {};
  ++chosen->holders;
  return std::shared_ptr<TransferLane>(new TransferLane(chosen), [](TransferLane *lane) {
    {
      QMutexLocker lock(&registry().mutex);
      for (auto &known : registry().lanes) {
        // After endLanes() the slots are null and nothing matches. The address is compared but not
        // followed, as the thread may be gone by then.
        if (known.get() == lane->m_thread) --known->holders;
      }
    }
    delete lane;
  });
}

QCoro::Task<HttpResponse> TransferLane::send(HttpRequest request) {
  const QPointer<RequestScope> callerScope = request.scope;
  if (callerScope && callerScope->isCancelled()) {
    throw HttpError(HttpFailure::Cancelled, QStringLiteral("the request was cancelled"));
  }
  auto exchange = std::make_shared<Exchange>();
  const auto uploadProgress = std::exchange(request.uploadProgress, {});
  const auto downloadProgress = std::exchange(request.downloadProgress, {});
  if (uploadProgress) {
    request.uploadProgress = [exchange](qint64 done, qint64 total) {
      // The total is written before the count and report() reads them in the opposite order, so a
      // count is not seen without a total.
      exchange->uploadTotal = total;
      exchange->uploaded = done;
    };
  }
  if (downloadProgress) {
    request.downloadProgress = [exchange](qint64 done, qint64 total) {
      exchange->downloadTotal = total;
      exchange->downloaded = done;
    };
  }
  request.scope = nullptr;

  QObject *context = m_thread->context();
  QMetaObject::Connection cancelLink;
  if (callerScope) {
    // With the lane's object as context this runs on the lane, where cancelled and scope are
    // touched without a lock.
    cancelLink = QObject::connect(callerScope.data(), &RequestScope::cancelled, context, [exchange] {
      exchange->cancelled = true;
      if (exchange->scope) exchange->scope->cancelAll();
    });
  }

  auto promise = std::make_shared<QPromise<HttpResponse>>();
  QFuture<HttpResponse> future = promise->future();
  promise->start();
  QMetaObject::invokeMethod(
      context,
      [exchange, promise, request = std::move(request)]() mutable {
        async::runDetached(sendOnLane(exchange, promise, std::move(request)));
      },
      Qt::QueuedConnection);

  qint64 reportedUpload = -1;
  qint64 reportedDownload = -1;
  auto report = [&] {
    const qint64 uploaded = exchange->uploaded;
    if (uploadProgress && uploaded >= 0 && uploaded != reportedUpload) {
      reportedUpload = uploaded;
      uploadProgress(uploaded, exchange->uploadTotal);
    }
    const qint64 downloaded = exchange->downloaded;
    if (downloadProgress && downloaded >= 0 && downloaded != reportedDownload) {
      reportedDownload = downloaded;
      downloadProgress(downloaded, exchange->downloadTotal);
    }
  };
  QTimer poll;
  if (uploadProgress || downloadProgress) {
    poll.setInterval(50);
    // The connected copy refers to the same counters in this coroutine's frame, so the last report
    // below does not repeat a value already given.
    QObject::connect(&poll, &QTimer::timeout, report);
    poll.start();
  }

  std::exception_ptr failure;
  std::optional<HttpResponse> response;
  try {
    response = co_await future;
  } catch (...) {
    failure = std::current_exception();
  }
  poll.stop();
  QObject::disconnect(cancelLink);
  if (failure) std::rethrow_exception(failure);
  // Picks up progress made since the last tick: a transfer done in 20 ms would never have met the
  // 50 ms timer. A failed request does not get here.
  report();
  co_return std::move(*response);
}

}  // namespace veltro::net
