#pragma once
// The signed-in user as the service describes it: names, the identity context the user works in and
// the contexts to switch to, the permission summary, the compatibility notice, the account tier with
// its quotas, and a few flags. Read tolerantly (camel and snake case aliases, defaults) so that an
// old, new or partial answer still gives a usable record.

#include "foundation/json/json.h"
#include "account/models/annual_review_prompt.h"
#include "account/models/user_api_compatibility.h"
#include "account/models/user_identity_context.h"
#include "account/models/user_permission_summary.h"
#include "account/models/user_quota.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::account {

class UserInfo {
 public:
  // The record read from an empty object.
  UserInfo();

  [[nodiscard]] static UserInfo fromJson(const Json &object);
  // Absent for an absent or empty text, for text that is not JSON and for JSON that is no object.
  [[nodiscard]] static std::optional<UserInfo> fromJsonString(const QString &text);
  // All fields under their names, in order; "annualReviewPrompt" only when present.
  [[nodiscard]] Json toJson() const;
  [[nodiscard]] QString toJsonString() const;

  struct Changes {
    std::optional<UserIdentityContext> identityContext;
    std::optional<QList<UserIdentityContext>> availableContexts;
    std::optional<UserIdentityContextFallback> identityContextFallback;
    std::optional<UserPermissionSummary> permissionSummary;
  };
  // A copy with the given parts replaced; the seven fields derived from the identity context are then
  // taken from the resulting context, whether or not a context was given.
  [[nodiscard]] UserInfo copyWith(const Changes &changes) const;

  [[nodiscard]] qint64 userId() const { return m_userId; }
  [[nodiscard]] const QString &phonenum() const { return m_phonenum; }
  [[nodiscard]] const QString &name() const { return m_name; }
  [[nodiscard]] const QString &enterprise() const { return m_enterprise; }
  [[nodiscard]] const QString &displayName() const { return m_displayName; }
  [[nodiscard]] const QString &position() const { return m_position; }
  [[nodiscard]] const QString &organizationDisplayName() const { return m_organizationDisplayName; }
  [[nodiscard]] const QString &loginContextSummary() const { return m_loginContextSummary; }
  [[nodiscard]] const QString &organizationStatus() const { return m_organizationStatus; }
  [[nodiscard]] const QString &lastIdentityContext() const { return m_lastIdentityContext; }
  [[nodiscard]] const QString &activeCombinationName() const { return m_activeCombinationName; }
  [[nodiscard]] const QString &activeOrganizationName() const { return m_activeOrganizationName; }
  [[nodiscard]] const QString &activeUnitName() const { return m_activeUnitName; }
  [[nodiscard]] const QString &activeIdentityType() const { return m_activeIdentityType; }
  [[nodiscard]] const UserIdentityContext &identityContext() const { return m_identityContext; }
  [[nodiscard]] const QList<UserIdentityContext> &availableContexts() const { return m_availableContexts; }
  [[nodiscard]] const UserPermissionSummary &permissionSummary() const { return m_permissionSummary; }
  [[nodiscard]] const UserApiCompatibility &apiCompatibility() const { return m_apiCompatibility; }
  [[nodiscard]] const UserIdentityContextFallback &identityContextFallback() const { return m_identityContextFallback; }
  [[nodiscard]] const std::optional<AnnualReviewPrompt> &annualReviewPrompt() const { return m_annualReviewPrompt; }
  [[nodiscard]] const QString &storedAccountTier() const { return m_storedAccountTier; }
  [[nodiscard]] const QString &storedAccountTierLabel() const { return m_storedAccountTierLabel; }
  [[nodiscard]] const QString &accountTier() const { return m_accountTier; }
  [[nodiscard]] const QString &accountTierLabel() const { return m_accountTierLabel; }
  [[nodiscard]] bool needsProfileCompletion() const { return m_needsProfileCompletion; }
  [[nodiscard]] const std::optional<QString> &expiresAt() const { return m_expiresAt; }
  [[nodiscard]] bool isExpired() const { return m_isExpired; }
  [[nodiscard]] bool isLongTerm() const { return m_isLongTerm; }
  [[nodiscard]] const UserQuotaLimits &baseLimits() const { return m_baseLimits; }
  [[nodiscard]] const UserQuotaLimits &extraLimits() const { return m_extraLimits; }
  [[nodiscard]] const UserQuotaLimits &effectiveLimits() const { return m_effectiveLimits; }
  [[nodiscard]] const UserQuotaUsage &usage() const { return m_usage; }
  [[nodiscard]] const UserQuotaWindow &quotaWindow() const { return m_quotaWindow; }
  [[nodiscard]] const QString &remark() const { return m_remark; }

  [[nodiscard]] std::optional<QString> nameOrNull() const;
  [[nodiscard]] std::optional<QString> positionOrNull() const;
  [[nodiscard]] std::optional<QString> organizationDisplayNameOrNull() const;
  [[nodiscard]] std::optional<QString> activeOrganizationNameOrNull() const;
  [[nodiscard]] std::optional<QString> activeUnitNameOrNull() const;
  [[nodiscard]] std::optional<UserIdentityContext> identityContextOrNull() const;
  [[nodiscard]] bool isExternalAuthorizationContext() const;
  [[nodiscard]] std::optional<QString> organizationNameForDisplayOrNull() const;
  [[nodiscard]] bool hasOrganizationInfo() const;
  // "授权态", "工作态" or "个人态".
  [[nodiscard]] QString currentIdentityModeLabel() const;
  [[nodiscard]] bool isOrganizationCollaborationMode() const;
  [[nodiscard]] QList<UserIdentityContext> switchableIdentityContexts() const;
  [[nodiscard]] std::optional<QString> currentExternalAuthorizationScopeSummaryOrNull() const;
  [[nodiscard]] std::optional<qint64> currentExternalAuthorizationId() const;

  friend bool operator==(const UserInfo &, const UserInfo &) = default;

 private:
  struct Blank {};
  explicit UserInfo(Blank) {}
  void deriveFromContext();

  qint64 m_userId = 0;
  QString m_phonenum;
  QString m_name;
  QString m_enterprise;
  QString m_displayName;
  QString m_position;
  QString m_organizationDisplayName;
  QString m_loginContextSummary;
  QString m_organizationStatus;
  QString m_lastIdentityContext;
  QString m_activeCombinationName;
  QString m_activeOrganizationName;
  QString m_activeUnitName;
  QString m_activeIdentityType;
  UserIdentityContext m_identityContext;
  QList<UserIdentityContext> m_availableContexts;
  UserPermissionSummary m_permissionSummary;
  UserApiCompatibility m_apiCompatibility;
  UserIdentityContextFallback m_identityContextFallback;
  std::optional<AnnualReviewPrompt> m_annualReviewPrompt;
  QString m_storedAccountTier;
  QString m_storedAccountTierLabel;
  QString m_accountTier;
  QString m_accountTierLabel;
  bool m_needsProfileCompletion = false;
  std::optional<QString> m_expiresAt;
  bool m_isExpired = false;
  bool m_isLongTerm = false;
  UserQuotaLimits m_baseLimits;
  UserQuotaLimits m_extraLimits;
  UserQuotaLimits m_effectiveLimits;
  UserQuotaUsage m_usage;
  UserQuotaWindow m_quotaWindow;
  QString m_remark;
};

}  // namespace veltro::account
