#pragma once
// Where a page may go and what it may load: the rules of every web surface, without the engine.

#include <QString>
#include <QStringList>
#include <QUrl>

namespace veltro::platform {

// The scheme of HTML documents handed to a surface as bytes ("veltro-doc://<token>/").
inline constexpr char kWebDocumentScheme[] = "veltro-doc";
// The formula page's own files (web_formula_page.h).
inline constexpr char kWebFormulaScheme[] = "veltro-katex";
// The call media page's own files (web_call_page.h).
inline constexpr char kWebCallScheme[] = "veltro-call";

// A feature's folder name: [a-z0-9][a-z0-9_-]{0,63}. It becomes a path, so nothing else passes.
[[nodiscard]] bool isValidWebFeatureName(const QString &feature);

// Same scheme, host and port (default ports filled in). Two page files share an origin only when
// the second lies in the first one's folder or below it.
[[nodiscard]] bool isSameWebOrigin(const QUrl &page, const QUrl &other);
// Whether the origin of a permission request is the page's: its own origin, or for a page file the
// engine's one origin of local files ("file:///", which names no folder).
[[nodiscard]] bool isPermissionOrigin(const QUrl &page, const QUrl &origin);

// Whether the page at `page` may fetch `request` (an image, script, style, frame, connection):
// from its own origin, in-memory data (data:, blob: of its origin, about:), or from one of
// `allowedHosts`: a host name alone allows that host over https and wss on port 443; an origin
// ("http://127.0.0.1:18340") allows exactly that scheme (and its socket scheme), host and port.
// Hosts compare without case; an address with user information never passes.
[[nodiscard]] bool mayLoadWebSubresource(const QUrl &page, const QUrl &request, const QStringList &allowedHosts);

// Whether the main frame of the page at `page` may go to `target`: only to the page itself (its
// fragment aside).
[[nodiscard]] bool mayNavigateWebPage(const QUrl &page, const QUrl &target);

// A redirect of the main page may stay within its origin only.
[[nodiscard]] bool mayRedirectWebPage(const QUrl &page, const QUrl &target);

// Scheme and host of an address, for the log: paths and queries may carry tokens.
[[nodiscard]] QString webLogAddress(const QUrl &url);

}  // namespace veltro::platform
