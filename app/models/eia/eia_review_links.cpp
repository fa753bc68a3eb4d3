/*
 * Turns a result link into an absolute http or https address, or none. Relative input is joined to
 * the API base first, so both kinds pass the same character, parse and host checks at the end.
 */
#include "models/eia/eia_review_links.h"

#include "foundation/config/build_config.h"
#include "foundation/text/text_patterns.h"

#include <QRegularExpression>
#include <QUrl>

namespace veltro::eia {

std::optional<QString> resolveSafeEiaReviewResultUri(const QString &input, const QString &apiBase) {
  QString link = text::trimEcma(input);
  if (link.isEmpty()) return std::nullopt;
  const bool absolute = link.startsWith(u"http://") || link.startsWith(u"https://");
  if (!absolute) {
    // Anything that names another scheme ("javascript:", "file:", "mailto:") is refused before it
    // could be mistaken for a relative name.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    if (scheme.match(link).hasMatch()) return std::nullopt;
    // "a.pdf" becomes "/eia_review/a.pdf", while "/x/a.pdf" keeps its path. An empty base leaves
    // no scheme, which the last check refuses.
    if (!link.startsWith(u'/')) link.prepend(QStringLiteral("/eia_review/"));
    QString base = apiBase;
    while (base.endsWith(u'/')) base.chop(1);
    link = base + link;
  }
  // Trimming clears only the ends; blanks and control characters inside the link or the base are
  // caught here.
  for (const QChar c : link) {
    if (c.unicode() <= 0x20 || c.unicode() == 0x7F) return std::nullopt;
  }
  const QUrl url(link, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) return std::nullopt;
  return url.toString(QUrl::FullyEncoded);
}

std::optional<QString> resolveSafeEiaReviewResultUri(const QString &text) {
  return resolveSafeEiaReviewResultUri(text, BuildConfig::apiBase());
}

}  // namespace veltro::eia
