// The AI chat's conversation engine.

#include "chat/controllers/ai_chat_screen_state.h"

#include "chat/controllers/ai_chat_reply_reading.h"
#include "chat/models/ai_chat_workflow_hydration.h"

#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "foundation/log/logging.h"
#include "chat/models/ai_chat_attachments.h"
#include "chat/models/ai_chat_text.h"
#include "files/providers/upload_provider.h"

#include <QLoggingCategory>
#include <QRegularExpression>

namespace veltro::chat {

Q_LOGGING_CATEGORY(lcAiChat, "AiChat")

namespace {

// Shown, focused or not: a desktop window behind another program is still read.
bool isForeground(AiChatLifecycleState state) {
  return state == AiChatLifecycleState::resumed || state == AiChatLifecycleState::inactive;
}

}  // namespace

account::AuthStatus AiChatAccount::effectiveStatus() const {
  // An explicit status wins even when it disagrees with the token. Without one, a token made only
  // of spaces counts as signed out.
  if (status) return *status;
  return token && !token->trimmed().isEmpty() ? account::AuthStatus::authenticated : account::AuthStatus::unauthenticated;
}

AiChatScreenState::AiChatScreenState(QObject *parent) : QObject(parent) {
  m_voice.m_voiceBetaHintTimer.setSingleShot(true);
  m_voice.m_voiceBetaHintTimer.setInterval(std::chrono::seconds(3));
  connect(&m_voice.m_voiceBetaHintTimer, &QTimer::timeout, this, [this] {
    // The hint may already have been hidden when the timer fires; then nothing changed and nothing
    // is announced.
    if (m_disposed || !m_voice.m_isVoiceBetaHintVisible) return;
    m_voice.m_isVoiceBetaHintVisible = false;
    notify();
  });
  connect(&m_voice.m_voiceController, &VoiceStateController::changed, this, [this] {
    if (!m_disposed) notify();
  });
  // The sidebar marks the session shown: one opened, started or restored is published at once
  // (the list itself is published when it loads).
  connect(this, &AiChatScreenState::changed, this, [this] {
    // Comparing with the id last published keeps the sidebar rows from being rebuilt on every
    // changed().
    if (m_sidebar && !m_disposed && m_sidebar->currentSessionId() != m_activeSessionId) publishSidebar();
  });
}

AiChatScreenState::~AiChatScreenState() {
  // Detached first, so the sidebar is not left with a pointer to a destroyed host.
  if (m_sidebar) m_sidebar->attach(nullptr);
  m_disposed = true;
  m_turns.m_resumeTimer.stop();
  m_turns.m_turnPollTimer.stop();
  m_turns.m_silenceTimer.stop();
  m_turns.m_playbackTimer.stop();
  m_voice.m_voiceBetaHintTimer.stop();
  m_voice.m_voiceRecordingCountdownTimer.stop();
  m_voice.m_voicePlaybackFallbackTimer.stop();
  m_voice._disposeVoiceBridge();
  // An unfinished turn stays recorded for the next start; its coroutines must not run on.
  if (m_turns.m_isSending || m_turns.m_isStreaming) {
    m_turns.m_isSending = false;
    m_turns.m_isStreaming = false;
  }
  // Written while the messages and the turn's ids are still in place, before the stream and the
  // requests are torn down.
  _persistLocalChatSnapshot();
  m_workflows._cancelWorkflowTracking();
  m_workflows._cancelRegistrationTimers();
  // The generations move on before anything is cancelled, so a coroutine woken by the cancellation
  // already finds its guard stale.
  m_identity.next();
  m_streamGeneration.next();
  m_turns.m_stream.reset();
  m_scope.cancelAll();
  m_workflows.m_artifactService.reset();
}

bool AiChatScreenState::inForeground() const { return isForeground(m_lifecycleState); }

ChatApi AiChatScreenState::api() {
  // Takes the token as it is at the call, so an object kept across an identity change would go on
  // using the old one.
  return ChatApi(api::ApiService(m_account.token, api::ApiService::_normalizeBaseUrl()), m_scope);
}

bool AiChatScreenState::hasToken() const { return m_account.token && !m_account.token->trimmed().isEmpty(); }

const ChatMessage *AiChatScreenState::messageById(const QString &id) const {
  // The pointer leads into m_messages and holds only until that list changes.
  for (const ChatMessage &m : m_messages) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

ChatMessage *AiChatScreenState::mutableMessage(const QString &id) {
  // An unset id, such as an empty m_streamingMessageId, must not match a message.
  if (id.isEmpty()) return nullptr;
  for (ChatMessage &m : m_messages) {
    if (m.id != id) continue;
    // Use messageById() for plain reading: this call marks the message as changed even if the
    // caller then leaves it alone.
    m.touch();  // whoever asks for it changes it
    return &m;
  }
  return nullptr;
}

// ---- account and identity ----

void AiChatScreenState::setAccount(const AiChatAccount &account) {
  // Trimmed before any comparison, so "a " and "a" are the same context and cause no identity
  // change.
  AiChatAccount next = account;
  next.contextId = next.contextId.trimmed();
  // The first account has no earlier conversation to end, so the snapshot is restored without
  // moving the identity generation on.
  if (!m_hasAccount) {
    m_hasAccount = true;
    m_account = next;
    m_activeContextId = next.contextId;
    m_identityContextGuard = {next.contextId, m_identity.current()};
    _restoreLocalChatSnapshot();
    notify();
    return;
  }
  if (next == m_account) return;
  // sameIdentity() compares the token too: a new token for the same user and context takes the
  // full path through _changeIdentityContext().
  if (next.sameIdentity(m_account)) {  // a status or workspace label changed
    m_account = next;
    notify();
  } else {
    _changeIdentityContext(next);
  }
  // Signed in while a question waited (and no dialog of the chat will send it when it closes).
  if (!m_isOpeningLogin && _hasPendingLoginMessage()) async::runDetached(lcAiChat, _sendPendingLoginMessage());
}

AiChatWorkspaceMetadata AiChatScreenState::_workspaceMetadataForContext(const QString &contextId) const {
  const QString context = contextId.trimmed();
  const QString workspaceContext = m_account.workspaceContextId.trimmed();
  // The check for empty matters: without it an empty context would match an account that has no
  // workspace context and take its name.
  if (!context.isEmpty() && context == workspaceContext) {
    const QString name = m_account.workspaceName.trimmed();
    return {m_account.workspaceId.trimmed(), name.isEmpty() ? QStringLiteral("单位") : name};
  }
  // Example: "personal:7" that is not the workspace context gives the id "personal:7" with this
  // label. Any other context keeps its own id and takes the organization's name.
  if (context == u"personal" || context.startsWith(u"personal:")) return {context, QStringLiteral("个人")};
  return {context, m_account.organizationDisplayName.trimmed()};
}

// ---- the sign-in prompt ----

void AiChatScreenState::attachPendingSend(AiChatPendingSendController *pendingSend) {
  // A replaced controller must no longer drive this chat. Passing nullptr leaves the chat without
  // one.
  if (m_pendingSend) disconnect(m_pendingSend, nullptr, this, nullptr);
  m_pendingSend = pendingSend;
  if (!m_pendingSend) return;
  connect(m_pendingSend, &AiChatPendingSendController::changed, this, [this] {
    _followOpenRequest();
    notify();
  });
  _followOpenRequest();  // a request made before the chat was shown
}

void AiChatScreenState::_followOpenRequest() {
  if (!m_pendingSend || m_disposed) return;
  const std::optional<AiChatPendingSendController::OpenRequest> &request = m_pendingSend->openRequest();
  // The counter, not the session id, tells a new request from a handled one, so the same session
  // can be asked for again.
  if (!request || request->counter == m_handledOpenRequest) return;
  // A session picked while another one loads (the entry session, say) opens once that one is in.
  if (m_isLoadingCloudSession) return;
  // Marked before the opening starts, because a changed() from the controller during the load
  // would otherwise start it a second time. The early return above leaves the counter unmarked, so
  // that request still counts as new at the next call.
  m_handledOpenRequest = request->counter;
  async::runDetached(lcAiChat, m_branches._openCloudSession(request->sessionId));
}

bool AiChatScreenState::_hasPendingLoginMessage() const { return m_pendingSend && m_pendingSend->pendingPrompt(); }

bool AiChatScreenState::_pendingLoginAuthenticationInProgress() const {
  const account::AuthStatus status = m_account.effectiveStatus();
  // An unknown status counts as in progress: neither a dialog nor a send starts until it is
  // settled.
  return status == account::AuthStatus::unknown || status == account::AuthStatus::authenticating;
}

bool AiChatScreenState::_pendingLoginNeedsAuthentication() const {
  // False here does not mean signed in, only that no dialog is due now. _sendPendingLoginMessage()
  // therefore tests both conditions.
  if (_pendingLoginAuthenticationInProgress()) return false;
  return !(m_account.effectiveStatus() == account::AuthStatus::authenticated && hasToken());
}

QCoro::Task<> AiChatScreenState::_openLogin() {
  if (m_isOpeningLogin || _pendingLoginAuthenticationInProgress() || m_disposed) co_return;
  if (_pendingLoginNeedsAuthentication() && m_loginOpener) {
    // The chat may be destroyed while the dialog is open; after the wait no member may be touched
    // until the guard has been checked.
    const async::Guard alive(this);
    // Blocks a second dialog, and keeps setAccount() from sending the waiting question while this
    // one is open.
    m_isOpeningLogin = true;
    notify();
    try {
      co_await m_loginOpener();
    } catch (...) {
      qCDebug(lcAiChat) << "AiChat: sign-in dialog failed:" << async::exceptionMessage(std::current_exception());
    }
    if (!alive) co_return;
    m_isOpeningLogin = false;
    notify();
  }
  // Runs however the dialog ended. After a cancelled sign-in the checks there leave the prompt in
  // the queue.
  co_await _sendPendingLoginMessage();
}

QCoro::Task<> AiChatScreenState::_sendPendingLoginMessage() {
  if (m_disposed || m_sendingPendingLogin || !_hasPendingLoginMessage()) co_return;
  if (_pendingLoginNeedsAuthentication() || _pendingLoginAuthenticationInProgress()) co_return;
  // The prompt is taken only after all these checks, so a busy chat leaves it queued instead of
  // losing it.
  if (m_turns.m_isSending || m_turns.m_isStreaming || m_isLoadingCloudSession) co_return;
  const std::optional<AiChatPendingSendController::PendingPrompt> prompt = m_pendingSend->takePendingPrompt();
  if (!prompt) co_return;
  const async::Guard alive(this);
  // The send suspends, and setAccount() or _openLogin() may come here again in the meantime; the
  // flag turns them away.
  m_sendingPendingLogin = true;
  co_await m_turns._sendMessage(prompt->text, prompt->capabilityId);
  if (alive) m_sendingPendingLogin = false;
}

void AiChatScreenState::_handleComposerChanged(const QString &text) {
  // While a question waits for sign-in, editing the composer rewrites it, so what is sent later is
  // the latest text.
  if (_hasPendingLoginMessage()) m_pendingSend->replacePendingText(text);
  notify();
}

bool AiChatScreenState::_acceptsIdentityContextRequest(const AiChatIdentityContextRequest &request) const {
  if (m_disposed || m_closingForUpdate) return false;
  // The generation alone would catch an identity change; the context id must match as well. During
  // closing for an update every request is refused, so late replies are dropped.
  return m_identityContextGuard.accepts(request) && _currentIdentityContextId() == request.contextId;
}

void AiChatScreenState::_changeIdentityContext(const AiChatAccount &account) {
  // The turn of the old context ends there: its answer keeps what arrived and says why it stopped,
  // and the old context's snapshot records that; nothing of it reaches the new context.
  if (!m_turns.m_streamingMessageId.isEmpty() &&
      (m_turns.m_isSending || m_turns.m_isStreaming || m_turns._hasResumableTurn())) {
    // The transport stops first so that no late chunk lands behind the error text. The turn
    // tracking is cleared before the snapshot below, which records a turn only while
    // _hasResumableTurn() holds.
    m_turns._stopStreamTransport();
    m_turns._appendErrorToMessage(QStringLiteral("身份已变化，请重新发送。"));
    m_turns._clearActiveTurnTracking();
    m_turns.m_streamingMessageId.clear();
  }
  // Must run before m_account and m_activeContextId are replaced: snapshotKey() is built from
  // both, and the old messages would otherwise be stored under the new identity's key.
  _persistLocalChatSnapshot();

  m_voice.m_voiceIdentityRequest.reset();
  m_voice._resetVoiceForIdentityContext();
  m_inlineEdit._cancelInlineMessageEdit();  // while the old context's queue still holds its uploads
  m_attachments._clearArchiveManagerModeContext();
  m_identity.next();  // every coroutine of the old identity returns without touching anything
  m_turns._stopStreamTransport();
  // Ends the requests made with the old token. The same scope is then reset because api() hands it
  // to the calls of the new identity as well.
  m_scope.cancelAll();
  m_scope.reset();
  m_account = account;
  m_account.contextId = m_account.contextId.trimmed();
  m_activeContextId = m_account.contextId;
  // Built after m_identity.next(), so it carries the new generation: a request made under
  // generation 4 is refused once the guard holds 5.
  m_identityContextGuard = {m_activeContextId, m_identity.current()};
  // Empties the conversation before the restore below, which may find no snapshot and then assigns
  // nothing.
  _resetConversation();
  m_actions.m_pendingChatActions.clear();
  m_actions.m_resolvingChatActionIds.clear();
  m_branches.m_archivingSessionIds.clear();
  m_actions.m_aiCapabilities.reset();
  m_actions.m_selectedCapabilityId.clear();
  m_branches.m_cloudSessions.clear();
  _restoreLocalChatSnapshot();
  notify();
  Q_EMIT sessionsChanged();
  async::runDetached(lcAiChat, m_attachments._refreshChatAttachmentHistory());
}

void AiChatScreenState::_resetConversation() {
  // Clears what belongs to one conversation and leaves the account, the session list and the
  // pending actions to the callers. It neither notifies nor writes a snapshot; the caller does
  // that once its new state is complete.
  m_turns._stopStreamTransport();
  m_workflows._cancelWorkflowTracking();
  m_workflows._cancelRegistrationTimers();
  m_turns._clearActiveTurnTracking();
  m_messages.clear();
  m_activeSessionId.clear();
  m_sessionArchived = false;
  m_turns.m_streamingMessageId.clear();
  m_turns.m_isSending = false;
  m_turns.m_isStreaming = false;
  m_turns.m_hasAnswerText = false;
  m_turns.m_isResumingTurn = false;
  m_isLoadingCloudSession = false;
  m_branches.m_conversationBranches = Json::array();
  m_branches.m_activeBranchId.clear();
  m_inlineEdit.m_inlineEditingMessageId.clear();
  m_inlineEdit.m_inlineEditingText.clear();
  m_inlineEdit.m_inlineEditingRetainedFileIds.clear();
  m_inlineEdit.m_inlineEditingTaskIds.clear();
  m_inlineEdit.m_isSubmittingInlineEdit = false;
  m_turns.m_interruptedAnswerIds.clear();
  m_turns._flushContentPlayback();
  m_voice.m_voiceRevealPendingIds.clear();
  m_turns.m_thinkingHeaders.clear();
}

// ---- the sidebar ----

void AiChatScreenState::attachSidebarHistory(AiChatSidebarHistoryController *sidebar) {
  if (m_sidebar) m_sidebar->attach(nullptr);
  m_sidebar = sidebar;
  if (m_sidebar) {
    // Attaching and publishing belong together: without the publish the sidebar would keep its
    // earlier rows until the next change.
    m_sidebar->attach(this);
    publishSidebar();
  }
}

void AiChatScreenState::publishSidebar() {
  if (!m_sidebar || m_disposed) return;
  // A copy, so the previews set below stay out of the branch state's own list.
  QList<AiChatSidebarSession> rows = m_branches.m_cloudSessions;
  // The current session's row shows its last message on one line.
  if (!m_messages.isEmpty()) {
    // Messages are held newest first, so first() is the latest one. Rows of other sessions get an
    // empty preview.
    const QString preview = aiChatSessionPreviewText(m_messages.first().visibleText);
    for (AiChatSidebarSession &row : rows) row.preview = row.id == m_activeSessionId ? preview : QString();
  }
  m_sidebar->publish(m_sidebarPhase, m_branches.m_showsArchivedSessions, m_activeSessionId, rows);
}

void AiChatScreenState::prepareSidebarHistory() {
  // Loads only when no list is held yet; otherwise the rows at hand are published again without a
  // request.
  if (m_branches.m_cloudSessions.isEmpty()) async::runDetached(lcAiChat, m_branches._loadCloudSessions());
  else publishSidebar();
}

void AiChatScreenState::refreshSidebarHistory() { async::runDetached(lcAiChat, m_branches._loadCloudSessions()); }

void AiChatScreenState::toggleSidebarArchived() {
  m_branches.m_showsArchivedSessions = !m_branches.m_showsArchivedSessions;
  // Emptied before publishing, so rows of the other kind never appear under the new archived
  // setting while the load runs.
  m_branches.m_cloudSessions.clear();
  Q_EMIT sessionsChanged();
  publishSidebar();
  async::runDetached(lcAiChat, m_branches._loadCloudSessions());
}

QCoro::Task<std::optional<QString>> AiChatScreenState::setSidebarSessionArchived(QString sessionId, bool archived) {
  return m_branches._setSessionArchived(std::move(sessionId), archived);
}

void AiChatScreenState::_applySession(const Json &data) {
  // Resets first, so fields absent from the reply end up empty instead of keeping the previous
  // session's values.
  _resetConversation();
  m_activeSessionId = payloadText(data, {"session_id"});
  // The first key that is not null wins; branch_id serves only when active_branch_id is missing or
  // null.
  m_branches.m_activeBranchId = payloadText(data, {"active_branch_id", "branch_id"});
  m_sessionArchived = json::toBool(json::find(data, "archived")).value_or(false);
  if (const Json *branches = json::find(data, "branches"); branches != nullptr && branches->is_array()) {
    m_branches.m_conversationBranches = *branches;
  }
  if (const Json *list = json::find(data, "messages"); list != nullptr && list->is_array()) {
    for (const Json &row : *list) {  // oldest first from the service
      if (!row.is_object()) continue;
      ChatMessage m = ChatMessage::fromJson(row);
      if (m.id.isEmpty()) continue;
      m.serverPersisted = true;
      // Prepending turns the service's order around: a, b, c becomes c, b, a, the newest-first
      // order the rest of the chat relies on. Rows that are no object or have no id are skipped,
      // since messages are found by id.
      m_messages.prepend(std::move(m));
    }
  }
}

void AiChatScreenState::_startNewConversation() {
  // The running turn is cancelled while its ids are still set; the reset below wipes them.
  if (m_turns.m_isSending || m_turns.m_isStreaming) m_turns._cancelStream(true);
  m_inlineEdit._cancelInlineMessageEdit();  // its added uploads leave the queue with it
  m_attachments._clearArchiveManagerModeContext();
  _resetConversation();
  m_actions.m_pendingChatActions.clear();
  // Writes the emptied conversation over the stored one, so the next start does not bring the old
  // messages back.
  _persistLocalChatSnapshot();
  notify();
}

// ---- the message list ----

void AiChatScreenState::setConversationScrollOffset(double offset) {
  const bool show = offset > 96;
  // Notifies only when the threshold is crossed: 96 still hides the button, 97 shows it, and
  // scrolling on to 300 raises no signal.
  if (show == m_showScrollToLatest) return;
  m_showScrollToLatest = show;
  notify();
}

// ---- snapshot and lifecycle ----

QString AiChatScreenState::snapshotKey() const {
  // User "u1" in context "personal" gives "u1|personal", so two users or two contexts do not share
  // a snapshot.
  return m_account.accountKey.trimmed() + u'|' + m_activeContextId;
}

bool AiChatScreenState::_persistLocalChatSnapshot() {
  // An archived session is not written and leaves the stored snapshot as it was. Without a token,
  // user key or context there is no identity to store under.
  if (m_sessionArchived || !hasToken() || m_account.accountKey.trimmed().isEmpty() || m_activeContextId.isEmpty()) {
    return false;
  }
  AiChatLocalSnapshot snapshot;
  snapshot.sessionId = m_activeSessionId;
  snapshot.branchId = m_branches.m_activeBranchId;
  snapshot.messages = m_messages;
  // The turn's fields stay empty when there is nothing to resume, and the restore takes an empty
  // turnId as exactly that.
  if (m_turns._hasResumableTurn()) {
    snapshot.turnId = m_turns.m_activeTurnId;
    snapshot.turnMessageId = m_turns.m_activeTurnMessageId;
    snapshot.pendingPrompt = m_turns.m_pendingPrompt;
    snapshot.streamStatus = m_turns.m_streamStatus;
    snapshot.lastEventSeq = m_turns.m_lastEventSeq;
  }
  return m_snapshots.write(snapshotKey(), snapshot.encode());
}

bool AiChatScreenState::_restoreLocalChatSnapshot() {
  if (!hasToken() || m_account.accountKey.trimmed().isEmpty() || m_activeContextId.isEmpty()) return false;
  const std::optional<QByteArray> bytes = m_snapshots.read(snapshotKey());
  if (!bytes) return false;
  const std::optional<AiChatLocalSnapshot> snapshot = AiChatLocalSnapshot::decode(*bytes);
  // Nothing has been assigned up to here, so a missing or unreadable snapshot leaves the current
  // state untouched.
  if (!snapshot) return false;
  m_activeSessionId = snapshot->sessionId;
  m_branches.m_activeBranchId = snapshot->branchId;
  m_messages = snapshot->messages;
  {
    // Only cards of this context, workspace and conversation come back.
    const QString workspace = _workspaceMetadataForContext(m_activeContextId).id;
    for (ChatMessage &m : m_messages) {
      QList<AiChatWorkflow> kept;
      for (const AiChatWorkflow &w : std::as_const(m.workflows)) {
        if (aiChatWorkflowMatchesSnapshotScope(w, m_activeContextId, m_activeSessionId, workspace)) kept << w;
      }
      // Assigned only when a card was dropped; messages whose cards all match stay as they are.
      if (kept.size() != m.workflows.size()) m.workflows = kept;
    }
  }
  // A turn is taken up again only if its answer is among the restored messages; otherwise its text
  // would have no message to go into.
  if (!snapshot->turnId.isEmpty() && messageById(snapshot->turnMessageId) != nullptr) {
    m_turns.m_activeTurnId = snapshot->turnId;
    m_turns.m_activeTurnMessageId = snapshot->turnMessageId;
    // Marks the answer as the streaming one before any transport is open, so the list model
    // already treats its row as the current turn's.
    m_turns.m_streamingMessageId = snapshot->turnMessageId;
    m_turns.m_pendingPrompt = snapshot->pendingPrompt;
    m_turns.m_streamStatus = snapshot->streamStatus.isEmpty() ? QStringLiteral("running") : snapshot->streamStatus;
    m_turns.m_lastEventSeq = snapshot->lastEventSeq;
    // The turn went on without us: ask for it once the event loop runs.
    m_turns._scheduleTurnResumeRetry(std::chrono::milliseconds(0));
  }
  m_workflows._ensureWorkflowSubscriptions();
  async::runDetached(lcAiChat, m_workflows._registerPendingAttachmentWorkflows());
  return true;
}

void AiChatScreenState::didChangeAppLifecycleState(AiChatLifecycleState state) {
  ++m_lifecycleGeneration;
  // Read before the state is overwritten. From resumed to inactive the chat was and stays shown,
  // so only the turn is checked; from paused to resumed the attachments and workflows are
  // refreshed too.
  const bool wasShown = isForeground(m_lifecycleState);
  m_lifecycleState = state;
  // The limit counts silence while the chat waits in the foreground, not time spent away.
  m_turns.m_silenceTimer.stop();
  if (isForeground(state)) {
    async::runDetached(lcAiChat, m_turns._resumeActiveTurnIfNeeded());
    // On the desktop the chat resumes when its window is shown again; the focus moving between
    // programs while it stays shown is no return (a stopped card is not asked again for it).
    if (!wasShown) {
      async::runDetached(lcAiChat, m_attachments._refreshChatAttachmentHistory());
      async::runDetached(lcAiChat, m_workflows._refreshWorkflowsAfterResume());
      async::runDetached(lcAiChat, m_workflows._retryServerWorkflowDiscoveryAfterResume());
    }
    return;
  }
  m_workflows._cancelWorkflowTracking();  // card polls pause in the background
  // A turn that cannot be resumed keeps its stream, since nothing could pick it up again later.
  if ((m_turns.m_isSending || m_turns.m_isStreaming) && m_turns._hasResumableTurn()) {
    m_turns.m_resumeTimer.stop();
    m_turns._detachStreamForResume();
  }
}

void AiChatScreenState::setClosingForUpdate(bool closing) {
  // A repeated value does nothing, so the timers and the resume are not set off twice.
  if (m_disposed || closing == m_closingForUpdate) return;
  m_closingForUpdate = closing;
  if (closing) {
    m_turns.m_resumeTimer.stop();
    m_turns.m_turnPollTimer.stop();
    if (m_turns.m_isSending || m_turns.m_isStreaming) {
      m_turns._detachStreamForResume();
      return;
    }
    _persistLocalChatSnapshot();
  } else if (m_turns._hasResumableTurn()) {
    // The closing was called off: the turn detached for it is asked for again as soon as the event
    // loop runs.
    m_turns.m_silenceTimer.stop();
    m_turns._scheduleTurnResumeRetry(std::chrono::milliseconds(0));
  }
  notify();
}

void AiChatScreenState::_prepareForForcedAppUpdate() {
  ++m_lifecycleGeneration;
  // Sets the flag directly, so a later setClosingForUpdate(true) finds it already set and returns
  // at once.
  m_closingForUpdate = true;
  // Voice ends first (without a native voice service there is nothing to stop on the other side).
  m_voice.m_voiceIdentityRequest.reset();
  m_voice._resetVoiceRecordingCountdown();
  m_voice.m_isPressToTalkRecording = false;
  m_voice.m_isPressToTalkCancelArmed = false;
  m_voice.m_pressToTalkPointer.reset();
  m_voice.m_isVoiceConversationMode = false;
  m_voice.m_isStartingVoice = false;
  m_voice.m_isVoiceRecordingAutoSubmitting = false;
  m_voice.m_voiceController.setEnabled(false);
  m_voice.m_voiceController.clearPartial();
  m_voice.m_voiceBetaHintTimer.stop();
  m_voice.m_isVoiceBetaHintVisible = false;
  m_voice.m_voicePlaybackFallbackTimer.stop();
  m_voice._stopVoiceServiceForUpdate();
  m_turns.m_resumeTimer.stop();
  m_turns.m_turnPollTimer.stop();
  if (m_turns.m_isSending || m_turns.m_isStreaming) m_turns._detachStreamForResume();
  // Comes after the detach, so the snapshot records the turn as the detach left it.
  _persistLocalChatSnapshot();
}

QCoro::Task<> AiChatScreenState::_bootstrapChat() {
  // The steps run one after another, and the guard is checked after each wait because the identity
  // may have changed or the chat may be gone by then.
  const async::Guard guard = identityGuard();
  // The attachment history first, so uploads still processing on the service show in the composer.
  co_await m_attachments._refreshChatAttachmentHistory();
  if (!guard) co_return;
  co_await m_actions._loadAiCapabilities();
  if (!guard) co_return;
  co_await m_branches._loadCloudSessions();
  if (!guard) co_return;
  m_workflows._discoverConversationWorkflows();
  co_await m_actions._hydratePendingChatActions();
}

QCoro::Task<> AiChatScreenState::_bootstrapChatAndResumePendingMessage() {
  // Needs its own guard: _bootstrapChat() returns normally even when its guard went stale, so its
  // return does not show whether the identity still holds.
  const async::Guard guard = identityGuard();
  co_await _bootstrapChat();
  if (!guard) co_return;
  // Messages restored from the snapshot, or a conversation begun during the bootstrap, take
  // precedence over the latest session.
  if (m_entryPolicy == AiChatEntrySessionPolicy::resumeLatest && m_activeSessionId.isEmpty() && m_messages.isEmpty()) {
    // The list comes newest first; a row with a later time wins over the order.
    const AiChatSidebarSession *latest = nullptr;
    for (const AiChatSidebarSession &row : std::as_const(m_branches.m_cloudSessions)) {
      if (row.archived) continue;
      // With A (no time), B (10:00), C (10:00) and an archived D (11:00), B is picked: it beats A
      // for having a time, C is not later, and D is skipped. If no row has a time, the first one
      // stays.
      if (latest == nullptr || (row.updatedAt && (!latest->updatedAt || *row.updatedAt > *latest->updatedAt))) latest = &row;
    }
    if (latest != nullptr) co_await m_branches._openCloudSession(latest->id);
    if (!guard) co_return;
  }
  // Comes last so that a waiting question goes into the session just opened; while a session is
  // loading the send would be refused.
  co_await _sendPendingLoginMessage();
}

}  // namespace veltro::chat
