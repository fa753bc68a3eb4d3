#pragma once
// The one HTTP client of the application: libcurl's multi interface driven by the Qt event loop of
// the calling thread (socket notifiers and a timer), awaited through QCoro. One turn of the loop
// moves at most about a mebibyte, so transfers never hold up a window on that thread.
//
// Every complete answer is returned as an HttpResponse whatever its status; only failures to get
// an answer (socket, TLS, time-out, cancellation, a refused redirect) are thrown as HttpError.
// Redirects are never followed automatically; a request may allow a bounded number of same-origin
// redirects, and credentials are never forwarded to another origin.
//
// Event-loop contract: a suspended call always resumes from the event loop (never inside
// RequestScope::cancelAll(), a scope's destructor or HttpStream's destructor), so the caller's
// guard (async::Guard, guard.h) already reports a dead owner when the coroutine continues.
// Cookies are neither stored nor sent automatically and responses are never cached. Connections
// are kept per host and reused, with TCP_NODELAY on; HTTP/2 is used when a TLS server offers it.
// The peer's certificate and host name are always verified. The system's proxy for each address
// (QNetworkProxyFactory::systemProxyForQuery) is used, except for loopback addresses.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

class QIODevice;

namespace veltro::net {

class CurlEngine;

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

enum class HttpFailure {
  Socket,     // no connection, refused, reset, name not resolved, closed early
  Tls,        // handshake or certificate failure
  Timeout,    // the request's total or until-reply time-out expired
  Cancelled,  // cancelled through its RequestScope (or the stream was aborted)
  Redirect,   // a redirect that the request does not allow
  Other,
};

class HttpError : public std::runtime_error {
 public:
  HttpError(HttpFailure kind, const QString &message);
  [[nodiscard]] HttpFailure kind() const { return m_kind; }
  [[nodiscard]] QString message() const { return m_message; }
  // A short type name for diagnostics ("SocketException", "HandshakeException", "TimeoutException",
  // "RequestCancelled", "RedirectException", "ClientException").
  [[nodiscard]] QString typeName() const;

 private:
  HttpFailure m_kind;
  QString m_message;
};

// A request body. Streamed bodies are read from their device while they are sent, never held whole.
class HttpBody {
 public:
  virtual ~HttpBody() = default;
  [[nodiscard]] virtual QByteArray contentType() const = 0;
  // Length in bytes when known.
  [[nodiscard]] virtual std::optional<qint64> size() const = 0;
  // The whole body when it is held in memory (sent straight from it); nullptr for streamed ones.
  [[nodiscard]] virtual const QByteArray *bytesInMemory() const { return nullptr; }
  // A fresh device positioned at the start, owned by `parent`. Nullptr when the source cannot be
  // opened (the request then fails with HttpFailure::Other). Called again for every re-send (a
  // 307/308 redirect), so a body is always re-readable.
  virtual QIODevice *open(QObject *parent) = 0;

  static std::shared_ptr<HttpBody> bytes(QByteArray data, QByteArray contentType);
  // Streams the file from disk (the file is opened when the request is sent).
  static std::shared_ptr<HttpBody> file(QString path, QByteArray contentType);
  // application/x-www-form-urlencoded; charset=utf-8; keys and values percent-encoded, blanks as "+".
  static std::shared_ptr<HttpBody> form(const QList<std::pair<QString, QString>> &fields);
};

// multipart/form-data streamed part by part in the order added; file parts stream from disk or
// from a generator. The device is one seekable concatenation of in-memory framing and the parts'
// own devices, opened lazily, so a large file is never read whole. An empty content type of a file
// part means "application/octet-stream". A text field that is not plain ASCII carries
// "content-type: text/plain; charset=utf-8".
class MultipartBody : public HttpBody {
 public:
  MultipartBody();
  void addField(const QString &name, const QString &value);
  void addFile(const QString &name, const QString &fileName, const QString &path, QByteArray contentType);
  void addBytes(const QString &name, const QString &fileName, QByteArray data, QByteArray contentType);
  // A part whose bytes come from a device made on demand, of a known length. The device must give
  // its bytes on read() (a file or a buffer, or a wrapper over one; not a socket) and may be made
  // more than once (re-sends).
  void addStream(const QString &name, const QString &fileName, qint64 length,
                 std::function<QIODevice *(QObject *parent)> openDevice, QByteArray contentType);
  [[nodiscard]] QByteArray boundary() const { return m_boundary; }
  [[nodiscard]] QByteArray contentType() const override;
  [[nodiscard]] std::optional<qint64> size() const override;
  QIODevice *open(QObject *parent) override;

  struct Part;

 private:
  QByteArray m_boundary;
  std::vector<std::shared_ptr<Part>> m_parts;
};

// Aborts every request started under it when cancelAll() is called or the scope is destroyed, so that
// coroutines suspended on them resume with HttpFailure::Cancelled. A request started while the
// scope is cancelled fails at once with HttpFailure::Cancelled without being sent.
class RequestScope : public QObject {
  Q_OBJECT
 public:
  explicit RequestScope(QObject *parent = nullptr);
  ~RequestScope() override;
  void cancelAll();
  [[nodiscard]] bool isCancelled() const { return m_cancelled; }
  // Allows new requests again after cancelAll().
  void reset() { m_cancelled = false; }

 Q_SIGNALS:
  void cancelled();

 private:
  bool m_cancelled = false;
};

// The largest answer body send() holds unless the request sets another cap (JSON API answers).
inline constexpr qint64 kDefaultMaxAnswerSize = qint64(64) << 20;

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  HttpHeaders headers;  // sent in this order, after the transport's own headers
  std::shared_ptr<HttpBody> body;
  // From sending until the complete answer (redirects included); zero means no limit. For
  // HttpClient::open() it limits the whole stream: set it to zero for long event streams.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // Until the status line and headers arrive (for streams); zero means no limit.
  std::chrono::milliseconds firstByteTimeout{0};
  // Same-origin redirects that may be followed; 0 refuses every redirect with HttpFailure::Redirect
  // unless returnRedirects is set, in which case the 3xx answer itself is returned. A redirect
  // beyond the limit or to another origin is handled the same way. 301/302 turn POST into GET and
  // 303 turns every method but HEAD into GET, without the body; 307/308 re-send the body.
  int maxRedirects = 0;
  bool returnRedirects = true;
  // send() fails with HttpFailure::Other once the answer body would pass this many bytes (checked
  // against Content-Length first, then as it arrives); zero means no cap. Streams are not capped.
  qint64 maxAnswerSize = kDefaultMaxAnswerSize;
  QPointer<RequestScope> scope;
  // On: a connection to an address that is not of the public internet (isPublicInternetAddress:
  // loopback, private, link-local, ...) is refused where the name resolves, so an address chosen by
  // someone else (an avatar) cannot reach this machine's own network. Through a proxy the proxy
  // connects, so nothing is refused there.
  bool publicAddressesOnly = false;
  // Progress of the body sent and of the answer received (bytes so far, total or -1), called on
  // the calling thread while the request runs.
  std::function<void(qint64 done, qint64 total)> uploadProgress;
  std::function<void(qint64 done, qint64 total)> downloadProgress;

  // Replaces every header of that name (compared case-insensitively), or appends it.
  void setHeader(QByteArray name, QByteArray value);
};

struct HttpResponse {
  int status = 0;
  QByteArray reasonPhrase;
  // As received, in order; repeated headers arrive joined (", ", or "\n" for Set-Cookie).
  HttpHeaders headers;
  QByteArray body;
  QUrl url;  // of the final request (after followed redirects)

  // First header of that name, compared case-insensitively; empty when absent.
  [[nodiscard]] QByteArray header(QByteArrayView name) const;
  [[nodiscard]] QByteArray contentType() const { return header("content-type"); }
  // The body decoded by the charset of the content type; std::nullopt when its bytes are invalid.
  [[nodiscard]] std::optional<QString> decodedText() const;
};

// Decodes bytes by the charset of a content type: "application/json" without a charset is UTF-8;
// a charset the platform knows (ICU names such as "gbk" included) is used as named; anything else
// is Latin-1. Invalid bytes for the chosen charset give std::nullopt. A byte order mark is kept
// as U+FEFF.
[[nodiscard]] std::optional<QString> decodeText(const QByteArray &body, QByteArrayView contentType);
// Whether decodeText() reads bytes of this content type as UTF-8 (so they may be parsed as they are).
[[nodiscard]] bool isUtf8ContentType(QByteArrayView contentType);
// Percent-encodes form fields as application/x-www-form-urlencoded (UTF-8; A-Z a-z 0-9 - . _ ~
// kept, blank as "+", everything else %XX in upper case).
[[nodiscard]] QByteArray formEncode(const QList<std::pair<QString, QString>> &fields);

// A response whose body is read fragment by fragment (event streams, downloads).
class HttpStream : public QObject {
  Q_OBJECT
 public:
  // Aborts the transfer; a read() still suspended resumes with HttpFailure::Cancelled.
  ~HttpStream() override;
  [[nodiscard]] int status() const { return m_status; }
  [[nodiscard]] QByteArray reasonPhrase() const { return m_reasonPhrase; }
  [[nodiscard]] const HttpHeaders &headers() const { return m_headers; }
  [[nodiscard]] QByteArray header(QByteArrayView name) const;
  [[nodiscard]] QUrl url() const { return m_url; }
  // The next fragment of the body; std::nullopt at its end. Throws HttpError on failure (the fragments
  // that arrived before a failure are delivered first).
  QCoro::Task<std::optional<QByteArray>> read();
  // The rest of the body at once (for error answers).
  QCoro::Task<QByteArray> readAll();
  // Stops the transfer; the next read() throws HttpFailure::Cancelled.
  void abort();

  struct Private;

 private:
  friend class HttpClient;
  explicit HttpStream(std::shared_ptr<Private> d);
  // Shared with a suspended read(), which may outlive this object.
  std::shared_ptr<Private> d;
  int m_status = 0;
  QByteArray m_reasonPhrase;
  HttpHeaders m_headers;
  QUrl m_url;
};

class HttpClient {
 public:
  // The client of the calling thread (made on first use; freed when the thread or the application
  // ends).
  static HttpClient &shared();

  // Sends the request and reads the complete answer.
  QCoro::Task<HttpResponse> send(HttpRequest request);
  // Sends the request and resumes once the status line and headers arrived.
  QCoro::Task<std::unique_ptr<HttpStream>> open(HttpRequest request);

  // Test support: certificates trusted in addition to the system's (the fake service's own CA).
  static void addTrustedCertificates(const QList<QSslCertificate> &certificates);

  ~HttpClient();
  HttpClient(const HttpClient &) = delete;
  HttpClient &operator=(const HttpClient &) = delete;

 private:
  HttpClient();
  // A QObject owned here; requests keep a guarded pointer to it, as they may outlive the client.
  CurlEngine *m_engine;
};

}  // namespace veltro::net
