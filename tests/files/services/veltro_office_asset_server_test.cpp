// The office viewer's loopback server over raw sockets: host, origin, channel folder, forbidden
// segments, methods, queries, the document with its encoded name, bundle files and their types, a
// listed file that is missing, the document size limit, two servers side by side, dispose (also
// while an asset is being read: the connection is cut) and the request reader's refusals.

#include "await_task.h"
#include "foundation/net/loopback_server.h"
#include "files/services/veltro_office_asset_server.h"
#include "test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTcpSocket>
#include <qcoro/qcorotimer.h>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;

namespace {

// What came back on one connection. A default value means no usable reply: rawRequest returns it
// when the connect fails or no complete header block arrives, so a cut connection (answered is
// false) can be told from a refusal, which carries a status.
struct RawAnswer {
  bool answered = false;  // a status line arrived
  int status = 0;
  // A repeated header keeps only its last value, because insert overwrites.
  QHash<QByteArray, QByteArray> headers;  // lower-case names
  QByteArray body;
};

// Writes text byte for byte, so malformed heads, repeated hosts and unnormalised paths reach the
// server as the test spelled them. It reads until the peer closes or timeoutMs has passed; a
// connection left open costs the full timeout, but whatever arrived by then is still parsed.
RawAnswer rawRequest(quint16 port, const QByteArray &text, int timeoutMs = 3000) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  RawAnswer answer;
  if (!socket.waitForConnected(timeoutMs)) return answer;
  socket.write(text);
  QByteArray all;
  QElapsedTimer timer;
  timer.start();
  while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs) {
    if (socket.waitForReadyRead(50)) all += socket.readAll();
    // waitForReadyRead does not run the event loop, so timers on this thread advance only here;
    // the sleep in the slow asset test depends on it.
    QCoreApplication::processEvents();
  }
  // Bytes that arrived together with the close may still be buffered when the loop ends and would
  // be lost without this last read.
  all += socket.readAll();
  const qsizetype end = all.indexOf("\r\n\r\n");
  if (!all.startsWith("HTTP/1.1 ") || end < 0) return answer;
  answer.answered = true;
  const QList<QByteArray> lines = all.left(end).split('\n');
  // The prefix checked above is 9 characters long, so "HTTP/1.1 403 Forbidden" gives 403.
  // Splitting at the line feed leaves a carriage return at the end of a line, which trimmed()
  // removes for the headers.
  answer.status = lines.first().mid(9, 3).toInt();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    answer.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
  }
  answer.body = all.mid(end + 4);
  return answer;
}

// Builds a request head up to its blank line. extra must be empty or whole header lines, each with
// its own CRLF; otherwise the closing CRLF would only end the last header and the head would stay
// incomplete.
QByteArray get(const QByteArray &target, const QByteArray &host, const QByteArray &extra = {}, const QByteArray &method = "GET") {
  return method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
}

// Two names matter beyond plain serving: gone.js is listed in the manifest but has no bytes here,
// which makes the source throw, and document has a body unlike the real document, so a test can
// see which of the two was served.
const QHash<QString, QByteArray> kBundle = {
    {QStringLiteral("manifest.json"), R"(["index.html","app.js","fonts/a.woff2","style.css","document","gone.js"])"},
    {QStringLiteral("index.html"), "<!doctype html><title>viewer</title>"},
    {QStringLiteral("app.js"), "window.veltroOfficeReceive = () => {};"},
    {QStringLiteral("fonts/a.woff2"), "wOF2"},
    {QStringLiteral("style.css"), "body{}"},
    {QStringLiteral("document"), "not the document"},
};

// An asset source over kBundle. The throw happens inside a coroutine, so it reaches whoever awaits
// the task. The lambda captures nothing and path lives in the coroutine frame, so a suspended read
// does not depend on the closure.
VeltroOfficeAssetServer::AssetSource bundle() {
  return [](QString path) -> QCoro::Task<QByteArray> {
    if (!kBundle.contains(path)) throw std::runtime_error("missing");
    co_return kBundle.value(path);
  };
}

}  // namespace

// Most tests talk to the server that init() starts and check the parsed reply from rawRequest.
// Tests that need another document, manifest or asset source start a server of their own beside
// it, and the request reader is also fed directly, without a socket.
class VeltroOfficeAssetServerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest runs this before each test function and each data row, so a test may dispose m_server
  // without harming the next. Host and folder can only be built after the start, since port and
  // channel come from the running server.
  void init() {
    m_server = awaitTask(VeltroOfficeAssetServer::start(QByteArray("DOCX-BYTES"), QStringLiteral("报告 (1).docx"), bundle()));
    m_host = "127.0.0.1:" + QByteArray::number(m_server->port());
    m_folder = '/' + m_server->channel().toLatin1() + '/';
  }
  void cleanup() { m_server.reset(); }

  void addressAndChannel() {
    QCOMPARE(m_server->channel().size(), 48);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{48}$")).match(m_server->channel()).hasMatch());
    // arg() replaces every occurrence of the lowest marker, so the second call fills both %2
    // places with the channel: once as the folder, once in the fragment, which a browser keeps to
    // itself and does not send.
    QCOMPARE(m_server->url().toString(), QStringLiteral("http://127.0.0.1:%1/%2/index.html#native=1&channel=%2")
                                             .arg(m_server->port())
                                             .arg(m_server->channel()));
  }

  void indexPageCarriesTheSecurityHeaders() {
    const RawAnswer answer = rawRequest(m_server->port(), get(m_folder + "index.html", m_host));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
    QCOMPARE(answer.body, kBundle.value(QStringLiteral("index.html")));
    checkSecurityHeaders(answer);
  }

  // QtTest builds the rows before init() runs, so port and channel are not known here. The rows
  // carry placeholders that refusals() fills in: {f} the channel folder with both slashes, {h}
  // host and port, {c} the channel, {c2} the channel without its first two digits, {p} the port.
  void refusals_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    const QByteArray port = QByteArray::number(0);  // filled in below
    QTest::newRow("localhost host") << QByteArray("GET {f}index.html HTTP/1.1\r\nHost: localhost:{p}\r\n\r\n") << 403;
    QTest::newRow("no host") << QByteArray("GET {f}index.html HTTP/1.1\r\n\r\n") << 403;
    QTest::newRow("other port") << QByteArray("GET {f}index.html HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n") << 403;
    // Both values are the accepted one, so it is the repetition alone that is refused.
    QTest::newRow("two hosts") << QByteArray("GET {f}index.html HTTP/1.1\r\nHost: {h}\r\nHost: {h}\r\n\r\n") << 500;
    QTest::newRow("foreign origin")
        << QByteArray("GET {f}index.html HTTP/1.1\r\nHost: {h}\r\nOrigin: http://evil.example\r\n\r\n") << 403;
    QTest::newRow("own origin") << QByteArray("GET {f}index.html HTTP/1.1\r\nHost: {h}\r\nOrigin: http://{h}\r\n\r\n") << 200;
    // Without the closing slash the path is not inside the channel folder, hence 403; the next row
    // is inside it but names no listed file, hence 404.
    QTest::newRow("channel without slash") << QByteArray("GET {c} HTTP/1.1\r\nHost: {h}\r\n\r\n") << 403;
    QTest::newRow("channel folder itself") << QByteArray("GET {f} HTTP/1.1\r\nHost: {h}\r\n\r\n") << 404;
    QTest::newRow("dot segment") << QByteArray("GET {f}a/./b.js HTTP/1.1\r\nHost: {h}\r\n\r\n") << 403;
    // Normalised, this path would lead back to the real index.html; the 403 shows that the
    // segments are judged as sent.
    QTest::newRow("dot-dot segment") << QByteArray("GET {f}../{c}/index.html HTTP/1.1\r\nHost: {h}\r\n\r\n") << 403;
    QTest::newRow("backslash") << QByteArray("GET {f}fonts\\a.woff2 HTTP/1.1\r\nHost: {h}\r\n\r\n") << 403;
    QTest::newRow("other channel") << QByteArray("GET /00{c2}/index.html HTTP/1.1\r\nHost: {h}\r\n\r\n") << 403;
    // The two body bytes match Content-Length, so the request is complete and the method is what
    // gets refused.
    QTest::newRow("post") << QByteArray("POST {f}document HTTP/1.1\r\nHost: {h}\r\nContent-Length: 2\r\n\r\nab") << 404;
    QTest::newRow("query") << QByteArray("GET {f}document?download=1 HTTP/1.1\r\nHost: {h}\r\n\r\n") << 404;
    // A lone question mark already counts as a query, even with nothing after it.
    QTest::newRow("empty query") << QByteArray("GET {f}document? HTTP/1.1\r\nHost: {h}\r\n\r\n") << 404;
    QTest::newRow("unlisted") << QByteArray("GET {f}secret.js HTTP/1.1\r\nHost: {h}\r\n\r\n") << 404;
    QTest::newRow("encoded name is not decoded") << QByteArray("GET {f}app%2Ejs HTTP/1.1\r\nHost: {h}\r\n\r\n") << 404;
    QTest::newRow("case matters") << QByteArray("GET {f}APP.js HTTP/1.1\r\nHost: {h}\r\n\r\n") << 404;
    // The manifest lets this name through and the source then throws: a failed read gives 500, an
    // unlisted name 404.
    QTest::newRow("listed but missing") << QByteArray("GET {f}gone.js HTTP/1.1\r\nHost: {h}\r\n\r\n") << 500;
    QTest::newRow("malformed") << QByteArray("GET\r\n\r\n") << 400;
    Q_UNUSED(port);
  }
  void refusals() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    request.replace("{f}", m_folder).replace("{h}", m_host).replace("{c2}", m_server->channel().toLatin1().mid(2));
    request.replace("{c}", m_server->channel().toLatin1()).replace("{p}", QByteArray::number(m_server->port()));
    const RawAnswer answer = rawRequest(m_server->port(), request);
    QCOMPARE(answer.status, status);
    // The 400 row is checked for its status only; every other answer, refusals included, must
    // carry the headers.
    if (status != 400) checkSecurityHeaders(answer);
  }

  void documentWithItsEncodedName() {
    const RawAnswer answer = rawRequest(m_server->port(), get(m_folder + "document", m_host));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray("DOCX-BYTES"));  // the document rule comes before a listed "document"
    // The name travels as percent-encoded UTF-8, three bytes for each Chinese character: the first
    // becomes %E6%8A%A5, the second %E5%91%8A, the space %20, while the parentheses stay as they
    // are.
    QCOMPARE(answer.headers.value("x-office-name"), QByteArray("%E6%8A%A5%E5%91%8A%20(1).docx"));
    QCOMPARE(answer.headers.value("content-type"), QByteArray("application/octet-stream"));
  }

  void contentTypes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("html") << "a.html" << QByteArray("text/html; charset=utf-8");
    QTest::newRow("js") << "a.js" << QByteArray("application/javascript");
    QTest::newRow("mjs") << "a.mjs" << QByteArray("application/javascript");
    QTest::newRow("wasm") << "a.wasm" << QByteArray("application/wasm");
    QTest::newRow("css") << "a.css" << QByteArray("text/css");
    QTest::newRow("json") << "a.json" << QByteArray("application/json; charset=utf-8");
    QTest::newRow("ttf") << "a.ttf" << QByteArray("font/ttf");
    QTest::newRow("woff2") << "a.woff2" << QByteArray("font/woff2");
    QTest::newRow("otf") << "a.otf" << QByteArray("font/otf");
    // Extensions are compared case-sensitively, so A.JS gets the same fallback type as an unknown
    // extension.
    QTest::newRow("upper case") << "A.JS" << QByteArray("application/octet-stream");
    QTest::newRow("other") << "a.png" << QByteArray("application/octet-stream");
  }
  void contentTypes() {
    QFETCH(QString, path);
    QFETCH(QByteArray, type);
    QCOMPARE(VeltroOfficeAssetServer::contentType(path), type);
  }

  void nestedAssetIsServed() {
    const RawAnswer answer = rawRequest(m_server->port(), get(m_folder + "fonts/a.woff2", m_host));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.headers.value("content-type"), QByteArray("font/woff2"));
  }

  // Installed beside the program or one folder up (bin/ of the build tree or of a prefix).
  void assetFolderOfAnInstallation_data() {
    QTest::addColumn<bool>("beside");
    QTest::newRow("beside the program") << true;
    QTest::newRow("bin of a prefix") << false;
  }
  void assetFolderOfAnInstallation() {
    QFETCH(bool, beside);
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("bin"));
    const QString assets = (beside ? program : root.path()) + QStringLiteral("/assets/veltro_office");
    QVERIFY(QDir().mkpath(program) && QDir().mkpath(assets));
    QFile manifest(assets + QStringLiteral("/manifest.json"));
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.close();
    // Both sides are made canonical because the returned folder may be spelled differently, for
    // example through "..". canonicalFilePath() is empty for a missing file, so the manifest has
    // to exist for the comparison to mean anything. The returned folder must end in a slash, as
    // the name is appended directly.
    QCOMPARE(QFileInfo(VeltroOfficeAssetServer::assetFolder(program) + QStringLiteral("manifest.json")).canonicalFilePath(),
             QFileInfo(manifest).canonicalFilePath());
  }

  // The limit is inclusive: a document of exactly kMaxDocumentBytes starts, one byte more throws.
  // If nothing is thrown, message stays empty and the comparison fails; an exception of another
  // type is not caught here and fails the test too.
  void documentSizeLimit() {
    const QByteArray exact(VeltroOfficeAssetServer::kMaxDocumentBytes, 'x');
    QVERIFY(awaitTask(VeltroOfficeAssetServer::start(exact, QStringLiteral("a.xlsx"), bundle())) != nullptr);
    QString message;
    try {
      awaitTask(VeltroOfficeAssetServer::start(exact + 'y', QStringLiteral("a.xlsx"), bundle()));
    } catch (const std::invalid_argument &error) {
      message = QString::fromUtf8(error.what());
    }
    QCOMPARE(message, QStringLiteral("文档超过 128 MB"));
  }

  void badManifestFailsTheStart_data() {
    QTest::addColumn<QByteArray>("manifest");
    QTest::newRow("not json") << QByteArray("[index.html");
    QTest::newRow("an object") << QByteArray(R"({"files":[]})");
    // An empty array tells the source to throw instead of returning a manifest.
    QTest::newRow("missing") << QByteArray();
  }
  void badManifestFailsTheStart() {
    QFETCH(QByteArray, manifest);
    // The coroutine reads manifest through the closure, not from its own frame, so the closure it
    // was called on must live until the task has finished.
    auto source = [manifest](QString) -> QCoro::Task<QByteArray> {
      if (manifest.isEmpty()) throw std::runtime_error("missing");
      co_return manifest;
    };
    bool failed = false;
    try {
      awaitTask(VeltroOfficeAssetServer::start(QByteArray("x"), QStringLiteral("a.docx"), source));
    } catch (const std::exception &) {
      failed = true;
    }
    QVERIFY(failed);
  }

  void twoServersRefuseEachOther() {
    auto other = awaitTask(VeltroOfficeAssetServer::start(QByteArray("B"), QStringLiteral("b.pptx"), bundle()));
    QVERIFY(other->port() != m_server->port());
    QVERIFY(other->channel() != m_server->channel());
    // The host is the right one for the other server, so the foreign channel is the only reason
    // left for the 403.
    const RawAnswer answer = rawRequest(other->port(), get(m_folder + "index.html", "127.0.0.1:" + QByteArray::number(other->port())));
    QCOMPARE(answer.status, 403);
  }

  void disposeRefusesAndReleasesThePort() {
    const quint16 port = m_server->port();
    m_server->dispose();
    // Disposing twice must be harmless.
    m_server->dispose();
    QVERIFY(m_server->isDisposed());
    const RawAnswer answer = rawRequest(port, get(m_folder + "index.html", m_host), 500);
    QVERIFY(!answer.answered);
  }

  // The source answers the manifest at once, so the start can finish. The request for slow.js then
  // suspends for 100 ms, and the source disposes the server before it returns its bytes; those
  // must no longer be sent.
  void disposeWhileAnAssetIsReadCutsTheConnection() {
    auto pending = std::make_shared<bool>(false);
    // Captured by reference because the source is built before the server exists; it stays null
    // until the start has returned.
    VeltroOfficeAssetServer *raw = nullptr;
    auto slow = [pending, &raw](QString path) -> QCoro::Task<QByteArray> {
      if (path == u"manifest.json") co_return QByteArray(R"(["slow.js"])");
      *pending = true;
      co_await QCoro::sleepFor(std::chrono::milliseconds(100));
      if (raw) raw->dispose();
      co_return QByteArray("late");
    };
    auto server = awaitTask(VeltroOfficeAssetServer::start(QByteArray("x"), QStringLiteral("a.docx"), slow));
    raw = server.get();
    const QByteArray host = "127.0.0.1:" + QByteArray::number(server->port());
    const RawAnswer answer = rawRequest(server->port(), get('/' + server->channel().toLatin1() + "/slow.js", host));
    // Proves that the request got as far as the source, so the missing answer is not just a failed
    // connect.
    QVERIFY(*pending);
    QVERIFY(!answer.answered);
  }

  void readerRefusesOversizedAndOddHeads_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("state");
    QTest::newRow("complete") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\n") << int(net::LoopbackRequestReader::State::complete);
    QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: a\n\n") << int(net::LoopbackRequestReader::State::complete);
    QTest::newRow("incomplete") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") << int(net::LoopbackRequestReader::State::incomplete);
    QTest::newRow("version") << QByteArray("GET / HTTP/2\r\n\r\n") << int(net::LoopbackRequestReader::State::invalid);
    QTest::newRow("space in header name") << QByteArray("GET / HTTP/1.1\r\nHo st: a\r\n\r\n")
                                         << int(net::LoopbackRequestReader::State::invalid);
    QTest::newRow("chunked") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n")
                             << int(net::LoopbackRequestReader::State::invalid);
    QTest::newRow("two lengths") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n")
                                 << int(net::LoopbackRequestReader::State::invalid);
    QTest::newRow("body awaited") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab")
                                  << int(net::LoopbackRequestReader::State::incomplete);
    // These 20005 bytes hold no line end, yet the result is invalid and not incomplete: the size
    // limit applies before the head is finished, so the buffer cannot grow while waiting for one.
    QTest::newRow("too long") << QByteArray("GET /" + QByteArray(20000, 'a')) << int(net::LoopbackRequestReader::State::invalid);
  }
  void readerRefusesOversizedAndOddHeads() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, state);
    net::LoopbackRequestReader reader;
    QCOMPARE(int(reader.feed(bytes)), state);
  }

  // The path keeps %2F undecoded, so an encoded slash cannot pass for a separator. The query is
  // split off without its question mark, header names match in any case, and the blanks around a
  // value are dropped.
  void readerKeepsTheRawTarget() {
    net::LoopbackRequestReader reader;
    QCOMPARE(reader.feed("GET /a%2Fb?x=%20 HTTP/1.1\r\nX-A:  v \r\n\r\n"), net::LoopbackRequestReader::State::complete);
    QCOMPARE(reader.request().path, QByteArray("/a%2Fb"));
    QCOMPARE(reader.request().query, std::optional<QByteArray>("x=%20"));
    QCOMPARE(reader.request().headerValues("x-a"), QList<QByteArray>{"v"});
  }

 private:
  // A failing QCOMPARE returns only from this helper: the test is marked as failed, but its caller
  // carries on with the next statement.
  static void checkSecurityHeaders(const RawAnswer &answer) {
    QCOMPARE(answer.headers.value("cache-control"), QByteArray("no-store"));
    QCOMPARE(answer.headers.value("x-content-type-options"), QByteArray("nosniff"));
    QCOMPARE(answer.headers.value("referrer-policy"), QByteArray("no-referrer"));
    QCOMPARE(answer.headers.value("content-security-policy"), QByteArray(VeltroOfficeAssetServer::kContentSecurityPolicy));
  }

  std::unique_ptr<VeltroOfficeAssetServer> m_server;
  QByteArray m_host;
  // The channel between two slashes, so a file name can be appended directly.
  QByteArray m_folder;
};

VELTRO_TEST_MAIN(VeltroOfficeAssetServerTest)
#include "veltro_office_asset_server_test.moc"
