/*
 * Maps role texts to the role scale and back, accepting several synonyms on input but writing a
 * single fixed name per role.
 */
#include "account/models/organization_member_role.h"

#include "foundation/text/text_patterns.h"

namespace veltro::account::organization_member_role {

QString wireValue(OrganizationMemberRole role) {
  switch (role) {
    case OrganizationMemberRole::owner: return QStringLiteral("owner");
    case OrganizationMemberRole::manager: return QStringLiteral("manager");
    case OrganizationMemberRole::member: return QStringLiteral("member");
    case OrganizationMemberRole::viewer: return QStringLiteral("viewer");
  }
  // Reached only by a value outside the enumeration, such as one cast from an integer.
  return QStringLiteral("member");
}

// Matches whole texts after trimming and lower-casing: " Admin " gives manager, while "admin2"
// gives none.
std::optional<OrganizationMemberRole> tryFromWire(const QString &text) {
  const QString key = text::trimEcma(text).toLower();
  if (key == u"owner" || key == u"creator" || key == u"founder" || key == u"organization_owner") {
    return OrganizationMemberRole::owner;
  }
  if (key == u"manager" || key == u"admin" || key == u"administrator" || key == u"organization_admin") {
    return OrganizationMemberRole::manager;
  }
  if (key == u"member") return OrganizationMemberRole::member;
  if (key == u"viewer" || key == u"readonly" || key == u"read_only") return OrganizationMemberRole::viewer;
  return std::nullopt;
}

// Callers that must tell an unknown role from a real member need tryFromWire, because here "guest"
// and "member" give the same result.
OrganizationMemberRole fromWire(const QString &text) {
  return tryFromWire(text).value_or(OrganizationMemberRole::member);
}

}  // namespace veltro::account::organization_member_role
