/*
 * Serves the built-in map script from a server the caller supplies and passes on where to load it.
 * The address goes into the "map_script" document, where the setter and getter share it, and with
 * the pin into a file for other processes.
 */
#include "map_script_stub.h"

#include "dev_service.h"
#include "map_script_stub_source.h"

#include <QFile>
#include <QSaveFile>

namespace veltro::dev {

QByteArray mapScriptStub() { return QByteArray(kMapScriptStubSource); }

void serveMapScriptStub(server::HttpServer &server) {
  server.route("GET", QStringLiteral("/api"), [](const server::ServerRequest &) {
    return server::ServerReply::bytes(200, mapScriptStub(), "application/javascript; charset=utf-8")
        .withHeader("Cache-Control", "no-store");
  });
}

void setMapScriptEndpoint(DevState &state, const QString &endpoint) {
  state.document(QStringLiteral("map_script")) = nlohmann::ordered_json{{"endpoint", endpoint.toStdString()}};
}

QString mapScriptEndpoint(DevState &state) {
  const nlohmann::ordered_json &document = state.document(QStringLiteral("map_script"));
  // A missing document, or an endpoint that is not a string, reads as empty, the same as "not
  // served".
  if (!document.is_object() || !document.contains("endpoint") || !document["endpoint"].is_string()) return {};
  return QString::fromStdString(document["endpoint"].get<std::string>());
}

bool publishMapScript(const QString &dataFolder, const QString &endpoint, const QByteArray &pin) {
  QSaveFile file(dataFolder + QStringLiteral("/map-script.json"));
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Set before the content is written; commit() then puts the finished file in place of the old
  // one.
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  const nlohmann::ordered_json published{{"endpoint", endpoint.toStdString()}, {"pin", pin.toStdString()}};
  file.write(QByteArray::fromStdString(published.dump()));
  return file.commit();
}

}  // namespace veltro::dev
