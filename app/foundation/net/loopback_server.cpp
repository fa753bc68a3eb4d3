/*
 * Serves HTTP requests, one per connection. accept() gives a new socket its own reader and a
 * single-shot timer, then feeds arriving bytes to the reader until it reports complete or invalid.
 * A complete request goes to answer(), a coroutine that awaits the handler and writes the reply;
 * an invalid one gets a bare 400. The set of open sockets is the shared state: whichever path
 * takes a socket out of it also schedules its deletion, so a timeout, a disconnect, close() and a
 * missing reply cannot end one connection twice.
 */
#include "foundation/net/loopback_server.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace veltro::net {

VELTRO_LOG_AREA(lcLoopback, "Loopback")

namespace {

// Empty text is no token, which is how an empty method is refused. A space fails too, so a header
// line that starts with a blank, or one written as "Host : a", makes the request invalid.
bool isToken(QByteArrayView text) {
  if (text.isEmpty()) return false;
  for (const char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
    if (!ok) return false;
  }
  return true;
}

bool hasControl(QByteArrayView text) {
  for (const char c : text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
    // compare below 0x20 and be taken for a control character.
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

bool isLoopbackHost(const QString &host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

QList<QByteArray> LoopbackRequest::headerValues(QByteArrayView name) const {
  QList<QByteArray> out;
  for (const auto &[key, value] : headers) {
    if (key == name) out.append(value);
  }
  return out;
}

LoopbackRequestReader::State LoopbackRequestReader::feed(QByteArrayView bytes) {
  if (m_state != State::incomplete) return m_state;
  // Body bytes are counted and thrown away. With a Content-Length of 10 and 4 body bytes behind
  // the head, m_bodyLeft is 6 here and the next 6 bytes complete the request; bytes beyond that
  // push it below zero, which counts as complete too.
  if (m_headDone) {
    m_bodyLeft -= bytes.size();
    if (m_bodyLeft <= 0) m_state = State::complete;
    return m_state;
  }
  m_buffer.append(bytes);
  qsizetype end = m_buffer.indexOf("\r\n\r\n");
  qsizetype skip = 4;
  const qsizetype lf = m_buffer.indexOf("\n\n");
  // The earlier blank line ends the head. After an LF-only head, a CRLF pair further on in the
  // body must not be taken for its end.
  if (lf >= 0 && (end < 0 || lf < end)) {
    end = lf;
    skip = 2;
  }
  if (end < 0) {
    // Room for the longest end of head, so that the cut never depends on how the bytes arrived.
    if (m_buffer.size() > kMaxHeadBytes + 4) m_state = State::invalid;
    return m_state;
  }
  if (end > kMaxHeadBytes) return m_state = State::invalid;
  const QByteArray head = m_buffer.left(end);
  const qsizetype rest = m_buffer.size() - end - skip;
  m_buffer.clear();
  m_state = parseHead(head);
  if (m_state != State::complete) return m_state;
  m_headDone = true;
  if (m_bodyLeft > 0) {
    m_bodyLeft -= rest;
    if (m_bodyLeft > 0) m_state = State::incomplete;
  }
  return m_state;
}

LoopbackRequestReader::State LoopbackRequestReader::parseHead(QByteArrayView head) {
  QList<QByteArrayView> lines;
  qsizetype from = 0;
  // The last line has no LF behind it, so the loop runs up to and including head.size(). For "GET
  // / HTTP/1.1\r\nHost: a" (23 bytes) the lines start at 0 and 16; then from becomes 24 and the
  // loop ends.
  while (from <= head.size()) {
    qsizetype at = head.indexOf('\n', from);
    if (at < 0) at = head.size();
    QByteArrayView line = head.sliced(from, at - from);
    if (line.endsWith('\r')) line.chop(1);
    lines.append(line);
    from = at + 1;
  }
  if (lines.isEmpty()) return State::invalid;
  const QList<QByteArrayView> fields = [&] {
    QList<QByteArrayView> out;
    qsizetype start = 0;
    const QByteArrayView first = lines.first();
    for (qsizetype i = 0; i <= first.size(); ++i) {
      if (i == first.size() || first[i] == ' ') {
        out.append(first.sliced(start, i - start));
        start = i + 1;
      }
    }
    return out;
  }();
  if (fields.size() != 3 || !isToken(fields[0]) || fields[1].isEmpty() || hasControl(fields[1])) return State::invalid;
  if (fields[2] != "HTTP/1.1" && fields[2] != "HTTP/1.0") return State::invalid;
  m_request.method = fields[0].toByteArray();
  m_request.target = fields[1].toByteArray();
  m_request.version = fields[2].toByteArray();
  const qsizetype question = m_request.target.indexOf('?');
  m_request.path = question < 0 ? m_request.target : m_request.target.left(question);
  if (question >= 0) m_request.query = m_request.target.mid(question + 1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArrayView line = lines[i];
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !isToken(line.first(colon))) return State::invalid;
    const QByteArray value = line.sliced(colon + 1).toByteArray().trimmed();
    if (hasControl(value)) return State::invalid;
    if (m_request.headers.size() >= kMaxHeaders) return State::invalid;
    m_request.headers.append({line.first(colon).toByteArray().toLower(), value});
  }
  if (!m_request.headerValues("transfer-encoding").isEmpty()) return State::invalid;
  const QList<QByteArray> lengths = m_request.headerValues("content-length");
  // Two lengths are refused even when they agree, so the reader never has to choose between them.
  if (lengths.size() > 1) return State::invalid;
  if (!lengths.isEmpty()) {
    bool ok = false;
    const qint64 length = lengths.first().toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxBodyBytes) return State::invalid;
    m_bodyLeft = length;
  }
  return State::complete;
}

LoopbackServer::LoopbackServer(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler)) {
  m_server = new QTcpServer(this);
  connect(m_server, &QTcpServer::newConnection, this, &LoopbackServer::accept);
}

LoopbackServer::~LoopbackServer() { close(); }

bool LoopbackServer::listen() { return !m_closed && m_server->listen(QHostAddress::LocalHost, 0); }

quint16 LoopbackServer::port() const { return m_server->serverPort(); }

QString LoopbackServer::errorString() const { return m_server->errorString(); }

void LoopbackServer::close() {
  if (m_closed) return;
  m_closed = true;
  m_server->close();
  // abort() emits disconnected at once, and that handler edits m_sockets. Emptying the set first
  // keeps this loop's copy intact and leaves the handler nothing to remove.
  const QSet<QTcpSocket *> sockets = std::exchange(m_sockets, {});
  for (QTcpSocket *socket : sockets) {
    socket->abort();
    socket->deleteLater();
  }
}

void LoopbackServer::drop(QTcpSocket *socket) {
  // Membership decides who ends the socket: a later caller returns before touching the pointer.
  // Deletion is deferred because the timeout signal that may have led here comes from the socket's
  // own child.
  if (!m_sockets.remove(socket)) return;
  socket->abort();
  socket->deleteLater();
}

void LoopbackServer::accept() {
  while (QTcpSocket *socket = m_server->nextPendingConnection()) {
    if (m_closed) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    m_sockets.insert(socket);
    auto reader = std::make_shared<LoopbackRequestReader>();
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    timer->start(kHeadTimeout);
    connect(timer, &QTimer::timeout, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      if (m_sockets.remove(socket)) socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, reader, timer] {
      // Once the request has been read or refused, further bytes are drained and ignored, so the
      // handler runs at most once per connection.
      if (reader->state() != LoopbackRequestReader::State::incomplete) {
        socket->readAll();
        return;
      }
      const LoopbackRequestReader::State state = reader->feed(socket->readAll());
      if (state == LoopbackRequestReader::State::incomplete) return;
      timer->stop();
      if (state == LoopbackRequestReader::State::invalid) {
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
      }
      async::runDetached(lcLoopback, answer(socket, reader->request()));
    });
  }
}

QCoro::Task<> LoopbackServer::answer(QPointer<QTcpSocket> socket, LoopbackRequest request) {
  // The server or the socket may be deleted while the handler runs. Both are held as QPointer, and
  // self has to be tested first, since m_closed is a member of the server.
  QPointer<LoopbackServer> self = this;
  std::optional<LoopbackReply> reply;
  try {
    reply = co_await m_handler(std::move(request));
  } catch (...) {
    reply = LoopbackReply{500, {}, {}};
  }
  if (!self || !socket || m_closed) co_return;
  if (!reply) {
    // No answer at all: the page sees a broken connection, never a short or empty success.
    drop(socket);
    co_return;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply->status) + ' ' + reasonPhrase(reply->status) + "\r\n";
  for (const auto &[name, value] : reply->headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + QByteArray::number(reply->body.size()) + "\r\nConnection: close\r\n\r\n";
  socket->write(head);
  socket->write(reply->body);
  // Unlike abort() in drop(), this sends what is still buffered before it closes the connection.
  socket->disconnectFromHost();
}

QByteArray LoopbackServer::reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace veltro::net
