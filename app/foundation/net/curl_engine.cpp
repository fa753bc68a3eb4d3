#include "foundation/net/curl_engine.h"

#include "foundation/net/web_links.h"

#include <QFile>
#include <QHostAddress>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <mutex>

namespace veltro::net {

namespace {

Q_LOGGING_CATEGORY(lcCurl, "veltro.http")

// Request bodies are pulled in blocks this large: few turns of the event loop per mebibyte, and
// one block is read and sent well within a frame.
constexpr long kUploadBuffer = 512 << 10;
// libcurl reads the socket in blocks this large. When an answer pauses, libcurl keeps a copy of
// the rest of the block, so it stays below the size where every copy is fresh memory.
constexpr long kReceiveBuffer = 100 << 10;
// A stream keeps at most this much unread; the transfer pauses until the reader catches up.
constexpr qint64 kStreamReadBuffer = 4 << 20;
// Small chunks of a stream are merged up to this size before they are handed out.
constexpr qint64 kMergedChunk = 64 << 10;
// Bulk answers come in writes of 16 KiB: they are gathered in buffers this large, which are
// filled again once the reader dropped them (fresh memory costs a page fault per page).
constexpr qsizetype kBulkBuffer = 256 << 10;
constexpr qsizetype kBulkWrite = 8 << 10;
constexpr size_t kSpareBuffers = 24;
// At most about this much is received in one turn of the event loop, over all answers: libcurl
// otherwise goes on reading as long as the socket has data, and a fast peer keeps it busy for
// tens of milliseconds.
constexpr qint64 kTurnBudget = 1 << 20;
// How long a proxy lookup is reused for the same origin.
constexpr qint64 kProxyCacheMs = 10000;

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b) {
  return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

// --- Certificates trusted in addition to the system's (tests) --------------------------------

QMutex &trustMutex() {
  static QMutex mutex;
  return mutex;
}

QList<QSslCertificate> &extraCertificates() {
  static QList<QSslCertificate> certificates;
  return certificates;
}

// The system's bundle followed by the extra certificates; empty when there are no extras. libcurl
// takes a bundle instead of the system's store, so the system's certificates go in too.
QByteArray &trustBundle() {
  static QByteArray bundle;
  return bundle;
}

QByteArray systemBundle() {
  QByteArray path;
#if LIBCURL_VERSION_NUM >= 0x075400
  if (CURL *probe = curl_easy_init()) {
    char *defaultPath = nullptr;
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &defaultPath) == CURLE_OK && defaultPath) path = defaultPath;
    curl_easy_cleanup(probe);
  }
#endif
  if (path.isEmpty()) return {};
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// --- Failures --------------------------------------------------------------------------------

HttpFailure classify(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return HttpFailure::Tls;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:  // libcurl's own connect time-out, not the request's
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:  // the answer stopped before its end
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_PROXY:
      return HttpFailure::Socket;
    default:
      return HttpFailure::Other;
  }
}

}  // namespace

void trustInAddition(const QList<QSslCertificate> &certificates) {
  initialiseCurl();
  const QMutexLocker locker(&trustMutex());
  bool changed = false;
  for (const QSslCertificate &certificate : certificates) {
    if (!extraCertificates().contains(certificate)) {
      extraCertificates().append(certificate);
      changed = true;
    }
  }
  if (!changed) return;
  QByteArray bundle = systemBundle();
  for (const QSslCertificate &certificate : extraCertificates()) bundle += '\n' + certificate.toPem();
  trustBundle() = bundle;
}

// -----------------------------------------------------------------------------------------------
// Engine

// The two notifiers of one socket; a child of the engine, so none outlives it.
class CurlTransport::SocketWatch final : public QObject {
 public:
  SocketWatch(CurlTransport *engine, curl_socket_t socket)
      : QObject(engine),
        m_read(qintptr(socket), QSocketNotifier::Read, this),
        m_write(qintptr(socket), QSocketNotifier::Write, this) {
    m_read.setEnabled(false);
    m_write.setEnabled(false);
    connect(&m_read, &QSocketNotifier::activated, engine, [engine, socket] { engine->act(socket, CURL_CSELECT_IN); });
    connect(&m_write, &QSocketNotifier::activated, engine, [engine, socket] { engine->act(socket, CURL_CSELECT_OUT); });
  }

  void watch(int what) {
    m_read.setEnabled((what & CURL_POLL_IN) != 0);
    m_write.setEnabled((what & CURL_POLL_OUT) != 0);
  }

 private:
  QSocketNotifier m_read;
  QSocketNotifier m_write;
};

CurlTransport::CurlTransport() {
  initialiseCurl();
  m_multi = curl_multi_init();
  curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlTransport::onSocket);
  curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlTransport::onTimer);
  curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
  curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, 32L);
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlTransport::~CurlTransport() {
  m_timer.stop();
  for (CurlTransfer *transfer : std::exchange(m_running, {})) {
    curl_multi_remove_handle(m_multi, transfer->m_easy);
    transfer->m_inMulti = false;
    transfer->lose();
  }
  m_inCurl = true;  // the cleanup closes pooled connections through onSocket
  curl_multi_cleanup(m_multi);
  m_multi = nullptr;
}

std::unique_ptr<Transfer> CurlTransport::createTransfer(TransferListener *listener, bool streaming) {
  return std::make_unique<CurlTransfer>(this, listener, streaming);
}

void CurlTransport::add(CurlTransfer *transfer) {
  Q_ASSERT(!m_inCurl);
  const CURLMcode code = curl_multi_add_handle(m_multi, transfer->m_easy);
  if (code != CURLM_OK) {
    throw HttpError(HttpFailure::Other,
                    QStringLiteral("the request could not be started: %1").arg(QString::fromUtf8(curl_multi_strerror(code))));
  }
  transfer->m_inMulti = true;
  m_running.insert(transfer);
}

void CurlTransport::remove(CurlTransfer *transfer) {
  Q_ASSERT(!m_inCurl);
  std::erase(m_yielded, transfer);
  if (!transfer->m_inMulti) return;
  curl_multi_remove_handle(m_multi, transfer->m_easy);
  transfer->m_inMulti = false;
  m_running.erase(transfer);
}

bool CurlTransport::turnExhausted() const { return m_inCurl && m_turnBytes >= kTurnBudget; }

void CurlTransport::yieldTurn(CurlTransfer *transfer) {
  if (std::find(m_yielded.begin(), m_yielded.end(), transfer) == m_yielded.end()) m_yielded.push_back(transfer);
}

void CurlTransport::resumeYielded() {
  for (CurlTransfer *transfer : std::exchange(m_yielded, {})) {
    // A stream whose reader is behind is resumed by the reader instead.
    if (transfer->m_streaming && transfer->m_buffered >= kStreamReadBuffer) continue;
    resume(transfer);
  }
}

void CurlTransport::resume(CurlTransfer *transfer) {
  Q_ASSERT(!m_inCurl);
  if (!transfer->m_inMulti || !transfer->m_paused) return;
  transfer->m_paused = false;
  curl_easy_pause(transfer->m_easy, CURLPAUSE_CONT);
}

ProxyChoice CurlTransport::proxyFor(const QUrl &url) {
  const QString host = url.host();
  const QHostAddress address(host);
  // A loopback address is this machine's own: a proxy elsewhere cannot reach it.
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || address.isLoopback()) return {};
  const QString origin = url.scheme().toLower() + QStringLiteral("://") + host.toLower() + u':' + QString::number(url.port());
  if (const auto cached = m_proxies.constFind(origin);
      cached != m_proxies.constEnd() && cached->age.isValid() && cached->age.elapsed() < kProxyCacheMs) {
    return cached->choice;
  }
  ProxyChoice choice;
  for (const QNetworkProxy &proxy : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url))) {
    QByteArray scheme;
    switch (proxy.type()) {
      case QNetworkProxy::NoProxy:
        break;
      case QNetworkProxy::HttpProxy:
      case QNetworkProxy::HttpCachingProxy:
        scheme = "http";
        break;
      case QNetworkProxy::Socks5Proxy:
        scheme = "socks5h";  // names are resolved by the proxy, as the system would
        break;
      default:
        continue;  // not usable for HTTP: try the next one
    }
    if (!scheme.isEmpty()) {
      QUrl proxyUrl;
      proxyUrl.setScheme(QString::fromLatin1(scheme));
      proxyUrl.setHost(proxy.hostName());
      proxyUrl.setPort(proxy.port());
      choice.url = proxyUrl.toEncoded();
      choice.user = proxy.user().toUtf8();
      choice.password = proxy.password().toUtf8();
    }
    break;
  }
  CachedProxy &entry = m_proxies[origin];
  entry.choice = choice;
  entry.age.start();
  return choice;
}

int CurlTransport::onSocket(CURL *, curl_socket_t socket, int what, void *enginePointer, void *watchPointer) {
  auto *engine = static_cast<CurlTransport *>(enginePointer);
  auto *watch = static_cast<SocketWatch *>(watchPointer);
  if (what == CURL_POLL_REMOVE) {
    if (watch) {
      watch->watch(0);
      watch->deleteLater();  // its notifier's signal may be running right now
    }
    return 0;
  }
  if (!watch) {
    watch = new SocketWatch(engine, socket);
    curl_multi_assign(engine->m_multi, socket, watch);
  }
  watch->watch(what);
  return 0;
}

int CurlTransport::onTimer(CURLM *, long timeoutMs, void *enginePointer) {
  auto *engine = static_cast<CurlTransport *>(enginePointer);
  if (timeoutMs < 0) {
    engine->m_timer.stop();
  } else {
    engine->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
  }
  return 0;
}

void CurlTransport::act(curl_socket_t socket, int flags) {
  if (!m_multi || m_inCurl) return;
  int running = 0;
  m_turnBytes = 0;
  m_inCurl = true;
  curl_multi_socket_action(m_multi, socket, flags, &running);
  m_inCurl = false;
  collectFinished();
  // Resumed at once: libcurl hands over the bytes it held and asks for a new turn (a zero timer),
  // so whatever else waits on the event loop runs first.
  resumeYielded();
}

void CurlTransport::collectFinished() {
  int left = 0;
  while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL *easy = message->easy_handle;
    const CURLcode result = message->data.result;
    CurlTransfer *transfer = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
    // Done transfers leave the multi handle at once; their connection is back in the pool.
    curl_multi_remove_handle(m_multi, easy);
    if (!transfer) continue;
    transfer->m_inMulti = false;
    m_running.erase(transfer);
    std::erase(m_yielded, transfer);
    transfer->finished(result);
  }
}

// -----------------------------------------------------------------------------------------------
// CurlTransfer

CurlTransfer::CurlTransfer(CurlTransport *engine, TransferListener *listener, bool streaming)
    : m_engine(engine), m_listener(listener), m_streaming(streaming) {}

CurlTransfer::~CurlTransfer() {
  if (m_inMulti && m_engine) m_engine->remove(this);
  if (m_easy) curl_easy_cleanup(m_easy);
  if (m_requestHeaders) curl_slist_free_all(m_requestHeaders);
}

// One libcurl option after another, in the order the transfer needs them.
void CurlTransfer::start(const HttpRequest &request, HttpFailure bodyFailure) {  // NOLINT(readability-function-size)
  CurlTransport *engine = m_engine.data();
  if (!engine) throw HttpError(HttpFailure::Other, QStringLiteral("the network client is gone"));
  m_easy = curl_easy_init();
  if (!m_easy) throw HttpError(HttpFailure::Other, QStringLiteral("the request could not be started"));
  CURL *e = m_easy;
  const auto set = [e](CURLoption option, auto value) { curl_easy_setopt(e, option, value); };

  set(CURLOPT_PRIVATE, this);
  set(CURLOPT_ERRORBUFFER, m_errorText);
  set(CURLOPT_NOSIGNAL, 1L);
  const QByteArray url = request.url.toEncoded();
  set(CURLOPT_URL, url.constData());
  set(CURLOPT_PATH_AS_IS, 1L);  // the path exactly as the caller's address has it
#if LIBCURL_VERSION_NUM >= 0x075500
  set(CURLOPT_PROTOCOLS_STR, "http,https");
#else
  set(CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are the client's decision
  set(CURLOPT_TCP_NODELAY, 1L);
  set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
#if defined(Q_OS_WIN)
  set(CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
  {
    const QMutexLocker locker(&trustMutex());
    if (!trustBundle().isEmpty() && request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
      curl_blob blob{trustBundle().data(), size_t(trustBundle().size()), CURL_BLOB_COPY};
      set(CURLOPT_CAINFO_BLOB, &blob);
    }
  }
  const ProxyChoice proxy = engine->proxyFor(request.url);
  set(CURLOPT_PROXY, proxy.url.constData());  // "" also keeps libcurl from reading proxy variables
  if (!proxy.user.isEmpty()) {
    set(CURLOPT_PROXYUSERNAME, proxy.user.constData());
    set(CURLOPT_PROXYPASSWORD, proxy.password.constData());
  }
  if (request.publicAddressesOnly && proxy.url.isEmpty()) {
    set(CURLOPT_OPENSOCKETFUNCTION, &CurlTransfer::onOpenSocket);
    set(CURLOPT_OPENSOCKETDATA, this);
  }
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  set(CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
  if (request.uploadProgress || request.downloadProgress) {
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    set(CURLOPT_XFERINFODATA, this);
  }
  m_maxAnswerSize = m_streaming ? 0 : std::max<qint64>(0, request.maxAnswerSize);

  // Headers in the caller's order. libcurl's own Accept, Expect and default Content-Type are left
  // out (an empty "Name:"): callers say what they send and accept, and Expect would cost a round
  // trip before every large body.
  bool hasContentType = false;
  bool hasAccept = false;
  bool hasAcceptEncoding = false;
  bool hasRange = false;
  const auto append = [this](const QByteArray &line) {
    m_requestHeaders = curl_slist_append(m_requestHeaders, line.constData());
  };
  for (const auto &[name, value] : request.headers) {
    if (equalsIgnoringCase(name, "content-length") || equalsIgnoringCase(name, "expect")) continue;
    if (equalsIgnoringCase(name, "content-type")) hasContentType = true;
    if (equalsIgnoringCase(name, "accept")) hasAccept = true;
    if (equalsIgnoringCase(name, "accept-encoding")) hasAcceptEncoding = true;
    if (equalsIgnoringCase(name, "range")) hasRange = true;
    append(value.isEmpty() ? name + ';' : name + ": " + value);  // "Name;" sends an empty value
  }
  const QByteArray bodyType = request.body ? request.body->contentType() : QByteArray();
  if (!hasContentType) append(bodyType.isEmpty() ? QByteArray("Content-Type:") : "Content-Type: " + bodyType);
  if (!hasAccept) append("Accept:");
  append("Expect:");
  set(CURLOPT_HTTPHEADER, m_requestHeaders);
  // Compressed answers are accepted and decoded, except for byte ranges, whose offsets are of the
  // stored bytes.
  if (!hasAcceptEncoding && !hasRange) set(CURLOPT_ACCEPT_ENCODING, "");

  const QByteArray &method = request.method;
  if (request.body) {
    if (const QByteArray *bytes = request.body->bytesInMemory()) {
      m_bodyBytes = *bytes;  // shared, not copied; libcurl sends straight from it
      m_uploadTotal = m_bodyBytes.size();
      set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_bodyBytes.size()));
      set(CURLOPT_POSTFIELDS, m_bodyBytes.constData());
      if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.constData());
    } else {
      m_device = request.body->open(&m_deviceOwner);
      if (!m_device) throw HttpError(bodyFailure, QStringLiteral("the request body cannot be read"));
      m_bodySize = request.body->size().value_or(-1);
      m_uploadTotal = m_bodySize;
      set(CURLOPT_UPLOAD, 1L);
      set(CURLOPT_INFILESIZE_LARGE, curl_off_t(m_bodySize));  // -1: chunked
      set(CURLOPT_READFUNCTION, &CurlTransfer::onRead);
      set(CURLOPT_READDATA, this);
      set(CURLOPT_SEEKFUNCTION, &CurlTransfer::onSeek);
      set(CURLOPT_SEEKDATA, this);
      set(CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
      if (method != "PUT") set(CURLOPT_CUSTOMREQUEST, method.constData());
    }
  } else if (method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
    m_noBody = true;
  } else if (method == "POST" || method == "PUT") {
    // An empty body with "Content-Length: 0", as POST and PUT always carry one.
    m_uploadTotal = 0;
    set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
    set(CURLOPT_POSTFIELDS, "");
    if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.constData());
  } else {
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_CUSTOMREQUEST, method.constData());
  }
  engine->add(this);
}

void CurlTransfer::stop() {
  if (m_inMulti && m_engine) m_engine->remove(this);
}

std::optional<HttpError> CurlTransfer::failure() const {
  if (m_lost) return HttpError(HttpFailure::Other, QStringLiteral("the network client is gone"));
  if (!m_done || m_result == CURLE_OK) return std::nullopt;
  if (m_bodyFailed) return HttpError(HttpFailure::Other, QStringLiteral("the request body cannot be read"));
  if (m_tooLarge) {
    return HttpError(HttpFailure::Other,
                     QStringLiteral("the answer is larger than %1 bytes").arg(m_maxAnswerSize));
  }
  QString message = QString::fromUtf8(m_errorText).trimmed();
  if (message.isEmpty()) message = QString::fromUtf8(curl_easy_strerror(m_result));
  return HttpError(classify(m_result), message);
}

std::optional<QByteArray> CurlTransfer::takeChunk(qint64 maxSize) {
  if (m_chunks.empty()) return std::nullopt;
  QByteArray chunk = std::move(m_chunks.front());
  m_chunks.pop_front();
  // Many small chunks (a slow sender, small TLS records) go out as one.
  while (chunk.size() < kMergedChunk && !m_chunks.empty() && chunk.size() + m_chunks.front().size() <= maxSize) {
    chunk += m_chunks.front();
    m_chunks.pop_front();
  }
  m_buffered -= chunk.size();
  // Bulk buffers are shared with the reader and taken back for new bytes once it dropped them.
  if (chunk.capacity() >= kBulkBuffer && m_spares.size() < kSpareBuffers) m_spares.push_back(chunk);
  if (m_paused && m_buffered <= kStreamReadBuffer / 2 && m_engine) m_engine->resume(this);
  return chunk;
}

curl_socket_t CurlTransfer::onOpenSocket(void *, curlsocktype, struct curl_sockaddr *address) {
  // The address the name resolved to, before anything is sent to it.
  if (!address || !isPublicInternetAddress(QHostAddress(&address->addr))) {
    qCInfo(lcCurl) << "connection to an address outside the public internet refused";
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

size_t CurlTransfer::onHeader(char *data, size_t size, size_t count, void *self) {
  auto *transfer = static_cast<CurlTransfer *>(self);
  const size_t length = size * count;
  QByteArrayView line(data, qsizetype(length));
  while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r')) line.chop(1);
  if (transfer->m_headersDone) return length;  // trailers of a chunked answer
  if (line.startsWith("HTTP/")) {
    // A new status line: the headers of an interim (1xx) answer before it are dropped.
    transfer->m_headers.clear();
    transfer->m_contentLength = -1;
    const qsizetype firstSpace = line.indexOf(' ');
    QByteArrayView rest = firstSpace < 0 ? QByteArrayView() : line.sliced(firstSpace + 1).trimmed();
    const qsizetype secondSpace = rest.indexOf(' ');
    transfer->m_status = (secondSpace < 0 ? rest : rest.first(secondSpace)).toInt();
    transfer->m_reason = secondSpace < 0 ? QByteArray() : rest.sliced(secondSpace + 1).trimmed().toByteArray();
    return length;
  }
  if (line.isEmpty()) {
    if (transfer->m_status >= 100 && transfer->m_status < 200) return length;  // interim answer
    return transfer->headersComplete() ? length : 0;
  }
  transfer->addHeader(line);
  return length;
}

void CurlTransfer::addHeader(QByteArrayView line) {
  if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded line continues the previous value.
    if (!m_headers.isEmpty()) m_headers.back().second += ' ' + line.trimmed().toByteArray();
    return;
  }
  const qsizetype colon = line.indexOf(':');
  if (colon <= 0) return;
  const QByteArrayView name = line.first(colon).trimmed();
  const QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
  if (equalsIgnoringCase(name, "content-length")) {
    bool ok = false;
    const qint64 length = value.toLongLong(&ok);
    if (ok && length >= 0) m_contentLength = length;
  }
  // Repeated headers are joined into the first, as the earlier transport reported them.
  for (auto &[key, existing] : m_headers) {
    if (equalsIgnoringCase(key, name)) {
      existing += equalsIgnoringCase(name, "set-cookie") ? QByteArray("\n") : QByteArray(", ");
      existing += value;
      return;
    }
  }
  m_headers.emplaceBack(name.toByteArray(), value);
}

bool CurlTransfer::headersComplete() {
  m_headersDone = true;
  const bool bodiless = m_noBody || m_status == 204 || m_status == 304;
  if (m_maxAnswerSize > 0 && !bodiless && m_contentLength > m_maxAnswerSize) {
    m_tooLarge = true;
    return false;
  }
  if (!m_streaming && !bodiless && m_contentLength > 0) m_body.reserve(m_contentLength);
  m_listener->transferHeadersArrived();
  return true;
}

size_t CurlTransfer::onBody(char *data, size_t size, size_t count, void *self) {
  auto *transfer = static_cast<CurlTransfer *>(self);
  const size_t length = size * count;
  CurlTransport *engine = transfer->m_engine.data();
  const bool readerFull = transfer->m_streaming && transfer->m_buffered >= kStreamReadBuffer;
  if (readerFull || (engine && engine->turnExhausted())) {
    // libcurl keeps these bytes and offers them again once resumed.
    transfer->m_paused = true;
    if (!readerFull && engine) engine->yieldTurn(transfer);
    return CURL_WRITEFUNC_PAUSE;
  }
  if (engine) engine->countReceived(qint64(length));
  if (transfer->m_streaming) {
    transfer->keepChunk(data, qsizetype(length));
    transfer->m_buffered += qint64(length);
    transfer->m_downloaded += qint64(length);
    transfer->m_listener->transferDataArrived();
    return length;
  }
  if (transfer->m_maxAnswerSize > 0 && transfer->m_body.size() + qint64(length) > transfer->m_maxAnswerSize) {
    transfer->m_tooLarge = true;
    return 0;  // fails the transfer with a write error
  }
  transfer->m_body.append(data, qsizetype(length));
  transfer->m_downloaded += qint64(length);
  return length;
}

void CurlTransfer::keepChunk(const char *data, qsizetype length) {
  if (!m_chunks.empty()) {
    QByteArray &last = m_chunks.back();
    if (last.capacity() - last.size() >= length) {
      last.append(data, length);
      return;
    }
  }
  QByteArray chunk;
  if (length >= kBulkWrite) {
    for (QByteArray &spare : m_spares) {
      if (spare.isDetached()) {
        chunk = std::move(spare);
        chunk.resize(0);  // keeps the capacity
        break;
      }
    }
    std::erase_if(m_spares, [](const QByteArray &spare) { return spare.isNull(); });
    if (chunk.capacity() < length) chunk.reserve(std::max(length, kBulkBuffer));
  }
  chunk.append(data, length);
  m_chunks.push_back(std::move(chunk));
}

size_t CurlTransfer::onRead(char *buffer, size_t size, size_t count, void *self) {
  auto *transfer = static_cast<CurlTransfer *>(self);
  const qint64 wanted = qint64(size * count);
  const qint64 got = transfer->m_device->read(buffer, wanted);
  const bool endedEarly = got == 0 && transfer->m_bodySize >= 0 && transfer->m_bodyRead < transfer->m_bodySize;
  if (got < 0 || endedEarly) {
    transfer->m_bodyFailed = true;
    return CURL_READFUNC_ABORT;
  }
  transfer->m_bodyRead += got;
  return size_t(got);
}

int CurlTransfer::onSeek(void *self, curl_off_t offset, int origin) {
  auto *transfer = static_cast<CurlTransfer *>(self);
  if (origin != SEEK_SET || transfer->m_device->isSequential()) return CURL_SEEKFUNC_CANTSEEK;
  if (!transfer->m_device->seek(qint64(offset))) return CURL_SEEKFUNC_FAIL;
  transfer->m_bodyRead = qint64(offset);
  return CURL_SEEKFUNC_OK;
}

int CurlTransfer::onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploadNow) {
  auto *transfer = static_cast<CurlTransfer *>(self);
  if (qint64(uploadNow) != transfer->m_uploaded || transfer->m_downloaded != transfer->m_downloadedReported) {
    transfer->m_uploaded = qint64(uploadNow);
    transfer->m_downloadedReported = transfer->m_downloaded;
    transfer->m_listener->transferProgressed();
  }
  return 0;
}

void CurlTransfer::finished(CURLcode result) {
  m_done = true;
  m_result = result;
  curl_off_t sent = 0;
  if (curl_easy_getinfo(m_easy, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK) m_uploaded = qint64(sent);
  if (result != CURLE_OK) {
    qCDebug(lcCurl).noquote() << "Http: transfer ended with" << curl_easy_strerror(result);
  }
  m_listener->transferFinished();
}

void CurlTransfer::lose() {
  m_lost = true;
  m_listener->transferLost();
}

}  // namespace veltro::net

extern "C" Q_DECL_EXPORT veltro::net::Transport *veltro_http_transport_engine() {
  return new veltro::net::CurlTransport;
}

extern "C" Q_DECL_EXPORT void veltro_http_transport_trust(const QList<QSslCertificate> &certificates) {
  veltro::net::trustInAddition(certificates);
}
