#pragma once
// Links to EIA review results that the review page may show.

#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::eia {

// Where a result link may point: https on one of the service's own hosts, or (development builds)
// exactly the configured loopback origin of the development service.
struct EiaResultLinkOrigins {
  QStringList httpsHosts;       // lower case
  QStringList loopbackOrigins;  // "http://127.0.0.1:18147"
};

// The hosts of the configured API base, AI API and web host; their loopback origins in a
// development build.
[[nodiscard]] EiaResultLinkOrigins eiaServiceLinkOrigins();

// The absolute result link of a text: a path (or a bare name, taken under "/eia_review/") is joined to
// the service API base; an absolute link keeps its own origin. None for a link that does not parse
// with an authority, carries user info, or points anywhere but `origins`.
[[nodiscard]] std::optional<QString> resolveSafeEiaReviewResultUri(const QString &text, const QString &apiBase,
                                                                  const EiaResultLinkOrigins &origins);
// The same with the configured origins and the host of `apiBase` as well.
[[nodiscard]] std::optional<QString> resolveSafeEiaReviewResultUri(const QString &text, const QString &apiBase);
// The same against the configured service API base.
[[nodiscard]] std::optional<QString> resolveSafeEiaReviewResultUri(const QString &text);

}  // namespace veltro::eia
