// The project's side of the transfer benchmark (transfer_benchmark.py runs it against the sink
// server, interleaved with the curl command on the same files). One transfer pattern per run:
//
//   benchmark_transfer_client post      URL FILE        streamed POST of the file
//   benchmark_transfer_client multipart URL FILE        multipart POST with the file as its part
//   benchmark_transfer_client chunks    URL FILE COUNT  COUNT sequential POSTs of the file's bytes
//   benchmark_transfer_client small     URL FILE COUNT  COUNT sequential POSTs of a small JSON file
//   benchmark_transfer_client download  URL             the answer read as a stream and dropped
//   benchmark_transfer_client transfer  URL [COUNT]     COUNT downloads at once through the download
//                                                       transfer service (to disk, SHA-256 while streaming)
//   benchmark_transfer_client resume    URL MIB         one such download paused once MIB MiB arrived,
//                                                       then resumed: the pause's delay, the bytes fetched after
//   benchmark_transfer_client idle      SECONDS         no transfer: the stalls the machine itself causes
//
// Prints one JSON line: seconds, bytes, per-request latencies (median, in ms), the longest gap of a
// 1 ms timer on the same event loop (a stall of the window), and the growth of resident memory.

#include "event_loop_watch.h"
#include "foundation/async/guarded.h"
#include "foundation/net/http_client.h"
#include "files/services/download_transfer_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <qcoro/qcorotimer.h>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace veltro;

namespace {

struct Result {
  qint64 bytes = 0;
  std::vector<double> latenciesMs;
  QString failure;
  bool done = false;
  double pauseMs = -1;
  qint64 resumedBytes = -1;
  // The transfers' temporary folder, removed only after the measurement: deleting a 1 GiB file is
  // the benchmark's tidying, not the client's work.
  std::shared_ptr<void> keep;
};

// A transfer service bound to a made-up account, keeping its files in a temporary folder.
struct Transfers {
  QTemporaryDir dir;
  files::DownloadTransferService service{files::DownloadTransferService::Folders{
      [this] { return dir.filePath(QStringLiteral("data")); }, [this] { return dir.filePath(QStringLiteral("downloads")); },
      [this] { return dir.filePath(QStringLiteral("tmp")); }}};

  files::DownloadTransferService::DownloadRequest request(const QUrl &url, int index) const {
    files::DownloadTransferService::DownloadRequest out;
    out.uri = url;
    out.uri.setQuery(QStringLiteral("n=%1").arg(index));
    out.headers = {{"X-VEltro-Identity-Context", "bench"}, {"authorization", "Bearer bench-token"}};
    out.fileName = QStringLiteral("big-%1.bin").arg(index);
    return out;
  }
};

net::HttpRequest post(const QUrl &url, std::shared_ptr<net::HttpBody> body) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = std::move(body);
  request.timeout = std::chrono::milliseconds(0);
  return request;
}

QCoro::Task<> run(QString mode, QUrl url, QString path, int count, Result *result) {
  try {
    if (mode == QLatin1String("post")) {
      const auto response = co_await net::HttpClient::shared().send(post(url, net::HttpBody::file(path, "application/octet-stream")));
      if (response.status != 200) throw std::runtime_error("status " + std::to_string(response.status));
      result->bytes = QFile(path).size();
    } else if (mode == QLatin1String("multipart")) {
      auto body = std::make_shared<net::MultipartBody>();
      body->addField(QStringLiteral("kind"), QStringLiteral("report"));
      body->addFile(QStringLiteral("file"), QStringLiteral("big.bin"), path, "application/octet-stream");
      const auto response = co_await net::HttpClient::shared().send(post(url, body));
      if (response.status != 200) throw std::runtime_error("status " + std::to_string(response.status));
      result->bytes = *body->size();
    } else if (mode == QLatin1String("chunks") || mode == QLatin1String("small")) {
      const QByteArray contentType = mode == QLatin1String("small") ? "application/json" : "application/octet-stream";
      for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        // Read for every request, as an upload reads each chunk from its file.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the file");
        const QByteArray bytes = file.readAll();
        const auto response = co_await net::HttpClient::shared().send(post(url, net::HttpBody::bytes(bytes, contentType)));
        if (response.status != 200) throw std::runtime_error("status " + std::to_string(response.status));
        result->latenciesMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        result->bytes += bytes.size();
      }
    } else if (mode == QLatin1String("idle")) {
      co_await QCoro::sleepFor(std::chrono::milliseconds(count));
    } else if (mode == QLatin1String("download")) {
      net::HttpRequest request;
      request.url = url;
      request.timeout = std::chrono::milliseconds(0);
      std::unique_ptr<net::HttpStream> stream = co_await net::HttpClient::shared().open(request);
      while (const auto block = co_await stream->read()) result->bytes += block->size();
    } else if (mode == QLatin1String("transfer")) {
      auto kept = std::make_shared<Transfers>();
      result->keep = kept;
      Transfers &transfers = *kept;
      co_await transfers.service.updateSession(QStringLiteral("13800000000"), QStringLiteral("bench"),
                                               QStringLiteral("bench-token"));
      std::vector<QCoro::Task<files::DownloadTransferTask>> running;
      for (int i = 0; i < std::max(1, count); ++i) running.push_back(transfers.service.download(transfers.request(url, i)));
      for (auto &task : running) result->bytes += (co_await std::move(task)).receivedBytes;
    } else if (mode == QLatin1String("resume")) {
      auto kept = std::make_shared<Transfers>();
      result->keep = kept;
      Transfers &transfers = *kept;
      auto &service = transfers.service;
      co_await service.updateSession(QStringLiteral("13800000000"), QStringLiteral("bench"), QStringLiteral("bench-token"));
      const qint64 pauseAt = qint64(count) * 1024 * 1024;
      bool paused = false;
      qint64 pausedBytes = 0;
      // Watched every millisecond: the service itself tells of progress only every 250 ms.
      QTimer watch;
      watch.setTimerType(Qt::PreciseTimer);
      QObject::connect(&watch, &QTimer::timeout, &service, [&] {
        const auto tasks = service.tasks();
        if (paused || tasks.isEmpty() || tasks.first().state != files::DownloadTransferState::downloading ||
            tasks.first().receivedBytes < pauseAt) {
          return;
        }
        paused = true;
        watch.stop();
        QElapsedTimer pausing;
        pausing.start();
        const QString id = tasks.first().id;
        // Measured until the run has stopped and the state file is written.
        async::runDetached([](files::DownloadTransferService *service, QString id, QElapsedTimer pausing, Result *result,
                              qint64 *pausedBytes) -> QCoro::Task<> {
          co_await service->pause(id);
          result->pauseMs = double(pausing.nsecsElapsed()) / 1e6;
          *pausedBytes = service->tasks().first().receivedBytes;
          co_await service->resume(id);
        }(&service, id, pausing, result, &pausedBytes));
      });
      watch.start(1);
      const files::DownloadTransferTask done = co_await service.download(transfers.request(url, 0));
      result->bytes = done.receivedBytes;
      result->resumedBytes = done.receivedBytes - pausedBytes;
    } else {
      throw std::runtime_error("unknown mode");
    }
  } catch (const std::exception &error) {
    result->failure = QString::fromUtf8(error.what());
  }
  result->done = true;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
  const QStringList arguments = app.arguments();
  if (arguments.size() < 3) {
    std::fprintf(stderr, "usage: %s post|multipart|chunks|small|download URL [FILE [COUNT]]\n", argv[0]);
    return 2;
  }
  const QString mode = arguments.at(1);
  const bool idle = mode == QLatin1String("idle");
  const QUrl url(idle ? QString() : arguments.at(2));
  const QString path = arguments.value(3);
  // Requests for "chunks" and "small"; milliseconds for "idle".
  const bool transfer = mode == QLatin1String("transfer") || mode == QLatin1String("resume");
  const int count = idle       ? int(arguments.at(2).toDouble() * 1000)
                    : transfer ? arguments.value(3, QStringLiteral("1")).toInt()
                               : arguments.value(4, QStringLiteral("1")).toInt();

  Result result;
  bench::EventLoopWatch watch;

  QElapsedTimer clock;
  QTimer::singleShot(0, [&] {
    clock.start();
    watch.start();
    run(mode, url, path, count, &result);
  });
  while (!result.done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  watch.stop();
  if (!result.failure.isEmpty()) {
    std::fprintf(stderr, "failed: %s\n", qPrintable(result.failure));
    return 1;
  }
  double median = 0;
  if (!result.latenciesMs.empty()) {
    std::vector<double> sorted = result.latenciesMs;
    std::sort(sorted.begin(), sorted.end());
    median = sorted[sorted.size() / 2];
  }
  std::printf("{\"seconds\": %.6f, \"bytes\": %lld, \"median_ms\": %.4f, \"max_stall_ms\": %.3f, \"rss_growth_mib\": %.2f, "
              "\"pause_ms\": %.3f, \"resumed_bytes\": %lld}\n",
              seconds, static_cast<long long>(result.bytes), median, double(watch.maxGapNs()) / 1e6,
              double(watch.peakResident() - watch.baseline()) / (1024.0 * 1024.0), result.pauseMs,
              static_cast<long long>(result.resumedBytes));
  return 0;
}
