/*
 * Runs HTTP calls as coroutines on the calling thread's event loop, one Exchange for each call and
 * a fresh Transfer for each hop of it. send() and open() start the exchange, suspend on next()
 * until a listener callback, timer or cancellation wakes them, then re-check the exchange's flags.
 * redirectRequest() then decides whether the answer goes back to the caller or the loop goes round
 * again. A stream outlives open(): its Private keeps the exchange, shared with a suspended read.
 * Nothing here locks, so a client, its exchanges and its streams belong to one thread.
 */
#include "foundation/net/http_client.h"

#include "foundation/modules/program_module.h"
#include "foundation/net/transport.h"
#include "foundation/net/session_watch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <coroutine>
#include <utility>

namespace veltro::net {

namespace {

Q_LOGGING_CATEGORY(lcHttp, "veltro.http")

// Fragments handed out by HttpStream::read() are at most this long.
constexpr qint64 kMaxStreamFragment = 1 << 20;

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b) {
  return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

// Returns the first match. A header that is present with an empty value gives an empty array too,
// so callers testing isEmpty() treat it like an absent one.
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

// Builds a throwaway error so that the log uses the same names as HttpError::typeName().
QString failureName(HttpFailure kind) {
  return HttpError(kind, QString()).typeName();
}

// ---------------------------------------------------------------------------------------------
// One call (with its redirects): the current transfer, the time-outs and the scope's cancellation.

enum class AbortReason { None, Timeout, FirstByteTimeout, Cancelled };

// Lives as long as the call, redirects included, while m_transfer is replaced at each hop. The
// coroutine waiting on it and the engine calling it meet only through the flags and m_waiter:
// callbacks set a flag, then wake() posts the resumption.
class Exchange final : public QObject, public TransferListener {
 public:
  Exchange(const HttpRequest &request, bool streaming, QPointer<CurlEngine> engine)
      : m_engine(std::move(engine)), m_timeout(request.timeout), m_firstByteTimeout(request.firstByteTimeout),
        m_streaming(streaming), m_uploadProgress(request.uploadProgress),
        m_downloadProgress(request.downloadProgress) {
    m_clock.start();
    m_totalTimer.setSingleShot(true);
    m_firstByteTimer.setSingleShot(true);
    connect(&m_totalTimer, &QTimer::timeout, this, [this] { abort(AbortReason::Timeout); });
    connect(&m_firstByteTimer, &QTimer::timeout, this, [this] { abort(AbortReason::FirstByteTimeout); });
    // The total timer starts here and not in start(), so all hops share one budget. With a timeout
    // of 30 s and a first hop of 20 s, the next hop has 10 s left.
    if (m_timeout.count() > 0) m_totalTimer.start(m_timeout);
    if (RequestScope *scope = request.scope.data()) {
      // A scope that is already cancelled has emitted its signal before this connection exists, so
      // the state is kept for the caller, which must check cancelledAtStart() before start().
      m_cancelledAtStart = scope->isCancelled();
      connect(scope, &RequestScope::cancelled, this, [this] { abort(AbortReason::Cancelled); });
    }
  }

  // The transfer was given this object as its listener, so it goes first, while all members are
  // still intact.
  ~Exchange() override { m_transfer.reset(); }

  [[nodiscard]] bool cancelledAtStart() const { return m_cancelledAtStart; }
  [[nodiscard]] Transfer *transfer() const { return m_transfer.get(); }
  [[nodiscard]] bool finished() const { return m_finished; }
  [[nodiscard]] bool headersArrived() const { return m_headersArrived; }
  [[nodiscard]] qint64 elapsedMs() const { return m_clock.elapsed(); }

  // Sends `request` on a new transfer (the first one, or the next after a followed redirect).
  void start(const HttpRequest &request, HttpFailure bodyFailure) {
    // The old transfer is dropped before the flags are cleared. References obtained from
    // transfer() for the previous hop are invalid from here on.
    m_transfer.reset();
    m_finished = false;
    m_headersArrived = false;
    // No real byte count equals -1, so the first figure of the new hop counts as a change, even if
    // it is the same number as on the hop before.
    m_reportedUpload = -1;
    m_reportedDownload = -1;
    // The guarded pointer is null once the client was deleted, which can happen while a call is
    // suspended between two hops.
    if (!m_engine) throw HttpError(HttpFailure::Other, QStringLiteral("the network client is gone"));
    std::unique_ptr<Transfer> transfer = m_engine->createTransfer(this, m_streaming);
    transfer->start(request, bodyFailure);
    // Stored only after start() returned: if that throws, the exchange holds no transfer and the
    // error goes straight to the caller.
    m_transfer = std::move(transfer);
    qCDebug(lcHttp).noquote() << "Http:" << request.method << loggableUrl(request.url);
    // Restarted for each hop, unlike the total timer. With 5 s here, every hop may wait up to 5 s
    // for its headers, as long as the total allows it.
    if (m_firstByteTimeout.count() > 0) m_firstByteTimer.start(m_firstByteTimeout);
  }

  // From now on the answer is read as a stream: the total time-out ends with the body.
  void startStreaming() {
    // Lets transferFinished() stop the total timer. Before this point the end of a transfer may
    // only be the end of a redirect hop, and the timer has to run on.
    m_streamStarted = true;
    // A short body may have ended before the caller got here; transferFinished() then left the
    // timer running, so it is stopped now.
    if (m_finished) m_totalTimer.stop();
  }

  void abort(AbortReason reason) {
    // The first reason wins. If the time-out fires and the scope is cancelled before the caller
    // resumes, the call still fails as Timeout.
    if (m_abortReason == AbortReason::None) m_abortReason = reason;
    m_totalTimer.stop();
    m_firstByteTimer.stop();
    // The transfer is stopped but not deleted, since abort() can run from a progress callback
    // while reportProgress() still uses it. Setting m_finished ends the callers' wait loops and
    // makes a repeated abort() harmless.
    if (m_transfer && !m_finished) {
      m_transfer->stop();
      m_finished = true;
    }
    wake();
  }

  // Suspends until the transfer reports something (headers, data, its end) or the call is
  // aborted. The caller re-checks its condition afterwards; resumption is always from the event
  // loop.
  auto next() {
    // There is one slot for the waiting handle, so at most one coroutine may be suspended on an
    // exchange at a time; a second would overwrite the first. Callers test their condition before
    // each co_await, which is why a wake() that finds no waiter can be dropped: the flag it stands
    // for is already set.
    struct Awaiter {
      Exchange *exchange;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> handle) noexcept { exchange->m_waiter = handle; }
      void await_resume() const noexcept {}
    };
    return Awaiter{this};
  }

  // The failure of a time-out or cancellation, whatever the transfer did.
  [[nodiscard]] std::optional<HttpError> abortFailure() const {
    switch (m_abortReason) {
      case AbortReason::None:
        return std::nullopt;
      case AbortReason::Timeout:
        return HttpError(HttpFailure::Timeout, QStringLiteral("no complete answer within %1 ms").arg(m_timeout.count()));
      case AbortReason::FirstByteTimeout:
        return HttpError(HttpFailure::Timeout,
                         QStringLiteral("no answer began within %1 ms").arg(m_firstByteTimeout.count()));
      case AbortReason::Cancelled:
        return HttpError(HttpFailure::Cancelled, QStringLiteral("the request was cancelled"));
    }
    return std::nullopt;
  }

  // The failure of the current transfer, if it failed; an answer with a status of any kind is not one.
  [[nodiscard]] std::optional<HttpError> failure() const {
    // The abort reason comes before the transfer's own result. A cancellation that lands after the
    // last byte but before the caller resumes therefore still fails the call.
    if (auto aborted = abortFailure()) return aborted;
    if (!m_transfer) return HttpError(HttpFailure::Other, QStringLiteral("the network client is gone"));
    return m_transfer->failure();
  }

  // Streams: the next chunk that arrived, if any.
  [[nodiscard]] std::optional<QByteArray> takeChunk() {
    return m_transfer ? m_transfer->takeChunk(kMaxStreamFragment) : std::nullopt;
  }

 private:
  // TransferListener: called from inside the engine, so nothing here resumes the caller directly.
  void transferHeadersArrived() override {
    m_headersArrived = true;
    m_firstByteTimer.stop();
    // send() waits for the end of the transfer, so waking it for the headers would only make it
    // suspend again; open() waits for exactly this.
    if (m_streaming) wake();
  }

  void transferDataArrived() override { wake(); }

  void transferProgressed() override {
    // Many reports within one turn of the loop collapse into a single posted call, which reads the
    // latest figures when it runs. Without callbacks nothing is posted.
    if (m_progressPosted || (!m_uploadProgress && !m_downloadProgress)) return;
    m_progressPosted = true;
    QMetaObject::invokeMethod(this, [this] { reportProgress(); }, Qt::QueuedConnection);
  }

  void transferFinished() override {
    // Both calls are posted to this object, and Qt delivers those in posting order, so the
    // progress report has to be queued before wake().
    transferProgressed();  // the last figures are reported before the caller resumes
    m_finished = true;
    m_firstByteTimer.stop();
    if (m_streamStarted) m_totalTimer.stop();
    wake();
  }

  void transferLost() override {
    m_finished = true;
    wake();
  }

  // Progress callbacks run from the event loop, never inside the engine: they may cancel.
  void reportProgress() {
    // Cleared before the callbacks run, so progress made from then on can post a new report.
    m_progressPosted = false;
    const Transfer *transfer = m_transfer.get();
    if (!transfer) return;
    const qint64 uploaded = transfer->uploaded();
    const qint64 downloaded = transfer->downloaded();
    // Zero is not reported for uploads, so a request without a body never calls the upload
    // callback.
    if (m_uploadProgress && uploaded != m_reportedUpload && uploaded > 0) {
      m_reportedUpload = uploaded;
      try {
        m_uploadProgress(uploaded, transfer->uploadTotal());
      } catch (...) {
        qCWarning(lcHttp) << "Http: upload progress callback failed";
      }
    }
    // Zero is reported only once the transfer is done: an empty answer gives one call with 0,
    // while a call that is still waiting for its first byte gives none.
    if (m_downloadProgress && downloaded != m_reportedDownload && (downloaded > 0 || transfer->done())) {
      m_reportedDownload = downloaded;
      try {
        m_downloadProgress(downloaded, transfer->downloadTotal());
      } catch (...) {
        qCWarning(lcHttp) << "Http: download progress callback failed";
      }
    }
  }

  void wake() {
    if (!m_waiter) return;
    // Taking the handle out first means each suspension is resumed at most once, even if data, end
    // and abort all wake it in the same turn. The posted call has this object as its context, so
    // Qt discards it if the exchange is destroyed first, and a handle into a destroyed coroutine
    // frame is not resumed.
    const std::coroutine_handle<> handle = std::exchange(m_waiter, nullptr);
    // Never resume inside the engine, a scope's cancelAll() or a stream's destructor.
    QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
  }

  QPointer<CurlEngine> m_engine;
  std::chrono::milliseconds m_timeout;
  std::chrono::milliseconds m_firstByteTimeout;
  bool m_streaming = false;
  bool m_streamStarted = false;
  std::function<void(qint64, qint64)> m_uploadProgress;
  std::function<void(qint64, qint64)> m_downloadProgress;
  qint64 m_reportedUpload = -1;
  qint64 m_reportedDownload = -1;
  bool m_progressPosted = false;
  QElapsedTimer m_clock;
  QTimer m_totalTimer;
  QTimer m_firstByteTimer;
  std::unique_ptr<Transfer> m_transfer;
  bool m_finished = false;
  bool m_headersArrived = false;
  bool m_cancelledAtStart = false;
  AbortReason m_abortReason = AbortReason::None;
  std::coroutine_handle<> m_waiter;
};

// Other 3xx answers, such as 300 and 304, are not redirects to follow and go back to the caller as
// they are.
bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
  const QString scheme = a.scheme().toLower();
  // The default port makes an address with an explicit 443 equal to the same https address without
  // a port. Taking it from the first scheme is enough, because the comparison below requires both
  // schemes to match. A step from https to http is another origin, even on the same host.
  const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
  return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(defaultPort) == b.port(defaultPort);
}

// The request that follows a redirect answer, or std::nullopt when the answer itself is returned.
// Throws HttpFailure::Redirect for a redirect that may be neither followed nor returned.
std::optional<HttpRequest> redirectRequest(const HttpRequest &current, int status, const QByteArray &location,
                                           int followed) {
  // A redirect status without a usable location leads nowhere, so the answer itself is returned,
  // whatever returnRedirects says.
  if (!isRedirectStatus(status) || location.trimmed().isEmpty()) return std::nullopt;
  // A relative location is resolved against the current address, not the first one: at path /v1/a,
  // the location "b" gives /v1/b.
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
    // std::nullopt makes the callers treat the 3xx answer as the final one.
    if (current.returnRedirects) return std::nullopt;
    throw HttpError(HttpFailure::Redirect, refusal);
  }
  // The copy keeps headers, limits, scope and callbacks. Credentials in the headers are carried
  // along, which is acceptable only because sameOrigin() has passed above.
  HttpRequest next = current;
  next.url = target;
  // A POST answered with 302 becomes GET, while a PUT answered with 302 stays PUT and sends its
  // body again. HEAD stays HEAD in every case.
  const bool toGet = (status == 303 && current.method != "HEAD") ||
                     ((status == 301 || status == 302) && current.method == "POST");
  if (toGet) {
    next.method = "GET";
    next.body.reset();
    // These headers describe the body that was just dropped and would be false on a GET without
    // one.
    next.headers.removeIf([](const std::pair<QByteArray, QByteArray> &header) {
      return equalsIgnoringCase(header.first, "content-type") || equalsIgnoringCase(header.first, "content-length") ||
             equalsIgnoringCase(header.first, "transfer-encoding");
    });
  }
  return next;
}

// Returns the slot by reference, so that shared() can fill it and the clean-up handlers can clear
// it. Each thread sees its own slot, so the handlers must run in the thread whose client they
// free.
HttpClient *&threadClient() {
  thread_local HttpClient *client = nullptr;
  return client;
}

}  // namespace

// -----------------------------------------------------------------------------------------------

HttpError::HttpError(HttpFailure kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}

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

// -----------------------------------------------------------------------------------------------

RequestScope::RequestScope(QObject *parent) : QObject(parent) {}

RequestScope::~RequestScope() {
  // Emitted from this destructor's body, while the connections still exist; QObject's own
  // destructor would cut them, and the exchanges would not learn of the cancellation.
  cancelAll();
}

void RequestScope::cancelAll() {
  // Set before the signal, so that a request started by a slot during the emission already finds
  // the scope cancelled.
  m_cancelled = true;
  Q_EMIT cancelled();
}

// The first match is overwritten in place, keeping its position, and later matches are erased.
// With A: 1, X: 2, a: 3, setting A to 9 leaves A: 9, X: 2. The name takes the spelling passed in.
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
  // Moving is allowed only here, after the loop: the loop compares against `name` on every step.
  if (!replaced) headers.emplaceBack(std::move(name), std::move(value));
}

QByteArray HttpResponse::header(QByteArrayView name) const {
  return findHeader(headers, name);
}

std::optional<QString> HttpResponse::decodedText() const {
  return decodeText(body, contentType());
}

// -----------------------------------------------------------------------------------------------
// Streams

struct HttpStream::Private {
  Private(const HttpRequest &request, QPointer<CurlEngine> engine)
      : exchange(std::make_unique<Exchange>(request, true, std::move(engine))) {}
  std::unique_ptr<Exchange> exchange;
  bool closed = false;  // the HttpStream object is gone
};

namespace {

// The reading coroutine holds the shared state, never the HttpStream, which may die meanwhile.
QCoro::Task<std::optional<QByteArray>> readFragment(std::shared_ptr<HttpStream::Private> d) {
  // The reference stays valid across suspensions because `d`, a by-value parameter, lives in the
  // coroutine frame.
  Exchange &exchange = *d->exchange;
  for (;;) {
    // Checked before the abort reason, because abort() keeps the first one: a stream that timed
    // out and was then destroyed still ends its reader with Cancelled.
    if (d->closed) throw HttpError(HttpFailure::Cancelled, QStringLiteral("the stream was closed"));
    if (auto aborted = exchange.abortFailure()) throw *aborted;
    // Taken before the end is examined, so fragments that arrived before a network failure are
    // delivered first. After a time-out or abort the check above throws instead, and buffered
    // fragments are not handed out.
    if (std::optional<QByteArray> chunk = exchange.takeChunk()) co_return chunk;
    if (exchange.finished()) {
      if (auto failure = exchange.failure()) throw *failure;
      // Nothing is buffered and the transfer ended well. The state does not change, so further
      // reads return std::nullopt again.
      co_return std::nullopt;
    }
    co_await exchange.next();
  }
}

// Holds the whole remainder in memory without a limit. A failure part way throws, and the
// fragments collected so far are lost with the frame.
QCoro::Task<QByteArray> readRest(std::shared_ptr<HttpStream::Private> d) {
  QByteArray all;
  while (auto fragment = co_await readFragment(d)) all += *fragment;
  co_return all;
}

}  // namespace

HttpStream::HttpStream(std::shared_ptr<Private> d) : d(std::move(d)) {}

HttpStream::~HttpStream() {
  if (!d) return;
  // Set before abort(), whose wake-up is posted: the reader resumes later from the event loop,
  // finds the flag and throws without touching this object.
  d->closed = true;
  d->exchange->abort(AbortReason::Cancelled);
}

QByteArray HttpStream::header(QByteArrayView name) const {
  return findHeader(m_headers, name);
}

QCoro::Task<std::optional<QByteArray>> HttpStream::read() {
  // A plain function rather than a coroutine, so the frame holds a copy of `d` and no pointer to
  // this object.
  return readFragment(d);
}

QCoro::Task<QByteArray> HttpStream::readAll() {
  return readRest(d);
}

void HttpStream::abort() {
  // The reason is recorded even if the body has already ended, so a later read() throws Cancelled
  // instead of returning std::nullopt.
  d->exchange->abort(AbortReason::Cancelled);
}

// -----------------------------------------------------------------------------------------------
// Client

CurlEngine::CurlEngine() = default;

CurlEngine::~CurlEngine() { delete m_transport; }

std::unique_ptr<Transfer> CurlEngine::createTransfer(TransferListener *listener, bool streaming) {
  // The transport is loaded on the first transfer and tried once. After a failed load, each later
  // call goes straight to the exception below instead of loading again.
  if (!m_tried) {
    m_tried = true;
    auto make = reinterpret_cast<TransportMaker>(
        modules::programModuleFunction(QString::fromLatin1(kTransportModule), kTransportMaker));
    m_transport = make ? make() : nullptr;
  }
  if (!m_transport) throw HttpError(HttpFailure::Other, QStringLiteral("the network transport did not load"));
  return m_transport->createTransfer(listener, streaming);
}

HttpClient::HttpClient() : m_engine(new CurlEngine) {}

HttpClient::~HttpClient() {
  // Clears the guarded pointers held by calls still suspended; if one of them tries another hop,
  // Exchange::start() throws.
  delete m_engine;
}

HttpClient &HttpClient::shared() {
  HttpClient *&client = threadClient();
  if (!client) {
    client = new HttpClient();
    QCoreApplication *app = QCoreApplication::instance();
    QThread *thread = QThread::currentThread();
    // Other threads, and a thread without an application object, take the branch below and tie the
    // client to the end of their QThread.
    if (app && thread == app->thread()) {
      // Freed while the application object still exists, before Qt's own teardown.
      qAddPostRoutine([] {
        delete threadClient();
        threadClient() = nullptr;
      });
    } else {
      // The direct connection runs the lambda in the thread that is ending; run elsewhere,
      // threadClient() would name another thread's slot. Using the engine as context removes the
      // connection if the client is deleted earlier.
      QObject::connect(
          thread, &QThread::finished, client->m_engine,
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
  auto trust = reinterpret_cast<TransportTrust>(
      modules::programModuleFunction(QString::fromLatin1(kTransportModule), kTransportTrust));
  // When the function is not found, no certificates are added and no error is reported.
  if (trust) trust(certificates);
}

// `request` is taken by value so that it lives in the coroutine frame, as does the exchange, for
// as long as the call is suspended.
QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  Exchange exchange(request, false, m_engine);
  if (exchange.cancelledAtStart()) throw HttpError(HttpFailure::Cancelled, QStringLiteral("the request was cancelled"));
  // Noted when sent: an answer that arrives after the sign-in or identity changed is not this one's.
  const quint64 sessionEpoch = SessionWatch::instance().epochOf(request);
  // Moved only after the exchange and the session epoch have read the request. From here `current`
  // is the hop in progress, and each followed redirect replaces it.
  HttpRequest current = std::move(request);
  int followed = 0;
  for (;;) {
    exchange.start(current, followed == 0 ? HttpFailure::Other : HttpFailure::Redirect);
    while (!exchange.finished()) co_await exchange.next();
    if (auto failure = exchange.failure()) {
      qCDebug(lcHttp).noquote() << "Http:" << current.method << loggableUrl(current.url) << "failed:"
                                << failureName(failure->kind()) << "after" << exchange.elapsedMs() << "ms";
      throw *failure;
    }
    // Valid only until the next exchange.start(), which destroys this transfer; what is needed
    // later is taken into `response` first.
    Transfer &transfer = *exchange.transfer();
    HttpResponse response;
    response.status = transfer.status();
    response.reasonPhrase = transfer.reasonPhrase();
    response.headers = transfer.headers();
    response.body = transfer.takeBody();
    response.url = current.url;
    // With maxRedirects 1, a POST to /a answered 302 with location /b is repeated as GET /b, and
    // its 200 is returned with the address of /b. Another 302 from /b is returned itself, or
    // thrown as Redirect if returnRedirects is off.
    auto next = redirectRequest(current, response.status, response.header("location"), followed);
    if (!next) {
      qCDebug(lcHttp).noquote() << "Http:" << current.method << loggableUrl(current.url) << "->" << response.status
                                << "in" << exchange.elapsedMs() << "ms";
      // Reported for the final answer only, together with the request that earned it; failures and
      // followed redirects do not get here.
      SessionWatch::instance().answered(sessionEpoch, current, response.status, response.body, response.contentType());
      co_return response;
    }
    qCDebug(lcHttp).noquote() << "Http:" << current.method << loggableUrl(current.url) << "->" << response.status
                              << "redirect followed";
    current = std::move(*next);
    ++followed;
  }
}

QCoro::Task<std::unique_ptr<HttpStream>> HttpClient::open(HttpRequest request) {
  // The exchange is shared from the start, because the returned stream goes on using it after this
  // coroutine's frame is gone.
  auto d = std::make_shared<HttpStream::Private>(request, m_engine);
  Exchange &exchange = *d->exchange;
  if (exchange.cancelledAtStart()) throw HttpError(HttpFailure::Cancelled, QStringLiteral("the request was cancelled"));
  const quint64 sessionEpoch = SessionWatch::instance().epochOf(request);
  HttpRequest current = std::move(request);
  int followed = 0;
  for (;;) {
    exchange.start(current, followed == 0 ? HttpFailure::Other : HttpFailure::Redirect);
    while (!exchange.headersArrived() && !exchange.finished()) co_await exchange.next();
    // Also covers a transfer that ended before any headers came, which is why the loop above tests
    // finished() as well.
    if (auto failure = exchange.failure()) {
      qCDebug(lcHttp).noquote() << "Http:" << current.method << loggableUrl(current.url) << "failed:"
                                << failureName(failure->kind()) << "after" << exchange.elapsedMs() << "ms";
      throw *failure;
    }
    const Transfer &transfer = *exchange.transfer();
    auto next = redirectRequest(current, transfer.status(), findHeader(transfer.headers(), "location"), followed);
    if (!next) break;
    // The body of a followed redirect is not read; the next start() discards it with its transfer.
    current = std::move(*next);
    ++followed;
  }
  // Called only once the final hop is known. The total timer keeps running while the body is read:
  // with a timeout of 30 s, a stream still open after 30 s fails its next read with Timeout.
  exchange.startStreaming();
  const Transfer &transfer = *exchange.transfer();
  std::unique_ptr<HttpStream> stream(new HttpStream(d));
  // Status and headers are copied, so the stream's accessors do not depend on the transfer.
  stream->m_status = transfer.status();
  stream->m_reasonPhrase = transfer.reasonPhrase();
  stream->m_headers = transfer.headers();
  stream->m_url = current.url;
  qCDebug(lcHttp).noquote() << "Http:" << current.method << loggableUrl(current.url) << "->" << stream->m_status
                            << "stream opened in" << exchange.elapsedMs() << "ms";
  // Only the status is seen here: the body is the reader's.
  SessionWatch::instance().answered(sessionEpoch, current, stream->m_status, QByteArray(),
                                    stream->header("content-type"));
  co_return stream;
}

}  // namespace veltro::net
