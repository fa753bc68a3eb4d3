#pragma once
// The local development service: answers the service API on 127.0.0.1 with demo data so that the
// program can be tried end to end without the real service. Endpoints are registered per method
// and path; GET /health answers "ok"; anything else is a 404 error envelope.

#include <QHostAddress>
#include "dev_file_store.h"
#include "http_server.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

namespace veltro::dev {

// Demo state shared by the route groups: the signed-in sessions (token -> phone number), named JSON
// documents (users, organizations, files, ...) and the contents of uploaded files. With a data
// folder (the program sets one; tests mostly do not) the sessions, the documents marked as kept and
// the file contents survive a restart; without one everything lives as long as the process.
class DevState {
 public:
  DevState();
  ~DevState();
  DevState(const DevState &) = delete;
  DevState &operator=(const DevState &) = delete;

  // Reads the sessions and kept documents of `folder` (made when missing, 0700). Call before the
  // route groups seed their documents: a kept document read here is theirs to go on with.
  void setDataFolder(const QString &folder);
  [[nodiscard]] QString dataFolder() const { return m_dataFolder; }
  // Sessions older than this end by themselves (0, the default: never).
  void setSessionLifetime(qint64 seconds) { m_sessionLifetimeMs = seconds * 1000; }

  // A new random session token for the phone number.
  QString createSession(const QString &phone);
  // The phone number of a session token; empty when the token is unknown or ended.
  [[nodiscard]] QString phoneOfToken(const QString &token) const;
  void endSession(const QString &token);
  // Ends every session of the phone number.
  void endSessionsOf(const QString &phone);
  // The development switch: ends the session of `token`, else every session of `phone`, else every
  // session. The number of sessions ended.
  int expireSessions(const QString &token, const QString &phone);

  // The token of the request's "Authorization: Bearer <token>" header; empty when there is none.
  [[nodiscard]] static QString bearerToken(const server::ServerRequest &request);
  // The phone number of the request's session; empty when it carries no known token.
  [[nodiscard]] QString phoneOf(const server::ServerRequest &request) const;

  // A named document, null until a route group fills it. References stay valid (node-based map).
  nlohmann::ordered_json &document(const QString &name);
  [[nodiscard]] bool hasDocument(const QString &name) const;
  // The document is written to the data folder whenever it changed (see persist()).
  void keepDocument(const QString &name);
  // Writes what changed since the last call: the sessions and the kept documents (through a ".part"
  // file and a rename, 0600). The service calls it after every request.
  void persist();

  // The contents of uploaded files (in the data folder's "files", else a temporary folder).
  [[nodiscard]] DevFileStore &fileStore() { return *m_files; }

 private:
  struct Session {
    QString phone;
    qint64 createdMs = 0;
  };
  void loadSessions();
  void loadDocuments();
  void writeSessions();
  [[nodiscard]] bool isLive(const Session &session) const;

  QString m_dataFolder;
  qint64 m_sessionLifetimeMs = 0;
  QHash<QString, Session> m_sessions;
  bool m_sessionsChanged = false;
  std::map<QString, nlohmann::ordered_json> m_documents;
  QSet<QString> m_kept;
  QHash<QString, QByteArray> m_savedText;  // what was last written of each kept document
  std::unique_ptr<DevFileStore> m_files;
};

// A fault the development service plays on the answers of one endpoint, so that what the program
// does on a slow, lost, cut or refused answer can be tried by hand and by tests. Set at start by
// VELTRO_DEV_FAULTS or while running through POST /dev/faults (README, "Faults on request").
struct DevFault {
  enum class Kind {
    Delay,      // the request is served, its answer sent after `value` ms
    Drop,       // the request is not served: the connection closes after the head of an answer
    Lose,       // the request is served, then the connection closes after the head of its answer
    Hang,       // the request is served, no answer ever comes (the client's time limit ends it)
    Half,       // the request is served, half of its answer is sent, then the connection is closed
    Stall,      // the request is served, half of its answer is sent, then nothing more (a stalled stream)
    Status,     // the request is not served: HTTP `value` with an error envelope
    Envelope,   // the request is not served: HTTP 200 with an error envelope of code `value`
    Malformed,  // the request is not served: HTTP 200 with JSON cut off in the middle
  };
  // The path it applies to: a full path, or its last part ("file_spaces.php"); a trailing "*" makes
  // it a prefix ("/ai/work/*").
  QString endpoint;
  QString action;        // only requests of this "action" (query, JSON body or form field); empty: any
  QByteArray method;     // only this method; empty: any
  Kind kind = Kind::Status;
  int value = 0;         // milliseconds of a delay, or the status or error code
  int remaining = -1;    // answers still to fault; -1: until cleared
  QString message;       // the error envelope's message (a default one when empty)

  [[nodiscard]] bool matches(const server::ServerRequest &request) const;
  [[nodiscard]] nlohmann::ordered_json toJson() const;
  // {"endpoint", "action", "method", "fault": kind name, "value", "count", "message"}.
  static std::optional<DevFault> fromJson(const nlohmann::ordered_json &object, QString *error = nullptr);
  // "endpoint[?action=name] kind[=value] [count=n] [method=M]" entries separated by ";", as
  // VELTRO_DEV_FAULTS holds them, e.g. "file_spaces.php?action=files status=500 count=1; workbench delay=3000".
  static QList<DevFault> parseList(const QString &text, QString *error = nullptr);
};

class DevService : public QObject {
 public:
  using Handler = std::function<server::ServerReply(const server::ServerRequest &request)>;
  static constexpr quint16 kDefaultPort = 18250;

  explicit DevService(QObject *parent = nullptr);

  // Listens on 127.0.0.1 (or on `address`, loopback or a private network's); port 0 picks a free one.
  bool listen(quint16 port = kDefaultPort, const QHostAddress &address = QHostAddress::LocalHost);
  // Loopback or a private network (10/8, 172.16/12, 192.168/16): the demo data never faces others.
  [[nodiscard]] static bool isListenAddressAllowed(const QHostAddress &address);
  [[nodiscard]] quint16 port() const { return m_server.port(); }
  [[nodiscard]] QString origin() const { return m_server.origin(); }
  [[nodiscard]] QString errorString() const { return m_server.errorString(); }

  // Registers the handler of a method ("*" for any) and path (a trailing "*" makes it a prefix).
  // Every handler's answer goes through the faults, the request id replay and persist().
  void on(const QByteArray &method, const QString &path, Handler handler);

  // The development switches (also under "/dev/"): faults on named endpoints.
  void addFault(const DevFault &fault);
  void clearFaults();
  [[nodiscard]] const QList<DevFault> &faults() const { return m_faults; }

  // {"status":"ok","data":data} with HTTP 200.
  static server::ServerReply ok(const nlohmann::ordered_json &data);
  // {"status":"error","message":message,"errorCode":errorCode} with the given HTTP status.
  static server::ServerReply error(const QString &message, int errorCode, int httpStatus = 200);
  // Any JSON document (compact, non-ASCII written as is).
  static server::ServerReply json(int httpStatus, const nlohmann::ordered_json &body);
  // The request body as JSON (a discarded value when it is not JSON).
  [[nodiscard]] static nlohmann::ordered_json bodyJson(const server::ServerRequest &request);
  // The text fields of a multipart/form-data body and its (first) file: its bytes and length (-1
  // without one).
  struct MultipartUpload {
    QHash<QString, QString> fields;
    qint64 fileSize = -1;
    QByteArray fileBytes;
  };
  [[nodiscard]] static MultipartUpload readMultipart(const server::ServerRequest &request);

  [[nodiscard]] DevState &state() { return m_state; }
  [[nodiscard]] server::HttpServer &server() { return m_server; }
  // Keeps the requests in server().requests() (a test that counts what the program asks); the
  // running service keeps none.
  void setKeepsRequests(bool keeps) { m_keepsRequests = keeps; }

 private:
  server::ServerReply serve(const server::ServerRequest &request, const Handler &handler);
  // The key under which a write's answer is kept for its "requestId"; empty for other requests.
  [[nodiscard]] QString replayKey(const server::ServerRequest &request) const;
  void registerSwitches();

  server::HttpServer m_server;
  bool m_keepsRequests = false;
  DevState m_state;
  QList<DevFault> m_faults;
  // The first answers of writes by request id, the oldest dropped past a limit.
  QHash<QString, server::ServerReply> m_replies;
  QList<QString> m_replyOrder;
};

}  // namespace veltro::dev
