#pragma once
// The stand-in map script that the development service publishes in its data folder
// (tools/dev_service, "veltro_dev_service/map-script.json"): its https address on this machine and
// the pin of its certificate. Development builds read it at start (BuildConfig).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace veltro {

struct PublishedMapScript {
  QString endpoint;
  QString pin;
};

// The record in `text`, when it names an https address on this machine and one base64 SHA-256 pin.
[[nodiscard]] std::optional<PublishedMapScript> readPublishedMapScript(QByteArrayView text);

// The web engine's switches `flags` with `pin` in its list of accepted certificate keys, keeping the
// other switches and a list given already (a second switch would replace the first).
[[nodiscard]] QByteArray withTrustedCertificatePin(const QByteArray &flags, const QString &pin);

}  // namespace veltro
