// The identity half of the account state: reloading the identity contexts and the permission
// summary, switching the identity context with its pending projection, the committed-switch reply
// and the restore rules after a failed switch.

#include "foundation/store/preferences.h"
#include "providers/account/auth_provider.h"
#include "providers/account/auth_provider_internal.h"
#include "providers/account/identity_payload_readers.h"

namespace veltro::account {

using namespace auth_internal;
namespace ip = identity_payload;

// ---------------------------------------------------------------------------------------------
// Request guards

AuthProvider::AuthRequestSnapshot AuthProvider::_beginIdentityContextRequest(const std::optional<QString> &token) {
  // Raising the counter before taking the snapshot makes earlier snapshots stale. If the counter
  // goes from 4 to 5, a reply that holds 4 is no longer accepted.
  ++m_identityContextRequestGeneration;
  return AuthRequestSnapshot{m_sessionGeneration, m_identityContextRequestGeneration, token,
                             _normalizedCurrentIdentityContextId(), m_identityContextReady};
}

// The context id is passed in rather than taken from the snapshot, because a refresh may itself
// move the user to another context and must then be checked against the new id.
bool AuthProvider::_acceptsIdentityContextRequest(const AuthRequestSnapshot &snapshot, const QString &contextId) const {
  return snapshot.sessionGeneration == m_sessionGeneration &&
         snapshot.requestGeneration == m_identityContextRequestGeneration && snapshot.token == m_sessionToken &&
         _normalizedCurrentIdentityContextId() == ip::normalizeContextId(contextId);
}

// Makes outstanding context snapshots stale without starting a new request. switchIdentityContext
// calls it before showing its target, so that an older reply cannot overwrite the projection.
void AuthProvider::_invalidateIdentityContextRequests() {
  ++m_userInfoRequestGeneration;
  ++m_identityContextRequestGeneration;
}

// A newer switch takes ownership from the one before it, because the counter kept in the older
// snapshot no longer matches. The target is stored normalized.
AuthProvider::IdentitySwitchRequestSnapshot AuthProvider::_beginIdentitySwitchRequest(
    const std::optional<QString> &token, const QString &contextId) {
  ++m_identitySwitchRequestGeneration;
  return IdentitySwitchRequestSnapshot{m_sessionGeneration, m_identitySwitchRequestGeneration, token,
                                       ip::normalizeContextId(contextId)};
}

// Ownership means the same session and no newer switch, and says nothing about the context now
// shown. It is the test to use before restoring a projection that something else may have
// replaced.
bool AuthProvider::_ownsIdentitySwitchRequest(const IdentitySwitchRequestSnapshot &snapshot) const {
  return snapshot.sessionGeneration == m_sessionGeneration &&
         snapshot.switchGeneration == m_identitySwitchRequestGeneration && snapshot.token == m_sessionToken;
}

// Stricter than ownership: the current context must also still be the target. With a switch to B
// numbered 3 and a later one to C numbered 4, snapshot 3 fails both tests.
bool AuthProvider::_acceptsIdentitySwitchRequest(const IdentitySwitchRequestSnapshot &snapshot) const {
  return _ownsIdentitySwitchRequest(snapshot) &&
         ip::matchesIdentityContextId(_normalizedCurrentIdentityContextId(), snapshot.target);
}

bool AuthProvider::_currentIdentityMatches(const QString &contextId) const {
  return ip::matchesIdentityContextId(currentIdentityContextId(), contextId);
}

// The comparison has to come before the assignments, since error is moved from. Listeners hear
// nothing when both values stay the same.
void AuthProvider::_setIdentityContextRefreshState(bool refreshing, std::optional<QString> error) {
  const bool changed = m_isRefreshingIdentityContext != refreshing || m_identityContextError != error;
  m_isRefreshingIdentityContext = refreshing;
  m_identityContextError = std::move(error);
  if (changed) notifyListeners();
}

// A target left from an older switch does not count, because its generation is no longer the
// latest. A true result also guarantees that m_pendingSwitchTarget holds a non-empty value, which
// refreshIdentityContexts relies on when it dereferences it.
bool AuthProvider::_hasPendingIdentitySwitch() const {
  return m_pendingSwitchGeneration && *m_pendingSwitchGeneration == m_identitySwitchRequestGeneration &&
         m_pendingSwitchTarget && !m_pendingSwitchTarget->isEmpty();
}

// A personal workspace needs no rights. Elsewhere an entirely empty summary counts as not loaded,
// since that is the state _setPendingIdentityContext leaves behind. One permission code, action or
// feature, or the admin mark, is enough.
bool AuthProvider::_isCurrentPermissionPolicyReady() const {
  if (!m_userInfo) return false;
  if (m_userInfo->identityContext().isPersonalWorkspace()) return true;
  const UserPermissionSummary &summary = m_userInfo->permissionSummary();
  return summary.isAdmin() || !summary.permissionCodes().isEmpty() || !summary.allowedActions().isEmpty() ||
         !summary.grantedFeatures().isEmpty();
}

// The server's own message is shown when there is one and the failure is not technical; otherwise
// a general text takes its place. The exception is logged in both cases.
QString AuthProvider::_formatIdentityContextError(const api::ApiException &exception) {
  logApiException(QStringLiteral("identity context"), exception);
  const QString message = exception.message().trimmed();
  if (message.isEmpty() || _isTechnicalApiException(exception)) return QStringLiteral("身份服务暂不可用，请稍后刷新");
  return message;
}

// ---------------------------------------------------------------------------------------------
// Applying payloads

QCoro::Task<bool> AuthProvider::_applyIdentityContextPayloads(ContextAcceptance accept, Json payload,
                                                              std::optional<Json> permissionPayload) {
  const auto life = m_life.token();
  // Merges the payloads into a copy of the user record, and takes the copy over only if accept
  // still agrees with the context id that was current at the start. Fields missing from both
  // payloads keep their old value, except for the permission summary.
  if (!m_userInfo) co_return false;
  const UserInfo user = *m_userInfo;
  const UserIdentityContext current = user.identityContext();
  const QString id = ip::normalizeContextId(current.contextId());
  if (!accept(id)) co_return false;

  const Json normalized = ip::normalizePayloadMap(payload);
  const Json permission = permissionPayload ? ip::normalizePayloadMap(*permissionPayload) : Json::object();

  UserIdentityContext context = current;
  // The main payload wins over the permission payload for the context, the list of contexts and
  // the fallback. With neither present, the current context stays.
  if (auto read = ip::readIdentityContext(normalized)) {
    context = *read;
  } else if (auto fromPermission = ip::readIdentityContext(permission)) {
    context = *fromPermission;
  }
  const bool contextChanged = !ip::matchesIdentityContextId(current.contextId(), context.contextId());

  UserPermissionSummary summary = user.permissionSummary();
  // Here the permission payload is asked first. The old summary survives only if neither payload
  // carries one, no permission payload was passed and the context is unchanged.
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
  if (m_persistLogin) store::Preferences::instance().setText(QString::fromLatin1(kUserInfoKey), next.toJsonString());

  if (accept(id)) {
    // Runs before _updateStatus, so that listeners notified there already see the workspace that
    // belongs to the new context.
    if (!m_organizationWorkspaces.isEmpty() && contextChanged) _syncCurrentOrganizationWorkspace(next.identityContext());
    // The organization state follows the record; one notification covers both.
    if (!_updateStatus(AuthStatus::authenticated, {.token = m_sessionToken, .userInfo = next}) && contextChanged) {
      notifyListeners();
    }
    co_return true;
  }
  // The merged record was already written to preferences but not taken over in memory, so the live
  // state is persisted again before false is returned.
  co_await _persistCurrentAuthState();
  if (VELTRO_AUTH_GONE(life)) co_return false;
  co_return false;
}

// ---------------------------------------------------------------------------------------------
// Reloading

QCoro::Task<bool> AuthProvider::refreshIdentityContexts(std::optional<QString> expectedContextId) {
  const auto life = m_life.token();
  if (m_status != AuthStatus::authenticated || !m_sessionToken || !m_userInfo) co_return false;
  const QString expected = ip::normalizeContextId(expectedContextId);
  // While a switch is pending, only a refresh that names its target may run. A plain reload has no
  // expected id and returns false, so it cannot disturb the projected context.
  if (_hasPendingIdentitySwitch()) {
    if (expected.isEmpty() || !ip::matchesIdentityContextId(expected, *m_pendingSwitchTarget)) co_return false;
  }
  const AuthRequestSnapshot snapshot = _beginIdentityContextRequest(m_sessionToken);
  // The id the current context must have when a reply arrives. It starts as the expected or
  // current id and moves along if the list itself changes the context.
  QString acceptedId = expected.isEmpty() ? snapshot.contextId : expected;
  if (!expected.isEmpty() && !ip::matchesIdentityContextId(expected, snapshot.contextId)) co_return false;
  _setIdentityContextRefreshState(true);

  const auto accepts = [this, &life, &snapshot](const QString &id) {
    return !VELTRO_AUTH_GONE(life) && _acceptsIdentityContextRequest(snapshot, id);
  };
  // Same test as accepts, but captured by value because it is handed to another coroutine. accepts
  // stays within this frame and can refer to the locals.
  const ContextAcceptance acceptance = [this, life, snapshot](const QString &id) {
    return !VELTRO_AUTH_GONE(life) && _acceptsIdentityContextRequest(snapshot, id);
  };

  std::exception_ptr failure;
  try {
    const AccountApi api = accountApi(snapshot.token);
    const Json list = co_await api.getUserIdentityContexts();
    if (!accepts(acceptedId)) co_return false;
    const QString payloadId = ip::identityContextIdFromPayload(list).value_or(QString()).trimmed();
    // A list that names a different context than the expected one is dropped. A list that names
    // none passes, and the expected id is used further on.
    if (!expected.isEmpty() && !payloadId.isEmpty() && !ip::matchesIdentityContextId(payloadId, expected)) {
      co_return false;
    }
    QString permissionContext = expected;
    if (permissionContext.isEmpty()) permissionContext = payloadId;
    if (permissionContext.isEmpty()) permissionContext = currentIdentityContextId().value_or(QString());

    // The list moved the user to another context, so it is applied before the rights are fetched.
    // With A current and B in the list, B is shown first, acceptedId becomes B, and the permission
    // reply is then checked against B instead of A.
    if (!payloadId.isEmpty() && !_currentIdentityMatches(payloadId)) {
      const bool applied = co_await _applyIdentityContextPayloads(acceptance, list);
      if (VELTRO_AUTH_GONE(life) || !applied) co_return false;
      acceptedId = _normalizedCurrentIdentityContextId();
    }

    const Json permission = co_await api.getPermissionSummary(permissionContext);
    if (!accepts(acceptedId)) co_return false;
    const bool applied = co_await _applyIdentityContextPayloads(acceptance, list, permission);
    if (VELTRO_AUTH_GONE(life) || !applied) co_return false;
    // The second apply may have changed the context again, so the id is read afresh rather than
    // taken from acceptedId.
    if (_acceptsIdentityContextRequest(snapshot, _normalizedCurrentIdentityContextId())) {
      _setIdentityContextRefreshState(false);
      co_return true;
    }
    co_return false;
  } catch (...) {
    failure = std::current_exception();
  }
  // A failure of a superseded request is dropped without a text, because the error now shown
  // belongs to newer state.
  if (!accepts(acceptedId)) co_return false;
  const Failure f = classify(failure);
  // With a rejected token the outcome is left to the session refresh, whose result is returned.
  // Other API failures end here with their text.
  if (f.kind == Failure::Kind::auth) {
    _setIdentityContextRefreshState(false, _formatIdentityContextError(*f.api));
    co_return co_await triggerRefreshSession();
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

void AuthProvider::_setPendingIdentityContext(const QString &contextId) {
  // Shows the target before the server has confirmed it. A listed context is preferred, since it
  // carries the full record; a minimal one is built when none matches.
  if (!m_userInfo) return;
  const UserInfo &user = *m_userInfo;
  std::optional<UserIdentityContext> pending;
  for (const UserIdentityContext &context : user.switchableIdentityContexts()) {
    if (ip::matchesIdentityContextId(context.contextId(), contextId)) {
      pending = context;
      break;
    }
  }
  if (!pending) {
    const QString normalized = ip::normalizeContextId(contextId);
    QString type = QStringLiteral("organization");
    // The type is derived from the normalized id. One that is or ends with personal becomes
    // personal, one starting with external_authorization: gets that type, and the rest count as
    // organization. The personal test comes first and wins when both would match.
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
  // The rights of the previous context must not apply to the target, so the summary is emptied and
  // the context marked as not ready until the server's data arrives.
  changes.permissionSummary = UserPermissionSummary();
  m_userInfo = user.copyWith(changes);
  m_identityContextReady = false;
  if (!m_organizationWorkspaces.isEmpty()) _syncCurrentOrganizationWorkspace(*pending);
  notifyListeners();
}

// Projects the target at once, then waits its turn on the switch queue. A switch overtaken by a
// newer one normally ends without an exception, so returning normally does not prove that this
// target is active.
QCoro::Task<> AuthProvider::switchIdentityContext(QString contextId) {
  const auto life = m_life.token();
  if (m_status != AuthStatus::authenticated || !m_sessionToken || !m_userInfo) {
    throw api::AuthException(QStringLiteral("登录状态已失效，请重新登录"));
  }
  const QString id = contextId.trimmed();
  if (id.isEmpty()) throw api::ApiException(QStringLiteral("工作区无效，请重新选择"), 422);

  // Both values are copied before the projection overwrites them; a failed switch needs them to
  // find its way back.
  const std::optional<UserInfo> previousUserInfo = m_userInfo;
  const bool previousReady = m_identityContextReady;
  _invalidateIdentityContextRequests();
  const IdentitySwitchRequestSnapshot snapshot = _beginIdentitySwitchRequest(m_sessionToken, id);
  // Recorded before the first notification below, so that a listener that reloads in response
  // already meets the pending switch and is held back.
  m_pendingSwitchGeneration = snapshot.switchGeneration;
  m_pendingSwitchTarget = snapshot.target;
  _setIdentityContextRefreshState(true);
  _setPendingIdentityContext(id);

  std::exception_ptr failure;
  try {
    // The queue keeps the job alive until it ran; the object may be gone by then.
    auto job4 = [this, life, previousReady, previousUserInfo, snapshot]() -> QCoro::Task<> {
      if (VELTRO_AUTH_GONE(life)) co_return;
      co_await _runIdentitySwitch(previousReady, previousUserInfo, snapshot);
    };
    co_await m_identitySwitchQueue->run(std::move(job4));
  } catch (...) {
    failure = std::current_exception();
  }
  if (VELTRO_AUTH_GONE(life)) co_return;
  // A newer switch has stored its own generation and target here by now, and those must not be
  // cleared by the older one finishing.
  if (_ownsIdentitySwitchRequest(snapshot) && m_pendingSwitchGeneration == snapshot.switchGeneration) {
    m_pendingSwitchGeneration.reset();
    m_pendingSwitchTarget.reset();
  }
  if (failure) std::rethrow_exception(failure);
}

// Sends the switch, applies the reply, and falls back to the user endpoint when the reply has no
// projection. After each await the snapshot is tested again, and a switch that lost its ownership
// leaves quietly without touching the state.
QCoro::Task<> AuthProvider::_runIdentitySwitch(bool previousReady, std::optional<UserInfo> previousUserInfo,
                                               IdentitySwitchRequestSnapshot snapshot) {
  // Runs on the identity switch queue, after the previous switch settled.
  const auto life = m_life.token();
  bool committed = false;
  std::exception_ptr failure;
  try {
    // Switches that were overtaken while queued stop before any request. If B and C are chosen
    // while A is still running, B finds a newer generation and returns, and only C is sent.
    if (VELTRO_AUTH_GONE(life) || !_acceptsIdentitySwitchRequest(snapshot)) co_return;
    const AccountApi api = accountApi(snapshot.token);
    const Json reply = co_await api.switchIdentityContext(snapshot.target);
    if (VELTRO_AUTH_GONE(life) || !_acceptsIdentitySwitchRequest(snapshot)) co_return;
    // From here on the server has accepted the target. A later failure must not return to the old
    // context, because the client would then disagree with the server.
    committed = true;

    const bool applied = co_await _applyCommittedIdentitySwitchProjection(snapshot, reply);
    if (VELTRO_AUTH_GONE(life) || !_ownsIdentitySwitchRequest(snapshot)) co_return;
    // Stored whether or not the reply was applied: without a projection, the pending record of the
    // target is what gets saved.
    co_await _persistCurrentUserInfoSnapshot(snapshot.target, snapshot.sessionGeneration, snapshot.token);
    if (VELTRO_AUTH_GONE(life) || !_acceptsIdentitySwitchRequest(snapshot)) co_return;
    if (applied) {
      if (m_userInfo && _syncCurrentOrganizationWorkspace(m_userInfo->identityContext())) notifyListeners();
      _setIdentityContextRefreshState(false);
      co_return;
    }

    // The reply carried no projection: the user endpoint decides.
    const bool fetched = co_await fetchUserInfo(snapshot.target);
    if (VELTRO_AUTH_GONE(life) || !_ownsIdentitySwitchRequest(snapshot)) co_return;
    if (fetched && _currentIdentityMatches(snapshot.target) && m_identityContextReady) {
      // The switch is still marked as pending, so the target has to be named; a refresh without an
      // expected id would be refused.
      const bool refreshed = co_await refreshIdentityContexts(snapshot.target);
      if (VELTRO_AUTH_GONE(life) || !_ownsIdentitySwitchRequest(snapshot)) co_return;
      if (!_currentIdentityMatches(snapshot.target)) {
        co_await _restorePendingIdentityContext(snapshot);
        throw api::ApiException(QStringLiteral("工作区信息加载失败，请重试"), 0);
      }
      // A failed refresh is tolerated if the fetched user record already brought rights or the
      // workspace is personal. Otherwise the target would be shown with an empty permission
      // summary.
      if (!refreshed && !_isCurrentPermissionPolicyReady()) {
        co_await _restorePendingIdentityContext(snapshot);
        throw api::ApiException(QStringLiteral("工作区权限加载失败，请重试"), 0);
      }
      if (_acceptsIdentitySwitchRequest(snapshot)) {
        if (m_userInfo && _syncCurrentOrganizationWorkspace(m_userInfo->identityContext())) notifyListeners();
        _setIdentityContextRefreshState(false);
      }
      co_return;
    }
    co_await _restorePendingIdentityContext(snapshot);
    throw api::ApiException(QStringLiteral("工作区信息加载失败，请重试"), 0);
  } catch (...) {
    // The throws above land here too. Handling goes on after the block because restoring has to
    // co_await, which a catch handler does not allow.
    failure = std::current_exception();
  }
  if (VELTRO_AUTH_GONE(life) || !_ownsIdentitySwitchRequest(snapshot)) co_return;
  std::exception_ptr restoreFailure;
  try {
    co_await _restoreFailedIdentitySwitch(previousReady, previousUserInfo, snapshot, committed);
  } catch (...) {
    // The stored snapshot could not be written; the switch failure is what the caller hears of.
    restoreFailure = std::current_exception();
  }
  if (VELTRO_AUTH_GONE(life) || !_ownsIdentitySwitchRequest(snapshot)) co_return;
  const Failure f = classify(failure);
  // API failures go on unchanged, so their type and code reach the caller. Anything else becomes
  // an ApiException with code 0 and a general text.
  if (f.isApi()) {
    _setIdentityContextRefreshState(false, _formatIdentityContextError(*f.api));
    std::rethrow_exception(failure);
  }
  _setIdentityContextRefreshState(false, QStringLiteral("切换身份失败"));
  throw api::ApiException(QStringLiteral("切换身份失败"), 0);
}

// Returns to the pending form of the target, not to the previous context: the rights are emptied,
// the context is not ready, and the record is stored that way.
QCoro::Task<> AuthProvider::_restorePendingIdentityContext(IdentitySwitchRequestSnapshot snapshot) {
  if (!_ownsIdentitySwitchRequest(snapshot)) co_return;
  _setPendingIdentityContext(snapshot.target);
  co_await _persistCurrentUserInfoSnapshot(snapshot.target, snapshot.sessionGeneration, snapshot.token);
}

QCoro::Task<> AuthProvider::_restoreFailedIdentitySwitch(bool previousReady, std::optional<UserInfo> previousUserInfo,
                                                         IdentitySwitchRequestSnapshot snapshot, bool committed) {
  if (!_ownsIdentitySwitchRequest(snapshot)) co_return;
  // From a ready A to B, a failure before the server's reply returns to A, while one after it
  // stays on B as pending. If the earlier context was not ready, for example because it was itself
  // the projection of an unfinished switch, it is no sound state to return to, and the target
  // stays.
  if (committed || !previousReady) {
    co_await _restorePendingIdentityContext(snapshot);
  } else {
    _restoreIdentityContextBeforeFailedSwitch(previousUserInfo);
  }
}

// Reached only when the earlier context was ready, which is why the flag can be set to true.
// Nothing is written to storage, since this switch stores no record before the server has accepted
// it.
void AuthProvider::_restoreIdentityContextBeforeFailedSwitch(const std::optional<UserInfo> &previousUserInfo) {
  m_userInfo = previousUserInfo;
  m_identityContextReady = true;
  if (!m_organizationWorkspaces.isEmpty() && m_userInfo) _syncCurrentOrganizationWorkspace(m_userInfo->identityContext());
  notifyListeners();
}

// Gives false when the reply has none of the three marker keys, which sends the caller to the user
// endpoint. A reply that has one but contradicts the request throws instead, so a doubtful
// projection is never applied.
QCoro::Task<bool> AuthProvider::_applyCommittedIdentitySwitchProjection(IdentitySwitchRequestSnapshot snapshot,
                                                                        Json payload) {
  const auto life = m_life.token();
  const Json normalized = ip::normalizePayloadMap(payload);
  if (!normalized.contains("switched") && !normalized.contains("activeContextId") &&
      !normalized.contains("currentIdentityContext")) {
    co_return false;
  }
  const Json *switched = json::find(normalized, "switched");
  // Only a JSON boolean true counts. A missing key, a null or the text "true" ends in the 409
  // failure.
  if (switched == nullptr || !switched->is_boolean() || !switched->get<bool>()) {
    throw api::ApiException(QStringLiteral("工作区切换结果无效，请重试"), 409);
  }
  const auto textOf = [](const Json *value) {
    return (value == nullptr || value->is_null()) ? QString() : json::toText(value).trimmed();
  };
  const QString requested = textOf(ip::firstValue(normalized, {"requestedContextId", "requested_context_id"}));
  const QString active = textOf(ip::firstValue(normalized, {"activeContextId", "active_context_id"}));
  const auto context = ip::readIdentityContext(normalized);
  const auto fallback = ip::readIdentityContextFallback(normalized);
  const auto contexts = ip::readIdentityContextList(normalized);

  // Stays false when the reply has no list at all, so such a reply fails the consistency check
  // below.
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
  // Each part of the reply has to name the target. If B was requested and the reply says requested
  // B but active A, or reports a fallback, it is rejected even though switched was true.
  const bool consistent = _ownsIdentitySwitchRequest(snapshot) && !requested.isEmpty() && !active.isEmpty() &&
                          ip::matchesIdentityContextId(requested, snapshot.target) &&
                          ip::matchesIdentityContextId(active, snapshot.target) && context &&
                          ip::matchesIdentityContextId(context->contextId(), snapshot.target) &&
                          ip::isValidWorkspaceIdentityContext(*context) && listed &&
                          !(fallback && fallback->didFallback());
  if (!consistent) throw api::ApiException(QStringLiteral("工作区切换结果与选择不一致，请重试"), 409);

  // No context request was started here, so acceptance rests on owning the switch. The id passed
  // in is the current one, which the pending projection has already set to the target.
  const ContextAcceptance acceptance = [this, life, snapshot](const QString &id) {
    return !VELTRO_AUTH_GONE(life) && _ownsIdentitySwitchRequest(snapshot) &&
           ip::matchesIdentityContextId(id, snapshot.target);
  };
  // The same payload also serves as the permission payload. A reply without a summary therefore
  // empties the rights instead of keeping the old ones.
  const bool applied = co_await _applyIdentityContextPayloads(acceptance, payload, payload);
  if (VELTRO_AUTH_GONE(life)) co_return false;
  if (applied && _ownsIdentitySwitchRequest(snapshot) && _currentIdentityMatches(snapshot.target) && m_userInfo &&
      ip::isValidWorkspaceIdentityContext(m_userInfo->identityContext())) {
    // The apply step does not mark the context as ready. That happens here, once the current
    // context has been found to be the target and valid.
    _updateStatus(AuthStatus::authenticated,
                  {.token = snapshot.token, .userInfo = m_userInfo, .identityContextReady = true});
    co_return _acceptsIdentitySwitchRequest(snapshot);
  }
  co_return false;
}

// Takes the user record now but writes it later on the persistence queue. The job compares session
// generation, token and context when its turn comes, so a record from an earlier session or
// another context does not overwrite newer data.
QCoro::Task<> AuthProvider::_persistCurrentUserInfoSnapshot(QString contextId, quint64 sessionGeneration,
                                                            std::optional<QString> token) {
  if (!m_userInfo) co_return;
  const UserInfo user = *m_userInfo;
  const QString text = user.toJsonString();
  const auto life = m_life.token();
  const auto store = m_accountStore;
  auto job5 = [this, life, store, user, text, contextId, sessionGeneration,
                                    token]() -> QCoro::Task<> {
    if (VELTRO_AUTH_GONE(life)) co_return;
    if (m_sessionGeneration != sessionGeneration || m_sessionToken != token ||
        !ip::matchesIdentityContextId(_normalizedCurrentIdentityContextId(), contextId)) {
      co_return;
    }
    if (!m_persistLogin || !token) co_return;
    const SavedAccountSession session{user, *token};
    // The store is written first; if that throws, the preferences keep their previous text and the
    // exception reaches the caller.
    co_await store->save(session, true);
    store::Preferences::instance().setText(QString::fromLatin1(kUserInfoKey), text);
  };
  co_await _enqueueAuthPersistence(std::move(job5));
}

}  // namespace veltro::account
