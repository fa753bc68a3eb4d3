#pragma once
// The local development service: answers the service API on 127.0.0.1 with demo data so that the
// program can be tried end to end without the real service. Endpoints are registered per method
// and path; GET /health answers "ok"; anything else is a 404 error envelope.

#include <QHostAddress>
#include "http_server.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

namespace veltro::dev {

// Demo state shared by the route groups, kept in memory for the life of the process: the signed-in
// sessions (token -> phone number) and named JSON documents (users, organizations, files, ...).
class DevState {
 public:
  // A new random session token for the phone number.
  QString createSession(const QString &phone);
  // The phone number of a session token; empty when the token is unknown or ended.
  [[nodiscard]] QString phoneOfToken(const QString &token) const;
  void endSession(const QString &token);
  // Ends every session of the phone number.
  void endSessionsOf(const QString &phone);

  // The token of the request's "Authorization: Bearer <token>" header; empty when there is none.
  [[nodiscard]] static QString bearerToken(const server::ServerRequest &request);
  // The phone number of the request's session; empty when it carries no known token.
  [[nodiscard]] QString phoneOf(const server::ServerRequest &request) const;

  // A named document, null until a route group fills it. References stay valid (node-based map).
  nlohmann::ordered_json &document(const QString &name);
  [[nodiscard]] bool hasDocument(const QString &name) const;

 private:
  QHash<QString, QString> m_sessions;
  std::map<QString, nlohmann::ordered_json> m_documents;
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
  void on(const QByteArray &method, const QString &path, Handler handler);

  // {"status":"ok","data":data} with HTTP 200.
  static server::ServerReply ok(const nlohmann::ordered_json &data);
  // {"status":"error","message":message,"errorCode":errorCode} with the given HTTP status.
  static server::ServerReply error(const QString &message, int errorCode, int httpStatus = 200);
  // Any JSON document (compact, non-ASCII written as is).
  static server::ServerReply json(int httpStatus, const nlohmann::ordered_json &body);
  // The request body as JSON (a discarded value when it is not JSON).
  [[nodiscard]] static nlohmann::ordered_json bodyJson(const server::ServerRequest &request);
  // The text fields of a multipart/form-data body and the length of its file (-1 without one).
  struct MultipartUpload {
    QHash<QString, QString> fields;
    qint64 fileSize = -1;
  };
  [[nodiscard]] static MultipartUpload readMultipart(const server::ServerRequest &request);

  [[nodiscard]] DevState &state() { return m_state; }
  [[nodiscard]] server::HttpServer &server() { return m_server; }

 private:
  server::HttpServer m_server;
  DevState m_state;
};

}  // namespace veltro::dev
