// The local development service (a development tool, not part of the product).

#include "dev_service.h"
#include "routes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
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
  parser.process(app);

  bool ok = false;
  const uint port = parser.value(portOption).toUInt(&ok);
  if (!ok || port > 65535) {
    std::fprintf(stderr, "invalid port: %s\n", qPrintable(parser.value(portOption)));
    return 2;
  }

  veltro::dev::DevService service;
  veltro::dev::registerAllRoutes(service);
  if (!service.listen(quint16(port))) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u: %s\n", port, qPrintable(service.errorString()));
    return 1;
  }
  // On standard output, flushed, so that a script can wait for this line.
  std::printf("listening on %s\n", qPrintable(service.origin()));
  std::fflush(stdout);
  return QCoreApplication::exec();
}
