// The identity part: reloading the identity contexts and the permission summary, switching the
// identity context with its pending projection, the committed-switch reply and the restore rules
// after a failed switch.

#include "account/providers/identity_context_state.h"

#include "foundation/store/preferences.h"
#include "account/providers/account_state_internal.h"
#include "account/providers/identity_payload_readers.h"
#include "account/providers/organization_workspace_state.h"
#include "foundation/text/shared_texts.h"

namespace veltro::account {

using namespace auth_internal;
namespace ip = identity_payload;

IdentityContextState::IdentityContextState(AccountChanges &changes, SessionState &session,
                                           OrganizationWorkspaceState &organizations, QObject *parent)
    : AccountFacet(changes, parent),
      m_session(session),
      m_organizations(organizations),
      m_switchQueue(std::make_unique<async::SerialQueue>()) {}

IdentityContextState::~IdentityContextState() = default;

// Advances the life generation last. A switch still waiting in the queue, or resuming from it,
// then finds its life guard false and returns before it uses any member.
void IdentityContextState::dispose() {
  abandonRequests();
  m_life.next();
}

// ---------------------------------------------------------------------------------------------
// Request guards

void IdentityContextState::abandonRequests() {
  // Moving a generation on makes each guard taken from it false, so a suspended load or switch
  // stops at its next check after a co_await. Such an operation leaves without clearing the
  // refreshing flag, which is why resetLoadState() exists as a separate step.
  m_contextRequest.next();
  m_switchRequest.next();
  m_pendingSwitch.reset();
  m_switchQueue = std::make_unique<async::SerialQueue>();
}

// Uses |= rather than ||, so the second assign() runs even when the first one already reported a
// change.
void IdentityContextState::resetLoadState() {
  bool changed = assign(m_isRefreshingIdentityContext, false);
  changed |= assign(m_identityContextError, std::nullopt);
  if (changed) markChanged();
}

// The generation must move on before its guard is taken: earlier loads become stale and the new
// guard belongs to this load alone. The snapshot also records the context shown at the start,
// which the load later compares with the live record.
IdentityContextState::AuthRequestSnapshot IdentityContextState::_beginIdentityContextRequest(
    const std::optional<QString> &token) {
  m_contextRequest.next();
  return AuthRequestSnapshot{SessionState::Snapshot{m_session.guard(), token}, m_contextRequest.guard(),
                             m_session._normalizedCurrentIdentityContextId()};
}

// Takes the context id as a parameter instead of using snapshot.contextId, because a load can
// itself move the record to another context and must then be checked against the new id.
bool IdentityContextState::_acceptsIdentityContextRequest(const AuthRequestSnapshot &snapshot,
                                                          const QString &contextId) const {
  return snapshot && m_session.isCurrent(snapshot.session) &&
         m_session._normalizedCurrentIdentityContextId() == ip::normalizeContextId(contextId);
}

// Both kinds of request can write the user record, so both are cancelled before a switch projects
// its target. Otherwise a late reply for the old context could overwrite the projection.
void IdentityContextState::_invalidateIdentityContextRequests() {
  m_session.abandonUserRecordRequests();
  m_contextRequest.next();
}

IdentityContextState::IdentitySwitchRequestSnapshot IdentityContextState::_beginIdentitySwitchRequest(
    const std::optional<QString> &token, const QString &contextId) {
  m_switchRequest.next();
  return IdentitySwitchRequestSnapshot{SessionState::Snapshot{m_session.guard(), token}, m_switchRequest.guard(),
                                       ip::normalizeContextId(contextId)};
}

// Ownership means that no newer switch has begun and the session is the same. It says nothing
// about which context the record shows, so the failure paths use it when the record may have
// drifted from the target.
bool IdentityContextState::_ownsIdentitySwitchRequest(const IdentitySwitchRequestSnapshot &snapshot) const {
  return snapshot && m_session.isCurrent(snapshot.session);
}

// Stricter than ownership: the record must also still show the target. Use this one before
// treating the target as the live context.
bool IdentityContextState::_acceptsIdentitySwitchRequest(const IdentitySwitchRequestSnapshot &snapshot) const {
  return _ownsIdentitySwitchRequest(snapshot) &&
         ip::matchesIdentityContextId(m_session._normalizedCurrentIdentityContextId(), snapshot.target);
}

// For a switch, the id passed in is compared with the target. For a load, the live record is read
// again and must still have that id, so a record that changed in the meantime rejects the payload.
bool IdentityContextState::_accepts(const PayloadAcceptance &acceptance, const QString &normalizedContextId) const {
  if (!acceptance || !m_session.isCurrent(acceptance.session)) return false;
  if (acceptance.switchTarget) return ip::matchesIdentityContextId(normalizedContextId, *acceptance.switchTarget);
  return m_session._normalizedCurrentIdentityContextId() == normalizedContextId;
}

bool IdentityContextState::_currentIdentityMatches(const QString &contextId) const {
  return ip::matchesIdentityContextId(m_session.currentIdentityContextId(), contextId);
}

// Leaving out the error clears the previous failure text, so starting a load or switch also
// removes the old message. Listeners are told only when one of the two values really changed.
void IdentityContextState::_setIdentityContextRefreshState(bool refreshing, std::optional<QString> error) {
  bool changed = assign(m_isRefreshingIdentityContext, refreshing);
  changed |= assign(m_identityContextError, std::move(error));
  if (changed) {
    markChanged();
    announce();
  }
}

// A pending entry counts only while its guard holds, so an entry left by a superseded switch
// doesn't block refreshes.
bool IdentityContextState::_hasPendingIdentitySwitch() const {
  return m_pendingSwitch && m_pendingSwitch->request && !m_pendingSwitch->target.isEmpty();
}

// A personal workspace needs no permission data. In other contexts at least one right, or the
// admin flag, must be present; the blank summary set by _setPendingIdentityContext therefore
// counts as not loaded.
bool IdentityContextState::_isCurrentPermissionPolicyReady() const {
  const std::optional<UserInfo> &user = m_session.userInfo();
  if (!user) return false;
  if (user->identityContext().isPersonalWorkspace()) return true;
  const UserPermissionSummary &summary = user->permissionSummary();
  return summary.isAdmin() || !summary.permissionCodes().isEmpty() || !summary.allowedActions().isEmpty() ||
         !summary.grantedFeatures().isEmpty();
}

// The exception is logged first, because the text returned may be the general one, shown when the
// message is blank or technical, and then the cause would be lost.
QString IdentityContextState::_formatIdentityContextError(const api::ApiException &exception) {
  logApiException(QStringLiteral("identity context"), exception);
  const QString message = exception.message().trimmed();
  if (message.isEmpty() || SessionState::_isTechnicalApiException(exception)) {
    return QStringLiteral("身份服务暂不可用，请稍后刷新");
  }
  return message;
}

// ---------------------------------------------------------------------------------------------
// Applying payloads

bool IdentityContextState::_applyIdentityContextPayloads(const PayloadAcceptance &acceptance, const Json &payload,
                                                         const std::optional<Json> &permissionPayload) {
  if (!m_session.userInfo()) return false;
  // Works on a copy, since the session's record is replaced further down. The id captured from it
  // is the one both _accepts() checks use.
  const UserInfo user = *m_session.userInfo();
  const UserIdentityContext current = user.identityContext();
  const QString id = ip::normalizeContextId(current.contextId());
  if (!_accepts(acceptance, id)) return false;

  const Json normalized = ip::normalizePayloadMap(payload);
  const Json permission = permissionPayload ? ip::normalizePayloadMap(*permissionPayload) : Json::object();

  UserIdentityContext context = current;
  // For the context, list and fallback the main payload wins over the permission payload; for the
  // summary below the order is reversed. A part found in neither payload keeps its current value,
  // except the summary, which has its own rule.
  if (auto read = ip::readIdentityContext(normalized)) {
    context = *read;
  } else if (auto fromPermission = ip::readIdentityContext(permission)) {
    context = *fromPermission;
  }
  const bool contextChanged = !ip::matchesIdentityContextId(current.contextId(), context.contextId());

  UserPermissionSummary summary = user.permissionSummary();
  // Example: a list-only payload that keeps the same context and has no summary leaves the old
  // rights in place. The same payload naming another context, or a permission reply without a
  // readable summary, empties them.
  if (auto read = ip::readPermissionSummary(permission)) {
    summary = *read;
  } else if (auto fromPayload = ip::readPermissionSummary(normalized)) {
    summary = *fromPayload;
  } else if (permissionPayload || contextChanged) {
    // Never carry the previous context's rights over to another context.
    summary = UserPermissionSummary();
  }

  QList<UserIdentityContext> contexts = user.availableContexts();
  if (auto read = ip::readIdentityContextList(normalized)) {
    contexts = *read;
  } else if (auto fromPermission = ip::readIdentityContextList(permission)) {
    contexts = *fromPermission;
  }
  UserIdentityContextFallback fallback = user.identityContextFallback();
  if (auto read = ip::readIdentityContextFallback(normalized)) {
    fallback = *read;
  } else if (auto fromPermission = ip::readIdentityContextFallback(permission)) {
    fallback = *fromPermission;
  }

  const UserInfo next = user.copyWith(UserInfo::Changes{context, contexts, fallback, summary});
  if (m_session.persistLogin()) prefs().setText(key(kUserInfoKey), next.toJsonString());
  // Checked again just before the shared record changes. On failure the record in memory stays as
  // it was and nothing is announced.
  if (!_accepts(acceptance, id)) return false;

  // The organization state follows the record; one announcement covers both.
  if (!m_organizations.organizationWorkspaces().isEmpty() && contextChanged) {
    m_organizations._syncCurrentOrganizationWorkspace(next.identityContext());
  }
  m_session._updateStatus(AuthStatus::authenticated, {.token = m_session.sessionToken(), .userInfo = next});
  announce();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reloading

QCoro::Task<bool> IdentityContextState::refreshIdentityContexts(std::optional<QString> expectedContextId) {
  if (m_session.status() != AuthStatus::authenticated || !m_session.sessionToken() || !m_session.userInfo()) {
    co_return false;
  }
  const QString expected = ip::normalizeContextId(expectedContextId);
  // While a switch is pending, only a refresh that names its target may run, which is how
  // _runIdentitySwitch gets through. A refresh without an expected id returns false at once and
  // leaves the switch's loading state alone.
  if (_hasPendingIdentitySwitch()) {
    if (expected.isEmpty() || !ip::matchesIdentityContextId(expected, m_pendingSwitch->target)) co_return false;
  }
  const AuthRequestSnapshot snapshot = _beginIdentityContextRequest(m_session.sessionToken());
  // The id the record must show after each wait. It starts as the expected or current context and
  // moves along if the server's list changes the record below.
  QString acceptedId = expected.isEmpty() ? snapshot.contextId : expected;
  if (!expected.isEmpty() && !ip::matchesIdentityContextId(expected, snapshot.contextId)) co_return false;
  _setIdentityContextRefreshState(true);
  const PayloadAcceptance acceptance{snapshot.session, snapshot.request, std::nullopt};

  std::exception_ptr failure;
  try {
    const AccountApi api = accountApi(snapshot.session.token);
    const Json list = co_await api.getUserIdentityContexts();
    // The snapshot lives in the coroutine frame, so it is tested first: if this object went away
    // during the wait, the guards are already false and no member function is called. The same
    // order is used after the other waits.
    if (!snapshot || !_acceptsIdentityContextRequest(snapshot, acceptedId)) co_return false;
    const QString payloadId = ip::identityContextIdFromPayload(list).value_or(QString()).trimmed();
    if (!expected.isEmpty() && !payloadId.isEmpty() && !ip::matchesIdentityContextId(payloadId, expected)) {
      co_return false;
    }
    // The permission query uses the expected id first, then the id named in the list, then the
    // record's own. With nothing expected and a list naming "personal", the summary is asked for
    // "personal".
    QString permissionContext = expected;
    if (permissionContext.isEmpty()) permissionContext = payloadId;
    if (permissionContext.isEmpty()) permissionContext = m_session.currentIdentityContextId().value_or(QString());

    // The server reports another current context than the record shows. The list is applied at
    // once, which also drops the old context's rights, and acceptedId follows; without that step
    // the check after the next wait would reject this very load.
    if (!payloadId.isEmpty() && !_currentIdentityMatches(payloadId)) {
      if (!_applyIdentityContextPayloads(acceptance, list)) co_return false;
      acceptedId = m_session._normalizedCurrentIdentityContextId();
    }

    const Json permission = co_await api.getPermissionSummary(permissionContext);
    if (!snapshot || !_acceptsIdentityContextRequest(snapshot, acceptedId)) co_return false;
    if (!_applyIdentityContextPayloads(acceptance, list, permission)) co_return false;
    // Passing the record's own id makes the context comparison trivially true, so this tests just
    // the guard and the session. The apply above may have moved the context legitimately.
    if (_acceptsIdentityContextRequest(snapshot, m_session._normalizedCurrentIdentityContextId())) {
      _setIdentityContextRefreshState(false);
      co_return true;
    }
    co_return false;
  } catch (...) {
    // C++ does not allow co_await inside a catch handler, so the exception is kept and dealt with
    // after the block, where the session refresh can be awaited.
    failure = std::current_exception();
  }
  if (!snapshot || !_acceptsIdentityContextRequest(snapshot, acceptedId)) co_return false;
  const Failure f = classify(failure);
  // The load is marked as ended with its error text before the session refresh is awaited, and the
  // outcome of that refresh becomes this call's result.
  if (f.kind == Failure::Kind::auth) {
    _setIdentityContextRefreshState(false, _formatIdentityContextError(*f.api));
    co_return co_await m_session.triggerRefreshSession();
  }
  if (f.kind == Failure::Kind::api) {
    _setIdentityContextRefreshState(false, _formatIdentityContextError(*f.api));
    co_return false;
  }
  _setIdentityContextRefreshState(false, QStringLiteral("刷新身份信息失败"));
  co_return false;
}

// ---------------------------------------------------------------------------------------------
// Switching

void IdentityContextState::_setPendingIdentityContext(const QString &contextId) {
  if (!m_session.userInfo()) return;
  const UserInfo user = *m_session.userInfo();
  std::optional<UserIdentityContext> pending;
  // A context already known to the record is preferred, because it carries its full data. The
  // first match wins.
  for (const UserIdentityContext &context : user.switchableIdentityContexts()) {
    if (ip::matchesIdentityContextId(context.contextId(), contextId)) {
      pending = context;
      break;
    }
  }
  if (!pending) {
    // For an unknown id a minimal record is built and its type read from the id's form:
    // "external_authorization:7" gives external_authorization, an id ending in "personal" gives
    // personal, and any other gives organization.
    const QString normalized = ip::normalizeContextId(contextId);
    QString type = QStringLiteral("organization");
    if (normalized == u"personal" || normalized.endsWith(u"personal")) {
      type = QStringLiteral("personal");
    } else if (normalized.startsWith(u"external_authorization:")) {
      type = QStringLiteral("external_authorization");
    }
    pending = UserIdentityContext::fromJson(
        Json{{"contextId", json::str(contextId)}, {"identityType", json::str(type)}, {"status", "active"}});
  }
  UserInfo::Changes changes;
  changes.identityContext = *pending;
  // The rights are blanked together with the context change, so the target is never shown with the
  // previous context's permissions.
  changes.permissionSummary = UserPermissionSummary();
  m_session.replaceUserRecord(user.copyWith(changes), false);
  if (!m_organizations.organizationWorkspaces().isEmpty()) m_organizations._syncCurrentOrganizationWorkspace(*pending);
  announce();
}

QCoro::Task<> IdentityContextState::switchIdentityContext(QString contextId) {
  if (m_session.status() != AuthStatus::authenticated || !m_session.sessionToken() || !m_session.userInfo()) {
    throw api::AuthException(kit::texts::signInAgain());
  }
  const QString id = contextId.trimmed();
  if (id.isEmpty()) throw api::ApiException(QStringLiteral("工作区无效，请重新选择"), 422);

  const async::Guard life = m_life.guard();
  // Both values must be taken before the projection below overwrites them. If a switch to B is
  // still pending when one to C starts, previousUserInfo is only B's projection and previousReady
  // is false; a failure of C then doesn't restore B as if it were confirmed.
  const std::optional<UserInfo> previousUserInfo = m_session.userInfo();
  const bool previousReady = m_session.identityContextReady();
  _invalidateIdentityContextRequests();
  const IdentitySwitchRequestSnapshot snapshot = _beginIdentitySwitchRequest(m_session.sessionToken(), id);
  // Set before the first announcement, so a listener that reacts by asking for a refresh already
  // meets the pending-switch rule in refreshIdentityContexts().
  m_pendingSwitch = PendingSwitch{snapshot.request, snapshot.target};
  _setIdentityContextRefreshState(true);
  // Runs before queueing, so the newest target is shown immediately even while an earlier switch
  // still occupies the queue.
  _setPendingIdentityContext(id);

  std::exception_ptr failure;
  try {
    // The queue keeps the job alive until it ran; the account state may be gone by then.
    co_await m_switchQueue->run([this, life, previousReady, previousUserInfo, snapshot]() -> QCoro::Task<> {
      if (!life) co_return;
      co_await _runIdentitySwitch(previousReady, previousUserInfo, snapshot);
    });
  } catch (...) {
    failure = std::current_exception();
  }
  // Must come before any member access, since the object may have been disposed while the job
  // waited. A pending failure is dropped in that case too.
  if (!life) co_return;
  // Still the latest switch: nothing is pending any more.
  if (_ownsIdentitySwitchRequest(snapshot)) m_pendingSwitch.reset();
  // Rethrown only after the pending entry is cleared, so a caller that catches it and retries or
  // refreshes isn't held back by this switch.
  if (failure) std::rethrow_exception(failure);
}

// Parameters are taken by value because the coroutine outlives the calling expression while
// suspended. Each early co_return means the switch was superseded and ends without an error,
// leaving the loading state to whoever took over.
QCoro::Task<> IdentityContextState::_runIdentitySwitch(bool previousReady, std::optional<UserInfo> previousUserInfo,
                                                       IdentitySwitchRequestSnapshot snapshot) {
  // Runs on the identity switch queue, after the previous switch settled.
  bool committed = false;
  std::exception_ptr failure;
  try {
    // A switch overtaken while it waited in the queue stops here and never reaches the server.
    if (!snapshot || !_acceptsIdentitySwitchRequest(snapshot)) co_return;
    const AccountApi api = accountApi(snapshot.session.token);
    const Json reply = co_await api.switchIdentityContext(snapshot.target);
    if (!snapshot || !_acceptsIdentitySwitchRequest(snapshot)) co_return;
    // Set as soon as the server has answered, before the reply is examined. From here on a
    // failure, including a rejected reply, keeps the target projected instead of going back to the
    // previous record.
    committed = true;

    const bool applied = _applyCommittedIdentitySwitchProjection(snapshot, reply);
    if (!snapshot || !_ownsIdentitySwitchRequest(snapshot)) co_return;
    co_await m_session._persistCurrentUserInfoSnapshot(snapshot.target, snapshot.session);
    if (!snapshot || !_acceptsIdentitySwitchRequest(snapshot)) co_return;
    if (applied) {
      if (m_session.userInfo()) m_organizations._syncCurrentOrganizationWorkspace(m_session.userInfo()->identityContext());
      announce();
      _setIdentityContextRefreshState(false);
      co_return;
    }

    // The reply carried no projection: the user endpoint decides.
    const bool fetched = co_await m_session.fetchUserInfo(snapshot.target);
    if (!snapshot || !_ownsIdentitySwitchRequest(snapshot)) co_return;
    // The fetched record counts only if it shows the target and the session reports it ready.
    // Otherwise control falls to the restore and throw at the end of the block.
    if (fetched && _currentIdentityMatches(snapshot.target) && m_session.identityContextReady()) {
      const bool refreshed = co_await refreshIdentityContexts(snapshot.target);
      if (!snapshot || !_ownsIdentitySwitchRequest(snapshot)) co_return;
      // The refresh applies whatever context the server names, so the target has to be confirmed
      // again. The exception thrown here is caught below, where the error text is set before it
      // reaches the caller.
      if (!_currentIdentityMatches(snapshot.target)) {
        co_await _restorePendingIdentityContext(snapshot);
        throw api::ApiException(QStringLiteral("工作区信息加载失败，请重试"), 0);
      }
      // A failed refresh is tolerated when the record already holds usable permissions for the
      // target, or the target is a personal workspace.
      if (!refreshed && !_isCurrentPermissionPolicyReady()) {
        co_await _restorePendingIdentityContext(snapshot);
        throw api::ApiException(QStringLiteral("工作区权限加载失败，请重试"), 0);
      }
      if (snapshot && _acceptsIdentitySwitchRequest(snapshot)) {
        if (m_session.userInfo()) {
          m_organizations._syncCurrentOrganizationWorkspace(m_session.userInfo()->identityContext());
        }
        announce();
        _setIdentityContextRefreshState(false);
      }
      co_return;
    }
    co_await _restorePendingIdentityContext(snapshot);
    throw api::ApiException(QStringLiteral("工作区信息加载失败，请重试"), 0);
  } catch (...) {
    failure = std::current_exception();
  }
  // If a newer switch has taken over, this failure is swallowed: restoring or reporting it would
  // disturb the newer projection.
  if (!snapshot || !_ownsIdentitySwitchRequest(snapshot)) co_return;
  try {
    co_await _restoreFailedIdentitySwitch(previousReady, previousUserInfo, snapshot, committed);
  } catch (...) {
    // The stored snapshot could not be written; the switch failure is what the caller hears of.
  }
  if (!snapshot || !_ownsIdentitySwitchRequest(snapshot)) co_return;
  const Failure f = classify(failure);
  // API failures keep their type and code for the caller. Anything else is turned into an
  // ApiException with code 0, so callers deal with one family of exceptions.
  if (f.isApi()) {
    _setIdentityContextRefreshState(false, _formatIdentityContextError(*f.api));
    std::rethrow_exception(failure);
  }
  _setIdentityContextRefreshState(false, QStringLiteral("切换身份失败"));
  throw api::ApiException(QStringLiteral("切换身份失败"), 0);
}

// Projects the target again, not ready and without rights, and then has the session store that
// state, so record and stored snapshot both name the target.
QCoro::Task<> IdentityContextState::_restorePendingIdentityContext(IdentitySwitchRequestSnapshot snapshot) {
  if (!_ownsIdentitySwitchRequest(snapshot)) co_return;
  _setPendingIdentityContext(snapshot.target);
  co_await m_session._persistCurrentUserInfoSnapshot(snapshot.target, snapshot.session);
}

QCoro::Task<> IdentityContextState::_restoreFailedIdentitySwitch(bool previousReady,
                                                                 std::optional<UserInfo> previousUserInfo,
                                                                 IdentitySwitchRequestSnapshot snapshot,
                                                                 bool committed) {
  if (!_ownsIdentitySwitchRequest(snapshot)) co_return;
  // Going back needs two things: the server never answered the switch, and the earlier record was
  // ready. Example: a request that fails on the network from a ready context returns to that
  // context; the same failure from an unready one stays on the target.
  if (committed || !previousReady) {
    co_await _restorePendingIdentityContext(snapshot);
  } else {
    _restoreIdentityContextBeforeFailedSwitch(previousUserInfo);
  }
}

// Reached only when the earlier record was ready, so it is put back with the ready flag set to
// true.
void IdentityContextState::_restoreIdentityContextBeforeFailedSwitch(const std::optional<UserInfo> &previousUserInfo) {
  m_session.replaceUserRecord(previousUserInfo, true);
  if (!m_organizations.organizationWorkspaces().isEmpty() && previousUserInfo) {
    m_organizations._syncCurrentOrganizationWorkspace(previousUserInfo->identityContext());
  }
  announce();
}

// Three outcomes: false when the reply has none of the projection keys, or when the projection
// could not be applied, which sends the caller to the user endpoint; an exception when the reply
// contradicts the request; true once the target is live and ready.
bool IdentityContextState::_applyCommittedIdentitySwitchProjection(const IdentitySwitchRequestSnapshot &snapshot,
                                                                   const Json &payload) {
  const Json normalized = ip::normalizePayloadMap(payload);
  if (!normalized.contains("switched") && !normalized.contains("activeContextId") &&
      !normalized.contains("currentIdentityContext")) {
    return false;
  }
  // Only a JSON boolean true passes. A missing key, false, the number 1 or the string "true" is
  // refused with 409.
  const Json *switched = json::find(normalized, "switched");
  if (switched == nullptr || !switched->is_boolean() || !switched->get<bool>()) {
    throw api::ApiException(QStringLiteral("工作区切换结果无效，请重试"), 409);
  }
  // Missing and null values both become an empty string, which the consistency check then refuses.
  const auto textOf = [](const Json *value) {
    return (value == nullptr || value->is_null()) ? QString() : json::toText(value).trimmed();
  };
  const QString requested = textOf(ip::firstValue(normalized, {"requestedContextId", "requested_context_id"}));
  const QString active = textOf(ip::firstValue(normalized, {"activeContextId", "active_context_id"}));
  const auto context = ip::readIdentityContext(normalized);
  const auto fallback = ip::readIdentityContextFallback(normalized);
  const auto contexts = ip::readIdentityContextList(normalized);

  // The target must appear in the returned list as a valid workspace. A reply without a list
  // leaves this false and is therefore refused.
  bool listed = false;
  if (contexts) {
    for (const UserIdentityContext &candidate : *contexts) {
      if (ip::matchesIdentityContextId(candidate.contextId(), snapshot.target) &&
          ip::isValidWorkspaceIdentityContext(candidate)) {
        listed = true;
        break;
      }
    }
  }
  // All parts of the reply must agree on the target. With target "external_authorization:7", an
  // active id of "personal" fails even though switched is true, and so does a reported fallback.
  const bool consistent = _ownsIdentitySwitchRequest(snapshot) && !requested.isEmpty() && !active.isEmpty() &&
                          ip::matchesIdentityContextId(requested, snapshot.target) &&
                          ip::matchesIdentityContextId(active, snapshot.target) && context &&
                          ip::matchesIdentityContextId(context->contextId(), snapshot.target) &&
                          ip::isValidWorkspaceIdentityContext(*context) && listed &&
                          !(fallback && fallback->didFallback());
  if (!consistent) throw api::ApiException(QStringLiteral("工作区切换结果与选择不一致，请重试"), 409);

  const PayloadAcceptance acceptance{snapshot.session, snapshot.request, snapshot.target};
  // The reply serves as both payloads. Because a permission payload is then present, a reply
  // without a readable summary empties the rights instead of keeping earlier ones.
  const bool applied = _applyIdentityContextPayloads(acceptance, payload, payload);
  const std::optional<UserInfo> &user = m_session.userInfo();
  if (applied && _ownsIdentitySwitchRequest(snapshot) && _currentIdentityMatches(snapshot.target) && user &&
      ip::isValidWorkspaceIdentityContext(user->identityContext())) {
    // Marks the session ready, ending the unready state set by the pending projection. This
    // happens only after the record is confirmed to show the target as a valid workspace.
    m_session._updateStatus(AuthStatus::authenticated,
                            {.token = snapshot.session.token, .userInfo = user, .identityContextReady = true});
    return _acceptsIdentitySwitchRequest(snapshot);
  }
  return false;
}

}  // namespace veltro::account
