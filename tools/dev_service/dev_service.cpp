#include "dev_service.h"

#include <QLoggingCategory>

namespace veltro::dev {

namespace {
Q_LOGGING_CATEGORY(lcDevService, "veltro.devservice")
}  // namespace

DevService::DevService(QObject *parent) : QObject(parent) {
  m_server.setFallback([](const server::ServerRequest &request) {
    return error(QStringLiteral("未找到接口: ") + request.path, 404, 404);
  });
  on("GET", QStringLiteral("/health"), [](const server::ServerRequest &) {
    return server::ServerReply::text(200, "ok");
  });
  // Only method and path: queries and bodies may carry credentials.
  connect(&m_server, &server::HttpServer::requestReceived, this, [](const server::ServerRequest &request) {
    qCInfo(lcDevService).noquote() << "DevService:" << request.method << request.path;
  });
}

bool DevService::listen(quint16 port) {
  return m_server.listen(port);
}

void DevService::on(const QByteArray &method, const QString &path, Handler handler) {
  m_server.route(method, path, std::move(handler));
}

server::ServerReply DevService::ok(const nlohmann::ordered_json &data) {
  nlohmann::ordered_json envelope;
  envelope["status"] = "ok";
  envelope["data"] = data;
  return json(200, envelope);
}

server::ServerReply DevService::error(const QString &message, int errorCode, int httpStatus) {
  nlohmann::ordered_json envelope;
  envelope["status"] = "error";
  envelope["message"] = message.toStdString();
  envelope["errorCode"] = errorCode;
  return json(httpStatus, envelope);
}

server::ServerReply DevService::json(int httpStatus, const nlohmann::ordered_json &body) {
  return server::ServerReply::json(httpStatus, QByteArray::fromStdString(body.dump()));
}

nlohmann::ordered_json DevService::bodyJson(const server::ServerRequest &request) {
  return nlohmann::ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
}

}  // namespace veltro::dev
