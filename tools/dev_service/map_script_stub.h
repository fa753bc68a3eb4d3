#pragma once
// The development service's stand-in for the map service's script interface
// (map_script_stub.js): served over HTTPS at "/api" by a TLS server of its own, so that the device
// map page loads it as it would load the real one.

#include <QByteArray>
#include <QString>

namespace veltro::server {
class HttpServer;
}

namespace veltro::dev {

class DevState;

[[nodiscard]] QByteArray mapScriptStub();
// GET "/api" (any query) answers the script.
void serveMapScriptStub(server::HttpServer &server);

// The script address the map configuration names ("https://127.0.0.1:<port>/api?v=4.0"), empty
// while no stand-in is served: the map then stays unconfigured.
void setMapScriptEndpoint(DevState &state, const QString &endpoint);
[[nodiscard]] QString mapScriptEndpoint(DevState &state);

// Writes "map-script.json" ({"endpoint", "pin"}, 0600) into the data folder.
bool publishMapScript(const QString &dataFolder, const QString &endpoint, const QByteArray &pin);

}  // namespace veltro::dev
