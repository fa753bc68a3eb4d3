// The file preview's hot paths against independent references, interleaved in every iteration, with
// the medians and their ratio as counters:
//   - the first page of a 300-page, 100 MB PDF (each page carries a large image) read from a file on
//     disk through the preview's PDF view, against pdftoppm rendering the same page (skipped when
//     pdftoppm is not installed);
//   - a scroll step of that view (a new page painted) against QPdfDocument::render of one page;
//   - the first paint of a 20 MB text preview (decoding, BOM and replacement rules included, the view
//     that lays out the first slice and appends the rest between events) against a plain
//     QPlainTextEdit given the same text;
//   - a 128 MiB document fetched by curl from the office viewer's loopback server against curl
//     fetching the same bytes from the benchmarks' sink server (skipped without curl or the sink).

#include "interleaved.h"
#include "files/screens/in_app_file_preview_page.h"
#include "files/services/veltro_office_asset_server.h"
#include "files/widgets/pdf_preview_view.h"
#include "files/widgets/sliced_text_view.h"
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

// 300 pages of text over a 340 x 340 RGB image each (346,800 bytes, unfiltered): about 100 MB, written
// once to a file with its cross-reference table.
const QString &pdfPath() {
  static const QString path = [] {
    const QString file = folder().filePath(QStringLiteral("long.pdf"));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    constexpr int pages = 300, side = 340;
    QList<qint64> offsets;  // object n at offsets[n - 1]
    auto object = [&](const QByteArray &head, const QByteArray &stream = {}) {
      offsets.append(out.pos());
      out.write(QByteArray::number(offsets.size()) + " 0 obj\n" + head);
      if (!stream.isNull()) {
        out.write("\nstream\n");
        out.write(stream);
        out.write("\nendstream");
      }
      out.write("\nendobj\n");
    };
    out.write("%PDF-1.4\n");
    // 1 catalog, 2 page tree, 3 font; page i: 4 + 3i, its content 5 + 3i, its image 6 + 3i.
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i) kids += QByteArray::number(4 + 3 * i) + " 0 R ";
    object("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    QByteArray pixels(side * side * 3, '\0');
    for (int i = 0; i < pages; ++i) {
      for (qsizetype p = 0; p < pixels.size(); ++p) pixels[p] = char((p * 7 + i * 13 + (p / (side * 3)) * 5) & 0xff);
      const QByteArray n = QByteArray::number(i + 1);
      object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> /XObject << /Im " +
             QByteArray::number(6 + 3 * i) + " 0 R >> >> /Contents " + QByteArray::number(5 + 3 * i) + " 0 R >>");
      const QByteArray content = "q 495 0 0 495 50 250 cm /Im Do Q BT /F1 24 Tf 72 780 Td (Page " + n +
                                 " discharge record) Tj ET";
      object("<< /Length " + QByteArray::number(content.size()) + " >>", content);
      object("<< /Type /XObject /Subtype /Image /Width 340 /Height 340 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
             "/Length " + QByteArray::number(pixels.size()) + " >>",
             pixels);
    }
    const qint64 xref = out.pos();
    out.write("xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n");
    for (qint64 offset : offsets) out.write(QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n");
    out.write("trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
              QByteArray::number(xref) + "\n%%EOF\n");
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
        files::SlicedTextView view;
        view.setText(files::InAppFilePreviewPage::decodeTextContent(largeText()));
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
