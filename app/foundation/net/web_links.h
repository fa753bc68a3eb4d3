#pragma once
// Which links from outside (an answer, a report) may be handed to the system's browser.

#include <QString>

namespace veltro::net {

// http or https with a host and no user information: "https://a@b/" reads like a link to "a" and
// goes to "b", so it is refused, also when the "@" is written without a user.
[[nodiscard]] bool isSafeWebLink(const QString &link);

}  // namespace veltro::net
