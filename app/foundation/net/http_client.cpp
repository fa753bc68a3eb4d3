#include "foundation/net/http_client.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <cstring>
#include <utility>

namespace veltro::net {

namespace {

Q_LOGGING_CATEGORY(lcHttp, "veltro.http")

// Pieces handed out by HttpStream::read() are at most this long.
constexpr qint64 kMaxStreamPiece = 1 << 20;
// Streams keep at most this much unread; the transfer pauses until the reader catches up.
constexpr qint64 kStreamReadBuffer = 4 << 20;

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b) {
  return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

QByteArray findHeader(const HttpHeaders &headers, QByteArrayView name) {
  for (const auto &[key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return {};
}

// The address without query, fragment or user info: queries may carry tokens.
QString loggableUrl(const QUrl &url) {
  return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QMutex &trustedMutex() {
  static QMutex mutex;
  return mutex;
}

QList<QSslCertificate> &trustedCertificates() {
  static QList<QSslCertificate> certificates;
  return certificates;
}

// ---------------------------------------------------------------------------------------------
// Bodies

class BytesBody final : public HttpBody {
 public:
  BytesBody(QByteArray data, QByteArray contentType)
      : m_data(std::move(data)), m_contentType(std::move(contentType)) {}
  [[nodiscard]] QByteArray contentType() const override { return m_contentType; }
  [[nodiscard]] std::optional<qint64> size() const override { return m_data.size(); }
  QIODevice *open(QObject *parent) override {
    auto *buffer = new QBuffer(parent);
    buffer->setData(m_data);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
  }

 private:
  QByteArray m_data;
  QByteArray m_contentType;
};

class FileBody final : public HttpBody {
 public:
  FileBody(QString path, QByteArray contentType) : m_path(std::move(path)), m_contentType(std::move(contentType)) {}
  [[nodiscard]] QByteArray contentType() const override { return m_contentType; }
  [[nodiscard]] std::optional<qint64> size() const override {
    const QFileInfo info(m_path);
    if (!info.isFile()) return std::nullopt;
    return info.size();
  }
  QIODevice *open(QObject *parent) override {
    auto *file = new QFile(m_path, parent);
    if (!file->open(QIODevice::ReadOnly)) {
      delete file;
      return nullptr;
    }
    return file;
  }

 private:
  QString m_path;
  QByteArray m_contentType;
};

// A read-only, seekable device over a list of segments: in-memory bytes or devices made on demand.
// Only the segment being read has an open device, so files are read piece by piece.
class ConcatDevice final : public QIODevice {
 public:
  struct Segment {
    qint64 start = 0;
    qint64 length = 0;
    QByteArray bytes;
    std::function<QIODevice *(QObject *)> open;  // empty for in-memory segments
  };

  ConcatDevice(std::vector<Segment> segments, QObject *parent) : QIODevice(parent), m_segments(std::move(segments)) {
    qint64 start = 0;
    for (auto &segment : m_segments) {
      segment.start = start;
      start += segment.length;
    }
    m_total = start;
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  ~ConcatDevice() override { closeSource(); }

  [[nodiscard]] bool isSequential() const override { return false; }
  [[nodiscard]] qint64 size() const override { return m_total; }

  bool seek(qint64 pos) override {
    if (pos < 0 || pos > m_total) return false;
    if (!QIODevice::seek(pos)) return false;
    m_cursor = pos;
    m_index = 0;
    return true;
  }

 protected:
  qint64 readData(char *data, qint64 maxSize) override {
    qint64 done = 0;
    while (done < maxSize && m_cursor < m_total) {
      while (m_cursor >= m_segments[m_index].start + m_segments[m_index].length) ++m_index;
      const Segment &segment = m_segments[m_index];
      const qint64 offset = m_cursor - segment.start;
      const qint64 wanted = std::min(maxSize - done, segment.length - offset);
      qint64 got = 0;
      if (!segment.open) {
        std::memcpy(data + done, segment.bytes.constData() + offset, size_t(wanted));
        got = wanted;
      } else {
        if (!positionSource(m_index, offset)) return done > 0 ? done : -1;
        got = m_source->read(data + done, wanted);
        if (got <= 0) {
          setErrorString(QStringLiteral("a multipart part ended before its announced length"));
          closeSource();
          return done > 0 ? done : -1;
        }
        m_sourceOffset += got;
        if (m_sourceOffset == segment.length) closeSource();
      }
      done += got;
      m_cursor += got;
    }
    return done;
  }

  qint64 writeData(const char *, qint64) override { return -1; }

 private:
  bool positionSource(size_t index, qint64 offset) {
    if (m_source && m_sourceIndex == index && m_sourceOffset == offset) return true;
    const bool reusable = m_source && m_sourceIndex == index &&
                          (!m_source->isSequential() || offset > m_sourceOffset);
    if (!reusable) {
      closeSource();
      m_source = m_segments[index].open(this);
      if (!m_source || (!m_source->isOpen() && !m_source->open(QIODevice::ReadOnly))) {
        setErrorString(QStringLiteral("a multipart part cannot be opened"));
        closeSource();
        return false;
      }
      m_sourceIndex = index;
      m_sourceOffset = 0;
    }
    if (offset == m_sourceOffset) return true;
    if (!m_source->isSequential()) {
      if (!m_source->seek(m_source->pos() + (offset - m_sourceOffset))) return false;
      m_sourceOffset = offset;
      return true;
    }
    char scratch[16384];
    while (m_sourceOffset < offset) {
      const qint64 got = m_source->read(scratch, std::min<qint64>(sizeof scratch, offset - m_sourceOffset));
      if (got <= 0) return false;
      m_sourceOffset += got;
    }
    return true;
  }

  void closeSource() {
    delete m_source;
    m_source = nullptr;
    m_sourceIndex = size_t(-1);
    m_sourceOffset = 0;
  }

  std::vector<Segment> m_segments;
  qint64 m_total = 0;
  qint64 m_cursor = 0;
  size_t m_index = 0;
  QIODevice *m_source = nullptr;
  size_t m_sourceIndex = size_t(-1);
  qint64 m_sourceOffset = 0;
};

// Form-data header values: line breaks and quotes escaped the way browsers do.
QByteArray browserEncode(const QString &value) {
  QByteArray bytes = value.toUtf8();
  bytes.replace("\r\n", "%0D%0A");
  bytes.replace('\r', "%0D%0A");
  bytes.replace('\n', "%0D%0A");
  bytes.replace('"', "%22");
  return bytes;
}

bool isPlainAscii(const QString &value) {
  return std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80; });
}

QByteArray randomBoundary() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray boundary("veltro-boundary-");
  auto *random = QRandomGenerator::global();
  for (int i = 0; i < 32; ++i) boundary.append(kAlphabet[random->bounded(int(sizeof kAlphabet - 1))]);
  return boundary;
}

// ---------------------------------------------------------------------------------------------
// One call (with its redirects): the current reply, the time-outs and the scope's cancellation.

enum class AbortReason { None, Timeout, FirstByteTimeout, Cancelled };

class Exchange final : public QObject {
 public:
  Exchange(const HttpRequest &request, bool streaming)
      : m_timeout(request.timeout), m_firstByteTimeout(request.firstByteTimeout), m_streaming(streaming),
        m_uploadProgress(request.uploadProgress), m_downloadProgress(request.downloadProgress) {
    m_clock.start();
    m_totalTimer.setSingleShot(true);
    m_firstByteTimer.setSingleShot(true);
    connect(&m_totalTimer, &QTimer::timeout, this, [this] { abort(AbortReason::Timeout); });
    connect(&m_firstByteTimer, &QTimer::timeout, this, [this] { abort(AbortReason::FirstByteTimeout); });
    if (m_timeout.count() > 0) m_totalTimer.start(m_timeout);
    if (RequestScope *scope = request.scope.data()) {
      m_cancelledAtStart = scope->isCancelled();
      connect(scope, &RequestScope::cancelled, this, [this] { abort(AbortReason::Cancelled); });
    }
  }

  ~Exchange() override { releaseReply(); }

  [[nodiscard]] bool cancelledAtStart() const { return m_cancelledAtStart; }
  [[nodiscard]] QNetworkReply *reply() const { return m_reply; }
  [[nodiscard]] bool finished() const { return m_finished; }
  [[nodiscard]] bool headersArrived() const { return m_headersArrived; }
  [[nodiscard]] qint64 elapsedMs() const { return m_clock.elapsed(); }

  void attach(QNetworkReply *reply) {
    releaseReply();
    m_reply = reply;
    m_finished = false;
    m_headersArrived = false;
    m_tlsErrors = false;
    if (m_streaming) reply->setReadBufferSize(kStreamReadBuffer);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
      m_headersArrived = true;
      m_firstByteTimer.stop();
      wake();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] { wake(); });
    connect(reply, &QNetworkReply::finished, this, [this] {
      m_finished = true;
      m_firstByteTimer.stop();
      if (m_streamStarted) m_totalTimer.stop();
      wake();
    });
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &) { m_tlsErrors = true; });
    if (m_uploadProgress) {
      connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 done, qint64 total) {
        // Qt reports (0, 0) once more after the end of an upload, which would read as a reset.
        if (done == 0 && total == 0) return;
        try {
          m_uploadProgress(done, total);
        } catch (...) {
          qCWarning(lcHttp) << "Http: upload progress callback failed";
        }
      });
    }
    if (m_downloadProgress) {
      connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 done, qint64 total) {
        try {
          m_downloadProgress(done, total);
        } catch (...) {
          qCWarning(lcHttp) << "Http: download progress callback failed";
        }
      });
    }
    if (m_firstByteTimeout.count() > 0) m_firstByteTimer.start(m_firstByteTimeout);
    if (m_abortReason != AbortReason::None) reply->abort();
  }

  // From now on the answer is read as a stream: the total time-out ends with the body.
  void startStreaming() {
    m_streamStarted = true;
    if (m_finished) m_totalTimer.stop();
  }

  void abort(AbortReason reason) {
    if (m_abortReason == AbortReason::None) m_abortReason = reason;
    m_totalTimer.stop();
    m_firstByteTimer.stop();
    if (m_reply && !m_reply->isFinished()) {
      m_reply->abort();  // emits finished, which wakes the waiter
    } else {
      wake();
    }
  }

  // Suspends until the reply reports something (headers, data, its end) or the call is aborted.
  // The caller re-checks its condition afterwards; resumption is always from the event loop.
  auto next() {
    struct Awaiter {
      Exchange *exchange;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> handle) noexcept { exchange->m_waiter = handle; }
      void await_resume() const noexcept {}
    };
    return Awaiter{this};
  }

  // The failure of a time-out or cancellation, whatever the reply did.
  [[nodiscard]] std::optional<HttpError> abortFailure() const {
    switch (m_abortReason) {
      case AbortReason::None:
        return std::nullopt;
      case AbortReason::Timeout:
        return HttpError(HttpFailure::Timeout,
                         QStringLiteral("no complete answer within %1 ms").arg(m_timeout.count()),
                         QNetworkReply::OperationCanceledError);
      case AbortReason::FirstByteTimeout:
        return HttpError(HttpFailure::Timeout,
                         QStringLiteral("no answer began within %1 ms").arg(m_firstByteTimeout.count()),
                         QNetworkReply::OperationCanceledError);
      case AbortReason::Cancelled:
        return HttpError(HttpFailure::Cancelled, QStringLiteral("the request was cancelled"),
                         QNetworkReply::OperationCanceledError);
    }
    return std::nullopt;
  }

  // The failure of the current reply, if it failed; an answer with a status of any kind is not one.
  [[nodiscard]] std::optional<HttpError> failure() const {
    if (auto aborted = abortFailure()) return aborted;
    if (!m_reply) return HttpError(HttpFailure::Other, QStringLiteral("the network manager is gone"));
    const QNetworkReply::NetworkError error = m_reply->error();
    if (error == QNetworkReply::NoError) return std::nullopt;
    const bool hasStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (hasStatus && isStatusError(error)) return std::nullopt;
    QString message = m_reply->errorString();
    const QString address = m_reply->url().toString();
    if (!address.isEmpty()) message.replace(address, loggableUrl(m_reply->url()));
    return HttpError(classify(error), message, error);
  }

 private:
  // Errors that Qt reports for a complete answer with an error status.
  static bool isStatusError(QNetworkReply::NetworkError error) {
    switch (error) {
      case QNetworkReply::ContentAccessDenied:
      case QNetworkReply::ContentOperationNotPermittedError:
      case QNetworkReply::ContentNotFoundError:
      case QNetworkReply::AuthenticationRequiredError:
      case QNetworkReply::ContentReSendError:
      case QNetworkReply::ContentConflictError:
      case QNetworkReply::ContentGoneError:
      case QNetworkReply::UnknownContentError:
      case QNetworkReply::ProtocolInvalidOperationError:
      case QNetworkReply::InternalServerError:
      case QNetworkReply::OperationNotImplementedError:
      case QNetworkReply::ServiceUnavailableError:
      case QNetworkReply::UnknownServerError:
      case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
      default:
        return false;
    }
  }

  HttpFailure classify(QNetworkReply::NetworkError error) const {
    switch (error) {
      case QNetworkReply::SslHandshakeFailedError:
        return HttpFailure::Tls;
      case QNetworkReply::OperationCanceledError:
        return HttpFailure::Cancelled;
      case QNetworkReply::TooManyRedirectsError:
      case QNetworkReply::InsecureRedirectError:
        return HttpFailure::Redirect;
      case QNetworkReply::ConnectionRefusedError:
      case QNetworkReply::RemoteHostClosedError:
      case QNetworkReply::HostNotFoundError:
      case QNetworkReply::TimeoutError:
      case QNetworkReply::TemporaryNetworkFailureError:
      case QNetworkReply::NetworkSessionFailedError:
      case QNetworkReply::BackgroundRequestNotAllowedError:
      case QNetworkReply::UnknownNetworkError:
      case QNetworkReply::ProxyConnectionRefusedError:
      case QNetworkReply::ProxyConnectionClosedError:
      case QNetworkReply::ProxyNotFoundError:
      case QNetworkReply::ProxyTimeoutError:
      case QNetworkReply::UnknownProxyError:
      case QNetworkReply::ProtocolFailure:  // also an answer that stopped before its end
        return m_tlsErrors ? HttpFailure::Tls : HttpFailure::Socket;
      default:
        return m_tlsErrors ? HttpFailure::Tls : HttpFailure::Other;
    }
  }

  void wake() {
    if (!m_waiter) return;
    const std::coroutine_handle<> handle = std::exchange(m_waiter, nullptr);
    // Never resume inside the reply's signals or inside a scope's destructor.
    QTimer::singleShot(0, [handle] { handle.resume(); });
  }

  void releaseReply() {
    if (!m_reply) return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
  }

  std::chrono::milliseconds m_timeout;
  std::chrono::milliseconds m_firstByteTimeout;
  bool m_streaming = false;
  bool m_streamStarted = false;
  std::function<void(qint64, qint64)> m_uploadProgress;
  std::function<void(qint64, qint64)> m_downloadProgress;
  QElapsedTimer m_clock;
  QTimer m_totalTimer;
  QTimer m_firstByteTimer;
  QPointer<QNetworkReply> m_reply;
  bool m_finished = false;
  bool m_headersArrived = false;
  bool m_tlsErrors = false;
  bool m_cancelledAtStart = false;
  AbortReason m_abortReason = AbortReason::None;
  std::coroutine_handle<> m_waiter;
};

QNetworkReply *startReply(QNetworkAccessManager *manager, const HttpRequest &request, QObject *deviceParent,
                          HttpFailure bodyFailure) {
  QNetworkRequest req(request.url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  bool hasContentType = false;
  for (const auto &[name, value] : request.headers) {
    if (equalsIgnoringCase(name, "content-length")) continue;  // always the body's own length
    if (equalsIgnoringCase(name, "content-type")) hasContentType = true;
    req.setRawHeader(name, value);
  }
  {
    const QMutexLocker locker(&trustedMutex());
    if (!trustedCertificates().isEmpty() && request.url.scheme() == QLatin1String("https")) {
      QSslConfiguration configuration = req.sslConfiguration();
      configuration.addCaCertificates(trustedCertificates());
      req.setSslConfiguration(configuration);
    }
  }

  QIODevice *device = nullptr;
  if (request.body) {
    if (!hasContentType && !request.body->contentType().isEmpty()) {
      req.setRawHeader("Content-Type", request.body->contentType());
    }
    if (const auto size = request.body->size()) req.setHeader(QNetworkRequest::ContentLengthHeader, *size);
    device = request.body->open(deviceParent);
    if (!device) throw HttpError(bodyFailure, QStringLiteral("the request body cannot be read"));
  }

  const QByteArray &method = request.method;
  QNetworkReply *reply = nullptr;
  if (method == "GET" && !device) {
    reply = manager->get(req);
  } else if (method == "HEAD" && !device) {
    reply = manager->head(req);
  } else if (method == "DELETE" && !device) {
    reply = manager->deleteResource(req);
  } else if (method == "POST") {
    reply = device ? manager->post(req, device) : manager->post(req, QByteArray());
  } else if (method == "PUT") {
    reply = device ? manager->put(req, device) : manager->put(req, QByteArray());
  } else {
    reply = device ? manager->sendCustomRequest(req, method, device) : manager->sendCustomRequest(req, method);
  }
  if (device) device->setParent(reply);  // the device must live as long as the reply
  qCDebug(lcHttp).noquote() << "Http:" << method << loggableUrl(request.url);
  return reply;
}

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
  const QString scheme = a.scheme().toLower();
  const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
  return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(defaultPort) == b.port(defaultPort);
}

// The request that follows a redirect answer, or std::nullopt when the answer itself is returned.
// Throws HttpFailure::Redirect for a redirect that may be neither followed nor returned.
std::optional<HttpRequest> redirectRequest(const HttpRequest &current, int status, const QByteArray &location,
                                           int followed) {
  if (!isRedirectStatus(status) || location.trimmed().isEmpty()) return std::nullopt;
  const QUrl target = current.url.resolved(QUrl::fromEncoded(location.trimmed(), QUrl::TolerantMode));
  QString refusal;
  if (!target.isValid()) {
    refusal = QStringLiteral("the redirect location is invalid");
  } else if (!sameOrigin(current.url, target)) {
    refusal = QStringLiteral("a redirect to another origin is not followed");
  } else if (followed >= current.maxRedirects) {
    refusal = current.maxRedirects == 0 ? QStringLiteral("redirects are not followed")
                                        : QStringLiteral("too many redirects");
  }
  if (!refusal.isEmpty()) {
    if (current.returnRedirects) return std::nullopt;
    throw HttpError(HttpFailure::Redirect, refusal, QNetworkReply::InsecureRedirectError);
  }
  HttpRequest next = current;
  next.url = target;
  const bool toGet = (status == 303 && current.method != "HEAD") ||
                     ((status == 301 || status == 302) && current.method == "POST");
  if (toGet) {
    next.method = "GET";
    next.body.reset();
    next.headers.removeIf([](const std::pair<QByteArray, QByteArray> &header) {
      return equalsIgnoringCase(header.first, "content-type") || equalsIgnoringCase(header.first, "content-length") ||
             equalsIgnoringCase(header.first, "transfer-encoding");
    });
  }
  return next;
}

QByteArray reasonOf(QNetworkReply *reply) {
  return reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
}

int statusOf(QNetworkReply *reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString failureName(HttpFailure kind) {
  return HttpError(kind, QString()).typeName();
}

HttpClient *&threadClient() {
  thread_local HttpClient *client = nullptr;
  return client;
}

}  // namespace

// -----------------------------------------------------------------------------------------------

HttpError::HttpError(HttpFailure kind, const QString &message, QNetworkReply::NetworkError networkError)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message), m_networkError(networkError) {}

QString HttpError::typeName() const {
  switch (m_kind) {
    case HttpFailure::Socket:
      return QStringLiteral("SocketException");
    case HttpFailure::Tls:
      return QStringLiteral("HandshakeException");
    case HttpFailure::Timeout:
      return QStringLiteral("TimeoutException");
    case HttpFailure::Cancelled:
      return QStringLiteral("RequestCancelled");
    case HttpFailure::Redirect:
      return QStringLiteral("RedirectException");
    case HttpFailure::Other:
      break;
  }
  return QStringLiteral("ClientException");
}

std::shared_ptr<HttpBody> HttpBody::bytes(QByteArray data, QByteArray contentType) {
  return std::make_shared<BytesBody>(std::move(data), std::move(contentType));
}

std::shared_ptr<HttpBody> HttpBody::file(QString path, QByteArray contentType) {
  return std::make_shared<FileBody>(std::move(path), std::move(contentType));
}

std::shared_ptr<HttpBody> HttpBody::form(const QList<std::pair<QString, QString>> &fields) {
  return bytes(formEncode(fields), "application/x-www-form-urlencoded; charset=utf-8");
}

// -----------------------------------------------------------------------------------------------
// Multipart

struct MultipartBody::Part {
  QByteArray head;  // boundary line and part headers, through the blank line
  QByteArray data;  // fields and in-memory files
  QString path;     // files on disk
  qint64 streamLength = -1;
  std::function<QIODevice *(QObject *)> openDevice;

  [[nodiscard]] std::optional<qint64> contentLength() const {
    if (!path.isEmpty()) {
      const QFileInfo info(path);
      if (!info.isFile()) return std::nullopt;
      return info.size();
    }
    if (openDevice) return streamLength;
    return data.size();
  }
};

MultipartBody::MultipartBody() : m_boundary(randomBoundary()) {}

namespace {
QByteArray fileHead(const QByteArray &boundary, const QString &name, const QString &fileName,
                    const QByteArray &contentType) {
  QByteArray head = "--" + boundary + "\r\ncontent-type: " +
                    (contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType) +
                    "\r\ncontent-disposition: form-data; name=\"" + browserEncode(name) + '"';
  if (!fileName.isEmpty()) head += "; filename=\"" + browserEncode(fileName) + '"';
  head += "\r\n\r\n";
  return head;
}
}  // namespace

void MultipartBody::addField(const QString &name, const QString &value) {
  auto part = std::make_shared<Part>();
  part->head = "--" + m_boundary + "\r\ncontent-disposition: form-data; name=\"" + browserEncode(name) + '"';
  if (!isPlainAscii(value)) {
    part->head += "\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-transfer-encoding: binary";
  }
  part->head += "\r\n\r\n";
  part->data = value.toUtf8();
  m_parts.push_back(std::move(part));
}

void MultipartBody::addFile(const QString &name, const QString &fileName, const QString &path,
                            QByteArray contentType) {
  auto part = std::make_shared<Part>();
  part->head = fileHead(m_boundary, name, fileName, contentType);
  part->path = path;
  m_parts.push_back(std::move(part));
}

void MultipartBody::addBytes(const QString &name, const QString &fileName, QByteArray data, QByteArray contentType) {
  auto part = std::make_shared<Part>();
  part->head = fileHead(m_boundary, name, fileName, contentType);
  part->data = std::move(data);
  m_parts.push_back(std::move(part));
}

void MultipartBody::addStream(const QString &name, const QString &fileName, qint64 length,
                              std::function<QIODevice *(QObject *parent)> openDevice, QByteArray contentType) {
  auto part = std::make_shared<Part>();
  part->head = fileHead(m_boundary, name, fileName, contentType);
  part->streamLength = std::max<qint64>(0, length);
  part->openDevice = std::move(openDevice);
  m_parts.push_back(std::move(part));
}

QByteArray MultipartBody::contentType() const {
  return "multipart/form-data; boundary=" + m_boundary;
}

std::optional<qint64> MultipartBody::size() const {
  qint64 total = 0;
  for (const auto &part : m_parts) {
    const auto length = part->contentLength();
    if (!length) return std::nullopt;
    total += part->head.size() + *length + 2;
  }
  return total + m_boundary.size() + 6;  // "--" boundary "--\r\n"
}

QIODevice *MultipartBody::open(QObject *parent) {
  std::vector<ConcatDevice::Segment> segments;
  QByteArray framing;  // in-memory bytes are merged until the next streamed part
  const auto flushFraming = [&] {
    if (framing.isEmpty()) return;
    ConcatDevice::Segment segment;
    segment.length = framing.size();
    segment.bytes = std::exchange(framing, QByteArray());
    segments.push_back(std::move(segment));
  };
  for (const auto &part : m_parts) {
    framing += part->head;
    if (!part->path.isEmpty()) {
      const QFileInfo info(part->path);
      if (!info.isFile() || !info.isReadable()) return nullptr;
      flushFraming();
      ConcatDevice::Segment segment;
      segment.length = info.size();
      segment.open = [path = part->path](QObject *owner) -> QIODevice * { return new QFile(path, owner); };
      segments.push_back(std::move(segment));
    } else if (part->openDevice) {
      flushFraming();
      ConcatDevice::Segment segment;
      segment.length = part->streamLength;
      segment.open = part->openDevice;
      segments.push_back(std::move(segment));
    } else {
      framing += part->data;
    }
    framing += "\r\n";
  }
  framing += "--" + m_boundary + "--\r\n";
  flushFraming();
  return new ConcatDevice(std::move(segments), parent);
}

// -----------------------------------------------------------------------------------------------

RequestScope::RequestScope(QObject *parent) : QObject(parent) {}

RequestScope::~RequestScope() {
  cancelAll();
}

void RequestScope::cancelAll() {
  m_cancelled = true;
  Q_EMIT cancelled();
}

void HttpRequest::setHeader(QByteArray name, QByteArray value) {
  bool replaced = false;
  for (auto it = headers.begin(); it != headers.end();) {
    if (!equalsIgnoringCase(it->first, name)) {
      ++it;
    } else if (!replaced) {
      *it = {name, value};
      replaced = true;
      ++it;
    } else {
      it = headers.erase(it);
    }
  }
  if (!replaced) headers.emplaceBack(std::move(name), std::move(value));
}

QByteArray HttpResponse::header(QByteArrayView name) const {
  return findHeader(headers, name);
}

std::optional<QString> HttpResponse::decodedText() const {
  return decodeText(body, contentType());
}

std::optional<QString> decodeText(const QByteArray &body, QByteArrayView contentType) {
  const QList<QByteArray> parts = contentType.toByteArray().split(';');
  const QByteArray mediaType = parts.value(0).trimmed().toLower();
  QByteArray charset;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray parameter = parts[i].trimmed();
    const qsizetype equals = parameter.indexOf('=');
    if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset") continue;
    charset = parameter.mid(equals + 1).trimmed();
    if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) charset = charset.mid(1, charset.size() - 2);
    break;
  }
  constexpr auto kFlags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
  std::optional<QStringDecoder> decoder;
  if (!charset.isEmpty()) {
    QStringDecoder named(charset.constData(), kFlags);
    if (named.isValid()) decoder.emplace(std::move(named));
  } else if (mediaType == "application/json") {
    decoder.emplace(QStringDecoder::Utf8, kFlags);
  }
  if (!decoder) return QString::fromLatin1(body);
  QString text = decoder->decode(body);
  if (decoder->hasError()) return std::nullopt;
  return text;
}

QByteArray formEncode(const QList<std::pair<QString, QString>> &fields) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto encode = [](QByteArray &out, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    for (const char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_' || c == '~') {
        out.append(char(c));
      } else if (c == ' ') {
        out.append('+');
      } else {
        out.append('%');
        out.append(kHex[c >> 4]);
        out.append(kHex[c & 0xF]);
      }
    }
  };
  QByteArray out;
  for (const auto &[key, value] : fields) {
    if (!out.isEmpty()) out.append('&');
    encode(out, key);
    out.append('=');
    encode(out, value);
  }
  return out;
}

// -----------------------------------------------------------------------------------------------
// Streams

struct HttpStream::Private {
  explicit Private(const HttpRequest &request) : exchange(std::make_unique<Exchange>(request, true)) {}
  std::unique_ptr<Exchange> exchange;
  bool closed = false;  // the HttpStream object is gone
};

namespace {

// The reading coroutine holds the shared state, never the HttpStream, which may die meanwhile.
QCoro::Task<std::optional<QByteArray>> readPiece(std::shared_ptr<HttpStream::Private> d) {
  Exchange &exchange = *d->exchange;
  for (;;) {
    if (d->closed) throw HttpError(HttpFailure::Cancelled, QStringLiteral("the stream was closed"));
    if (auto aborted = exchange.abortFailure()) throw *aborted;
    QNetworkReply *reply = exchange.reply();
    if (!reply) throw HttpError(HttpFailure::Other, QStringLiteral("the network manager is gone"));
    if (const qint64 available = reply->bytesAvailable(); available > 0) {
      co_return reply->read(std::min(available, kMaxStreamPiece));
    }
    if (exchange.finished()) {
      if (auto failure = exchange.failure()) throw *failure;
      co_return std::nullopt;
    }
    co_await exchange.next();
  }
}

QCoro::Task<QByteArray> readRest(std::shared_ptr<HttpStream::Private> d) {
  QByteArray all;
  while (auto piece = co_await readPiece(d)) all += *piece;
  co_return all;
}

}  // namespace

HttpStream::HttpStream(std::shared_ptr<Private> d) : d(std::move(d)) {}

HttpStream::~HttpStream() {
  if (!d) return;
  d->closed = true;
  d->exchange->abort(AbortReason::Cancelled);
}

QByteArray HttpStream::header(QByteArrayView name) const {
  return findHeader(m_headers, name);
}

QCoro::Task<std::optional<QByteArray>> HttpStream::read() {
  return readPiece(d);
}

QCoro::Task<QByteArray> HttpStream::readAll() {
  return readRest(d);
}

void HttpStream::abort() {
  d->exchange->abort(AbortReason::Cancelled);
}

// -----------------------------------------------------------------------------------------------
// Client

HttpClient::HttpClient() : m_manager(new QNetworkAccessManager) {
  m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  m_manager->setAutoDeleteReplies(false);
}

HttpClient::~HttpClient() {
  delete m_manager;
}

HttpClient &HttpClient::shared() {
  HttpClient *&client = threadClient();
  if (!client) {
    client = new HttpClient();
    QCoreApplication *app = QCoreApplication::instance();
    QThread *thread = QThread::currentThread();
    if (app && thread == app->thread()) {
      // Freed while the application object still exists, before Qt's own teardown.
      qAddPostRoutine([] {
        delete threadClient();
        threadClient() = nullptr;
      });
    } else {
      QObject::connect(
          thread, &QThread::finished, client->m_manager,
          [] {
            delete threadClient();
            threadClient() = nullptr;
          },
          Qt::DirectConnection);
    }
  }
  return *client;
}

void HttpClient::addTrustedCertificates(const QList<QSslCertificate> &certificates) {
  const QMutexLocker locker(&trustedMutex());
  for (const QSslCertificate &certificate : certificates) {
    if (!trustedCertificates().contains(certificate)) trustedCertificates().append(certificate);
  }
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  const QPointer<QNetworkAccessManager> manager = m_manager;
  Exchange exchange(request, false);
  if (exchange.cancelledAtStart()) {
    throw HttpError(HttpFailure::Cancelled, QStringLiteral("the request was cancelled"),
                    QNetworkReply::OperationCanceledError);
  }
  HttpRequest current = std::move(request);
  int followed = 0;
  for (;;) {
    if (!manager) throw HttpError(HttpFailure::Other, QStringLiteral("the network manager is gone"));
    exchange.attach(startReply(manager, current, &exchange, followed == 0 ? HttpFailure::Other : HttpFailure::Redirect));
    while (!exchange.finished()) co_await exchange.next();
    if (auto failure = exchange.failure()) {
      qCDebug(lcHttp).noquote() << "Http:" << current.method << loggableUrl(current.url) << "failed:"
                                << failureName(failure->kind()) << "after" << exchange.elapsedMs() << "ms";
      throw *failure;
    }
    QNetworkReply *reply = exchange.reply();
    HttpResponse response;
    response.status = statusOf(reply);
    response.reasonPhrase = reasonOf(reply);
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    response.url = current.url;
    auto next = redirectRequest(current, response.status, response.header("location"), followed);
    if (!next) {
      qCDebug(lcHttp).noquote() << "Http:" << current.method << loggableUrl(current.url) << "->" << response.status
                                << "in" << exchange.elapsedMs() << "ms";
      co_return response;
    }
    qCDebug(lcHttp).noquote() << "Http:" << current.method << loggableUrl(current.url) << "->" << response.status
                              << "redirect followed";
    current = std::move(*next);
    ++followed;
  }
}

QCoro::Task<std::unique_ptr<HttpStream>> HttpClient::open(HttpRequest request) {
  const QPointer<QNetworkAccessManager> manager = m_manager;
  auto d = std::make_shared<HttpStream::Private>(request);
  Exchange &exchange = *d->exchange;
  if (exchange.cancelledAtStart()) {
    throw HttpError(HttpFailure::Cancelled, QStringLiteral("the request was cancelled"),
                    QNetworkReply::OperationCanceledError);
  }
  HttpRequest current = std::move(request);
  int followed = 0;
  for (;;) {
    if (!manager) throw HttpError(HttpFailure::Other, QStringLiteral("the network manager is gone"));
    exchange.attach(startReply(manager, current, &exchange, followed == 0 ? HttpFailure::Other : HttpFailure::Redirect));
    while (!exchange.headersArrived() && !exchange.finished()) co_await exchange.next();
    if (auto failure = exchange.failure()) {
      qCDebug(lcHttp).noquote() << "Http:" << current.method << loggableUrl(current.url) << "failed:"
                                << failureName(failure->kind()) << "after" << exchange.elapsedMs() << "ms";
      throw *failure;
    }
    QNetworkReply *reply = exchange.reply();
    auto next = redirectRequest(current, statusOf(reply), reply->rawHeader("location"), followed);
    if (!next) break;
    current = std::move(*next);
    ++followed;
  }
  exchange.startStreaming();
  QNetworkReply *reply = exchange.reply();
  std::unique_ptr<HttpStream> stream(new HttpStream(d));
  stream->m_status = statusOf(reply);
  stream->m_reasonPhrase = reasonOf(reply);
  stream->m_headers = reply->rawHeaderPairs();
  stream->m_url = current.url;
  qCDebug(lcHttp).noquote() << "Http:" << current.method << loggableUrl(current.url) << "->" << stream->m_status
                            << "stream opened in" << exchange.elapsedMs() << "ms";
  co_return stream;
}

}  // namespace veltro::net
