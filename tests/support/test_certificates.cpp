/*
 * Makes the TLS material once per process and rebuilds a server configuration from it through the
 * same loopback helper that produced it.
 */
#include "test_certificates.h"

#include "loopback_certificates.h"

#include <QTemporaryDir>

namespace veltro::test {

namespace {

TestCertificates make() {
  TestCertificates result;
  // The folder is removed on return, so the result carries the certificates and key themselves.
  QTemporaryDir temporary;
  if (!temporary.isValid()) {
    result.error = QStringLiteral("no temporary folder");
    return result;
  }
  const server::LoopbackCertificates made = server::loopbackCertificates(temporary.path());
  result.ca = made.ca;
  result.server = made.server;
  result.serverKey = made.serverKey;
  result.error = made.error;
  return result;
}

}  // namespace

QSslConfiguration TestCertificates::serverConfiguration() const {
  server::LoopbackCertificates material;
  material.ca = ca;
  material.server = server;
  material.serverKey = serverKey;
  return material.serverConfiguration();
}

const TestCertificates &testCertificates() {
  // A failure is cached too: later callers get the same error, without another attempt.
  static const TestCertificates certificates = make();
  return certificates;
}

}  // namespace veltro::test
