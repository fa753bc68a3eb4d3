#pragma once
// An invitation code of an organization, with its expiry.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace veltro::account {

struct OrganizationInvite {
  QString code;
  std::optional<QDateTime> expiresAt;

  // Finds the invite under "invite"/"invitation"/"organizationInvite"/"organization_invite" of the
  // unwrapped reply, or reads the reply itself.
  [[nodiscard]] static OrganizationInvite fromJson(const Json &map);
  [[nodiscard]] bool isValid() const { return !code.isEmpty(); }
  // An expiry at or before `now`; an invite without expiry never expires.
  [[nodiscard]] bool isExpiredAt(const QDateTime &now) const;
  // isExpiredAt the system clock's present moment.
  [[nodiscard]] bool isExpired() const;
};

}  // namespace veltro::account
