#pragma once
// Which links from outside (an answer, a report) may be handed to the system's browser.

#include <QString>

class QHostAddress;
class QUrl;

namespace veltro::net {

// http or https with a host and no user information: "https://a@b/" reads like a link to "a" and
// goes to "b", so it is refused, also when the "@" is written without a user.
[[nodiscard]] bool isSafeWebLink(const QString &link);

// An address of the public internet: not loopback, private (10/8, 172.16/12, 192.168/16, fc00::/7),
// link-local, shared (100.64/10), multicast, broadcast, unspecified, documentation or reserved;
// an IPv4 address inside IPv6 (mapped, compatible, NAT64) counts as that IPv4 address.
[[nodiscard]] bool isPublicInternetAddress(const QHostAddress &address);

// An https address of a public host: no user information; a literal address public; a name that is
// not the machine's own ("localhost") or one of the local network ("*.local", "*.lan",
// "*.internal", "*.home.arpa", or a single label). Where the name leads is checked when the
// request connects (HttpRequest::publicAddressesOnly).
[[nodiscard]] bool isPublicHttpsAddress(const QUrl &url);

}  // namespace veltro::net
