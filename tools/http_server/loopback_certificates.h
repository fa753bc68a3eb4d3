#pragma once
// TLS material for servers on loopback (the tests' fake service, the development service's map
// script), made with the openssl command-line tool: a CA and a server certificate for "localhost"
// and 127.0.0.1 signed by it. A client trusts it by the CA, or by the SPKI pin of the server key.

#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

namespace veltro::server {

struct LoopbackCertificates {
  QSslCertificate ca;
  QSslCertificate server;
  QSslKey serverKey;
  QString error;  // why the material could not be made (empty when it is valid)

  [[nodiscard]] bool isValid() const { return !ca.isNull() && !server.isNull() && !serverKey.isNull(); }
  // The configuration of a TLS server presenting the server certificate (with the CA in its chain).
  [[nodiscard]] QSslConfiguration serverConfiguration() const;
};

// Makes the material in `folder` (the files stay there, the keys 0600). When the folder holds
// material still valid for a day or more it is read instead, and a renewal keeps the server's key, so
// a pin stays the same across runs.
[[nodiscard]] LoopbackCertificates loopbackCertificates(const QString &folder);

// Base64 of the SHA-256 of the certificate's DER SubjectPublicKeyInfo: the form the web engine's
// "--ignore-certificate-errors-spki-list" takes.
[[nodiscard]] QByteArray spkiPin(const QSslCertificate &certificate);

}  // namespace veltro::server
