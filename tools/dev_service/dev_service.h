#pragma once
// The local development service: answers the service API on 127.0.0.1 with demo data so that the
// program can be tried end to end without the real service. Endpoints are registered per method
// and path; GET /health answers "ok"; anything else is a 404 error envelope.

#include "http_server.h"

#include <QObject>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

namespace veltro::dev {

class DevService : public QObject {
 public:
  using Handler = std::function<server::ServerReply(const server::ServerRequest &request)>;
  static constexpr quint16 kDefaultPort = 18250;

  explicit DevService(QObject *parent = nullptr);

  bool listen(quint16 port = kDefaultPort);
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

  [[nodiscard]] server::HttpServer &server() { return m_server; }

 private:
  server::HttpServer m_server;
};

}  // namespace veltro::dev
