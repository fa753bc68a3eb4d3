#include "foundation/net/web_links.h"

#include <QUrl>

namespace veltro::net {

bool isSafeWebLink(const QString &link) {
  const QString text = link.trimmed();
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") return false;
  if (url.host().isEmpty()) return false;
  return url.userInfo().isEmpty() && !text.section(u'#', 0, 0).section(u'?', 0, 0).section(u'/', 2, 2).contains(u'@');
}

}  // namespace veltro::net
