// Uploads of one large file to the fake service on loopback: a plain streamed POST of the file as
// the yardstick, the whole-file multipart upload and the resumable chunked upload. Reports the
// throughput and the peak growth of the resident memory while each runs (sampled every 5 ms).
//
// The file is 1 GiB (VELTRO_UPLOAD_BENCH_MIB overrides its size in MiB for quick runs); it is
// written to a temporary folder that is removed at the end. The fake service shares the client's
// event loop; VELTRO_UPLOAD_BENCH_SERVER_THREAD=1 gives it a thread of its own, to check that the
// server side is not what limits the figures.

#include "fake_service.h"
#include "foundation/config/build_config.h"
#include "foundation/net/http_client.h"
#include "models/files/picked_file.h"
#include "outcome.h"
#include "services/api/api_service.h"
#include "services/files/files_api.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace veltro;
using veltro::test::FakeReply;
using veltro::test::FakeService;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
const QString kContext = QStringLiteral("org_member:7");
const QString kUploadPath = QStringLiteral("/service_app_3/api/upload_file.php");
const QString kPlainPath = QStringLiteral("/service_app_3/api/plain_upload.php");

qint64 fileBytes() {
  bool ok = false;
  const qint64 mib = qEnvironmentVariableIntValue("VELTRO_UPLOAD_BENCH_MIB", &ok);
  return (ok && mib > 0 ? mib : 1024) * kMiB;
}

qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The file and the fake service, shared by the three runs and removed when the program ends.
struct Fixture {
  QTemporaryDir dir;
  QString path;
  qint64 size = 0;
  QThread serverThread;
  QObject *serverContext = nullptr;  // lives on the server's thread
  std::unique_ptr<FakeService> service;
  std::atomic<int> formSteps = 0;
  // The clients' requests, on the benchmark's (main) thread.
  net::RequestScope scope;

  ~Fixture() {
    if (!serverContext) return;
    QMetaObject::invokeMethod(serverContext, [this] { service.reset(); }, blockingOnServer());
    serverThread.quit();
    serverThread.wait();
    delete serverContext;
  }

  Qt::ConnectionType blockingOnServer() const {
    return serverThread.isRunning() ? Qt::BlockingQueuedConnection : Qt::DirectConnection;
  }

  bool prepare() {
    if (!path.isEmpty()) return true;
    if (!dir.isValid()) return false;
    size = fileBytes();
    path = dir.filePath(QStringLiteral("upload-source.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray block(4 * kMiB, Qt::Uninitialized);
    QRandomGenerator random(212);
    for (qint64 written = 0; written < size; written += block.size()) {
      random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
      const qint64 count = std::min<qint64>(block.size(), size - written);
      if (file.write(block.constData(), count) != count) return false;
    }
    file.close();

    serverContext = new QObject;
    if (qEnvironmentVariableIntValue("VELTRO_UPLOAD_BENCH_SERVER_THREAD") == 1) {
      serverThread.start();
      serverContext->moveToThread(&serverThread);
    }
    bool started = false;
    QMetaObject::invokeMethod(
        serverContext,
        [this, &started] {
          service = std::make_unique<FakeService>();
          // Only sizes are kept of the bodies: the server side must not grow with the upload.
          service->server().setBodyRecording(server::HttpServer::BodyRecording::SizeOnly);
          if (!service->start()) return;
          service->on("POST", kPlainPath, FakeReply::ok(nlohmann::ordered_json::object()));
          service->on("POST", kUploadPath,
                      [this](const server::ServerRequest &request) { return answerUpload(request); });
          started = true;
        },
        blockingOnServer());
    if (!started) return false;
    BuildConfig::overrideOrigin(service->origin());
    return true;
  }

  // Whole-file uploads and chunks get a file record; the form steps alternate start, complete.
  // Runs on the server's thread.
  server::ServerReply answerUpload(const server::ServerRequest &request) {
    service->clearRequests();  // a record per chunk would grow the server side with the upload
    if (request.header("content-type").startsWith("multipart/form-data")) {
      return FakeReply::ok({{"id", 1}});
    }
    if (formSteps++ % 2 == 0) {
      nlohmann::ordered_json missing = nlohmann::ordered_json::array();
      for (qint64 index = 0; index * kMiB < size; ++index) missing.push_back(index);
      return FakeReply::ok(
          {{"uploadSession", {{"chunkSize", kMiB}, {"missingChunks", missing}, {"uploadedBytes", 0}}}});
    }
    return FakeReply::ok({{"id", 1}, {"name", "upload-source.bin"}});
  }
};

Fixture &fixture() {
  static Fixture *instance = new Fixture;
  return *instance;
}

void releaseFixture() {
  delete &fixture();
}

// Runs one upload to its end, measuring its time and the peak resident growth while it runs.
template <typename Start>
void measure(benchmark::State &state, Start start) {
  Fixture &f = fixture();
  if (!f.prepare()) {
    state.SkipWithError("could not prepare the source file or the fake service");
    return;
  }
  qint64 peakGrowth = 0;
  for (auto _ : state) {
    f.formSteps = 0;
    const qint64 baseline = residentBytes();
    qint64 peak = baseline;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, residentBytes()); });
    sampler.start(5);
    QElapsedTimer clock;
    clock.start();
    const auto outcome = veltro::test::start(start(f));
    veltro::test::finish(outcome, 600000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    sampler.stop();
    peak = std::max(peak, residentBytes());
    if (!outcome->done || outcome->failure) {
      const QByteArray message = outcome->describe().toUtf8();
      state.SkipWithError(message.constData());
      break;
    }
    state.SetIterationTime(seconds);
    peakGrowth = std::max(peakGrowth, peak - baseline);
  }
  state.SetBytesProcessed(state.iterations() * f.size);
  state.counters["peak_rss_growth_MiB"] = double(peakGrowth) / double(kMiB);
  state.counters["file_MiB"] = double(f.size) / double(kMiB);
}

files::FilesApi client(Fixture &f) {
  return files::FilesApi(api::ApiService(QStringLiteral("bench-token"), api::ApiService::_normalizeBaseUrl()), f.scope);
}

void plainStreamedPost(benchmark::State &state) {
  measure(state, [](Fixture &f) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = f.service->url(kPlainPath);
    request.body = net::HttpBody::file(f.path, "application/octet-stream");
    request.timeout = std::chrono::milliseconds(0);
    return net::HttpClient::shared().send(std::move(request));
  });
}

void wholeFileUpload(benchmark::State &state) {
  measure(state, [](Fixture &f) {
    return client(f).uploadFile(QStringLiteral("云盘"), files::PickedFile::fromPath(f.path, QStringLiteral("监测数据.bin")),
                               kContext);
  });
}

void resumableUpload(benchmark::State &state) {
  measure(state, [](Fixture &f) {
    const files::FilesApi::UploadFields fields{
        {QStringLiteral("upload_request_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    return client(f).uploadFileResumable(QStringLiteral("云盘"),
                                         files::PickedFile::fromPath(f.path, QStringLiteral("监测数据.bin")), kContext, fields);
  });
}

}  // namespace

BENCHMARK(plainStreamedPost)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(wholeFileUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(resumableUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));  // one line per request otherwise
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  releaseFixture();  // removes the temporary folder with the file
  return 0;
}
