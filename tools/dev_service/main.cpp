// The local development service (a development tool, not part of the product).

#include "dev_service.h"
#include "loopback_certificates.h"
#include "map_script_stub.h"
#include "routes.h"

#include <QHostAddress>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("veltro_dev_service"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Local development service on 127.0.0.1"));
  parser.addHelpOption();
  const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                      QStringLiteral("port"), QString::number(veltro::dev::DevService::kDefaultPort));
  parser.addOption(portOption);
  // The stand-in map script over HTTPS, with a certificate of its own kept in the service's data
  // folder; the web engine trusts it only by the printed pin (scripts/run.sh).
  const QCommandLineOption mapScriptOption(QStringLiteral("map-script-port"),
                                           QStringLiteral("Serve the stand-in map script over HTTPS on this port."),
                                           QStringLiteral("port"));
  parser.addOption(mapScriptOption);
  // For a test's network namespaces: a private address (10/8, 172.16/12, 192.168/16) instead of 127.0.0.1.
  const QCommandLineOption addressOption(QStringLiteral("address"),
                                         QStringLiteral("Listen on this loopback or private address instead."),
                                         QStringLiteral("address"), QStringLiteral("127.0.0.1"));
  parser.addOption(addressOption);
  // Sessions, kept documents, uploaded contents and the map script's certificate live here, so a
  // restart keeps them (delete the folder to start from the demo data alone).
  const QCommandLineOption dataOption(QStringLiteral("data-folder"), QStringLiteral("Keep the service's data in this folder."),
                                      QStringLiteral("folder"),
                                      QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
  parser.addOption(dataOption);
  parser.process(app);

  bool ok = false;
  const uint port = parser.value(portOption).toUInt(&ok);
  if (!ok || port > 65535) {
    std::fprintf(stderr, "invalid port: %s\n", qPrintable(parser.value(portOption)));
    return 2;
  }

  const QString dataFolder = parser.value(dataOption);
  veltro::dev::DevService service;
  // Before the routes seed their documents: what was kept goes on from where it was.
  service.state().setDataFolder(dataFolder);
  if (const qint64 seconds = qEnvironmentVariableIntValue("VELTRO_DEV_SESSION_SECONDS"); seconds > 0) {
    service.state().setSessionLifetime(seconds);
  }
  if (const qint64 megabytes = qEnvironmentVariableIntValue("VELTRO_DEV_FILE_STORE_MB"); megabytes > 0) {
    service.state().fileStore().setCapacity(megabytes << 20);
  }
  QString faultError;
  const QList<veltro::dev::DevFault> faults =
      veltro::dev::DevFault::parseList(qEnvironmentVariable("VELTRO_DEV_FAULTS"), &faultError);
  if (!faultError.isEmpty()) {
    std::fprintf(stderr, "VELTRO_DEV_FAULTS: %s\n", qPrintable(faultError));
    return 2;
  }
  for (const veltro::dev::DevFault &fault : faults) service.addFault(fault);
  veltro::dev::registerAllRoutes(service);

  veltro::server::HttpServer mapScript;
  if (parser.isSet(mapScriptOption)) {
    const uint mapPort = parser.value(mapScriptOption).toUInt(&ok);
    if (!ok || mapPort > 65535) {
      std::fprintf(stderr, "invalid map script port: %s\n", qPrintable(parser.value(mapScriptOption)));
      return 2;
    }
    const QString folder = dataFolder + QStringLiteral("/map-script-tls");
    const veltro::server::LoopbackCertificates certificates = veltro::server::loopbackCertificates(folder);
    if (!certificates.isValid()) {
      std::fprintf(stderr, "no certificate for the map script: %s\n", qPrintable(certificates.error));
      return 1;
    }
    mapScript.setTlsConfiguration(certificates.serverConfiguration());
    veltro::dev::serveMapScriptStub(mapScript);
    if (!mapScript.listen(quint16(mapPort))) {
      std::fprintf(stderr, "cannot listen on 127.0.0.1:%u: %s\n", mapPort, qPrintable(mapScript.errorString()));
      return 1;
    }
    const QString endpoint = mapScript.origin() + QStringLiteral("/api?v=4.0");
    veltro::dev::setMapScriptEndpoint(service.state(), endpoint);
    const QByteArray pin = veltro::server::spkiPin(certificates.server);
    std::printf("map script on %s pin %s\n", qPrintable(endpoint), pin.constData());
    // Published beside the data, so that a development build started by hand (not through
    // scripts/run.sh) still trusts this certificate and no other (BuildConfig::applyDevelopmentEnvironment).
    veltro::dev::publishMapScript(dataFolder, endpoint, pin);
  }
  const QHostAddress address(parser.value(addressOption));
  if (address.isNull() || !veltro::dev::DevService::isListenAddressAllowed(address)) {
    std::fprintf(stderr, "not a loopback or private address: %s\n", qPrintable(parser.value(addressOption)));
    return 2;
  }
  if (!service.listen(quint16(port), address)) {
    std::fprintf(stderr, "cannot listen on %s:%u: %s\n", qPrintable(address.toString()), port, qPrintable(service.errorString()));
    return 1;
  }
  // On standard output, flushed, so that a script can wait for this line.
  std::printf("listening on %s\n", qPrintable(service.origin()));
  std::printf("data folder %s\n", qPrintable(dataFolder));
  for (const veltro::dev::DevFault &fault : faults) {
    std::printf("fault %s\n", fault.toJson().dump().c_str());
  }
  std::fflush(stdout);
  return QCoreApplication::exec();
}
