/*
 * Hands out a private CA and a loopback server certificate as Qt objects, running the openssl tool
 * only when the folder holds no usable set. A complete set whose server certificate has more than
 * a day left is returned as read; otherwise an extension file is written, a fixed list of openssl
 * commands runs in the folder and the results are read back. The files are the only state kept
 * between calls. Failures come back as text in the result's error field, and the caller's thread
 * blocks while openssl runs.
 */
#include "loopback_certificates.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>

namespace veltro::server {

namespace {

// Runs openssl in `dir`; the error text when it fails.
QString runOpenssl(const QString &program, const QString &dir, const QStringList &arguments) {
  QProcess process;
  process.setWorkingDirectory(dir);
  // openssl explains its failures on stderr; merging the channels lets the readAll() below pick
  // that text up.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) return QStringLiteral("openssl could not be started");
  if (!process.waitForFinished(30000)) {
    process.kill();
    // Gives the killed process a second to go, as a QProcess should not be destroyed while its
    // process still runs.
    process.waitForFinished(1000);
    return QStringLiteral("openssl did not finish");
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    return QStringLiteral("openssl %1 failed: %2")
        .arg(arguments.value(0), QString::fromLocal8Bit(process.readAll()).trimmed());
  }
  return {};
}

// A file that cannot be opened gives an empty array, from which null certificates and keys are
// built, so a missing file shows up as isValid() being false.
QByteArray readFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

LoopbackCertificates read(const QDir &dir) {
  LoopbackCertificates result;
  result.ca = QSslCertificate(readFile(dir.filePath(QStringLiteral("ca.pem"))), QSsl::Pem);
  result.server = QSslCertificate(readFile(dir.filePath(QStringLiteral("server.pem"))), QSsl::Pem);
  // QSslKey has to be told the algorithm: Ec fits the P-256 keys generated below, and a key of
  // another kind would read as null.
  result.serverKey = QSslKey(readFile(dir.filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
  return result;
}

}  // namespace

QSslConfiguration LoopbackCertificates::serverConfiguration() const {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  // The server's own certificate comes first and its issuer after it, the order in which TLS
  // presents a chain.
  configuration.setLocalCertificateChain({server, ca});
  configuration.setPrivateKey(serverKey);
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  return configuration;
}

LoopbackCertificates loopbackCertificates(const QString &folder) {
  LoopbackCertificates result;
  if (!QSslSocket::supportsSsl()) {
    result.error = QStringLiteral("this Qt has no TLS backend");
    return result;
  }
  const QDir dir(folder);
  // Emptiness is tested separately because QDir takes an empty path for the current directory.
  if (folder.isEmpty() || !QDir().mkpath(folder)) {
    result.error = QStringLiteral("no folder for the certificates");
    return result;
  }
  // Done before openssl writes a key, since the key files get their own permissions only after all
  // steps have run.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // With 12 hours left the set is made anew; with 29 days left it is returned unchanged.
  if (LoopbackCertificates kept = read(dir);
      kept.isValid() && kept.server.expiryDate() > QDateTime::currentDateTimeUtc().addDays(1)) {
    return kept;
  }
  const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  if (openssl.isEmpty()) {
    result.error = QStringLiteral("the openssl tool is not installed");
    return result;
  }
  {
    // The enclosing block destroys the QFile, which flushes and closes it before the last openssl
    // step reads it.
    QFile extensions(dir.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      result.error = QStringLiteral("cannot write the extension file");
      return result;
    }
    extensions.write(
        "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
        "basicConstraints=critical,CA:FALSE\n"
        "keyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\n");
  }
  // The order matters: each certificate step reads files that earlier steps wrote. The first
  // argument and the last, the output file, also identify a step in the loop below.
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
  // A renewal keeps the server's key, and with it the pin a client was given.
  const bool keepKey = !QSslKey(readFile(dir.filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem).isNull();
  for (const QStringList &step : steps) {
    // Matches only the third step, so a renewal runs four of the five. The CA key and certificate
    // are replaced even then: a client trusting by CA needs the new ca.pem.
    if (keepKey && step.first() == u"genpkey" && step.last() == u"server.key") continue;
    const QString error = runOpenssl(openssl, folder, step);
    if (!error.isEmpty()) {
      result.error = error;
      return result;
    }
  }
  for (const char *key : {"ca.key", "server.key"}) {
    QFile::setPermissions(dir.filePath(QLatin1String(key)), QFile::ReadOwner | QFile::WriteOwner);
  }
  result = read(dir);
  if (!result.isValid()) result.error = QStringLiteral("the generated certificates could not be read");
  return result;
}

QByteArray spkiPin(const QSslCertificate &certificate) {
  const QByteArray der = certificate.publicKey().toDer();
  // Without this a null certificate would yield the digest of zero bytes, which looks like a real
  // pin.
  if (der.isEmpty()) return {};
  return QCryptographicHash::hash(der, QCryptographicHash::Sha256).toBase64();
}

}  // namespace veltro::server
