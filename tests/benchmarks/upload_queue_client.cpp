// The project's side of the upload queue benchmark (upload_queue_benchmark.py runs it against the
// sink server, interleaved with three curl commands sending the same chunk requests at once):
//
//   benchmark_upload_queue_client ORIGIN FILE...
//
// Queues the files in the upload queue of one signed-in account (three run at once), waits until
// every task has completed or failed, and prints one JSON line: seconds, bytes, failures, the
// longest gap of a 1 ms timer on the same event loop (a stall of the window), the growth of
// resident memory, and the most change notifications of the queue seen within one second.
//
// One small request goes out first and is not measured: in the program the network stack is set up
// at sign-in, long before an upload, so its one-time start (TLS library, connection pool) is no part
// of the upload's memory or of a stall the window would show while uploading.

#include "event_loop_watch.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/config/build_config.h"
#include "foundation/crypto/crypto.h"
#include "files/providers/upload_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <unistd.h>

using namespace veltro;

namespace {

// Sends one form request to the origin and waits for its answer, whatever it is.
void warmUp(const api::ApiService &api) {
  bool done = false;
  auto run = [&]() -> QCoro::Task<> {
    net::HttpRequest request;
    request.method = "POST";
    request.url = api._fileEndpointUri(QStringLiteral("/upload_file.php"));
    request.headers = api._headersWithOptionalIdentityContext(QStringLiteral("personal"), false);
    request.body = net::HttpBody::form({{QStringLiteral("action"), QStringLiteral("upload_session_cancel")}});
    try {
      (void)co_await api._sendRequest(std::move(request));
    } catch (...) {
    }
    done = true;
  };
  QCoro::Task<> task = run();
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // The digest library and the worker threads are set up at first use too; the program has used
  // both before an upload (sign-in hashes the agreements it sends).
  QThreadPool::globalInstance()->start([] { (void)crypto::sha256(QByteArray("warm-up")); });
  QThreadPool::globalInstance()->waitForDone();
  (void)crypto::sha256(QByteArray("warm-up"));
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
  const QStringList arguments = app.arguments();
  if (arguments.size() < 3) {
    std::fprintf(stderr, "usage: %s ORIGIN FILE...\n", argv[0]);
    return 2;
  }
  BuildConfig::overrideOrigin(arguments.at(1));
  QList<files::PickedFile> picked;
  qint64 bytes = 0;
  for (const QString &path : arguments.mid(2)) {
    picked << files::PickedFile::fromPath(path, QFileInfo(path).fileName());
    bytes += QFileInfo(path).size();
  }

  ActivityRegistry activity;
  files::UploadProvider uploads(api::ApiService(QStringLiteral("bench-token"), api::ApiService::_normalizeBaseUrl()),
                                &activity);
  uploads.updateAuthenticatedSession(
      api::ApiService(QStringLiteral("bench-token"), api::ApiService::_normalizeBaseUrl()),
      QStringLiteral("13800000000"), QStringLiteral("personal"));

  std::deque<qint64> notifications;  // milliseconds since the start, the last second's
  int maxPerSecond = 0;
  QElapsedTimer clock;
  qint64 firstBytesMs = -1;  // when every upload had sent bytes: the hashing and the start are over
  QObject::connect(&uploads, &files::UploadProvider::changed, [&] {
    const qint64 now = clock.elapsed();
    const auto tasks = uploads.tasks();  // a copy: both ends must come from the same list
    if (firstBytesMs < 0 && !tasks.isEmpty() &&
        std::all_of(tasks.cbegin(), tasks.cend(), [](const auto &task) { return task->sentBytes > 0; })) {
      firstBytesMs = now;
    }
    notifications.push_back(now);
    while (!notifications.empty() && now - notifications.front() >= 1000) notifications.pop_front();
    maxPerSecond = std::max(maxPerSecond, int(notifications.size()));
  });

  warmUp(api::ApiService(QStringLiteral("bench-token"), api::ApiService::_normalizeBaseUrl()));
  bench::EventLoopWatch watch;

  bool started = false;
  QTimer::singleShot(0, [&] {
    clock.start();
    watch.start();
    uploads.addFiles(picked);
    started = true;
  });
  auto finished = [&] {
    if (!started) return false;
    for (const auto &task : uploads.tasks()) {
      if (task->status != files::UploadStatus::completed && task->status != files::UploadStatus::failed) return false;
    }
    return true;
  };
  while (!finished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  watch.stop();
  QStringList failures;
  for (const auto &task : uploads.tasks()) {
    if (task->status == files::UploadStatus::failed) failures << task->error.value_or(QString());
  }
  if (!failures.isEmpty()) {
    std::fprintf(stderr, "failed: %s\n", qPrintable(failures.join(QStringLiteral("; "))));
    return 1;
  }
  std::printf("{\"seconds\": %.6f, \"bytes\": %lld, \"max_stall_ms\": %.3f, \"rss_growth_mib\": %.2f, "
              "\"max_notifications_per_second\": %d, \"uploads\": %lld, \"first_bytes_seconds\": %.3f}\n",
              seconds, static_cast<long long>(bytes), double(watch.maxGapNs()) / 1e6,
              double(watch.peakResident() - watch.baseline()) / (1024.0 * 1024.0), maxPerSecond,
              static_cast<long long>(picked.size()), double(firstBytesMs) / 1000.0);
  return 0;
}
