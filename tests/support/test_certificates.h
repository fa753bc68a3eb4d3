#pragma once
// TLS material for tests, made at test time with the openssl command-line tool: a CA and a server
// certificate for "localhost" and 127.0.0.1 signed by it. Made once per process and cached.

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

namespace veltro::test {

struct TestCertificates {
  QSslCertificate ca;
  QSslCertificate server;
  QSslKey serverKey;
  QString error;  // why the material could not be made (empty when it is valid)

  [[nodiscard]] bool isValid() const { return !ca.isNull() && !server.isNull() && !serverKey.isNull(); }
  // The configuration of a TLS server presenting the server certificate (with the CA in its chain).
  [[nodiscard]] QSslConfiguration serverConfiguration() const;
};

// The process's test certificates (made on first use; check isValid()).
const TestCertificates &testCertificates();

}  // namespace veltro::test
