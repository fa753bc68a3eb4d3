// The file preview's hot paths against independent references, interleaved in every iteration, with
// the medians and their ratio as counters:
//   - the first page of a 300-page PDF read from a file on disk through the preview's PDF view,
//     against pdftoppm rendering the same page (skipped when pdftoppm is not installed);
//   - a scroll step of that view (a new page painted) against QPdfDocument::render of one page;
//   - the first paint of a 20 MB text preview (decoding, BOM and replacement rules included) against
//     a plain QPlainTextEdit given the same text;
//   - a 128 MiB document fetched by curl from the office viewer's loopback server against curl
//     fetching the same bytes from the benchmarks' sink server (skipped without curl or the sink).

#include "interleaved.h"
#include "screens/files/in_app_file_preview_page.h"
#include "services/files/veltro_office_asset_server.h"
#include "widgets/files/pdf_preview_view.h"
#ifndef Q_MOC_RUN
#include "demo_documents.h"
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace veltro;

namespace {

QTemporaryDir &folder() {
  static QTemporaryDir dir;
  return dir;
}

const QString &pdfPath() {
  static const QString path = [] {
    const QString file = folder().filePath(QStringLiteral("long.pdf"));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(dev::makeOutlinedPdf(300, "discharge"));
    return file;
  }();
  return path;
}

bool waitUntil(const std::function<bool()> &done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

void BM_PdfFirstPage(benchmark::State &state) {
  const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  if (pdftoppm.isEmpty()) {
    state.SkipWithError("pdftoppm is not installed");
    return;
  }
  const QString out = folder().filePath(QStringLiteral("page"));
  bench::interleaved(
      state,
      [] {
        auto file = std::make_unique<QFile>(pdfPath());
        file->open(QIODevice::ReadOnly);
        files::PdfPreviewView view(std::move(file), 1);
        view.resize(800, 600);
        if (!waitUntil([&] { return view.isReady(); })) return false;
        benchmark::DoNotOptimize(view.grabViewport());
        return true;
      },
      [&] {
        return QProcess::execute(pdftoppm, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                            QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("96"),
                                            QStringLiteral("-png"), pdfPath(), out}) == 0;
      },
      "pdftoppm");
}

void BM_PdfScrollPaint(benchmark::State &state) {
  auto file = std::make_unique<QFile>(pdfPath());
  file->open(QIODevice::ReadOnly);
  files::PdfPreviewView view(std::move(file), 1);
  view.resize(800, 600);
  if (!waitUntil([&] { return view.isReady(); })) {
    state.SkipWithError("document did not open");
    return;
  }
  QPdfDocument reference;
  reference.load(pdfPath());
  int page = 1;
  bench::interleaved(
      state,
      [&] {
        page = page % 299 + 1;
        view.goToPage(page);
        benchmark::DoNotOptimize(view.grabViewport());
      },
      [&] { benchmark::DoNotOptimize(reference.render(page, view.pageRect(page - 1).size().toSize())); },
      "render");
}

const QByteArray &largeText() {
  static const QByteArray bytes = [] {
    QByteArray out("\xEF\xBB\xBF");
    const QByteArray line = QStringLiteral("2026-12-01 08:00 总排口 COD 32.5 mg/L 氨氮 1.2 mg/L 运行正常\n").toUtf8();
    while (out.size() < 20 * 1024 * 1024) out += line;
    return out;
  }();
  return bytes;
}

void BM_TextFirstPaint(benchmark::State &state) {
  bench::interleaved(
      state,
      [] {
        QPlainTextEdit view;
        view.setReadOnly(true);
        view.setPlainText(files::InAppFilePreviewPage::decodeTextContent(largeText()));
        view.resize(800, 600);
        benchmark::DoNotOptimize(view.grab());
      },
      [] {
        QPlainTextEdit view;
        view.setPlainText(QString::fromUtf8(largeText()));
        view.resize(800, 600);
        benchmark::DoNotOptimize(view.grab());
      },
      "QPlainTextEdit");
}

// curl's whole run (its start included, the same on both sides), with the event loop kept turning so
// that the in-process server can answer.
bool curlFetch(const QString &curl, const QString &url, qint64 expected) {
  QProcess process;
  process.start(curl, {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                       QStringLiteral("%{size_download}"), url});
  if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000)) return false;
  return process.exitCode() == 0 && process.readAllStandardOutput().trimmed().toLongLong() == expected;
}

void BM_LoopbackDocument(benchmark::State &state) {
  const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
  const QString sinkPath = QCoreApplication::applicationDirPath() + QStringLiteral("/sink_server");
  if (curl.isEmpty() || !QFile::exists(sinkPath)) {
    state.SkipWithError("curl or sink_server is missing");
    return;
  }
  const qint64 size = files::VeltroOfficeAssetServer::kMaxDocumentBytes;
  QByteArray document(size, '\0');
  for (qint64 i = 0; i < size; i += 4096) document[i] = char(i / 4096);
  const QString documentPath = folder().filePath(QStringLiteral("document.bin"));
  {
    QFile out(documentPath);
    out.open(QIODevice::WriteOnly);
    out.write(document);
  }
  QProcess sink;
  sink.start(sinkPath, {documentPath});
  if (!sink.waitForReadyRead(10000)) {
    state.SkipWithError("sink_server did not start");
    return;
  }
  const int sinkPort = sink.readLine().trimmed().toInt();
  std::unique_ptr<files::VeltroOfficeAssetServer> server;
  auto start = files::VeltroOfficeAssetServer::start(
      document, QStringLiteral("large.docx"), [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray("[]"); });
  bool started = false;
  QCoro::Task<> starting = [&]() -> QCoro::Task<> {
    server = co_await std::move(start);
    started = true;
  }();
  if (!waitUntil([&] { return started; })) {
    state.SkipWithError("the loopback server did not start");
    return;
  }
  const QString ours =
      QStringLiteral("http://127.0.0.1:%1/%2/document").arg(server->port()).arg(server->channel());
  const QString reference = QStringLiteral("http://127.0.0.1:%1/download").arg(sinkPort);
  const bench::Samples samples =
      bench::interleaved(state, [&] { return curlFetch(curl, ours, size); }, [&] { return curlFetch(curl, reference, size); },
                         "sink_curl");
  state.counters["ours_MiBps"] = 128.0 / bench::median(samples.ours);
  state.counters["sink_curl_MiBps"] = 128.0 / bench::median(samples.reference);
  sink.closeWriteChannel();
  sink.waitForFinished(5000);
}

}  // namespace

BENCHMARK(BM_LoopbackDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_PdfFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_PdfScrollPaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  (void)pdfPath();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
