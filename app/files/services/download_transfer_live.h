#pragma once
// What the download transfer service keeps of a record besides its stored fields, shared by the
// files of the service. Internal to the service.

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <deque>
#include <exception>
#include <vector>

#include "foundation/async/shared_task.h"
#include "files/services/download_transfer_service.h"

namespace veltro::files {

// The one-shot result that waiting download calls share.
struct DownloadTransferService::Completion {
  bool done = false;
  std::optional<DownloadTransferTask> value;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;

  void complete(const DownloadTransferTask &task) {
    if (done) return;
    value = task;
    finish();
  }
  void fail(std::exception_ptr failure) {
    if (done) return;
    error = std::move(failure);
    finish();
  }
  void finish() {
    done = true;
    auto waiting = std::exchange(waiters, {});
    if (waiting.empty()) return;
    // Waiters resume from the event loop, never inside the run that completes them.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiting] {
          for (const auto handle : waiting) handle.resume();
        },
        Qt::QueuedConnection);
  }
};

// What the service holds of a record besides its stored fields.
struct DownloadTransferService::Live {
  struct Request {
    QUrl uri;
    net::HttpHeaders headers;
  };
  std::optional<Request> request;
  std::shared_ptr<net::RequestScope> scope;  // cancels the current run's request
  QString cancelReason;
  std::shared_ptr<async::SharedTask<void>> run;
  std::shared_ptr<Completion> completion = std::make_shared<Completion>();
  bool awaited = false;
  std::deque<std::pair<qint64, qint64>> samples;  // (bytes, microseconds)
};

struct DownloadTransferService::Writes {
  QHash<QString, QByteArray> pending;  // by state file path: the newest table not yet written
  QHash<QString, bool> lastResult;
};

struct DownloadTransferService::DownloadCall {
  DownloadRequest request;
  async::Guard binding;
  std::optional<qint64> fileId;
  QString id;
  bool completed = false;
  bool checkAgain = false;
};

struct DownloadTransferService::SaveCopyRun {
  std::shared_ptr<async::SharedTask<bool>> task;
  std::shared_ptr<bool> done;
};

}  // namespace veltro::files
