#pragma once
// The identity context a user works in: the personal space, an organization membership (a work
// context) or an external authorization granted by another party. Ids read "personal",
// "org_member:<n>" or "external_authorization:<n>".

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::account {

class UserIdentityContext {
 public:
  // The empty context (no content).
  UserIdentityContext() = default;

  // Reads one context object; an absent or non-object value reads as empty. Never fails.
  [[nodiscard]] static UserIdentityContext fromJson(const Json &object);
  // The personal workspace: "personal", labelled "个人", status "active".
  [[nodiscard]] static UserIdentityContext personalWorkspaceDefault();
  // A copy of `raw` with the eleven fields set, so unknown keys survive a write and a read.
  [[nodiscard]] Json toJson() const;

  [[nodiscard]] const QString &contextId() const { return m_contextId; }
  [[nodiscard]] const QString &identityType() const { return m_identityType; }
  [[nodiscard]] const QString &displayName() const { return m_displayName; }
  [[nodiscard]] const QString &summary() const { return m_summary; }
  [[nodiscard]] const QString &combinationName() const { return m_combinationName; }
  [[nodiscard]] const QString &organizationId() const { return m_organizationId; }
  [[nodiscard]] const QString &organizationName() const { return m_organizationName; }
  [[nodiscard]] const QString &unitId() const { return m_unitId; }
  [[nodiscard]] const QString &unitName() const { return m_unitName; }
  [[nodiscard]] const QString &position() const { return m_position; }
  [[nodiscard]] const QString &status() const { return m_status; }
  [[nodiscard]] const Json &raw() const { return m_raw; }

  [[nodiscard]] bool hasContent() const;
  [[nodiscard]] bool isPersonalContext() const;
  [[nodiscard]] bool isPersonalWorkspace() const { return isPersonalContext(); }
  [[nodiscard]] bool isExternalAuthorization() const;
  [[nodiscard]] bool isWorkContext() const;
  [[nodiscard]] bool isOrganizationBound() const;
  [[nodiscard]] std::optional<QString> organizationNameOrNull() const;
  [[nodiscard]] std::optional<QString> unitNameOrNull() const;
  // "授权态", "工作态" or "个人态".
  [[nodiscard]] QString modeLabel() const;
  [[nodiscard]] QString workspaceName() const;
  [[nodiscard]] QString label() const;
  [[nodiscard]] std::optional<QString> externalAuthorizationSubjectOrNull() const;
  [[nodiscard]] std::optional<QString> externalAuthorizationScopeSummaryOrNull() const;
  [[nodiscard]] std::optional<qint64> externalAuthorizationId() const;

  // Context lists.
  // An object is read with fromJson; any other value becomes {"displayName": t, "summary": t}.
  [[nodiscard]] static UserIdentityContext _identityContextFromValue(const Json *value);
  // The contexts under "availableContexts" and its aliases (first key contained), those with content.
  [[nodiscard]] static QList<UserIdentityContext> _readIdentityContextList(const Json &object);
  // The contexts with exactly one personal workspace: the first personal one (as a fresh copy) in its
  // place, or one put in front (a copy of `current` when that is personal, else the default).
  [[nodiscard]] static QList<UserIdentityContext> _ensurePersonalWorkspace(const QList<UserIdentityContext> &contexts,
                                                                          const UserIdentityContext &current);

  friend bool operator==(const UserIdentityContext &, const UserIdentityContext &) = default;

 private:
  QString m_contextId;
  QString m_identityType;
  QString m_displayName;
  QString m_summary;
  QString m_combinationName;
  QString m_organizationId;
  QString m_organizationName;
  QString m_unitId;
  QString m_unitName;
  QString m_position;
  QString m_status;
  Json m_raw = Json::object();
};

// The server's notice that the requested context was not available and another one is active.
class UserIdentityContextFallback {
 public:
  UserIdentityContextFallback() = default;
  [[nodiscard]] static UserIdentityContextFallback fromJson(const Json &object);
  [[nodiscard]] Json toJson() const;

  [[nodiscard]] bool didFallback() const { return m_didFallback; }
  [[nodiscard]] const QString &requestedContextId() const { return m_requestedContextId; }
  [[nodiscard]] const QString &activeContextId() const { return m_activeContextId; }
  [[nodiscard]] const QString &reason() const { return m_reason; }
  [[nodiscard]] const QString &warning() const { return m_warning; }
  [[nodiscard]] const Json &raw() const { return m_raw; }

  friend bool operator==(const UserIdentityContextFallback &, const UserIdentityContextFallback &) = default;

 private:
  bool m_didFallback = false;
  QString m_requestedContextId;
  QString m_activeContextId;
  QString m_reason;
  QString m_warning;
  Json m_raw = Json::object();
};

}  // namespace veltro::account
