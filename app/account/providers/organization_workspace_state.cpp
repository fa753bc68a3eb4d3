// The organization part: loading the workspace list and settling on a current workspace, entering
// a workspace, the remembered choice, following identity changes made elsewhere, joining, creating,
// the recoveries and the invitation of the selected organization.

#include "account/providers/organization_workspace_state.h"

#include "foundation/store/preferences.h"
#include "account/models/organization_workspace_snapshot.h"
#include "account/providers/account_state_internal.h"
#include "account/providers/identity_context_state.h"
#include "account/providers/identity_payload_readers.h"
#include "account/providers/organization_members_state.h"
#include "account/providers/organization_workspace_lists.h"
#include "foundation/text/shared_texts.h"

namespace veltro::account {

using namespace auth_internal;
namespace ip = identity_payload;
namespace lists = organization_workspace_lists;

namespace {

// Compared with a fallback reason that has gone through ip::normalizeContextId, so this text must
// stay in the form that function returns.
const QString kLastContextUnavailable = QStringLiteral("last_context_unavailable");

}  // namespace

OrganizationWorkspaceState::OrganizationWorkspaceState(AccountChanges &changes, SessionState &session,
                                                       IdentityContextState &identity, OrganizationMembersState &members,
                                                       async::Clock &clock, QObject *parent)
    : AccountFacet(changes, parent), m_session(session), m_identity(identity), m_members(members), m_clock(clock) {}

OrganizationWorkspaceState::~OrganizationWorkspaceState() = default;

// Both generations move on, so guards taken earlier turn false. A coroutine that resumes later
// sees this in its check after co_await and leaves without touching the state.
void OrganizationWorkspaceState::dispose() {
  m_request.next();
  m_life.next();
}

// ---------------------------------------------------------------------------------------------
// Getters

std::optional<OrganizationWorkspace> OrganizationWorkspaceState::currentOrganizationWorkspace() const {
  // A settled selection wins. Once the list has loaded, an empty selection is a real answer too,
  // so nothing is guessed from the identity context after that point.
  if (m_selectedOrganizationWorkspace || m_hasLoadedOrganizationWorkspaces) return m_selectedOrganizationWorkspace;
  const std::optional<UserInfo> &user = m_session.userInfo();
  // Any sign that the organization is in doubt stops the early guess: an open choice, an error, a
  // notice or a fallback away from an unavailable organization. Without this a page could start
  // work in an organization the user has just lost.
  if (!m_session.isIdentityContextReady() || m_requiresOrganizationChoice || m_organizationWorkspaceError ||
      m_organizationWorkspaceNotice || _hasInvalidOrganizationFallback() || !user) {
    return std::nullopt;
  }
  // Before the list arrives, pages can work in the organization the identity context names.
  const UserIdentityContext &context = user->identityContext();
  if (!context.isWorkContext() || !context.isOrganizationBound()) return std::nullopt;
  // The workspace is built from the raw context, with the fields that matter written over it. A
  // blank unit id is replaced by the organization id, so a context that names just the
  // organization still gives a usable entry.
  Json raw = json::objectOrEmpty(context.raw());
  raw["contextId"] = json::str(context.contextId());
  raw["unitId"] = json::str(context.unitId().trimmed().isEmpty() ? context.organizationId() : context.unitId());
  raw["name"] = json::str(context.workspaceName());
  raw["isCurrent"] = true;
  const OrganizationWorkspace workspace = OrganizationWorkspace::fromJson(raw);
  // The built entry must match the context it came from. If the raw data makes it invalid,
  // unavailable or different, the caller gets no workspace.
  if (workspace.isValid() && workspace.isAvailable() && workspace.matchesIdentityContext(&context)) return workspace;
  return std::nullopt;
}

// Gives an id only while the shown workspace and the session's identity agree. During a switch the
// two can differ for a moment, and then the result is empty instead of an id for the wrong
// organization.
std::optional<QString> OrganizationWorkspaceState::currentOrganizationContextId() const {
  const auto workspace = currentOrganizationWorkspace();
  const std::optional<UserInfo> &user = m_session.userInfo();
  if (!workspace || workspace->isPersonal() || !user) return std::nullopt;
  const QString current = m_session.currentIdentityContextId().value_or(QString()).trimmed();
  if (current.isEmpty() || current.toLower() == u"personal") return std::nullopt;
  if (!workspace->matchesIdentityContext(&user->identityContext())) return std::nullopt;
  // The session's own id is preferred when it has the form of an organization id. The id stored in
  // the workspace serves when the session uses another form for the same organization.
  if (isOrganizationIdentityContextId(current)) return current;
  if (!workspace->contextId().isEmpty()) return workspace->contextId();
  return std::nullopt;
}

bool OrganizationWorkspaceState::_hasSelectedOrganization() const {
  return m_selectedOrganizationWorkspace && m_selectedOrganizationWorkspace->isValid() &&
         !m_selectedOrganizationWorkspace->isPersonal();
}

// ---------------------------------------------------------------------------------------------
// Request guards and state changes

OrganizationWorkspaceState::Shown OrganizationWorkspaceState::_shown() const {
  // The values compared to decide whether anything visible changed. A new field that pages show
  // has to be added here, or a change in that field alone would go unmarked. Of the invitation,
  // the code and the expiry count.
  const auto &invite = m_currentOrganizationInvite;
  return Shown{m_organizationWorkspaces,
               m_selectedOrganizationWorkspace,
               invite ? std::optional<QString>(invite->code) : std::nullopt,
               invite ? invite->expiresAt : std::nullopt,
               m_isLoadingOrganizationWorkspaces,
               m_isCreatingOrganizationInvite,
               m_hasLoadedOrganizationWorkspaces,
               m_organizationWorkspacesLoadedToken,
               m_requiresOrganizationChoice,
               m_organizationWorkspaceError,
               m_organizationWorkspaceNotice};
}

// Take the earlier Shown before the first assignment, as one taken later would already hold the
// new values and hide the change. This marks but does not announce, so callers that want listeners
// told call announce() afterwards.
void OrganizationWorkspaceState::_markIfChanged(const Shown &before) {
  if (_shown() != before) markChanged();
}

OrganizationWorkspaceState::OrganizationWorkspaceRequestSnapshot
OrganizationWorkspaceState::_beginOrganizationWorkspaceRequest(const std::optional<QString> &token) {
  // The generation moves on before the guard is taken. This ends earlier requests and leaves the
  // new guard valid; in the other order the request would cancel itself.
  m_request.next();
  return OrganizationWorkspaceRequestSnapshot{SessionState::Snapshot{m_session.guard(), token}, m_request.guard(),
                                              m_session._normalizedCurrentIdentityContextId()};
}

bool OrganizationWorkspaceState::_ownsOrganizationWorkspaceRequest(
    const OrganizationWorkspaceRequestSnapshot &snapshot) const {
  // Ownership means that no later request has started and that the session and token are the same.
  // It ignores the identity context, so a request can still end its own progress after the user
  // has switched identity.
  return snapshot && m_session.isCurrent(snapshot.session);
}

bool OrganizationWorkspaceState::_acceptsOrganizationWorkspaceRequest(
    const OrganizationWorkspaceRequestSnapshot &snapshot, const QString &expectedContextId) const {
  // Stricter than ownership: the session must also be in the expected context. A list asked for in
  // one organization is dropped if the session has moved to another by the time it arrives. An
  // empty current id is refused too.
  if (!_ownsOrganizationWorkspaceRequest(snapshot)) return false;
  const QString current = m_session._normalizedCurrentIdentityContextId();
  return !current.isEmpty() && current == ip::normalizeContextId(expectedContextId);
}

void OrganizationWorkspaceState::_followSelectionWithMembers(const std::optional<OrganizationWorkspace> &selected) {
  // Members are dropped only when the unit changes. Selecting the same organization again keeps
  // its loaded members, and an empty selection with no unit recorded compares equal, so nothing is
  // reset.
  if (m_members.organizationMembersUnitId() != (selected ? std::optional<QString>(selected->id()) : std::nullopt)) {
    m_members._resetOrganizationMemberState(false);
  }
}

void OrganizationWorkspaceState::_syncCurrentOrganizationWorkspace(const UserIdentityContext &context,
                                                                   bool invalidateLoadedStateOnMismatch) {
  // Derives the selection again from the list already held, without a request. The invitation is
  // dropped in every case, even when the same organization is matched again.
  const Shown before = _shown();
  std::optional<OrganizationWorkspace> next;
  // Moving from an organization to the personal context counts as losing the selection when the
  // flag is set. The personal entry in the list would match, so the search is skipped; next stays
  // empty and the invalidation below sets the notice and asks for a new load.
  const bool leftOrganizationForPersonal = invalidateLoadedStateOnMismatch && m_selectedOrganizationWorkspace &&
                                           !m_selectedOrganizationWorkspace->isPersonal() &&
                                           context.isPersonalWorkspace();
  if (!leftOrganizationForPersonal && ip::isValidWorkspaceIdentityContext(context)) {
    if (const auto match = lists::findMatching(m_organizationWorkspaces, context)) next = match->copyWith(true);
  }
  const bool hadSelection = m_selectedOrganizationWorkspace.has_value();
  m_selectedOrganizationWorkspace = next;
  _followSelectionWithMembers(next);
  m_currentOrganizationInvite.reset();
  m_organizationWorkspaces = lists::markCurrent(m_organizationWorkspaces, next);
  if (next) {
    // A match makes an older notice out of date. Without a match the selection is just empty,
    // unless there was one before and the caller asked for invalidation; then the loaded mark goes
    // as well.
    m_organizationWorkspaceNotice.reset();
  } else if (hadSelection && invalidateLoadedStateOnMismatch) {
    _invalidateOrganizationWorkspaceSelection();
  }
  _markIfChanged(before);
}

bool OrganizationWorkspaceState::_acceptsTrustedOrganizationFallback(const UserInfo &userInfo,
                                                                     const QString &expectedContextId) {
  // All parts of the fallback have to tell the same story: the expected organization was
  // requested, the active id is the one in the user record, that record is personal, and the
  // reason is the known one. If organization A was expected but the fallback names B, the answer
  // is false.
  const UserIdentityContextFallback &fallback = userInfo.identityContextFallback();
  const QString expected = ip::normalizeContextId(expectedContextId);
  return fallback.didFallback() && isOrganizationIdentityContextId(expected) &&
         ip::normalizeContextId(fallback.requestedContextId()) == expected &&
         ip::normalizeContextId(fallback.activeContextId()) ==
             ip::normalizeContextId(userInfo.identityContext().contextId()) &&
         userInfo.identityContext().isPersonalWorkspace() &&
         ip::normalizeContextId(fallback.reason()) == kLastContextUnavailable;
}

// A looser test than _acceptsTrustedOrganizationFallback: it has no expected id to compare with
// and does not look at the active context. It asks whether the held user record reports a lost
// organization.
bool OrganizationWorkspaceState::_hasInvalidOrganizationFallback() const {
  const std::optional<UserInfo> &user = m_session.userInfo();
  if (!user) return false;
  const UserIdentityContextFallback &fallback = user->identityContextFallback();
  return fallback.didFallback() && isOrganizationIdentityContextId(fallback.requestedContextId()) &&
         ip::normalizeContextId(fallback.reason()) == kLastContextUnavailable;
}

void OrganizationWorkspaceState::_clearOrganizationWorkspaceState(bool notify) {
  // Moving the generation on first means that a list reply still on its way is no longer accepted
  // and cannot refill the state emptied here.
  m_request.next();
  const Shown before = _shown();
  m_members._resetOrganizationMemberState(false);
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
  _markIfChanged(before);
  // With notify false the change is marked but not announced. recoverRevokedOrganization uses this
  // because it goes on changing the state and ends in a load that announces.
  if (notify) announce();
}

async::Guard OrganizationWorkspaceState::_beginOrganizationWorkspaceOperation(bool showBlockingProgress) {
  m_request.next();
  const Shown before = _shown();
  // Assigned both ways on purpose: a load overtaken by the line above no longer owns the request
  // and will not end its own progress. Selecting a workspace passes false and so clears a flag
  // left by that load.
  m_isLoadingOrganizationWorkspaces = showBlockingProgress;
  m_organizationWorkspaceError.reset();
  _markIfChanged(before);
  announce();
  // The guard lets the caller find out later whether another request or operation has taken over
  // the progress flag.
  return m_request.guard();
}

void OrganizationWorkspaceState::_finishOrganizationWorkspaceError(const api::ApiException &error,
                                                                   bool markWorkspaceLoaded) {
  const Shown before = _shown();
  m_isLoadingOrganizationWorkspaces = false;
  m_isCreatingOrganizationInvite = false;
  // With true the failed attempt counts as loaded for this token, so an unforced load returns
  // early and does not repeat the failure. With false the next load asks again. The list and the
  // selection stay as they were.
  m_hasLoadedOrganizationWorkspaces = markWorkspaceLoaded;
  m_organizationWorkspacesLoadedToken = markWorkspaceLoaded ? m_session.sessionToken() : std::nullopt;
  m_organizationWorkspaceError = _formatOrganizationWorkspaceError(error);
  _markIfChanged(before);
  announce();
}

QString OrganizationWorkspaceState::_formatOrganizationWorkspaceError(const api::ApiException &error) {
  logApiException(QStringLiteral("organization workspace"), error);
  const QString message = error.message().trimmed();
  // The full error goes to the log. The user sees the service's own message, trimmed, unless it is
  // empty or technical; then a general text takes its place.
  if (message.isEmpty() || SessionState::_isTechnicalApiException(error)) {
    return QStringLiteral("单位服务暂不可用，请稍后重试");
  }
  return message;
}

// Milder than _clearOrganizationWorkspaceState: the entries stay in the list and lose their
// current mark, and a notice explains the loss. Dropping the loaded mark makes the next unforced
// load fetch again. The caller has to announce.
void OrganizationWorkspaceState::_invalidateOrganizationWorkspaceSelection() {
  const Shown before = _shown();
  m_selectedOrganizationWorkspace.reset();
  m_members._resetOrganizationMemberState(false);
  m_currentOrganizationInvite.reset();
  m_organizationWorkspaces = lists::markCurrent(m_organizationWorkspaces, std::nullopt);
  m_organizationWorkspaceNotice = QString::fromUtf16(kOrganizationUnavailableNotice);
  m_hasLoadedOrganizationWorkspaces = false;
  m_organizationWorkspacesLoadedToken.reset();
  _markIfChanged(before);
}

// Callers check first that the session's identity matches this workspace, as nothing here tests
// it. The list then counts as loaded for the current token, even if it was never fetched, and an
// open organization choice is closed.
void OrganizationWorkspaceState::_commitOrganizationWorkspace(const OrganizationWorkspace &workspace) {
  const Shown before = _shown();
  m_organizationWorkspaces = lists::upsert(m_organizationWorkspaces, workspace);
  m_selectedOrganizationWorkspace = workspace.copyWith(true);
  _followSelectionWithMembers(m_selectedOrganizationWorkspace);
  m_currentOrganizationInvite.reset();
  m_organizationWorkspaceError.reset();
  m_organizationWorkspaceNotice.reset();
  m_hasLoadedOrganizationWorkspaces = true;
  m_organizationWorkspacesLoadedToken = m_session.sessionToken();
  m_isLoadingOrganizationWorkspaces = false;
  m_requiresOrganizationChoice = false;
  _markIfChanged(before);
  announce();
}

// ---------------------------------------------------------------------------------------------
// Remembered choice

std::optional<QString> OrganizationWorkspaceState::_organizationChoicePreferenceKey() const {
  // The choice is kept per phone number, so two accounts on one device do not overwrite each
  // other. Without a number there is no key, and nothing is remembered.
  const QString phone = m_session.userInfo() ? m_session.userInfo()->phonenum().trimmed() : QString();
  if (phone.isEmpty()) return std::nullopt;
  return QString::fromLatin1(kOrganizationChoicePrefix) + phone;
}

// Nothing here reads the value under this older key. It is built so that saving or clearing a
// choice can remove the entry.
std::optional<QString> OrganizationWorkspaceState::_legacyOrganizationChoicePreferenceKey() const {
  const QString phone = m_session.userInfo() ? m_session.userInfo()->phonenum().trimmed() : QString();
  if (phone.isEmpty()) return std::nullopt;
  return QString::fromLatin1(kLegacyOrganizationChoicePrefix) + phone;
}

std::optional<QString> OrganizationWorkspaceState::_rememberedOrganizationContextId() const {
  const auto choiceKey = _organizationChoicePreferenceKey();
  if (!choiceKey) return std::nullopt;
  // Trimmed and lowercased, since the load compares the value with context ids and with the word
  // "personal". A blank value counts as no choice.
  const QString value = prefs().text(*choiceKey).trimmed().toLower();
  if (value.isEmpty()) return std::nullopt;
  return value;
}

QCoro::Task<> OrganizationWorkspaceState::_rememberOrganizationChoice(OrganizationWorkspace workspace) {
  // The user has chosen, so the open question is closed before the key is looked up. An account
  // without a phone number is released from the choice as well, although nothing is stored for it.
  if (assign(m_requiresOrganizationChoice, false)) markChanged();
  const auto choiceKey = _organizationChoicePreferenceKey();
  if (!choiceKey) co_return;
  const auto legacyKey = _legacyOrganizationChoicePreferenceKey();
  const QString value = ip::normalizeContextId(workspace.contextId());
  const async::Guard life = m_life.guard();
  co_await m_session._enqueueAuthPersistence([this, life, choiceKey, legacyKey, value, workspace]() -> QCoro::Task<> {
    // This runs when its turn in the queue comes, by which time the user may have signed out or
    // moved on. The conditions are therefore tested at the moment of writing. A login that is not
    // kept leaves no remembered choice.
    if (!life || !m_session.persistLogin() || !m_session.userInfo()) co_return;
    // Written only while the user is still in that workspace.
    if (m_session._normalizedCurrentIdentityContextId() != value ||
        !lists::workspaceMatchesValidIdentityContext(workspace, m_session.userInfo()->identityContext())) {
      co_return;
    }
    prefs().setText(*choiceKey, value);
    // The older entry goes only after the new one is written, so a write skipped above leaves both
    // as they were.
    if (legacyKey) prefs().remove(*legacyKey);
  });
}

// The keys come from the phone number in the user record, so call this while that record is still
// held. Without it there is no key and nothing is removed.
void OrganizationWorkspaceState::_clearRememberedOrganizationChoice() {
  if (const auto choiceKey = _organizationChoicePreferenceKey()) prefs().remove(*choiceKey);
  if (const auto legacyKey = _legacyOrganizationChoicePreferenceKey()) prefs().remove(*legacyKey);
}

// ---------------------------------------------------------------------------------------------
// Loading

QCoro::Task<> OrganizationWorkspaceState::loadOrganizationWorkspaces(bool force) {
  // Shows the personal entry at once, fetches the list, picks a target, switches identity if
  // needed, remembers the choice and then publishes the result in one step. Each wait may let
  // another request or switch in, so acceptance is tested again after it.
  const async::Guard life = m_life.guard();
  if (m_session.status() != AuthStatus::authenticated || !m_session.sessionToken() || !m_session.userInfo()) {
    _clearOrganizationWorkspaceState(true);
    co_return;
  }
  // The loaded mark counts only with the token it was made for. After a new sign-in the tokens
  // differ and the list is fetched again, even without force.
  if (!force && m_hasLoadedOrganizationWorkspaces && m_organizationWorkspacesLoadedToken == m_session.sessionToken()) {
    co_return;
  }

  const OrganizationWorkspaceRequestSnapshot request = _beginOrganizationWorkspaceRequest(m_session.sessionToken());
  // The context the reply must still fit. It changes once below, after this request's own switch.
  QString expected = request.expectedContextId;

  const OrganizationWorkspace personal =
      OrganizationWorkspace::personal(m_session.userInfo()->identityContext().isPersonalWorkspace());
  const Shown before = _shown();
  // The personal workspace is available without the service, so it is put in the list before the
  // request. If the session is already personal it is also selected now, and pages have something
  // to show while waiting.
  m_organizationWorkspaces = lists::withPersonalWorkspace(m_organizationWorkspaces, personal);
  if (personal.isCurrent()) {
    m_selectedOrganizationWorkspace = personal;
    m_organizationWorkspaces = lists::markCurrent(m_organizationWorkspaces, personal);
  }
  m_isLoadingOrganizationWorkspaces = true;
  m_organizationWorkspaceError.reset();
  _markIfChanged(before);
  announce();

  // Names the step in progress, so that a failure is recorded with the place where it happened.
  QString stage;
  std::exception_ptr failure;
  try {
    stage = QStringLiteral("list_workspaces");
    const Json reply = co_await organizationApi(request.session.token).listOrganizationWorkspaces();
    if (request && _acceptsOrganizationWorkspaceRequest(request, expected)) {
      stage = QStringLiteral("parse_workspace_snapshot");
      // A copy, because the session can replace its user record during the waits below.
      const UserIdentityContext context = m_session.userInfo()->identityContext();
      const auto snapshot = OrganizationWorkspaceSnapshot::fromJson(reply, m_session.currentIdentityContextId(), &context);
      const QList<OrganizationWorkspace> listed = lists::withPersonalWorkspace(snapshot.workspaces(), personal);
      const auto matching = lists::findMatching(listed, context);
      // The organization the session is in now, if the new list still has it. While it is set,
      // none of the fallback signs below can apply.
      const std::optional<OrganizationWorkspace> held =
          (matching && !matching->isPersonal()) ? matching : std::nullopt;
      // The choice depends on the organizations that can be entered. The personal entry and
      // unavailable ones do not count.
      QList<OrganizationWorkspace> available;
      for (const OrganizationWorkspace &entry : listed) {
        if (!entry.isPersonal() && entry.isAvailable()) available.append(entry);
      }

      stage = QStringLiteral("read_remembered_workspace");
      const std::optional<QString> remembered = _rememberedOrganizationContextId();
      if (_acceptsOrganizationWorkspaceRequest(request, expected)) {
        // The remembered organization has gone from the list and the session is in no listed
        // organization. A remembered "personal" is not an organization id and so is never stale.
        const bool staleRemembered = remembered && isOrganizationIdentityContextId(*remembered) &&
                                     !lists::findByContextId(listed, *remembered) && !held;
        // The notice text is an input here as well as something to show: a notice with this phrase
        // counts as a fallback. Whoever rewords the notices has to keep the phrase in step.
        bool fellBack = !held && (snapshot.invalidSavedOrganization() || _hasInvalidOrganizationFallback() ||
                                  (m_organizationWorkspaceNotice &&
                                   m_organizationWorkspaceNotice->contains(QStringLiteral("当前单位已不可用"))) ||
                                  staleRemembered);
        // The order decides. With one available organization and a personal identity, that
        // organization is the target and a switch follows. With two, the service's current one
        // comes first, then the held one, then a remembered "personal"; if none fits, target stays
        // empty and the user has to choose.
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
        // A switch is needed only when the session is not yet in the target, for instance when a
        // single organization is picked from the personal context.
        if (target && !target->matchesIdentityContext(&m_session.userInfo()->identityContext())) {
          stage = QStringLiteral("switch_workspace_identity");
          co_await m_identity.switchIdentityContext(target->contextId());
          if (!life) co_return;
          // The switch has changed the session's context. Compared with the id from the start,
          // this request would reject its own result, so the expected id is read again. A later
          // request still ends this one through its guard.
          expected = m_session._normalizedCurrentIdentityContextId();
          proceed = _acceptsOrganizationWorkspaceRequest(request, expected);
        }
        if (proceed) {
          const std::optional<UserInfo> &user = m_session.userInfo();
          // A switch that returns is no proof of arrival. If the identity does not match the
          // target, the target is dropped and the load is handled as a fallback.
          if (target && (!user || !lists::workspaceMatchesValidIdentityContext(*target, user->identityContext()))) {
            fellBack = true;
            target.reset();
          }
          // With two or more organizations and no target the user must choose. With two available
          // and a failed switch, for example, both the choice and the fallback notice appear.
          const bool required = available.size() >= 2 && !target;
          if (_acceptsOrganizationWorkspaceRequest(request, expected)) {
            // An organization target is remembered and a fallback clears the remembered one. A
            // personal target without a fallback leaves the stored choice alone.
            if (target && !target->isPersonal()) {
              stage = QStringLiteral("remember_workspace_choice");
              co_await _rememberOrganizationChoice(*target);
              if (!life) co_return;
              proceed = _acceptsOrganizationWorkspaceRequest(request, expected);
            } else if (fellBack) {
              _clearRememberedOrganizationChoice();
              proceed = _acceptsOrganizationWorkspaceRequest(request, expected);
            }
            if (proceed) {
              // There is no wait from here to announce(), so listeners get the list, selection,
              // notice and flags as one consistent state.
              const Shown settling = _shown();
              m_organizationWorkspaces = lists::markCurrent(listed, target);
              m_selectedOrganizationWorkspace =
                  target ? std::optional<OrganizationWorkspace>(target->copyWith(true)) : std::nullopt;
              _followSelectionWithMembers(m_selectedOrganizationWorkspace);
              m_currentOrganizationInvite.reset();
              m_organizationWorkspaceNotice =
                  fellBack ? std::optional<QString>(QString::fromUtf16(kFallbackToPersonalNotice)) : std::nullopt;
              m_organizationWorkspaceError.reset();
              m_hasLoadedOrganizationWorkspaces = true;
              m_organizationWorkspacesLoadedToken = m_session.sessionToken();
              m_isLoadingOrganizationWorkspaces = false;
              // Set here because _rememberOrganizationChoice may have cleared the flag above; this
              // is the final value.
              m_requiresOrganizationChoice = required;
              _markIfChanged(settling);
              announce();
            }
          }
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // After dispose() nothing below may touch the state, not even to record the failure.
  if (!life) co_return;
  // A failure is shown only if this request still counts. Otherwise a newer request or another
  // identity decides what the user sees.
  if (failure && _acceptsOrganizationWorkspaceRequest(request, expected)) {
    recordLocalFailure(m_clock, key(kOrganizationFailureKey), stage, failure);
    if (_acceptsOrganizationWorkspaceRequest(request, expected)) {
      const Failure f = classify(failure);
      if (f.isApi()) {
        _finishOrganizationWorkspaceError(*f.api, true);
      } else {
        _finishOrganizationWorkspaceError(api::ApiException(QStringLiteral("单位信息加载失败，请稍后重试"), 0), true);
      }
    }
  }
  // Catches a request that ended without settling, for example because the identity changed while
  // it waited. Progress ends and the loaded mark is removed, so the next load fetches again. If a
  // newer request has started, the flag belongs to that one and is left alone.
  if (_ownsOrganizationWorkspaceRequest(request) && m_isLoadingOrganizationWorkspaces) {
    const Shown ending = _shown();
    m_isLoadingOrganizationWorkspaces = false;
    m_hasLoadedOrganizationWorkspaces = false;
    m_organizationWorkspacesLoadedToken.reset();
    _markIfChanged(ending);
    announce();
  }
}

// ---------------------------------------------------------------------------------------------
// Entering a workspace

QCoro::Task<bool> OrganizationWorkspaceState::_activateOrganizationWorkspace(OrganizationWorkspace workspace,
                                                                             bool operationAlreadyStarted) {
  // Returns true once the workspace is committed and false when this object was disposed or
  // another switch won. Other outcomes throw, mostly after the error has been put in the state.
  const async::Guard life = m_life.guard();
  if (m_session.status() != AuthStatus::authenticated || !m_session.sessionToken() || !m_session.userInfo()) {
    throw api::AuthException(kit::texts::signInAgain());
  }
  // Joining and creating have already begun an operation. A second one would end their guard and
  // hide the progress they show.
  if (!operationAlreadyStarted) _beginOrganizationWorkspaceOperation(false);

  bool invalidated = false;
  std::exception_ptr failure;
  try {
    // The session is already in this workspace, so no switch is needed and the selection can be
    // committed at once.
    if (lists::workspaceMatchesValidIdentityContext(workspace, m_session.userInfo()->identityContext())) {
      _commitOrganizationWorkspace(workspace);
      co_return true;
    }
    co_await m_identity.switchIdentityContext(workspace.contextId());
    if (!life) co_return false;
    // Another switch took over meanwhile: it owns the outcome.
    if (m_session._normalizedCurrentIdentityContextId() != ip::normalizeContextId(workspace.contextId())) {
      co_return false;
    }
    const std::optional<UserInfo> &user = m_session.userInfo();
    // The id is right at this point, but the refreshed context must also be valid and match the
    // workspace before it is committed.
    if (user && lists::workspaceMatchesValidIdentityContext(workspace, user->identityContext())) {
      _commitOrganizationWorkspace(workspace);
      co_return true;
    }
    _invalidateOrganizationWorkspaceSelection();
    // Tells the handler below not to mark the list as loaded. Marking it would undo the
    // invalidation and keep the next unforced load from fetching a new list.
    invalidated = true;
    throw api::ApiException(QStringLiteral("工作区身份已失效，请重新选择"), 403);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!life) std::rethrow_exception(failure);
  const Failure f = classify(failure);
  if (f.isApi()) {
    _finishOrganizationWorkspaceError(*f.api, !invalidated);
    // API errors reach the caller unchanged. Other failures are replaced by a general API error,
    // so callers can handle both in one way.
    std::rethrow_exception(failure);
  }
  const api::ApiException replacement(QStringLiteral("进入单位失败，请稍后重试"), 0);
  _finishOrganizationWorkspaceError(replacement, true);
  throw replacement;
}

QCoro::Task<> OrganizationWorkspaceState::selectOrganizationWorkspace(OrganizationWorkspace workspace) {
  const async::Guard life = m_life.guard();
  if (!workspace.isValid()) throw api::ApiException(QStringLiteral("暂时无法进入这个工作区，请刷新后重试"), 0);
  co_await _activateOrganizationWorkspace(workspace);
  if (!life) co_return;
  // The result of the activation is not needed: if another switch won, the check inside the queued
  // write finds a different identity and stores nothing. The committed selection is preferred to
  // the copy the caller passed.
  co_await _rememberOrganizationChoice(m_selectedOrganizationWorkspace ? *m_selectedOrganizationWorkspace : workspace);
}

// ---------------------------------------------------------------------------------------------
// Joining, creating and recovering

QCoro::Task<OrganizationWorkspace> OrganizationWorkspaceState::joinOrganizationWorkspace(QString inviteCode) {
  co_return co_await _joinOrCreate(false, std::move(inviteCode));
}

QCoro::Task<OrganizationWorkspace> OrganizationWorkspaceState::createOrganizationWorkspace(QString name) {
  co_return co_await _joinOrCreate(true, std::move(name));
}

QCoro::Task<OrganizationWorkspace> OrganizationWorkspaceState::_joinOrCreate(bool create, QString input) {
  // Blank input is refused before the operation begins, so no progress is left on screen and a
  // running load is not cancelled.
  const QString value = input.trimmed();
  if (value.isEmpty()) {
    throw api::ApiException(create ? QStringLiteral("请输入单位名称") : QStringLiteral("请输入邀请码"), 0);
  }
  // This guard answers a narrower question than session below: whether the progress shown is still
  // this operation's own.
  const async::Guard operation = _beginOrganizationWorkspaceOperation(true);
  // A sign-out or account switch meanwhile cleared the organization state: nothing left to settle.
  const async::Guard session = m_life.guard() & m_session.guard();

  std::exception_ptr failure;
  try {
    const AccountApi api = organizationApi(m_session.sessionToken());
    Json reply;
    if (create) {
      reply = co_await api.createOrganizationWorkspace(value);
    } else {
      reply = co_await api.joinOrganizationWorkspace(value);
    }
    const OrganizationWorkspace workspace = OrganizationWorkspaceMutation::fromJson(reply).workspace();
    // The service has already joined or created the organization, so the caller receives it even
    // though the local state now belongs to another session.
    if (!session) co_return workspace;
    if (!workspace.isValid()) {
      throw api::ApiException(create ? QStringLiteral("单位已创建，但暂时无法进入，请稍后重试")
                                     : QStringLiteral("已加入单位，但暂时无法进入，请稍后重试"),
                              0);
    }
    // From here the organization exists. Failing to enter it starts a recovery instead of
    // reporting that joining or creating failed.
    bool entered = false;
    bool enterFailed = false;
    try {
      entered = co_await _activateOrganizationWorkspace(workspace, true);
    } catch (const api::ApiException &) {
      // co_await is not allowed inside a catch handler, so a flag carries the result to the
      // recovery below. Once activation has begun it turns other failures into ApiException, so
      // they arrive here too.
      enterFailed = true;
    }
    if (!session) co_return workspace;
    if (enterFailed) {
      co_await _recoverCommittedOrganizationWorkspace(
          workspace, create ? QStringLiteral("单位已创建，正在恢复工作区，请稍候。")
                            : QStringLiteral("已加入单位，正在恢复工作区，请稍候。"));
      if (!session) co_return workspace;
    } else if (!entered && operation && m_isLoadingOrganizationWorkspaces) {
      // Another identity switch took over while entering: end the progress this operation began,
      // so the gate does not wait for a result that will never come.
      m_isLoadingOrganizationWorkspaces = false;
      markChanged();
      announce();
    }
    // The recovery may end in another workspace or in none. Only a selection of the new
    // organization is remembered.
    if (m_selectedOrganizationWorkspace && m_selectedOrganizationWorkspace->isSameOrganization(workspace)) {
      co_await _rememberOrganizationChoice(*m_selectedOrganizationWorkspace);
    }
    co_return workspace;
  } catch (...) {
    failure = std::current_exception();
  }
  // The state was cleared for another session, so the error goes to the caller without being shown
  // there.
  if (!session) std::rethrow_exception(failure);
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

QCoro::Task<> OrganizationWorkspaceState::_recoverCommittedOrganizationWorkspace(OrganizationWorkspace committed,
                                                                                 QString notice) {
  // Runs after the service accepted a join or creation that could not be entered. It fetches the
  // list, works out where the session really is and settles on that. A failed request is logged
  // and not thrown, since the organization itself already exists.
  const async::Guard life = m_life.guard();
  const async::Guard session = life & m_session.guard();
  const Shown before = _shown();
  m_organizationWorkspaceNotice = notice;
  m_organizationWorkspaceError.reset();
  m_isLoadingOrganizationWorkspaces = true;
  _markIfChanged(before);
  announce();

  // Starting values in case the request fails: the known list with the new organization added, and
  // the present selection.
  QList<OrganizationWorkspace> list = lists::merge(m_organizationWorkspaces, committed);
  std::optional<OrganizationWorkspace> candidate = m_selectedOrganizationWorkspace;
  try {
    const Json reply = co_await organizationApi(m_session.sessionToken()).listOrganizationWorkspaces();
    if (!session) co_return;
    const UserIdentityContext context =
        m_session.userInfo() ? m_session.userInfo()->identityContext() : UserIdentityContext();
    const auto snapshot = OrganizationWorkspaceSnapshot::fromJson(reply, m_session.currentIdentityContextId(), &context);
    // The listed entry is preferred to the one from the join or create reply. If the list does not
    // have it yet, the reply's entry is kept and merged in, so the organization stays visible.
    const OrganizationWorkspace target = snapshot.matchingOrganization(committed).value_or(committed);
    list = lists::merge(lists::withPersonalWorkspace(snapshot.workspaces(),
                                                     OrganizationWorkspace::personal(context.isPersonalWorkspace())),
                        target);
    candidate = snapshot.current();
    // The service already treats the organization as current while the local user record may lag
    // behind. The pending context is set first, then the user is fetched for it. The candidate is
    // emptied until the fetched identity confirms the organization.
    if (snapshot.current() && snapshot.current()->isSameOrganization(target)) {
      m_identity._setPendingIdentityContext(target.contextId());
      co_await m_session.fetchUserInfo(target.contextId());
      if (!session) co_return;
      candidate.reset();
      const std::optional<UserInfo> &user = m_session.userInfo();
      if (user && lists::workspaceMatchesValidIdentityContext(target, user->identityContext())) {
        candidate = target.copyWith(true);
      }
    } else if (m_session.userInfo() && target.matchesIdentityContext(&m_session.userInfo()->identityContext())) {
      candidate = target.copyWith(true);
    }
  } catch (...) {
    qCDebug(lcAuthProvider).noquote() << "organization recovery list failed: "
                                      << classify(std::current_exception()).typeName;
    if (!life) co_return;
    // Without a list the session's identity is the remaining evidence. If it already matches the
    // new organization, that one becomes the candidate.
    if (m_session.userInfo() && committed.matchesIdentityContext(&m_session.userInfo()->identityContext())) {
      candidate = committed.copyWith(true);
    }
  }
  if (!session) co_return;
  const std::optional<UserInfo> &user = m_session.userInfo();
  // The last test for every path above, including the selection held from before: a candidate the
  // session is not in is dropped, and nothing is selected.
  if (candidate && (!user || !lists::workspaceMatchesValidIdentityContext(*candidate, user->identityContext()))) {
    candidate.reset();
  }
  const Shown settling = _shown();
  m_organizationWorkspaces = lists::markCurrent(list, candidate);
  m_selectedOrganizationWorkspace = candidate;
  _followSelectionWithMembers(candidate);
  m_currentOrganizationInvite.reset();
  m_organizationWorkspaceError.reset();
  // The notice that the workspace is being restored goes only when the user has arrived there.
  // Otherwise it stays beside whatever was settled on.
  if (candidate && candidate->isSameOrganization(committed)) m_organizationWorkspaceNotice.reset();
  m_hasLoadedOrganizationWorkspaces = true;
  m_organizationWorkspacesLoadedToken = m_session.sessionToken();
  m_isLoadingOrganizationWorkspaces = false;
  _markIfChanged(settling);
  announce();
}

QCoro::Task<> OrganizationWorkspaceState::recoverRevokedOrganization(QString unitId) {
  // A late or repeated report about an organization that is no longer selected does nothing.
  if (!m_selectedOrganizationWorkspace || m_selectedOrganizationWorkspace->id() != unitId ||
      !m_session.sessionToken()) {
    co_return;
  }
  // A copy, because clearing the state further down empties the selection.
  const OrganizationWorkspace revoked = *m_selectedOrganizationWorkspace;
  // Replies from requests of the old session are no longer accepted. This has to come before the
  // snapshot below, whose guard would otherwise be out of date at once.
  m_session._invalidateAuthRequestSession();
  // Each step below runs only while this new session and its token hold.
  const SessionState::Snapshot session{m_life.guard() & m_session.guard(), m_session.sessionToken()};
  m_identity.resetLoadState();
  // The lost organization is taken out of the held user record now, so it is not offered as a
  // context while the fetches below are running.
  if (const std::optional<UserInfo> &user = m_session.userInfo()) {
    QList<UserIdentityContext> remaining;
    for (const UserIdentityContext &context : user->availableContexts()) {
      if (!revoked.matchesIdentityContext(&context)) remaining.append(context);
    }
    UserInfo::Changes changes;
    changes.availableContexts = remaining;
    m_session.replaceUserRecord(user->copyWith(changes), m_session.identityContextReady());
  }
  _clearOrganizationWorkspaceState(false);
  // The requests that follow are for the personal context, so it is set as pending before any of
  // them starts.
  m_identity._setPendingIdentityContext(QStringLiteral("personal"));
  _clearRememberedOrganizationChoice();

  if (!session || !m_session.isCurrent(session)) co_return;
  // The order is to store the snapshot, fetch the user, refresh the contexts and then load the
  // list. A sign-out or another session during any of these waits ends the chain at the next
  // check.
  co_await m_session._persistCurrentUserInfoSnapshot(QStringLiteral("personal"), session);
  if (!session || !m_session.isCurrent(session)) co_return;
  co_await m_session.fetchUserInfo(QStringLiteral("personal"));
  if (!session || !m_session.isCurrent(session)) co_return;
  co_await m_identity.refreshIdentityContexts(QStringLiteral("personal"));
  if (!session || !m_session.isCurrent(session)) co_return;
  // Forced, so that a load completed by someone else during the steps above does not count as this
  // one.
  co_await loadOrganizationWorkspaces(true);
}

// ---------------------------------------------------------------------------------------------
// Invitation

QCoro::Task<OrganizationInvite> OrganizationWorkspaceState::createCurrentOrganizationInvite() {
  // Unlike the operations above, this does not move the request generation on, so a list load
  // already running is not cancelled. It has its own progress flag.
  const async::Guard life = m_life.guard();
  if (!_hasSelectedOrganization()) throw api::ApiException(QStringLiteral("请先选择一个单位"), 0);
  // Read before the wait, so the request names the organization that was selected when the user
  // asked, even if the selection changes meanwhile.
  const QString unitId = m_selectedOrganizationWorkspace->id();
  const Shown before = _shown();
  m_isCreatingOrganizationInvite = true;
  m_organizationWorkspaceError.reset();
  _markIfChanged(before);
  announce();
  std::exception_ptr failure;
  try {
    const Json reply = co_await organizationApi(m_session.sessionToken()).createOrganizationInvite(unitId);
    const OrganizationInvite invite = OrganizationInvite::fromJson(reply);
    // Thrown inside the try block, so an unusable reply ends the progress and shows its error in
    // the same way as a failed request.
    if (!invite.isValid()) throw api::ApiException(QStringLiteral("邀请码生成失败，请稍后重试"), 0);
    // The invitation exists, so the caller still gets it; after dispose() it is just not stored.
    if (!life) co_return invite;
    const Shown creating = _shown();
    m_currentOrganizationInvite = invite;
    m_isCreatingOrganizationInvite = false;
    _markIfChanged(creating);
    announce();
    co_return invite;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!life) std::rethrow_exception(failure);
  const Shown failing = _shown();
  m_isCreatingOrganizationInvite = false;
  const Failure f = classify(failure);
  if (f.isApi()) {
    // The state holds the text meant for the user, while the caller receives the original
    // exception with its details.
    m_organizationWorkspaceError = _formatOrganizationWorkspaceError(*f.api);
    _markIfChanged(failing);
    announce();
    std::rethrow_exception(failure);
  }
  m_organizationWorkspaceError = QStringLiteral("邀请码生成失败，请稍后重试");
  _markIfChanged(failing);
  announce();
  throw api::ApiException(QStringLiteral("邀请码生成失败，请稍后重试"), 0);
}

}  // namespace veltro::account
