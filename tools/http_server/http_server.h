#pragma once
// A small scriptable HTTP/1.1 server on loopback: the core of the tests' fake service and of the
// local development service.
//
// It parses requests (Content-Length and chunked bodies, "Expect: 100-continue", pipelining),
// records each complete request, finds a route by method and path and writes the route's
// ServerReply: status, headers, body, delays, fragments written one by one, chunked or
// close-delimited framing, dropped connections, bodies generated on the fly, byte ranges.
// Connections are kept alive unless the request or the reply says otherwise. Optional TLS.
// Everything runs on the thread the server lives in; nothing blocks.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace veltro::server {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// A request as received.
struct ServerRequest {
  int index = 0;        // order of arrival on this server, from 0
  int connection = 0;   // serial number of the connection it came on, from 1
  bool tls = false;
  QByteArray method;    // as sent ("GET", "POST", ...)
  QByteArray target;    // the request target as sent: path and query
  QString path;         // the path, percent-decoded
  QByteArray query;     // the query without "?", still encoded
  QByteArray version;   // "HTTP/1.1"
  Headers headers;      // in order, with their original case
  bool chunked = false; // the body came with Transfer-Encoding: chunked
  QByteArray body;      // empty when only the size and digest were recorded
  qint64 bodySize = 0;
  QByteArray bodySha256;  // raw digest; set when bodies are recorded as digests

  // First header of that name, compared case-insensitively; empty when absent.
  [[nodiscard]] QByteArray header(QByteArrayView name) const;
  [[nodiscard]] bool hasHeader(QByteArrayView name) const;
  // Every header of that name, in order.
  [[nodiscard]] QList<QByteArray> headerValues(QByteArrayView name) const;
  [[nodiscard]] QUrlQuery queryItems() const;
  // A query value, decoded ("+" as blank); empty when absent.
  [[nodiscard]] QString queryValue(const QString &key) const;
  // The SHA-256 of the body: the recorded digest, or computed from the recorded bytes.
  [[nodiscard]] QByteArray sha256() const;
};

// A file served for downloads: its bytes (held, or made on the fly for large ones) and the headers
// a download server sends with them.
struct ServedFile {
  QByteArray data;
  // When set, the body is made by generator(offset, maxBytes) for `length` bytes instead of `data`.
  qint64 length = 0;
  std::function<QByteArray(qint64 offset, qint64 maxBytes)> generator;
  QByteArray contentType = "application/octet-stream";
  QByteArray etag;                // sent as ETag when not empty (a weak one begins with W/)
  QByteArray lastModified;        // sent as Last-Modified when not empty
  QByteArray contentDisposition;  // sent as Content-Disposition when not empty
  bool honourRanges = true;

  [[nodiscard]] qint64 size() const { return generator ? length : data.size(); }
};

// What the server writes back. Build it with the factories and refine it with the with...()
// methods, which return a changed copy:
//   ServerReply::text(200, "hello").withHeader("X-A", "1").withDelay(100ms)
struct ServerReply {
  enum class Framing {
    Length,   // Content-Length of the whole body (default)
    Chunked,  // Transfer-Encoding: chunked, one chunk per fragment
    Close,    // neither: the body ends when the connection closes
  };
  enum class Ending {
    Complete,           // the answer is finished normally
    CloseWithoutAnswer, // the connection is closed (after the delay) without writing anything
    CloseAfterBytes,    // the connection is closed after closeAfterBytes bytes of the body
    Hold,               // everything is written, then the answer is left unfinished and open
  };
  struct Fragment {
    std::chrono::milliseconds delay{0};  // before this fragment is written
    QByteArray bytes;
  };

  int status = 200;
  QByteArray reason;      // empty: the standard phrase of the status
  Headers headers;        // written in order; Content-Length, Transfer-Encoding and Connection are added
  QByteArray body;        // written at once after the headers
  std::vector<Fragment> fragments;  // written after the body, each after its delay
  // A body made on the fly after `body` (large downloads): generator(offset, maxBytes) returns the
  // next bytes, at most maxBytes; generatedLength bytes in total.
  qint64 generatedLength = 0;
  std::function<QByteArray(qint64 offset, qint64 maxBytes)> generator;
  std::chrono::milliseconds delay{0};  // before the status line
  Framing framing = Framing::Length;
  Ending ending = Ending::Complete;
  qint64 closeAfterBytes = 0;
  bool closeConnection = false;  // "Connection: close" and close after the answer

  // Factories.
  // A status without a body.
  static ServerReply empty(int status);
  static ServerReply text(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
  static ServerReply bytes(int status, QByteArray body, QByteArray contentType);
  static ServerReply json(int status, QByteArray jsonText);
  static ServerReply redirect(int status, QByteArray location);
  // An event stream: 200 text/event-stream, chunked, one fragment per entry with `interval` before each.
  static ServerReply eventStream(const QList<QByteArray> &fragments, std::chrono::milliseconds interval = {});
  // A chunked answer written fragment by fragment with `interval` before each.
  static ServerReply chunked(int status, const QList<QByteArray> &fragments, std::chrono::milliseconds interval = {},
                             QByteArray contentType = "application/octet-stream");
  // A body of `length` bytes made by `generator`.
  static ServerReply generated(qint64 length, std::function<QByteArray(qint64 offset, qint64 maxBytes)> generator,
                               QByteArray contentType = "application/octet-stream");
  // The connection is closed without an answer.
  static ServerReply closeWithoutAnswer();
  // No answer at all: the connection stays open and silent until the client gives up.
  static ServerReply never();
  // Serves `data` honouring a single "Range: bytes=..." of the request: 206 with Content-Range,
  // 416 with "Content-Range: bytes */<length>" when unsatisfiable, 200 with the whole data when
  // there is no usable range or `honourRanges` is false. Always sends "Accept-Ranges: bytes"
  // when honouring ranges.
  static ServerReply range(const ServerRequest &request, QByteArray data,
                           QByteArray contentType = "application/octet-stream", bool honourRanges = true);
  // Serves `file` as a download server does: ETag, Last-Modified and Content-Disposition on every
  // answer; a single range as range() does, but only while "If-Range" (when sent) matches the
  // strong ETag or the Last-Modified date exactly, else the whole file with 200.
  static ServerReply download(const ServerRequest &request, const ServedFile &file);

  // Refinements (each returns a changed copy).
  [[nodiscard]] ServerReply withHeader(QByteArray name, QByteArray value) const;
  [[nodiscard]] ServerReply withDelay(std::chrono::milliseconds delay) const;
  [[nodiscard]] ServerReply withFragment(std::chrono::milliseconds delay, QByteArray bytes) const;
  [[nodiscard]] ServerReply withFraming(Framing framing) const;
  [[nodiscard]] ServerReply withReason(QByteArray reason) const;
  // Closes the connection after `bytes` bytes of the body (the declared length stays).
  [[nodiscard]] ServerReply closedAfter(qint64 bytes) const;
  // Writes everything, then leaves the answer unfinished.
  [[nodiscard]] ServerReply held() const;
  [[nodiscard]] ServerReply withConnectionClose() const;

  // The body length when it is known up front (body, fragments and generated bytes).
  [[nodiscard]] qint64 totalBodyLength() const;
};

class HttpServer : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<ServerReply(const ServerRequest &request)>;

  enum class BodyRecording {
    Full,           // keep the body bytes (default)
    SizeAndDigest,  // keep only the size and the SHA-256 (large uploads)
    SizeOnly,
  };

  explicit HttpServer(QObject *parent = nullptr);
  ~HttpServer() override;

  // Serve https with this configuration (local certificate and key); call before listen().
  void setTlsConfiguration(const QSslConfiguration &configuration);
  // Listens on 127.0.0.1 (or `address`); port 0 picks a free port.
  bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
  // Stops listening and drops every connection.
  void close();
  [[nodiscard]] bool isListening() const;
  [[nodiscard]] quint16 port() const;
  [[nodiscard]] bool isTls() const { return m_tls; }
  // "http://127.0.0.1:<port>" (or https).
  [[nodiscard]] QString origin() const;
  [[nodiscard]] QUrl url(const QString &pathAndQuery) const;
  [[nodiscard]] QString errorString() const;

  // Routes: an exact path, or a prefix when the path ends in "*"; method "*" matches any method.
  // Exact routes win over prefixes, longer prefixes over shorter; a later route for the same
  // method and path replaces the earlier one. Unmatched requests go to the fallback (404).
  void route(const QByteArray &method, const QString &path, Handler handler);
  void removeRoute(const QByteArray &method, const QString &path);
  void setFallback(Handler handler);
  void clearRoutes();

  void setBodyRecording(BodyRecording recording) { m_bodyRecording = recording; }
  [[nodiscard]] BodyRecording bodyRecording() const { return m_bodyRecording; }

  [[nodiscard]] const QList<ServerRequest> &requests() const { return m_requests; }
  void clearRequests() { m_requests.clear(); }
  // Connections accepted so far (a TLS connection counts once its handshake succeeded).
  [[nodiscard]] int connectionCount() const { return m_connectionCount; }
  [[nodiscard]] int openConnectionCount() const;
  [[nodiscard]] int tlsHandshakeFailures() const { return m_tlsFailures; }

 Q_SIGNALS:
  void requestReceived(const veltro::server::ServerRequest &request);
  // An answer was written completely (not emitted for dropped or held answers).
  void replyFinished(int requestIndex);
  void connectionClosed(int connection);

 private:
  class Connection;
  class Listener;
  friend class Connection;

  struct Route {
    QByteArray method;
    QString path;
    bool prefix = false;
    Handler handler;
  };

  void adoptSocket(QTcpSocket *socket, bool tls);
  ServerReply dispatch(const ServerRequest &request);
  int recordRequest(ServerRequest request);

  Listener *m_listener = nullptr;
  // Tracked explicitly: Connection has no meta-object of its own, so findChildren() cannot tell it
  // from the listener.
  QList<Connection *> m_connections;
  bool m_tls = false;
  QSslConfiguration m_tlsConfiguration;
  std::vector<Route> m_routes;
  Handler m_fallback;
  BodyRecording m_bodyRecording = BodyRecording::Full;
  QList<ServerRequest> m_requests;
  int m_requestCount = 0;
  int m_connectionCount = 0;
  int m_tlsFailures = 0;
};

// The standard reason phrase of a status ("OK", "Not Found"); "Unknown" for others.
[[nodiscard]] QByteArray reasonPhrase(int status);

}  // namespace veltro::server

// Test tables carry scripted replies as QTest columns.
Q_DECLARE_METATYPE(veltro::server::ServerReply)
