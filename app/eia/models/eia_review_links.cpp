/*
 * Turns the link text of a review result into an absolute URL, or into nothing when it fails a
 * check. The two shorter overloads gather the accepted hosts and pass them to the three-argument
 * one, which trims, joins relative names to the base, parses and then compares the parsed URL with
 * the lists. Hosts and origins are lower-cased both when stored and when compared, so letter case
 * never decides.
 */
#include "eia/models/eia_review_links.h"

#include "foundation/config/build_config.h"
#include "foundation/net/loopback_server.h"
#include "foundation/text/text_patterns.h"

#include <QRegularExpression>
#include <QUrl>

namespace veltro::eia {

namespace {

QString originOf(const QUrl &url) {
  const int port = url.port(url.scheme().toLower() == u"https" ? 443 : 80);
  return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':' + QString::number(port);
}

void addHostOf(const QString &base, EiaResultLinkOrigins &origins) {
  const QUrl url(base);
  const QString host = url.host().toLower();
  if (host.isEmpty()) return;
  if (!origins.httpsHosts.contains(host)) origins.httpsHosts << host;
  // The development service answers on loopback, usually over plain http: its exact origin.
  if (net::isLoopbackHost(host) && BuildConfig::isDevelopmentBuild() && !origins.loopbackOrigins.contains(originOf(url))) {
    origins.loopbackOrigins << originOf(url);
  }
}

}  // namespace

EiaResultLinkOrigins eiaServiceLinkOrigins() {
  EiaResultLinkOrigins origins;
  for (const QString &base : {BuildConfig::apiBase(), BuildConfig::aiBase(), BuildConfig::webHost()}) addHostOf(base, origins);
  return origins;
}

std::optional<QString> resolveSafeEiaReviewResultUri(const QString &input, const QString &apiBase,
                                                     const EiaResultLinkOrigins &origins) {
  QString link = text::trimEcma(input);
  if (link.isEmpty()) return std::nullopt;
  const bool absolute = link.startsWith(u"http://") || link.startsWith(u"https://");
  if (!absolute) {
    // Anything that names another scheme ("javascript:", "file:", "mailto:") is refused before it
    // could be mistaken for a relative name.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    if (scheme.match(link).hasMatch()) return std::nullopt;
    if (!link.startsWith(u'/')) link.prepend(QStringLiteral("/eia_review/"));
    QString base = apiBase;
    while (base.endsWith(u'/')) base.chop(1);
    link = base + link;
  }
  // Trimming only cleaned the ends; a space, tab or line break inside the joined link refuses it.
  for (const QChar c : link) {
    if (c.unicode() <= 0x20 || c.unicode() == 0x7F) return std::nullopt;
  }
  const QUrl url(link, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() || !url.userInfo().isEmpty()) {
    return std::nullopt;
  }
  const bool ours = (scheme == u"https" && origins.httpsHosts.contains(url.host().toLower())) ||
                    origins.loopbackOrigins.contains(originOf(url));
  if (!ours) return std::nullopt;
  return url.toString(QUrl::FullyEncoded);
}

std::optional<QString> resolveSafeEiaReviewResultUri(const QString &text, const QString &apiBase) {
  EiaResultLinkOrigins origins = eiaServiceLinkOrigins();
  // A relative link is joined to this base, so its host must be listed too or the result would be
  // refused below.
  addHostOf(apiBase, origins);
  return resolveSafeEiaReviewResultUri(text, apiBase, origins);
}

std::optional<QString> resolveSafeEiaReviewResultUri(const QString &text) {
  return resolveSafeEiaReviewResultUri(text, BuildConfig::apiBase());
}

}  // namespace veltro::eia
