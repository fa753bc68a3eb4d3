// The session part: the status transition, the session generation, the persistence queue and the
// sign-in lifecycle (automatic sign-in, sign-in, user-info refresh, expiry, sign-out).

#include "account/providers/session_state.h"

#include "foundation/async/guarded.h"
#include "foundation/log/redaction.h"
#include "foundation/net/session_watch.h"
#include "foundation/store/preferences.h"
#include "account/providers/account_state_internal.h"
#include "account/providers/identity_context_state.h"
#include "account/providers/identity_payload_readers.h"
#include "account/providers/organization_workspace_state.h"
#include "account/providers/saved_accounts_state.h"

#include <QRegularExpression>
#include "foundation/text/shared_texts.h"

namespace veltro::account {

using namespace auth_internal;
namespace ip = identity_payload;

namespace {

// What the sign-in dialog accepts as a mainland mobile number; anything else in password mode is
// an account name.
bool looksLikePhoneNumber(const QString &text) {
  // Eleven digits starting with 1 and nothing around them. The text is tested as typed, so a
  // number with a space, a dash or a country prefix counts as an account name, and _signIn then
  // applies its looser check of the reply's phone number.
  static const QRegularExpression pattern(QStringLiteral("^1[0-9]{10}$"));
  return pattern.match(text).hasMatch();
}

// Lets a clearing finish after the caller stopped waiting for it.
QCoro::Task<> awaitClearing(QCoro::Task<async::Guard> clearing) { co_await std::move(clearing); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Error texts

QString authStatusText(AuthStatus status) {
  // There is no default branch, so a compiler with switch warnings can point here when a status is
  // added. The empty string after the switch covers a value outside the enumeration.
  switch (status) {
    case AuthStatus::unknown: return QStringLiteral("AuthStatus.unknown");
    case AuthStatus::authenticating: return QStringLiteral("AuthStatus.authenticating");
    case AuthStatus::authenticated: return QStringLiteral("AuthStatus.authenticated");
    case AuthStatus::unauthenticated: return QStringLiteral("AuthStatus.unauthenticated");
    case AuthStatus::error: return QStringLiteral("AuthStatus.error");
  }
  return QString();
}

bool SessionState::_isTechnicalApiException(const api::ApiException &exception) {
  // The structured fields are tested before the message, since one hit is enough to hide the
  // server's text from the user. A missing category or key does not count as technical.
  if (shortDiagnosticId(exception.diagnosticId())) return true;
  if (exception.errorCode() >= 500) return true;
  if (exception.errorCategory() && exception.errorCategory()->trimmed().toLower() == u"internal") return true;
  if (exception.errorKey() && exception.errorKey()->toLower().contains(u"internal")) return true;
  // Lowered once because the word list is lower case. The words match as substrings, so
  // "SQLSTATE[42000]" is caught by "sqlstate".
  const QString message = exception.message().trimmed().toLower();
  // The HTTP client's failure type names (net::HttpError::typeName) count as technical words too.
  static const QStringList words = {
      QStringLiteral("内部错误"),         QStringLiteral("internal"),          QStringLiteral("exception"),
      QStringLiteral("sqlstate"),         QStringLiteral("stack trace"),       QStringLiteral("traceback"),
      QStringLiteral("httperror"),        QStringLiteral("requestcancelled"),  QStringLiteral("status code"),
      QStringLiteral("状态码"),           QStringLiteral("diagnostic"),        QStringLiteral("诊断号"),
      QStringLiteral("http://"),          QStringLiteral("https://"),
  };
  for (const QString &word : words) {
    if (message.contains(word)) return true;
  }
  // The number must stand alone: "error 404" matches, while "1234" does not, because each
  // three-digit piece of it touches another digit, and "600" does not, because the first digit
  // must be 1 to 5. "Wait 120 seconds" matches too and is therefore replaced by the fallback.
  static const QRegularExpression statusLike(QStringLiteral("(^|[^0-9])[1-5][0-9]{2}([^0-9]|$)"));
  return statusLike.match(message).hasMatch();
}

QString SessionState::_formatAuthenticationError(const api::ApiException &exception, const QString &fallback) {
  // Logged before the choice below, so the server's answer can still be traced when the user sees
  // the fallback text instead.
  logApiException(QStringLiteral("authentication"), exception);
  const QString message = exception.message().trimmed();
  if (message.isEmpty() || _isTechnicalApiException(exception)) return fallback;
  return message;
}

// ---------------------------------------------------------------------------------------------
// Construction

SessionState::SessionState(AccountChanges &changes, std::shared_ptr<AccountSessionStore> accountStore,
                           bool persistLogin, IdentityContextState &identity, SavedAccountsState &accounts,
                           OrganizationWorkspaceState &organizations, QObject *parent)
    : AccountFacet(changes, parent),
      m_accountStore(std::move(accountStore)),
      m_persistLogin(persistLogin),
      m_identity(identity),
      m_accounts(accounts),
      m_organizations(organizations) {
  // The application's account state hears of every rejected request of its session, whichever
  // client sent it; the short-lived states that add an account do not.
  if (m_persistLogin) {
    m_watching = true;
    // The callback holds a bare pointer to this object, so the registration has to be cleared
    // before the object goes away. Both dispose() and the destructor do that, and m_watching
    // records whether it is still due.
    net::SessionWatch::instance().setWatcher(this, &api::ApiService::rejectsSession,
                                             [this](quint64 epoch) { onSessionRejected(epoch); });
  }
}

SessionState::~SessionState() {
  if (m_watching) net::SessionWatch::instance().clearWatcher(this);
}

void SessionState::dispose() {
  // The order matters. The invalidation renews the watch epoch, which syncSessionWatch skips once
  // m_watching is false, so the flag is lowered afterwards. Advancing m_life then stops operations
  // that guard on the life alone, such as sendVerificationCode, which a new session generation
  // does not reach.
  _invalidateAuthRequestSession();
  if (m_watching) net::SessionWatch::instance().clearWatcher(this);
  m_watching = false;
  m_life.next();
}

// Called after each change of the token or the user record, because the context id is derived from
// the record. Without `renew` an unchanged pair keeps its epoch, so requests already running still
// count as this session's. With `renew` the same pair gets a new epoch and earlier requests stop
// counting.
void SessionState::syncSessionWatch(bool renew) {
  if (!m_watching) return;
  const QString token = m_sessionToken.value_or(QString()).trimmed();
  const QString context = _normalizedCurrentIdentityContextId();
  if (!renew && token == m_watchedToken && context == m_watchedContext) return;
  m_watchedToken = token;
  m_watchedContext = context;
  const quint64 epoch = net::SessionWatch::instance().watch(token.toUtf8());
  // Without a token the epoch is kept as 0, which onSessionRejected refuses, so a late rejection
  // cannot expire a state that is signed out.
  m_watchEpoch = token.isEmpty() ? 0 : epoch;
}

void SessionState::onSessionRejected(quint64 epoch) {
  // An epoch other than the current one belongs to requests sent before a sign-in, a context
  // switch or a renewal. Zero is refused explicitly because m_watchEpoch is itself 0 while nothing
  // is watched, and the comparison alone would then let it through.
  if (isDisposed() || epoch == 0 || epoch != m_watchEpoch || !m_sessionToken) return;
  qCDebug(lcAuthProvider) << "A request of the session was rejected; the session expires.";
  // The watch ended this epoch with the report; it starts again with the next sign-in.
  m_watchEpoch = 0;
  // Detached because the watch calls a plain function that cannot wait. _attemptSessionRefresh
  // joins an expiry that another caller has already started.
  async::runDetached(lcAuthProvider, _attemptSessionRefresh());
}

// ---------------------------------------------------------------------------------------------
// Read-only properties

bool SessionState::isAuthenticated() const {
  return m_status == AuthStatus::authenticated && m_sessionToken.has_value();
}

bool SessionState::hasUsableSession() const {
  // Stricter than isAuthenticated(): a token made of spaces counts as held there but not as usable
  // here.
  return m_status == AuthStatus::authenticated && m_sessionToken && !m_sessionToken->trimmed().isEmpty();
}

bool SessionState::isIdentityContextReady() const {
  const auto id = currentIdentityContextId();
  return m_status == AuthStatus::authenticated && m_sessionToken && m_identityContextReady && id &&
         !id->trimmed().isEmpty();
}

std::optional<QString> SessionState::currentIdentityContextId() const {
  if (!m_userInfo) return std::nullopt;
  // The context's own id wins and the last known one fills in when it is blank. For example, a
  // context id of "  " with a last id of " org-7 " gives "org-7"; when both are blank the answer
  // is none, not an empty string.
  const QString id = m_userInfo->identityContext().contextId().trimmed();
  if (!id.isEmpty()) return id;
  const QString last = m_userInfo->lastIdentityContext().trimmed();
  if (!last.isEmpty()) return last;
  return std::nullopt;
}

QString SessionState::_normalizedCurrentIdentityContextId() const {
  return ip::normalizeContextId(currentIdentityContextId());
}

std::optional<UserPermissionSummary> SessionState::permissionSummary() const {
  if (!m_userInfo || !m_userInfo->permissionSummary().hasContent()) return std::nullopt;
  return m_userInfo->permissionSummary();
}

QList<UserIdentityContext> SessionState::availableIdentityContexts() const {
  if (!m_userInfo) return {};
  return m_userInfo->switchableIdentityContexts();
}

api::ApiService SessionState::apiService() const {
  return createApiService(m_sessionToken);
}

api::ApiService SessionState::createApiService(const std::optional<QString> &token) {
  return api::ApiService(token, api::ApiService::_normalizeBaseUrl());
}


// ---------------------------------------------------------------------------------------------
// Status and generations

async::Guard SessionState::guard() const {
  return m_life.guard() & m_session.guard();
}

bool SessionState::_updateStatus(AuthStatus status) { return _updateStatus(status, StatusUpdate{}); }

bool SessionState::_updateStatus(AuthStatus status, StatusUpdate update) {
  std::optional<UserInfo> nextUser;
  // A clear flag wins over a value given in the same update, and a field that is neither given nor
  // cleared keeps what is held now. The next values are worked out first so that they can be
  // compared with the old ones below.
  if (!update.clearUserInfo) nextUser = update.userInfo ? update.userInfo : m_userInfo;
  std::optional<QString> nextToken;
  if (!update.clearToken) nextToken = update.token ? update.token : m_sessionToken;

  bool changed = false;
  if (m_status != status) changed = true;
  m_status = status;
  // The error text does not follow the keep-if-unset rule: an update without one erases the
  // previous text. Each transition therefore has to carry the text that should remain visible
  // after it.
  if (m_errorMessage != update.error) changed = true;
  m_errorMessage = update.error;
  if (m_userInfo != nextUser) changed = true;
  m_userInfo = std::move(nextUser);
  if (m_sessionToken != nextToken) changed = true;
  m_sessionToken = std::move(nextToken);

  // Readiness says that the server confirmed the context of the record held with this token.
  // Dropping either of the two ends it, even when the update also asks for true.
  const bool nextReady = (update.clearUserInfo || update.clearToken)
                             ? false
                             : update.identityContextReady.value_or(m_identityContextReady);
  if (nextReady != m_identityContextReady) changed = true;
  m_identityContextReady = nextReady;

  // Done before the announcement, so that a request a listener sends in response already belongs
  // to the epoch of the new token and context.
  syncSessionWatch();
  if (changed) {
    markChanged();
    announce();
  }
  return changed;
}

void SessionState::replaceUserRecord(std::optional<UserInfo> userInfo, bool identityContextReady) {
  // The record and the flag are both assigned before the watch is synchronised, because the watch
  // reads the context id out of the new record. Callers must announce afterwards; this method just
  // marks the change.
  bool changed = assign(m_userInfo, std::move(userInfo));
  changed |= assign(m_identityContextReady, identityContextReady);
  syncSessionWatch();
  if (changed) markChanged();
}

void SessionState::setCurrentPhone(std::optional<QString> phone) {
  if (assign(m_currentPhone, std::move(phone))) markChanged();
}

void SessionState::_invalidateAuthRequestSession() {
  // Guards from guard() fail from here on, as do running user-record refreshes and identity
  // requests. Callers that need a guard for the new session must take it after this call; one
  // taken before is already stale.
  m_session.next();
  m_userInfoRequest.next();
  m_identity.abandonRequests();
  // Answers to the requests of the session that ends here are no longer this session's.
  syncSessionWatch(true);
}

void SessionState::_beginNewAuthSessionAttempt() {
  // The token, the user record and the phone number stay in place. logout() depends on this: it
  // reads them after this call to know which saved account to remove and which token to end on the
  // server.
  _invalidateAuthRequestSession();
  m_identity.resetLoadState();
}

SessionState::AuthRequestSnapshot SessionState::_beginFetchUserInfoRequest(const std::optional<QString> &token) {
  // Advancing the generation makes the newest refresh the owner of the result. An older one still
  // waiting for its reply fails its request guard and returns false without touching the record.
  m_userInfoRequest.next();
  return AuthRequestSnapshot{Snapshot{guard(), token}, m_userInfoRequest.guard(), _normalizedCurrentIdentityContextId(),
                             m_identityContextReady};
}

bool SessionState::_acceptsFetchUserInfoRequest(const AuthRequestSnapshot &snapshot) const {
  // Used until the reply is committed: the context must still be the one the request started
  // under, otherwise a reply for the old context would overwrite a switch made in the meantime.
  return snapshot && isCurrent(snapshot.session) && _normalizedCurrentIdentityContextId() == snapshot.contextId;
}

bool SessionState::_acceptsCommittedFetchUserInfoRequest(const AuthRequestSnapshot &snapshot,
                                                         const QString &contextId) const {
  // Used after the reply is committed, so the context is compared with the one received, which may
  // differ from the one at the start. The request guard is left out on purpose of the rule: a
  // newer refresh does not undo a record that was already accepted.
  return isCurrent(snapshot.session) && _normalizedCurrentIdentityContextId() == ip::normalizeContextId(contextId);
}

// ---------------------------------------------------------------------------------------------
// Persistence queue

QCoro::Task<> SessionState::_enqueueAuthPersistence(PersistTask task) {
  // The queue's state outlives this object; the task checks its own guard.
  co_await m_persistenceQueue.run(std::move(task));
}

QCoro::Task<> SessionState::_persistCurrentAuthState(async::Guard session, std::optional<QString> expectedToken,
                                                     std::optional<QString> expectedContextId) {
  // The values to write are copied now, while the conditions inside the task are tested when its
  // turn in the queue comes. A write that waited behind others is thus dropped if the session,
  // token or context has changed since.
  const std::optional<QString> token = m_sessionToken;
  const std::optional<UserInfo> user = m_userInfo;
  const std::optional<QString> phone = m_currentPhone;
  const bool wasAuthenticated = isAuthenticated();
  const QString contextId = expectedContextId ? ip::normalizeContextId(*expectedContextId)
                                              : (user ? ip::normalizeContextId(user->identityContext().contextId())
                                                      : QString());
  co_await _enqueueAuthPersistence([this, session, expectedToken, token, user, phone, wasAuthenticated,
                                    contextId]() -> QCoro::Task<> {
    // Tested before anything else in the task, because the guard fails once this object is gone
    // and the lines below read its members.
    if (!session) co_return;
    if (expectedToken && expectedToken != m_sessionToken) co_return;
    // An empty context id skips this test, so a record that names no context can still be written
    // under the guard and token checks alone.
    if (!contextId.isEmpty() && !ip::matchesIdentityContextId(_normalizedCurrentIdentityContextId(), contextId)) {
      co_return;
    }
    // A complete signed-in state is saved and anything less leads to removal of the stored keys.
    // The cached user record survives that removal while a record was held when the write was
    // queued.
    if (token && user && wasAuthenticated) {
      const QString accountPhone = (phone && !phone->isEmpty()) ? *phone : user->phonenum();
      co_await _saveSessionInfo(*token, *user, accountPhone);
      co_return;
    }
    prefs().remove(key(kSessionTokenKey));
    prefs().remove(key(kUserPasswordKey));
    if (!user) prefs().remove(key(kUserInfoKey));
  });
}

QCoro::Task<> SessionState::_persistCurrentUserInfoSnapshot(QString contextId, Snapshot session) {
  if (!m_userInfo) co_return;
  const UserInfo user = *m_userInfo;
  const QString text = user.toJsonString();
  const auto store = m_accountStore;
  co_await _enqueueAuthPersistence([this, store, user, text, contextId, session]() -> QCoro::Task<> {
    // The guard comes first because isCurrent() and the context id read members of this object,
    // which may no longer exist when the queue reaches this task.
    if (!session || !isCurrent(session) ||
        !ip::matchesIdentityContextId(_normalizedCurrentIdentityContextId(), contextId)) {
      co_return;
    }
    if (!m_persistLogin || !session.token) co_return;
    // The token comes from the snapshot, not from the member, so the record is stored with the
    // token it was loaded under. If the store throws, the preference below keeps its earlier text.
    co_await store->save(SavedAccountSession{user, *session.token}, true);
    prefs().setText(key(kUserInfoKey), text);
  });
}

QCoro::Task<> SessionState::_saveSessionInfo(QString token, UserInfo userInfo, QString phone) {
  if (!m_persistLogin) co_return;
  const auto store = m_accountStore;
  // The credential store is written before the preferences. If it throws, the old keys are not
  // removed and the caller sees the failure; _signIn then treats the sign-in as failed.
  co_await store->save(SavedAccountSession{userInfo, token}, true);
  // Preferences are process-wide: written even when this object went away meanwhile, as the store was.
  prefs().remove(key(kSessionTokenKey));
  prefs().remove(key(kUserPasswordKey));
  prefs().setText(key(kUserInfoKey), userInfo.toJsonString());
  prefs().setText(key(kUserPhoneKey), phone);
}

QCoro::Task<async::Guard> SessionState::_clearSession() {
  // Advancing the session first and taking the guard second ties that guard to the session started
  // by the clearing. The memory part is finished before the first wait, so a caller that has not
  // awaited yet already finds the token gone. The user record and phone number are left to the
  // caller.
  _invalidateAuthRequestSession();
  const async::Guard session = guard();
  if (assign(m_sessionToken, std::nullopt)) markChanged();
  m_identity.resetLoadState();
  m_organizations._clearOrganizationWorkspaceState(false);
  const auto store = m_accountStore;
  const bool persist = m_persistLogin;
  co_await _enqueueAuthPersistence([session, store, persist]() -> QCoro::Task<> {
    // A sign-in that started while this removal was queued advances the session, and the guard
    // fails. Without the test, clearActive() could deactivate the account that has just signed in.
    if (!session || !persist) co_return;
    co_await store->clearActive();
    prefs().remove(key(kSessionTokenKey));
    prefs().remove(key(kUserPasswordKey));
  });
  co_return session;
}

QCoro::Task<async::Guard> SessionState::_clearAuthData() {
  _invalidateAuthRequestSession();
  const async::Guard session = guard();
  bool changed = assign(m_sessionToken, std::nullopt);
  // Written with |= and not ||, so that each assignment runs even when an earlier one already
  // reported a change.
  changed |= assign(m_userInfo, std::nullopt);
  changed |= assign(m_identityContextReady, false);
  changed |= assign(m_currentPhone, std::nullopt);
  if (changed) markChanged();
  m_identity.resetLoadState();
  m_organizations._clearOrganizationWorkspaceState(false);
  const auto store = m_accountStore;
  const bool persist = m_persistLogin;
  co_await _enqueueAuthPersistence([session, store, persist]() -> QCoro::Task<> {
    if (!session || !persist) co_return;
    co_await store->clearActive();
    prefs().remove(key(kSessionTokenKey));
    prefs().remove(key(kUserInfoKey));
    prefs().remove(key(kUserPhoneKey));
    prefs().remove(key(kUserPasswordKey));
  });
  co_return session;
}

// ---------------------------------------------------------------------------------------------
// Automatic sign-in

QCoro::Task<> SessionState::tryAutoLogin() {
  _beginNewAuthSessionAttempt();
  const async::Guard session = guard();
  _updateStatus(AuthStatus::authenticating);
  prefs().remove(key(kUserPasswordKey));

  AccountSessions sessions;
  bool loadFailed = false;
  try {
    const auto store = m_accountStore;
    sessions = co_await store->load();
  } catch (...) {
    loadFailed = true;
    qCDebug(lcAuthProvider).noquote() << "AutoLogin: saved sessions unreadable:"
                                      << classify(std::current_exception()).typeName;
  }
  // Tested before the load result is looked at: a sign-in begun by the user during the load owns
  // the status now, and even the failure text must not replace it.
  if (!session) co_return;
  if (loadFailed) {
    _updateStatus(AuthStatus::unauthenticated,
                  {.error = QStringLiteral("无法读取安全登录信息，请重试"), .clearToken = true, .clearUserInfo = true});
    co_return;
  }

  m_accounts.replaceSavedAccounts(sessions.accounts);
  std::optional<QString> token;
  std::optional<UserInfo> cachedUser;
  // There are three cases. An active account supplies token, phone and cached record; no saved
  // accounts at all leads to the older preference keys; saved accounts without an active one leave
  // the token empty, so the user has to choose or sign in.
  if (const auto active = sessions.active()) {
    token = active->token;
    setCurrentPhone(active->user.phonenum());
    cachedUser = active->user;
  } else if (sessions.accounts.isEmpty()) {
    // The legacy token is taken into memory once and its key removed at once: it reaches the
    // credential store only after the server verified it, and never stays in clear preferences.
    const QString legacyToken = prefs().text(key(kSessionTokenKey));
    prefs().remove(key(kSessionTokenKey));
    if (!legacyToken.isEmpty()) token = legacyToken;
    const QString legacyPhone = prefs().text(key(kUserPhoneKey));
    if (!legacyPhone.isEmpty()) setCurrentPhone(legacyPhone);
    cachedUser = UserInfo::fromJsonString(prefs().text(key(kUserInfoKey)));
  }

  if (!token || token->isEmpty()) {
    // Ends the attempt through the common expiry path, which sets the unauthenticated status and
    // its text. The expiry signals are sent just when a token was held in memory.
    co_await _attemptSessionRefresh();
    co_return;
  }

  // The exception is kept and handled after the try block because C++ does not allow co_await
  // inside a catch handler. The other operations here that wait during their cleanup use the same
  // form.
  std::exception_ptr failure;
  try {
    // fetchUserInfo() refuses to run unless the status is authenticated, so the unverified token
    // is entered first. Readiness stays false, which tells pages that the cached context is
    // unconfirmed and lets the refresh accept whichever context the server names.
    _updateStatus(AuthStatus::authenticated,
                  {.token = token, .userInfo = cachedUser, .identityContextReady = false});
    const bool verified = co_await fetchUserInfo();
    if (!session) co_return;
    // A false result with the status still authenticated means the token could not be checked, for
    // instance after a network failure. An expiry has already set its own status and text, which
    // this condition leaves alone. The credential store is not touched here.
    if (!verified && m_status == AuthStatus::authenticated) {
      _updateStatus(AuthStatus::unauthenticated,
                    {.error = QStringLiteral("暂时无法验证登录，请重试"), .clearToken = true, .clearUserInfo = true});
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!session) co_return;
    const Failure f = classify(failure);
    if (f.kind == Failure::Kind::auth) {
      qCDebug(lcAuthProvider) << "AutoLogin: Session token invalid, requiring login...";
      co_await _attemptSessionRefresh();
      co_return;
    }
    if (f.kind == Failure::Kind::api) {
      qCDebug(lcAuthProvider).noquote() << "AutoLogin: API error validating token: " + f.typeName +
                                               ". Staying logged out.";
      // The clearing starts running at once and drops the token before it waits for the queue, so
      // the status below is set on cleared memory without waiting for the store.
      async::runDetached(lcAuthProvider, awaitClearing(_clearSession()));
      _updateStatus(AuthStatus::unauthenticated,
                    {.error = _formatAuthenticationError(*f.api, QStringLiteral("登录状态验证失败，请重新登录"))});
    } else {
      qCDebug(lcAuthProvider).noquote() << "AutoLogin: Unexpected error: " + f.typeName + ". Staying logged out.";
      async::runDetached(lcAuthProvider, awaitClearing(_clearSession()));
      _updateStatus(AuthStatus::unauthenticated, {.error = QStringLiteral("自动登录时发生意外错误")});
    }
    co_return;
  }
  if (!session) co_return;
  if (m_status == AuthStatus::authenticating || m_status == AuthStatus::unknown) {
    _updateStatus(AuthStatus::unauthenticated);
  }
}

// ---------------------------------------------------------------------------------------------
// Sign-in

QCoro::Task<> SessionState::login(QString phone, QString password, AgreementConsentPayload agreementConsent) {
  co_await _signIn(false, std::move(phone), std::move(password), std::move(agreementConsent));
}

QCoro::Task<> SessionState::loginWithCode(QString phone, QString code, AgreementConsentPayload agreementConsent) {
  co_await _signIn(true, std::move(phone), std::move(code), std::move(agreementConsent));
}

QCoro::Task<> SessionState::_signIn(bool withCode, QString phone, QString secret,
                                    AgreementConsentPayload agreementConsent) {
  // Kept beside the session guard because the failure path calls _clearSession(), which makes the
  // session guard stale. After that the life guard is what still tells whether this object may be
  // touched.
  const async::Guard life = m_life.guard();
  _beginNewAuthSessionAttempt();
  const async::Guard session = guard();
  _updateStatus(AuthStatus::authenticating);
  const QString fallback =
      withCode ? QStringLiteral("验证码登录失败，请稍后重试") : QStringLiteral("登录失败，请稍后重试");

  std::exception_ptr failure;
  try {
    const AccountApi api = accountApi(std::nullopt);
    Json reply;
    if (withCode) {
      reply = co_await api.loginWithCode(phone, secret, agreementConsent);
    } else {
      reply = co_await api.login(phone, secret, agreementConsent);
    }
    if (!session) co_return;

    const Json *userMap = json::find(reply, "userInfo");
    const Json *tokenValue = json::find(reply, "sessionToken");
    // A token that is missing or not a JSON string becomes empty and is refused by the check
    // below, instead of being converted from another type.
    const QString token = (tokenValue != nullptr && tokenValue->is_string()) ? json::qstr(tokenValue->get<std::string>())
                                                                              : QString();
    const Json *replyPhoneValue = userMap != nullptr ? json::find(*userMap, "phonenum") : nullptr;
    const QString replyPhone =
        (replyPhoneValue != nullptr && !replyPhoneValue->is_null()) ? json::toText(replyPhoneValue) : QString();
    // A password sign-in may name an account instead of a phone number; then the reply's phone
    // number (which the user could not have typed) identifies the account.
    const bool byAccountName = !withCode && !looksLikePhoneNumber(phone);
    // With a code, or a password and a phone number, the reply must carry exactly the number
    // typed. Signing in as "shop01" has nothing to compare with, so any non-blank number in the
    // reply is accepted and becomes the account's phone.
    const bool phoneMatches = byAccountName ? !replyPhone.trimmed().isEmpty() : replyPhone == phone;
    if (userMap == nullptr || !ip::userInfoPayloadHasExplicitIdentityContext(*userMap) || token.isEmpty() ||
        !phoneMatches) {
      throw FormatFailure("Invalid authenticated account");
    }
    const QString accountPhone = byAccountName ? replyPhone.trimmed() : phone;
    const UserInfo user = UserInfo::fromJson(*userMap);

    // Held before the store has them; announced with the transition below.
    bool changed = assign(m_sessionToken, token);
    changed |= assign(m_userInfo, user);
    if (changed) markChanged();
    m_organizations._clearOrganizationWorkspaceState(false);
    setCurrentPhone(accountPhone);
    // Awaited before the status becomes authenticated, so a failed save lands in the catch below
    // and the session is cleared, and pages never see a sign-in that could not be stored.
    co_await _saveSessionInfo(token, user, accountPhone);
    if (!session) co_return;
    _updateStatus(AuthStatus::authenticated, {.token = token, .userInfo = user, .identityContextReady = true});
    if (withCode) {
      qCDebug(lcAuthProvider).noquote() << "Login with code successful for " + redaction::maskPhone(accountPhone);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (!session) co_return;
  const Failure f = classify(failure);
  const QString text = f.isApi() ? _formatAuthenticationError(*f.api, fallback) : fallback;
  if (!f.isApi()) qCDebug(lcAuthProvider).noquote() << "sign-in failed: " + f.typeName;
  async::Guard cleared;
  try {
    cleared = co_await _clearSession();
  } catch (...) {
    // The store could not drop the active account; the session is still over in memory.
    qCDebug(lcAuthProvider).noquote() << "sign-in cleanup failed: " + classify(std::current_exception()).typeName;
    if (!life) co_return;
    // _clearSession() advanced the session before its queued write failed, so the guard has to be
    // taken afresh; the one from the start of the sign-in no longer holds.
    cleared = guard();
  }
  if (!cleared) co_return;
  _updateStatus(AuthStatus::error, {.error = text});
}

QCoro::Task<> SessionState::sendVerificationCode(QString phone, std::optional<AgreementConsentPayload> agreementConsent) {
  // Guards on the life and not on the session, since asking for a code is independent of who is
  // signed in: a sign-in attempt started meanwhile does not discard the reply.
  const async::Guard life = m_life.guard();
  std::exception_ptr failure;
  try {
    const AccountApi api = accountApi(std::nullopt);
    Json data;
    if (agreementConsent) {
      data = co_await api.sendVerificationCode(phone, *agreementConsent);
    } else {
      data = co_await api.sendVerificationCode(phone);
    }
    if (!life) co_return;
    // Read by the sign-in dialog right after this call; announced with the next change.
    if (assign(m_lastVerificationCodeResponse, data)) markChanged();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  const Failure f = classify(failure);
  qCDebug(lcAuthProvider).noquote() << "Error sending verification code: " + f.typeName;
  if (life && assign(m_lastVerificationCodeResponse, std::nullopt)) markChanged();
  // Server errors reach the dialog unchanged so that it can show their message. Other failures are
  // turned into an ApiException with code 0, which leaves callers a single type to handle.
  if (f.isApi()) std::rethrow_exception(failure);
  throw api::ApiException(QStringLiteral("发送验证码时发生未知错误"), 0);
}

QCoro::Task<> SessionState::findAccountAndUpdate(QString authorizationCode, QString newPhone, QString code,
                                                 QString newPassword) {
  std::exception_ptr failure;
  try {
    // No guard is needed after this wait, because nothing below reads or changes a member; the
    // arguments and the failure live in the coroutine itself.
    co_await accountApi(std::nullopt).findAccountAndUpdate(authorizationCode, newPhone, code, newPassword);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  const Failure f = classify(failure);
  qCDebug(lcAuthProvider).noquote() << "Error finding/updating account: " + f.typeName;
  if (f.isApi()) std::rethrow_exception(failure);
  throw api::ApiException(QStringLiteral("找回账号时发生未知错误"), 0);
}

// ---------------------------------------------------------------------------------------------
// User-info refresh

QCoro::Task<bool> SessionState::fetchUserInfo(std::optional<QString> expectedContextId) {
  // Needed for the rejected-token path: the expiry replaces the session, so the snapshot's guard
  // no longer tells whether this object still exists.
  const async::Guard life = m_life.guard();
  if (m_status != AuthStatus::authenticated || !m_sessionToken) {
    qCDebug(lcAuthProvider) << "FetchUserInfo: Not logged in or no token.";
    co_return false;
  }
  const AuthRequestSnapshot snapshot = _beginFetchUserInfoRequest(m_sessionToken);
  if (!_acceptsFetchUserInfoRequest(snapshot)) co_return false;

  std::exception_ptr failure;
  try {
    const Json reply = co_await accountApi(snapshot.session.token).getUserInfo();
    if (!snapshot || !_acceptsFetchUserInfoRequest(snapshot)) co_return false;
    const Json *userMap = json::find(reply, "userInfo");
    if (userMap == nullptr || !ip::userInfoPayloadHasExplicitIdentityContext(*userMap)) co_return false;
    const UserInfo received = UserInfo::fromJson(*userMap);
    const QString receivedId = ip::normalizeContextId(received.identityContext().contextId());

    QString expected = ip::normalizeContextId(expectedContextId);
    // The caller's expected id comes first, then the current context if it was confirmed, else no
    // expectation. With a confirmed "org-7" and a reply for "org-9" the record is refused unless
    // the trusted fallback applies; during automatic sign-in readiness is false, so "org-9" is
    // accepted.
    if (expected.isEmpty() && snapshot.identityContextReady) expected = snapshot.contextId;
    if (!expected.isEmpty() && expected != receivedId &&
        !OrganizationWorkspaceState::_acceptsTrustedOrganizationFallback(received, expected)) {
      co_return false;
    }

    // The organization state follows the record; one announcement covers both.
    m_organizations._syncCurrentOrganizationWorkspace(received.identityContext(), true);
    _updateStatus(AuthStatus::authenticated,
                  {.token = snapshot.session.token, .userInfo = received, .identityContextReady = true});
    // _updateStatus() announces when one of its own fields changed. This call covers a reply whose
    // user record is the same but whose organization state was changed by the synchronisation
    // above.
    announce();

    // Listeners have heard of the new record by now and may have signed out or switched context.
    // Writing is pointless then, and the result must not be reported as accepted.
    if (!_acceptsCommittedFetchUserInfoRequest(snapshot, receivedId)) co_return false;
    co_await _persistCurrentAuthState(snapshot.session.guard, snapshot.session.token, receivedId);
    if (!life) co_return false;
    if (_acceptsCommittedFetchUserInfoRequest(snapshot, receivedId)) {
      qCDebug(lcAuthProvider) << "FetchUserInfo: User info updated successfully.";
      co_return true;
    }
    // The state moved on while the record was written: put the stored state back in line.
    co_await _persistCurrentAuthState(snapshot.session.guard, snapshot.session.token, receivedId);
    co_return false;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!snapshot || !_acceptsFetchUserInfoRequest(snapshot)) co_return false;
  const Failure f = classify(failure);
  if (f.kind == Failure::Kind::auth) {
    qCDebug(lcAuthProvider) << "FetchUserInfo: AuthException - Session likely invalid. Attempting refresh.";
    _updateStatus(AuthStatus::authenticating, {.error = _formatAuthenticationError(*f.api, kit::texts::signInAgain())});
    co_await _attemptSessionRefresh();
    if (!life) co_return false;
    // The expiry normally leaves the status unauthenticated and the answer false. It is true when
    // another sign-in took over during the wait and completed.
    co_return m_status == AuthStatus::authenticated && m_sessionToken && m_userInfo;
  }
  if (f.kind == Failure::Kind::api) {
    qCDebug(lcAuthProvider).noquote() << "FetchUserInfo: ApiException: " + f.typeName;
    // The current status is passed back in, so a failed refresh adds an error text but leaves the
    // user signed in with the token and record already held.
    _updateStatus(m_status, {.error = _formatAuthenticationError(*f.api, QStringLiteral("无法获取最新用户信息，请稍后重试"))});
    co_return false;
  }
  qCDebug(lcAuthProvider).noquote() << "FetchUserInfo: Unexpected error: " + f.typeName;
  _updateStatus(m_status, {.error = QStringLiteral("获取用户信息时发生意外错误")});
  co_return false;
}

// ---------------------------------------------------------------------------------------------
// Expiry and sign-out

QCoro::Task<> SessionState::_attemptSessionRefresh() {
  // One expiry per session: the failures of requests running beside the first join it. Its start
  // announces the expiry to the pages, which must not start another one meanwhile.
  if (m_expiryStarting) co_return;
  // A new expiry starts when there was none, when the last one finished, or when it belongs to a
  // session that is already over. Otherwise the caller waits for the running one.
  if (!m_expiry || m_expiry->isDone() || !m_expirySession) {
    m_expiryStarting = true;
    // Taken before the expiry runs, since the expiry advances the session itself when it clears
    // the state.
    m_expirySession = guard();
    // The task runs up to its first wait inside this call, including the sessionExpiring signal. A
    // listener that reports another rejection at that moment arrives before m_expiry is usable,
    // and the flag turns it away.
    m_expiry.emplace(_runSessionExpiry());
    m_expiryStarting = false;
  }
  // A copy of the shared task is awaited, because m_expiry may be replaced by a later expiry while
  // this coroutine is suspended.
  const async::SharedTask<void> running = *m_expiry;
  co_await running.result();
}

QCoro::Task<> SessionState::_runSessionExpiry() {
  const async::Guard life = m_life.guard();
  const async::Guard session = guard();
  QString phone = m_userInfo ? m_userInfo->phonenum().trimmed() : QString();
  if (phone.isEmpty() && m_currentPhone) phone = m_currentPhone->trimmed();
  // Only a session that was held ends here (a first start without one passes through too).
  const bool held = m_sessionToken.has_value();
  // Collected before anything is cleared: the final transition drops the user record, and both
  // signals must describe the same account and context.
  const SessionExpiry expiry{phone, currentIdentityContextId().value_or(QString()).trimmed(), m_persistLogin};
  if (held) {
    Q_EMIT sessionExpiring(expiry);
    if (!session) co_return;
  }
  if (m_persistLogin && !phone.isEmpty()) {
    try {
      const auto store = m_accountStore;
      co_await store->expire(phone, m_userInfo);
    } catch (...) {
      // The session ends in memory even when the store cannot record it.
      qCDebug(lcAuthProvider).noquote() << "expiry not recorded: " + classify(std::current_exception()).typeName;
    }
    // A newer sign-in owns the state now.
    if (!session) co_return;
  }
  async::Guard cleared;
  try {
    cleared = co_await _clearSession();
  } catch (...) {
    qCDebug(lcAuthProvider).noquote() << "expiry cleanup failed: " + classify(std::current_exception()).typeName;
    if (!life) co_return;
    // Recording or clearing in the store may fail, but the rejected session must still end. The
    // clearing has already advanced the session, so its guard is taken anew and the transition
    // below goes ahead.
    cleared = guard();
  }
  if (!cleared) co_return;
  // The user record is dropped here because _clearSession() leaves it in place; clearing it also
  // resets readiness.
  _updateStatus(AuthStatus::unauthenticated,
                {.error = QString::fromUtf16(kSessionExpiredText), .clearToken = true, .clearUserInfo = true});
  if (held && life) Q_EMIT sessionExpired(expiry);
}

QCoro::Task<bool> SessionState::triggerRefreshSession() {
  // A rejection that arrives after the session ended (signed out, expired, never signed in) has
  // nothing left to end, and must not turn a sign-out into "登录已过期".
  if (!m_sessionToken) co_return false;
  co_await _attemptSessionRefresh();
  co_return false;
}

QCoro::Task<> SessionState::logout() {
  const async::Guard life = m_life.guard();
  _beginNewAuthSessionAttempt();
  const async::Guard session = guard();
  // Copied before the clearing, as the server call at the end still needs it after the member is
  // empty.
  const std::optional<QString> token = m_sessionToken;
  QString phone = m_userInfo ? m_userInfo->phonenum().trimmed() : QString();
  if (phone.isEmpty() && m_currentPhone) phone = m_currentPhone->trimmed();
  const auto store = m_accountStore;
  if (m_persistLogin && !phone.isEmpty()) {
    // The saved account is removed while the state still shows the user as signed in. If the store
    // throws, the exception leaves logout() before the memory is cleared or the status changes.
    co_await store->remove(phone);
    if (!life) co_return;
    // A sign-in started meanwhile owns the state; the old token is still ended on the server.
    if (!session) {
      if (token) co_await accountApi(token).logout();
      co_return;
    }
  }
  // Calling the coroutine already clears the memory and starts a new session; just the stored part
  // is left to wait for. The status can therefore be announced first, and pages react without
  // waiting for the store.
  QCoro::Task<async::Guard> clearing = _clearAuthData();
  _updateStatus(AuthStatus::unauthenticated, {.clearToken = true, .clearUserInfo = true});
  co_await std::move(clearing);
  if (!life) co_return;
  if (m_persistLogin) {
    // Read again after the removal so that the list of saved accounts shown to the user matches
    // the store.
    const AccountSessions sessions = co_await store->load();
    if (!life) co_return;
    m_accounts.replaceSavedAccounts(sessions.accounts);
  }
  announce();
  // Best effort; failures are logged there. A listener may have destroyed this object, and its
  // requests with it.
  if (token && life) co_await accountApi(token).logout();
  qCDebug(lcAuthProvider) << "User logged out.";
}

}  // namespace veltro::account
