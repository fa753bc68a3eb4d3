#pragma once
// The identity part of the account state: reloading the identity contexts and the permission
// summary, and switching the identity context (the pending projection while a switch runs, the
// committed-switch reply, the fallback through the user endpoint and the restore rules after a
// failed switch). The user record it changes belongs to the session part; this part holds whether
// a load or switch is running and its failure text.
//
// Switches run one after another on a queue; a newer switch supersedes an older one, and a switch
// supersedes running refreshes and user-record loads.

#include "foundation/async/guard.h"
#include "foundation/async/serial_queue.h"
#include "foundation/json/json.h"
#include "account/models/user_info.h"
#include "account/providers/account_facet.h"
#include "account/providers/session_state.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {

class OrganizationWorkspaceState;

class IdentityContextState : public AccountFacet {
  Q_OBJECT

 public:
  IdentityContextState(AccountChanges &changes, SessionState &session, OrganizationWorkspaceState &organizations,
                       QObject *parent = nullptr);
  ~IdentityContextState() override;

  void dispose();

  // An identity context load or switch is running.
  [[nodiscard]] bool isRefreshingIdentityContext() const { return m_isRefreshingIdentityContext; }
  // The failure text of the last identity context load or switch.
  [[nodiscard]] const std::optional<QString> &identityContextError() const { return m_identityContextError; }

  // Reloads the context list and the permission summary of the current (or expected) context.
  // True when they were applied. Never throws.
  QCoro::Task<bool> refreshIdentityContexts(std::optional<QString> expectedContextId = std::nullopt);
  // Switches to another identity context; while it runs the user record shows the target context
  // with an empty permission summary and the session's identityContextReady() is false. Throws
  // AuthException or ApiException (texts of the switch failures) — a superseded switch ends silently.
  QCoro::Task<> switchIdentityContext(QString contextId);

  // ---- For the other parts of the account state ----
  // The session was invalidated: running loads and switches stop owning their result, the pending
  // switch is forgotten, and later switches do not wait for those of the earlier session.
  void abandonRequests();
  // No load running and no failure text; announced with the caller's next announcement.
  void resetLoadState();
  // Shows `contextId` as the user record's context, not ready and without permissions, until the
  // server confirms it; the organization selection follows. Announces.
  void _setPendingIdentityContext(const QString &contextId);
  [[nodiscard]] bool _hasPendingIdentitySwitch() const;

 private:
  // One identity context load.
  struct AuthRequestSnapshot {
    SessionState::Snapshot session;
    async::Guard request;
    QString contextId;  // normalized
    explicit operator bool() const { return request && session; }
  };
  // One switch.
  struct IdentitySwitchRequestSnapshot {
    SessionState::Snapshot session;
    async::Guard request;
    QString target;  // normalized
    explicit operator bool() const { return request && session; }
  };
  // To which user record a payload may still be applied: the request's guard and session hold, and
  // the record's context is the current one (a load) or matches the target (a switch).
  struct PayloadAcceptance {
    SessionState::Snapshot session;
    async::Guard request;
    std::optional<QString> switchTarget;
    explicit operator bool() const { return request && session; }
  };
  struct PendingSwitch {
    async::Guard request;
    QString target;  // normalized
  };

  // Every endpoint of this part goes through here.
  [[nodiscard]] AccountApi accountApi(const std::optional<QString> &token) {
    return AccountApi(SessionState::createApiService(token), m_requestScope);
  }

  [[nodiscard]] AuthRequestSnapshot _beginIdentityContextRequest(const std::optional<QString> &token);
  [[nodiscard]] bool _acceptsIdentityContextRequest(const AuthRequestSnapshot &snapshot, const QString &contextId) const;
  void _invalidateIdentityContextRequests();
  [[nodiscard]] IdentitySwitchRequestSnapshot _beginIdentitySwitchRequest(const std::optional<QString> &token,
                                                                          const QString &contextId);
  [[nodiscard]] bool _ownsIdentitySwitchRequest(const IdentitySwitchRequestSnapshot &snapshot) const;
  [[nodiscard]] bool _acceptsIdentitySwitchRequest(const IdentitySwitchRequestSnapshot &snapshot) const;
  [[nodiscard]] bool _accepts(const PayloadAcceptance &acceptance, const QString &normalizedContextId) const;
  [[nodiscard]] bool _currentIdentityMatches(const QString &contextId) const;
  void _setIdentityContextRefreshState(bool refreshing, std::optional<QString> error = std::nullopt);
  bool _applyIdentityContextPayloads(const PayloadAcceptance &acceptance, const Json &payload,
                                     const std::optional<Json> &permissionPayload = std::nullopt);
  bool _applyCommittedIdentitySwitchProjection(const IdentitySwitchRequestSnapshot &snapshot, const Json &payload);
  QCoro::Task<> _runIdentitySwitch(bool previousReady, std::optional<UserInfo> previousUserInfo,
                                   IdentitySwitchRequestSnapshot snapshot);
  QCoro::Task<> _restorePendingIdentityContext(IdentitySwitchRequestSnapshot snapshot);
  QCoro::Task<> _restoreFailedIdentitySwitch(bool previousReady, std::optional<UserInfo> previousUserInfo,
                                             IdentitySwitchRequestSnapshot snapshot, bool committed);
  void _restoreIdentityContextBeforeFailedSwitch(const std::optional<UserInfo> &previousUserInfo);
  [[nodiscard]] bool _isCurrentPermissionPolicyReady() const;
  [[nodiscard]] static QString _formatIdentityContextError(const api::ApiException &exception);

  SessionState &m_session;
  OrganizationWorkspaceState &m_organizations;

  bool m_isRefreshingIdentityContext = false;
  std::optional<QString> m_identityContextError;
  std::optional<PendingSwitch> m_pendingSwitch;
  // Replaced by a fresh (idle) queue whenever the session is invalidated: switches of an earlier
  // session finish on their own queue and find themselves superseded.
  std::unique_ptr<async::SerialQueue> m_switchQueue;

  // Last members: they die first, so no suspended operation sees a half-destroyed part as current.
  // Every request of this part's clients: aborted when it goes away (before its generations die).
  net::RequestScope m_requestScope;
  async::Generation m_contextRequest;
  async::Generation m_switchRequest;
  // Advanced once, by dispose().
  async::Generation m_life;
};

}  // namespace veltro::account
