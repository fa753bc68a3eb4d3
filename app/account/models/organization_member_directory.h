#pragma once
// An organization's member directory with the organization profile that comes with it.

#include "foundation/json/json.h"
#include "account/models/organization_announcement.h"
#include "account/models/organization_member.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::account {

class OrganizationMemberDirectory {
 public:
  OrganizationMemberDirectory() = default;

  // Reads the member list reply and derives each row's rights from the acting role.
  [[nodiscard]] static OrganizationMemberDirectory fromJson(const Json &map);

  [[nodiscard]] const QList<OrganizationMember> &members() const { return m_members; }
  // None when neither the reply nor the reported role tells.
  [[nodiscard]] std::optional<bool> canManageMembers() const { return m_canManageMembers; }
  [[nodiscard]] std::optional<bool> canInviteMembers() const { return m_canInviteMembers; }
  [[nodiscard]] bool isCreator() const { return m_isCreator; }
  [[nodiscard]] bool creatorKnown() const { return m_creatorKnown; }
  [[nodiscard]] const QString &introduction() const { return m_introduction; }
  // The profile revision that a profile update must quote.
  [[nodiscard]] qint64 revision() const { return m_revision; }
  [[nodiscard]] const std::optional<OrganizationAnnouncement> &announcement() const { return m_announcement; }

 private:
  QList<OrganizationMember> m_members;
  std::optional<bool> m_canManageMembers;
  std::optional<bool> m_canInviteMembers;
  bool m_isCreator = false;
  bool m_creatorKnown = false;
  QString m_introduction;
  qint64 m_revision = 0;
  std::optional<OrganizationAnnouncement> m_announcement;
};

}  // namespace veltro::account
