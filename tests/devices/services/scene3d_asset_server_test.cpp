// The 3D view's loopback server over raw sockets: what it answers, with which headers, and that a
// disposed server answers nothing.

#include "test_main.h"

#include "devices/services/scene3d_asset_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::devices;

namespace {

// The defaults tell the cases apart: connected stays false when no connection came about, and
// status stays 0 when one did but no complete head arrived. The raw bytes are kept as well, so a
// test can check that nothing at all was sent.
struct RawAnswer {
  bool connected = false;
  QByteArray bytes;
  int status = 0;
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
};

// Sends the bytes exactly as given and reads until the server closes. A regular HTTP client could
// tidy up ".." in a path or add a Host line, and the refusals could then not be tested. The waits
// keep the event loop running, so a server living in this same thread can answer.
RawAnswer rawRequest(quint16 port, const QByteArray &request) {
  RawAnswer answer;
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  // Both states end the wait, so a refused connection returns at once and does not use up the ten
  // seconds.
  if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState ||
                                    socket.state() == QAbstractSocket::UnconnectedState; }, 10000)) {
    return answer;
  }
  if (socket.state() != QAbstractSocket::ConnectedState) return answer;
  answer.connected = true;
  socket.write(request);
  (void)QTest::qWaitFor([&] {
    // The end of the answer is the closing of the connection, not a length header. A server that
    // kept the connection open would cost the full wait.
    answer.bytes += socket.readAll();
    return socket.state() == QAbstractSocket::UnconnectedState;
  }, 10000);
  // Picks up what is left in the buffer after the wait.
  answer.bytes += socket.readAll();
  const qsizetype end = answer.bytes.indexOf("\r\n\r\n");
  if (end < 0) return answer;
  // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off. A
  // first line "HTTP/1.1 200 OK" then splits into three parts, and the second gives 200.
  const QList<QByteArray> lines = answer.bytes.first(end).split('\n');
  const QList<QByteArray> status = lines.first().trimmed().split(' ');
  if (status.size() >= 2) answer.status = status[1].toInt();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    // "Cache-Control: no-store" is stored as "cache-control" with the value "no-store". Lines
    // without a name before the colon are skipped, and a repeated header keeps its last value.
    if (colon > 0) answer.headers.insert(lines[i].first(colon).toLower(), lines[i].mid(colon + 1).trimmed());
  }
  // The 4 steps over the blank line that ends the head.
  answer.body = answer.bytes.mid(end + 4);
  return answer;
}

// Creates missing parent folders too. A failed QVERIFY marks the test as failed but returns only
// from this helper, so the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

}  // namespace

// The folders are filled once for the whole run, while the server is started anew for each test,
// so port and channel differ from test to test and have to be read from it each time. One folder
// is what the server may read from; the other can be reached only through links.
class Scene3dAssetServerTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir root;
  QTemporaryDir outside;
  std::unique_ptr<Scene3dAssetServer> server;

  // A null host stands for the server's own authority, while one that is empty but not null leaves
  // the Host line out altogether. The "no host" row depends on that difference.
  QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &host = {}) const {
    const QByteArray authority = host.isNull() ? "127.0.0.1:" + QByteArray::number(server->port()) : host;
    QByteArray text = method + ' ' + target + " HTTP/1.1\r\n";
    if (!authority.isEmpty()) text += "Host: " + authority + "\r\n";
    return text + "\r\n";
  }
  // Reads the running server, so it can be used only between init() and cleanup().
  QByteArray prefix() const { return '/' + server->channel().toLatin1() + '/'; }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(root.isValid() && outside.isValid());
    writeFile(root.filePath(QStringLiteral("assets/scene3d/renderer.js")), "export function mount() {}\n");
    writeFile(root.filePath(QStringLiteral("assets/scene3d/look/scene.css")), "#scene{}\n");
    writeFile(root.filePath(QStringLiteral("assets/scene3d/models.json")), "{}\n");
    // The files that must not be served really exist. Otherwise their 404 would only show that
    // they are missing, not that their type or folder is refused.
    writeFile(root.filePath(QStringLiteral("assets/scene3d/page.html")), "<p>\n");
    writeFile(root.filePath(QStringLiteral("assets/other/secret.js")), "secret\n");
    writeFile(outside.filePath(QStringLiteral("leak.js")), "outside\n");
    // One link to a file and one to a folder. Both lie inside the served folder by name, but their
    // targets are outside it.
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("leak.js")), root.filePath(QStringLiteral("assets/scene3d/leak.js"))));
    QVERIFY(QFile::link(outside.path(), root.filePath(QStringLiteral("assets/scene3d/linked"))));
  }

  // The server gets the folder above "assets", so the request paths carry "assets/scene3d/"
  // themselves.
  void init() { server = Scene3dAssetServer::start(newScene3dChannel(), root.path()); }
  void cleanup() { server.reset(); }

  void channelIsFortyEightLowerHexDigits() {
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{48}$"));
    QSet<QString> seen;
    // Fifty draws must all differ, so the set ends up with 50 entries; a single repeat would leave
    // 49.
    for (int i = 0; i < 50; ++i) {
      const QString channel = newScene3dChannel();
      QVERIFY2(hex.match(channel).hasMatch(), qPrintable(channel));
      seen.insert(channel);
    }
    QCOMPARE(seen.size(), 50);
    QCOMPARE(server->url().toString(),
             QStringLiteral("http://127.0.0.1:%1/%2/index.html").arg(server->port()).arg(server->channel()));
  }

  // Qt Test calls this before init(), when no server exists yet. The rows therefore hold paths
  // without the channel and "%1" for the port, and answers() fills both in. The statuses follow
  // one rule: a wrong host, method, query or prefix gives 403, and a request that passes those but
  // names nothing served gives 404.
  void answers_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");  // after the prefix unless it starts with "/"
    QTest::addColumn<QByteArray>("host");  // null: the server's own authority
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");  // a prefix of the body; null: no check

    QTest::newRow("page") << QByteArray("GET") << QByteArray("index.html") << QByteArray() << 200
                          << QByteArray("text/html; charset=utf-8") << QByteArray("<!doctype html>");
    QTest::newRow("page by HEAD") << QByteArray("HEAD") << QByteArray("index.html") << QByteArray() << 200
                                  << QByteArray("text/html; charset=utf-8") << QByteArray("");
    QTest::newRow("renderer") << QByteArray("GET") << QByteArray("assets/scene3d/renderer.js") << QByteArray() << 200
                              << QByteArray("application/javascript") << QByteArray("export function mount");
    QTest::newRow("style sheet in a folder") << QByteArray("GET") << QByteArray("assets/scene3d/look/scene.css")
                                             << QByteArray() << 200 << QByteArray("text/css") << QByteArray("#scene");
    QTest::newRow("json") << QByteArray("GET") << QByteArray("assets/scene3d/models.json") << QByteArray() << 200
                          << QByteArray("application/json") << QByteArray("{}");
    QTest::newRow("renderer by HEAD") << QByteArray("HEAD") << QByteArray("assets/scene3d/renderer.js") << QByteArray()
                                      << 200 << QByteArray("application/javascript") << QByteArray("");
    // The port is right and only the name differs: the server accepts its numeric address alone,
    // although localhost leads to the same place.
    QTest::newRow("localhost") << QByteArray("GET") << QByteArray("index.html") << QByteArray("localhost:%1") << 403
                               << QByteArray() << QByteArray("");
    QTest::newRow("another port") << QByteArray("GET") << QByteArray("index.html") << QByteArray("127.0.0.1:1") << 403
                                  << QByteArray() << QByteArray("");
    QTest::newRow("no host") << QByteArray("GET") << QByteArray("index.html") << QByteArray("") << 403 << QByteArray()
                             << QByteArray("");
    QTest::newRow("POST") << QByteArray("POST") << QByteArray("index.html") << QByteArray() << 403 << QByteArray()
                          << QByteArray("");
    QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("assets/scene3d/renderer.js") << QByteArray() << 403
                         << QByteArray() << QByteArray("");
    QTest::newRow("query") << QByteArray("GET") << QByteArray("index.html?x=1") << QByteArray() << 403 << QByteArray()
                           << QByteArray("");
    // The bare question mark counts as a query, even with nothing after it.
    QTest::newRow("empty query") << QByteArray("GET") << QByteArray("assets/scene3d/renderer.js?") << QByteArray()
                                 << 403 << QByteArray() << QByteArray("");
    // 48 hex digits, so it has the form of a channel and is refused for not being this server's.
    QTest::newRow("another channel") << QByteArray("GET") << QByteArray("/0123456789abcdef0123456789abcdef0123456789abcdef/index.html")
                                     << QByteArray() << 403 << QByteArray() << QByteArray("");
    QTest::newRow("outside the prefix") << QByteArray("GET") << QByteArray("/index.html") << QByteArray() << 403
                                        << QByteArray() << QByteArray("");
    // Here the prefix is right, so the answer is 404 and no longer 403.
    QTest::newRow("prefix alone") << QByteArray("GET") << QByteArray("") << QByteArray() << 404 << QByteArray()
                                  << QByteArray("");
    QTest::newRow("another folder") << QByteArray("GET") << QByteArray("assets/other/secret.js") << QByteArray() << 404
                                    << QByteArray() << QByteArray("");
    QTest::newRow("html asset") << QByteArray("GET") << QByteArray("assets/scene3d/page.html") << QByteArray() << 404
                                << QByteArray() << QByteArray("");
    // This and the next two rows aim at the same existing file by different spellings: plain dots,
    // percent-encoded dots and backslashes. All of them go out unchanged over the raw socket.
    QTest::newRow("dot dot") << QByteArray("GET") << QByteArray("assets/scene3d/../other/secret.js") << QByteArray()
                             << 404 << QByteArray() << QByteArray("");
    QTest::newRow("percent") << QByteArray("GET") << QByteArray("assets/scene3d/%2e%2e/other/secret.js") << QByteArray()
                             << 404 << QByteArray() << QByteArray("");
    QTest::newRow("backslash") << QByteArray("GET") << QByteArray("assets/scene3d\\..\\other\\secret.js") << QByteArray()
                               << 404 << QByteArray() << QByteArray("");
    QTest::newRow("missing asset") << QByteArray("GET") << QByteArray("assets/scene3d/none.js") << QByteArray() << 404
                                   << QByteArray() << QByteArray("");
    QTest::newRow("link to a file outside") << QByteArray("GET") << QByteArray("assets/scene3d/leak.js") << QByteArray()
                                            << 404 << QByteArray() << QByteArray("");
    QTest::newRow("link to a folder outside") << QByteArray("GET") << QByteArray("assets/scene3d/linked/leak.js")
                                              << QByteArray() << 404 << QByteArray() << QByteArray("");
  }
  void answers() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, host);
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    const QByteArray target = path.startsWith('/') ? path : prefix() + path;
    // The fetched host is a local copy, so it can be changed: "localhost:%1" becomes "localhost:"
    // and the port of the server running now.
    if (host.contains("%1")) host.replace("%1", QByteArray::number(server->port()));
    const RawAnswer answer = rawRequest(server->port(), request(method, target, host));
    QVERIFY(answer.connected);
    QCOMPARE(answer.status, status);
    // The three headers on every answer, refusals included.
    QCOMPARE(answer.headers.value("cache-control"), QByteArray("no-store"));
    QCOMPARE(answer.headers.value("x-content-type-options"), QByteArray("nosniff"));
    QCOMPARE(answer.headers.value("cross-origin-resource-policy"), QByteArray("same-origin"));
    if (!type.isEmpty()) QCOMPARE(answer.headers.value("content-type"), type);
    // Refusals come without a body, and so does HEAD, which must still report the type GET would.
    if (status != 200 || method == "HEAD") QCOMPARE(answer.body, QByteArray());
    // The row gives only how the body starts, so the rest of the file or page may change.
    if (!body.isEmpty()) QVERIFY2(answer.body.startsWith(body), answer.body.left(80).constData());
  }

  void pageCarriesItsPolicyAndAFreshNonce() {
    const RawAnswer first = rawRequest(server->port(), request("GET", prefix() + "index.html"));
    const RawAnswer second = rawRequest(server->port(), request("GET", prefix() + "index.html"));
    const QString page = QString::fromUtf8(first.body);
    const QRegularExpression nonceOf(QStringLiteral("'nonce-([0-9a-f]{32})'"));
    const QRegularExpressionMatch match = nonceOf.match(page);
    QVERIFY(match.hasMatch());
    const QString nonce = match.captured(1);
    // The nonce is drawn for each answer, so the first page's must not turn up in the second,
    // though both come from the same server.
    QVERIFY(!QString::fromUtf8(second.body).contains(nonce));
    const QString origin = server->origin();
    // Scripts and styles are allowed only by this page's nonce or from the server's own origin,
    // and connections not at all. In the pattern %1 is the nonce and %2 the origin.
    QVERIFY(page.contains(QStringLiteral("default-src 'none'; script-src 'nonce-%1' %2; style-src 'nonce-%1' %2; "
                                         "img-src data:; connect-src 'none'; base-uri 'none'; form-action 'none'")
                              .arg(nonce, origin)));
    QVERIFY(!page.contains(QStringLiteral("unsafe-inline")));
    // One for the script tag and one for the style tag, each of which appears once. The policy
    // writes the nonce in another form, so it does not count here.
    QCOMPARE(page.count(QStringLiteral("nonce=\"%1\"").arg(nonce)), 2);
    QCOMPARE(page.count(QStringLiteral("<script")), 1);
    QCOMPARE(page.count(QStringLiteral("<style")), 1);
    QVERIFY(page.contains(QStringLiteral("const channel = \"%1\";").arg(server->channel())));
    QVERIFY(page.contains(QStringLiteral("const origin = \"%1\";").arg(origin)));
    QVERIFY(page.contains(QStringLiteral("const rendererUrl = \"%1/%2/assets/scene3d/renderer.js\";").arg(origin, server->channel())));
    QVERIFY(page.contains(QStringLiteral("<div id=\"scene\"></div>")));
  }

  // Texts reach the script as JSON strings, never as code.
  void documentWritesItsTextsAsJsonStrings() {
    const QString page = scene3dDocument(QStringLiteral("a\"b</script>"), QStringLiteral("u"), QStringLiteral("o\\"),
                                         QStringLiteral("n"));
    QVERIFY(page.contains(QStringLiteral("const channel = \"a\\\"b</script>\";")));
    // The text is a single backslash and comes out doubled. Left single, it would escape the
    // closing quote and the string would run on into the code after it.
    QVERIFY(page.contains(QStringLiteral("const origin = \"o\\\\\";")));
  }

  void disposedServerAnswersNothing() {
    // Noted before the server goes, since the last request has to try the port it used.
    const quint16 port = server->port();
    // A connection open when the server goes is cut without an answer.
    QTcpSocket open;
    open.connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE(open.state(), QAbstractSocket::ConnectedState);
    // The blank line is held back, so the server has a connection with an unfinished request when
    // it is disposed.
    open.write("GET " + prefix() + "index.html HTTP/1.1\r\n");  // the head is not finished yet
    // Waits until the bytes have left the socket's own buffer, so that the server is not disposed
    // before they are sent.
    QTRY_VERIFY(open.bytesToWrite() == 0);
    server->dispose();
    QVERIFY(server->isDisposed());
    QTRY_COMPARE_WITH_TIMEOUT(open.state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(open.readAll(), QByteArray());
    const RawAnswer after = rawRequest(port, request("GET", prefix() + "index.html"));
    // It does not matter whether the connection is refused or accepted and closed: in both cases
    // no byte may come back.
    QCOMPARE(after.bytes, QByteArray());
    server->dispose();  // twice: nothing
  }

  void missingAssetFolderAnswersNotFound() {
    // A missing folder is no start failure: every asset is then answered 404.
    QTemporaryDir empty;
    // A second server with its own port and channel. The request is written out by hand below
    // because request() and prefix() use the one from init().
    std::unique_ptr<Scene3dAssetServer> bare = Scene3dAssetServer::start(newScene3dChannel(), empty.path());
    const QByteArray target = '/' + bare->channel().toLatin1() + "/assets/scene3d/renderer.js";
    const RawAnswer answer = rawRequest(bare->port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                          QByteArray::number(bare->port()) + "\r\n\r\n");
    QCOMPARE(answer.status, 404);
  }
};

VELTRO_TEST_MAIN(Scene3dAssetServerTest)
#include "scene3d_asset_server_test.moc"
