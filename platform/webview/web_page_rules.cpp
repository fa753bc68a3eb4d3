/*
 * Compares addresses to settle what a page may load, where its main frame may go and which
 * permission requests are its own. isSameWebOrigin() is the base of these decisions: navigation
 * narrows it to one path and query, redirects leave out page files, and subresources widen it by
 * in-memory data and a host list. An address that matches no rule is refused.
 */
#include "web_page_rules.h"

#include <QDir>
#include <QRegularExpression>

namespace veltro::platform {

namespace {

int defaultPort(const QString &scheme) {
  if (scheme == u"http" || scheme == u"ws") return 80;
  if (scheme == u"https" || scheme == u"wss") return 443;
  // For other schemes, two addresses without a port both yield -1 and so compare equal in
  // isSameWebOrigin().
  return -1;
}

QString folderOf(const QString &filePath) {
  const QString clean = QDir::cleanPath(filePath);
  const qsizetype slash = clean.lastIndexOf(u'/');
  // The trailing slash stays, so that the folder "/r/a/" is no prefix of "/r/ab/x.html".
  return slash < 0 ? QString() : clean.left(slash + 1);
}

// RFC 3986's "remove dot segments" ("/a/./c/../b" is "/a/b"), keeping a trailing slash. (QUrl's
// NormalizePathSegments leaves "/a//b" there.)
QString withoutDotSegments(const QString &path) {
  const QStringList segments = path.split(u'/');
  QStringList out;
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const QString &segment = segments.at(i);
    const bool last = i == segments.size() - 1;
    if (segment == u"." || segment == u"..") {
      // The first entry is the empty text before the leading slash and must stay: "/../b" gives
      // "/b", not "b".
      if (segment == u".." && out.size() > 1) out.removeLast();
      if (last) out.append(QString());  // "/a/.." is "/", a folder
      continue;
    }
    out.append(segment);
  }
  return out.join(u'/');
}

bool isNetworkScheme(const QString &scheme) {
  return scheme == u"http" || scheme == u"https" || scheme == u"ws" || scheme == u"wss";
}

}  // namespace

bool isValidWebFeatureName(const QString &feature) {
  // \z rather than $, which would also accept a newline at the end.
  static const QRegularExpression pattern(QStringLiteral("\\A[a-z0-9][a-z0-9_-]{0,63}\\z"));
  return pattern.match(feature).hasMatch();
}

bool isSameWebOrigin(const QUrl &page, const QUrl &other) {
  if (!page.isValid() || !other.isValid()) return false;
  const QString scheme = page.scheme().toLower();
  if (scheme != other.scheme().toLower()) return false;
  if (scheme == u"file") {
    if (!page.host().isEmpty() || !other.host().isEmpty()) return false;  // no shares of other machines
    const QString folder = folderOf(page.path());
    // Cleaned before the prefix test: for the page "/r/a/index.html", "/r/a/../b.txt" becomes
    // "/r/b.txt" and is refused.
    const QString path = QDir::cleanPath(other.path());
    return !folder.isEmpty() && path.startsWith(folder);
  }
  if (page.host().compare(other.host(), Qt::CaseInsensitive) != 0) return false;
  const int port = defaultPort(scheme);
  return page.port(port) == other.port(port);
}

bool isPermissionOrigin(const QUrl &page, const QUrl &origin) {
  if (page.scheme().toLower() == u"file" && origin.scheme().toLower() == u"file") {
    if (!page.host().isEmpty() || !origin.host().isEmpty()) return false;
    return origin.path().isEmpty() || origin.path() == u"/" || isSameWebOrigin(page, origin);
  }
  return isSameWebOrigin(page, origin);
}

bool mayLoadWebSubresource(const QUrl &page, const QUrl &request, const QStringList &allowedHosts) {
  const QString scheme = request.scheme().toLower();
  if (scheme == u"data" || scheme == u"about") return true;
  if (scheme == u"blob") return isSameWebOrigin(page, QUrl(request.path()));
  if (isSameWebOrigin(page, request)) return true;
  if (!isNetworkScheme(scheme) || request.host().isEmpty() || !request.userInfo().isEmpty()) return false;
  // The socket scheme that goes with a page scheme: an allowed origin may open its web sockets.
  const QString pageScheme = scheme == u"ws" ? QStringLiteral("http") : scheme == u"wss" ? QStringLiteral("https") : scheme;
  const int port = request.port(defaultPort(scheme));
  for (const QString &entry : allowedHosts) {
    if (entry.trimmed().isEmpty()) continue;
    // "host" alone is that host over https (or wss) on its default port; anything else names its
    // origin in full ("http://127.0.0.1:18340").
    const QUrl allowed = entry.contains(QStringLiteral("://")) ? QUrl(entry.trimmed())
                                                             : QUrl(QStringLiteral("https://") + entry.trimmed());
    const QString allowedScheme = allowed.scheme().toLower();
    if (!allowed.isValid() || allowed.host().isEmpty() || (allowedScheme != u"http" && allowedScheme != u"https")) continue;
    if (allowedScheme != pageScheme) continue;
    if (request.host().compare(allowed.host(), Qt::CaseInsensitive) != 0) continue;
    if (allowed.port(defaultPort(allowedScheme)) != port) continue;
    return true;
  }
  return false;
}

bool mayNavigateWebPage(const QUrl &page, const QUrl &target) {
  if (!isSameWebOrigin(page, target)) return false;
  // As the engine writes addresses: "http://h" is "http://h/", ":443" of https is left out.
  const auto pathOf = [](const QUrl &url) {
    const QString path = withoutDotSegments(url.path(QUrl::FullyEncoded));
    return path.isEmpty() ? QStringLiteral("/") : path;
  };
  return pathOf(page) == pathOf(target) && page.query(QUrl::FullyEncoded) == target.query(QUrl::FullyEncoded);
}

bool mayRedirectWebPage(const QUrl &page, const QUrl &target) {
  // Page files get no redirect at all: the origin test alone would admit other files in the page's
  // folder.
  return page.scheme() != u"file" && isSameWebOrigin(page, target);
}

QString webLogAddress(const QUrl &url) {
  if (url.host().isEmpty()) return url.scheme() + QStringLiteral(":");
  return url.scheme() + QStringLiteral("://") + url.host() + (url.port() >= 0 ? QStringLiteral(":%1").arg(url.port()) : QString());
}

}  // namespace veltro::platform
