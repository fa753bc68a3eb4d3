#include "test_certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace veltro::test {

namespace {

// Runs openssl in `dir`; the error text when it fails.
QString runOpenssl(const QString &program, const QString &dir, const QStringList &arguments) {
  QProcess process;
  process.setWorkingDirectory(dir);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) return QStringLiteral("openssl could not be started");
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished(1000);
    return QStringLiteral("openssl did not finish");
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    return QStringLiteral("openssl %1 failed: %2")
        .arg(arguments.value(0), QString::fromLocal8Bit(process.readAll()).trimmed());
  }
  return {};
}

QByteArray readFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

TestCertificates make() {
  TestCertificates result;
  if (!QSslSocket::supportsSsl()) {
    result.error = QStringLiteral("this Qt has no TLS backend");
    return result;
  }
  const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  if (openssl.isEmpty()) {
    result.error = QStringLiteral("the openssl tool is not installed");
    return result;
  }
  QTemporaryDir temporary;
  if (!temporary.isValid()) {
    result.error = QStringLiteral("no temporary folder");
    return result;
  }
  const QString dir = temporary.path();
  {
    QFile extensions(QDir(dir).filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly)) {
      result.error = QStringLiteral("cannot write the extension file");
      return result;
    }
    extensions.write(
        "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
        "basicConstraints=critical,CA:FALSE\n"
        "keyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\n");
  }
  const QList<QStringList> steps = {
      {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
       QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"), QStringLiteral("ca.key")},
      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"), QStringLiteral("-key"),
       QStringLiteral("ca.key"), QStringLiteral("-sha256"), QStringLiteral("-days"), QStringLiteral("30"),
       QStringLiteral("-subj"), QStringLiteral("/CN=Veltro Test CA"), QStringLiteral("-addext"),
       QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
       QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-out"), QStringLiteral("ca.pem")},
      {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
       QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"), QStringLiteral("server.key")},
      {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"), QStringLiteral("server.key"),
       QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-out"), QStringLiteral("server.csr")},
      {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
       QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
       QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-sha256"),
       QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("server.pem")},
  };
  for (const QStringList &step : steps) {
    const QString error = runOpenssl(openssl, dir, step);
    if (!error.isEmpty()) {
      result.error = error;
      return result;
    }
  }
  result.ca = QSslCertificate(readFile(QDir(dir).filePath(QStringLiteral("ca.pem"))), QSsl::Pem);
  result.server = QSslCertificate(readFile(QDir(dir).filePath(QStringLiteral("server.pem"))), QSsl::Pem);
  result.serverKey = QSslKey(readFile(QDir(dir).filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
  if (!result.isValid()) result.error = QStringLiteral("the generated certificates could not be read");
  return result;
}

}  // namespace

QSslConfiguration TestCertificates::serverConfiguration() const {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificateChain({server, ca});
  configuration.setPrivateKey(serverKey);
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  return configuration;
}

const TestCertificates &testCertificates() {
  static const TestCertificates certificates = make();
  return certificates;
}

}  // namespace veltro::test
