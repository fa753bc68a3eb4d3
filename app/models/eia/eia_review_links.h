#pragma once
// Links to EIA review results that the review page may show.

#include <QString>
#include <optional>

namespace veltro::eia {

// The absolute result link of a text: a path (or a bare name, taken under "/eia_review/") is joined to
// the service API base; an absolute link keeps its own origin. None for another scheme or a link
// that does not parse with an authority.
[[nodiscard]] std::optional<QString> resolveSafeEiaReviewResultUri(const QString &text, const QString &apiBase);
// The same against the configured service API base.
[[nodiscard]] std::optional<QString> resolveSafeEiaReviewResultUri(const QString &text);

}  // namespace veltro::eia
