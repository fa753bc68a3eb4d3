/*
 * Implements an HTTP/1.x server on Qt sockets, with optional TLS, that answers requests from
 * registered handlers. A listener hands each usable socket to a connection object, which parses a
 * request out of its buffer, has the server record and dispatch it, and writes the returned reply
 * before it parses the next one. Parsing and writing are two state machines in the same object;
 * they resume from socket signals and one timer, so nothing blocks. Replies are plain values that
 * describe status, headers, body sources, delays and how the connection ends, including
 * deliberately broken endings. The server owns the connections, and they reach back into its lists
 * and settings, so they must be gone before it is.
 */
#include "http_server.h"

#include <QCryptographicHash>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace veltro::server {

namespace {

// Bytes of an unfinished request head the parser holds before it answers 431.
constexpr qsizetype kMaxHeadSize = 64 * 1024;
// Writing pauses while more than this is waiting in the socket (large generated bodies).
constexpr qint64 kHighWater = 512 * 1024;
// Largest piece asked of a generator at once. The high-water check runs between pieces, so a
// generated body queues about 512 + 64 = 576 KiB at most.
constexpr qint64 kGeneratedSlice = 64 * 1024;

// The sizes are compared first, so a mere prefix does not match, and the views need no terminating
// zero.
bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b) {
  return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

bool hasHeaderIn(const Headers &headers, QByteArrayView name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto &header) { return equalsIgnoringCase(header.first, name); });
}

// Looks for one element of a comma-separated header value: "keep-alive, Upgrade" contains
// "upgrade", but not "keep".
bool containsToken(const QByteArray &value, QByteArrayView token) {
  for (const QByteArray &part : value.split(',')) {
    if (equalsIgnoringCase(part.trimmed(), token)) return true;
  }
  return false;
}

// Loopback segments are up to 64 KiB, so Nagle's rule and delayed acknowledgements would hold every
// fragment of a transfer for ~40 ms: answers go out at once, and received data is acknowledged at once
// (Linux drops out of quick-ack mode by itself, so it is asked again after every read).
void setLowDelay(QAbstractSocket *socket) {
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void acknowledgeQuickly([[maybe_unused]] QAbstractSocket *socket) {
#ifdef Q_OS_LINUX
  const qintptr descriptor = socket->socketDescriptor();
  // A socket without a descriptor reports -1, which must not reach setsockopt.
  if (descriptor < 0) return;
  const int on = 1;
  ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

}  // namespace

// Also supplies the body text of the parser's own error answers; a status outside the table still
// gets a phrase.
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Unknown";
  }
}

// ------------------------------------------------------------------------------------------------
// ServerRequest

QByteArray ServerRequest::header(QByteArrayView name) const {
  // The first match wins. An absent header and one with an empty value both give an empty result;
  // hasHeader tells them apart.
  for (const auto &[key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return {};
}

bool ServerRequest::hasHeader(QByteArrayView name) const {
  return hasHeaderIn(headers, name);
}

// Keeps repeated headers apart, in the order they arrived, where header() stops at the first.
QList<QByteArray> ServerRequest::headerValues(QByteArrayView name) const {
  QList<QByteArray> values;
  for (const auto &[key, value] : headers) {
    if (equalsIgnoringCase(key, name)) values.append(value);
  }
  return values;
}

QUrlQuery ServerRequest::queryItems() const {
  // QUrlQuery leaves '+' alone, while forms use it for a space. "a+b" becomes "a%20b" and later
  // decodes to "a b"; a real plus, sent as "%2B", is not touched.
  QByteArray plusDecoded = query;
  plusDecoded.replace('+', "%20");
  return QUrlQuery(QString::fromLatin1(plusDecoded));
}

QString ServerRequest::queryValue(const QString &key) const {
  return queryItems().queryItemValue(key, QUrl::FullyDecoded);
}

QByteArray ServerRequest::sha256() const {
  // When only size and digest are recorded the body is not kept, so the digest computed during
  // reception has to be used.
  if (!bodySha256.isEmpty()) return bodySha256;
  return QCryptographicHash::hash(body, QCryptographicHash::Sha256);
}

// ------------------------------------------------------------------------------------------------
// ServerReply

ServerReply ServerReply::empty(int status) {
  ServerReply reply;
  reply.status = status;
  return reply;
}

ServerReply ServerReply::text(int status, QByteArray body, QByteArray contentType) {
  return bytes(status, std::move(body), std::move(contentType));
}

ServerReply ServerReply::bytes(int status, QByteArray body, QByteArray contentType) {
  ServerReply reply;
  reply.status = status;
  if (!contentType.isEmpty()) reply.headers.emplaceBack("Content-Type", std::move(contentType));
  reply.body = std::move(body);
  return reply;
}

ServerReply ServerReply::json(int status, QByteArray jsonText) {
  return bytes(status, std::move(jsonText), "application/json; charset=utf-8");
}

ServerReply ServerReply::redirect(int status, QByteArray location) {
  ServerReply reply;
  reply.status = status;
  reply.headers.emplaceBack("Location", std::move(location));
  return reply;
}

// One fragment becomes one chunk; the caller supplies the complete event text, blank lines
// included.
ServerReply ServerReply::eventStream(const QList<QByteArray> &fragments, std::chrono::milliseconds interval) {
  ServerReply reply = chunked(200, fragments, interval, "text/event-stream; charset=utf-8");
  reply.headers.emplaceBack("Cache-Control", "no-cache");
  return reply;
}

ServerReply ServerReply::chunked(int status, const QList<QByteArray> &fragments, std::chrono::milliseconds interval,
                                 QByteArray contentType) {
  ServerReply reply;
  reply.status = status;
  if (!contentType.isEmpty()) reply.headers.emplaceBack("Content-Type", std::move(contentType));
  reply.framing = Framing::Chunked;
  // The interval comes before each fragment, the first one too: three fragments at 100 ms put the
  // last one out about 300 ms after the head.
  for (const QByteArray &fragment : fragments) reply.fragments.push_back({interval, fragment});
  return reply;
}

// The generator receives an offset and a maximum size. It may return less and is then asked again
// from the new offset; an empty result before `length` is reached cuts the connection.
ServerReply ServerReply::generated(qint64 length, std::function<QByteArray(qint64, qint64)> generator,
                                   QByteArray contentType) {
  ServerReply reply;
  reply.headers.emplaceBack("Content-Type", std::move(contentType));
  reply.generatedLength = length;
  reply.generator = std::move(generator);
  return reply;
}

// A delay set on this reply still runs first; then the socket closes without even a status line.
ServerReply ServerReply::closeWithoutAnswer() {
  ServerReply reply;
  reply.ending = Ending::CloseWithoutAnswer;
  return reply;
}

ServerReply ServerReply::never() {
  ServerReply reply;
  // Uses the ordinary delay before the head: the connection stays open and busy until the client
  // leaves, the server drops it or a day has passed.
  reply.delay = std::chrono::hours(24);
  return reply;
}

namespace {

// What a "Range" header asks of a body of `total` bytes: nothing usable (the whole body), an
// unsatisfiable range, or the bytes first..last.
struct RangeAnswer {
  enum Kind { Whole, Refused, Partial } kind = Whole;
  // Both positions are inclusive and have a meaning only for Partial; the length is last - first +
  // 1.
  qint64 first = 0;
  qint64 last = 0;
};

// Malformed input counts as no range at all, while a well-formed range outside the data is
// refused. For 1000 bytes, "bytes=0-99" gives 0..99, "bytes=900-" and "bytes=-100" both give
// 900..999, and "bytes=1000-" is refused.
RangeAnswer readRange(const QByteArray &rangeHeader, qint64 total) {
  const QByteArray header = rangeHeader.trimmed();
  if (!header.startsWith("bytes=")) return {};
  const QByteArray spec = header.mid(6).trimmed();
  if (spec.contains(',')) return {};  // several ranges: the whole data is a valid answer
  const qsizetype dash = spec.indexOf('-');
  if (dash < 0) return {};
  const QByteArray firstText = spec.left(dash).trimmed();
  const QByteArray lastText = spec.mid(dash + 1).trimmed();
  qint64 first = 0;
  qint64 last = total - 1;
  bool satisfiable = true;
  bool ok = true;
  if (firstText.isEmpty()) {
    // Without a first position the number is a count from the end. "bytes=-1500" of 1000 bytes is
    // cut to start at 0; a lone "-" fails the conversion and yields the whole body.
    const qint64 suffix = lastText.toLongLong(&ok);
    if (!ok || suffix < 0) return {};
    if (suffix == 0 || total == 0) satisfiable = false;
    first = std::max<qint64>(0, total - suffix);
  } else {
    first = firstText.toLongLong(&ok);
    if (!ok || first < 0) return {};
    if (!lastText.isEmpty()) {
      const qint64 requestedLast = lastText.toLongLong(&ok);
      // A reversed range such as "5-3" is a syntax error, so it is ignored and not refused.
      if (!ok || requestedLast < first) return {};
      // An end past the data is allowed and cut back: "900-5000" of 1000 bytes gives 900..999.
      last = std::min(requestedLast, total - 1);
    }
    // With an empty body this refuses every start position, 0 included.
    if (first >= total) satisfiable = false;
  }
  if (!satisfiable) return {RangeAnswer::Refused, 0, 0};
  return {RangeAnswer::Partial, first, last};
}

}  // namespace

ServerReply ServerReply::range(const ServerRequest &request, QByteArray data, QByteArray contentType,
                               bool honourRanges) {
  // The description may die on return, because download copies what the reply keeps of it.
  ServedFile file;
  file.data = std::move(data);
  file.contentType = std::move(contentType);
  file.honourRanges = honourRanges;
  return download(request, file);
}

// Builds the complete answer first, since four cases fall back to it: ranges switched off, no
// range header, one that is not usable, and an If-Range that does not match.
ServerReply ServerReply::download(const ServerRequest &request, const ServedFile &file) {
  const qint64 total = file.size();
  // Makes a reply for the inclusive span first..last. An empty file arrives as 0..-1, which gives
  // a generated length of 0 or the empty data itself.
  const auto body = [&file](qint64 first, qint64 last) {
    ServerReply reply;
    if (!file.contentType.isEmpty()) reply.headers.emplaceBack("Content-Type", file.contentType);
    if (file.generator) {
      reply.generatedLength = last - first + 1;
      // The reply counts offsets from its own start, so they are shifted: for 900..999, offset 0
      // asks the file's generator for byte 900. The generator is captured by value because the
      // reply outlives `file`.
      reply.generator = [generator = file.generator, first](qint64 offset, qint64 maxBytes) {
        return generator(first + offset, maxBytes);
      };
    } else {
      // Taking the whole array shares its data; mid() is needed just for a real part.
      reply.body = first == 0 && last == file.data.size() - 1 ? file.data : file.data.mid(first, last - first + 1);
    }
    return reply;
  };
  // Puts the same file headers on the 200, 206 and 416 answers.
  const auto described = [&file](ServerReply reply) {
    if (file.honourRanges) reply.headers.emplaceBack("Accept-Ranges", "bytes");
    if (!file.etag.isEmpty()) reply.headers.emplaceBack("ETag", file.etag);
    if (!file.lastModified.isEmpty()) reply.headers.emplaceBack("Last-Modified", file.lastModified);
    if (!file.contentDisposition.isEmpty()) reply.headers.emplaceBack("Content-Disposition", file.contentDisposition);
    return reply;
  };
  ServerReply whole = described(body(0, total - 1));
  if (!file.honourRanges) return whole;
  RangeAnswer answer = readRange(request.header("range"), total);
  if (answer.kind != RangeAnswer::Whole && request.hasHeader("if-range")) {
    // A range of a file that changed since the client's copy is not served: the whole file is.
    const QByteArray validator = request.header("if-range").trimmed();
    // A weak tag ("W/...") does not promise identical bytes, so it cannot justify joining a part
    // to an older copy.
    const bool strongTag = !file.etag.isEmpty() && !file.etag.startsWith("W/") && validator == file.etag;
    // The date is compared as text, with no parsing: the client has to send back exactly the
    // Last-Modified value it was given.
    const bool sameDate = !validator.startsWith('"') && !validator.startsWith("W/") && !file.lastModified.isEmpty() &&
                          validator == file.lastModified;
    if (!strongTag && !sameDate) return whole;
  }
  if (answer.kind == RangeAnswer::Whole) return whole;
  if (answer.kind == RangeAnswer::Refused) {
    ServerReply refused = described(empty(416));
    refused.headers.emplaceBack("Content-Range", "bytes */" + QByteArray::number(total));
    return refused;
  }
  ServerReply partial = described(body(answer.first, answer.last));
  partial.status = 206;
  // For the last 100 of 1000 bytes this reads "bytes 900-999/1000".
  partial.headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(answer.first) + '-' +
                                               QByteArray::number(answer.last) + '/' + QByteArray::number(total));
  return partial;
}

// Like the other with... methods it changes a copy, so one base reply can serve several variants.
// The header is appended, not replaced: a name that is already there goes out twice.
ServerReply ServerReply::withHeader(QByteArray name, QByteArray value) const {
  ServerReply copy = *this;
  copy.headers.emplaceBack(std::move(name), std::move(value));
  return copy;
}

ServerReply ServerReply::withDelay(std::chrono::milliseconds delay) const {
  ServerReply copy = *this;
  copy.delay = delay;
  return copy;
}

// Fragments go out after the body and the generated data. The framing is not changed: under Length
// their bytes count in the announced length.
ServerReply ServerReply::withFragment(std::chrono::milliseconds delay, QByteArray bytes) const {
  ServerReply copy = *this;
  copy.fragments.push_back({delay, std::move(bytes)});
  return copy;
}

ServerReply ServerReply::withFraming(Framing framing) const {
  ServerReply copy = *this;
  copy.framing = framing;
  return copy;
}

ServerReply ServerReply::withReason(QByteArray reason) const {
  ServerReply copy = *this;
  copy.reason = std::move(reason);
  return copy;
}

// Counts body bytes, without the head and chunk framing; 0 closes right after the head. The head
// still announces the full length, so the client can tell that the answer was cut. This and held()
// set the same field, so the later call wins.
ServerReply ServerReply::closedAfter(qint64 bytes) const {
  ServerReply copy = *this;
  copy.ending = Ending::CloseAfterBytes;
  copy.closeAfterBytes = bytes;
  return copy;
}

// The body goes out, but the answer is not finished: there is no final chunk and no replyFinished,
// and later requests on this connection stay unread.
ServerReply ServerReply::held() const {
  ServerReply copy = *this;
  copy.ending = Ending::Hold;
  return copy;
}

ServerReply ServerReply::withConnectionClose() const {
  ServerReply copy = *this;
  copy.closeConnection = true;
  return copy;
}

qint64 ServerReply::totalBodyLength() const {
  // A negative generated length means there is none. A body of 10, 100 generated bytes and
  // fragments of 5 make 115.
  qint64 total = body.size() + std::max<qint64>(0, generatedLength);
  for (const Fragment &fragment : fragments) total += fragment.bytes.size();
  return total;
}

// ------------------------------------------------------------------------------------------------
// Listener: plain sockets, or TLS sockets handed over once their handshake succeeded.

class HttpServer::Listener final : public QTcpServer {
 public:
  explicit Listener(HttpServer *server) : QTcpServer(server), m_server(server) {}

 protected:
  // Takes the raw descriptor from QTcpServer and bypasses its queue of pending connections. A
  // plain socket is adopted at once; a TLS socket stays a child of the listener until its
  // handshake succeeds, so a failed one gets no connection id.
  void incomingConnection(qintptr descriptor) override {
    if (!m_server->m_tls) {
      auto *socket = new QTcpSocket(this);
      if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
      }
      m_server->adoptSocket(socket, false);
      return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    socket->setSslConfiguration(m_server->m_tlsConfiguration);
    // No certificate is requested from the client.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::encrypted, m_server, [server = m_server, socket] {
      // Removes the failure handlers as well; from here on the Connection alone watches the
      // socket.
      socket->disconnect(server);
      server->adoptSocket(socket, true);
    });
    const auto fail = [server = m_server, socket] {
      if (socket->isEncrypted()) return;
      // Must come before abort(), which can raise `disconnected` itself, and an error is often
      // followed by that signal too: one failed handshake counts once.
      socket->disconnect(server);
      ++server->m_tlsFailures;
      socket->abort();
      socket->deleteLater();
    };
    connect(socket, &QSslSocket::errorOccurred, m_server, fail);
    connect(socket, &QSslSocket::disconnected, m_server, fail);
    socket->startServerEncryption();
  }

 private:
  HttpServer *m_server;
};

// ------------------------------------------------------------------------------------------------
// Connection: parses requests one after the other and writes their answers.

class HttpServer::Connection final : public QObject {
 public:
  // Enters itself in the server's list and takes over the socket. It is a child of the server and
  // deletes itself once the socket is gone, so the creator need not keep the pointer.
  Connection(HttpServer *server, QTcpSocket *socket, int id, bool tls)
      : QObject(server), m_server(server), m_socket(socket), m_id(id), m_tls(tls) {
    server->m_connections.append(this);
    // Moves the socket away from the listener, whose remaining TLS children are treated as
    // unfinished handshakes by HttpServer::close().
    socket->setParent(this);
    setLowDelay(socket);
    acknowledgeQuickly(socket);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
      // Cleared before the call, because the action may schedule the next one, as pump() does
      // between fragments.
      auto action = std::exchange(m_timerAction, nullptr);
      if (action) action();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
      // Resumes only a writer paused by a full socket. Without the flag, bytes going out during a
      // fragment delay would call pump(), which would start that delay over again.
      if (m_waitingForDrain) {
        m_waitingForDrain = false;
        pump();
      }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] { onDisconnected(); });
    // Data that arrived before the signal was connected raises no new readyRead. It is read on the
    // next turn of the event loop, and not at all if this object is gone by then.
    if (socket->bytesAvailable() > 0) QTimer::singleShot(0, this, [this] { onReadyRead(); });
  }

  // The server's destructor empties the list before it deletes the connections, so this removal
  // cannot disturb its iteration.
  ~Connection() override { m_server->m_connections.removeOne(this); }

  [[nodiscard]] bool isClosing() const { return m_closing; }

  // Closes at once without a word; the object goes on the next turn of the event loop (or with the
  // server, whichever comes first).
  void drop() {
    m_closing = true;
    m_timer.stop();
    m_timerAction = nullptr;
    if (!m_disconnected) {
      // This flag lets drop() and onDisconnected() announce the close once, whichever comes first.
      m_disconnected = true;
      m_socket->disconnect(this);
      m_socket->abort();
      Q_EMIT m_server->connectionClosed(m_id);
    }
    deleteLater();
  }

 private:
  // A plain request goes Head, Body, Head. A chunked one loops through ChunkSize, ChunkData and
  // ChunkDataEnd until a size of 0 leads to Trailer and back to Head.
  enum class InState { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer };
  // Passed through in this order for each answer that has a body; a stage with nothing to send
  // falls through to the next.
  enum class OutStage { Body, Generated, Fragments, End };

  // Also runs while an answer is being written: the bytes are then just buffered, since parse()
  // does not start a step until the answer is done.
  void onReadyRead() {
    if (m_closing) return;
    const QByteArray data = m_socket->readAll();
    acknowledgeQuickly(m_socket);
    if (data.isEmpty()) return;
    if (m_pos > 0 && m_pos == m_buffer.size()) {
      m_buffer.clear();
      m_pos = 0;
    }
    m_buffer.append(data);
    parse();
  }

  void onDisconnected() {
    if (m_disconnected) return;
    m_disconnected = true;
    m_closing = true;
    m_timer.stop();
    Q_EMIT m_server->connectionClosed(m_id);
    deleteLater();
  }

  // Bytes received but not yet consumed; m_pos never passes the end of the buffer.
  [[nodiscard]] qsizetype available() const { return m_buffer.size() - m_pos; }

  void compact() {
    if (m_pos == 0) return;
    m_buffer.remove(0, m_pos);
    m_pos = 0;
  }

  // Stops at a completed request and goes on after its answer, so pipelined requests are answered
  // in order.
  void parse() {
    m_parsing = true;
    while (!m_answering && !m_closing) {
      if (!parseStep()) break;
    }
    m_parsing = false;
    // Moves the rest forward only when at least half is used up, so no more bytes are copied than
    // were consumed: with 60 of 100 KiB used, 40 are moved.
    if (!m_closing && m_pos > 0 && m_pos * 2 >= m_buffer.size()) compact();
  }

  // One step of the request parser; false when it needs more input.
  bool parseStep() {
    switch (m_in) {
      // Blank lines ahead of a request line are skipped. The head is taken in one piece, so
      // nothing has been consumed of a head that is still incomplete.
      case InState::Head: {
        while (available() >= 2 && m_buffer.at(m_pos) == '\r' && m_buffer.at(m_pos + 1) == '\n') m_pos += 2;
        const qsizetype end = m_buffer.indexOf("\r\n\r\n", m_pos);
        if (end < 0) {
          if (available() > kMaxHeadSize) fail(431);
          return false;
        }
        const QByteArray head = m_buffer.mid(m_pos, end - m_pos);
        m_pos = end + 4;
        if (!parseHead(head)) {
          fail(400);
          return false;
        }
        return true;
      }
      // A request without a body passes through here too: nothing remains, so it completes without
      // waiting for input.
      case InState::Body: {
        const qint64 take = std::min<qint64>(m_remaining, available());
        consumeBody(take);
        if (m_remaining == 0) {
          completeRequest();
          return true;
        }
        return take > 0;
      }
      case InState::ChunkSize: {
        const qsizetype end = m_buffer.indexOf("\r\n", m_pos);
        if (end < 0) {
          if (available() > 1024) fail(400);
          return false;
        }
        // The size is hexadecimal and may carry an extension, which is dropped: "1a;name=x" means
        // 26 bytes.
        QByteArray line = m_buffer.mid(m_pos, end - m_pos);
        m_pos = end + 2;
        if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0) line.truncate(semicolon);
        bool ok = false;
        const qint64 size = line.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
          fail(400);
          return false;
        }
        m_remaining = size;
        // The size 0 marks the last chunk, which has no data and is followed by the trailer.
        m_in = size == 0 ? InState::Trailer : InState::ChunkData;
        return true;
      }
      case InState::ChunkData: {
        const qint64 take = std::min<qint64>(m_remaining, available());
        consumeBody(take);
        if (m_remaining == 0) m_in = InState::ChunkDataEnd;
        return take > 0 || m_remaining == 0;
      }
      // The line break after the data is not part of the chunk size. Anything else here means the
      // two sides disagree on the length, and the position in the stream is lost.
      case InState::ChunkDataEnd: {
        if (available() < 2) return false;
        if (m_buffer.at(m_pos) != '\r' || m_buffer.at(m_pos + 1) != '\n') {
          fail(400);
          return false;
        }
        m_pos += 2;
        m_in = InState::ChunkSize;
        return true;
      }
      case InState::Trailer: {
        const qsizetype end = m_buffer.indexOf("\r\n", m_pos);
        if (end < 0) return false;
        // Trailer fields are read and thrown away; an empty line ends the request.
        const bool last = end == m_pos;
        m_pos = end + 2;
        if (last) completeRequest();
        return true;
      }
    }
    return false;
  }

  // Fills m_request and picks the state that reads the body. On false the caller answers 400 and
  // closes, so a half-filled request is not dispatched.
  bool parseHead(const QByteArray &head) {
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray requestLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = requestLine.split(' ');
    // The request line must be exactly three parts with single spaces between them, and the
    // version some HTTP/1.x.
    if (parts.size() != 3 || parts[0].isEmpty() || !parts[2].startsWith("HTTP/1.")) return false;
    m_request = ServerRequest();
    m_request.connection = m_id;
    m_request.tls = m_tls;
    m_request.method = parts[0];
    m_request.target = parts[1];
    m_request.version = parts[2];
    QByteArray target = parts[1];
    if (target.startsWith("http://") || target.startsWith("https://")) {
      const QUrl absolute = QUrl::fromEncoded(target);
      target = absolute.path(QUrl::FullyEncoded).toUtf8();
      if (absolute.hasQuery()) target += '?' + absolute.query(QUrl::FullyEncoded).toUtf8();
    }
    // Split before decoding, or an encoded question mark would start the query: "/a%3Fb?c=1" has
    // the path "/a?b" and the query "c=1".
    const qsizetype question = target.indexOf('?');
    const QByteArray rawPath = question >= 0 ? target.left(question) : target;
    m_request.query = question >= 0 ? target.mid(question + 1) : QByteArray();
    m_request.path = QUrl::fromPercentEncoding(rawPath);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      QByteArray line = lines[i];
      if (line.endsWith('\r')) line.chop(1);
      if (line.isEmpty()) continue;
      const qsizetype colon = line.indexOf(':');
      // Rejects a line with no colon and one with an empty name.
      if (colon <= 0) return false;
      m_request.headers.emplaceBack(line.left(colon), line.mid(colon + 1).trimmed());
    }

    const QByteArray connection = m_request.header("connection");
    // HTTP/1.0 closes unless asked to stay open; later versions stay open unless asked to close.
    m_requestWantsClose = m_request.version == "HTTP/1.0" ? !containsToken(connection, "keep-alive")
                                                           : containsToken(connection, "close");
    // The hash belongs to the connection, so what an earlier request left in it must go.
    m_hash.reset();
    m_remaining = 0;
    // Chunked encoding is checked first; a Content-Length beside it is not used for framing.
    if (containsToken(m_request.header("transfer-encoding"), "chunked")) {
      m_request.chunked = true;
      m_in = InState::ChunkSize;
    } else if (m_request.hasHeader("content-length")) {
      bool ok = false;
      m_remaining = m_request.header("content-length").toLongLong(&ok);
      if (!ok || m_remaining < 0) return false;
      m_in = InState::Body;
    } else {
      m_in = InState::Body;
    }
    const bool hasBody = m_request.chunked || m_remaining > 0;
    // Such a client holds its body back until it sees this interim answer, so it goes out before
    // the body is read and before a handler is chosen.
    if (hasBody && containsToken(m_request.header("expect"), "100-continue")) {
      m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    // Reserves only for announced lengths up to 64 MiB. The header is a mere claim, so a larger
    // body grows with the data that really arrives.
    if (m_server->m_bodyRecording == BodyRecording::Full && m_remaining > 0 && m_remaining <= (64 << 20)) {
      m_request.body.reserve(m_remaining);
    }
    return true;
  }

  // Callers limit count to what is buffered and what remains. The view points into m_buffer, so
  // the bytes must be stored or hashed before the buffer changes.
  void consumeBody(qint64 count) {
    if (count <= 0) return;
    const QByteArrayView bytes(m_buffer.constData() + m_pos, count);
    switch (m_server->m_bodyRecording) {
      case BodyRecording::Full:
        m_request.body.append(bytes);
        break;
      case BodyRecording::SizeAndDigest:
        m_hash.addData(bytes);
        break;
      case BodyRecording::SizeOnly:
        break;
    }
    m_request.bodySize += count;
    m_remaining -= count;
    m_pos += count;
  }

  void completeRequest() {
    // The parser state is reset and m_answering set before outside code runs. Recording comes
    // before dispatch, so requestReceived is emitted ahead of the handler call.
    m_in = InState::Head;
    if (m_server->m_bodyRecording == BodyRecording::SizeAndDigest) m_request.bodySha256 = m_hash.result();
    m_answering = true;
    const int index = m_server->recordRequest(m_request);
    m_isHead = m_request.method == "HEAD";
    startAnswer(m_server->dispatch(m_request), index);
  }

  // For input that cannot be parsed. The start of the next request is unknown, so the connection
  // has to close. The index -1 marks a request that was not recorded, and m_isHead is reset
  // because it may still describe the previous request.
  void fail(int status) {
    ServerReply reply = ServerReply::text(status, reasonPhrase(status)).withConnectionClose();
    m_answering = true;
    m_requestWantsClose = true;
    m_isHead = false;
    startAnswer(reply, -1);
  }

  // --- answering

  void startAnswer(ServerReply reply, int index) {
    // All writing state starts over here, as the same fields serve each answer on the connection.
    m_reply = std::move(reply);
    m_replyIndex = index;
    m_written = 0;
    m_generatedOffset = 0;
    m_fragmentIndex = 0;
    m_fragmentDelayDone = false;
    m_stage = OutStage::Body;
    // With Close framing the end of the connection is the only mark of the body's end.
    m_closeAfter = m_requestWantsClose || m_reply.closeConnection || m_reply.framing == ServerReply::Framing::Close;
    if (m_reply.delay.count() > 0) {
      schedule(m_reply.delay, [this] { writeHead(); });
    } else {
      writeHead();
    }
  }

  // There is one timer and one action: scheduling again replaces what was pending.
  void schedule(std::chrono::milliseconds delay, std::function<void()> action) {
    m_timerAction = std::move(action);
    m_timer.start(delay);
  }

  [[nodiscard]] bool bodyless() const {
    const int status = m_reply.status;
    return m_isHead || (status >= 100 && status < 200) || status == 204 || status == 304;
  }

  // Runs directly from startAnswer or after the reply's delay, by which time the connection may
  // already be closing.
  void writeHead() {
    if (m_closing) return;
    if (m_reply.ending == ServerReply::Ending::CloseWithoutAnswer) {
      closeConnection();
      return;
    }
    const QByteArray reason = m_reply.reason.isEmpty() ? reasonPhrase(m_reply.status) : m_reply.reason;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_reply.status) + ' ' + reason + "\r\n";
    for (const auto &[name, value] : m_reply.headers) head += name + ": " + value + "\r\n";
    const int status = m_reply.status;
    // Not the same as bodyless(): a HEAD answer sends no body but still announces the length or
    // encoding a GET would have.
    const bool statusWithoutBody = (status >= 100 && status < 200) || status == 204 || status == 304;
    if (!statusWithoutBody) {
      // A length the reply sets itself is kept as it is, even if it differs from the body.
      if (m_reply.framing == ServerReply::Framing::Length && !hasHeaderIn(m_reply.headers, "content-length")) {
        head += "Content-Length: " + QByteArray::number(m_reply.totalBodyLength()) + "\r\n";
      } else if (m_reply.framing == ServerReply::Framing::Chunked &&
                 !hasHeaderIn(m_reply.headers, "transfer-encoding")) {
        head += "Transfer-Encoding: chunked\r\n";
      }
    }
    if (m_closeAfter && !hasHeaderIn(m_reply.headers, "connection")) head += "Connection: close\r\n";
    head += "\r\n";
    m_socket->write(head);
    if (bodyless()) {
      finishBody();
      return;
    }
    // Handled before pump(), since writeBody would still send a chunk-size line ahead of the cut.
    if (m_reply.ending == ServerReply::Ending::CloseAfterBytes && m_reply.closeAfterBytes <= 0) {
      closeConnection();
      return;
    }
    pump();
  }

  // Writes the body stage by stage, pausing for fragment delays and while the socket is full.
  void pump() {
    // Entered from writeHead, the timer and bytesWritten. Stage, offset and fragment index live in
    // members, so each entry goes on where the last one stopped.
    while (!m_closing) {
      switch (m_stage) {
        case OutStage::Body:
          if (!m_reply.body.isEmpty() && !writeBody(m_reply.body)) return;
          m_stage = OutStage::Generated;
          break;
        case OutStage::Generated:
          while (m_generatedOffset < m_reply.generatedLength && m_reply.generator) {
            if (m_socket->bytesToWrite() > kHighWater) {
              m_waitingForDrain = true;
              return;
            }
            // A body of 100000 bytes is asked for as 65536 and then 34464.
            const qint64 wanted = std::min(kGeneratedSlice, m_reply.generatedLength - m_generatedOffset);
            QByteArray slice = m_reply.generator(m_generatedOffset, wanted);
            if (slice.isEmpty()) {
              closeConnection();  // the generator gave up: the answer ends early
              return;
            }
            // A generator that returns too much must not push the body past the announced length.
            if (slice.size() > wanted) slice.truncate(wanted);
            m_generatedOffset += slice.size();
            if (!writeBody(slice)) return;
          }
          m_stage = OutStage::Fragments;
          break;
        case OutStage::Fragments: {
          if (m_fragmentIndex >= m_reply.fragments.size()) {
            m_stage = OutStage::End;
            break;
          }
          const ServerReply::Fragment &fragment = m_reply.fragments[m_fragmentIndex];
          // The first visit starts the timer and returns; the timer sets the flag and comes back
          // to write the fragment.
          if (fragment.delay.count() > 0 && !m_fragmentDelayDone) {
            schedule(fragment.delay, [this] {
              m_fragmentDelayDone = true;
              pump();
            });
            return;
          }
          // Reset so that the next fragment waits for its own delay.
          m_fragmentDelayDone = false;
          ++m_fragmentIndex;
          if (!writeBody(fragment.bytes)) return;
          break;
        }
        case OutStage::End:
          finishBody();
          return;
      }
    }
  }

  // False when the connection was closed by a CloseAfterBytes ending.
  bool writeBody(const QByteArray &bytes) {
    // An empty chunk would be written as size 0, which ends a chunked body early.
    if (bytes.isEmpty()) return true;
    QByteArrayView data(bytes);
    bool cut = false;
    if (m_reply.ending == ServerReply::Ending::CloseAfterBytes &&
        m_written + data.size() >= m_reply.closeAfterBytes) {
      data = data.first(m_reply.closeAfterBytes - m_written);
      cut = true;
    }
    if (m_reply.framing == ServerReply::Framing::Chunked) {
      // Announces the full size even when the data is cut, so the client sees an unfinished chunk.
      m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n");
      m_socket->write(data.data(), data.size());
      if (!cut) m_socket->write("\r\n");
    } else {
      m_socket->write(data.data(), data.size());
    }
    m_written += data.size();
    if (cut) {
      closeConnection();
      return false;
    }
    return true;
  }

  void finishBody() {
    switch (m_reply.ending) {
      case ServerReply::Ending::Hold:
        // m_answering stays set, which keeps the parser stopped.
        return;
      case ServerReply::Ending::CloseAfterBytes:
      // Reached when the body was shorter than the limit, or the status or method allows none; the
      // final chunk is left out.
      case ServerReply::Ending::CloseWithoutAnswer:
        closeConnection();
        return;
      case ServerReply::Ending::Complete:
        break;
    }
    if (m_reply.framing == ServerReply::Framing::Chunked && !bodyless()) m_socket->write("0\r\n\r\n");
    if (m_replyIndex >= 0) Q_EMIT m_server->replyFinished(m_replyIndex);
    if (m_closeAfter) {
      closeConnection();
      return;
    }
    // Releases the body and the generator before the connection sits idle.
    m_reply = ServerReply();
    m_answering = false;
    // When the answer finished inside parse(), its loop goes on by itself, without nesting deeper
    // for each pipelined request. After a delay or a drain no loop is running, so requests already
    // buffered have to be picked up here.
    if (!m_parsing) parse();
  }

  // The orderly close, unlike drop(): the object lives on until the socket reports `disconnected`.
  void closeConnection() {
    if (m_closing) return;
    m_closing = true;
    m_timer.stop();
    m_socket->disconnectFromHost();  // sends what is still queued first
  }

  HttpServer *m_server;
  QTcpSocket *m_socket;
  int m_id;
  bool m_tls;
  QTimer m_timer;
  std::function<void()> m_timerAction;

  QByteArray m_buffer;
  qsizetype m_pos = 0;
  InState m_in = InState::Head;
  ServerRequest m_request;
  // Bytes still to come of the body or, when chunked, of the current chunk.
  qint64 m_remaining = 0;
  QCryptographicHash m_hash{QCryptographicHash::Sha256};
  bool m_requestWantsClose = false;
  bool m_parsing = false;

  bool m_answering = false;
  bool m_closing = false;
  bool m_disconnected = false;
  bool m_isHead = false;
  bool m_closeAfter = false;
  bool m_waitingForDrain = false;
  ServerReply m_reply;
  int m_replyIndex = -1;
  // Body bytes sent, without chunk framing; compared with closeAfterBytes.
  qint64 m_written = 0;
  qint64 m_generatedOffset = 0;
  size_t m_fragmentIndex = 0;
  bool m_fragmentDelayDone = false;
  OutStage m_stage = OutStage::Body;
};

// ------------------------------------------------------------------------------------------------
// HttpServer

HttpServer::HttpServer(QObject *parent) : QObject(parent), m_listener(new Listener(this)) {
  m_fallback = [](const ServerRequest &) { return ServerReply::text(404, "no route"); };
}

HttpServer::~HttpServer() {
  // Nothing may observe a server that is half destroyed.
  blockSignals(true);
  close();
  // The connections refer to the server: free them while it is still whole.
  qDeleteAll(std::exchange(m_connections, {}));
}

void HttpServer::setTlsConfiguration(const QSslConfiguration &configuration) {
  m_tlsConfiguration = configuration;
  // A configuration without a certificate switches back to plain HTTP. The flag is read as each
  // connection arrives, so existing ones do not change.
  m_tls = !configuration.localCertificate().isNull();
}

// Listening again replaces the port but leaves open connections alone. With port 0 the system
// chooses one, and port() reports it.
bool HttpServer::listen(quint16 port, const QHostAddress &address) {
  if (m_listener->isListening()) m_listener->close();
  return m_listener->listen(address, port);
}

void HttpServer::close() {
  m_listener->close();
  // TLS connections still shaking hands belong to the listener.
  const auto pending = m_listener->findChildren<QSslSocket *>(QString(), Qt::FindDirectChildrenOnly);
  for (QSslSocket *socket : pending) {
    // Detached first, or the abort would be counted as a failed handshake.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  // Iterates over a guarded copy: drop() emits connectionClosed, and a slot may delete other
  // connections meanwhile.
  QList<QPointer<Connection>> connections;
  for (Connection *connection : std::as_const(m_connections)) connections.append(connection);
  for (const QPointer<Connection> &connection : connections) {
    if (connection) connection->drop();
  }
}

bool HttpServer::isListening() const {
  return m_listener->isListening();
}

quint16 HttpServer::port() const {
  return m_listener->serverPort();
}

QString HttpServer::origin() const {
  const QHostAddress address = m_listener->serverAddress();
  QString host = address.toString();
  if (address.protocol() == QAbstractSocket::IPv6Protocol) host = u'[' + host + u']';
  return (m_tls ? QStringLiteral("https://") : QStringLiteral("http://")) + host + u':' + QString::number(port());
}

// The text is appended directly after the port, so it has to begin with '/'.
QUrl HttpServer::url(const QString &pathAndQuery) const {
  return QUrl(origin() + pathAndQuery);
}

QString HttpServer::errorString() const {
  return m_listener->errorString();
}

// Connections that are closing remain in the list until they are deleted, so they are left out
// here.
int HttpServer::openConnectionCount() const {
  return int(std::count_if(m_connections.begin(), m_connections.end(),
                           [](const Connection *connection) { return !connection->isClosing(); }));
}

void HttpServer::route(const QByteArray &method, const QString &path, Handler handler) {
  removeRoute(method, path);
  Route route;
  route.method = method;
  route.prefix = path.endsWith(u'*');
  route.path = route.prefix ? path.chopped(1) : path;
  route.handler = std::move(handler);
  m_routes.push_back(std::move(route));
}

// "/a" and "/a*" are different routes; removing one leaves the other.
void HttpServer::removeRoute(const QByteArray &method, const QString &path) {
  const bool prefix = path.endsWith(u'*');
  const QString bare = prefix ? path.chopped(1) : path;
  std::erase_if(m_routes, [&](const Route &route) {
    return route.method == method && route.prefix == prefix && route.path == bare;
  });
}

void HttpServer::setFallback(Handler handler) {
  m_fallback = std::move(handler);
}

// The fallback stays and then answers everything.
void HttpServer::clearRoutes() {
  m_routes.clear();
}

void HttpServer::adoptSocket(QTcpSocket *socket, bool tls) {
  // Ids start at 1 and follow the order of adoption.
  ++m_connectionCount;
  new Connection(this, socket, m_connectionCount, tls);
}

int HttpServer::recordRequest(ServerRequest request) {
  // The index is the number of requests recorded before this one, starting at 0; replyFinished
  // later reports the same number.
  request.index = m_requestCount++;
  m_requests.append(request);
  Q_EMIT requestReceived(m_requests.constLast());
  return request.index;
}

// An exact path beats a prefix of whatever length, and a longer prefix beats a shorter one; equal
// prefixes keep the one registered first. With "/a*", "/a/b*" and "/a/b", the path "/a/b" takes
// the exact route and "/a/bc" takes "/a/b*".
ServerReply HttpServer::dispatch(const ServerRequest &request) {
  const Route *found = nullptr;
  for (const Route &route : m_routes) {
    if (route.method != "*" && route.method != request.method) continue;
    if (!route.prefix) {
      if (route.path != request.path) continue;
      if (!found || found->prefix || found->method == "*") found = &route;
    } else if (request.path.startsWith(route.path)) {
      if (!found || (found->prefix && route.path.size() > found->path.size())) found = &route;
    }
  }
  // Exact method beats "*" for the same exact path.
  const Handler handler = found ? found->handler : m_fallback;
  // The handler was copied out of the table, so it may add or remove routes while it runs. Its
  // exceptions become a 500 answer here, because they must not travel through Qt's event loop.
  try {
    return handler ? handler(request) : ServerReply::text(404, "no route");
  } catch (const std::exception &error) {
    return ServerReply::text(500, QByteArray("handler failed: ") + error.what());
  } catch (...) {
    return ServerReply::text(500, "handler failed");
  }
}

}  // namespace veltro::server
