// The account state: construction, the status transition, request generations, the persistence
// queue and the sign-in lifecycle (automatic sign-in, sign-in, user-info refresh, expiry, sign-out).

#include "providers/account/auth_provider.h"

#include "channels/method_channel.h"
#include "credentials/credential_store.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/log/redaction.h"
#include "foundation/store/preferences.h"
#include "providers/account/auth_provider_internal.h"
#include "providers/account/identity_payload_readers.h"
#include "services/api/api_type_error.h"
#include "foundation/activity/activity_registry.h"

#include <QRegularExpression>

// Keeps one account's status, token, user info and readiness flag in step while sign-in, refresh,
// expiry and sign-out overlap. A flow that starts or ends a session raises the generation
// counters, remembers the session value and compares it again after waiting; a mismatch means a
// newer flow owns the state, and the older one leaves without writing. Status changes go through
// _updateStatus, which notifies once per real change. Store writes for refreshes and clears pass
// through one queue whose jobs repeat the generation check when their turn comes. After a wait the
// life token must be tested before any member is read, because the provider may be gone.
VELTRO_LOG_AREA(lcAuthProvider, "AuthProvider")

namespace veltro::account {

using namespace auth_internal;
namespace ip = identity_payload;

namespace {

store::Preferences &prefs() { return store::Preferences::instance(); }

QString key(const char *name) { return QString::fromLatin1(name); }

// What the sign-in dialog accepts as a mainland mobile number; anything else in password mode is
// an account name.
bool looksLikePhoneNumber(const QString &text) {
  // Anchored at both ends: 1 and ten more digits, so "10000000000" is a phone number, while
  // "+8610000000000" or a number with spaces inside counts as an account name.
  static const QRegularExpression pattern(QStringLiteral("^1[0-9]{10}$"));
  return pattern.match(text).hasMatch();
}

// An absent value is logged as the word null, which keeps it apart from a present but empty
// string.
QString nullText(const std::optional<QString> &value) { return value ? *value : QStringLiteral("null"); }

QString credentialStoreCode(platform::CredentialStoreError::Kind kind) {
  switch (kind) {
    case platform::CredentialStoreError::Kind::Unavailable: return QStringLiteral("unavailable");
    case platform::CredentialStoreError::Kind::AccessDenied: return QStringLiteral("access_denied");
    // Leaves the switch for the shared return below, which also catches a value outside the
    // enumerators. With no default label, the compiler can warn when a new kind is added.
    case platform::CredentialStoreError::Kind::Other: break;
  }
  return QStringLiteral("other");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Failures and error texts

namespace auth_internal {

// Turns any caught exception into one record that can be examined outside the catch block. It
// rethrows to dispatch on the type, so the handler order matters: the first match wins, and a
// derived type must stand before its base, as AuthException does before ApiException. Types
// without their own kind keep the default one and are told apart by typeName. The pointer must not
// be null.
Failure classify(const std::exception_ptr &error) {
  Failure failure;
  failure.error = error;
  try {
    std::rethrow_exception(error);
  } catch (const api::AuthException &e) {
    failure.kind = Failure::Kind::auth;
    // Copied as its own type, so nothing is sliced off, and held by shared pointer, so it outlives
    // this handler.
    failure.api = std::make_shared<api::AuthException>(e);
    failure.typeName = QString::fromLatin1(e.typeName());
    failure.text = e.message();
  } catch (const api::ApiException &e) {
    failure.kind = Failure::Kind::api;
    failure.api = std::make_shared<api::ApiException>(e);
    failure.typeName = QString::fromLatin1(e.typeName());
    failure.text = e.message();
  } catch (const platform::CredentialStoreError &e) {
    failure.typeName = QStringLiteral("CredentialStoreError");
    failure.platformCode = credentialStoreCode(e.kind());
    failure.text = e.message();
  } catch (const platform::PlatformException &e) {
    failure.typeName = QStringLiteral("PlatformException");
    failure.platformCode = e.code();
    // This exception may carry no message; the text is then empty and the code has to tell the
    // story.
    failure.text = e.message().value_or(QString());
  } catch (const FormatFailure &e) {
    failure.typeName = QStringLiteral("FormatException");
    failure.text = QString::fromUtf8(e.what());
  } catch (const api::ApiTypeError &e) {
    failure.typeName = QStringLiteral("TypeError");
    failure.text = QString::fromUtf8(e.what());
  } catch (const std::invalid_argument &e) {
    // Has to stay above the std::exception handler, its base, which would otherwise take it and
    // report the general type name.
    failure.typeName = QStringLiteral("ArgumentError");
    failure.text = QString::fromUtf8(e.what());
  } catch (const std::exception &e) {
    failure.typeName = QStringLiteral("Exception");
    failure.text = QString::fromUtf8(e.what());
  } catch (...) {
    // Reached by thrown values that do not derive from std::exception, which offer no text to
    // read.
    failure.typeName = QStringLiteral("Object");
    failure.text = QStringLiteral("unknown exception");
  }
  return failure;
}

// Removes all whitespace and keeps at most 64 characters: " ab 12 " gives "ab12". An id made of
// whitespace alone gives none, so _isTechnicalApiException does not take it as a sign of a
// technical failure.
std::optional<QString> shortDiagnosticId(const std::optional<QString> &diagnosticId) {
  if (!diagnosticId) return std::nullopt;
  QString compact;
  for (const QChar c : *diagnosticId) {
    if (!c.isSpace()) compact.append(c);
  }
  if (compact.isEmpty()) return std::nullopt;
  if (compact.size() > 64) compact.truncate(64);
  return compact;
}

void logApiException(const QString &operation, const api::ApiException &exception) {
  // Server messages may quote what the user typed: redacted before they reach the log.
  qCDebug(lcAuthProvider).noquote() << operation + QStringLiteral(" failed; errorCode=") +
                                           QString::number(exception.errorCode()) + QStringLiteral("; errorKey=") +
                                           nullText(exception.errorKey()) + QStringLiteral("; errorPhase=") +
                                           nullText(exception.errorPhase()) + QStringLiteral("; errorCategory=") +
                                           nullText(exception.errorCategory()) + QStringLiteral("; diagnosticId=") +
                                           nullText(shortDiagnosticId(exception.diagnosticId())) +
                                           QStringLiteral("; message=") + redaction::redactSecrets(exception.message());
}

}  // namespace auth_internal

QString authStatusText(AuthStatus status) {
  switch (status) {
    case AuthStatus::unknown: return QStringLiteral("AuthStatus.unknown");
    case AuthStatus::authenticating: return QStringLiteral("AuthStatus.authenticating");
    case AuthStatus::authenticated: return QStringLiteral("AuthStatus.authenticated");
    case AuthStatus::unauthenticated: return QStringLiteral("AuthStatus.unauthenticated");
    case AuthStatus::error: return QStringLiteral("AuthStatus.error");
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return QString();
}

// Decides whether a server message is unfit to show to the user. One sign is enough; the
// structured fields are tried first, the wording of the message last.
bool AuthProvider::_isTechnicalApiException(const api::ApiException &exception) {
  if (shortDiagnosticId(exception.diagnosticId())) return true;
  if (exception.errorCode() >= 500) return true;
  // The category has to equal "internal" once trimmed and lowercased, while the key below only has
  // to contain it: a key "auth.internal_error" counts, a category "internal_error" does not.
  if (exception.errorCategory() && exception.errorCategory()->trimmed().toLower() == u"internal") return true;
  if (exception.errorKey() && exception.errorKey()->toLower().contains(u"internal")) return true;
  const QString message = exception.message().trimmed().toLower();
  // The HTTP client's failure type names (net::HttpError::typeName) count as technical words too.
  static const QStringList words = {
      QStringLiteral("内部错误"),         QStringLiteral("internal"),          QStringLiteral("exception"),
      QStringLiteral("sqlstate"),         QStringLiteral("stack trace"),       QStringLiteral("traceback"),
      QStringLiteral("httperror"),        QStringLiteral("requestcancelled"),  QStringLiteral("status code"),
      QStringLiteral("状态码"),           QStringLiteral("diagnostic"),        QStringLiteral("诊断号"),
      QStringLiteral("http://"),          QStringLiteral("https://"),
  };
  // The message was lowercased above, so Latin entries in the list must be lowercase too; one with
  // a capital letter could not match.
  for (const QString &word : words) {
    if (message.contains(word)) return true;
  }
  // Finds a number from 100 to 599 standing alone, that is, with no digit on either side. "error
  // 502" matches; "600" and the digits inside "10000000000" do not.
  static const QRegularExpression statusLike(QStringLiteral("(^|[^0-9])[1-5][0-9]{2}([^0-9]|$)"));
  return statusLike.match(message).hasMatch();
}

// Picks the text for the user and logs the exception in either case, so a message replaced by the
// fallback can still be found in the log. "密码错误" with no technical field is shown as it is, while
// "HTTP 502" gives the fallback.
QString AuthProvider::_formatAuthenticationError(const api::ApiException &exception, const QString &fallback) {
  logApiException(QStringLiteral("authentication"), exception);
  const QString message = exception.message().trimmed();
  if (message.isEmpty() || _isTechnicalApiException(exception)) return fallback;
  return message;
}

// ---------------------------------------------------------------------------------------------
// Construction

AuthProvider::AuthProvider(QObject *parent) : AuthProvider(Options{}, parent) {}

// Each missing option gets a default: a store of its own, the shared activity registry, the system
// clock. The registry and clock are held by address and may be process-wide objects, so a caller
// passing its own has to keep them alive as long as this provider.
AuthProvider::AuthProvider(Options options, QObject *parent)
    : QObject(parent),
      m_accountStore(options.accountStore ? std::move(options.accountStore) : std::make_shared<AccountSessionStore>()),
      m_persistLogin(options.persistLogin),
      m_activity(options.activity ? options.activity : &ActivityRegistry::instance()),
      m_clock(options.clock ? options.clock : &async::Clock::system()),
      m_identitySwitchQueue(std::make_unique<async::SerialQueue>()) {}

AuthProvider::~AuthProvider() = default;

// Silences the provider without destroying it. The flag stops further notifications, the raised
// generations make flows still waiting find themselves superseded, and the disconnect drops every
// listener of changed().
void AuthProvider::dispose() {
  m_disposed = true;
  _invalidateAuthRequestSession();
  disconnect(this, &AuthProvider::changed, nullptr, nullptr);
}

// The new provider shares the store, registry and clock, but has persistence off: _saveSessionInfo
// returns at once, and its logout leaves the saved accounts alone. It starts without this
// provider's token or user.
std::unique_ptr<AuthProvider> AuthProvider::createAdditionalAccountAuth() const {
  return std::make_unique<AuthProvider>(Options{m_accountStore, false, m_activity, m_clock});
}

void AuthProvider::notifyListeners() {
  if (!m_disposed) Q_EMIT changed();
}

// ---------------------------------------------------------------------------------------------
// Read-only properties

bool AuthProvider::isAuthenticated() const {
  // Asks only that a token is present, even a blank one; hasUsableSession is the stricter test.
  return m_status == AuthStatus::authenticated && m_sessionToken.has_value();
}

bool AuthProvider::hasUsableSession() const {
  return m_status == AuthStatus::authenticated && m_sessionToken && !m_sessionToken->trimmed().isEmpty();
}

bool AuthProvider::isIdentityContextReady() const {
  // An id alone is not enough. During automatic sign-in the cached user already has one, but the
  // flag stays false until fetchUserInfo has accepted a reply from the server.
  const auto id = currentIdentityContextId();
  return m_status == AuthStatus::authenticated && m_sessionToken && m_identityContextReady && id &&
         !id->trimmed().isEmpty();
}

// Prefers the active context and falls back to the last one used. Both are trimmed and blank
// counts as absent: an active id of "  " with a last id of " org-7 " gives "org-7".
std::optional<QString> AuthProvider::currentIdentityContextId() const {
  if (!m_userInfo) return std::nullopt;
  const QString id = m_userInfo->identityContext().contextId().trimmed();
  if (!id.isEmpty()) return id;
  const QString last = m_userInfo->lastIdentityContext().trimmed();
  if (!last.isEmpty()) return last;
  return std::nullopt;
}

QString AuthProvider::_normalizedCurrentIdentityContextId() const {
  return ip::normalizeContextId(currentIdentityContextId());
}

std::optional<UserPermissionSummary> AuthProvider::permissionSummary() const {
  // A summary without content is reported as none, so callers need only one test.
  if (!m_userInfo || !m_userInfo->permissionSummary().hasContent()) return std::nullopt;
  return m_userInfo->permissionSummary();
}

QList<UserIdentityContext> AuthProvider::availableIdentityContexts() const {
  if (!m_userInfo) return {};
  return m_userInfo->switchableIdentityContexts();
}

api::ApiService AuthProvider::apiService() const {
  return createApiService(m_sessionToken);
}

api::ApiService AuthProvider::createApiService(const std::optional<QString> &token) {
  return api::ApiService(token, api::ApiService::_normalizeBaseUrl());
}

// The request scope is a member of this object, so call this only while the provider is known to
// be alive, which after a wait means after the life check.
AccountApi AuthProvider::accountApi(const std::optional<QString> &token) {
  return AccountApi(createApiService(token), m_requestScope);
}

// ---------------------------------------------------------------------------------------------
// Status and generations

bool AuthProvider::_updateStatus(AuthStatus status) {
  // An empty update is not a no-op beyond the status: it drops the previous error text, while
  // user, token and readiness stay.
  return _updateStatus(status, StatusUpdate{});
}

// Applies a whole transition and then notifies at most once. A user or token left out of the
// update is kept, and a clear flag wins over a value given with it. The error text is not kept: an
// update without one removes the old one. The result tells whether anything changed.
bool AuthProvider::_updateStatus(AuthStatus status, StatusUpdate update) {
  std::optional<UserInfo> nextUser;
  if (!update.clearUserInfo) nextUser = update.userInfo ? update.userInfo : m_userInfo;
  std::optional<QString> nextToken;
  if (!update.clearToken) nextToken = update.token ? update.token : m_sessionToken;

  bool changed = false;
  if (m_status != status) changed = true;
  m_status = status;
  if (m_errorMessage != update.error) changed = true;
  m_errorMessage = update.error;
  if (m_userInfo != nextUser) changed = true;
  m_userInfo = std::move(nextUser);
  if (m_sessionToken != nextToken) changed = true;
  m_sessionToken = std::move(nextToken);

  // Readiness cannot outlast the user or the token: clearing either forces it to false, whatever
  // the update asks for. Otherwise a value left out keeps the current one.
  const bool nextReady = (update.clearUserInfo || update.clearToken)
                             ? false
                             : update.identityContextReady.value_or(m_identityContextReady);
  if (nextReady != m_identityContextReady) changed = true;
  m_identityContextReady = nextReady;

  // Comes after the last assignment, so listeners see a consistent state. A listener may start
  // another flow or destroy this object; only a local is read afterwards.
  if (changed) notifyListeners();
  return changed;
}

// Makes every captured generation and request snapshot stale at once. The switch queue is
// replaced, so a switch in the new session does not line up behind old ones. The persistence queue
// is kept on purpose of order: its older jobs still run in turn and drop out by their generation
// check.
void AuthProvider::_invalidateAuthRequestSession() {
  ++m_sessionGeneration;
  ++m_userInfoRequestGeneration;
  ++m_identityContextRequestGeneration;
  ++m_identitySwitchRequestGeneration;
  m_pendingSwitchGeneration.reset();
  m_pendingSwitchTarget.reset();
  m_identitySwitchQueue = std::make_unique<async::SerialQueue>();
}

// Also resets the refresh indicator and its error, which the superseded request may no longer do
// itself. Token and user stay in place; logout reads both after this call.
void AuthProvider::_beginNewAuthSessionAttempt() {
  _invalidateAuthRequestSession();
  m_isRefreshingIdentityContext = false;
  m_identityContextError.reset();
}

// Raises the counter before recording it, so the latest request wins. If requests 4 and 5 overlap,
// the reply to 4 is dropped even when it arrives last.
AuthProvider::AuthRequestSnapshot AuthProvider::_beginFetchUserInfoRequest(const std::optional<QString> &token) {
  ++m_userInfoRequestGeneration;
  return AuthRequestSnapshot{m_sessionGeneration, m_userInfoRequestGeneration, token,
                             _normalizedCurrentIdentityContextId(), m_identityContextReady};
}

// Guards a reply before it is committed. The context id belongs to the test because a switch of
// identity during the request makes the reply describe the wrong context.
bool AuthProvider::_acceptsFetchUserInfoRequest(const AuthRequestSnapshot &snapshot) const {
  return snapshot.sessionGeneration == m_sessionGeneration &&
         snapshot.requestGeneration == m_userInfoRequestGeneration && snapshot.token == m_sessionToken &&
         _normalizedCurrentIdentityContextId() == snapshot.contextId;
}

// Guards the steps after the commit. It compares with the context just received, since the commit
// may have moved the state from "a" to "b", which the snapshot test would reject. The request
// number is left out, so a newer fetch alone does not make the committed state invalid.
bool AuthProvider::_acceptsCommittedFetchUserInfoRequest(const AuthRequestSnapshot &snapshot,
                                                         const QString &contextId) const {
  return snapshot.sessionGeneration == m_sessionGeneration && snapshot.token == m_sessionToken &&
         _normalizedCurrentIdentityContextId() == ip::normalizeContextId(contextId);
}

// ---------------------------------------------------------------------------------------------
// Persistence queue

QCoro::Task<> AuthProvider::_enqueueAuthPersistence(PersistTask task) {
  // The queue's state outlives this object; the task checks its own life token.
  co_await m_persistenceQueue.run(std::move(task));
}

// Copies the state now and writes it when the queue reaches the job. Expected values left out
// relax the checks: the generation defaults to the current one, the token is not compared, and the
// context is taken from the user. Without a user or an id no context is compared.
QCoro::Task<> AuthProvider::_persistCurrentAuthState(std::optional<quint64> expectedSessionGeneration,
                                                     std::optional<QString> expectedToken,
                                                     std::optional<QString> expectedContextId) {
  const quint64 generation = expectedSessionGeneration.value_or(m_sessionGeneration);
  const std::optional<QString> token = m_sessionToken;
  const std::optional<UserInfo> user = m_userInfo;
  const std::optional<QString> phone = m_currentPhone;
  const bool wasAuthenticated = isAuthenticated();
  const QString contextId = expectedContextId ? ip::normalizeContextId(*expectedContextId)
                                              : (user ? ip::normalizeContextId(user->identityContext().contextId())
                                                      : QString());
  const auto life = m_life.token();
  auto job0 = [this, life, generation, expectedToken, token, user, phone, wasAuthenticated,
                                    contextId]() -> QCoro::Task<> {
    // Must be the first test, because the lines below read members through this. The job may have
    // waited behind others long enough for the provider to go away.
    if (VELTRO_AUTH_GONE(life)) co_return;
    if (generation != m_sessionGeneration) co_return;
    if (expectedToken && expectedToken != m_sessionToken) co_return;
    if (!contextId.isEmpty() && !ip::matchesIdentityContextId(_normalizedCurrentIdentityContextId(), contextId)) {
      co_return;
    }
    if (token && user && wasAuthenticated) {
      // The number used to sign in comes first; the one in the user record serves only when that
      // is missing or empty.
      const QString accountPhone = (phone && !phone->isEmpty()) ? *phone : user->phonenum();
      co_await _saveSessionInfo(*token, *user, accountPhone);
      co_return;
    }
    // Nobody is signed in, so the token key goes. The cached user record stays as long as a user
    // is still held in memory, as after _clearSession.
    prefs().remove(key(kSessionTokenKey));
    prefs().remove(key(kUserPasswordKey));
    if (!user) prefs().remove(key(kUserInfoKey));
  };
  co_await _enqueueAuthPersistence(std::move(job0));
}

QCoro::Task<> AuthProvider::_saveSessionInfo(QString token, UserInfo userInfo, QString phone) {
  // Without persistence the preferences are left alone as well, not just the store.
  if (!m_persistLogin) co_return;
  // A copy of the shared pointer keeps the store alive across the wait. From here on only locals,
  // parameters and the preferences are used, so the provider may be destroyed meanwhile.
  const auto store = m_accountStore;
  const SavedAccountSession session{userInfo, token};
  // Runs before the preferences change: if the save throws, they stay as they were and the
  // exception reaches the caller, where _signIn treats it as a failed sign-in.
  co_await store->save(session, true);
  // Preferences are process-wide: written even when this object went away meanwhile, as the store was.
  prefs().remove(key(kSessionTokenKey));
  prefs().remove(key(kUserPasswordKey));
  prefs().setText(key(kUserInfoKey), userInfo.toJsonString());
  prefs().setText(key(kUserPhoneKey), phone);
}

// Ends the session but keeps user, phone and status, so the caller has to set the status itself.
// QCoro tasks start at the call, so the members are reset before the caller goes on; only the
// queued part is waited for. The returned generation lets the caller see whether a newer flow
// began meanwhile.
QCoro::Task<quint64> AuthProvider::_clearSession() {
  _invalidateAuthRequestSession();
  // Read after the increment, so that this clear's own job passes its check below.
  const quint64 generation = m_sessionGeneration;
  m_sessionToken.reset();
  m_isRefreshingIdentityContext = false;
  m_identityContextError.reset();
  _clearOrganizationWorkspaceState(false);
  const auto life = m_life.token();
  const auto store = m_accountStore;
  auto job1 = [this, life, store, generation]() -> QCoro::Task<> {
    if (VELTRO_AUTH_GONE(life)) co_return;
    // Without the generation test, a clear that waited in the queue would remove the active
    // account of a sign-in begun after it.
    if (!m_persistLogin || generation != m_sessionGeneration) co_return;
    co_await store->clearActive();
    prefs().remove(key(kSessionTokenKey));
    prefs().remove(key(kUserPasswordKey));
  };
  co_await _enqueueAuthPersistence(std::move(job1));
  co_return generation;
}

// The thorough form used by logout: on top of what _clearSession does, it drops user, phone and
// readiness, and removes the cached user and phone from the preferences.
QCoro::Task<quint64> AuthProvider::_clearAuthData() {
  _invalidateAuthRequestSession();
  const quint64 generation = m_sessionGeneration;
  m_sessionToken.reset();
  m_userInfo.reset();
  m_identityContextReady = false;
  m_currentPhone.reset();
  m_isRefreshingIdentityContext = false;
  m_identityContextError.reset();
  _clearOrganizationWorkspaceState(false);
  const auto life = m_life.token();
  const auto store = m_accountStore;
  auto job2 = [this, life, store, generation]() -> QCoro::Task<> {
    if (VELTRO_AUTH_GONE(life)) co_return;
    if (!m_persistLogin || generation != m_sessionGeneration) co_return;
    co_await store->clearActive();
    prefs().remove(key(kSessionTokenKey));
    prefs().remove(key(kUserInfoKey));
    prefs().remove(key(kUserPhoneKey));
    prefs().remove(key(kUserPasswordKey));
  };
  co_await _enqueueAuthPersistence(std::move(job2));
  co_return generation;
}

// ---------------------------------------------------------------------------------------------
// Automatic sign-in

QCoro::Task<> AuthProvider::tryAutoLogin() {
  // Tries the active saved account first. The older preference keys are read only when no account
  // is saved at all; accounts without an active one lead to the path without a token. Whatever
  // token is found must still be confirmed by fetchUserInfo.
  const auto life = m_life.token();
  _beginNewAuthSessionAttempt();
  const quint64 generation = m_sessionGeneration;
  // The life test has to come first: the short circuit keeps m_sessionGeneration from being read
  // in a destroyed object.
  const auto superseded = [this, &life, generation] { return VELTRO_AUTH_GONE(life) || generation != m_sessionGeneration; };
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
  if (superseded()) co_return;
  // An unreadable store ends the attempt without trying the older token. Its key has not been
  // removed at this point, so it is there for the next attempt.
  if (loadFailed) {
    _updateStatus(AuthStatus::unauthenticated,
                  {.error = QStringLiteral("无法读取安全登录信息，请重试"), .clearToken = true, .clearUserInfo = true});
    co_return;
  }

  m_savedAccounts = sessions.accounts;
  std::optional<QString> token;
  std::optional<UserInfo> cachedUser;
  if (const auto active = sessions.active()) {
    token = active->token;
    // Set before the token is verified, so that _attemptSessionRefresh knows which account to mark
    // as expired if the server rejects it.
    m_currentPhone = active->user.phonenum();
    cachedUser = active->user;
  } else if (sessions.accounts.isEmpty()) {
    // The legacy token is taken into memory once and its key removed at once: it reaches the
    // credential store only after the server verified it, and never stays in clear preferences.
    const QString legacyToken = prefs().text(key(kSessionTokenKey));
    prefs().remove(key(kSessionTokenKey));
    if (!legacyToken.isEmpty()) token = legacyToken;
    const QString legacyPhone = prefs().text(key(kUserPhoneKey));
    if (!legacyPhone.isEmpty()) m_currentPhone = legacyPhone;
    cachedUser = UserInfo::fromJsonString(prefs().text(key(kUserInfoKey)));
  }

  // With nothing to verify, this path ends as unauthenticated; if a phone number is known, the
  // expiry is recorded for that account too.
  if (!token || token->isEmpty()) {
    co_await _attemptSessionRefresh();
    co_return;
  }

  // The exception is carried out of the handler because co_await is not allowed inside a catch
  // block, and the handling below has to wait.
  std::exception_ptr failure;
  try {
    // Set before verification because fetchUserInfo refuses to run without an authenticated status
    // and a token. Readiness is false so that the cached context does not bind the reply: a cache
    // holding "a" accepts a server answer of "b".
    _updateStatus(AuthStatus::authenticated,
                  {.token = token, .userInfo = cachedUser, .identityContextReady = false});
    const bool verified = co_await fetchUserInfo();
    if (superseded()) co_return;
    // Still authenticated here means the reply was unusable or the request failed for a reason
    // other than a rejected token. After a rejected token the status has already changed, and its
    // own message is kept.
    if (!verified && m_status == AuthStatus::authenticated) {
      _updateStatus(AuthStatus::unauthenticated,
                    {.error = QStringLiteral("暂时无法验证登录，请重试"), .clearToken = true, .clearUserInfo = true});
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (superseded()) co_return;
    const Failure f = classify(failure);
    if (f.kind == Failure::Kind::auth) {
      qCDebug(lcAuthProvider) << "AutoLogin: Session token invalid, requiring login...";
      co_await _attemptSessionRefresh();
      co_return;
    }
    if (f.kind == Failure::Kind::api) {
      qCDebug(lcAuthProvider).noquote() << "AutoLogin: API error validating token: " + f.typeName +
                                               ". Staying logged out.";
      // The call in the last argument resets the members at once; only the stored part runs on
      // detached, so the status below need not wait for the disk. The task is passed as a
      // parameter rather than captured, because a parameter lives in the coroutine frame while the
      // temporary lambda does not.
      async::runDetached(lcAuthProvider, [](QCoro::Task<quint64> clear) -> QCoro::Task<> {
        co_await clear;
      }(_clearSession()));
      _updateStatus(AuthStatus::unauthenticated,
                    {.error = _formatAuthenticationError(*f.api, QStringLiteral("登录状态验证失败，请重新登录"))});
    } else {
      qCDebug(lcAuthProvider).noquote() << "AutoLogin: Unexpected error: " + f.typeName + ". Staying logged out.";
      async::runDetached(lcAuthProvider, [](QCoro::Task<quint64> clear) -> QCoro::Task<> {
        co_await clear;
      }(_clearSession()));
      _updateStatus(AuthStatus::unauthenticated, {.error = QStringLiteral("自动登录时发生意外错误")});
    }
    co_return;
  }
  if (superseded()) co_return;
  // Any other status was already decided on the way and keeps its error text; only an undecided
  // one is closed here.
  if (m_status == AuthStatus::authenticating || m_status == AuthStatus::unknown) {
    _updateStatus(AuthStatus::unauthenticated);
  }
}

// ---------------------------------------------------------------------------------------------
// Sign-in

QCoro::Task<> AuthProvider::login(QString phone, QString password, AgreementConsentPayload agreementConsent) {
  co_await _signIn(false, std::move(phone), std::move(password), std::move(agreementConsent));
}

QCoro::Task<> AuthProvider::loginWithCode(QString phone, QString code, AgreementConsentPayload agreementConsent) {
  co_await _signIn(true, std::move(phone), std::move(code), std::move(agreementConsent));
}

// The shared path of both sign-in forms. Failures of the request, the reply check or the save are
// not thrown to the caller: they end as AuthStatus::error with a text. An attempt overtaken by a
// newer one ends silently.
QCoro::Task<> AuthProvider::_signIn(bool withCode, QString phone, QString secret,
                                    AgreementConsentPayload agreementConsent) {
  const auto life = m_life.token();
  _beginNewAuthSessionAttempt();
  const quint64 generation = m_sessionGeneration;
  const auto superseded = [this, &life, generation] { return VELTRO_AUTH_GONE(life) || generation != m_sessionGeneration; };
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
    if (superseded()) co_return;

    const Json *userMap = json::find(reply, "userInfo");
    const Json *tokenValue = json::find(reply, "sessionToken");
    // A missing token or one that is not a string becomes empty and is rejected by the check
    // below.
    const QString token = (tokenValue != nullptr && tokenValue->is_string()) ? json::qstr(tokenValue->get<std::string>())
                                                                              : QString();
    const Json *replyPhoneValue = userMap != nullptr ? json::find(*userMap, "phonenum") : nullptr;
    const QString replyPhone =
        (replyPhoneValue != nullptr && !replyPhoneValue->is_null()) ? json::toText(replyPhoneValue) : QString();
    // A password sign-in may name an account instead of a phone number; then the reply's phone
    // number (which the user could not have typed) identifies the account.
    const bool byAccountName = !withCode && !looksLikePhoneNumber(phone);
    // A typed number must come back unchanged: "10000000000" needs the same text in the reply. For
    // an account name such as "user01" any number that is not blank will do, and it becomes the
    // account's phone. Sign-in by code always compares.
    const bool phoneMatches = byAccountName ? !replyPhone.trimmed().isEmpty() : replyPhone == phone;
    // The null test comes first because the next one dereferences the pointer. An explicit
    // identity context is demanded because success below marks the context as ready.
    if (userMap == nullptr || !ip::userInfoPayloadHasExplicitIdentityContext(*userMap) || token.isEmpty() ||
        !phoneMatches) {
      throw FormatFailure("Invalid authenticated account");
    }
    const QString accountPhone = byAccountName ? replyPhone.trimmed() : phone;
    const UserInfo user = UserInfo::fromJson(*userMap);

    // Assigned directly while the status is still authenticating, so isAuthenticated() stays false
    // until the account has been saved.
    m_sessionToken = token;
    m_userInfo = user;
    _clearOrganizationWorkspaceState(false);
    m_currentPhone = accountPhone;
    co_await _saveSessionInfo(token, user, accountPhone);
    if (superseded()) co_return;
    // Token and user already hold these values; it is the change of status that makes this call
    // notify.
    _updateStatus(AuthStatus::authenticated, {.token = token, .userInfo = user, .identityContextReady = true});
    if (withCode) {
      qCDebug(lcAuthProvider).noquote() << "Login with code successful for " + redaction::maskPhone(accountPhone);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (superseded()) co_return;
  const Failure f = classify(failure);
  const QString text = f.isApi() ? _formatAuthenticationError(*f.api, fallback) : fallback;
  if (!f.isApi()) qCDebug(lcAuthProvider).noquote() << "sign-in failed: " + f.typeName;
  quint64 cleared = 0;
  try {
    // The clear raises the generation itself, so the value captured at the start is of no more
    // use. If the attempt began at 3, the clear returns 4; finding 5 afterwards means a newer
    // attempt owns the state.
    cleared = co_await _clearSession();
  } catch (...) {
    // The store could not drop the active account; the session is still over in memory.
    qCDebug(lcAuthProvider).noquote() << "sign-in cleanup failed: " + classify(std::current_exception()).typeName;
    if (VELTRO_AUTH_GONE(life)) co_return;
    cleared = m_sessionGeneration;
  }
  if (VELTRO_AUTH_GONE(life) || cleared != m_sessionGeneration) co_return;
  _updateStatus(AuthStatus::error, {.error = text});
}

// Leaves the account status alone and reports failures by throwing. API failures pass through with
// their own type, anything else becomes an ApiException with code 0, so callers have one family to
// handle.
QCoro::Task<> AuthProvider::sendVerificationCode(QString phone, std::optional<AgreementConsentPayload> agreementConsent) {
  const auto life = m_life.token();
  std::exception_ptr failure;
  try {
    const AccountApi api = accountApi(std::nullopt);
    Json data;
    if (agreementConsent) {
      data = co_await api.sendVerificationCode(phone, *agreementConsent);
    } else {
      data = co_await api.sendVerificationCode(phone);
    }
    if (VELTRO_AUTH_GONE(life)) co_return;
    m_lastVerificationCodeResponse = data;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  const Failure f = classify(failure);
  qCDebug(lcAuthProvider).noquote() << "Error sending verification code: " + f.typeName;
  // A failed request also forgets the previous response, so an old one is not taken for the answer
  // to this request.
  if (!VELTRO_AUTH_GONE(life)) m_lastVerificationCodeResponse.reset();
  if (f.isApi()) std::rethrow_exception(failure);
  throw api::ApiException(QStringLiteral("发送验证码时发生未知错误"), 0);
}

QCoro::Task<> AuthProvider::findAccountAndUpdate(QString authorizationCode, QString newPhone, QString code,
                                                 QString newPassword) {
  // Nothing after the wait touches a member, so this method needs no life token. Failures reach
  // the caller in the same two forms as in sendVerificationCode.
  std::exception_ptr failure;
  try {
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

QCoro::Task<bool> AuthProvider::fetchUserInfo(std::optional<QString> expectedContextId) {
  // Fetches the user, checks that the reply still fits the state, commits it and then stores it. A
  // false result does not mean the session is over: a superseded request, a rejected reply and a
  // failed connection give it too.
  const auto life = m_life.token();
  if (m_status != AuthStatus::authenticated || !m_sessionToken) {
    qCDebug(lcAuthProvider) << "FetchUserInfo: Not logged in or no token.";
    co_return false;
  }
  const AuthRequestSnapshot snapshot = _beginFetchUserInfoRequest(m_sessionToken);
  if (!_acceptsFetchUserInfoRequest(snapshot)) co_return false;
  const auto accepted = [this, &life, &snapshot] { return !VELTRO_AUTH_GONE(life) && _acceptsFetchUserInfoRequest(snapshot); };

  std::exception_ptr failure;
  try {
    const Json reply = co_await accountApi(snapshot.token).getUserInfo();
    if (!accepted()) co_return false;
    const Json *userMap = json::find(reply, "userInfo");
    if (userMap == nullptr || !ip::userInfoPayloadHasExplicitIdentityContext(*userMap)) co_return false;
    const UserInfo received = UserInfo::fromJson(*userMap);
    const QString receivedId = ip::normalizeContextId(received.identityContext().contextId());

    // The caller's context takes precedence, then the one confirmed earlier; with neither, any
    // context is accepted. If "a" was ready and the reply says "b", the reply is rejected unless
    // the organization fallback allows it.
    QString expected = ip::normalizeContextId(expectedContextId);
    if (expected.isEmpty() && snapshot.identityContextReady) expected = snapshot.contextId;
    if (!accepted()) co_return false;
    if (!expected.isEmpty() && expected != receivedId && !_acceptsTrustedOrganizationFallback(received, expected)) {
      co_return false;
    }

    // Runs before the status update, so that listeners notified there already find the matching
    // organization.
    const bool organizationChanged = _syncCurrentOrganizationWorkspace(received.identityContext(), true);
    const bool statusChanged = _updateStatus(
        AuthStatus::authenticated, {.token = snapshot.token, .userInfo = received, .identityContextReady = true});
    // Covers a change of organization alone; when the status update has already notified, a second
    // signal would be redundant.
    if (organizationChanged && !statusChanged) notifyListeners();

    if (!_acceptsCommittedFetchUserInfoRequest(snapshot, receivedId)) co_return false;
    // The expectations travel with the job because the state can change again while it waits in
    // the queue.
    co_await _persistCurrentAuthState(snapshot.sessionGeneration, snapshot.token, receivedId);
    if (VELTRO_AUTH_GONE(life)) co_return false;
    if (_acceptsCommittedFetchUserInfoRequest(snapshot, receivedId)) {
      qCDebug(lcAuthProvider) << "FetchUserInfo: User info updated successfully.";
      co_return true;
    }
    // The state moved on while the record was written: put the stored state back in line.
    co_await _persistCurrentAuthState(snapshot.sessionGeneration, snapshot.token, receivedId);
    co_return false;
  } catch (...) {
    failure = std::current_exception();
  }
  // The failure of a superseded request is dropped, so it cannot put an error on a newer session.
  if (!accepted()) co_return false;
  const Failure f = classify(failure);
  if (f.kind == Failure::Kind::auth) {
    qCDebug(lcAuthProvider) << "FetchUserInfo: AuthException - Session likely invalid. Attempting refresh.";
    _updateStatus(AuthStatus::authenticating,
                  {.error = _formatAuthenticationError(*f.api, QStringLiteral("登录状态已失效，请重新登录"))});
    co_await _attemptSessionRefresh();
    if (VELTRO_AUTH_GONE(life)) co_return false;
    // _attemptSessionRefresh does not sign in, so this is true only if another flow completed a
    // sign-in during the wait.
    co_return m_status == AuthStatus::authenticated && m_sessionToken && m_userInfo;
  }
  if (f.kind == Failure::Kind::api) {
    qCDebug(lcAuthProvider).noquote() << "FetchUserInfo: ApiException: " + f.typeName;
    // Passing the current status changes the error text alone. A passing server failure leaves the
    // session, user and token in place.
    _updateStatus(m_status, {.error = _formatAuthenticationError(*f.api, QStringLiteral("无法获取最新用户信息，请稍后重试"))});
    co_return false;
  }
  qCDebug(lcAuthProvider).noquote() << "FetchUserInfo: Unexpected error: " + f.typeName;
  _updateStatus(m_status, {.error = QStringLiteral("获取用户信息时发生意外错误")});
  co_return false;
}

// ---------------------------------------------------------------------------------------------
// Expiry and sign-out

QCoro::Task<> AuthProvider::_attemptSessionRefresh() {
  // Nothing here asks for a new token: the method records the expiry, clears the session and ends
  // as unauthenticated with the expiry text. It writes the status only if no newer flow has taken
  // over during its two waits.
  const auto life = m_life.token();
  const quint64 generation = m_sessionGeneration;
  // Taken before the first wait. The number in the user record comes first, then the one used to
  // sign in; with neither, the store is not told.
  QString phone = m_userInfo ? m_userInfo->phonenum().trimmed() : QString();
  if (phone.isEmpty() && m_currentPhone) phone = m_currentPhone->trimmed();
  if (m_persistLogin && !phone.isEmpty()) {
    try {
      const auto store = m_accountStore;
      co_await store->expire(phone, m_userInfo);
    } catch (...) {
      // The session ends in memory even when the store cannot record it.
      qCDebug(lcAuthProvider).noquote() << "expiry not recorded: " + classify(std::current_exception()).typeName;
    }
    // A newer sign-in owns the state now.
    if (VELTRO_AUTH_GONE(life) || generation != m_sessionGeneration) co_return;
  }
  quint64 cleared = 0;
  try {
    cleared = co_await _clearSession();
  } catch (...) {
    qCDebug(lcAuthProvider).noquote() << "expiry cleanup failed: " + classify(std::current_exception()).typeName;
    if (VELTRO_AUTH_GONE(life)) co_return;
    cleared = m_sessionGeneration;
  }
  if (VELTRO_AUTH_GONE(life) || cleared != m_sessionGeneration) co_return;
  _updateStatus(AuthStatus::unauthenticated,
                {.error = QString::fromUtf16(kSessionExpiredText), .clearToken = true, .clearUserInfo = true});
}

QCoro::Task<bool> AuthProvider::triggerRefreshSession() {
  co_await _attemptSessionRefresh();
  // No session is renewed, so the answer is always false; the outcome is to be read from the
  // status.
  co_return false;
}

QCoro::Task<> AuthProvider::logout() {
  // Works from the stored account inwards: remove it, clear the memory, notify, and only then tell
  // the server, so a slow or failed request does not hold up the local sign-out.
  const auto life = m_life.token();
  _beginNewAuthSessionAttempt();
  const quint64 generation = m_sessionGeneration;
  // Copied before the clearing below; this copy is what the final server request uses.
  const std::optional<QString> token = m_sessionToken;
  QString phone = m_userInfo ? m_userInfo->phonenum().trimmed() : QString();
  if (phone.isEmpty() && m_currentPhone) phone = m_currentPhone->trimmed();
  const auto store = m_accountStore;
  if (m_persistLogin && !phone.isEmpty()) {
    co_await store->remove(phone);
    if (VELTRO_AUTH_GONE(life)) co_return;
    // A sign-in started meanwhile owns the state; the old token is still ended on the server.
    if (generation != m_sessionGeneration) {
      if (token) co_await accountApi(token).logout();
      co_return;
    }
  }
  // The task starts at the call, so members are reset and the generation raised before the next
  // line runs. The status therefore goes out at once, and only the stored part is waited for
  // afterwards.
  QCoro::Task<quint64> clearing = _clearAuthData();
  _updateStatus(AuthStatus::unauthenticated, {.clearToken = true, .clearUserInfo = true});
  co_await clearing;
  if (VELTRO_AUTH_GONE(life)) co_return;
  if (m_persistLogin) {
    // Read again after the removal, so the list of saved accounts no longer offers the one signed
    // out.
    const AccountSessions sessions = co_await store->load();
    if (VELTRO_AUTH_GONE(life)) co_return;
    m_savedAccounts = sessions.accounts;
  }
  // The list of saved accounts is not among the values _updateStatus compares, so its change needs
  // a notification of its own.
  notifyListeners();
  // Best effort; failures are logged there. A listener may have destroyed this object, and its
  // requests with it.
  if (token && life.alive()) co_await accountApi(token).logout();
  qCDebug(lcAuthProvider) << "User logged out.";
}

}  // namespace veltro::account
