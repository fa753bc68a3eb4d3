#pragma once
// The role scale of an organization, highest rank first. The wire value is the name in lower case.

#include <QString>
#include <optional>

namespace veltro::account {

enum class OrganizationMemberRole { owner, manager, member, viewer };

namespace organization_member_role {

// "owner", "manager", "member" or "viewer".
[[nodiscard]] QString wireValue(OrganizationMemberRole role);
// The role named by a text (trimmed, any case, with the service's synonyms); none for anything else.
[[nodiscard]] std::optional<OrganizationMemberRole> tryFromWire(const QString &text);
// As tryFromWire, with `member` for anything else.
[[nodiscard]] OrganizationMemberRole fromWire(const QString &text);

}  // namespace organization_member_role
}  // namespace veltro::account
