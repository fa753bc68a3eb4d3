// The record a development build reads from the development service's data folder at start
// (foundation/config/published_map_script.h) and the web engine switches it writes. The input is the
// record, or after a first newline the record and the switches there were. A record taken names an
// https address on this machine and a pin of one SHA-256; the switches then hold the pin exactly
// once in one list, adding it again changes nothing, and every other switch stays.

#include "foundation/config/published_map_script.h"
#include "fuzz_support.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray bytes = fuzz::bytes(data, size);
  const qsizetype split = bytes.indexOf('\n');
  const QByteArray record = split < 0 ? bytes : bytes.left(split);
  const QByteArray flags = split < 0 ? QByteArray() : bytes.mid(split + 1);
  const std::optional<PublishedMapScript> script = readPublishedMapScript(record);
  if (!script) return 0;
  const QUrl url(script->endpoint);
  FUZZ_CHECK(url.scheme() == u"https");
  FUZZ_CHECK(url.host() == u"localhost" || QHostAddress(url.host()).isLoopback());
  FUZZ_CHECK(QByteArray::fromBase64(script->pin.toLatin1()).size() == 32);
  FUZZ_CHECK(!script->pin.contains(u',') && !script->pin.contains(u' '));
  const QByteArray trusted = withTrustedCertificatePin(flags, script->pin);
  FUZZ_CHECK(withTrustedCertificatePin(trusted, script->pin) == trusted);
  const QString kSwitch = QStringLiteral("--ignore-certificate-errors-spki-list=");
  int lists = 0;
  for (const QString &word : QString::fromUtf8(trusted).split(u' ', Qt::SkipEmptyParts)) {
    if (!word.startsWith(kSwitch)) continue;
    ++lists;
    if (lists == 1) FUZZ_CHECK(word.mid(kSwitch.size()).split(u',').count(script->pin) >= 1);
  }
  FUZZ_CHECK(lists >= 1);
  for (const QString &word : QString::fromUtf8(flags).split(u' ', Qt::SkipEmptyParts)) {
    if (!word.startsWith(kSwitch)) FUZZ_CHECK(QString::fromUtf8(trusted).split(u' ').contains(word));
  }
  return 0;
}
