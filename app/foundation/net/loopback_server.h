#pragma once
// A small HTTP/1.1 server for pages of our own shown in embedded web views (the office viewer, a 3D
// scene): it listens on 127.0.0.1 only, on a port the system chooses, reads one request per
// connection with its raw target (no percent-decoding, so the handler sees exactly what was sent),
// answers it with "Connection: close" and can be closed forcibly, dropping every open connection.
//
// LoopbackRequestReader is the request reader on its own: it reads the request line and headers
// (CRLF or LF line ends, at most 16 KiB, at most 100 headers), and skips a body announced by
// Content-Length (at most 1 MiB); anything else is refused as invalid (400).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QTcpServer;
class QTcpSocket;

namespace veltro::net {

// 127.0.0.1, localhost or ::1 (the host of a URL, lower case).
[[nodiscard]] bool isLoopbackHost(const QString &host);

struct LoopbackRequest {
  QByteArray method;
  QByteArray target;                // as received: path and query
  QByteArray path;                  // the target up to "?"
  std::optional<QByteArray> query;  // after "?", present (maybe empty) whenever a "?" was sent
  QByteArray version;
  QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case, values trimmed, in order

  // Every value of that header (name in lower case).
  [[nodiscard]] QList<QByteArray> headerValues(QByteArrayView name) const;
};

class LoopbackRequestReader {
 public:
  static constexpr qsizetype kMaxHeadBytes = 16384;
  static constexpr int kMaxHeaders = 100;
  static constexpr qint64 kMaxBodyBytes = 1 << 20;

  enum class State { incomplete, complete, invalid };

  // Takes the next bytes of the connection; the state after them.
  State feed(QByteArrayView bytes);
  [[nodiscard]] State state() const { return m_state; }
  [[nodiscard]] const LoopbackRequest &request() const { return m_request; }

 private:
  State parseHead(QByteArrayView head);

  QByteArray m_buffer;
  LoopbackRequest m_request;
  State m_state = State::incomplete;
  bool m_headDone = false;
  qint64 m_bodyLeft = 0;
};

struct LoopbackReply {
  int status = 200;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
};

class LoopbackServer : public QObject {
  Q_OBJECT

 public:
  // Answers one request; none: the connection is dropped without an answer.
  using Handler = std::function<QCoro::Task<std::optional<LoopbackReply>>(LoopbackRequest)>;
  static constexpr std::chrono::milliseconds kHeadTimeout{10000};

  explicit LoopbackServer(Handler handler, QObject *parent = nullptr);
  ~LoopbackServer() override;

  // Binds 127.0.0.1 on a port of the system's choosing; false (with errorString) when it cannot.
  bool listen();
  [[nodiscard]] quint16 port() const;
  [[nodiscard]] QString errorString() const;
  // Stops listening and drops every connection at once; later calls do nothing.
  void close();
  [[nodiscard]] bool isClosed() const { return m_closed; }
  [[nodiscard]] int openConnections() const { return int(m_sockets.size()); }

  [[nodiscard]] static QByteArray reasonPhrase(int status);

 private:
  void accept();
  QCoro::Task<> answer(QPointer<QTcpSocket> socket, LoopbackRequest request);
  void drop(QTcpSocket *socket);

  Handler m_handler;
  QTcpServer *m_server = nullptr;
  QSet<QTcpSocket *> m_sockets;
  bool m_closed = false;
};

}  // namespace veltro::net
