#include "map_script_stub.h"

#include "dev_service.h"
#include "map_script_stub_source.h"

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
  if (!document.is_object() || !document.contains("endpoint") || !document["endpoint"].is_string()) return {};
  return QString::fromStdString(document["endpoint"].get<std::string>());
}

}  // namespace veltro::dev
