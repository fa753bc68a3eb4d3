// The expert screen's state: access, stream, resume, snapshots, history and playback. The
// knowledge-base flows are in ai_expert_answer_actions.cpp.

#include "expert/controllers/ai_expert_screen_state.h"

#include "expert/controllers/expert_log.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "foundation/net/session_watch.h"
#include "foundation/text/text_patterns.h"
#include "chat/models/ai_chat_text.h"
#include "expert/models/ai_expert_text.h"
#include "account/providers/auth_provider.h"
#include "expert/services/ai_expert_storage.h"

#include <algorithm>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::expert {

using namespace std::chrono_literals;

namespace {

QString trim(const QString &text) { return text::trimEcma(text); }

// Trims first, so a value of spaces alone counts as absent and callers can test the optional
// instead of the text.
std::optional<QString> nonEmpty(const QString &text) {
  const QString value = trim(text);
  return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

QString textAt(const Json &object, std::string_view key) { return json::toText(json::find(object, key)); }

// HTTP 200 alone does not mean success here: the reply must also be a JSON object whose status
// field is "ok". A missing reply, an array or another status gives false, so callers can pass the
// parse result straight in.
bool isOkObject(const std::optional<Json> &reply) {
  return reply && reply->is_object() && textAt(*reply, "status") == u"ok";
}

std::optional<Json> parseBody(const net::HttpResponse &response) { return json::tryParse(response.body); }

// A failure the screen raises itself (its message is shown through the friendly mapping).
class ExpertFailure : public std::runtime_error {
 public:
  explicit ExpertFailure(const QString &message) : std::runtime_error(message.toStdString()) {}
};

}  // namespace

// Two request scopes are kept apart on purpose. Leaving an answer stream cancels m_streamScope
// alone, so token, history and merge requests made through m_api go on; dispose cancels both.
AiExpertScreenState::AiExpertScreenState(account::AuthProvider &auth, AiExpertEntrySource source, async::Clock &clock,
                                         QObject *parent)
    : QObject(parent),
      m_auth(&auth),
      m_source(source),
      m_clock(&clock),
      m_scope(std::make_unique<net::RequestScope>()),
      m_streamScope(std::make_unique<net::RequestScope>()),
      m_api(*m_scope) {
  // The handler checks m_disposed itself, because this object can outlive dispose(), which also
  // disconnects the signal.
  connect(m_auth, &account::AuthProvider::changed, this, [this] {
    if (!m_disposed) _handleAuthChanged();
  });
}

// dispose() ends the work while the members still exist; advancing m_life then makes the guard of
// each suspended coroutine false. That is why the coroutines test their guard after a co_await
// before they touch a member again.
AiExpertScreenState::~AiExpertScreenState() {
  dispose();
  m_life.next();
}

void AiExpertScreenState::start() {
  if (m_started || m_disposed) return;
  m_started = true;
  async::runDetached(lcExpert, _bootstrapCloudHistory());
}

// Runs once. m_disposed is set before the turn is ended, so notify() in the detach path, the snack
// bar and the scroll signal stay quiet from here on, while the snapshot of a resumable turn is
// still written.
void AiExpertScreenState::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  cancelRetry();
  if (_hasResumableTurn()) {
    // The turn stays in the snapshot: the next screen for this actor resumes it.
    _detachStreamForResume();
  } else {
    // No turn to resume: the message is closed as stopped, and the false keeps _cancelStream from
    // notifying or writing a snapshot while the screen goes away.
    _cancelStream(true, false);
  }
  disconnect(m_auth, nullptr, this, nullptr);
  m_streamGeneration.next();
  m_streamScope->cancelAll();
  m_scope->cancelAll();
}

// Going to the background drops the connection of a running turn but keeps its ids, prompt and
// last event number; coming back picks the turn up from those. A turn that is already detached is
// left alone, as there is no stream to drop.
void AiExpertScreenState::didChangeAppLifecycleState(AiExpertLifecycle state) {
  if (m_disposed) return;
  switch (state) {
    case AiExpertLifecycle::inactive:
    case AiExpertLifecycle::paused:
    case AiExpertLifecycle::hidden:
      if (_hasResumableTurn() && (m_isSending || m_isStreaming)) _detachStreamForResume();
      break;
    case AiExpertLifecycle::resumed:
      async::runDetached(lcExpert, _resumeActiveTurnIfNeeded());
      break;
    case AiExpertLifecycle::detached:
      break;
  }
}

// ---- account and actor ----

std::optional<QString> AiExpertScreenState::_currentSessionToken() const {
  return nonEmpty(m_auth->sessionToken().value_or(QString()));
}

std::optional<QString> AiExpertScreenState::_currentLoggedInUserId() const {
  if (!m_auth->userInfo()) return std::nullopt;
  return nonEmpty(m_auth->userInfo()->phonenum());
}

std::optional<QString> AiExpertScreenState::currentOrganizationContextId() const {
  return m_auth->organizations().currentOrganizationContextId();
}

QString AiExpertScreenState::_activeActorCacheKey() const {
  return aiExpertActorCacheKey(_currentLoggedInUserId(), currentOrganizationContextId(), m_guestId);
}

// The scope freezes the organization context a request was made under. Callers capture it before
// their first co_await and compare it again afterwards, so a reply for the previous organization
// is not applied to the current one.
AiExpertRequestScopeSnapshot AiExpertScreenState::_captureRequestScope() const {
  return captureAiExpertRequestScopeForTesting(currentOrganizationContextId(), m_source);
}

bool AiExpertScreenState::_isRequestScopeCurrent(const AiExpertRequestScopeSnapshot &scope) const {
  return isAiExpertRequestScopeCurrentForTesting(scope, currentOrganizationContextId(), m_source);
}

// A session token wins over guest credentials. The actor key returned here also names the
// snapshot, so a guest with id 42 gets "guest_42", the same key _clearGuestAuth removes. Returns
// nullopt when no credential is available, but lets the exceptions of _ensureGuestToken pass
// through to the caller.
QCoro::Task<std::optional<ResolvedAuth>> AiExpertScreenState::_resolveAuth(bool allowGuest) {
  if (const std::optional<QString> token = _currentSessionToken()) {
    QString key = _activeActorCacheKey();
    if (key.isEmpty()) {
      const std::optional<QString> phone = _currentLoggedInUserId();
      key = phone ? QStringLiteral("user_") + *phone : QStringLiteral("user_unknown");
    }
    co_return ResolvedAuth{*token, true, key};
  }
  if (!allowGuest) co_return std::nullopt;
  const auto guard = m_life.guard();
  const QString token = co_await _ensureGuestToken(false);
  if (!guard) co_return std::nullopt;
  const QString guestId = trim(m_guestId.value_or(QString()));
  if (!trim(token).isEmpty() && !guestId.isEmpty()) co_return ResolvedAuth{token, false, QStringLiteral("guest_") + guestId};
  co_return std::nullopt;
}

// Reuses the token in memory unless a refresh is forced; token and id must both be present, since
// one is useless without the other. Otherwise it requests a new pair and throws on every failure
// instead of returning an empty string.
QCoro::Task<QString> AiExpertScreenState::_ensureGuestToken(bool forceRefresh) {
  if (!forceRefresh && !trim(m_guestToken.value_or(QString())).isEmpty() && !trim(m_guestId.value_or(QString())).isEmpty()) {
    co_return QString(*m_guestToken);  // a copy: QCoro moves what co_return is given
  }
  const auto guard = m_life.guard();
  const net::HttpResponse response = co_await m_api.requestGuestToken();
  // The object may be gone at this point, so the failure is thrown without reading a member.
  // Callers that catch it have to test their own guard before they go on.
  if (!guard) throw ExpertFailure(QStringLiteral("暂时无法开始对话，请稍后重试。"));
  if (response.status != 200) {
    throw ExpertFailure(QStringLiteral("HTTP %1: %2").arg(response.status).arg(QString::fromUtf8(response.body)));
  }
  const std::optional<Json> reply = parseBody(response);
  if (!reply) throw ExpertFailure(QStringLiteral("FormatException: guest token reply is not JSON"));
  if (isOkObject(reply)) {
    const QString token = trim(textAt(*reply, "guest_token"));
    const QString guestId = trim(textAt(*reply, "guest_id"));
    const QString expiresAt = trim(textAt(*reply, "expires_at"));
    // All three fields are required before anything is stored, so a partial reply leaves the
    // previous credentials in place.
    if (!token.isEmpty() && !guestId.isEmpty() && !expiresAt.isEmpty()) {
      m_guestToken = token;
      m_guestId = guestId;
      try {
        // Memory is updated before the write to storage. If storing fails, the guest can still
        // talk on this screen and merely has to get a new token next time.
        co_await saveAiExpertGuestAuth(expiresAt, guestId, token);
      } catch (const std::exception &) {
        qCDebug(lcExpert) << "guest credentials could not be stored; kept for this screen";
      }
      if (!guard) throw ExpertFailure(QStringLiteral("暂时无法开始对话，请稍后重试。"));
      co_return token;
    }
  }
  throw ExpertFailure(QStringLiteral("暂时无法开始对话，请稍后重试。"));
}

QCoro::Task<> AiExpertScreenState::_clearGuestAuth(bool clearGuestSnapshot, QString guestIdForSnapshot) {
  // The id is read before the members are reset, otherwise the name of the snapshot to remove
  // would be lost. A caller that already holds the id can pass it instead.
  const QString id = trim(guestIdForSnapshot.isEmpty() ? m_guestId.value_or(QString()) : guestIdForSnapshot);
  m_guestToken.reset();
  m_guestId.reset();
  // After this wait no member is touched, only the static snapshot store and the local id, so the
  // coroutine needs no guard of its own.
  co_await clearAiExpertGuestAuth();
  if (clearGuestSnapshot && !id.isEmpty()) AiExpertSnapshots::remove(QStringLiteral("guest_") + id);
}

// Moves what was said as a guest into the signed-in account. It needs a session and a full guest
// pair at once, and the flag keeps two triggers from sending the same merge twice. The guest
// credentials and snapshot are dropped only after the server confirmed the merge.
QCoro::Task<> AiExpertScreenState::_mergeGuestHistoryIfNeeded() {
  if (m_isMergingGuestHistory) co_return;
  const std::optional<QString> session = _currentSessionToken();
  const QString guestToken = trim(m_guestToken.value_or(QString()));
  const QString guestId = trim(m_guestId.value_or(QString()));
  if (!session || guestToken.isEmpty() || guestId.isEmpty()) co_return;
  m_isMergingGuestHistory = true;
  const auto guard = m_life.guard();
  bool merged = false;
  try {
    const net::HttpResponse response = co_await m_api.mergeGuestHistory(*session, guestToken);
    merged = response.status == 200 && isOkObject(parseBody(response));
  } catch (const std::exception &) {
    merged = false;  // tried again at the next trigger
  }
  if (!guard) co_return;
  if (merged) co_await _clearGuestAuth(true, guestId);
  if (!guard) co_return;
  m_isMergingGuestHistory = false;
}

void AiExpertScreenState::_handleAuthChanged() {
  // This has to come before _onActorChanged: m_activeActorKey still names the old actor here, so
  // the closing text of the stopped turn is saved in that actor's snapshot.
  if (_hasResumableTurn() && m_activeRequestScope && !_isRequestScopeCurrent(*m_activeRequestScope)) {
    _stopActiveTurnForOrganizationChange();
  }
  async::runDetached(lcExpert, _onActorChanged());
  // QCoro tasks run at once up to their first suspension, so _onActorChanged has already switched
  // the actor and loaded its snapshot when this looks for a turn to resume.
  async::runDetached(lcExpert, _resumeActiveTurnIfNeeded());
}

// Clears memory only. It neither notifies nor touches the stored snapshot, so callers do both as
// they need; an actor change in particular must leave the old actor's snapshot in place.
void AiExpertScreenState::resetConversationState() {
  m_sessionId.reset();
  m_messages.clear();
  clearAllPlayback();
  m_gracefulCompletionIds.clear();
  m_streamingMessageId.clear();
  _clearActiveTurnTracking();
  m_isSending = false;
  m_isStreaming = false;
  m_answerStarted = false;
}

QCoro::Task<> AiExpertScreenState::_onActorChanged() {
  const QString key = _activeActorCacheKey();
  const auto guard = m_life.guard();
  // The signal also comes for changes that leave the actor the same. The conversation then stays
  // as it is, and only a pending guest merge is tried again.
  if (key == m_activeActorKey) {
    if (_currentSessionToken()) co_await _mergeGuestHistoryIfNeeded();
    co_return;
  }
  const QString previous = m_activeActorKey;
  m_activeActorKey = key;
  m_localSnapshotHydrated = false;
  // The old actor's stream goes with it: nothing of it may reach the new conversation.
  m_actorGeneration.next();
  leaveStream();
  cancelRetry();
  resetConversationState();
  m_cloudSessions.clear();
  notify();
  _hydrateLocalChatSnapshot();
  // The actor guard has to be taken after m_actorGeneration.next() above; taken earlier, it would
  // be stale from the start. A further account change during the merge makes it false, and the
  // later run loads the sessions instead.
  const auto actorGuard = guard & m_actorGeneration.guard();
  co_await _mergeGuestHistoryIfNeeded();
  if (!actorGuard) co_return;
  co_await _refreshCloudSessions(true);
}

// First load of the screen, in a fixed order: stored guest credentials, actor key, guest merge,
// local snapshot, cloud list. The key depends on the guest id, and the snapshot is looked up by
// the key, so the steps cannot be swapped.
QCoro::Task<> AiExpertScreenState::_bootstrapCloudHistory() {
  if (m_cloudHistoryBootstrapped || m_disposed) co_return;
  const auto guard = m_life.guard();
  const std::optional<AiExpertGuestAuth> stored = co_await loadAiExpertGuestAuth(m_clock->nowUtc());
  if (!guard) co_return;
  if (stored) {
    m_guestToken = stored->token;
    m_guestId = stored->guestId;
  } else {
    m_guestToken.reset();
    m_guestId.reset();
  }
  m_activeActorKey = _activeActorCacheKey();
  m_cloudHistoryBootstrapped = true;
  co_await _mergeGuestHistoryIfNeeded();
  if (!guard) co_return;
  _hydrateLocalChatSnapshot();
  const bool resumable = _hasResumableTurn();
  // A turn waiting to be resumed has neither m_isSending nor m_isStreaming set, so
  // _loadCloudSession would not hold back for it. Passing false keeps the latest cloud session
  // from replacing that conversation.
  co_await _refreshCloudSessions(!resumable);
  if (!guard) co_return;
  // Asked again rather than taken from resumable, because the turn may have ended or been replaced
  // during the refresh.
  if (_hasResumableTurn()) co_await _resumeActiveTurnIfNeeded();
}

void AiExpertScreenState::_showOrganizationSelectionRequired() { showSnack(QStringLiteral("请先选择或加入组织。")); }

void AiExpertScreenState::showSnack(const QString &text, int durationMs) {
  if (!m_disposed) Q_EMIT snackBar(text, durationMs);
}

// ---- sending ----

void AiExpertScreenState::_sendMessage(const QString &text) {
  if (m_disposed) return;
  async::runDetached(lcExpert, sendMessageTask(text));
}

// Takes the text by value, as a coroutine outlives its caller's arguments. The turn is set up and
// saved in full before the first co_await, so leaving the screen while the token is still being
// fetched already finds a turn that can be resumed.
QCoro::Task<> AiExpertScreenState::sendMessageTask(QString text) {
  const QString prompt = trim(text);
  if (prompt.isEmpty() || m_isSending || m_isStreaming) co_return;
  if (m_source == AiExpertEntrySource::appHome && !_currentSessionToken()) {
    showSnack(QStringLiteral("登录后即可使用 澄溪环保AI"));
    Q_EMIT loginRequested();
    co_return;
  }
  const AiExpertRequestScopeSnapshot scope = _captureRequestScope();
  if (scope.requiresOrganizationSelection) {
    _showOrganizationSelectionRequired();
    co_return;
  }
  // A detached turn that waited for its retry is replaced by this one.
  cancelRetry();
  leaveStream();
  // Built before the two new messages are inserted. The prompt travels separately in the request
  // body, so taking the history later would include it twice, along with the empty answer.
  const Json history = _buildHistoricalMessages(m_messages);
  const QDateTime now = m_clock->nowUtc().toLocalTime();
  const ChatMessage user = ChatMessage::make(uuid::uuidV4(), true, now, prompt);
  const ChatMessage answer = ChatMessage::make(uuid::uuidV4(), false, now, QString());
  const QString turnId = aiExpertNewTurnId();
  m_isSending = true;
  m_isStreaming = false;
  m_answerStarted = false;
  // The list is newest first. Inserting the question and then the answer at 0 leaves the answer at
  // index 0 and the question at 1.
  m_messages.insert(0, user);
  m_messages.insert(0, answer);
  m_streamingMessageId = answer.id;
  removePlaybackState(answer.id);
  m_gracefulCompletionIds.remove(answer.id);
  m_thinkingHeaderByMessage.insert(answer.id, QStringLiteral("正在思考..."));
  m_activeTurnId = turnId;
  m_activeTurnMessageId = answer.id;
  m_pendingPrompt = prompt;
  m_activeRequestScope = scope;
  m_streamStatus = QStringLiteral("pending");
  m_lastEventSeq = 0;
  m_retryDelay = kRetryDelay;
  notify();
  // Saved ahead of any network call; the empty answer is kept in the snapshot because it belongs
  // to the active turn.
  _persistLocalChatSnapshot();
  _scrollToBottom();

  const auto guard = m_life.guard() & m_actorGeneration.guard();
  const QString answerId = answer.id;
  try {
    const Json body = buildAiExpertNewTurnRequestBodyForTesting(history, scope, m_sessionId, turnId, prompt);
    const std::optional<ResolvedAuth> auth = co_await _resolveAuth(m_source != AiExpertEntrySource::appHome);
    // A stop during the wait clears m_streamingMessageId, and a newer turn puts its own id there.
    // In both cases this call no longer owns the message and must not write to it.
    if (!guard || m_streamingMessageId != answerId) co_return;
    if (!auth) {
      // The order of these three calls matters: the error text needs m_streamingMessageId, which
      // _cancelStream clears. False is passed so that the error is not treated as a stop by the
      // user.
      _appendErrorToMessage(m_source == AiExpertEntrySource::appHome ? QStringLiteral("登录后即可使用 澄溪环保AI。")
                                                                     : QStringLiteral("暂时无法开始对话，请稍后重试。"));
      _clearActiveTurnTracking();
      _cancelStream(false);
      co_return;
    }
    if (!_isRequestScopeCurrent(scope)) {
      _stopActiveTurnForOrganizationChange();
      co_return;
    }
    // Resolving may just have obtained a guest id and with it another key. It is set before the
    // stream starts, since the stream compares m_activeActorKey with its own copy after each wait
    // and would drop out if the key changed later.
    m_activeActorKey = auth->actorKey;
    co_await _startEnvExpertTurnStream(*auth, body, scope, false);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (!guard || m_streamingMessageId != answerId) co_return;
    qCDebug(lcExpert).noquote() << "Error sending message: " + async::exceptionMessage(error);
    _appendErrorToMessage(aiExpertRawErrorText(error));
    _clearActiveTurnTracking();
    _cancelStream(false);
  }
}

// Opens the stream for a new or a resumed turn and reads it to its end. A connection that fails to
// open ends a new turn with an error, while a resumed turn is detached and retried, because the
// server may still hold its answer.
QCoro::Task<> AiExpertScreenState::_startEnvExpertTurnStream(ResolvedAuth auth, Json body,
                                                             AiExpertRequestScopeSnapshot scope, bool isResume) {
  if (!_isRequestScopeCurrent(scope)) {
    _stopActiveTurnForOrganizationChange();
    co_return;
  }
  cancelRetry();
  // The previous stream is left first, which advances m_streamGeneration; the guard below is then
  // taken for the new generation. The other way round this stream would see itself as outdated at
  // once.
  leaveStream();
  // This stream's own generation and actor: a later stop, detach or actor change leaves it.
  const auto guard = m_life.guard() & m_streamGeneration.guard() & m_actorGeneration.guard();
  const QString actorKey = m_activeActorKey;
  // The guard is tested first, so m_activeActorKey is not read once the object is gone.
  const auto current = [&] { return bool(guard) && m_activeActorKey == actorKey; };
  std::unique_ptr<net::HttpStream> stream;
  try {
    stream = co_await m_api.openTurnStream(auth.token, body, m_streamScope.get());
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (!current()) co_return;
    qCDebug(lcExpert).noquote() << "Error sending message: " + async::exceptionMessage(error);
    if (isResume) {
      _detachStreamForResume();
      _scheduleTurnResumeRetry();
    } else {
      _appendErrorToMessage(aiExpertRawErrorText(error));
      _clearActiveTurnTracking();
      _cancelStream(false);
    }
    co_return;
  }
  if (!current()) co_return;
  if (!_isRequestScopeCurrent(scope)) {
    stream.reset();
    _stopActiveTurnForOrganizationChange();
    co_return;
  }
  if (stream->status() != 200) {
    const int status = stream->status();
    QByteArray bytes;
    // The body serves only to word the error. If it cannot be read, the empty text goes on and the
    // status still decides what happens.
    try {
      bytes = co_await stream->readAll();
    } catch (const std::exception &) {
    }
    if (!current()) co_return;
    const QString message = _extractErrorMessageFromResponseBody(QString::fromUtf8(bytes));
    qCDebug(lcExpert) << "AI expert request failed: status=" << status;
    // A refused credential ends a resume as it ends the first answer: asking again cannot succeed,
    // and a rejected session is the sign-in's to take over.
    if (isResume && status != 401 && status != 403) {
      _detachStreamForResume();
      _scheduleTurnResumeRetry();
      co_return;
    }
    // The refused guest token is replaced now so that the user's next attempt has a valid one.
    // This turn still ends; it is not sent again by itself. A failure to get the new token is
    // ignored, as the next send asks for one anyway.
    if (status == 401 && !auth.signedIn) {
      try {
        co_await _clearGuestAuth();
        if (!current()) co_return;
        co_await _ensureGuestToken(true);
      } catch (const std::exception &) {
      }
      if (!current()) co_return;
      _appendErrorToMessage(QStringLiteral("对话已更新，请重试。"));
    } else if (status == 401) {
      _appendErrorToMessage(kit::texts::signInAgainSentence());
    } else {
      _appendErrorToMessage(message, status);
    }
    _clearActiveTurnTracking();
    _cancelStream(false);
    co_return;
  }
  // A 200 that is no event stream (a gateway's page, a JSON envelope) carries no answer.
  const QByteArray type = stream->header("content-type").trimmed().toLower();
  // Matching the start lets parameters through, so "text/event-stream; charset=utf-8" is read as a
  // stream and "text/html" is not. A reply without the header gets the benefit of the doubt.
  if (!type.isEmpty() && !type.startsWith("text/event-stream")) {
    qCDebug(lcExpert).noquote() << "AI expert stream answered with " + QString::fromLatin1(type.left(64));
    _appendErrorToMessage(QStringLiteral("暂时无法获取回答，请重试。"));
    _clearActiveTurnTracking();
    _cancelStream(false);
    co_return;
  }
  m_isSending = false;
  m_isStreaming = true;
  // A stream that opened ends the row of failures, so the next interruption waits the short delay
  // again.
  m_retryDelay = kRetryDelay;
  notify();

  AiExpertStreamDecoder decoder;
  while (true) {
    // An empty fragment without a failure means the stream has ended. A failure is kept aside
    // instead of handled in the catch, so that events decoded before it are still applied to the
    // message first.
    std::optional<QByteArray> fragment;
    std::exception_ptr failure;
    try {
      fragment = co_await stream->read();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!current()) co_return;
    std::vector<AiExpertStreamEvent> events;
    if (!failure) {
      try {
        if (fragment) {
          decoder.feed(*fragment, events);
        } else {
          decoder.finish(events);
        }
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (fragment && m_isSending) {
      m_isSending = false;
      m_isStreaming = true;
      notify();
    }
    for (const AiExpertStreamEvent &event : events) {
      handleStreamEvent(event);
      // An event can end the turn, for example by an error or by the done marker. Both leave the
      // stream and advance its generation, so the remaining events of this batch are dropped here.
      if (!current()) co_return;
    }
    if (failure) {
      qCDebug(lcExpert).noquote() << "Stream error: " + async::exceptionMessage(failure);
      _detachStreamForResume();
      _scheduleTurnResumeRetry();
      co_return;
    }
    if (!fragment) {
      qCDebug(lcExpert) << "Stream done.";
      // The end of the connection is not the end of the answer. With status "running" and a known
      // turn the screen detaches and asks again later; with a terminal status such as "completed"
      // the text received so far is played out and the turn closes.
      if (!_isTurnTerminalStatus(m_streamStatus) && _hasResumableTurn()) {
        _detachStreamForResume();
        _scheduleTurnResumeRetry();
      } else {
        _completeStreamGracefully();
      }
      co_return;
    }
  }
}

// Shows the error, forgets the turn and leaves the stream, in that order, because the text can
// only be written while m_streamingMessageId is set. Forgetting the turn keeps it from being
// resumed after it failed.
void AiExpertScreenState::failTurn(const QString &text) {
  _appendErrorToMessage(text);
  _clearActiveTurnTracking();
  _cancelStream(false);
}

// Events come in two shapes: plain deltas with a finish or done marker, and typed payloads. A done
// marker is believed only if the status is terminal or there is no turn to resume; a finish event
// closes the answer without that check.
void AiExpertScreenState::handleStreamEvent(const AiExpertStreamEvent &event) {
  using Kind = AiExpertStreamEvent::Kind;
  switch (event.kind) {
    case Kind::error:
      qCDebug(lcExpert).noquote() << "Error parsing SSE data block: " + event.failure;
      failTurn(QStringLiteral("暂时无法获取回答，请重试。"));
      return;
    case Kind::done:
      if (!_isTurnTerminalStatus(m_streamStatus) && _hasResumableTurn()) {
        _detachStreamForResume();
        _scheduleTurnResumeRetry();
      } else {
        _completeStreamGracefully();
      }
      return;
    case Kind::contentDelta:
      _appendContentDelta(event.text);
      return;
    case Kind::finish:
      _completeStreamGracefully();
      return;
    case Kind::typed: {
      // A "type" that is no text is not an event of this stream: the answer cannot be trusted.
      const Json *type = json::find(event.payload, "type");
      if (type == nullptr || !(type->is_string() || type->is_number() || type->is_boolean() || type->is_null())) {
        qCDebug(lcExpert) << "Error parsing SSE data block: type is not text";
        failTurn(QStringLiteral("暂时无法获取回答，请重试。"));
        return;
      }
      _handleCustomSsePayload(event.payload);
      return;
    }
  }
}

void AiExpertScreenState::_syncActiveTurnMetadataFromPayload(const Json &payload) {
  const QString turnId = trim(textAt(payload, "turn_id"));
  const qint64 seq = json::parseWholeNumber(textAt(payload, "seq")).value_or(0);
  if (!turnId.isEmpty()) m_activeTurnId = turnId;
  // The number can only grow. With 12 stored, an event without a seq counts as 0 and leaves 12,
  // and a repeated event 9 does not turn it back. The resume request carries this number, so a
  // lower value would misstate what has been received.
  m_lastEventSeq = std::max(m_lastEventSeq, seq);
  if (m_activeTurnMessageId.isEmpty() && !m_streamingMessageId.isEmpty()) m_activeTurnMessageId = m_streamingMessageId;
}

void AiExpertScreenState::_handleCustomSsePayload(const Json &payload) {
  const QString type = json::toText(json::find(payload, "type"));
  _syncActiveTurnMetadataFromPayload(payload);
  if (type == u"turn_started") {
    m_streamStatus = QStringLiteral("running");
    _persistLocalChatSnapshot();
  } else if (type == u"thinking_summary") {
    m_streamStatus = QStringLiteral("running");
    _appendThinkingSummary(json::toText(json::find(payload, "text")));
  } else if (type == u"thinking_done") {
    _markThinkingDone();
  } else if (type == u"content_delta") {
    m_streamStatus = QStringLiteral("running");
    _appendContentDelta(json::toText(json::find(payload, "text")));
  } else if (type == u"checkpoint") {
    // A blank session id does not overwrite the known one; losing it would detach the next
    // question from this conversation.
    if (const std::optional<QString> session = nonEmpty(textAt(payload, "session_id"))) m_sessionId = session;
    const Json *status = json::find(payload, "status");
    m_streamStatus = status != nullptr && !status->is_null() ? trim(json::toText(status)) : trim(m_streamStatus);
    notify();
    _persistLocalChatSnapshot();
  } else if (type == u"done") {
    // Only records that the answer is complete. The stream stays open until its end or done marker
    // arrives, and these then find a terminal status and finish gracefully instead of scheduling a
    // resume.
    m_streamStatus = QStringLiteral("completed");
    _applySecondaryKbActiveItemsFromPayload(payload);
    if (const std::optional<QString> session = nonEmpty(textAt(payload, "session_id"))) {
      m_sessionId = session;
      notify();
      async::runDetached(lcExpert, _refreshCloudSessions());
    }
    _persistLocalChatSnapshot();
  } else if (type == u"error") {
    m_streamStatus = QStringLiteral("failed");
    const Json *message = json::find(payload, "message");
    _appendErrorToMessage(message != nullptr && !message->is_null() ? json::toText(message)
                                                                     : QStringLiteral("暂时无法获取回答，请重试。"));
    _clearActiveTurnTracking();
    _cancelStream(false);
  }
}

// Attaches sources to the answer. Each of the two lists is replaced only when the payload brings
// entries, so an event without them does not wipe what an earlier one delivered. The citation
// basis opens by itself only when it carries warnings.
void AiExpertScreenState::_applySecondaryKbActiveItemsFromPayload(const Json &payload) {
  const chat::SecondaryKbAdoptedExperienceMetadata metadata = _answerMetadataFromPayload(payload);
  if (metadata.activeItems.isEmpty() && metadata.citationBasisItems.isEmpty()) return;
  const QString target = trim(m_activeTurnMessageId.isEmpty() ? m_streamingMessageId : m_activeTurnMessageId);
  if (target.isEmpty()) return;
  ChatMessage *message = mutableMessage(target);
  if (message == nullptr) return;
  if (!metadata.activeItems.isEmpty()) {
    message->secondaryKbActiveItems = metadata.activeItems;
    message->secondaryKbExpanded = true;
  }
  if (!metadata.citationBasisItems.isEmpty()) {
    message->citationBasisItems = metadata.citationBasisItems;
    message->citationPriorityRule = metadata.priorityRule;
    message->citationBasisExpanded = metadata.hasWarnings;
  }
  if (!m_disposed) notify();
}

// The generation moves before the cancel, so a reader woken by the cancellation already finds
// itself outdated and ends without showing an error. The next stream gets a new scope that has not
// been cancelled. The turn itself is left untouched.
void AiExpertScreenState::leaveStream() {
  m_streamGeneration.next();
  m_streamScope->cancelAll();
  m_streamScope = std::make_unique<net::RequestScope>();
}

// Closes the connection but not yet the message: text may still be queued for the typing effect.
// The id is put on a waiting list, and tick() calls finishGracefulCompletion once nothing is left
// to play.
void AiExpertScreenState::_completeStreamGracefully() {
  const QString id = m_streamingMessageId;
  cancelRetry();
  leaveStream();
  if (id.isEmpty()) {
    m_isSending = false;
    m_isStreaming = false;
    _clearActiveTurnTracking();
    notify();
    return;
  }
  // A second end signal for the same message changes nothing.
  if (m_gracefulCompletionIds.contains(id)) return;
  m_gracefulCompletionIds.insert(id);
  ensureTick();
}

// The last step of a normal answer. The turn is cleared before the snapshot is written, so a
// reopened screen shows the finished text and has nothing to resume. An answer that stayed empty
// gets a fixed text and is listed among the unusable ones.
void AiExpertScreenState::finishGracefulCompletion(const QString &id) {
  m_gracefulCompletionIds.remove(id);
  m_isSending = false;
  m_isStreaming = false;
  if (ChatMessage *message = mutableMessage(id)) {
    if (message->content.isEmpty()) {
      message->content = QStringLiteral("未生成回答，请重试。");
      m_unusableAnswerIds.insert(id);
    }
    message->thinkingExpanded = false;
  }
  removePlaybackState(id);
  m_streamingMessageId.clear();
  _clearActiveTurnTracking();
  notify();
  _persistLocalChatSnapshot();
  _scrollToBottom();
}

// Ends the message at once, and text still queued for typing is dropped. With markStoppedMessage
// the stop text appears only if nothing of the answer was shown yet; an answer already partly on
// screen keeps its text but counts as unusable.
void AiExpertScreenState::_cancelStream(bool markStoppedMessage, bool notifyUi) {
  const QString id = m_streamingMessageId;
  cancelRetry();
  leaveStream();
  ChatMessage *message = id.isEmpty() ? nullptr : mutableMessage(id);
  // Has to be read before the flags below are reset, or it would be false in each case.
  const bool awaitingAnswer = m_isStreaming && !m_answerStarted;
  m_isSending = false;
  m_isStreaming = false;
  if (!id.isEmpty() && markStoppedMessage) m_unusableAnswerIds.insert(id);
  if (message != nullptr) {
    if (markStoppedMessage && (awaitingAnswer || message->content.isEmpty())) message->content = QStringLiteral("已停止生成。");
    message->thinkingExpanded = false;
  }
  if (!id.isEmpty()) {
    removePlaybackState(id);
    m_gracefulCompletionIds.remove(id);
  }
  m_streamingMessageId.clear();
  _clearActiveTurnTracking();
  if (notifyUi && !m_disposed) {
    notify();
    _persistLocalChatSnapshot();
  }
}

// Writes an error into the answer being streamed and does nothing without one, so callers use it
// before _cancelStream. Text already shown stays: "abc" becomes "abc", a line break and the error.
// The connection and the turn ids are left for the caller to end.
void AiExpertScreenState::_appendErrorToMessage(const QString &raw, std::optional<int> statusCode) {
  if (m_disposed || m_streamingMessageId.isEmpty()) return;
  ChatMessage *message = mutableMessage(m_streamingMessageId);
  if (message == nullptr) return;
  const QString text = _friendlyErrorMessageFromRaw(raw, statusCode);
  m_unusableAnswerIds.insert(message->id);
  if (!message->content.isEmpty() && !message->content.endsWith(u'\n')) message->content += u'\n';
  message->content += text;
  message->thinkingExpanded = false;
  m_isSending = false;
  m_isStreaming = false;
  // The text stands as it is: queued chunks of the answer would be typed after it.
  m_contentQueue.remove(message->id);
  m_contentQueueOffset.remove(message->id);
  notify();
  _persistLocalChatSnapshot();
  _scrollToBottom();
}

// After this nothing can be resumed: the ids are gone, a waiting retry is void and the delay
// starts from its first value. The stored snapshot still holds the turn until it is written again.
void AiExpertScreenState::_clearActiveTurnTracking() {
  cancelRetry();
  m_activeTurnId.clear();
  m_activeTurnMessageId.clear();
  m_pendingPrompt.clear();
  m_activeRequestScope.reset();
  m_streamStatus = QStringLiteral("idle");
  m_lastEventSeq = 0;
  m_retryDelay = kRetryDelay;
}

// ---- resume ----

bool AiExpertScreenState::_hasResumableTurn() const {
  // Both ids are needed, one to ask the server and one to find the message to write into. The
  // status is not looked at, so callers that care about a finished turn check it themselves.
  return !trim(m_activeTurnId).isEmpty() && !trim(m_activeTurnMessageId).isEmpty();
}

// Drops only the connection. Turn id, message id, prompt and event number stay in memory and in
// the snapshot, and m_streamingMessageId stays too, so the answer still shows as being typed.
// Saving works after dispose(), which relies on it.
void AiExpertScreenState::_detachStreamForResume() {
  leaveStream();
  m_isSending = false;
  m_isStreaming = false;
  _persistLocalChatSnapshot();
  if (!m_disposed) notify();
}

// The sleeping coroutine is not woken; it is made void by its number. If a retry sleeps with 5,
// the serial becomes 6 here, and on waking the mismatch makes it return.
void AiExpertScreenState::cancelRetry() {
  m_retryPending = false;
  ++m_retrySerial;
}

void AiExpertScreenState::_scheduleTurnResumeRetry(std::optional<std::chrono::milliseconds> delay) {
  if (m_disposed || !_hasResumableTurn() || m_retryPending) return;
  // Each failure in a row waits twice as long (3 s up to 60 s), so a service that is down is not
  // asked every 3 s for as long as the screen stays open.
  const std::chrono::milliseconds wait = delay.value_or(m_retryDelay);
  // The wait was taken before the doubling, so the delays run 3, 6, 12, 24, 48 and then 60 s.
  // Opening a stream or clearing the turn goes back to the first.
  m_retryDelay = std::min<std::chrono::milliseconds>(m_retryDelay * 2, kMaxRetryDelay);
  m_retryPending = true;
  async::runDetached(lcExpert, retryAfter(wait, ++m_retrySerial));
}

QCoro::Task<> AiExpertScreenState::retryAfter(std::chrono::milliseconds delay, quint64 serial) {
  const auto guard = m_life.guard();
  co_await m_clock->sleep(delay);
  if (!guard || m_disposed || serial != m_retrySerial || !m_retryPending) co_return;
  m_retryPending = false;
  co_await _resumeActiveTurnIfNeeded();
}

// Asks the server how far the turn has got, puts that state into the message, and then either
// closes the turn or opens a new stream for the rest. Runs one at a time and not beside a live
// stream. Failures that may pass lead to a later retry, refusals end the turn.
QCoro::Task<> AiExpertScreenState::_resumeActiveTurnIfNeeded() {
  if (m_disposed || !_hasResumableTurn() || m_isResuming || m_isSending || m_isStreaming) co_return;
  if (!m_activeRequestScope || m_activeRequestScope->requiresOrganizationSelection) {
    _stopActiveTurnForOrganizationSelection();
    co_return;
  }
  const AiExpertRequestScopeSnapshot scope = *m_activeRequestScope;
  if (!_isRequestScopeCurrent(scope)) {
    _stopActiveTurnForOrganizationChange();
    co_return;
  }
  m_isResuming = true;
  notify();
  const auto guard = m_life.guard() & m_actorGeneration.guard();
  // A copy, because the user may stop the turn or send another during the waits below. Comparing
  // it with m_activeTurnId afterwards keeps the old reply out of the newer turn.
  const QString turnId = m_activeTurnId;
  // Must run on each way out while the guard holds, otherwise m_isResuming would stay set and
  // block further resumes. It touches this, so the guard is tested first.
  const auto finish = [this] {
    m_isResuming = false;
    notify();
  };
  std::optional<ResolvedAuth> auth;
  try {
    auth = co_await _resolveAuth(true);
  } catch (const std::exception &) {
    if (!guard) co_return;
    finish();
    _scheduleTurnResumeRetry();
    co_return;
  }
  if (!guard) co_return;
  if (!auth || turnId != m_activeTurnId) {
    finish();
    co_return;
  }
  if (!_isRequestScopeCurrent(scope)) {
    finish();
    _stopActiveTurnForOrganizationChange();
    co_return;
  }
  m_activeActorKey = auth->actorKey;
  net::HttpResponse response;
  try {
    response = co_await m_api.getTurn(auth->token, turnId, scope.contextId);
  } catch (const std::exception &) {
    if (!guard) co_return;
    finish();
    _scheduleTurnResumeRetry();
    co_return;
  }
  if (!guard) co_return;
  if (turnId != m_activeTurnId) {
    finish();
    co_return;
  }
  if (!_isRequestScopeCurrent(scope)) {
    finish();
    _stopActiveTurnForOrganizationChange();
    co_return;
  }
  if (response.status == 401 || response.status == 403 ||
      net::SessionWatch::instance().rejects(response.status, response.body, response.contentType())) {
    // A refused credential never comes right by asking again: the turn ends (a rejected session is
    // the sign-in's to take over).
    if (!auth->signedIn) {
      try {
        co_await _clearGuestAuth();
        if (!guard) co_return;
        co_await _ensureGuestToken(true);
      } catch (const std::exception &) {
      }
      if (!guard) co_return;
    }
    finish();
    _appendErrorToMessage(auth->signedIn ? kit::texts::signInAgainSentence() : QStringLiteral("对话已更新，请重试。"));
    _clearActiveTurnTracking();
    _cancelStream(false);
    co_return;
  }
  // The server no longer knows the turn, so retrying would be pointless and the user is asked to
  // send the question again.
  if (response.status == 404) {
    finish();
    _appendErrorToMessage(QStringLiteral("对话已结束，请重新发送。"));
    _clearActiveTurnTracking();
    _cancelStream(false);
    co_return;
  }
  const std::optional<Json> reply = response.status == 200 ? parseBody(response) : std::nullopt;
  const Json *turnValue = reply ? json::find(*reply, "turn") : nullptr;
  // A missing or null turn is accepted and treated as an empty object, which leads on to opening
  // the stream. A turn of another type or a reply that is not "ok" is taken for a passing fault
  // and retried.
  if (!isOkObject(reply) || (turnValue != nullptr && !turnValue->is_null() && !turnValue->is_object())) {
    finish();
    _scheduleTurnResumeRetry();
    co_return;
  }
  const Json turn = turnValue != nullptr && turnValue->is_object() ? *turnValue : Json::object();
  _applyTurnSnapshot(turn);
  const QString status = trim(textAt(turn, "status"));
  if (_isTurnTerminalStatus(status)) {
    finish();
    const QString failure = trim(textAt(turn, "error_message"));
    // _applyTurnSnapshot has set m_streamingMessageId, so the server's reason can still be written
    // here, before _cancelStream clears it.
    if (status.toLower() == u"failed" && !failure.isEmpty()) _appendErrorToMessage(failure);
    _clearActiveTurnTracking();
    _persistLocalChatSnapshot();
    if (status.toLower() == u"completed") {
      // The answer stands complete: the turn ends once its playback has drained.
      _completeStreamGracefully();
      async::runDetached(lcExpert, _refreshCloudSessions());
    } else {
      _cancelStream(false);
    }
    co_return;
  }
  // Built after the snapshot was applied, so it carries the raised event number: with 35 known
  // here and 40 reported by the server, 40 is sent. The unfinished answer is left out of the
  // history.
  const Json body = buildAiExpertResumeRequestBodyForTesting(_buildHistoricalMessages(m_messages, m_activeTurnMessageId),
                                                             m_lastEventSeq, scope, m_sessionId, m_activeTurnId,
                                                             m_pendingPrompt);
  // The resume phase ends before the stream is read. That call lasts as long as the answer, and a
  // retry it schedules would be refused while m_isResuming is set.
  finish();
  co_await _startEnvExpertTurnStream(*auth, body, scope, true);
}

// Brings the message to the server's state. The text is replaced rather than appended, because the
// server sends the answer from its beginning; appending would repeat what was already shown. An
// empty answer leaves the text on screen as it is.
void AiExpertScreenState::_applyTurnSnapshot(const Json &turn) {
  const QString id = trim(m_activeTurnMessageId.isEmpty() ? m_streamingMessageId : m_activeTurnMessageId);
  if (id.isEmpty()) return;
  ChatMessage *message = mutableMessage(id);
  if (message == nullptr) return;
  const Json *summaries = json::find(turn, "thinking_summaries");
  const QStringList thinking = chat::normalizeAiChatThinkingSummariesForDisplay(summaries != nullptr ? *summaries : Json::array());
  // The final answer is preferred; the partial one stands in while the turn is still running.
  QString answer = textAt(turn, "final_answer");
  if (answer.isEmpty()) answer = textAt(turn, "partial_answer");
  const QString status = trim(textAt(turn, "status"));
  const std::optional<QString> session = nonEmpty(textAt(turn, "session_id"));
  const qint64 seq = json::parseWholeNumber(textAt(turn, "last_event_seq")).value_or(0);
  const chat::SecondaryKbAdoptedExperienceMetadata metadata = _answerMetadataFromPayload(turn);
  m_streamingMessageId = id;
  if (!status.isEmpty()) m_streamStatus = status;
  m_lastEventSeq = std::max(m_lastEventSeq, seq);
  if (session) m_sessionId = session;
  message->thinkingSummaries = thinking;
  if (!answer.isEmpty()) {
    message->content = answer;
    // The text is replaced at once: chunks still queued belong to the old text.
    m_contentQueue.remove(id);
    m_contentQueueOffset.remove(id);
    m_answerStarted = true;
  }
  if (!metadata.activeItems.isEmpty()) {
    message->secondaryKbActiveItems = metadata.activeItems;
    message->secondaryKbExpanded = true;
  }
  // The thinking details stay open only as long as they are all there is to see: no answer yet,
  // some summaries, and a turn that has not ended.
  message->thinkingExpanded = answer.isEmpty() && !thinking.isEmpty() && !_isTurnTerminalStatus(status);
  notify();
}

// The turn belongs to the organization it was started under and is not carried over. The notice
// goes into the open answer if there is one and to the snack bar otherwise, so the user sees it
// once.
void AiExpertScreenState::_stopActiveTurnForOrganizationChange() {
  if (m_disposed || (!_hasResumableTurn() && m_streamingMessageId.isEmpty())) return;
  if (m_streamingMessageId.isEmpty()) {
    showSnack(QStringLiteral("组织已切换，请重新发送。"));
  } else {
    _appendErrorToMessage(QStringLiteral("组织已切换，请重新发送。"));
  }
  _cancelStream(false);
}

void AiExpertScreenState::_stopActiveTurnForOrganizationSelection() {
  if (m_disposed) return;
  _showOrganizationSelectionRequired();
  if (!m_streamingMessageId.isEmpty()) _appendErrorToMessage(QStringLiteral("请先选择或加入组织。"));
  _cancelStream(false);
}

// ---- snapshots ----

void AiExpertScreenState::_persistLocalChatSnapshot() {
  // Under the actor of the conversation on screen: when the account changes, the ending of the old
  // conversation is written to the old actor's snapshot, never to the new one's.
  const QString key = m_activeActorKey.isEmpty() ? _activeActorCacheKey() : m_activeActorKey;
  if (key.isEmpty()) return;
  AiExpertSnapshotState state;
  // Turns the newest-first list round for storage: answer 2, question 2, answer 1, question 1 is
  // written as question 1 to answer 2.
  for (qsizetype i = m_messages.size() - 1; i >= 0; --i) {
    const ChatMessage &message = m_messages.at(i);
    // Blank messages are skipped, with one exception: the still empty answer of the active turn
    // must be stored, or hydration would find no message for the turn and drop it.
    if (!trim(message.content).isEmpty() || (!m_activeTurnMessageId.isEmpty() && message.id == m_activeTurnMessageId)) {
      state.messagesOldestFirst << message;
    }
  }
  // With nothing worth keeping the old snapshot is removed, so a cleared conversation does not
  // come back at the next start.
  if (state.messagesOldestFirst.isEmpty()) {
    AiExpertSnapshots::remove(key);
    return;
  }
  state.sessionId = m_sessionId.value_or(QString());
  state.updatedAt = m_clock->nowUtc();
  state.activeTurnId = m_activeTurnId;
  state.activeTurnMessageId = m_activeTurnMessageId;
  state.pendingPrompt = m_pendingPrompt;
  state.requestContextId = m_activeRequestScope ? m_activeRequestScope->contextId.value_or(QString()) : QString();
  state.lastEventSeq = m_lastEventSeq;
  state.streamStatus = m_streamStatus;
  AiExpertSnapshots::write(key, encodeAiExpertSnapshot(state));
}

// Runs once per actor; _onActorChanged resets the flag. A later run would put the stored state
// over a conversation that has moved on since.
void AiExpertScreenState::_hydrateLocalChatSnapshot() {
  if (m_disposed || m_localSnapshotHydrated) return;
  m_localSnapshotHydrated = true;
  const QString key = _activeActorCacheKey();
  if (key.isEmpty()) return;
  const std::optional<Json> snapshot = AiExpertSnapshots::read(key);
  if (!snapshot) return;
  // The turn comes before the messages, because decoding needs m_activeTurnMessageId to recognise
  // the unfinished answer.
  _hydrateActiveTurnStateFromSnapshot(*snapshot);
  const QList<ChatMessage> messages =
      decodeAiExpertSnapshotMessages(*snapshot, m_activeTurnMessageId, m_clock->nowUtc(), [] { return uuid::uuidV4(); });
  if (messages.isEmpty()) {
    _clearActiveTurnTracking();
    return;
  }
  _replaceConversation(messages, nonEmpty(textAt(*snapshot, "session_id")), false);
  if (_hasResumableTurn()) {
    // _replaceConversation has cleared m_streamingMessageId, so it is set again here. If the
    // turn's message is not among the decoded ones, the turn is dropped, as a resume would have
    // nowhere to write.
    if (messageById(m_activeTurnMessageId) != nullptr) {
      m_streamingMessageId = m_activeTurnMessageId;
    } else {
      _clearActiveTurnTracking();
    }
  }
  notify();
  _scrollToBottom();
}

void AiExpertScreenState::_hydrateActiveTurnStateFromSnapshot(const Json &snapshot) {
  const AiExpertSnapshotTurn turn = readAiExpertSnapshotTurn(snapshot);
  if (turn.turnId.isEmpty() || turn.turnMessageId.isEmpty()) {
    _clearActiveTurnTracking();
    return;
  }
  m_activeTurnId = turn.turnId;
  m_activeTurnMessageId = turn.turnMessageId;
  m_pendingPrompt = turn.pendingPrompt;
  // On the app home a turn is bound to an organization. If the stored context id is not valid, the
  // scope asks for a selection, and the next resume ends the turn with that prompt instead of
  // sending it without a context. Other entry points use an empty scope.
  if (m_source == AiExpertEntrySource::appHome) {
    m_activeRequestScope = _isValidAiExpertOrganizationContextId(turn.requestContextId)
                               ? AiExpertRequestScopeSnapshot{turn.requestContextId, QStringLiteral("organization"), false}
                               : AiExpertRequestScopeSnapshot{std::nullopt, std::nullopt, true};
  } else {
    m_activeRequestScope = AiExpertRequestScopeSnapshot{};
  }
  m_streamStatus = turn.streamStatus;
  m_lastEventSeq = turn.lastEventSeq;
  m_streamingMessageId = turn.turnMessageId;
}

void AiExpertScreenState::_clearLocalChatSnapshot() {
  AiExpertSnapshots::remove(m_activeActorKey.isEmpty() ? _activeActorCacheKey() : m_activeActorKey);
}

// Swaps in a conversation given oldest first and turns it round to the newest-first order of
// m_messages. All playback is dropped, since its queues are keyed by ids of the old messages. With
// clearActiveTurn false the turn data survives, which hydration depends on.
void AiExpertScreenState::_replaceConversation(const QList<ChatMessage> &oldestFirst, std::optional<QString> sessionId,
                                               bool clearActiveTurn) {
  if (m_disposed) return;
  m_sessionId = std::move(sessionId);
  m_messages.clear();
  for (qsizetype i = oldestFirst.size() - 1; i >= 0; --i) m_messages << oldestFirst.at(i);
  clearAllPlayback();
  m_gracefulCompletionIds.clear();
  m_streamingMessageId.clear();
  if (clearActiveTurn) _clearActiveTurnTracking();
  m_answerStarted = false;
  m_isSending = false;
  m_isStreaming = false;
  notify();
}

// ---- cloud history ----

QCoro::Task<> AiExpertScreenState::_refreshCloudSessions(bool autoLoadLatest) {
  // Loads the session list and, if asked, opens the first entry afterwards. Without a chosen
  // organization the list is emptied rather than left showing another organization's sessions.
  if (m_isLoadingSessions || m_disposed) co_return;
  const AiExpertRequestScopeSnapshot scope = _captureRequestScope();
  if (scope.requiresOrganizationSelection) {
    m_cloudSessions.clear();
    notify();
    co_return;
  }
  const auto guard = m_life.guard() & m_actorGeneration.guard();
  std::optional<ResolvedAuth> auth;
  try {
    auth = co_await _resolveAuth(true);
  } catch (const std::exception &) {
    co_return;  // no guest token: the list stays as it is
  }
  // m_isLoadingSessions is set only below, so two calls can both get past the first check and wait
  // for credentials. Testing it again lets just one of them send the request.
  if (!guard || !auth || !_isRequestScopeCurrent(scope) || m_isLoadingSessions) co_return;
  m_activeActorKey = auth->actorKey;
  m_isLoadingSessions = true;
  notify();
  std::optional<ResolvedAuth> loadWith;
  QString latest;
  try {
    const net::HttpResponse response = co_await m_api.listSessions(auth->token, scope.contextId);
    if (!guard) co_return;
    if (_isRequestScopeCurrent(scope)) {
      const std::optional<Json> reply = response.status == 200 ? parseBody(response) : std::nullopt;
      if (response.status == 200 && isOkObject(reply)) {
        QList<Json> sessions;
        if (const Json *list = json::find(*reply, "sessions"); list != nullptr && list->is_array()) {
          for (const Json &entry : *list) {
            if (entry.is_object()) sessions << entry;
          }
        }
        m_cloudSessions = sessions;
        notify();
        // Only noted here and loaded at the end, once the list's own loading flag is down. The
        // credential is passed along so that it need not be resolved a second time.
        if (autoLoadLatest && !sessions.isEmpty()) {
          latest = trim(textAt(sessions.first(), "session_id"));
          loadWith = auth;
        }
      } else if (response.status == 401 || response.status == 403) {
        if (!auth->signedIn) {
          co_await _clearGuestAuth();
          if (!guard) co_return;
          try {
            co_await _ensureGuestToken(true);
          } catch (const std::exception &) {
          }
          if (!guard) co_return;
          showSnack(QStringLiteral("对话已更新，请重试。"));
        } else {
          showSnack(kit::texts::signInAgainSentence());
        }
      }
    }
  } catch (const std::exception &) {
    if (!guard) co_return;
  }
  if (!guard) co_return;
  m_isLoadingSessions = false;
  notify();
  // The loading display is used only for an empty conversation; one restored from the snapshot
  // stays visible until the cloud version replaces it.
  if (loadWith && !latest.isEmpty()) co_await _loadCloudSession(latest, m_messages.isEmpty(), loadWith);
}

QCoro::Task<> AiExpertScreenState::refreshSessionsForSheet() { co_await _refreshCloudSessions(false); }

void AiExpertScreenState::loadSession(const QString &sessionId) {
  if (m_disposed) return;
  async::runDetached(lcExpert, _loadCloudSession(sessionId, true));
}

QCoro::Task<> AiExpertScreenState::_loadCloudSession(QString sessionId, bool showLoading,
                                                     std::optional<ResolvedAuth> authOverride) {
  // Replaces the conversation with a stored one. A change of organization during the request drops
  // the reply without a message, while the loading flag is still taken back at the end.
  const AiExpertRequestScopeSnapshot scope = _captureRequestScope();
  if (scope.requiresOrganizationSelection) {
    _showOrganizationSelectionRequired();
    co_return;
  }
  const auto guard = m_life.guard() & m_actorGeneration.guard();
  std::optional<ResolvedAuth> auth = authOverride;
  if (!auth) {
    try {
      auth = co_await _resolveAuth(true);
    } catch (const std::exception &) {
      co_return;
    }
    if (!guard) co_return;
  }
  const QString id = trim(sessionId);
  if (!auth || id.isEmpty()) co_return;
  // A running turn is never replaced.
  if (!_isRequestScopeCurrent(scope) || m_isStreaming || m_isSending) co_return;
  if (showLoading) {
    m_isLoadingSession = true;
    notify();
  }
  try {
    const net::HttpResponse response = co_await m_api.getSession(auth->token, id, scope.contextId);
    if (!guard) co_return;
    if (_isRequestScopeCurrent(scope)) {
      const std::optional<Json> reply = parseBody(response);
      if (response.status == 200 && isOkObject(reply)) {
        // Checked a second time, since the user may have sent a question while the session was
        // being fetched. Replacing the list then would remove the message the running answer is
        // written to.
        if (m_isStreaming || m_isSending) throw ExpertFailure(QStringLiteral("当前回答尚未结束"));
        const Json *list = json::find(*reply, "messages");
        const QList<ChatMessage> messages =
            decodeAiExpertSessionMessages(list != nullptr ? *list : Json::array(), m_clock->nowUtc(), [] { return uuid::uuidV4(); });
        _replaceConversation(messages, id);
        _persistLocalChatSnapshot();
        _scrollToBottom();
      } else if (response.status == 200) {
        throw ExpertFailure(reply && reply->is_object() ? json::toText(json::find(*reply, "message"))
                                                        : QStringLiteral("加载会话失败"));
      } else if (response.status == 401 || response.status == 403) {
        if (auth->signedIn) throw ExpertFailure(kit::texts::signInAgainSentence());
        co_await _clearGuestAuth();
        if (!guard) co_return;
        try {
          co_await _ensureGuestToken(true);
        } catch (const std::exception &) {
        }
        if (!guard) co_return;
        throw ExpertFailure(QStringLiteral("对话已更新，请重试。"));
      } else {
        throw ExpertFailure(QStringLiteral("HTTP %1").arg(response.status));
      }
    }
  } catch (...) {
    // The failures raised above end up here as well as network errors, so there is one place that
    // tells the user. The conversation on screen is left as it was.
    const std::exception_ptr error = std::current_exception();
    if (!guard) co_return;
    showSnack(QStringLiteral("加载对话失败：") + _friendlyErrorMessageFromException(error));
  }
  if (!guard) co_return;
  if (showLoading) {
    m_isLoadingSession = false;
    notify();
  }
}

// Refused while an answer is running. A detached turn is given up: the reset clears its ids and
// voids its retry, and removing the snapshot keeps it from returning at the next start.
void AiExpertScreenState::_startNewSession() {
  if (m_isStreaming || m_isSending || m_disposed) return;
  leaveStream();
  resetConversationState();
  notify();
  _clearLocalChatSnapshot();
}

// ---- messages ----

const ChatMessage *AiExpertScreenState::messageById(const QString &id) const {
  for (const ChatMessage &message : m_messages) {
    if (message.id == id) return &message;
  }
  return nullptr;
}

// Null when the message is no longer in the list, which callers have to expect after a replaced
// conversation. The pointer goes into m_messages, so it must not be kept across a co_await or a
// change of that list.
ChatMessage *AiExpertScreenState::mutableMessage(const QString &id) {
  for (ChatMessage &message : m_messages) {
    if (message.id == id) return &message;
  }
  return nullptr;
}

void AiExpertScreenState::toggleThinking(const QString &messageId) {
  if (ChatMessage *message = mutableMessage(messageId)) {
    message->thinkingExpanded = !message->thinkingExpanded;
    notify();
  }
}

void AiExpertScreenState::toggleSecondaryKb(const QString &messageId) {
  if (ChatMessage *message = mutableMessage(messageId)) {
    message->secondaryKbExpanded = !message->secondaryKbExpanded;
    notify();
  }
}

void AiExpertScreenState::toggleCitationBasis(const QString &messageId) {
  if (ChatMessage *message = mutableMessage(messageId)) {
    message->citationBasisExpanded = !message->citationBasisExpanded;
    notify();
  }
}

// True while the answer has no text to show yet. User messages and older answers are excluded at
// once; the rest covers sending, a detached turn and a stream before its first visible character.
bool AiExpertScreenState::showTyping(const ChatMessage &message) const {
  if (message.isUser || message.id != m_streamingMessageId) return false;
  if (m_isSending) return true;
  // A turn detached for its resume is still under way: its answer is not "未生成回答" meanwhile.
  if (message.id == m_activeTurnMessageId && _hasResumableTurn() && !_isTurnTerminalStatus(m_streamStatus)) return true;
  return m_isStreaming && !m_answerStarted;
}

// Stays true after the stream has closed for as long as queued text is still being revealed.
bool AiExpertScreenState::isTyping(const ChatMessage &message) const {
  return message.id == m_streamingMessageId &&
         (m_isStreaming || m_contentDrainIds.contains(message.id) || _hasPendingContentWork(message.id));
}

// From the most to the least specific: the organising phase once thinking is done, the last
// summary shown, the stored header, and a default. Summaries come before the header here, while
// _thinkingHeaderLabel looks at the header first.
QString AiExpertScreenState::_indicatorLabel(const ChatMessage &message) const {
  if (message.id != m_streamingMessageId || m_answerStarted) return QStringLiteral("正在思考...");
  if (m_thinkingDoneIds.contains(message.id)) return QStringLiteral("正在整理回答...");
  if (!message.thinkingSummaries.isEmpty()) return _truncateThinkingHeader(message.thinkingSummaries.last());
  const QString header = trim(m_thinkingHeaderByMessage.value(message.id));
  return header.isEmpty() ? QStringLiteral("正在思考...") : header;
}

QString AiExpertScreenState::_thinkingHeaderLabel(const ChatMessage &message) const {
  if (message.id != m_streamingMessageId || m_answerStarted) return QStringLiteral("思考细节");
  const QString header = trim(m_thinkingHeaderByMessage.value(message.id));
  if (!header.isEmpty()) return header;
  if (!message.thinkingSummaries.isEmpty()) return _truncateThinkingHeader(message.thinkingSummaries.last());
  return QStringLiteral("正在思考...");
}

// ---- playback ----

void AiExpertScreenState::_appendContentDelta(const QString &text) {
  if (m_disposed || m_streamingMessageId.isEmpty()) return;
  const QString id = m_streamingMessageId;
  if (messageById(id) == nullptr || text.isEmpty()) return;
  m_contentQueue[id].push_back(text);
  if (!m_contentDrainIds.contains(id)) {
    m_contentDrainIds.insert(id);
    m_contentLast.insert(id, m_clock->monotonicMs());
    m_contentBudget.insert(id, 0.0);
  }
  ensureTick();
}

// Takes one character from the front chunk, counting a surrogate pair as one so that an emoji is
// not shown in halves. For "a", an emoji and "b", four UTF-16 units, the offset goes 0, 1, 3 and
// then the chunk is removed. Returns nullopt when the queue is empty.
std::optional<QString> AiExpertScreenState::_takeNextContentChar(const QString &id) {
  auto it = m_contentQueue.find(id);
  if (it == m_contentQueue.end() || it->empty()) {
    m_contentQueue.remove(id);
    m_contentQueueOffset.remove(id);
    return std::nullopt;
  }
  const QString &chunk = it->front();
  const qsizetype pos = std::min<qsizetype>(m_contentQueueOffset.value(id, 0), chunk.size());
  qsizetype end = pos + 1;
  if (pos < chunk.size() && QChar::isHighSurrogate(chunk.at(pos).unicode()) && pos + 1 < chunk.size() &&
      QChar::isLowSurrogate(chunk.at(pos + 1).unicode())) {
    end = pos + 2;
  }
  // Copied out before pop_front below, because chunk refers to the entry that call removes.
  const QString piece = chunk.mid(pos, end - pos);
  if (end < chunk.size()) {
    m_contentQueueOffset.insert(id, end);
  } else {
    it->pop_front();
    m_contentQueueOffset.remove(id);
  }
  if (it->empty()) {
    m_contentQueue.remove(id);
    m_contentQueueOffset.remove(id);
  }
  return piece;
}

bool AiExpertScreenState::_hasPendingContentWork(const QString &id) const {
  const auto it = m_contentQueue.constFind(id);
  if (it == m_contentQueue.constEnd() || it->empty()) return false;
  // Empty texts are not queued, so with two or more chunks there is text left whatever the offset
  // in the first one says.
  if (it->size() >= 2) return true;
  return m_contentQueueOffset.value(id, 0) < it->front().size();
}

bool AiExpertScreenState::_hasPendingThinkingWork(const QString &id) const {
  // The drain entry counts even with an empty queue. It is removed only when the interval after
  // the last summary has passed, so that summary stays readable for a moment before the answer
  // begins.
  return !m_thinkingSummaryQueue.value(id).isEmpty() || m_thinkingDrainIds.contains(id);
}

void AiExpertScreenState::_appendThinkingSummary(const QString &text) {
  if (m_disposed || m_streamingMessageId.isEmpty()) return;
  const QString id = m_streamingMessageId;
  ChatMessage *message = mutableMessage(id);
  if (message == nullptr) return;
  const QString summary = chat::normalizeAiChatThinkingSummaryForDisplay(text);
  if (summary.isEmpty()) return;
  QStringList &queue = m_thinkingSummaryQueue[id];
  // The same summary can arrive again, for instance after a resume. Both the shown and the waiting
  // ones are compared, so it appears once.
  if (message->thinkingSummaries.contains(summary) || queue.contains(summary)) return;
  queue << summary;
  message->thinkingExpanded = true;
  m_thinkingHeaderByMessage.insert(id, _truncateThinkingHeader(summary));
  // A new summary means that thinking goes on, so an earlier done mark is taken back.
  m_thinkingDoneIds.remove(id);
  notify();
  _scrollToBottom();
  if (!m_thinkingDrainIds.contains(id)) {
    // The first summary shows at once; the tick shows each further one 370 ms after the last.
    m_thinkingDrainIds.insert(id);
    m_thinkingNextAt.insert(id, m_clock->monotonicMs());
    if (stepThinking(id, m_clock->monotonicMs())) notify();
  }
  ensureTick();
}

void AiExpertScreenState::_markThinkingDone() {
  if (m_disposed || m_streamingMessageId.isEmpty()) return;
  ChatMessage *message = mutableMessage(m_streamingMessageId);
  if (message == nullptr) return;
  m_thinkingDoneIds.insert(message->id);
  message->thinkingExpanded = m_answerStarted ? false : !message->thinkingSummaries.isEmpty();
  notify();
}

// One step of a message's thinking loop; true when something shown changed.
bool AiExpertScreenState::stepThinking(const QString &id, qint64 now) {
  // Summaries are spaced by time, not by ticks. One shown at 1000 ms sets the next time to 1370,
  // and earlier ticks return without doing anything.
  if (now < m_thinkingNextAt.value(id, 0)) return false;
  QStringList &queue = m_thinkingSummaryQueue[id];
  while (true) {
    if (queue.isEmpty()) {
      m_thinkingDrainIds.remove(id);
      m_thinkingNextAt.remove(id);
      return false;
    }
    // Once the answer is visible, the waiting summaries are discarded; showing them would open the
    // thinking details again above the text being read.
    if (id == m_streamingMessageId && m_answerStarted) {
      queue.clear();
      m_thinkingDrainIds.remove(id);
      m_thinkingNextAt.remove(id);
      return false;
    }
    const QString summary = trim(queue.takeFirst());
    if (summary.isEmpty()) continue;
    ChatMessage *message = mutableMessage(id);
    // A skipped duplicate does not use up an interval, the loop goes straight on to the next
    // summary.
    if (message == nullptr || message->thinkingSummaries.contains(summary)) continue;
    message->thinkingSummaries << summary;
    message->thinkingExpanded = true;
    m_thinkingHeaderByMessage.insert(id, _truncateThinkingHeader(summary));
    m_thinkingNextAt.insert(id, now + kSummaryIntervalMs);
    _scrollToBottom();
    return true;
  }
}

// One pass of a message's content loop; true when text was revealed.
bool AiExpertScreenState::stepContent(const QString &id, qint64 now) {
  const auto stop = [&] {
    m_contentDrainIds.remove(id);
    m_contentLast.remove(id);
    m_contentBudget.remove(id);
  };
  // Another message has become the current one, so this loop ends instead of typing into an answer
  // that is already closed.
  if (m_streamingMessageId != id) {
    stop();
    return false;
  }
  if (_hasPendingThinkingWork(id)) {
    // The time spent waiting for the summaries is written off. Otherwise the budget would have
    // grown meanwhile and a large piece of the answer would appear in one go.
    m_contentLast.insert(id, now);
    return false;
  }
  // The budget turns elapsed time into characters and carries the fraction over. If the rate were
  // 50 a second, 30 ms would give 1.5: one character is shown and 0.5 is kept, so the pace holds
  // even when ticks come late.
  double budget = m_contentBudget.value(id, 0.0) + double(now - m_contentLast.value(id, now)) / 1000.0 * kCharsPerSecond;
  m_contentLast.insert(id, now);
  const auto n = qint64(std::floor(budget));
  if (n <= 0) {
    m_contentBudget.insert(id, budget);
    return false;
  }
  ChatMessage *message = mutableMessage(id);
  if (message == nullptr) {
    stop();
    return false;
  }
  QString batch;
  bool firstReveal = false;
  bool scroll = false;
  qint64 taken = 0;
  for (; taken < n; ++taken) {
    const std::optional<QString> piece = _takeNextContentChar(id);
    if (!piece) break;
    batch += *piece;
    if (!m_answerStarted) firstReveal = true;
    const int count = m_charsSinceScroll.value(id, 0);
    // Scrolling is asked for at a line break or at each sixth character, not for every one. The
    // counter runs from 0 to 5 and persists between passes.
    if (*piece == u"\n" || count + 1 >= 6) {
      m_charsSinceScroll.insert(id, 0);
      scroll = true;
    } else {
      m_charsSinceScroll.insert(id, count + 1);
    }
  }
  // There was budget but no text, so the drain ends. tick() waits for this before it finishes a
  // graceful completion, and _appendContentDelta starts a new drain if more text comes.
  if (taken == 0) {
    stop();
    return false;
  }
  if (firstReveal) {
    m_answerStarted = true;
    message->thinkingExpanded = false;
  }
  message->content += batch;
  if (scroll) _scrollToBottom();
  // With a budget of 10.4 and three characters available, 7.4 remains. The next pass spends it on
  // text that has arrived since, or finds none and ends the drain, which discards it.
  m_contentBudget.insert(id, std::max(0.0, budget - double(taken)));
  return true;
}

// One beat of the typing effect for all messages. Thinking goes before content because content
// waits for it, and completions come last so they see the queues as this beat left them. The
// result tells runTicks whether there is still work.
bool AiExpertScreenState::tick() {
  const qint64 now = m_clock->monotonicMs();
  bool dirty = false;
  // Iterates over a copy, as the steps remove ids from these sets. The step stands to the left of
  // the "or", so it runs even when dirty is already true.
  for (const QString &id : QList<QString>(m_thinkingDrainIds.begin(), m_thinkingDrainIds.end())) {
    dirty = stepThinking(id, now) || dirty;
  }
  for (const QString &id : QList<QString>(m_contentDrainIds.begin(), m_contentDrainIds.end())) {
    dirty = stepContent(id, now) || dirty;
  }
  if (dirty) notify();
  for (const QString &id : QList<QString>(m_gracefulCompletionIds.begin(), m_gracefulCompletionIds.end())) {
    // A newer turn or a replaced conversation has taken this answer's place; finishing it now
    // would clear the state of the wrong turn.
    if (m_streamingMessageId != id) {
      m_gracefulCompletionIds.remove(id);
      continue;
    }
    if (_hasPendingThinkingWork(id) || _hasPendingContentWork(id) || m_contentDrainIds.contains(id)) continue;
    finishGracefulCompletion(id);
  }
  return !m_thinkingDrainIds.isEmpty() || !m_contentDrainIds.isEmpty() || !m_gracefulCompletionIds.isEmpty();
}

// Keeps a single loop running however many deltas arrive; a second one would double the number of
// ticks. Each method that queues work calls this, since the loop stops when it has nothing to do.
void AiExpertScreenState::ensureTick() {
  if (m_tickRunning || m_disposed) return;
  m_tickRunning = true;
  async::runDetached(lcExpert, runTicks());
}

QCoro::Task<> AiExpertScreenState::runTicks() {
  const auto guard = m_life.guard();
  while (true) {
    co_await m_clock->sleep(kTick);
    if (!guard) co_return;
    // tick() and the reset of the flag run without a wait between them, so no work can be queued
    // in a gap where the loop is ending but still counts as running.
    if (m_disposed || !tick()) {
      m_tickRunning = false;
      co_return;
    }
  }
}

// A new map or set keyed by message id for playback has to be added here and in clearAllPlayback,
// or entries of removed messages stay behind. m_gracefulCompletionIds is not included; callers
// clear it where they need to.
void AiExpertScreenState::removePlaybackState(const QString &id) {
  m_thinkingSummaryQueue.remove(id);
  m_thinkingDrainIds.remove(id);
  m_thinkingNextAt.remove(id);
  m_thinkingHeaderByMessage.remove(id);
  m_contentQueue.remove(id);
  m_contentQueueOffset.remove(id);
  m_charsSinceScroll.remove(id);
  m_contentDrainIds.remove(id);
  m_contentLast.remove(id);
  m_contentBudget.remove(id);
  m_thinkingDoneIds.remove(id);
}

void AiExpertScreenState::clearAllPlayback() {
  m_thinkingSummaryQueue.clear();
  m_thinkingDrainIds.clear();
  m_thinkingNextAt.clear();
  m_thinkingHeaderByMessage.clear();
  m_contentQueue.clear();
  m_contentQueueOffset.clear();
  m_charsSinceScroll.clear();
  m_contentDrainIds.clear();
  m_contentLast.clear();
  m_contentBudget.clear();
  m_thinkingDoneIds.clear();
}

void AiExpertScreenState::_scrollToBottom() {
  if (!m_disposed) Q_EMIT scrollToBottomRequested();
}

}  // namespace veltro::expert
