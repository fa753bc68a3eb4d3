/*
 * Reads an invite from a wrapped or bare reply and judges its expiry against a given moment or the
 * system clock.
 */
#include "account/models/organization_invite.h"

#include "foundation/async/clock.h"
#include "account/models/organization_json_readers.h"

namespace veltro::account {

using namespace organization_json;

OrganizationInvite OrganizationInvite::fromJson(const Json &map) {
  const Json unwrapped = unwrapData(map);
  // Only the first key present is considered: with {"invite": null, "invitation": {...}} the
  // fields are read from the reply itself.
  const Json invite =
      readMap(unwrapped, {"invite", "invitation", "organizationInvite", "organization_invite"}).value_or(unwrapped);
  OrganizationInvite result;
  result.expiresAt = parseDateTime(readText(invite, {"expiresAt", "expires_at", "expiry", "expireAt", "expire_at"}));
  result.code = readText(invite, {"code", "inviteCode", "invite_code"});
  return result;
}

bool OrganizationInvite::isExpiredAt(const QDateTime &now) const { return expiresAt && !(*expiresAt > now); }

// A UTC reading can be compared with an expiry in another zone, since QDateTime compares moments.
bool OrganizationInvite::isExpired() const { return isExpiredAt(async::Clock::system().nowUtc()); }

}  // namespace veltro::account
