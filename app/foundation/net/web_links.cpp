/*
 * Judges links and addresses by their form alone: nothing here resolves a name or opens a
 * connection. The https check splits hosts in two: a literal address goes to the address check, a
 * name is tested by its spelling. The address check reduces the IPv4 addresses carried by mapped,
 * NAT64 and 6to4 forms to the same range table that plain IPv4 uses.
 */
#include "foundation/net/web_links.h"

#include <QHostAddress>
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

namespace {

bool inRange(quint32 ip, quint32 network, int bits) {
  const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
  return (ip & mask) == (network & mask);
}

bool isPublicIpv4(quint32 ip) {
  static constexpr struct {
    quint32 network;
    int bits;
  } kNotPublic[] = {
      {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
      {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0586300, 24}, {0xC0A80000, 16},
      {0xC6120000, 15}, {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 4},  {0xF0000000, 4},
  };
  for (const auto &range : kNotPublic) {
    if (inRange(ip, range.network, range.bits)) return false;
  }
  return true;
}

}  // namespace

bool isPublicInternetAddress(const QHostAddress &address) {
  if (address.isNull()) return false;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) return isPublicIpv4(address.toIPv4Address());
  if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
  const Q_IPV6ADDR bytes = address.toIPv6Address();
  const auto ipv4At = [&bytes](int from) {
    return quint32(bytes[from]) << 24 | quint32(bytes[from + 1]) << 16 | quint32(bytes[from + 2]) << 8 | quint32(bytes[from + 3]);
  };
  const auto zeros = [&bytes](int from, int to) {
    for (int i = from; i < to; ++i) {
      if (bytes[i] != 0) return false;
    }
    return true;
  };
  // ::ffff:a.b.c.d, ::a.b.c.d and 64:ff9b::a.b.c.d reach an IPv4 address.
  if (zeros(0, 10) && bytes[10] == 0xff && bytes[11] == 0xff) return isPublicIpv4(ipv4At(12));
  if (zeros(0, 12)) return false;  // ::, ::1 and the old compatible form
  // Must come before the 2000::/3 test, which would refuse this prefix whatever IPv4 address it
  // carries.
  if (bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xff && bytes[3] == 0x9b && zeros(4, 12))
    return isPublicIpv4(ipv4At(12));
  if ((bytes[0] & 0xe0) != 0x20) return false;  // only 2000::/3 is global unicast
  if (bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0x0d && bytes[3] == 0xb8) return false;  // documentation
  if (bytes[0] == 0x20 && bytes[1] == 0x02) return isPublicIpv4(ipv4At(2));                        // 6to4
  return true;
}

bool isPublicHttpsAddress(const QUrl &url) {
  if (!url.isValid() || url.scheme().toLower() != u"https" || !url.userInfo().isEmpty()) return false;
  const QString host = url.host().toLower();
  if (host.isEmpty()) return false;
  // Stays null for a name, so the rules below see names only.
  const QHostAddress literal(host);
  if (!literal.isNull()) return isPublicInternetAddress(literal);
  QString name = host;
  while (name.endsWith(u'.')) name.chop(1);
  if (!name.contains(u'.')) return false;  // "localhost", "router", a name of the local network
  // The leading dot limits a match to whole labels: "nas.local" is refused, "nas.mylocal" is not.
  for (const QString suffix : {QStringLiteral(".localhost"), QStringLiteral(".local"), QStringLiteral(".lan"),
                               QStringLiteral(".internal"), QStringLiteral(".intranet"), QStringLiteral(".home.arpa"),
                               QStringLiteral(".corp"), QStringLiteral(".home")}) {
    if (name.endsWith(suffix)) return false;
  }
  return true;
}

}  // namespace veltro::net
