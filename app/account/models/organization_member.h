#pragma once
// One row of an organization's member directory, with what the current user may do with it.

#include "foundation/json/json.h"
#include "account/models/organization_member_role.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace veltro::account {

class OrganizationMember {
 public:
  OrganizationMember() = default;

  // Reads a row through its member view (the "user"/"profile"/"member" sub-map under the row's own
  // entries). `assignableRoles` stays empty until the directory fills it.
  [[nodiscard]] static OrganizationMember fromJson(const Json &map);

  // A copy with the edit and remove rights recomputed for the acting role: an explicit flag in the
  // row can only take a right away, never grant one beyond the role rule.
  [[nodiscard]] OrganizationMember withDirectoryCapabilities(OrganizationMemberRole actorRole,
                                                            const QList<OrganizationMemberRole> &assignableRoles) const;
  // Directory order: the creator first, then by join time (rows without one last), then by id.
  // Negative, zero or positive.
  [[nodiscard]] static int compareForDirectory(const OrganizationMember &a, const OrganizationMember &b);

  [[nodiscard]] const QString &id() const { return m_id; }
  [[nodiscard]] const QString &displayName() const { return m_displayName; }
  [[nodiscard]] const QString &accountLabel() const { return m_accountLabel; }
  [[nodiscard]] OrganizationMemberRole role() const { return m_role; }
  [[nodiscard]] bool isCurrentUser() const { return m_isCurrentUser; }
  [[nodiscard]] bool isActive() const { return m_isActive; }
  [[nodiscard]] bool canEditRole() const { return m_canEditRole; }
  [[nodiscard]] bool canRemove() const { return m_canRemove; }
  [[nodiscard]] const QList<OrganizationMemberRole> &assignableRoles() const { return m_assignableRoles; }
  [[nodiscard]] bool hasEditRoleFlag() const { return m_hasEditRoleFlag; }
  [[nodiscard]] bool hasRemoveFlag() const { return m_hasRemoveFlag; }
  [[nodiscard]] const Json &raw() const { return m_raw; }

  // The user id through which member calls and messages reach the member.
  [[nodiscard]] QString userId() const;
  [[nodiscard]] std::optional<QDateTime> joinedAt() const;
  [[nodiscard]] bool isCreator() const;
  [[nodiscard]] bool canBeManaged() const;

  friend bool operator==(const OrganizationMember &, const OrganizationMember &) = default;

 private:
  QString m_id;
  QString m_displayName;
  QString m_accountLabel;
  OrganizationMemberRole m_role = OrganizationMemberRole::member;
  bool m_isCurrentUser = false;
  bool m_isActive = true;
  bool m_canEditRole = false;
  bool m_canRemove = false;
  QList<OrganizationMemberRole> m_assignableRoles;
  bool m_hasEditRoleFlag = false;
  bool m_hasRemoveFlag = false;
  Json m_raw = Json::object();
};

}  // namespace veltro::account
