#include "dev_service.h"

#include <QLoggingCategory>
#include <QUuid>

namespace veltro::dev {

namespace {
Q_LOGGING_CATEGORY(lcDevService, "veltro.devservice")
}  // namespace

// ------------------------------------------------------------------------------------------------
// DevState

QString DevState::createSession(const QString &phone) {
  QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(u'-') +
                  QUuid::createUuid().toString(QUuid::WithoutBraces).remove(u'-');
  m_sessions.insert(token, phone);
  return token;
}

QString DevState::phoneOfToken(const QString &token) const {
  if (token.isEmpty()) return {};
  return m_sessions.value(token);
}

void DevState::endSession(const QString &token) {
  m_sessions.remove(token);
}

void DevState::endSessionsOf(const QString &phone) {
  m_sessions.removeIf([&](const QHash<QString, QString>::iterator &it) { return it.value() == phone; });
}

QString DevState::bearerToken(const server::ServerRequest &request) {
  const QByteArray value = request.header("authorization").trimmed();
  constexpr QByteArrayView kScheme = "bearer ";
  if (value.size() < kScheme.size() || qstrnicmp(value.constData(), kScheme.data(), kScheme.size()) != 0) return {};
  return QString::fromUtf8(value.mid(kScheme.size()).trimmed());
}

QString DevState::phoneOf(const server::ServerRequest &request) const {
  return phoneOfToken(bearerToken(request));
}

nlohmann::ordered_json &DevState::document(const QString &name) {
  return m_documents[name];
}

bool DevState::hasDocument(const QString &name) const {
  return m_documents.contains(name);
}

// ------------------------------------------------------------------------------------------------
// DevService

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

bool DevService::isListenAddressAllowed(const QHostAddress &address) {
  if (address.isLoopback()) return true;
  for (const char *subnet : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"})
    if (address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet)))) return true;
  return false;
}

// Loopback by default: the demo data and its sessions are for this machine alone. A private
// address serves the programs of a test's own network namespaces.
bool DevService::listen(quint16 port, const QHostAddress &address) {
  if (!isListenAddressAllowed(address)) return false;
  return m_server.listen(port, address);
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
  // Replace invalid UTF-8 rather than fail the whole answer.
  return server::ServerReply::json(
      httpStatus, QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
}

nlohmann::ordered_json DevService::bodyJson(const server::ServerRequest &request) {
  return nlohmann::ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
}

// The text fields of a multipart body and the length of its file.
DevService::MultipartUpload DevService::readMultipart(const server::ServerRequest &request) {
  MultipartUpload upload;
  const QByteArray type = request.header("content-type");
  const qsizetype at = type.indexOf("boundary=");
  if (at < 0) return upload;
  QByteArray boundary = type.mid(at + 9).trimmed();
  if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
  const QByteArray delimiter = QByteArray("--") + boundary;
  const QByteArray separator = QByteArray("\r\n") + delimiter;
  const QByteArray &body = request.body;
  qsizetype pos = body.indexOf(delimiter);
  while (pos >= 0) {
    pos += delimiter.size();
    if (body.mid(pos, 2) == "--") break;
    const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
    if (headEnd < 0) break;
    const QByteArray head = body.mid(pos, headEnd - pos);
    const qsizetype next = body.indexOf(separator, headEnd + 4);
    if (next < 0) break;
    const QByteArray content = body.mid(headEnd + 4, next - headEnd - 4);
    const qsizetype nameAt = head.indexOf("name=\"");
    const QByteArray name = nameAt < 0 ? QByteArray() : head.mid(nameAt + 6, head.indexOf('"', nameAt + 6) - nameAt - 6);
    if (head.contains("filename=")) {
      upload.fileSize = content.size();
    } else {
      upload.fields.insert(QString::fromUtf8(name), QString::fromUtf8(content));
    }
    pos = next + 2;
  }
  return upload;
}

}  // namespace veltro::dev
