// The HTTP client against the fake service: answers, failures, time-outs, cancellation, TLS,
// redirects, streamed bodies, forms, charsets and streams.

#include "fake_service.h"
#include "foundation/net/http_client.h"
#include "foundation/net/sse_reader.h"
#include "foundation/net/web_links.h"
#include "outcome.h"
#include "test_certificates.h"
#include "test_main.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QRegularExpression>
#include <QDir>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>

#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

using namespace veltro::net;
using namespace veltro::test;
using namespace std::chrono_literals;

// Table cells of the _data functions.

namespace {

// Waits for a call without judging its outcome, for tests where a value and a failure are both
// possible. QVERIFY2 returns from the enclosing function when the wait fails, so this fits void
// test functions but not coroutines or helpers that return a value; those call finish()
// themselves.
#define AWAIT(out) QVERIFY2(finish(out), "the call did not finish")

// Sets nothing but the address, so a test shows exactly which settings it departs from: method,
// body, headers, limits or scope.
HttpRequest get(const QUrl &url) {
  HttpRequest request;
  request.url = url;
  return request;
}

// Takes the request by value, so a test can send the same HttpRequest again after changing a
// field, as the cancellation and time-out tests do.
QCoro::Task<HttpResponse> send(HttpRequest request) {
  return HttpClient::shared().send(std::move(request));
}

// What one stream delivered, kept both as raw fragments and as parsed events, so tests can check
// the bytes and their meaning separately. A failure before the stream opened is not recorded here:
// it leaves readStream() as an exception and shows up as transportError() of the call.
struct StreamRead {
  int status = 0;
  QByteArray contentType;
  QList<QByteArray> fragments;
  std::vector<SseEvent> events;
  // Milliseconds since before open() was called; -1 means that no event was completed.
  qint64 firstEventMs = -1;
  qint64 endMs = -1;
  std::optional<HttpError> failure;  // a failure after the stream opened
};

// Opens a stream and reads it to its end, feeding an event reader.
QCoro::Task<StreamRead> readStream(HttpRequest request) {
  // Started before open(), so the recorded times include connecting and waiting for the headers.
  QElapsedTimer clock;
  clock.start();
  StreamRead result;
  // This await stands outside the try block on purpose of its outcome: an error before the headers
  // fails the whole call, while an error further down ends up in result.failure beside the
  // fragments and events already received.
  std::unique_ptr<HttpStream> stream = co_await HttpClient::shared().open(std::move(request));
  result.status = stream->status();
  result.contentType = stream->header("content-type");
  SseReader reader;
  try {
    // read() yields an empty optional at the orderly end of the body, which ends the loop. A
    // broken, timed-out or cancelled stream throws instead, so the two endings cannot be confused.
    while (auto fragment = co_await stream->read()) {
      result.fragments.append(*fragment);
      reader.feed(*fragment, result.events);
      // A fragment may hold half an event or several, so the time is taken when the list first
      // becomes non-empty, not when the first fragment arrives. The test for a negative value
      // keeps later events from overwriting it.
      if (!result.events.empty() && result.firstEventMs < 0) result.firstEventMs = clock.elapsed();
    }
    // Reached after an orderly end only. After an exception the reader is not finished, so a
    // half-received event is not turned into one by this call.
    reader.finish(result.events);
  } catch (const HttpError &error) {
    result.failure = error;
  }
  // Taken after the try block, so a stream that failed has an end time too.
  result.endMs = clock.elapsed();
  co_return result;
}

QByteArray sha256(const QByteArray &bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Writes `size` pseudo-random bytes to `path` block by block; their SHA-256.
QByteArray writeRandomFile(const QString &path, qint64 size, quint32 seed) {
  QFile file(path);
  // An empty array tells the caller that the file could not be opened; a SHA-256 result has 32
  // bytes even for no data, so the two cannot be mixed up.
  if (!file.open(QIODevice::WriteOnly)) return {};
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  QRandomGenerator random(seed);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (qint64 written = 0; written < size;) {
    // The last block is cut to what is left: for 3 MiB + 17 bytes the loop writes three full
    // blocks and then 17 bytes.
    const qint64 length = std::min<qint64>(block.size(), size - written);
    // Fills the whole 1 MiB block, 262144 values of four bytes, even when fewer bytes are then
    // written. The block size must stay a multiple of four for this to cover it.
    random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    file.write(block.constData(), length);
    // Hashes exactly the bytes handed to write(), so the expected digest is known without reading
    // the file back.
    hash.addData(QByteArrayView(block.constData(), length));
    written += length;
  }
  return hash.result();
}

#if defined(VELTRO_SANITIZED)
constexpr bool kPeakMemoryIsMeaningful = false;
#else
constexpr bool kPeakMemoryIsMeaningful = true;
#endif

// The peak resident memory of this process in KiB (Linux), or -1.
qint64 peakResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n')) {
    // A line such as "VmHWM:   51200 kB" loses its six-character label, then the blanks around it,
    // and the first word gives 51200. The figure is a high-water mark: memory that was freed still
    // counts, so a caller can measure growth but not a decrease.
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

// Returns an open, readable device owned by `parent`, which deletes it. The data is set before
// open() because QBuffer ignores setData() while it is open.
QIODevice *bufferOf(const QByteArray &bytes, QObject *parent) {
  auto *buffer = new QBuffer(parent);
  buffer->setData(bytes);
  buffer->open(QIODevice::ReadOnly);
  return buffer;
}

#if defined(Q_OS_LINUX)
// The sockets of this process connected to `port` on loopback, with whether TCP_NODELAY is on.
QList<bool> noDelayOfSocketsTo(quint16 port) {
  QList<bool> found;
  // QDir::System is needed as well as Files: the entries of this directory that lead to sockets do
  // not count as regular files and would be left out.
  const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
  for (const QString &name : descriptors) {
    bool ok = false;
    const int fd = name.toInt(&ok);
    // Names that are not numbers cannot be descriptors.
    if (!ok) continue;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // getpeername() fails for ordinary files and for listening sockets, which drops them here. An
    // accepted socket has the client's port as its peer, so of the two ends of a loopback
    // connection the one that connected to `port` is found.
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.ss_family != AF_INET) continue;
    // The port in a socket address is in network byte order and has to be converted before it is
    // compared.
    if (ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port) != port) continue;
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) != 0) continue;
    found.append(noDelay != 0);
  }
  return found;
}
#endif

// Stands for a screen that starts requests and may be deleted while they run.
class Owner : public QObject {
 public:
  // Made as a child of the owner, so deleting the owner destroys the scope too, and with it the
  // requests that carry the scope are cancelled.
  RequestScope *scope = new RequestScope(this);
};

// Reports what a coroutine of `owner` sees after its request ends.
QCoro::Task<> ownerLoad(QPointer<Owner> owner, HttpRequest request, std::shared_ptr<QString> trace) {
  // Safe to dereference without a check: a QCoro task starts running inside the call that creates
  // it, and nothing has been awaited yet. After the co_await below, `owner` may be null and has to
  // be tested before use.
  request.scope = owner->scope;
  try {
    // The parameters are taken by value and so live in the coroutine's frame. That matters here,
    // because the caller drops the task at once and the coroutine goes on without anyone awaiting
    // it; the shared trace is the way its result gets out.
    co_await HttpClient::shared().send(request);
    *trace = QStringLiteral("returned");
  } catch (const HttpError &error) {
    *trace = (owner ? QStringLiteral("owner alive: ") : QStringLiteral("owner gone: ")) + error.typeName();
  }
}

}  // namespace

// Qt Test runs the slots in the order of their declaration, and some tests depend on it: the
// memory measurement has to come first, and the TLS failure has to come before the first test that
// trusts the test CA. The tests share one HttpClient::shared(), while each starts its own fake
// service. A slot named like a test with _data appended fills the table for that test.
class HttpClientTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs first: its peak-memory measurement must not see the other tests' large bodies.
  void largeUploadsStreamFromDisk() {
    if (peakResidentKiB() < 0) QSKIP("needs /proc/self/status");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    // 20 * 1024 * 1024 = 20971520 bytes, well above the growth limit at the end of the test, so
    // holding a single body in memory would be noticed.
    const qint64 size = 20 << 20;
    const QByteArray fileHash = writeRandomFile(path, size, 7);
    QVERIFY(!fileHash.isEmpty());

    FakeService svc;
    QVERIFY(svc.start());
    // The fake service runs in this same process. If it recorded the bodies whole, they would
    // count towards the peak that is meant to show what the client uses.
    svc.setRecordBodiesAsDigest(true);
    svc.on("POST", "/upload", FakeReply::ok({{"saved", true}}));

    // Shared ownership, because the test asks the same body for its size and content type again
    // after the request was sent.
    auto multipart = std::make_shared<MultipartBody>();
    multipart->addField(QStringLiteral("kind"), QStringLiteral("report"));
    multipart->addFile(QStringLiteral("file"), QStringLiteral("big.bin"), path, "application/octet-stream");
    // The body's bytes, hashed fragment by fragment from the device the client sends from.
    QObject owner;
    // The body is opened here to compute the expected hash and is then sent as part of a request.
    // Both passes have to yield the same bytes, so opening a body must not use it up or change its
    // boundary.
    QIODevice *device = multipart->open(&owner);
    QVERIFY(device);
    QVERIFY2(!qobject_cast<QBuffer *>(device), "the multipart body must not be an in-memory buffer");
    // A device that can seek and knows its size allows the Content-Length to be announced and the
    // body to be sent again from the start, without a copy in memory.
    QVERIFY(!device->isSequential());
    QCOMPARE(device->size(), *multipart->size());
    QCryptographicHash bodyHash(QCryptographicHash::Sha256);
    while (!device->atEnd()) bodyHash.addData(device->read(48 * 1024));
    const QByteArray multipartHash = bodyHash.result();

    // Taken after the file was written and both hashes were computed, so the memory used by the
    // preparation is already in the baseline.
    const qint64 before = peakResidentKiB();
    HttpRequest request = get(svc.url(QStringLiteral("/upload")));
    request.method = "POST";
    request.body = multipart;
    qint64 lastProgress = 0;
    qint64 progressTotal = 0;
    // The callback refers to local variables. That holds because the request is awaited in this
    // same function, before they go out of scope.
    request.uploadProgress = [&](qint64 done, qint64 total) {
      lastProgress = done;
      progressTotal = total;
    };
    auto out = start(send(request));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->status, 200);

    HttpRequest fileRequest = get(svc.url(QStringLiteral("/upload")));
    fileRequest.method = "POST";
    fileRequest.body = HttpBody::file(path, "application/octet-stream");
    auto fileOut = start(send(fileRequest));
    EXPECT_VALUE(fileOut);
    // Read before the recorded requests are copied and compared, so that the checks below do not
    // add to the figure.
    const qint64 growthKiB = peakResidentKiB() - before;

    QCOMPARE(svc.requests().size(), 2);
    const ServerRequest multipartSent = svc.requests().at(0);
    QCOMPARE(multipartSent.bodySize, *multipart->size());
    QCOMPARE(multipartSent.header("content-length").toLongLong(), *multipart->size());
    QCOMPARE(multipartSent.header("content-type"), multipart->contentType());
    QCOMPARE(multipartSent.bodySha256, multipartHash);
    // Together with the next line this pins the last report: done and total both equal the full
    // size of the multipart body, part headers and boundaries included.
    QCOMPARE(lastProgress, *multipart->size());
    QCOMPARE(progressTotal, *multipart->size());

    const ServerRequest fileSent = svc.requests().at(1);
    QCOMPARE(fileSent.bodySize, size);
    QCOMPARE(fileSent.bodySha256, fileHash);
    QCOMPARE(fileSent.header("content-type"), QByteArray("application/octet-stream"));

    // Two 20 MiB bodies went out; reading either whole would add at least 20 MiB. (AddressSanitizer
    // keeps freed memory in quarantine, so the peak says nothing there.)
    if (!kPeakMemoryIsMeaningful) return;
    // 12 * 1024 KiB is 12 MiB: room for socket and read buffers, yet below the 20 MiB that one
    // body held whole would add.
    QVERIFY2(growthKiB < 12 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(growthKiB)));
  }

  void statusIsReturnedNotThrown_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    for (int status : {200, 201, 202, 204, 304, 400, 401, 403, 404, 409, 410, 422, 426, 429, 500, 502, 503}) {
      // HTTP gives 204 and 304 answers no body. Bytes sent after their headers would be taken for
      // the start of the next answer on the connection.
      const QByteArray body = status == 204 || status == 304
                                  ? QByteArray()
                                  : QByteArray(R"({"status":"error","code":)") + QByteArray::number(status) + '}';
      QTest::addRow("%d", status) << status << body;
    }
  }

  void statusIsReturnedNotThrown() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    FakeService svc;
    QVERIFY(svc.start());
    // The header is written as X-Trace and looked up as x-trace below, so the row also shows that
    // lookup ignores case.
    svc.on("GET", "/status", FakeReply::bytes(status, body, "application/json").withHeader("X-Trace", "t1"));

    auto out = start(send(get(svc.url(QStringLiteral("/status?x=1")))));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->status, status);
    QCOMPARE(out->value->body, body);
    QCOMPARE(out->value->header("x-trace"), QByteArray("t1"));
    QCOMPARE(out->value->reasonPhrase, veltro::server::reasonPhrase(status));
    // The answer carries the full address, query included, also when no redirect took place.
    QCOMPARE(out->value->url, svc.url(QStringLiteral("/status?x=1")));
  }

  void headersAreSentAndReadInOrder() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/h",
           FakeReply::text(200, "ok").withHeader("X-Zeta", "z").withHeader("x-alpha", "a").withHeader("X-Mid", "m"));
    HttpRequest request = get(svc.url(QStringLiteral("/h")));
    // The names mix upper and lower case and are not in alphabetical order, so sorting or
    // rewriting them on the way would show in the comparison below.
    request.headers = {{"X-Second", "2"}, {"authorization", "Bearer abc"}, {"X-First", "1"}, {"X-VEltro-Client", "k"}};
    request.setHeader("x-first", "one");  // replaces in place, keeping the position
    auto out = start(send(request));
    EXPECT_VALUE(out);

    const ServerRequest sent = svc.lastRequest();
    QList<QByteArray> names;
    for (const auto &[name, value] : sent.headers) {
      // Leaves out the headers that the HTTP stack adds by itself, such as Host, and keeps the
      // four set by this test.
      if (name.startsWith("X-") || name.startsWith("x-") || name == "authorization") names.append(name + '=' + value);
    }
    // setHeader() found X-First although it was given x-first. The entry keeps its third place but
    // takes the new spelling and the new value: "X-First=1" has become "x-first=one".
    QCOMPARE(names, (QList<QByteArray>{"X-Second=2", "authorization=Bearer abc", "x-first=one", "X-VEltro-Client=k"}));
    // No cookie may be added that the request did not ask for.
    QVERIFY(!sent.hasHeader("cookie"));

    QList<QByteArray> received;
    for (const auto &[name, value] : out->value->headers) {
      if (name.toLower().startsWith("x-")) received.append(name);
    }
    QCOMPARE(received, (QList<QByteArray>{"X-Zeta", "x-alpha", "X-Mid"}));
  }

  void requestBodies_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::newRow("GET") << QByteArray("GET") << "none" << QByteArray() << QByteArray();
    QTest::newRow("DELETE") << QByteArray("DELETE") << "none" << QByteArray() << QByteArray();
    QTest::newRow("POST JSON") << QByteArray("POST") << "bytes" << QByteArray(R"({"a":"中"})")
                               << QByteArray("application/json");
    QTest::newRow("POST empty") << QByteArray("POST") << "none" << QByteArray() << QByteArray();
    // The length is given because the text contains a zero byte. Without it the array would end
    // there and hold "raw", 3 bytes instead of 9.
    QTest::newRow("PUT bytes") << QByteArray("PUT") << "bytes" << QByteArray("raw\0bytes", 9)
                               << QByteArray("application/octet-stream");
    QTest::newRow("PATCH bytes") << QByteArray("PATCH") << "bytes" << QByteArray("{}") << QByteArray("application/json");
    QTest::newRow("POST file") << QByteArray("POST") << "file" << QByteArray(300000, 'f') << QByteArray("image/png");
  }

  void requestBodies() {
    QFETCH(QByteArray, method);
    QFETCH(QString, kind);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("*", "/b", FakeReply::text(200, "ok"));
    // Lives until the end of the test, so the file still exists while the client reads it; the
    // directory is removed with the object.
    QTemporaryDir dir;
    HttpRequest request = get(svc.url(QStringLiteral("/b")));
    request.method = method;
    if (kind == QLatin1String("bytes")) request.body = HttpBody::bytes(body, contentType);
    if (kind == QLatin1String("file")) {
      const QString path = dir.filePath(QStringLiteral("body.bin"));
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(body);
      // Closing flushes the buffered bytes to disk, so the client, which opens the file by its
      // path, finds all of them.
      file.close();
      request.body = HttpBody::file(path, contentType);
    }
    auto out = start(send(request));
    EXPECT_VALUE(out);
    const ServerRequest sent = svc.lastRequest();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.body, body);
    QCOMPARE(sent.header("content-type"), contentType);
    // GET and DELETE without a body may go out with or without a Content-Length, so it is not
    // checked for them. A POST without a body has to announce 0, since its receiver would
    // otherwise not know that nothing follows.
    if (method == "POST" || kind != QLatin1String("none")) {
      QCOMPARE(sent.header("content-length"), QByteArray::number(body.size()));
    }
  }

  // The kind of failure is the point: Other, not Socket. The file cannot be read, and that has to
  // be what the caller learns, whatever a connection to the address would have led to.
  void unreadableBodyFails() {
    HttpRequest request = get(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    request.method = "POST";
    request.body = HttpBody::file(QStringLiteral("/nonexistent/file.bin"), "application/octet-stream");
    auto out = start(send(request));
    EXPECT_FAILURE(out, HttpFailure::Other);
  }

  // Each call is finished before the next starts, so one kept-alive connection is enough for all
  // three. The service numbers its connections, and the first and third request must have come
  // over the same one.
  void connectionsAreReused() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/a", FakeReply::text(200, "a"));
    for (int i = 0; i < 3; ++i) {
      auto out = start(send(get(svc.url(QStringLiteral("/a")))));
      EXPECT_VALUE(out);
    }
    QCOMPARE(svc.requests().size(), 3);
    QCOMPARE(svc.requests().at(2).connection, svc.requests().at(0).connection);
  }

  // The answer has neither a length nor chunks, so the end of the connection is the end of the
  // body. The client must take this close as success, while the same close inside a sized or
  // chunked body is a Socket failure.
  void closeDelimitedBodyIsComplete() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/c",
           FakeReply::text(200, "first ").withFragment(50ms, "second").withFraming(veltro::server::ServerReply::Framing::Close));
    auto out = start(send(get(svc.url(QStringLiteral("/c")))));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->body, QByteArray("first second"));
  }

  void totalTimeout_data() {
    QTest::addColumn<veltro::server::ServerReply>("reply");
    QTest::newRow("no answer") << FakeReply::never();
    // Thirty fragments 100 ms apart take about 3 s. The headers come early, so this row shows that
    // the limit also covers the body and not just the wait for an answer.
    QTest::newRow("slow body") << veltro::server::ServerReply::chunked(200, QList<QByteArray>(30, "x"), 100ms);
  }

  void totalTimeout() {
    QFETCH(veltro::server::ServerReply, reply);
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/slow", reply);
    HttpRequest request = get(svc.url(QStringLiteral("/slow")));
    request.timeout = 300ms;
    QElapsedTimer clock;
    clock.start();
    auto out = start(send(request));
    EXPECT_FAILURE(out, HttpFailure::Timeout);
    // The lower bound sits a little under the 300 ms limit to allow for coarse timers. The upper
    // bound leaves room for a slow machine but is below the roughly 3 s that the slow body would
    // take if it were read to its end.
    QVERIFY2(clock.elapsed() >= 280 && clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // Callers also see a name for the failure, here TimeoutException, beside its kind, so both are
    // pinned.
    QCOMPARE(out->transportError()->typeName(), QStringLiteral("TimeoutException"));
  }

  void firstByteTimeoutLimitsOnlyTheStart() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/never", FakeReply::never());
    svc.on("GET", "/trickle", FakeReply::eventStream({"data: 1\n\n", "data: 2\n\n", "data: 3\n\n"}, 150ms));

    HttpRequest silent = get(svc.url(QStringLiteral("/never")));
    // Zero switches the total limit off, which leaves the 200 ms until the first byte as the one
    // limit that can end this call.
    silent.timeout = 0ms;
    silent.firstByteTimeout = 200ms;
    QElapsedTimer clock;
    clock.start();
    // No headers ever arrive, so open() itself fails and there is no stream to read from.
    auto failed = start(HttpClient::shared().open(silent));
    EXPECT_FAILURE(failed, HttpFailure::Timeout);
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

    // Once the headers are in, pauses longer than the until-reply limit are fine.
    HttpRequest slow = get(svc.url(QStringLiteral("/trickle")));
    // The events are 150 ms apart and the limit is 100 ms. If the limit also applied to the pauses
    // between fragments, the stream would fail before its second event.
    slow.timeout = 0ms;
    slow.firstByteTimeout = 100ms;
    svc.on("GET", "/trickle",
           FakeReply::eventStream({"data: 1\n\n", "data: 2\n\n", "data: 3\n\n"}, 150ms).withDelay(0ms));
    auto read = start(readStream(slow));
    EXPECT_VALUE(read);
    QVERIFY2(!read->value->failure, qPrintable(read->value->failure ? read->value->failure->message() : QString()));
    QCOMPARE(read->value->events.size(), size_t(3));
  }

  void streamTotalTimeoutEndsTheStream() {
    FakeService svc;
    QVERIFY(svc.start());
    // A held reply sends its events and then leaves the connection open without ending the body,
    // so nothing but the client's own 500 ms limit can finish the read.
    svc.on("GET", "/held", FakeReply::eventStream({"data: 1\n\n", "data: 2\n\n"}, 50ms).held());
    HttpRequest request = get(svc.url(QStringLiteral("/held")));
    request.timeout = 500ms;
    auto read = start(readStream(request));
    // A value, not a failure: the stream had opened, so readStream() returns normally and reports
    // the time-out in its failure field, with both events kept.
    EXPECT_VALUE(read);
    QCOMPARE(read->value->events.size(), size_t(2));
    QVERIFY(read->value->failure);
    QCOMPARE(read->value->failure->kind(), HttpFailure::Timeout);
  }

  void cancellation_data() {
    QTest::addColumn<bool>("destroyScope");
    QTest::newRow("cancelAll") << false;
    QTest::newRow("scope destroyed") << true;
  }

  void cancellation() {
    QFETCH(bool, destroyScope);
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/slow", FakeReply::never());
    svc.on("GET", "/fast", FakeReply::text(200, "ok"));
    auto *scope = new RequestScope;
    HttpRequest request = get(svc.url(QStringLiteral("/slow")));
    request.scope = scope;
    auto out = start(send(request));
    // Makes sure that the request has reached the service, so that a running request is cancelled
    // and not one that is still waiting to be sent.
    QVERIFY(svc.waitForRequests(1));
    QVERIFY(!out->done);
    if (destroyScope) {
      delete scope;
    } else {
      scope->cancelAll();
    }
    QVERIFY2(!out->done, "a cancelled call resumes from the event loop, not inside the cancelling call");
    EXPECT_FAILURE(out, HttpFailure::Cancelled);
    QCOMPARE(out->transportError()->typeName(), QStringLiteral("RequestCancelled"));
    // With the scope deleted, the pointer in the request must not be used again. The part below
    // needs a scope that is still alive.
    if (destroyScope) return;

    // A cancelled scope refuses new requests without sending them, until reset().
    HttpRequest again = get(svc.url(QStringLiteral("/fast")));
    again.scope = scope;
    auto refused = start(send(again));
    EXPECT_FAILURE(refused, HttpFailure::Cancelled);
    // The refusal has to happen on the client's side: the service must not have seen the request
    // at all.
    QCOMPARE(svc.requestCount("GET", QStringLiteral("/fast")), 0);
    // Cancelling is a lasting state of the scope. Without this call the same request would be
    // refused again.
    scope->reset();
    auto allowed = start(send(again));
    EXPECT_VALUE(allowed);
    delete scope;
  }

  void cancellationReachesStreams() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/held", FakeReply::eventStream({"data: 1\n\n"}).held());
    RequestScope scope;
    HttpRequest request = get(svc.url(QStringLiteral("/held")));
    request.timeout = 0ms;
    // The scope belongs to the request, so it also covers the stream that results from it, for as
    // long as that stream is being read.
    request.scope = &scope;
    auto opened = start(HttpClient::shared().open(request));
    EXPECT_VALUE(opened);
    // A plain pointer for convenience; the stream stays owned by the result in `opened`, which has
    // to outlive the reads.
    HttpStream *stream = opened->value->get();
    auto first = start(stream->read());
    EXPECT_VALUE(first);
    // The one event was taken by the first read and the connection is held open, so this read
    // stays pending until something cancels it.
    auto pending = start(stream->read());
    // Lets the event loop run for a moment, so a read that ended too early would be seen by the
    // check that follows.
    settle();
    QVERIFY(!pending->done);
    scope.cancelAll();
    EXPECT_FAILURE(pending, HttpFailure::Cancelled);

    // Destroying a stream resumes its pending read with a cancellation.
    scope.reset();
    auto reopened = start(HttpClient::shared().open(request));
    EXPECT_VALUE(reopened);
    auto firstAgain = start((*reopened->value)->read());
    EXPECT_VALUE(firstAgain);
    auto orphan = start((*reopened->value)->read());
    // This reset() belongs to the unique_ptr inside the result: it destroys the stream while a
    // read on it is still waiting.
    reopened->value->reset();
    // As with cancelAll(), the waiting coroutine is not resumed from inside the destructor, where
    // it could run into a half-destroyed stream. It continues later from the event loop.
    QVERIFY(!orphan->done);
    EXPECT_FAILURE(orphan, HttpFailure::Cancelled);
  }

  // The contract the screens rely on: when the owner dies, its coroutine resumes and sees it gone.
  void ownerGuardSeesDeadOwner() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/slow", FakeReply::never());
    auto *owner = new Owner;
    auto trace = std::make_shared<QString>();
    // The returned task is dropped, but the coroutine keeps running and holds its own guard
    // pointer, request and trace.
    ownerLoad(owner, get(svc.url(QStringLiteral("/slow"))), trace);
    // The request has to be under way before the owner is deleted, otherwise the test would not
    // show a coroutine being cut off in the middle of its wait.
    QVERIFY(svc.waitForRequests(1));
    delete owner;
    // The coroutine resumes from the event loop, so its message is not there right after the
    // delete; this macro keeps the loop running until it is or the wait runs out.
    QTRY_COMPARE(*trace, QStringLiteral("owner gone: RequestCancelled"));
  }

  // An address chosen by someone else reaches the public internet only: a name that resolves to
  // this machine is refused where it connects, before anything is sent; without the flag it goes.
  void publicAddressesOnlyRefusesLocalAddresses() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/avatar.png", FakeReply::text(200, "png"));
    QUrl url = svc.url(QStringLiteral("/avatar.png"));
    // A name in place of the service's own address, so the decision has to rest on what the name
    // resolves to and not on the text of the URL.
    url.setHost(QStringLiteral("localhost"));
    HttpRequest request = get(url);
    request.publicAddressesOnly = true;
    auto refused = start(send(request));
    EXPECT_FAILURE(refused, HttpFailure::Socket);
    QCOMPARE(svc.requestCount("GET", QStringLiteral("/avatar.png")), 0);
    // The same address without the flag, as a cross-check: the refusal above came from the flag
    // and not from a service that could not be reached.
    auto plain = start(send(get(url)));
    AWAIT(plain);
    QCOMPARE(plain->value->status, 200);
  }

  void publicAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("isPublic");
    QTest::newRow("public v4") << "203.0.114.9" << true;
    QTest::newRow("public v4 2") << "8.8.8.8" << true;
    QTest::newRow("loopback") << "127.0.0.1" << false;
    QTest::newRow("loopback range") << "127.10.0.1" << false;
    QTest::newRow("10/8") << "10.1.2.3" << false;
    QTest::newRow("172.16/12") << "172.31.255.1" << false;
    QTest::newRow("172.32 is public") << "172.32.0.1" << true;
    QTest::newRow("192.168/16") << "192.168.1.1" << false;
    QTest::newRow("link-local") << "169.254.169.254" << false;
    QTest::newRow("shared") << "100.64.0.1" << false;
    QTest::newRow("unspecified") << "0.0.0.0" << false;
    QTest::newRow("broadcast") << "255.255.255.255" << false;
    QTest::newRow("multicast") << "224.0.0.1" << false;
    QTest::newRow("documentation") << "192.0.2.1" << false;
    QTest::newRow("v6 public") << "2400:3200::1" << true;
    QTest::newRow("v6 loopback") << "::1" << false;
    QTest::newRow("v6 unspecified") << "::" << false;
    QTest::newRow("v6 unique local") << "fd00::1" << false;
    QTest::newRow("v6 link-local") << "fe80::1" << false;
    // An IPv4 address written in IPv6 form is judged by the IPv4 address inside it: private here,
    // public in the next row.
    QTest::newRow("v6 mapped private") << "::ffff:192.168.1.1" << false;
    QTest::newRow("v6 mapped public") << "::ffff:8.8.8.8" << true;
    // The last 32 bits carry the IPv4 address: 7f00:0001 is 127.0.0.1.
    QTest::newRow("v6 NAT64 of loopback") << "64:ff9b::7f00:1" << false;
    // Here the IPv4 address follows the 2002 prefix: c0a8:0101 is 192.168.1.1.
    QTest::newRow("v6 6to4 of private") << "2002:c0a8:0101::1" << false;
    QTest::newRow("v6 documentation") << "2001:db8::1" << false;
  }
  void publicAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, isPublic);
    QCOMPARE(isPublicInternetAddress(QHostAddress(address)), isPublic);
  }

  void publicHttpsAddresses_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https public host") << "https://img.example.cn/a.png" << true;
    QTest::newRow("plain http") << "http://img.example.cn/a.png" << false;
    QTest::newRow("loopback literal") << "https://127.0.0.1/a.png" << false;
    QTest::newRow("private literal") << "https://192.168.1.1/a.png" << false;
    // The host of an IPv6 address stands in brackets in a URL, and it has to be recognised as an
    // address there, not taken for a name.
    QTest::newRow("v6 loopback literal") << "https://[::1]/a.png" << false;
    QTest::newRow("public literal") << "https://8.8.8.8/a.png" << true;
    QTest::newRow("localhost") << "https://localhost/a.png" << false;
    QTest::newRow("a localhost name") << "https://a.localhost/a.png" << false;
    // A name without a dot is usually completed or resolved within the local network, so it does
    // not name a public host.
    QTest::newRow("single label") << "https://router/a.png" << false;
    QTest::newRow("local network name") << "https://nas.local/a.png" << false;
    QTest::newRow("home network") << "https://nas.home.arpa/a.png" << false;
    // Refused although scheme and host would both pass: whatever stands before the @ has no place
    // in such an address.
    QTest::newRow("user information") << "https://a@img.example.cn/a.png" << false;
    QTest::newRow("file") << "file:///C:/a.png" << false;
  }
  void publicHttpsAddresses() {
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    QCOMPARE(isPublicHttpsAddress(QUrl(url)), accepted);
  }

  // Links from outside that may go to the system's browser.
  void safeWebLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("safe");
    QTest::newRow("https") << "https://www.mee.gov.cn/a?b=1#c" << true;
    QTest::newRow("http") << "http://www.mee.gov.cn/" << true;
    QTest::newRow("user before the host") << "https://a@b/" << false;
    // The text before the @ looks like the host, but the browser would go to evil.cn. This is what
    // the refusal of user information is for.
    QTest::newRow("user and password") << "https://www.mee.gov.cn:x@evil.cn/" << false;
    // The user part is empty here, so a check that asks whether the parsed user name has any text
    // would let it pass. The @ itself has to count.
    QTest::newRow("an empty user") << "https://@evil.cn/" << false;
    // After the first slash of the path an @ is an ordinary character, so searching the whole link
    // for it would refuse too much.
    QTest::newRow("@ in the path is fine") << "https://www.mee.gov.cn/a@b" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("no host") << "https:///a" << false;
    QTest::newRow("relative") << "/a/b" << false;
  }
  void safeWebLinks() {
    QFETCH(QString, link);
    QFETCH(bool, safe);
    QCOMPARE(isSafeWebLink(link), safe);
  }

  void socketFailures_data() {
    QTest::addColumn<QString>("script");
    QTest::newRow("connection refused") << "refused";
    QTest::newRow("closed without answer") << "close";
    QTest::newRow("closed inside a sized body") << "partial";
    QTest::newRow("closed inside a chunked body") << "partial-chunked";
    QTest::newRow("closed after the headers") << "headers-only";
  }

  void socketFailures() {
    QFETCH(QString, script);
    FakeService svc;
    QVERIFY(svc.start());
    // Taken while the service is running, so the address, port included, is still known in the row
    // that stops it.
    const QUrl url = svc.url(QStringLiteral("/x"));
    using veltro::server::ServerReply;
    // With the service stopped, nothing listens on its port any more and the connection is
    // refused.
    if (script == QLatin1String("refused")) svc.stop();
    if (script == QLatin1String("close")) svc.on("GET", "/x", FakeReply::closeWithoutAnswer());
    // The headers announce 5000 bytes and the connection ends after 1000. The client must compare
    // the two and not hand out a shortened body as complete.
    if (script == QLatin1String("partial")) svc.on("GET", "/x", FakeReply::text(200, QByteArray(5000, 'a')).closedAfter(1000));
    if (script == QLatin1String("partial-chunked")) {
      // The fragments make 12 bytes and the connection ends at 6, so the closing chunk is missing.
      // That missing chunk is what tells this apart from a complete answer.
      svc.on("GET", "/x", ServerReply::chunked(200, {"aaaa", "bbbb", "cccc"}, 20ms).closedAfter(6));
    }
    // The headers arrive in full and announce three bytes, but not one of them follows.
    if (script == QLatin1String("headers-only")) svc.on("GET", "/x", FakeReply::text(200, "abc").closedAfter(0));

    auto out = start(send(get(url)));
    EXPECT_FAILURE(out, HttpFailure::Socket);
    QCOMPARE(out->transportError()->typeName(), QStringLiteral("SocketException"));

    // No connection is ever made in this row, so there are no fragments for the second half to
    // look at.
    if (script == QLatin1String("refused")) return;
    // The same through a stream: the fragments that arrived come first, then the failure.
    HttpRequest request = get(url);
    request.timeout = 0ms;
    auto read = start(readStream(request));
    AWAIT(read);
    // Both outcomes are right. If the connection ends before the headers are in, open() fails; if
    // it ends later, the stream has opened and the failure is found in the StreamRead.
    if (read->transportError()) {
      QCOMPARE(read->transportError()->kind(), HttpFailure::Socket);
    } else {
      QVERIFY(read->value->failure);
      QCOMPARE(read->value->failure->kind(), HttpFailure::Socket);
    }
  }

  // Runs before the success case: trusted certificates are added for the whole process.
  void tlsFailsWithoutTheTestCa() {
    // The certificates for the test service may not be available on every machine; then there is
    // nothing to connect to and the test is skipped with the reason.
    if (!testCertificates().isValid()) QSKIP(qPrintable(testCertificates().error));
    FakeService svc;
    QVERIFY(svc.startTls());
    svc.on("GET", "/secure", FakeReply::text(200, "secret"));
    auto out = start(send(get(svc.url(QStringLiteral("/secure")))));
    EXPECT_FAILURE(out, HttpFailure::Tls);
    QCOMPARE(out->transportError()->typeName(), QStringLiteral("HandshakeException"));
    // The handshake fails before any HTTP is sent, so the service must not have recorded a
    // request.
    QVERIFY(svc.requests().isEmpty());
  }

  void tlsSucceedsWithTheTestCa() {
    if (!testCertificates().isValid()) QSKIP(qPrintable(testCertificates().error));
    FakeService svc;
    QVERIFY(svc.startTls());
    QVERIFY(svc.origin().startsWith(QLatin1String("https://")));
    // Has to come before the request. The certificates stay trusted for the rest of the process,
    // which is why the failing case cannot run after this one.
    HttpClient::addTrustedCertificates(svc.caCertificates());
    svc.on("POST", "/secure", FakeReply::json(200, {{"ok", true}}));
    HttpRequest request = get(svc.url(QStringLiteral("/secure")));
    request.method = "POST";
    request.body = HttpBody::bytes("{}", "application/json");
    auto out = start(send(request));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->status, 200);
    QCOMPARE(out->value->body, QByteArray(R"({"ok":true})"));
    // Confirms that the request really came in over TLS, so the test cannot pass over a plain
    // connection.
    QVERIFY(svc.lastRequest().tls);
    QCOMPARE(svc.lastRequest().body, QByteArray("{}"));
  }

  void redirects_data() {
    // Columns in the order of a request's life: what is sent, how the service redirects it, what
    // the request allows, and what must come out at the end.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("maxRedirects");
    QTest::addColumn<bool>("returnRedirects");
    QTest::addColumn<int>("expectedStatus");  // 0: HttpFailure::Redirect
    QTest::addColumn<QByteArray>("finalMethod");
    QTest::addColumn<bool>("bodyResent");

    QTest::newRow("refused") << QByteArray("GET") << 302 << "same" << 0 << false << 0 << QByteArray() << false;
    // returnRedirects turns the refusal into an ordinary answer: the caller receives the 302
    // itself and decides what to do.
    QTest::newRow("returned") << QByteArray("GET") << 302 << "same" << 0 << true << 302 << QByteArray() << false;
    QTest::newRow("followed") << QByteArray("GET") << 302 << "same" << 2 << false << 200 << QByteArray("GET") << false;
    QTest::newRow("301 POST to GET") << QByteArray("POST") << 301 << "same" << 1 << false << 200 << QByteArray("GET")
                                     << false;
    QTest::newRow("302 POST to GET") << QByteArray("POST") << 302 << "same" << 1 << false << 200 << QByteArray("GET")
                                     << false;
    // 303 asks for a GET whatever the first method was, so a PUT changes too. For 301 and 302 the
    // rows above show the same change for a POST.
    QTest::newRow("303 PUT to GET") << QByteArray("PUT") << 303 << "same" << 1 << false << 200 << QByteArray("GET")
                                    << false;
    // 307 and 308 keep method and body, so the client must be able to send the body a second time.
    QTest::newRow("307 POST re-sent") << QByteArray("POST") << 307 << "same" << 1 << false << 200
                                      << QByteArray("POST") << true;
    QTest::newRow("308 PUT re-sent") << QByteArray("PUT") << 308 << "same" << 1 << false << 200 << QByteArray("PUT")
                                     << true;
    // Three redirects would be allowed, but the target is another origin, and that alone refuses
    // it.
    QTest::newRow("cross-origin refused") << QByteArray("GET") << 302 << "cross" << 3 << false << 0 << QByteArray()
                                          << false;
    QTest::newRow("cross-origin returned") << QByteArray("GET") << 302 << "cross" << 3 << true << 302 << QByteArray()
                                           << false;
    // Every answer of this route leads back to itself. With two redirects allowed, three requests
    // are made, and the third 302 is the one refused, or returned in the next row.
    QTest::newRow("too many refused") << QByteArray("GET") << 302 << "loop" << 2 << false << 0 << QByteArray() << false;
    QTest::newRow("too many returned") << QByteArray("GET") << 302 << "loop" << 2 << true << 302 << QByteArray()
                                       << false;
  }

  // Each case through send() and through open().
  void redirects() {
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QString, target);
    QFETCH(int, maxRedirects);
    QFETCH(bool, returnRedirects);
    QFETCH(int, expectedStatus);
    QFETCH(QByteArray, finalMethod);
    QFETCH(bool, bodyResent);

    FakeService svc;
    FakeService other;
    QVERIFY(svc.start());
    QVERIFY(other.start());
    // A relative target, which has to be resolved against the address of the request. The query
    // shows whether it survives that.
    QByteArray location = "/final?step=2";
    // The other service listens on a port of its own, which is enough to make it another origin
    // although the machine is the same.
    if (target == QLatin1String("cross")) location = other.url(QStringLiteral("/final")).toEncoded();
    if (target == QLatin1String("loop")) location = "/start";
    svc.on("*", "/start", FakeReply::redirect(status, location));
    svc.on("*", "/final", FakeReply::text(200, "final"));
    other.on("*", "/final", FakeReply::text(200, "elsewhere"));

    for (const bool streamed : {false, true}) {
      // Both passes use the same service, so the requests of the first would spoil the counts of
      // the second.
      svc.clearRequests();
      HttpRequest request = get(svc.url(QStringLiteral("/start")));
      request.method = method;
      request.maxRedirects = maxRedirects;
      request.returnRedirects = returnRedirects;
      // A credential that may follow a redirect within the origin, as checked below, but must not
      // reach the other service.
      request.setHeader("Authorization", "Bearer secret");
      if (method != "GET") request.body = HttpBody::bytes(R"({"n":1})", "application/json");

      int gotStatus = 0;
      QUrl gotUrl;
      QByteArray gotBody;
      std::optional<HttpError> error;
      if (streamed) {
        auto out = start(readStream(request));
        // Just waits: depending on the row the call has to succeed or to fail, and that is decided
        // after both branches have filled the same variables.
        AWAIT(out);
        error = out->transportError();
        if (out->value) {
          gotStatus = out->value->status;
          gotBody = out->value->fragments.join();
        }
      } else {
        auto out = start(send(request));
        AWAIT(out);
        error = out->transportError();
        if (out->value) {
          gotStatus = out->value->status;
          // Filled in this branch alone, because StreamRead does not carry the final address; the
          // check below is limited to the same case.
          gotUrl = out->value->url;
          gotBody = out->value->body;
        }
      }

      if (expectedStatus == 0) {
        QVERIFY2(error, "the redirect must be refused");
        QCOMPARE(error->kind(), HttpFailure::Redirect);
        QCOMPARE(error->typeName(), QStringLiteral("RedirectException"));
      } else {
        QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
        QCOMPARE(gotStatus, expectedStatus);
      }
      QVERIFY2(other.requests().isEmpty(), "nothing may reach another origin");
      // The first request plus one for each redirect followed: with a limit of 2 the service must
      // have seen 3.
      if (target == QLatin1String("loop")) QCOMPARE(svc.requests().size(), maxRedirects + 1);
      if (expectedStatus == 200) {
        QCOMPARE(gotBody, QByteArray("final"));
        if (!streamed) QCOMPARE(gotUrl, svc.url(QStringLiteral("/final?step=2")));
        const ServerRequest final = svc.requests().constLast();
        QCOMPARE(final.path, QStringLiteral("/final"));
        QCOMPARE(final.method, finalMethod);
        QCOMPARE(final.header("authorization"), QByteArray("Bearer secret"));
        // When the method changed to GET the body is dropped, and its Content-Type with it. A
        // content type left behind would describe a body that is not there.
        QCOMPARE(final.body, bodyResent ? QByteArray(R"({"n":1})") : QByteArray());
        QCOMPARE(final.hasHeader("content-type"), bodyResent);
      }
    }
  }

  void multipartBodyIsByteIdentical() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    // The 17 extra bytes make the last block of the file a short one, so an error at its end shows
    // up in the hash.
    const QByteArray fileHash = writeRandomFile(path, 3 * 1024 * 1024 + 17, 11);
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("POST", "/upload", FakeReply::ok({{"id", 1}}));

    auto body = std::make_shared<MultipartBody>();
    // Quotes and line breaks in a value are plain content and must arrive unchanged; it is in
    // names that they are escaped. The text is not ASCII, so the part gets a content type with a
    // charset, while the plain value in the next field gets none.
    body->addField(QStringLiteral("title"), QStringLiteral("排口 \"A\"\r\n记录"));
    body->addField(QStringLiteral("plain"), QStringLiteral("ascii value"));
    body->addFile(QStringLiteral("file"), QStringLiteral("现场.jpg"), path, "image/jpeg");
    body->addBytes(QStringLiteral("note"), QStringLiteral("note.txt"), "hello", "text/plain");
    const QByteArray generated(70000, 'g');
    // The size is passed in because it is needed for the Content-Length before the stream is
    // opened. The function creates a device under the given parent whenever it is called, and it
    // holds its own copy of the data. The empty content type at the end becomes
    // application/octet-stream.
    body->addStream(QStringLiteral("gen"), QStringLiteral("gen.bin"), generated.size(),
                    [generated](QObject *parent) { return bufferOf(generated, parent); }, QByteArray());
    HttpRequest request = get(svc.url(QStringLiteral("/upload")));
    request.method = "POST";
    request.body = body;
    auto out = start(send(request));
    EXPECT_VALUE(out);

    const ServerRequest sent = svc.lastRequest();
    // The size computed beforehand must match the bytes that arrived, or the announced length of
    // the request would be wrong.
    QCOMPARE(sent.bodySize, *body->size());
    const QList<MultipartPart> parts = requestMultipart(sent);
    QCOMPARE(parts.size(), 5);
    QCOMPARE(parts[0].name, QStringLiteral("title"));
    QCOMPARE(QString::fromUtf8(parts[0].body), QStringLiteral("排口 \"A\"\r\n记录"));
    QCOMPARE(parts[0].contentType, QByteArray("text/plain; charset=utf-8"));
    QCOMPARE(parts[1].body, QByteArray("ascii value"));
    QVERIFY(parts[1].contentType.isEmpty());
    QCOMPARE(parts[2].name, QStringLiteral("file"));
    QCOMPARE(parts[2].fileName, QStringLiteral("现场.jpg"));
    QCOMPARE(parts[2].contentType, QByteArray("image/jpeg"));
    QCOMPARE(sha256(parts[2].body), fileHash);
    QCOMPARE(parts[3].body, QByteArray("hello"));
    QCOMPARE(parts[4].contentType, QByteArray("application/octet-stream"));
    QCOMPARE(parts[4].body, generated);
    // Quotes and line breaks in names are escaped the way browsers do.
    auto escaped = std::make_shared<MultipartBody>();
    // The lone line feed in the name becomes a full line break: a"b, LF, c is written as
    // a%22b%0D%0Ac.
    escaped->addField(QStringLiteral("a\"b\nc"), QStringLiteral("v"));
    QObject owner;
    QIODevice *device = escaped->open(&owner);
    QVERIFY(device->readAll().contains(R"(name="a%22b%0D%0Ac")"));
  }

  // The body device can be read in any steps and positioned anywhere (Qt re-sends from the start).
  void multipartDeviceSeeksAndReads() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("part.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray fileBytes;
    // The letters repeat every 26 bytes, so reading from a slightly wrong position gives a
    // different sequence and is noticed.
    for (int i = 0; i < 100000; ++i) fileBytes.append(char('a' + i % 26));
    file.write(fileBytes);
    file.close();

    MultipartBody body;
    body.addField(QStringLiteral("f"), QStringLiteral("v"));
    body.addFile(QStringLiteral("file"), QStringLiteral("part.bin"), path, "text/plain");
    body.addStream(QStringLiteral("s"), QString(), 5000,
                   [](QObject *parent) { return bufferOf(QByteArray(5000, 's'), parent); }, "x/y");
    QObject owner;
    QIODevice *device = body.open(&owner);
    QVERIFY(device);
    QCOMPARE(device->size(), *body.size());
    // Collected below in steps of 777 bytes, which do not line up with the parts, so reads run
    // across the borders between headers, file and stream.
    QByteArray whole;
    while (!device->atEnd()) whole += device->read(777);
    QCOMPARE(whole.size(), *body.size());
    QVERIFY(whole.contains(fileBytes));
    // The closing delimiter has two more dashes after the boundary and ends with a line break;
    // nothing may follow it.
    QVERIFY(whole.endsWith(QByteArray("--" + body.boundary() + "--\r\n")));
    // The start, a place in the first part's header, the middle of the file, a place some 5000
    // bytes before the end around the streamed part, and the middle of the closing delimiter,
    // whose last four bytes are two dashes and CR LF.
    for (const qint64 pos : {qint64(0), qint64(10), qint64(whole.indexOf(fileBytes) + 4321), whole.size() - 5020,
                             whole.size() - 3}) {
      QVERIFY(device->seek(pos));
      // After the seek, reading has to carry on through all the remaining parts. Comparing the
      // rest with the same cut of the whole proves both the position and the transitions.
      QCOMPARE(device->readAll(), whole.mid(pos));
    }
  }

  void multipartFileMissingFailsTheRequest() {
    auto body = std::make_shared<MultipartBody>();
    body->addFile(QStringLiteral("file"), QStringLiteral("x.bin"), QStringLiteral("/nonexistent/x.bin"), {});
    // The size is an optional and stays empty when a file cannot be measured, so no wrong length
    // can be announced.
    QVERIFY(!body->size());
    HttpRequest request = get(QUrl(QStringLiteral("http://127.0.0.1:9/upload")));
    request.method = "POST";
    request.body = body;
    auto out = start(send(request));
    EXPECT_FAILURE(out, HttpFailure::Other);
  }

  void formEncoding_data() {
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("blank as plus") << QStringList{"q", "a b"} << QByteArray("q=a+b");
    // A plus in the data has to become %2B, because a bare plus stands for a blank in this
    // encoding and would be read back as one.
    QTest::newRow("reserved") << QStringList{"a&b=c", "1+1=2"} << QByteArray("a%26b%3Dc=1%2B1%3D2");
    QTest::newRow("unreserved kept") << QStringList{"k", "AZaz09-._~"} << QByteArray("k=AZaz09-._~");
    // Stricter than what a URL allows: everything but letters, digits and - . _ ~ is escaped,
    // including characters such as ! * ' ( ) that other encoders leave alone.
    QTest::newRow("others escaped") << QStringList{"k", "!*'();:@$,/?#[]%"}
                                    << QByteArray("k=%21%2A%27%28%29%3B%3A%40%24%2C%2F%3F%23%5B%5D%25");
    QTest::newRow("UTF-8") << QStringList{"名", "中 文"} << QByteArray("%E5%90%8D=%E4%B8%AD+%E6%96%87");
    // An empty value keeps its equals sign, and a repeated name stays where it was instead of
    // being merged.
    QTest::newRow("several and empty") << QStringList{"a", "1", "b", "", "a", "2"} << QByteArray("a=1&b=&a=2");
    QTest::newRow("line break") << QStringList{"t", "a\r\nb"} << QByteArray("t=a%0D%0Ab");
    QTest::newRow("nothing") << QStringList{} << QByteArray();
  }

  void formEncoding() {
    QFETCH(QStringList, pairs);
    QFETCH(QByteArray, expected);
    QList<std::pair<QString, QString>> fields;
    // The list alternates name and value. The condition needs both halves of a pair, so an empty
    // list gives no field at all.
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) fields.emplaceBack(pairs[i], pairs[i + 1]);
    QCOMPARE(formEncode(fields), expected);

    FakeService svc;
    QVERIFY(svc.start());
    svc.on("POST", "/form", FakeReply::text(200, "ok"));
    HttpRequest request = get(svc.url(QStringLiteral("/form")));
    request.method = "POST";
    request.body = HttpBody::form(fields);
    auto out = start(send(request));
    EXPECT_VALUE(out);
    QCOMPARE(svc.lastRequest().header("content-type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    QCOMPARE(svc.lastRequest().body, expected);
    // Decoding on the service's side has to give back the same pairs in the same order, which
    // checks the encoding from the other direction.
    QCOMPARE(requestForm(svc.lastRequest()), fields);
  }

  void charsetDecoding_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("expected");
    const QByteArray chinese = QStringLiteral("中文").toUtf8();
    QTest::newRow("JSON defaults to UTF-8") << QByteArray("application/json") << chinese << true << QStringLiteral("中文");
    QTest::newRow("JSON in upper case") << QByteArray("Application/JSON ") << chinese << true << QStringLiteral("中文");
    QTest::newRow("named UTF-8") << QByteArray("text/plain; charset=utf-8") << chinese << true << QStringLiteral("中文");
    QTest::newRow("quoted charset") << QByteArray("text/plain; charset=\"UTF-8\"") << chinese << true
                                    << QStringLiteral("中文");
    // These three bytes are one Chinese character in UTF-8. Without a charset a text type is read
    // as Latin-1, so they have to come out as three characters.
    QTest::newRow("text defaults to Latin-1") << QByteArray("text/plain") << QByteArray("\xE4\xB8\xAD") << true
                                              << QString::fromLatin1("\xE4\xB8\xAD");
    QTest::newRow("no content type is Latin-1") << QByteArray() << QByteArray("caf\xE9") << true
                                                << QString::fromLatin1("caf\xE9");
    QTest::newRow("unknown charset is Latin-1") << QByteArray("text/plain; charset=x-bogus") << QByteArray("\xE9") << true
                                                << QString::fromLatin1("\xE9");
    // The default of UTF-8 belongs to application/json itself and is not extended to other types
    // that end in +json.
    QTest::newRow("other JSON types are Latin-1") << QByteArray("application/problem+json") << QByteArray("\xE9") << true
                                                  << QString::fromLatin1("\xE9");
    QTest::newRow("named Latin-1") << QByteArray("application/json; charset=iso-8859-1") << QByteArray("\xE9") << true
                                   << QString::fromLatin1("\xE9");
    // The byte C3 opens a two-byte character, but 28 cannot continue it. The result is no text at
    // all, not a text with replacement characters, so the caller notices damaged data.
    QTest::newRow("invalid UTF-8 in JSON") << QByteArray("application/json") << QByteArray("{\"a\":\"\xC3\x28\"}") << false
                                           << QString();
    // The first two of the three bytes of a character: a body cut off inside a character counts as
    // invalid too.
    QTest::newRow("truncated UTF-8") << QByteArray("application/json") << QByteArray("\xE4\xB8") << false << QString();
    QTest::newRow("invalid named UTF-8") << QByteArray("text/html; charset=utf-8") << QByteArray("\xFF") << false
                                         << QString();
    // The three marker bytes stay in the text as U+FEFF, so a caller that parses the text has to
    // expect them at the front.
    QTest::newRow("byte order mark kept") << QByteArray("application/json") << QByteArray("\xEF\xBB\xBF{}") << true
                                          << QStringLiteral("\uFEFF{}");
    QTest::newRow("empty body") << QByteArray("application/json") << QByteArray() << true << QString();
    const QByteArray gbkBytes("\xC4\xE3\xBA\xC3");
    // Whether Qt can decode GBK depends on how it was built. Where it cannot, the name counts as
    // an unknown charset and the bytes are read as Latin-1, so the expected text is chosen here.
    if (QStringDecoder("gbk").isValid()) {
      QTest::newRow("gbk") << QByteArray("text/plain; charset=GBK") << gbkBytes << true << QStringLiteral("你好");
    } else {
      QTest::newRow("gbk unknown here") << QByteArray("text/plain; charset=GBK") << gbkBytes << true
                                        << QString::fromLatin1(gbkBytes);
    }
  }

  void charsetDecoding() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, expected);
    const std::optional<QString> decoded = decodeText(bytes, contentType);
    QCOMPARE(decoded.has_value(), valid);
    if (valid) QCOMPARE(*decoded, expected);

    HttpResponse response;
    response.headers = {{"Content-Type", contentType}};
    response.body = bytes;
    // The response has to take the content type from its own headers and come to the same result
    // as the free function, including the missing text for invalid bytes.
    QCOMPARE(response.decodedText(), decoded);
  }

  void streamReadsAnEventStreamAsItArrives() {
    FakeService svc;
    QVERIFY(svc.start());
    // Six fragments that hold three events. The character in the second event is cut after two of
    // its three bytes, and the line end of the third is cut between CR and LF, so the reader has
    // to carry both over to the next fragment. The last fragment is a comment and gives no event.
    const QList<QByteArray> fragments = {
        "data: one\n\n",
        "event: delta\ndata: \xE4\xB8",  // a multibyte character cut in two
        "\xAD\xE6\x96\x87\n\n",
        "data: three\r",
        "\n\r\n",
        ": bye\n\n",
    };
    svc.on("POST", "/stream", FakeReply::eventStream(fragments, 80ms));
    HttpRequest request = get(svc.url(QStringLiteral("/stream")));
    request.method = "POST";
    request.body = HttpBody::bytes(R"({"q":"hi"})", "application/json");
    request.setHeader("Accept", "text/event-stream");
    request.timeout = 0ms;
    request.firstByteTimeout = 2s;
    auto out = start(readStream(request));
    EXPECT_VALUE(out);
    const StreamRead &read = *out->value;
    QVERIFY2(!read.failure, qPrintable(read.failure ? read.failure->message() : QString()));
    QCOMPARE(read.status, 200);
    QVERIFY(read.contentType.startsWith("text/event-stream"));
    QCOMPARE(read.fragments.join(), fragments.join());
    // Six are sent; two may be joined on the way without failing the test, but a stream that was
    // collected first and delivered whole would.
    QVERIFY2(read.fragments.size() >= 4, "the fragments must arrive one by one");
    QCOMPARE(read.events.size(), size_t(3));
    QCOMPARE(read.events[0].data, QStringLiteral("one"));
    QCOMPARE(read.events[1].event, QStringLiteral("delta"));
    QCOMPARE(read.events[1].data, QStringLiteral("中文"));
    QCOMPARE(read.events[2].data, QStringLiteral("three"));
    // The first event is complete with the first fragment, and the last of the six comes five
    // pauses of 80 ms later, about 400 ms. Asking for 250 ms leaves room for uneven timing.
    QVERIFY2(read.endMs - read.firstEventMs >= 250, "the first event must come before the stream ends");
    QCOMPARE(svc.lastRequest().header("accept"), QByteArray("text/event-stream"));
  }

  void largeDownloadThroughAStream() {
    FakeService svc;
    QVERIFY(svc.start());
    // 50331648 bytes, which at no more than 1 MiB per piece arrive as at least 48 fragments.
    const qint64 length = 48ll << 20;
    // Byte i is i * 7 % 251: a cycle of 251 bytes, cut from one prepared run.
    constexpr qint64 kCycle = 251;
    // One cycle longer than the largest piece, so a full 1 MiB can be cut starting from any place
    // within a cycle.
    QByteArray cycle(kCycle + (1 << 20), Qt::Uninitialized);
    for (qint64 i = 0; i < cycle.size(); ++i) cycle[i] = char(i * 7 % kCycle);
    const auto pattern = [cycle](qint64 offset, qint64 max) {
      // Gives the bytes at any offset without storing the body. For offset 1048576 the remainder
      // by 251 is 149, so the cut starts at byte 149 of the run, where the cycle has the same
      // value as at that offset.
      return cycle.mid(offset % kCycle, std::min<qint64>(max, 1 << 20));
    };
    svc.on("GET", "/download", veltro::server::ServerReply::generated(length, pattern));
    HttpRequest request = get(svc.url(QStringLiteral("/download")));
    request.timeout = 0ms;
    auto out = start(readStream(request));
    EXPECT_VALUE(out);
    QVERIFY(!out->value->failure);
    qint64 total = 0;
    qint64 largest = 0;
    QCryptographicHash received(QCryptographicHash::Sha256);
    for (const QByteArray &fragment : out->value->fragments) {
      total += fragment.size();
      largest = std::max<qint64>(largest, fragment.size());
      received.addData(fragment);
    }
    QCOMPARE(total, length);
    // Bounds the size of a single fragment, so a reader of the stream handles at most 1 MiB at a
    // time.
    QVERIFY(largest <= 1 << 20);
    QCryptographicHash expected(QCryptographicHash::Sha256);
    // Calls the same generator the service used, 48 times in steps of 1 MiB. The hash depends on
    // the bytes and not on how they were cut, so it can be compared with that of the received
    // fragments.
    for (qint64 offset = 0; offset < length; offset += 1 << 20) expected.addData(pattern(offset, 1 << 20));
    QCOMPARE(received.result(), expected.result());
  }
  void ranges_data() {
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<bool>("honour");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentRange");
    // Sixteen bytes whose position can be read from their value, as hexadecimal digits; the total
    // after the slash in Content-Range is therefore 16.
    const QByteArray all = "0123456789abcdef";
    QTest::newRow("no range") << QByteArray() << true << 200 << all << QByteArray();
    QTest::newRow("first bytes") << QByteArray("bytes=0-3") << true << 206 << QByteArray("0123") << QByteArray("bytes 0-3/16");
    QTest::newRow("open end") << QByteArray("bytes=10-") << true << 206 << QByteArray("abcdef")
                              << QByteArray("bytes 10-15/16");
    // A range without a start counts from the end: the last 4 of 16 bytes are 12 to 15.
    QTest::newRow("suffix") << QByteArray("bytes=-4") << true << 206 << QByteArray("cdef") << QByteArray("bytes 12-15/16");
    // The end is cut back to the last byte, 15, and the header names the range really sent, not
    // the one asked for.
    QTest::newRow("end past the data") << QByteArray("bytes=14-100") << true << 206 << QByteArray("ef")
                                       << QByteArray("bytes 14-15/16");
    // The last valid position is 15, so 16 lies just outside. A client that resumes a finished
    // download gets this answer, and the header still tells it the full size.
    QTest::newRow("start past the data") << QByteArray("bytes=16-") << true << 416 << QByteArray()
                                         << QByteArray("bytes */16");
    QTest::newRow("several ranges give all") << QByteArray("bytes=0-1,4-5") << true << 200 << all << QByteArray();
    QTest::newRow("other unit gives all") << QByteArray("items=0-3") << true << 200 << all << QByteArray();
    // A server may ignore the range and send everything with 200. Whoever resumes a download has
    // to look at the status before appending the bytes.
    QTest::newRow("ranges not honoured") << QByteArray("bytes=0-3") << false << 200 << all << QByteArray();
  }

  // The resumable-download building block: ranges through the fake service, by send() and open().
  void ranges() {
    QFETCH(QByteArray, range);
    QFETCH(bool, honour);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentRange);
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/file", FakeReply::range("0123456789abcdef", "application/octet-stream", honour));
    HttpRequest request = get(svc.url(QStringLiteral("/file")));
    // The row without a range sends no header at all, which is not the same as an empty one.
    if (!range.isEmpty()) request.setHeader("Range", range);

    auto out = start(send(request));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->status, status);
    QCOMPARE(out->value->body, body);
    QCOMPARE(out->value->header("content-range"), contentRange);
    QCOMPARE(out->value->header("accept-ranges"), honour ? QByteArray("bytes") : QByteArray());
    QCOMPARE(svc.lastRequest().header("range"), range);

    request.timeout = 0ms;
    auto streamed = start(readStream(request));
    EXPECT_VALUE(streamed);
    QVERIFY(!streamed->value->failure);
    QCOMPARE(streamed->value->status, status);
    QCOMPARE(streamed->value->fragments.join(), body);
  }

  void delays_data() {
    QTest::addColumn<veltro::server::ServerReply>("reply");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("firstByteTimeoutMs");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("minimumMs");
    using veltro::server::ServerReply;
    QTest::newRow("late answer in time") << FakeReply::text(200, "late").withDelay(150ms) << 3000 << 0 << true << 140;
    // The total limit of 3000 ms would allow this answer. The 150 ms until the first byte run out
    // before the 400 ms delay does.
    QTest::newRow("late answer, first byte limit") << FakeReply::text(200, "late").withDelay(400ms) << 3000 << 150
                                                   << false << 140;
    // The pauses of 100 ms are longer than the first-byte limit of 50 ms, but the first fragment
    // is sent without a delay, so that limit has been met by then. Two pauses give the minimum of
    // about 200 ms.
    QTest::newRow("slow fragments in time") << FakeReply::text(200, "a").withFragment(100ms, "b").withFragment(100ms, "c") << 3000
                                         << 50 << true << 190;
    // Two pauses of 200 ms need 400 ms, more than the total of 300 ms, although data keeps
    // arriving.
    QTest::newRow("slow fragments too slow") << FakeReply::text(200, "a").withFragment(200ms, "b").withFragment(200ms, "c") << 300
                                          << 0 << false << 280;
  }

  void delays() {
    QFETCH(veltro::server::ServerReply, reply);
    QFETCH(int, timeoutMs);
    QFETCH(int, firstByteTimeoutMs);
    QFETCH(bool, succeeds);
    QFETCH(int, minimumMs);
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/d", reply);
    HttpRequest request = get(svc.url(QStringLiteral("/d")));
    request.timeout = std::chrono::milliseconds(timeoutMs);
    request.firstByteTimeout = std::chrono::milliseconds(firstByteTimeoutMs);
    QElapsedTimer clock;
    clock.start();
    auto out = start(send(request));
    if (succeeds) {
      EXPECT_VALUE(out);
      // The reply keeps its first piece in body and the delayed ones in fragments, so the full
      // text is put together from both.
      QCOMPARE(out->value->body, reply.body + [&] {
        QByteArray rest;
        for (const auto &fragment : reply.fragments) rest += fragment.bytes;
        return rest;
      }());
    } else {
      EXPECT_FAILURE(out, HttpFailure::Timeout);
    }
    // Shows that the call really waited, in the failing rows as well. The minimum is 10 to 20 ms
    // under the planned time to allow for coarse timers.
    QVERIFY2(clock.elapsed() >= minimumMs, qPrintable(QString::number(clock.elapsed())));
  }

  // The total time-out covers the whole chain of followed redirects.
  void totalTimeoutCoversRedirects() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/start", FakeReply::redirect(302, "/next").withDelay(200ms));
    svc.on("GET", "/next", FakeReply::text(200, "done").withDelay(200ms));
    HttpRequest request = get(svc.url(QStringLiteral("/start")));
    request.maxRedirects = 1;
    // Each of the two answers takes 200 ms and would fit on its own; together they need 400 ms. A
    // limit that started anew after the redirect would let the call succeed.
    request.timeout = 300ms;
    auto out = start(send(request));
    EXPECT_FAILURE(out, HttpFailure::Timeout);
    // The redirect was followed before the time ran out, so it was the second answer that came too
    // late.
    QCOMPARE(svc.requestCount("GET", QStringLiteral("/next")), 1);

    request.timeout = 2s;
    auto again = start(send(request));
    EXPECT_VALUE(again);
    QCOMPARE(again->value->body, QByteArray("done"));
  }

  void headAnswerHasNoBody() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("*", "/h", FakeReply::text(200, "twelve bytes"));
    HttpRequest request = get(svc.url(QStringLiteral("/h")));
    request.method = "HEAD";
    auto out = start(send(request));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->status, 200);
    // The length is that of the body a GET would have received. The client must not wait for those
    // 12 bytes after a HEAD, or it would hang until its time-out.
    QCOMPARE(out->value->header("content-length"), QByteArray("12"));
    QVERIFY(out->value->body.isEmpty());
    // The connection is still usable: nothing of a body was left on it.
    auto next = start(send(get(svc.url(QStringLiteral("/h")))));
    EXPECT_VALUE(next);
    QCOMPARE(next->value->body, QByteArray("twelve bytes"));
    QCOMPARE(svc.requests().at(1).connection, svc.requests().at(0).connection);
  }

  void downloadProgressIsReported() {
    FakeService svc;
    QVERIFY(svc.start());
    const QByteArray body(3 << 20, 'd');
    svc.on("GET", "/big", FakeReply::bytes(200, body, "application/octet-stream"));
    HttpRequest request = get(svc.url(QStringLiteral("/big")));
    QList<std::pair<qint64, qint64>> progress;
    // The list is filled by reference while the call is awaited below; both numbers are kept so
    // the last report can be compared with the full size.
    request.downloadProgress = [&](qint64 done, qint64 total) { progress.append({done, total}); };
    auto out = start(send(request));
    EXPECT_VALUE(out);
    QCOMPARE(out->value->body.size(), body.size());
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.constLast(), (std::pair<qint64, qint64>(body.size(), body.size())));
    // The count may stay the same between two reports but must not go back.
    for (qsizetype i = 1; i < progress.size(); ++i) QVERIFY(progress[i].first >= progress[i - 1].first);
  }

  // Scripted routes of the fake service: exact and prefix paths, any method, sequences, fallback.
  void fakeServiceRoutes() {
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/files/*", FakeReply::text(200, "prefix"));
    // The exact path has to win over the prefix route above, just as the POST route below wins
    // over the one for any method.
    svc.on("GET", "/files/special", FakeReply::text(200, "exact"));
    svc.on("*", "/any", FakeReply::text(200, "any"));
    svc.on("POST", "/any", FakeReply::text(201, "post"));
    // A sequence gives its replies one after the other and then stays at the last: the third
    // request below still gets "ready".
    svc.onSequence("GET", "/seq", {FakeReply::text(503, "busy"), FakeReply::text(200, "ready")});
    svc.on("GET", "/echo", [](const ServerRequest &request) {
      return FakeReply::text(200, (request.path + u'|' + request.queryValue(QStringLiteral("q"))).toUtf8());
    });
    // The return type is written out because the body only throws; it would otherwise be deduced
    // as void and not fit a route handler.
    svc.on("GET", "/throws", [](const ServerRequest &) -> veltro::server::ServerReply {
      throw std::runtime_error("scripted failure");
    });

    const auto fetch = [&](const QByteArray &method, const QString &pathAndQuery) -> std::pair<int, QByteArray> {
      HttpRequest request = get(svc.url(pathAndQuery));
      request.method = method;
      auto out = start(send(request));
      // The checking macros return from the function without a value, which this lambda cannot do.
      // A status of -1 stands for a call without an answer and so differs from every expected one.
      if (!finish(out) || !out->value) return {-1, {}};
      return {out->value->status, out->value->body};
    };
    using Answer = std::pair<int, QByteArray>;
    QCOMPARE(fetch("GET", QStringLiteral("/files/a/b")), (Answer{200, "prefix"}));
    QCOMPARE(fetch("GET", QStringLiteral("/files/special")), (Answer{200, "exact"}));
    QCOMPARE(fetch("DELETE", QStringLiteral("/any")), (Answer{200, "any"}));
    QCOMPARE(fetch("POST", QStringLiteral("/any")), (Answer{201, "post"}));
    QCOMPARE(fetch("GET", QStringLiteral("/seq")), (Answer{503, "busy"}));
    QCOMPARE(fetch("GET", QStringLiteral("/seq")), (Answer{200, "ready"}));
    QCOMPARE(fetch("GET", QStringLiteral("/seq")), (Answer{200, "ready"}));
    QCOMPARE(fetch("GET", QStringLiteral("/nowhere")), (Answer{404, "no route"}));
    QCOMPARE(fetch("GET", QStringLiteral("/throws")).first, 500);
    // The query is decoded for the handler: the plus becomes a blank and %2B becomes a plus. The
    // recorded query, checked below, stays as it was sent.
    QCOMPARE(fetch("GET", QStringLiteral("/echo?q=%E4%B8%AD+a%2Bb")), (Answer{200, "/echo|中 a+b"}));
    QCOMPARE(svc.requestCount("GET", QStringLiteral("/seq")), 3);
    QCOMPARE(svc.lastRequest().query, QByteArray("q=%E4%B8%AD+a%2Bb"));

    // Takes the place of the built-in 404 for requests that no route matches.
    svc.onAnyOther([](const ServerRequest &request) { return FakeReply::text(418, request.method); });
    QCOMPARE(fetch("PUT", QStringLiteral("/nowhere")), (Answer{418, "PUT"}));
    svc.clearRoutes();
    // Clearing the routes does not remove the handler for all other requests: the path that had a
    // route a moment ago now falls through to it.
    QCOMPARE(fetch("GET", QStringLiteral("/any")).first, 418);
  }

  void rawRequestsAreParsed_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("expectContinue");  // send the head, wait for "100 Continue", then the rest
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QList<QByteArray>>("bodies");  // as recorded, in order
    QTest::addColumn<bool>("closes");

    // Two chunks of 5 and 6 bytes make "hello world". The extension after the second size and the
    // trailer after the last chunk must be read past without getting into the body.
    QTest::newRow("chunked body") << QByteArray("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nTrailer: t\r\n\r\n")
                                  << false << QList<int>{200} << QList<QByteArray>{"hello world"} << false;
    // Three requests in a single write: each has to be taken from the buffer at its exact end, and
    // the answers come in the same order.
    QTest::newRow("pipelined") << QByteArray("GET /echo HTTP/1.1\r\n\r\nGET /echo HTTP/1.1\r\n\r\n"
                                             "POST /echo HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")
                               << false << QList<int>{200, 200, 200} << QList<QByteArray>{"", "", "abc"} << false;
    QTest::newRow("expect continue") << QByteArray("POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n"
                                                   "0123456789")
                                     << true << QList<int>{100, 200} << QList<QByteArray>{"0123456789"} << false;
    QTest::newRow("HTTP/1.0 closes") << QByteArray("GET /echo HTTP/1.0\r\n\r\n") << false << QList<int>{200}
                                     << QList<QByteArray>{""} << true;
    QTest::newRow("connection close") << QByteArray("GET /echo HTTP/1.1\r\nConnection: close\r\n\r\n") << false
                                      << QList<int>{200} << QList<QByteArray>{""} << true;
    // Broken input is answered and the connection closed, because nobody can tell where a next
    // request would begin. Nothing is recorded for it, hence the empty list.
    QTest::newRow("malformed request line") << QByteArray("NONSENSE\r\n\r\n") << false << QList<int>{400}
                                            << QList<QByteArray>{} << true;
    QTest::newRow("bad chunk size") << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                    << false << QList<int>{400} << QList<QByteArray>{} << true;
    // The header line never ends, so the service has to give up on the size of what it has read so
    // far instead of waiting for the blank line.
    QTest::newRow("head too large") << QByteArray("GET /echo HTTP/1.1\r\nX-Big: " + QByteArray(70000, 'a')) << false
                                    << QList<int>{431} << QList<QByteArray>{} << true;
  }

  // What no Qt client sends, straight through a socket: chunked uploads, pipelining, 100-continue,
  // connection ends and malformed input.
  void rawRequestsAreParsed() {
    QFETCH(QByteArray, raw);
    QFETCH(bool, expectContinue);
    QFETCH(QList<int>, statuses);
    QFETCH(QList<QByteArray>, bodies);
    QFETCH(bool, closes);
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("*", "/echo", FakeReply::text(200, "ok"));

    // Declared before the socket: its destructor still emits disconnected().
    QByteArray received;
    // The slots below refer to this variable and to the buffer above it, so both must still exist
    // when the socket is destroyed.
    bool disconnected = false;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, svc.port());
    QVERIFY(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });
    connect(&socket, &QTcpSocket::disconnected, this, [&] { disconnected = true; });
    // Counts status lines, so the interim 100 Continue counts as an answer of its own, as it does
    // in the expected list.
    const auto statusCount = [&] { return received.count("HTTP/1.1 "); };
    if (expectContinue) {
      // Past the blank line that ends the head, so the first write holds the complete head and not
      // one byte of the body.
      const qsizetype headEnd = raw.indexOf("\r\n\r\n") + 4;
      socket.write(raw.left(headEnd));
      QVERIFY(waitFor([&] { return received.contains("HTTP/1.1 100 Continue\r\n\r\n"); }));
      // The service has asked for the body but must not record the request before the body has
      // arrived.
      QVERIFY(svc.requests().isEmpty());
      socket.write(raw.mid(headEnd));
    } else {
      socket.write(raw);
    }
    QVERIFY2(waitFor([&] {
               // The count of status lines alone could be reached while the last body is still on
               // its way. For connections that stay open the wait therefore ends at the body "ok",
               // for the others at the disconnect.
               return statusCount() >= statuses.size() && (closes ? disconnected : received.endsWith("ok"));
             }),
             received.left(300).constData());
    QList<int> got;
    static const QRegularExpression statusLine(QStringLiteral("HTTP/1\\.1 (\\d{3}) "));
    for (auto it = statusLine.globalMatch(QString::fromLatin1(received)); it.hasNext();) {
      got.append(it.next().captured(1).toInt());
    }
    QCOMPARE(got, statuses);
    QList<QByteArray> recorded;
    for (const ServerRequest &request : svc.requests()) recorded.append(request.body);
    QCOMPARE(recorded, bodies);
    if (!closes) {
      // Gives a connection that is wrongly closed the time to show it before the check that it is
      // still open.
      settle();
      QVERIFY(!disconnected);
      QCOMPARE(svc.server().openConnectionCount(), 1);
    }
  }

  void oversizedAnswersFail_data() {
    QTest::addColumn<veltro::server::ServerReply>("reply");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<bool>("accepted");
    using veltro::server::ServerReply;
    // Produces the body in pieces of at most 1 MiB, so the row past the default limit does not
    // need a body of that size in memory.
    const auto zeros = [](qint64, qint64 max) { return QByteArray(std::min<qint64>(max, 1 << 20), '0'); };
    QTest::newRow("announced past the default cap")
        << ServerReply::generated(kDefaultMaxAnswerSize + 1, zeros) << kDefaultMaxAnswerSize << false;
    // The limit is inclusive: 4096 bytes pass with a limit of 4096, and the next row with 4097
    // fails.
    QTest::newRow("announced at the cap") << FakeReply::bytes(200, QByteArray(4096, 'a'), "application/json") << qint64(4096)
                                          << true;
    QTest::newRow("announced past the cap") << FakeReply::bytes(200, QByteArray(4097, 'a'), "application/json")
                                            << qint64(4096) << false;
    // Five chunks of 1000 bytes without an announced total. The limit of 4096 is crossed in the
    // fifth, so the client has to count while it reads.
    QTest::newRow("chunked past the cap") << ServerReply::chunked(200, QList<QByteArray>(5, QByteArray(1000, 'c')))
                                          << qint64(4096) << false;
    QTest::newRow("close-delimited past the cap")
        << FakeReply::text(200, QByteArray(5000, 't')).withFraming(ServerReply::Framing::Close) << qint64(4096) << false;
    // Zero means no limit, not a limit of nothing.
    QTest::newRow("no cap") << FakeReply::bytes(200, QByteArray(100000, 'a'), "application/json") << qint64(0) << true;
  }

  // Answers read whole are bounded before they are held: by their Content-Length when they have
  // one, otherwise as they arrive. The connection is still usable for the next request.
  void oversizedAnswersFail() {
    QFETCH(veltro::server::ServerReply, reply);
    QFETCH(qint64, cap);
    QFETCH(bool, accepted);
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("GET", "/big", reply);
    svc.on("GET", "/small", FakeReply::text(200, "small"));
    HttpRequest request = get(svc.url(QStringLiteral("/big")));
    // The default has to be in force without being asked for; after that each row sets its own
    // limit.
    QCOMPARE(request.maxAnswerSize, kDefaultMaxAnswerSize);
    request.maxAnswerSize = cap;
    auto out = run(send(request));
    if (accepted) {
      EXPECT_VALUE(out);
      QCOMPARE(out->value->body.size(), reply.totalBodyLength());
    } else {
      EXPECT_FAILURE(out, HttpFailure::Other);
      // The message names the limit, so a log shows which bound was hit.
      QVERIFY2(out->failure->message.contains(QString::number(cap)), qPrintable(out->failure->message));
    }
    auto next = run(send(get(svc.url(QStringLiteral("/small")))));
    EXPECT_VALUE(next);
    QCOMPARE(next->value->body, QByteArray("small"));

    // Streams are read as they arrive and never capped.
    if (reply.totalBodyLength() > (1 << 20)) return;
    // The same request, its answer limit still set, now read as a stream: rows refused above must
    // arrive in full here.
    request.timeout = 0ms;
    auto streamed = run(readStream(request));
    EXPECT_VALUE(streamed);
    QVERIFY(!streamed->value->failure);
    QCOMPARE(streamed->value->fragments.join().size(), reply.totalBodyLength());
  }

  // An event past the reader's bound ends the stream with a failure after the events before it.
  void oversizedEventEndsTheStream() {
    FakeService svc;
    QVERIFY(svc.start());
    // The data alone has the size of the bound, so the event goes past it once the field name is
    // added.
    const QByteArray huge = "data: " + QByteArray(SseReader::kMaxEventSize, 'x') + "\n\n";
    svc.on("GET", "/events", FakeReply::eventStream({"data: first\n\n", huge, "data: never\n\n"}));
    HttpRequest request = get(svc.url(QStringLiteral("/events")));
    request.timeout = 0ms;
    auto read = run(readStream(request));
    EXPECT_VALUE(read);
    // Just the event before the oversized one is delivered. The one after it must not appear,
    // since reading stops at the failure.
    QCOMPARE(read->value->events.size(), size_t(1));
    QCOMPARE(read->value->events[0].data, QStringLiteral("first"));
    QVERIFY(read->value->failure);
    QCOMPARE(read->value->failure->kind(), HttpFailure::Other);
  }

  // The system's proxy for the address is used (here from the environment, which the system's
  // lookup reads on Linux); loopback addresses never go through it.
  void systemProxyIsUsed() {
    FakeService proxy;
    QVERIFY(proxy.start());
    // Answers whatever it is asked and repeats the request target, which shows in what form the
    // client addressed the proxy.
    proxy.onAnyOther([](const ServerRequest &request) { return FakeReply::text(200, "via proxy " + request.target); });
    FakeService direct;
    QVERIFY(direct.start());
    direct.on("GET", "/direct", FakeReply::text(200, "direct"));
    const QByteArray saved = qgetenv("http_proxy");
    const QByteArray savedNoProxy = qgetenv("no_proxy");
    qputenv("http_proxy", proxy.origin().toUtf8());
    // An exception list in the environment of the machine could exempt the address used below and
    // let the request bypass the proxy.
    qunsetenv("no_proxy");
    // The environment belongs to the whole process. The guard puts it back even when a check fails
    // and returns early, so later tests do not go to a proxy that no longer exists. An empty saved
    // value is treated as a variable that was not set.
    const auto restore = qScopeGuard([&] {
      if (saved.isEmpty()) qunsetenv("http_proxy"); else qputenv("http_proxy", saved);
      if (!savedNoProxy.isEmpty()) qputenv("no_proxy", savedNoProxy);
    });

    // Names under .invalid do not resolve, so an answer can have come through the proxy and no
    // other way.
    const QUrl faraway(QStringLiteral("http://veltro-proxy-check.invalid:8081/path?q=1"));
    auto out = run(send(get(faraway)));
    EXPECT_VALUE(out);
    // A proxy receives the complete address in the request line instead of the path alone, because
    // it has to know where to forward the request.
    QCOMPARE(out->value->body, QByteArray("via proxy http://veltro-proxy-check.invalid:8081/path?q=1"));
    QCOMPARE(proxy.lastRequest().header("host"), QByteArray("veltro-proxy-check.invalid:8081"));

    auto local = run(send(get(direct.url(QStringLiteral("/direct")))));
    EXPECT_VALUE(local);
    QCOMPARE(local->value->body, QByteArray("direct"));
    // The proxy has seen just the first request; the one to the loopback address went straight to
    // its service although the proxy was still set.
    QCOMPARE(proxy.requests().size(), 1);
  }

  // Small requests and the tails of bodies leave at once instead of waiting for the peer's
  // delayed acknowledgement.
  void requestSocketsHaveNoDelay() {
#if defined(Q_OS_LINUX)
    FakeService svc;
    QVERIFY(svc.start());
    svc.on("POST", "/p", FakeReply::text(200, "ok"));
    HttpRequest request = get(svc.url(QStringLiteral("/p")));
    request.method = "POST";
    request.body = HttpBody::bytes(R"({"a":1})", "application/json");
    auto out = run(send(request));
    EXPECT_VALUE(out);
    const QList<bool> sockets = noDelayOfSocketsTo(svc.port());  // the kept-alive connection
    // An empty list would pass the next check without a single socket having been looked at.
    QVERIFY(!sockets.isEmpty());
    QVERIFY(!sockets.contains(false));
#else
    QSKIP("reads the process's sockets from /proc");
#endif
  }

  void tlsEventStream() {
    if (!testCertificates().isValid()) QSKIP(qPrintable(testCertificates().error));
    FakeService svc;
    QVERIFY(svc.startTls());
    // Repeated here so that the test also works when it is run on its own, without the earlier one
    // that added the certificates.
    HttpClient::addTrustedCertificates(svc.caCertificates());
    svc.on("GET", "/events", FakeReply::eventStream({"data: a\n\n", "data: b\n\n"}, 20ms));
    HttpRequest request = get(svc.url(QStringLiteral("/events")));
    request.timeout = 0ms;
    // Leaves time for the TLS handshake, while the total limit stays switched off as for the other
    // streams.
    request.firstByteTimeout = 5s;
    auto read = start(readStream(request));
    EXPECT_VALUE(read);
    QVERIFY(!read->value->failure);
    QCOMPARE(read->value->events.size(), size_t(2));
    QCOMPARE(read->value->events[1].data, QStringLiteral("b"));
    QVERIFY(svc.lastRequest().tls);
    QCOMPARE(svc.server().tlsHandshakeFailures(), 0);
  }
};

VELTRO_TEST_MAIN(HttpClientTest)
#include "http_client_test.moc"
