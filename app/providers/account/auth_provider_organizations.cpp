// The organization half of the account state: loading the workspace list and settling on a current
// workspace, entering a workspace, the remembered choice, following identity changes made
// elsewhere, joining, creating and the recoveries, and the member directory of the selected
// organization.

#include "foundation/async/clock.h"
#include "foundation/store/preferences.h"
#include "models/account/organization_member_directory.h"
#include "models/account/organization_workspace_snapshot.h"
#include "providers/account/auth_provider.h"
#include "providers/account/auth_provider_internal.h"
#include "providers/account/identity_payload_readers.h"
#include "providers/account/organization_workspace_state.h"

namespace veltro::account {

using namespace auth_internal;
namespace ip = identity_payload;
namespace ows = organization_workspace_state;

namespace {

store::Preferences &prefs() { return store::Preferences::instance(); }

const QString kLastContextUnavailable = QStringLiteral("last_context_unavailable");

}  // namespace

// ---------------------------------------------------------------------------------------------
// Getters

std::optional<OrganizationWorkspace> AuthProvider::currentOrganizationWorkspace() const {
  // Once the list has been loaded, an empty selection is a real answer, so it is returned as it
  // is. The provisional workspace built further down applies just while nothing is selected and no
  // list has arrived.
  if (m_selectedOrganizationWorkspace || m_hasLoadedOrganizationWorkspaces) return m_selectedOrganizationWorkspace;
  // A pending choice, an error, a notice or a failed fallback means the identity may no longer
  // stand for a usable organization. Guessing one here would show a workspace that the load or the
  // user has yet to settle.
  if (!isIdentityContextReady() || m_requiresOrganizationChoice || m_organizationWorkspaceError ||
      m_organizationWorkspaceNotice || _hasInvalidOrganizationFallback() || !m_userInfo) {
    return std::nullopt;
  }
  // Before the list arrives, pages can work in the organization the identity context names.
  const UserIdentityContext &context = m_userInfo->identityContext();
  if (!context.isWorkContext() || !context.isOrganizationBound()) return std::nullopt;
  // The context's own JSON is the base, and the keys set below override it, so further fields it
  // carries still reach fromJson.
  Json raw = json::objectOrEmpty(context.raw());
  raw["contextId"] = json::str(context.contextId());
  // A blank unit id is replaced by the organization id. With unitId "  " and organizationId "42"
  // the workspace gets "42"; with unitId "7" it keeps "7".
  raw["unitId"] = json::str(context.unitId().trimmed().isEmpty() ? context.organizationId() : context.unitId());
  raw["name"] = json::str(context.workspaceName());
  raw["isCurrent"] = true;
  const OrganizationWorkspace workspace = OrganizationWorkspace::fromJson(raw);
  // The assembled workspace has to match the context it was built from. If the raw fields yield
  // something invalid, unavailable or different, the caller gets nothing rather than a half-filled
  // workspace.
  if (workspace.isValid() && workspace.isAvailable() && workspace.matchesIdentityContext(&context)) return workspace;
  return std::nullopt;
}

// Gives the context id to use for organization work, or nothing in the personal workspace. The
// identity's own id wins when it has the organization form; otherwise the id held by the matching
// workspace stands in, provided it is not empty.
std::optional<QString> AuthProvider::currentOrganizationContextId() const {
  const auto workspace = currentOrganizationWorkspace();
  if (!workspace || workspace->isPersonal() || !m_userInfo) return std::nullopt;
  const QString current = currentIdentityContextId().value_or(QString()).trimmed();
  if (current.isEmpty() || current.toLower() == u"personal") return std::nullopt;
  // During a switch the selected workspace and the identity can briefly disagree. Returning an id
  // then would pair one organization's workspace with another identity.
  if (!workspace->matchesIdentityContext(&m_userInfo->identityContext())) return std::nullopt;
  if (isOrganizationIdentityContextId(current)) return current;
  if (!workspace->contextId().isEmpty()) return workspace->contextId();
  return std::nullopt;
}

// Looks at the settled selection and not at the provisional workspace that
// currentOrganizationWorkspace() can build. Member and invite calls rely on this before they
// dereference m_selectedOrganizationWorkspace.
bool AuthProvider::_hasSelectedOrganization() const {
  return m_selectedOrganizationWorkspace && m_selectedOrganizationWorkspace->isValid() &&
         !m_selectedOrganizationWorkspace->isPersonal();
}

// ---------------------------------------------------------------------------------------------
// Request guards and state changes

AuthProvider::OrganizationWorkspaceRequestSnapshot AuthProvider::_beginOrganizationWorkspaceRequest(
    const std::optional<QString> &token) {
  // Raising the counter makes the newest request the owner: snapshots taken earlier stop passing
  // _ownsOrganizationWorkspaceRequest. If request 4 is in flight and this makes 5, the reply to 4
  // is dropped when it arrives.
  ++m_organizationWorkspaceRequestGeneration;
  return OrganizationWorkspaceRequestSnapshot{m_sessionGeneration, m_organizationWorkspaceRequestGeneration, token,
                                              _normalizedCurrentIdentityContextId()};
}

// Ownership ignores the identity context, while _acceptsOrganizationWorkspaceRequest also demands
// it. The difference lets a load whose identity moved on discard its result and still switch off
// its own progress flag.
bool AuthProvider::_ownsOrganizationWorkspaceRequest(const OrganizationWorkspaceRequestSnapshot &snapshot) const {
  return snapshot.sessionGeneration == m_sessionGeneration &&
         snapshot.requestGeneration == m_organizationWorkspaceRequestGeneration && snapshot.token == m_sessionToken;
}

bool AuthProvider::_acceptsOrganizationWorkspaceRequest(const OrganizationWorkspaceRequestSnapshot &snapshot,
                                                        const QString &expectedContextId) const {
  // An empty current context id is refused even if the expected one is empty too, so a reply is
  // not applied while the identity is unknown.
  const QString current = _normalizedCurrentIdentityContextId();
  return _ownsOrganizationWorkspaceRequest(snapshot) && !current.isEmpty() &&
         current == ip::normalizeContextId(expectedContextId);
}

// Re-derives the selection from the known list after the identity context changed, without a
// request. Returns whether the compared state changed and does not notify, so the caller decides
// about telling listeners.
bool AuthProvider::_syncCurrentOrganizationWorkspace(const UserIdentityContext &context,
                                                     bool invalidateLoadedStateOnMismatch) {
  // The invite is compared by its code, which is enough to notice that it was dropped below.
  const auto inviteCode = [this] {
    return m_currentOrganizationInvite ? std::optional<QString>(m_currentOrganizationInvite->code) : std::nullopt;
  };
  const auto before = std::make_tuple(m_selectedOrganizationWorkspace, m_organizationWorkspaces,
                                      inviteCode(), m_organizationWorkspaceNotice,
                                      m_hasLoadedOrganizationWorkspaces, m_organizationMembersUnitId);
  std::optional<OrganizationWorkspace> next;
  // Leaving an organization for the personal workspace under the invalidating flag skips the
  // matching on purpose. `next` stays empty, so the branch further down marks the selection as
  // invalid instead of quietly selecting the personal entry.
  const bool leftOrganizationForPersonal = invalidateLoadedStateOnMismatch && m_selectedOrganizationWorkspace &&
                                           !m_selectedOrganizationWorkspace->isPersonal() &&
                                           context.isPersonalWorkspace();
  if (!leftOrganizationForPersonal && ip::isValidWorkspaceIdentityContext(context)) {
    if (const auto match = ows::findMatching(m_organizationWorkspaces, context)) next = match->copyWith(true);
  }
  // Read before the assignment that follows, since afterwards the old selection can no longer be
  // told from none at all.
  const bool hadSelection = m_selectedOrganizationWorkspace.has_value();
  m_selectedOrganizationWorkspace = next;
  // The member directory belongs to one unit id. Comparing optionals also covers the empty cases:
  // no selection and no directory count as equal, whereas a directory without a selection is
  // reset.
  if (m_organizationMembersUnitId != (next ? std::optional<QString>(next->id()) : std::nullopt)) {
    _resetOrganizationMemberState(false);
  }
  m_currentOrganizationInvite.reset();
  m_organizationWorkspaces = ows::markCurrent(m_organizationWorkspaces, next);
  if (next) {
    // A found match proves the workspace usable again, so an earlier notice goes. Without a match
    // the selection is invalidated just when there was one to lose and the caller asked for it;
    // otherwise the loaded flags stay as they are.
    m_organizationWorkspaceNotice.reset();
  } else if (hadSelection && invalidateLoadedStateOnMismatch) {
    _invalidateOrganizationWorkspaceSelection();
  }
  const auto after = std::make_tuple(m_selectedOrganizationWorkspace, m_organizationWorkspaces,
                                     inviteCode(), m_organizationWorkspaceNotice,
                                     m_hasLoadedOrganizationWorkspaces, m_organizationMembersUnitId);
  return before != after;
}

// Accepts an answer that names another context than the requested one in a single case: the
// expected organization was requested, its reason is kLastContextUnavailable, and the now active
// context is the personal workspace. The chain of comparisons ties the fallback record to both the
// request and the identity delivered with it.
bool AuthProvider::_acceptsTrustedOrganizationFallback(const UserInfo &userInfo,
                                                       const QString &expectedContextId) const {
  const UserIdentityContextFallback &fallback = userInfo.identityContextFallback();
  const QString expected = ip::normalizeContextId(expectedContextId);
  return fallback.didFallback() && isOrganizationIdentityContextId(expected) &&
         ip::normalizeContextId(fallback.requestedContextId()) == expected &&
         ip::normalizeContextId(fallback.activeContextId()) ==
             ip::normalizeContextId(userInfo.identityContext().contextId()) &&
         userInfo.identityContext().isPersonalWorkspace() &&
         ip::normalizeContextId(fallback.reason()) == kLastContextUnavailable;
}

// Looser than _acceptsTrustedOrganizationFallback: it asks whether the stored identity records a
// lost organization, without an expected id or a check of the active context. The loader uses it
// as one of the signs that the user fell back.
bool AuthProvider::_hasInvalidOrganizationFallback() const {
  if (!m_userInfo) return false;
  const UserIdentityContextFallback &fallback = m_userInfo->identityContextFallback();
  return fallback.didFallback() && isOrganizationIdentityContextId(fallback.requestedContextId()) &&
         ip::normalizeContextId(fallback.reason()) == kLastContextUnavailable;
}

void AuthProvider::_clearOrganizationWorkspaceState(bool notify) {
  // Requests still in flight lose ownership here, so a late reply cannot refill the state being
  // cleared.
  ++m_organizationWorkspaceRequestGeneration;
  // Taken before the member reset on the next line, which wipes these fields. Otherwise a clear
  // that removed just member data would look like no change and listeners would not be told.
  const bool hadMembers = m_organizationMembersUnitId || !m_organizationMembers.isEmpty() ||
                          m_organizationMemberError || m_isLoadingOrganizationMembers ||
                          m_isMutatingOrganizationMember;
  _resetOrganizationMemberState(false);
  const bool hadState = hadMembers || !m_organizationWorkspaces.isEmpty() || m_selectedOrganizationWorkspace ||
                        m_currentOrganizationInvite || m_organizationWorkspaceError || m_organizationWorkspaceNotice ||
                        m_organizationWorkspacesLoadedToken || m_isLoadingOrganizationWorkspaces ||
                        m_isCreatingOrganizationInvite || m_hasLoadedOrganizationWorkspaces ||
                        m_requiresOrganizationChoice;
  m_organizationWorkspaces.clear();
  m_selectedOrganizationWorkspace.reset();
  m_currentOrganizationInvite.reset();
  m_organizationWorkspaceError.reset();
  m_organizationWorkspaceNotice.reset();
  m_organizationWorkspacesLoadedToken.reset();
  m_isLoadingOrganizationWorkspaces = false;
  m_isCreatingOrganizationInvite = false;
  m_hasLoadedOrganizationWorkspaces = false;
  m_requiresOrganizationChoice = false;
  if (notify && hadState) notifyListeners();
}

// Takes over from a running list load. That load no longer owns the progress flag and will not
// switch it off, so the flag is set outright here: true starts blocking progress, false ends what
// the displaced load had shown.
quint64 AuthProvider::_beginOrganizationWorkspaceOperation(bool showBlockingProgress) {
  ++m_organizationWorkspaceRequestGeneration;
  m_isLoadingOrganizationWorkspaces = showBlockingProgress;
  m_organizationWorkspaceError.reset();
  notifyListeners();
  return m_organizationWorkspaceRequestGeneration;
}

void AuthProvider::_finishOrganizationWorkspaceError(const api::ApiException &error, bool markWorkspaceLoaded) {
  m_isLoadingOrganizationWorkspaces = false;
  m_isCreatingOrganizationInvite = false;
  // With markWorkspaceLoaded set, the failure counts as a finished load for this token, and an
  // unforced loadOrganizationWorkspaces() returns early instead of repeating the failure. With
  // false, the next call asks the server again.
  m_hasLoadedOrganizationWorkspaces = markWorkspaceLoaded;
  m_organizationWorkspacesLoadedToken = markWorkspaceLoaded ? m_sessionToken : std::nullopt;
  m_organizationWorkspaceError = _formatOrganizationWorkspaceError(error);
  notifyListeners();
}

// Logs the full error before reducing it to text for the user, because technical or empty messages
// are replaced by a general one and their detail would be lost.
QString AuthProvider::_formatOrganizationWorkspaceError(const api::ApiException &error) {
  logApiException(QStringLiteral("organization workspace"), error);
  const QString message = error.message().trimmed();
  if (message.isEmpty() || _isTechnicalApiException(error)) return QStringLiteral("单位服务暂不可用，请稍后重试");
  return message;
}

// Drops the selection but keeps the list, with no entry marked current, so the user still has
// something to choose from. Clearing the loaded flag and token makes the next unforced load fetch
// again. Listeners are not notified here; that is left to the caller.
void AuthProvider::_invalidateOrganizationWorkspaceSelection() {
  m_selectedOrganizationWorkspace.reset();
  _resetOrganizationMemberState(false);
  m_currentOrganizationInvite.reset();
  m_organizationWorkspaces = ows::markCurrent(m_organizationWorkspaces, std::nullopt);
  m_organizationWorkspaceNotice = QString::fromUtf16(kOrganizationUnavailableNotice);
  m_hasLoadedOrganizationWorkspaces = false;
  m_organizationWorkspacesLoadedToken.reset();
}

// Settles on a workspace that the caller has already checked against the current identity; no
// check is repeated here. Flag and token are set as after a load, so an unforced
// loadOrganizationWorkspaces() that follows does not fetch the list again.
void AuthProvider::_commitOrganizationWorkspace(const OrganizationWorkspace &workspace) {
  m_organizationWorkspaces = ows::upsert(m_organizationWorkspaces, workspace);
  m_selectedOrganizationWorkspace = workspace.copyWith(true);
  // Entering the same organization again keeps its member directory; a different id drops the
  // members and also ends member requests still running for the old one.
  if (m_organizationMembersUnitId != workspace.id()) _resetOrganizationMemberState(false);
  m_currentOrganizationInvite.reset();
  m_organizationWorkspaceError.reset();
  m_organizationWorkspaceNotice.reset();
  m_hasLoadedOrganizationWorkspaces = true;
  m_organizationWorkspacesLoadedToken = m_sessionToken;
  m_isLoadingOrganizationWorkspaces = false;
  m_requiresOrganizationChoice = false;
  notifyListeners();
}

// ---------------------------------------------------------------------------------------------
// Remembered choice and failure records

std::optional<QString> AuthProvider::_organizationChoicePreferenceKey() const {
  const QString phone = m_userInfo ? m_userInfo->phonenum().trimmed() : QString();
  if (phone.isEmpty()) return std::nullopt;
  return QString::fromLatin1(kOrganizationChoicePrefix) + phone;
}

std::optional<QString> AuthProvider::_legacyOrganizationChoicePreferenceKey() const {
  const QString phone = m_userInfo ? m_userInfo->phonenum().trimmed() : QString();
  if (phone.isEmpty()) return std::nullopt;
  return QString::fromLatin1(kLegacyOrganizationChoicePrefix) + phone;
}

// Blank and missing values both come back as nothing. Lower-casing lets the loader compare
// directly with "personal".
std::optional<QString> AuthProvider::_rememberedOrganizationContextId() const {
  const auto key = _organizationChoicePreferenceKey();
  if (!key) return std::nullopt;
  const QString value = prefs().text(*key).trimmed().toLower();
  if (value.isEmpty()) return std::nullopt;
  return value;
}

QCoro::Task<> AuthProvider::_rememberOrganizationChoice(OrganizationWorkspace workspace) {
  // The user has chosen, so the demand for a choice ends even if there is no key to store it
  // under.
  m_requiresOrganizationChoice = false;
  const auto key = _organizationChoicePreferenceKey();
  if (!key) co_return;
  // Keys and value are worked out now and captured by the job, which may run later in the
  // persistence queue when the members they come from have changed.
  const auto legacyKey = _legacyOrganizationChoicePreferenceKey();
  const QString value = ip::normalizeContextId(workspace.contextId());
  const auto life = m_life.token();
  auto job6 = [this, life, key, legacyKey, value, workspace]() -> QCoro::Task<> {
    if (VELTRO_AUTH_GONE(life) || !m_persistLogin || !m_userInfo) co_return;
    // Written only while the user is still in that workspace.
    if (_normalizedCurrentIdentityContextId() != value ||
        !ows::workspaceMatchesValidIdentityContext(workspace, m_userInfo->identityContext())) {
      co_return;
    }
    prefs().setText(*key, value);
    // The old key goes after the new one is written, so a choice is not left under two keys.
    if (legacyKey) prefs().remove(*legacyKey);
  };
  co_await _enqueueAuthPersistence(std::move(job6));
}

void AuthProvider::_clearRememberedOrganizationChoice() {
  if (const auto key = _organizationChoicePreferenceKey()) prefs().remove(*key);
  if (const auto key = _legacyOrganizationChoicePreferenceKey()) prefs().remove(*key);
}

// Stores a small JSON record under the given key, for example stage "list_workspaces" with a time,
// a type and, if known, a code. The key is reused, so the record describes the latest failure. An
// API error code takes precedence over a platform code; with neither, "code" is absent.
void AuthProvider::_recordLocalFailure(const QString &key, const QString &stage, const std::exception_ptr &error) {
  const Failure failure = classify(error);
  Json record{{"at", json::str(m_clock->nowUtc().toUTC().toString(Qt::ISODateWithMs))},
              {"stage", json::str(stage)},
              {"type", json::str(failure.typeName)}};
  if (failure.api) {
    record["code"] = failure.api->errorCode();
  } else if (!failure.platformCode.isEmpty()) {
    record["code"] = json::str(failure.platformCode);
  }
  // No stack traces in this build; the record keeps the field for its readers.
  record["stack"] = "";
  const QString text = json::dumpCompactText(record);
  qCDebug(lcAuthProvider).noquote() << key + QStringLiteral(": ") + text;
  prefs().setText(key, text);
}

// ---------------------------------------------------------------------------------------------
// Loading

QCoro::Task<> AuthProvider::loadOrganizationWorkspaces(bool force) {
  const auto life = m_life.token();
  if (m_status != AuthStatus::authenticated || !m_sessionToken || !m_userInfo) {
    _clearOrganizationWorkspaceState(true);
    co_return;
  }
  // The result is tied to the token it was loaded with, so a new token forces a fetch even though
  // the loaded flag is still set.
  if (!force && m_hasLoadedOrganizationWorkspaces && m_organizationWorkspacesLoadedToken == m_sessionToken) co_return;

  const OrganizationWorkspaceRequestSnapshot request = _beginOrganizationWorkspaceRequest(m_sessionToken);
  // Kept apart from the snapshot because this load may itself switch the identity, after which the
  // id to expect is a different one.
  QString expected = request.expectedContextId;
  const auto accepted = [this, &life, &request, &expected] {
    return !VELTRO_AUTH_GONE(life) && _acceptsOrganizationWorkspaceRequest(request, expected);
  };

  // The personal entry does not depend on the server's list, so it goes in before the request. If
  // the identity is personal, it is also selected straight away and pages have a workspace during
  // the load.
  const OrganizationWorkspace personal = OrganizationWorkspace::personal(m_userInfo->identityContext().isPersonalWorkspace());
  m_organizationWorkspaces = ows::withPersonalWorkspace(m_organizationWorkspaces, personal);
  if (personal.isCurrent()) {
    m_selectedOrganizationWorkspace = personal;
    m_organizationWorkspaces = ows::markCurrent(m_organizationWorkspaces, personal);
  }
  m_isLoadingOrganizationWorkspaces = true;
  m_organizationWorkspaceError.reset();
  notifyListeners();

  // Names the step in progress, so the failure record can tell a request error from a parsing or
  // switching error.
  QString stage;
  std::exception_ptr failure;
  try {
    stage = QStringLiteral("list_workspaces");
    const Json reply = co_await accountApi(request.token).listOrganizationWorkspaces();
    if (accepted()) {
      stage = QStringLiteral("parse_workspace_snapshot");
      const UserIdentityContext context = m_userInfo->identityContext();
      const auto snapshot = OrganizationWorkspaceSnapshot::fromJson(reply, currentIdentityContextId(), &context);
      const QList<OrganizationWorkspace> listed = ows::withPersonalWorkspace(snapshot.workspaces(), personal);
      const auto matching = ows::findMatching(listed, context);
      // `held` is the organization the identity is already in, according to the new list. Personal
      // is excluded, because being there says nothing about which organization the user prefers.
      const std::optional<OrganizationWorkspace> held =
          (matching && !matching->isPersonal()) ? matching : std::nullopt;
      QList<OrganizationWorkspace> available;
      for (const OrganizationWorkspace &entry : listed) {
        if (!entry.isPersonal() && entry.isAvailable()) available.append(entry);
      }

      stage = QStringLiteral("read_remembered_workspace");
      const std::optional<QString> remembered = _rememberedOrganizationContextId();
      if (accepted()) {
        // A remembered organization that is gone from the list counts as lost, unless the identity
        // already holds another one. In that case the user has a working organization and the old
        // memory does not matter.
        const bool staleRemembered = remembered && isOrganizationIdentityContextId(*remembered) &&
                                     !ows::findByContextId(listed, *remembered) && !held;
        bool fellBack = !held && (snapshot.invalidSavedOrganization() || _hasInvalidOrganizationFallback() ||
                                  (m_organizationWorkspaceNotice &&
                                   m_organizationWorkspaceNotice->contains(QStringLiteral("当前单位已不可用"))) ||
                                  staleRemembered);
        // With no organization available, or after a fallback, the target is personal. With one,
        // it is the held organization or else that one. With two or more, the server's current
        // organization comes first, then the held one, then a remembered "personal". Two
        // available, none current or held, and a remembered organization that is still listed
        // leave the target empty, so the user is asked.
        std::optional<OrganizationWorkspace> target;
        if (fellBack || available.isEmpty()) {
          target = personal;
        } else if (available.size() == 1) {
          target = held ? held : available.first();
        } else if (snapshot.current() && !snapshot.current()->isPersonal()) {
          target = snapshot.current();
        } else if (held) {
          target = held;
        } else if (matching && matching->isPersonal() && remembered && *remembered == QStringLiteral("personal")) {
          target = personal;
        }

        bool proceed = true;
        // The identity has to move before the workspace is published, or pages would show one
        // organization while requests run under another.
        if (target && !target->matchesIdentityContext(&m_userInfo->identityContext())) {
          stage = QStringLiteral("switch_workspace_identity");
          co_await switchIdentityContext(target->contextId());
          if (VELTRO_AUTH_GONE(life)) co_return;
          // The switch has changed the context id, so comparing with the old one would make this
          // load reject itself. From here on it expects whatever identity the switch ended in.
          expected = _normalizedCurrentIdentityContextId();
          proceed = accepted();
        }
        if (proceed) {
          // The switch can return without having reached the target. The target is then dropped
          // and the fallback notice shown; with two or more organizations available the user is
          // also asked to choose.
          if (target && (!m_userInfo || !ows::workspaceMatchesValidIdentityContext(*target, m_userInfo->identityContext()))) {
            fellBack = true;
            target.reset();
          }
          // With zero or one organization there is nothing to choose between, so a missing target
          // does not ask for a choice.
          const bool required = available.size() >= 2 && !target;
          if (accepted()) {
            // An organization is remembered once the identity is confirmed in it. A fallback
            // erases the memory, so the next load does not find the same stale id. Settling on
            // personal without a fallback leaves the stored value untouched.
            if (target && !target->isPersonal()) {
              stage = QStringLiteral("remember_workspace_choice");
              co_await _rememberOrganizationChoice(*target);
              if (VELTRO_AUTH_GONE(life)) co_return;
              proceed = accepted();
            } else if (fellBack) {
              _clearRememberedOrganizationChoice();
              proceed = accepted();
            }
            if (proceed) {
              // From here to the notification nothing is awaited, so list, selection, notice and
              // flags change together and listeners do not see a mixture of old and new.
              m_organizationWorkspaces = ows::markCurrent(listed, target);
              m_selectedOrganizationWorkspace =
                  target ? std::optional<OrganizationWorkspace>(target->copyWith(true)) : std::nullopt;
              if (m_organizationMembersUnitId != (target ? std::optional<QString>(target->id()) : std::nullopt)) {
                _resetOrganizationMemberState(false);
              }
              m_currentOrganizationInvite.reset();
              m_organizationWorkspaceNotice =
                  fellBack ? std::optional<QString>(QString::fromUtf16(kFallbackToPersonalNotice)) : std::nullopt;
              m_organizationWorkspaceError.reset();
              m_hasLoadedOrganizationWorkspaces = true;
              m_organizationWorkspacesLoadedToken = m_sessionToken;
              m_isLoadingOrganizationWorkspaces = false;
              m_requiresOrganizationChoice = required;
              notifyListeners();
            }
          }
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // After destruction no member may be touched, so this check comes before the failure is recorded
  // and before the progress flag is read.
  if (VELTRO_AUTH_GONE(life)) co_return;
  if (failure && accepted()) {
    _recordLocalFailure(QString::fromLatin1(kOrganizationFailureKey), stage, failure);
    if (accepted()) {
      const Failure f = classify(failure);
      if (f.isApi()) {
        // The load counts as finished even though it failed: the error stays visible, and trying
        // again takes a forced load.
        _finishOrganizationWorkspaceError(*f.api, true);
      } else {
        _finishOrganizationWorkspaceError(api::ApiException(QStringLiteral("单位信息加载失败，请稍后重试"), 0), true);
      }
    }
  }
  // Reached with the flag still set when this is the newest request but its result was not
  // accepted, for instance because the identity changed during the fetch. Progress ends and the
  // state is marked as not loaded, so the next call fetches again. After a success or a recorded
  // error the flag is already off.
  if (_ownsOrganizationWorkspaceRequest(request) && m_isLoadingOrganizationWorkspaces) {
    m_isLoadingOrganizationWorkspaces = false;
    m_hasLoadedOrganizationWorkspaces = false;
    m_organizationWorkspacesLoadedToken.reset();
    notifyListeners();
  }
}

// ---------------------------------------------------------------------------------------------
// Entering a workspace

QCoro::Task<bool> AuthProvider::_activateOrganizationWorkspace(OrganizationWorkspace workspace,
                                                               bool operationAlreadyStarted) {
  const auto life = m_life.token();
  if (m_status != AuthStatus::authenticated || !m_sessionToken || !m_userInfo) {
    throw api::AuthException(QStringLiteral("登录状态已失效，请重新登录"));
  }
  // _joinOrCreate has already begun its own operation. Beginning again would raise the generation
  // it compares with later and turn off its blocking progress.
  if (!operationAlreadyStarted) _beginOrganizationWorkspaceOperation(false);

  bool invalidated = false;
  std::exception_ptr failure;
  try {
    // Already in this workspace: commit without a switch, which saves a round trip to the server.
    if (ows::workspaceMatchesValidIdentityContext(workspace, m_userInfo->identityContext())) {
      _commitOrganizationWorkspace(workspace);
      co_return true;
    }
    co_await switchIdentityContext(workspace.contextId());
    if (VELTRO_AUTH_GONE(life)) co_return false;
    // Another switch took over meanwhile: it owns the outcome.
    if (_normalizedCurrentIdentityContextId() != ip::normalizeContextId(workspace.contextId())) co_return false;
    if (m_userInfo && ows::workspaceMatchesValidIdentityContext(workspace, m_userInfo->identityContext())) {
      _commitOrganizationWorkspace(workspace);
      co_return true;
    }
    // The context id is right but the identity is not valid for the workspace. The selection is
    // withdrawn first, and `invalidated` then makes the error handling leave the state as not
    // loaded, so the next load fetches a new list.
    _invalidateOrganizationWorkspaceSelection();
    invalidated = true;
    throw api::ApiException(QStringLiteral("工作区身份已失效，请重新选择"), 403);
  } catch (...) {
    failure = std::current_exception();
  }
  // The caller still gets the original error, but no state is written because the provider no
  // longer exists.
  if (VELTRO_AUTH_GONE(life)) std::rethrow_exception(failure);
  const Failure f = classify(failure);
  if (f.isApi()) {
    _finishOrganizationWorkspaceError(*f.api, !invalidated);
    std::rethrow_exception(failure);
  }
  // Errors of other kinds are turned into an API error with a readable text. This matters to
  // _joinOrCreate, which catches ApiException to start its recovery.
  const api::ApiException replacement(QStringLiteral("进入单位失败，请稍后重试"), 0);
  _finishOrganizationWorkspaceError(replacement, true);
  throw replacement;
}

QCoro::Task<> AuthProvider::selectOrganizationWorkspace(OrganizationWorkspace workspace) {
  const auto life = m_life.token();
  if (!workspace.isValid()) throw api::ApiException(QStringLiteral("暂时无法进入这个工作区，请刷新后重试"), 0);
  co_await _activateOrganizationWorkspace(workspace);
  if (VELTRO_AUTH_GONE(life)) co_return;
  // Also runs when activation returned false. That does not store a workspace the user is not in,
  // because the queued job compares it with the identity before writing.
  co_await _rememberOrganizationChoice(m_selectedOrganizationWorkspace ? *m_selectedOrganizationWorkspace : workspace);
}

// ---------------------------------------------------------------------------------------------
// Joining, creating and recovering

QCoro::Task<OrganizationWorkspace> AuthProvider::joinOrganizationWorkspace(QString inviteCode) {
  co_return co_await _joinOrCreate(false, std::move(inviteCode));
}

QCoro::Task<OrganizationWorkspace> AuthProvider::createOrganizationWorkspace(QString name) {
  co_return co_await _joinOrCreate(true, std::move(name));
}

// Shared path of joining and creating: `input` is the name when creating and the invite code when
// joining. Once the server has answered with a valid workspace, trouble entering it leads to a
// recovery instead of a reported failure, since the membership already exists.
QCoro::Task<OrganizationWorkspace> AuthProvider::_joinOrCreate(bool create, QString input) {
  const auto life = m_life.token();
  const QString value = input.trimmed();
  if (value.isEmpty()) {
    throw api::ApiException(create ? QStringLiteral("请输入单位名称") : QStringLiteral("请输入邀请码"), 0);
  }
  // Remembered so that the progress started here can be told from that of a later operation, which
  // would have raised the generation.
  const quint64 operation = _beginOrganizationWorkspaceOperation(true);
  const quint64 session = m_sessionGeneration;
  // A sign-out or account switch meanwhile cleared the organization state: nothing left to settle.
  const auto sessionGone = [this, &life, session] { return VELTRO_AUTH_GONE(life) || session != m_sessionGeneration; };

  std::exception_ptr failure;
  try {
    const AccountApi api = accountApi(m_sessionToken);
    Json reply;
    if (create) {
      reply = co_await api.createOrganizationWorkspace(value);
    } else {
      reply = co_await api.joinOrganizationWorkspace(value);
    }
    const OrganizationWorkspace workspace = OrganizationWorkspaceMutation::fromJson(reply).workspace();
    // The server has done its part, so the workspace is returned even though the session it was
    // requested in is over. The organization state now belongs to another session and stays
    // untouched.
    if (sessionGone()) co_return workspace;
    if (!workspace.isValid()) {
      throw api::ApiException(create ? QStringLiteral("单位已创建，但暂时无法进入，请稍后重试")
                                : QStringLiteral("已加入单位，但暂时无法进入，请稍后重试"),
                         0);
    }
    bool entered = false;
    // A flag carries the result out of the handler, because C++ does not allow co_await inside a
    // catch block and the recovery has to be awaited.
    bool enterFailed = false;
    try {
      entered = co_await _activateOrganizationWorkspace(workspace, true);
    } catch (const api::ApiException &) {
      enterFailed = true;
    }
    if (sessionGone()) co_return workspace;
    if (enterFailed) {
      co_await _recoverCommittedOrganizationWorkspace(
          workspace, create ? QStringLiteral("单位已创建，正在恢复工作区，请稍候。")
                            : QStringLiteral("已加入单位，正在恢复工作区，请稍候。"));
      if (sessionGone()) co_return workspace;
    } else if (!entered && operation == m_organizationWorkspaceRequestGeneration && m_isLoadingOrganizationWorkspaces) {
      // Another identity switch took over while entering: end the progress this operation began,
      // so the gate does not wait for a result that will never come.
      m_isLoadingOrganizationWorkspaces = false;
      notifyListeners();
    }
    // Recovery or a competing switch may have ended in another workspace, so the choice is stored
    // just when the selection is the organization joined or created.
    if (m_selectedOrganizationWorkspace && m_selectedOrganizationWorkspace->isSameOrganization(workspace)) {
      co_await _rememberOrganizationChoice(*m_selectedOrganizationWorkspace);
    }
    co_return workspace;
  } catch (...) {
    failure = std::current_exception();
  }
  if (sessionGone()) std::rethrow_exception(failure);
  const Failure f = classify(failure);
  if (f.isApi()) {
    _finishOrganizationWorkspaceError(*f.api, true);
    std::rethrow_exception(failure);
  }
  const api::ApiException replacement(
      create ? QStringLiteral("创建单位失败，请稍后重试") : QStringLiteral("加入单位失败，请稍后重试"), 0);
  _finishOrganizationWorkspaceError(replacement, true);
  throw replacement;
}

// Brings the local state in line after an organization was joined or created but could not be
// entered. A failed list request is logged and not thrown, so the caller can still return its
// workspace. What is known at that point is published instead.
QCoro::Task<> AuthProvider::_recoverCommittedOrganizationWorkspace(OrganizationWorkspace committed, QString notice) {
  const auto life = m_life.token();
  const quint64 session = m_sessionGeneration;
  const auto sessionGone = [this, &life, session] { return VELTRO_AUTH_GONE(life) || session != m_sessionGeneration; };
  m_organizationWorkspaceNotice = notice;
  m_organizationWorkspaceError.reset();
  m_isLoadingOrganizationWorkspaces = true;
  notifyListeners();

  // Starts from the known list plus the new organization, so it shows up even if the request below
  // fails before a new list has been built.
  QList<OrganizationWorkspace> list = ows::merge(m_organizationWorkspaces, committed);
  std::optional<OrganizationWorkspace> candidate = m_selectedOrganizationWorkspace;
  try {
    const Json reply = co_await accountApi(m_sessionToken).listOrganizationWorkspaces();
    if (sessionGone()) co_return;
    const UserIdentityContext context = m_userInfo ? m_userInfo->identityContext() : UserIdentityContext();
    const auto snapshot = OrganizationWorkspaceSnapshot::fromJson(reply, currentIdentityContextId(), &context);
    // The server's own entry for the organization is preferred, as it may carry newer details than
    // the reply to the join or create; without one, `committed` is used.
    const OrganizationWorkspace target = snapshot.matchingOrganization(committed).value_or(committed);
    list = ows::merge(ows::withPersonalWorkspace(snapshot.workspaces(),
                                                 OrganizationWorkspace::personal(context.isPersonalWorkspace())),
                      target);
    candidate = snapshot.current();
    // The server already treats the organization as current, so the local identity is fetched for
    // that context instead of switching. The candidate is emptied first and set again just if the
    // fetched identity really matches.
    if (snapshot.current() && snapshot.current()->isSameOrganization(target)) {
      _setPendingIdentityContext(target.contextId());
      co_await fetchUserInfo(target.contextId());
      if (sessionGone()) co_return;
      candidate.reset();
      if (m_userInfo && ows::workspaceMatchesValidIdentityContext(target, m_userInfo->identityContext())) {
        candidate = target.copyWith(true);
      }
    } else if (m_userInfo && target.matchesIdentityContext(&m_userInfo->identityContext())) {
      candidate = target.copyWith(true);
    }
  } catch (...) {
    qCDebug(lcAuthProvider).noquote() << "organization recovery list failed: "
                                      << classify(std::current_exception()).typeName;
    if (VELTRO_AUTH_GONE(life)) co_return;
    if (m_userInfo && committed.matchesIdentityContext(&m_userInfo->identityContext())) {
      candidate = committed.copyWith(true);
    }
  }
  if (sessionGone()) co_return;
  // Whichever path produced the candidate, it has to fit the identity as it stands now. Otherwise
  // the list is published with no selection.
  if (candidate && (!m_userInfo || !ows::workspaceMatchesValidIdentityContext(*candidate, m_userInfo->identityContext()))) {
    candidate.reset();
  }
  m_organizationWorkspaces = ows::markCurrent(list, candidate);
  m_selectedOrganizationWorkspace = candidate;
  if (m_organizationMembersUnitId != (candidate ? std::optional<QString>(candidate->id()) : std::nullopt)) {
    _resetOrganizationMemberState(false);
  }
  m_currentOrganizationInvite.reset();
  m_organizationWorkspaceError.reset();
  // The notice about the running recovery goes away once the user is in the organization. If the
  // recovery ended elsewhere it stays, to explain why the new organization is not open.
  if (candidate && candidate->isSameOrganization(committed)) m_organizationWorkspaceNotice.reset();
  m_hasLoadedOrganizationWorkspaces = true;
  m_organizationWorkspacesLoadedToken = m_sessionToken;
  m_isLoadingOrganizationWorkspaces = false;
  notifyListeners();
}

QCoro::Task<> AuthProvider::recoverRevokedOrganization(QString unitId) {
  const auto life = m_life.token();
  // Reports about an organization that is not selected are ignored. That also covers a repeated
  // report: the first one clears the selection below, so the second finds nothing to match.
  if (!m_selectedOrganizationWorkspace || m_selectedOrganizationWorkspace->id() != unitId || !m_sessionToken) co_return;
  const OrganizationWorkspace revoked = *m_selectedOrganizationWorkspace;
  _invalidateAuthRequestSession();
  // Read after the invalidation above, so the checks between the later steps compare with the
  // session as that call leaves it.
  const quint64 generation = m_sessionGeneration;
  const std::optional<QString> token = m_sessionToken;
  m_isRefreshingIdentityContext = false;
  m_identityContextError.reset();
  if (m_userInfo) {
    // Taken out of the local contexts at once, so the revoked organization is not offered while
    // the new identity is still being fetched.
    QList<UserIdentityContext> remaining;
    for (const UserIdentityContext &context : m_userInfo->availableContexts()) {
      if (!revoked.matchesIdentityContext(&context)) remaining.append(context);
    }
    UserInfo::Changes changes;
    changes.availableContexts = remaining;
    m_userInfo = m_userInfo->copyWith(changes);
  }
  _clearOrganizationWorkspaceState(false);
  _setPendingIdentityContext(QStringLiteral("personal"));
  // Left in place, the revoked id would count as a stale memory in the reload below and force the
  // personal workspace, even if another organization could be entered.
  _clearRememberedOrganizationChoice();

  const auto still = [this, &life, generation, &token] {
    return !VELTRO_AUTH_GONE(life) && m_sessionGeneration == generation && m_sessionToken == token;
  };
  if (!still()) co_return;
  // The personal snapshot is stored before the network steps. If one of them fails or the app
  // closes, the stored state no longer names the revoked organization.
  co_await _persistCurrentUserInfoSnapshot(QStringLiteral("personal"), generation, token);
  if (!still()) co_return;
  co_await fetchUserInfo(QStringLiteral("personal"));
  if (!still()) co_return;
  co_await refreshIdentityContexts(QStringLiteral("personal"));
  if (!still()) co_return;
  // The list comes last because the loader chooses its target from the identity that the steps
  // before it have settled.
  co_await loadOrganizationWorkspaces(true);
}

// ---------------------------------------------------------------------------------------------
// Members of the selected organization

void AuthProvider::_resetOrganizationMemberState(bool notify) {
  // Two counters with different reach: the state generation ends both loads and changes, the
  // request generation just loads. A change can therefore reload the directory, which raises the
  // request generation, without cancelling itself.
  ++m_organizationMemberStateGeneration;
  ++m_organizationMemberRequestGeneration;
  const bool hadState = !m_organizationMembers.isEmpty() || m_organizationMembersCanManage ||
                        m_organizationMembersCanInvite || m_organizationMembersUnitId || m_organizationMemberError ||
                        m_isLoadingOrganizationMembers || m_isMutatingOrganizationMember;
  m_organizationMembers.clear();
  m_organizationMembersCanManage.reset();
  m_organizationMembersCanInvite.reset();
  m_organizationMembersUnitId.reset();
  m_organizationMemberError.reset();
  m_isLoadingOrganizationMembers = false;
  m_isMutatingOrganizationMember = false;
  if (notify && hadState) notifyListeners();
}

// A refusal (403) also withdraws the member rights shown until the next load.
void AuthProvider::_recordOrganizationMemberFailure(const std::exception_ptr &failure, const QString &fallback) {
  const Failure f = classify(failure);
  if (!f.isApi()) {
    m_organizationMemberError = fallback;
    return;
  }
  m_organizationMemberError = _formatOrganizationMemberError(*f.api);
  if (f.kind == Failure::Kind::api && f.api->errorCode() == 403) {
    // Set to false rather than reset. An empty value would make
    // canManageCurrentOrganizationMembers() fall back to the rights in the identity, which the
    // server has just contradicted.
    m_organizationMembersCanManage = false;
    m_organizationMembersCanInvite = false;
  }
}

QString AuthProvider::_formatOrganizationMemberError(const api::ApiException &error) {
  logApiException(QStringLiteral("organization members"), error);
  // The refusal gets a fixed text whatever the server wrote. A 404, an unsupported operation, and
  // empty or technical messages all read as an unavailable service.
  if (error.errorCode() == 403) return QStringLiteral("你暂时无法查看或管理单位成员");
  const QString unavailable = QStringLiteral("单位成员服务暂不可用，请稍后重试");
  if (error.errorCode() == 404) return unavailable;
  const QString message = error.message().trimmed();
  if (message.isEmpty() || message.contains(QStringLiteral("不支持的操作")) || _isTechnicalApiException(error)) {
    return unavailable;
  }
  return message;
}

// Estimates the right from the identity when the directory has not given it. Denials come first
// and beat the role; then owner and manager pass; then an explicit flag decides; the general
// permission lookup is last. An owner with "manageMembers" among the denied actions gets false.
bool AuthProvider::_canManageOrganizationMembersFromCurrentIdentity() const {
  if (!_hasSelectedOrganization()) return false;
  const auto summary = permissionSummary();
  if (!summary) return false;
  const Json &raw = summary->raw();
  // Takes the first spelling that holds an array, even an empty one, and does not merge the
  // others. Entries are lower-cased, which is why "manageMembers" is looked up as "managemembers"
  // below.
  const auto readList = [&raw](std::initializer_list<std::string_view> keys) {
    QStringList items;
    for (const auto key : keys) {
      const Json *value = json::find(raw, key);
      if (value == nullptr || !value->is_array()) continue;
      for (const Json &item : *value) {
        const QString text = item.is_null() ? QString() : json::toText(&item).trimmed().toLower();
        if (!text.isEmpty()) items.append(text);
      }
      break;
    }
    return items;
  };
  if (readList({"deniedActions", "denied_actions", "deniedAllowedActions", "denied_allowed_actions"})
          .contains(QStringLiteral("managemembers"))) {
    return false;
  }
  if (readList({"deniedPermissionCodes", "denied_permission_codes"}).contains(QStringLiteral("org.member.manage"))) {
    return false;
  }
  const OrganizationMemberRole role = m_selectedOrganizationWorkspace->memberRole();
  if (role == OrganizationMemberRole::owner || role == OrganizationMemberRole::manager) return true;
  // The first readable value decides: true, 1 or "yes" allow, false, 0 or "no" refuse. Text such
  // as "maybe" settles nothing, so the search goes on to the other spelling and then to
  // hasPermission.
  for (const auto key : {"manageMembers", "manage_members"}) {
    const Json *value = json::find(raw, key);
    if (value == nullptr) continue;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return json::toDouble(value) != 0;
    if (value->is_string()) {
      const QString text = json::toText(value).trimmed().toLower();
      if (text == u"true" || text == u"1" || text == u"yes") return true;
      if (text == u"false" || text == u"0" || text == u"no") return false;
    }
  }
  return summary->hasPermission(QStringLiteral("manageMembers"));
}

bool AuthProvider::canManageCurrentOrganizationMembers() const {
  if (!_hasSelectedOrganization()) return false;
  // The right delivered with the member directory outranks the estimate from the identity, but
  // just for the unit it was loaded for. After a change of organization the ids differ and the
  // estimate applies.
  if (m_organizationMembersUnitId == m_selectedOrganizationWorkspace->id() && m_organizationMembersCanManage) {
    return *m_organizationMembersCanManage;
  }
  return _canManageOrganizationMembersFromCurrentIdentity();
}

bool AuthProvider::canInviteCurrentOrganizationMembers() const {
  if (!_hasSelectedOrganization()) return false;
  if (m_organizationMembersUnitId == m_selectedOrganizationWorkspace->id() && m_organizationMembersCanInvite) {
    return *m_organizationMembersCanInvite;
  }
  // Without an explicit invite right from the directory, whoever may manage members may also
  // invite.
  return canManageCurrentOrganizationMembers();
}

QCoro::Task<> AuthProvider::loadCurrentOrganizationMembers() {
  const auto life = m_life.token();
  if (m_status != AuthStatus::authenticated || !m_sessionToken || !_hasSelectedOrganization()) {
    _resetOrganizationMemberState(true);
    co_return;
  }
  const QString unitId = m_selectedOrganizationWorkspace->id();
  // The state generation is read and the request generation raised: a second load replaces the
  // first, while a change to a member that is in progress keeps its claim.
  const quint64 stateGeneration = m_organizationMemberStateGeneration;
  const quint64 requestGeneration = ++m_organizationMemberRequestGeneration;
  const std::optional<QString> token = m_sessionToken;
  // Reloading the same organization keeps the current list on screen until the reply. For another
  // one the old members and rights go at once, so they do not appear under the wrong name.
  if (m_organizationMembersUnitId != unitId) {
    m_organizationMembers.clear();
    m_organizationMembersCanManage.reset();
    m_organizationMembersCanInvite.reset();
  }
  m_organizationMembersUnitId = unitId;
  m_isLoadingOrganizationMembers = true;
  m_organizationMemberError.reset();
  notifyListeners();

  const auto counts = [this, &life, stateGeneration, requestGeneration, &token, &unitId] {
    return !VELTRO_AUTH_GONE(life) && stateGeneration == m_organizationMemberStateGeneration &&
           requestGeneration == m_organizationMemberRequestGeneration && token == m_sessionToken &&
           m_selectedOrganizationWorkspace && m_selectedOrganizationWorkspace->id() == unitId &&
           m_organizationMembersUnitId == unitId;
  };
  std::exception_ptr failure;
  try {
    const OrganizationMemberDirectory directory =
        OrganizationMemberDirectory::fromJson(co_await accountApi(token).listOrganizationMembers(unitId));
    if (counts()) {
      m_organizationMembers = directory.members();
      m_organizationMembersCanManage = directory.canManageMembers();
      m_organizationMembersCanInvite = directory.canInviteMembers();
      m_organizationMemberError.reset();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // An outdated load leaves the progress flag alone, because a reset has already cleared it or a
  // newer load is using it.
  if (!counts()) co_return;
  if (failure) _recordOrganizationMemberFailure(failure, QStringLiteral("单位成员加载失败，请稍后重试"));
  m_isLoadingOrganizationMembers = false;
  notifyListeners();
}

// Runs one change to the member directory and then refreshes what depends on it. The action is
// held by value in this coroutine, which keeps the lambda and its captured ids alive until the
// awaited work has finished.
QCoro::Task<> AuthProvider::_runOrganizationMemberMutation(
    std::function<QCoro::Task<>(AccountApi, QString)> action) {
  const auto life = m_life.token();
  if (m_status != AuthStatus::authenticated || !m_sessionToken || !_hasSelectedOrganization()) {
    throw api::ApiException(QStringLiteral("请先选择一个单位"), 0);
  }
  if (!canManageCurrentOrganizationMembers()) throw api::ApiException(QStringLiteral("你暂时无法管理单位成员"), 403);
  // One change at a time: a second call while the first is running is refused, not queued.
  if (m_isMutatingOrganizationMember) throw api::ApiException(QStringLiteral("成员信息正在更新，请稍候"), 0);
  const quint64 stateGeneration = m_organizationMemberStateGeneration;
  const QString unitId = m_selectedOrganizationWorkspace->id();
  const std::optional<QString> token = m_sessionToken;
  m_isMutatingOrganizationMember = true;
  m_organizationMemberError.reset();
  notifyListeners();

  // Leaves out the request generation, unlike the check in loadCurrentOrganizationMembers(). The
  // reload below raises it, and this change would otherwise count as outdated halfway through.
  const auto counts = [this, &life, stateGeneration, &token, &unitId] {
    return !VELTRO_AUTH_GONE(life) && stateGeneration == m_organizationMemberStateGeneration &&
           token == m_sessionToken && m_selectedOrganizationWorkspace && m_selectedOrganizationWorkspace->id() == unitId;
  };
  std::exception_ptr failure;
  try {
    co_await action(accountApi(token), unitId);
    if (counts()) {
      // A failed reload is recorded by the load itself and not thrown, so the change that already
      // succeeded is not reported as failed because of it.
      co_await loadCurrentOrganizationMembers();
      if (counts()) {
        // The user's own rights may have changed with the member change.
        co_await fetchUserInfo();
        if (counts()) co_await refreshIdentityContexts();
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (VELTRO_AUTH_GONE(life)) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  // If the organization or session changed meanwhile, the flag and error on display are no longer
  // this call's to write. The failure itself still reaches the caller below.
  if (counts()) {
    m_isMutatingOrganizationMember = false;
    if (failure) _recordOrganizationMemberFailure(failure, QStringLiteral("成员信息更新失败，请稍后重试"));
    notifyListeners();
  }
  if (!failure) co_return;
  if (classify(failure).isApi()) std::rethrow_exception(failure);
  throw api::ApiException(QStringLiteral("成员信息更新失败，请稍后重试"), 0);
}

QCoro::Task<> AuthProvider::removeOrganizationMember(OrganizationMember member) {
  if (!member.canRemove() || !member.canBeManaged()) throw api::ApiException(QStringLiteral("无法移除这位成员"), 403);
  const QString memberId = member.id();
  // Captures a copy of the id, not the member, and receives the unit id from the runner, so the
  // request goes to the organization that was selected when the runner checked the rights.
  auto job7 = [memberId](AccountApi api, QString unitId) -> QCoro::Task<> {
    (void)co_await api.removeOrganizationMember(memberId, unitId);
  };
  co_await _runOrganizationMemberMutation(std::move(job7));
}

QCoro::Task<> AuthProvider::updateOrganizationMemberRole(OrganizationMember member, OrganizationMemberRole role) {
  // Comes before the rights check: asking for the role the member already has ends quietly,
  // without a request or an error.
  if (member.role() == role) co_return;
  if (!member.canEditRole() || !member.canBeManaged()) throw api::ApiException(QStringLiteral("无法调整这位成员的角色"), 403);
  const QString memberId = member.id();
  auto job = [memberId, role](AccountApi api, QString unitId) -> QCoro::Task<> {
    (void)co_await api.updateOrganizationMember(memberId, organization_member_role::wireValue(role), unitId);
  };
  co_await _runOrganizationMemberMutation(std::move(job));
}

// Returns the invite and also keeps it in m_currentOrganizationInvite for listeners. Failures are
// shown through the workspace error, not the member error, and are thrown as well.
QCoro::Task<OrganizationInvite> AuthProvider::createCurrentOrganizationInvite() {
  const auto life = m_life.token();
  if (!_hasSelectedOrganization()) throw api::ApiException(QStringLiteral("请先选择一个单位"), 0);
  const QString unitId = m_selectedOrganizationWorkspace->id();
  m_isCreatingOrganizationInvite = true;
  m_organizationWorkspaceError.reset();
  notifyListeners();
  std::exception_ptr failure;
  try {
    const Json reply = co_await accountApi(m_sessionToken).createOrganizationInvite(unitId);
    const OrganizationInvite invite = OrganizationInvite::fromJson(reply);
    // Thrown inside the try on purpose, so an unusable reply takes the same way as a failed
    // request: the progress flag goes off and the error is set.
    if (!invite.isValid()) throw api::ApiException(QStringLiteral("邀请码生成失败，请稍后重试"), 0);
    if (VELTRO_AUTH_GONE(life)) co_return invite;
    m_currentOrganizationInvite = invite;
    m_isCreatingOrganizationInvite = false;
    notifyListeners();
    co_return invite;
  } catch (...) {
    failure = std::current_exception();
  }
  if (VELTRO_AUTH_GONE(life)) std::rethrow_exception(failure);
  // Cleared before the kinds of error are told apart, so both ways out end the progress.
  m_isCreatingOrganizationInvite = false;
  const Failure f = classify(failure);
  if (f.isApi()) {
    m_organizationWorkspaceError = _formatOrganizationWorkspaceError(*f.api);
    notifyListeners();
    std::rethrow_exception(failure);
  }
  m_organizationWorkspaceError = QStringLiteral("邀请码生成失败，请稍后重试");
  notifyListeners();
  throw api::ApiException(QStringLiteral("邀请码生成失败，请稍后重试"), 0);
}

}  // namespace veltro::account
