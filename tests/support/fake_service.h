#pragma once
// The fake service of the tests: a real HTTP/1.1 server on 127.0.0.1 (random port, optional TLS)
// with scripted routes, recording every request.
//
//   FakeService svc;
//   QVERIFY(svc.start());
//   svc.on("POST", "/service_app_3/api/login.php", FakeReply::json(200, {{"status", "ok"}}));
//   ... request svc.url("/service_app_3/api/login.php") ...
//   QVERIFY(svc.waitForRequests(1));
//   QCOMPARE(svc.requests().at(0).header("authorization"), "Bearer t");
//
// Answers are veltro::server::ServerReply values (tools/http_server/http_server.h): status,
// headers, body, delays, fragments, chunked or event streams, dropped connections, ranges.

#include "http_server.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace veltro::test {

using veltro::server::HttpServer;
using veltro::server::ServerReply;
using veltro::server::ServerRequest;
using FakeHandler = std::function<ServerReply(const ServerRequest &request)>;

// Shorthands for the answers tests use most.
struct FakeReply {
  // The JSON text of `body` (compact, non-ASCII as is), "application/json; charset=utf-8".
  static ServerReply json(int status, const nlohmann::ordered_json &body);
  // {"status": "ok", "data": data}
  static ServerReply ok(const nlohmann::ordered_json &data);
  // {"status": "error", "message": message, "errorCode": errorCode}
  static ServerReply error(int status, const QString &message, int errorCode);
  static ServerReply text(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
  static ServerReply bytes(int status, QByteArray body, QByteArray contentType);
  static ServerReply empty(int status);
  static ServerReply redirect(int status, QByteArray location);
  static ServerReply eventStream(const QList<QByteArray> &fragments, std::chrono::milliseconds interval = {});
  static ServerReply closeWithoutAnswer();
  static ServerReply never();
  // A handler serving `data` with byte ranges (see ServerReply::range).
  static FakeHandler range(QByteArray data, QByteArray contentType = "application/octet-stream",
                           bool honourRanges = true);
  // A handler serving `file` with ETag, Last-Modified, Content-Disposition, Range and If-Range
  // (see ServerReply::download).
  static FakeHandler download(veltro::server::ServedFile file);
};

class FakeService : public QObject {
  Q_OBJECT
 public:
  explicit FakeService(QObject *parent = nullptr);
  ~FakeService() override;

  // Listens on a random port of 127.0.0.1 (http).
  bool start();
  // Listens on a random port with TLS (the test certificates); trust caCertificates() in the client.
  bool startTls();
  void stop();

  [[nodiscard]] quint16 port() const { return m_server.port(); }
  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  [[nodiscard]] QString origin() const;
  [[nodiscard]] QUrl url(const QString &pathAndQuery) const;
  // The CA of the TLS certificate (empty before startTls()).
  [[nodiscard]] QList<QSslCertificate> caCertificates() const;

  // Routes. Method "*" matches any method; a path ending in "*" is a prefix. A later route for
  // the same method and path replaces the earlier one.
  void on(const QByteArray &method, const QString &path, ServerReply reply);
  void on(const QByteArray &method, const QString &path, FakeHandler handler);
  // One reply per request in order; the last one repeats.
  void onSequence(const QByteArray &method, const QString &path, QList<ServerReply> replies);
  // Unmatched requests (default: 404 "no route").
  void onAnyOther(FakeHandler handler);
  void clearRoutes();

  // Recording.
  [[nodiscard]] const QList<ServerRequest> &requests() const { return m_server.requests(); }
  [[nodiscard]] QList<ServerRequest> requests(const QByteArray &method, const QString &path) const;
  [[nodiscard]] int requestCount(const QByteArray &method, const QString &path) const;
  [[nodiscard]] ServerRequest lastRequest() const;
  void clearRequests() { m_server.clearRequests(); }
  // Waits (running the event loop) until at least `count` requests arrived.
  bool waitForRequests(int count, int timeoutMs = 5000);
  // Keeps only the size and SHA-256 of request bodies (large uploads).
  void setRecordBodiesAsDigest(bool digest);

  [[nodiscard]] HttpServer &server() { return m_server; }

 private:
  HttpServer m_server;
  bool m_tls = false;
};

// Runs the event loop until `predicate` holds or `timeoutMs` passed; whether it holds. Unlike
// QTest::qWaitFor it never sleeps between turns (qWaitFor sleeps 10 ms after each one, which turns
// a transfer of many small steps into seconds), and it frees deferred deletions as it goes.
bool waitFor(const std::function<bool()> &predicate, int timeoutMs = 5000);

// Helpers to assert on what the client sent.
// The body as JSON (discarded value when it is not JSON).
[[nodiscard]] nlohmann::ordered_json requestJson(const ServerRequest &request);
// The fields of an application/x-www-form-urlencoded body, in order.
[[nodiscard]] QList<std::pair<QString, QString>> requestForm(const ServerRequest &request);

struct MultipartPart {
  QList<std::pair<QByteArray, QByteArray>> headers;  // in order, names as sent
  QString name;
  QString fileName;
  QByteArray contentType;
  QByteArray body;
  [[nodiscard]] QByteArray header(QByteArrayView name) const;
};
// The parts of a multipart/form-data body (empty when it is not one or is malformed).
[[nodiscard]] QList<MultipartPart> requestMultipart(const ServerRequest &request);

}  // namespace veltro::test
