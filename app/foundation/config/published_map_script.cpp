/*
 * Checks a small JSON record that names a script address on this machine and a certificate pin,
 * and merges a pin into a space-separated list of switches. The reader accepts or refuses a record
 * as a whole, and the merging function makes no check of its own on the pin.
 */
#include "foundation/config/published_map_script.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace veltro {

std::optional<PublishedMapScript> readPublishedMapScript(QByteArrayView text) {
  if (text.size() > 4096) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which fails the is_object() test.
  // That test comes first because value() throws on anything but an object.
  const auto published = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!published.is_object() || !published.value("endpoint", nlohmann::json()).is_string() ||
      !published.value("pin", nlohmann::json()).is_string()) {
    return std::nullopt;
  }
  PublishedMapScript script{QString::fromStdString(published["endpoint"].get<std::string>()),
                            QString::fromStdString(published["pin"].get<std::string>())};
  const QUrl url(script.endpoint, QUrl::StrictMode);
  // Only a script on this machine, and a pin that is one base64 SHA-256.
  const bool loopback = url.host() == u"localhost" || QHostAddress(url.host()).isLoopback();
  static const QString kBase64 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
  // 32 bytes take 44 base64 characters. The alphabet is tested as well because fromBase64 skips
  // foreign characters by default.
  const bool pinShaped = script.pin.size() == 44 &&
                         std::all_of(script.pin.begin(), script.pin.end(), [](QChar c) { return kBase64.contains(c); }) &&
                         QByteArray::fromBase64(script.pin.toLatin1()).size() == 32;
  if (!url.isValid() || url.scheme() != u"https" || !loopback || !pinShaped) return std::nullopt;
  return script;
}

QByteArray withTrustedCertificatePin(const QByteArray &flags, const QString &pin) {
  static const QString kSwitch = QStringLiteral("--ignore-certificate-errors-spki-list=");
  QStringList words = QString::fromUtf8(flags).split(u' ', Qt::SkipEmptyParts);
  bool listed = false;
  for (QString &word : words) {
    if (!word.startsWith(kSwitch)) continue;
    listed = true;
    // Whole entries are compared, so adding the same pin twice changes nothing; a list "X" with
    // the pin Y becomes "X,Y".
    if (!word.mid(kSwitch.size()).split(u',').contains(pin)) word += u',' + pin;
  }
  if (!listed) words << kSwitch + pin;
  return words.join(u' ').toUtf8();
}

}  // namespace veltro
