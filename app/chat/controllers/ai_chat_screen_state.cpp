// The AI chat's conversation engine.

#include "chat/controllers/ai_chat_screen_state.h"

#include "chat/controllers/ai_chat_reply_reading.h"
#include "chat/models/ai_chat_workflow_hydration.h"

#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "foundation/crypto/uuid.h"
#include "foundation/log/logging.h"
#include "chat/models/ai_chat_attachment_rules.h"
#include "chat/models/ai_chat_attachments.h"
#include "chat/models/ai_chat_text.h"
#include "files/providers/upload_provider.h"
#include "api/api_exception.h"

#include <QLoggingCategory>
#include <QRegularExpression>

namespace veltro::chat {

Q_LOGGING_CATEGORY(lcAiChat, "AiChat")

namespace {

constexpr qsizetype kHistoryLength = 20;
const QString kAnswerUnavailable = QStringLiteral("暂时无法获取回答，请重试。");

// The message of a failed answer body: "message", "error", "detail" or "msg" of a JSON object, else
// the body itself.
QString extractErrorMessage(const QByteArray &body) {
  const QString text = QString::fromUtf8(body).trimmed();
  if (text.isEmpty()) return {};
  if (const auto parsed = json::tryParse(body); parsed && parsed->is_object()) {
    const QString message = payloadText(*parsed, {"message", "error", "detail", "msg"});
    if (!message.isEmpty()) return message;
  }
  return text;
}

// Shown, focused or not: a desktop window behind another program is still read.
bool isForeground(AiChatLifecycleState state) {
  return state == AiChatLifecycleState::resumed || state == AiChatLifecycleState::inactive;
}

// The service's own message of a refused request, when it reads like one for users.
QString serverMessageOf(const std::exception_ptr &error, const QString &fallback) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    const QString message = _friendlyErrorMessageFromRaw(e.message());
    return message == QString::fromUtf16(kAiChatGenericErrorText) ? fallback : message;
  } catch (...) {
    return fallback;
  }
}

}  // namespace

account::AuthStatus AiChatAccount::effectiveStatus() const {
  if (status) return *status;
  return token && !token->trimmed().isEmpty() ? account::AuthStatus::authenticated : account::AuthStatus::unauthenticated;
}

AiChatScreenState::AiChatScreenState(QObject *parent) : QObject(parent) {
  m_turnPollTimer.setInterval(std::chrono::seconds(5));
  connect(&m_turnPollTimer, &QTimer::timeout, this, [this] { _pollActiveTurn(); });
  m_playbackTimer.setInterval(std::chrono::milliseconds(16));
  connect(&m_playbackTimer, &QTimer::timeout, this, [this] { _playContentStep(); });
  m_voice.m_voiceBetaHintTimer.setSingleShot(true);
  m_voice.m_voiceBetaHintTimer.setInterval(std::chrono::seconds(3));
  connect(&m_voice.m_voiceBetaHintTimer, &QTimer::timeout, this, [this] {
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
    if (m_sidebar && !m_disposed && m_sidebar->currentSessionId() != m_activeSessionId) publishSidebar();
  });
  m_resumeTimer.setSingleShot(true);
  connect(&m_resumeTimer, &QTimer::timeout, this, [this] {
    if (!m_disposed) async::runDetached(lcAiChat, _resumeActiveTurnIfNeeded());
  });
  m_silenceTimer.setSingleShot(true);
  connect(&m_silenceTimer, &QTimer::timeout, this, [this] { _stopWaitingForLostConnection(); });
}

AiChatScreenState::~AiChatScreenState() {
  if (m_sidebar) m_sidebar->attach(nullptr);
  m_disposed = true;
  m_resumeTimer.stop();
  m_turnPollTimer.stop();
  m_silenceTimer.stop();
  m_playbackTimer.stop();
  m_voice.m_voiceBetaHintTimer.stop();
  m_voice.m_voiceRecordingCountdownTimer.stop();
  m_voice.m_voicePlaybackFallbackTimer.stop();
  m_voice._disposeVoiceBridge();
  // An unfinished turn stays recorded for the next start; its coroutines must not run on.
  if (m_isSending || m_isStreaming) {
    m_isSending = false;
    m_isStreaming = false;
  }
  _persistLocalChatSnapshot();
  m_workflows._cancelWorkflowTracking();
  m_workflows._cancelRegistrationTimers();
  m_identity.next();
  m_streamGeneration.next();
  m_stream.reset();
  m_scope.cancelAll();
  m_workflows.m_artifactService.reset();
}

void AiChatScreenState::setTurnPollIntervalForTesting(std::chrono::milliseconds interval) {
  m_turnPollTimer.setInterval(interval);
}

void AiChatScreenState::setResumeDelaysForTesting(std::chrono::milliseconds retry,
                                                  std::chrono::milliseconds afterRefusal) {
  m_resumeDelay = retry;
  m_refusedResumeDelay = afterRefusal;
}

ChatApi AiChatScreenState::api() {
  return ChatApi(api::ApiService(m_account.token, api::ApiService::_normalizeBaseUrl()), m_scope);
}

bool AiChatScreenState::hasToken() const { return m_account.token && !m_account.token->trimmed().isEmpty(); }

const ChatMessage *AiChatScreenState::messageById(const QString &id) const {
  for (const ChatMessage &m : m_messages) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

ChatMessage *AiChatScreenState::mutableMessage(const QString &id) {
  if (id.isEmpty()) return nullptr;
  for (ChatMessage &m : m_messages) {
    if (m.id != id) continue;
    m.touch();  // whoever asks for it changes it
    return &m;
  }
  return nullptr;
}

// ---- account and identity ----

void AiChatScreenState::setAccount(const AiChatAccount &account) {
  AiChatAccount next = account;
  next.contextId = next.contextId.trimmed();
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
  if (!context.isEmpty() && context == workspaceContext) {
    const QString name = m_account.workspaceName.trimmed();
    return {m_account.workspaceId.trimmed(), name.isEmpty() ? QStringLiteral("单位") : name};
  }
  if (context == u"personal" || context.startsWith(u"personal:")) return {context, QStringLiteral("个人")};
  return {context, m_account.organizationDisplayName.trimmed()};
}

// ---- the sign-in prompt ----

void AiChatScreenState::attachPendingSend(AiChatPendingSendController *pendingSend) {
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
  if (!request || request->counter == m_handledOpenRequest) return;
  // A session picked while another one loads (the entry session, say) opens once that one is in.
  if (m_isLoadingCloudSession) return;
  m_handledOpenRequest = request->counter;
  async::runDetached(lcAiChat, m_branches._openCloudSession(request->sessionId));
}

bool AiChatScreenState::_hasPendingLoginMessage() const { return m_pendingSend && m_pendingSend->pendingPrompt(); }

bool AiChatScreenState::_pendingLoginAuthenticationInProgress() const {
  const account::AuthStatus status = m_account.effectiveStatus();
  return status == account::AuthStatus::unknown || status == account::AuthStatus::authenticating;
}

bool AiChatScreenState::_pendingLoginNeedsAuthentication() const {
  if (_pendingLoginAuthenticationInProgress()) return false;
  return !(m_account.effectiveStatus() == account::AuthStatus::authenticated && hasToken());
}

QCoro::Task<> AiChatScreenState::_openLogin() {
  if (m_isOpeningLogin || _pendingLoginAuthenticationInProgress() || m_disposed) co_return;
  if (_pendingLoginNeedsAuthentication() && m_loginOpener) {
    const async::Guard alive(this);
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
  co_await _sendPendingLoginMessage();
}

QCoro::Task<> AiChatScreenState::_sendPendingLoginMessage() {
  if (m_disposed || m_sendingPendingLogin || !_hasPendingLoginMessage()) co_return;
  if (_pendingLoginNeedsAuthentication() || _pendingLoginAuthenticationInProgress()) co_return;
  if (m_isSending || m_isStreaming || m_isLoadingCloudSession) co_return;
  const std::optional<AiChatPendingSendController::PendingPrompt> prompt = m_pendingSend->takePendingPrompt();
  if (!prompt) co_return;
  const async::Guard alive(this);
  m_sendingPendingLogin = true;
  co_await _sendMessage(prompt->text, prompt->capabilityId);
  if (alive) m_sendingPendingLogin = false;
}

void AiChatScreenState::_handleComposerChanged(const QString &text) {
  if (_hasPendingLoginMessage()) m_pendingSend->replacePendingText(text);
  notify();
}

bool AiChatScreenState::_acceptsIdentityContextRequest(const AiChatIdentityContextRequest &request) const {
  if (m_disposed || m_closingForUpdate) return false;
  return m_identityContextGuard.accepts(request) && _currentIdentityContextId() == request.contextId;
}

void AiChatScreenState::_changeIdentityContext(const AiChatAccount &account) {
  // The turn of the old context ends there: its answer keeps what arrived and says why it stopped,
  // and the old context's snapshot records that; nothing of it reaches the new context.
  if (!m_streamingMessageId.isEmpty() && (m_isSending || m_isStreaming || _hasResumableTurn())) {
    _stopStreamTransport();
    _appendErrorToMessage(QStringLiteral("身份已变化，请重新发送。"));
    _clearActiveTurnTracking();
    m_streamingMessageId.clear();
  }
  _persistLocalChatSnapshot();

  m_voice.m_voiceIdentityRequest.reset();
  m_voice._resetVoiceForIdentityContext();
  _cancelInlineMessageEdit();        // while the old context's queue still holds its uploads
  m_attachments._clearArchiveManagerModeContext();
  m_identity.next();  // every coroutine of the old identity returns without touching anything
  _stopStreamTransport();
  m_scope.cancelAll();
  m_scope.reset();
  m_account = account;
  m_account.contextId = m_account.contextId.trimmed();
  m_activeContextId = m_account.contextId;
  m_identityContextGuard = {m_activeContextId, m_identity.current()};
  _resetConversation();
  m_pendingChatActions.clear();
  m_resolvingChatActionIds.clear();
  m_branches.m_archivingSessionIds.clear();
  m_aiCapabilities.reset();
  m_selectedCapabilityId.clear();
  m_branches.m_cloudSessions.clear();
  _restoreLocalChatSnapshot();
  notify();
  Q_EMIT sessionsChanged();
  async::runDetached(lcAiChat, m_attachments._refreshChatAttachmentHistory());
}

void AiChatScreenState::_resetConversation() {
  _stopStreamTransport();
  m_workflows._cancelWorkflowTracking();
  m_workflows._cancelRegistrationTimers();
  _clearActiveTurnTracking();
  m_messages.clear();
  m_activeSessionId.clear();
  m_sessionArchived = false;
  m_streamingMessageId.clear();
  m_isSending = false;
  m_isStreaming = false;
  m_hasAnswerText = false;
  m_isResumingTurn = false;
  m_isLoadingCloudSession = false;
  m_branches.m_conversationBranches = Json::array();
  m_branches.m_activeBranchId.clear();
  m_inlineEditingMessageId.clear();
  m_inlineEditingText.clear();
  m_inlineEditingRetainedFileIds.clear();
  m_inlineEditingTaskIds.clear();
  m_isSubmittingInlineEdit = false;
  m_interruptedAnswerIds.clear();
  _flushContentPlayback();
  m_voice.m_voiceRevealPendingIds.clear();
  m_thinkingHeaders.clear();
}

// ---- sending ----

Json AiChatScreenState::_buildHistoricalMessages(const QString &excludeAssistantMessageId) const {
  Json history = Json::array();
  for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
    const QString content = it->visibleText.trimmed();
    if (content.isEmpty()) continue;
    if (!it->isUser && !excludeAssistantMessageId.isEmpty() && it->id == excludeAssistantMessageId) continue;
    history.push_back({{"role", it->isUser ? "user" : "assistant"}, {"content", json::str(content)}});
  }
  while (qsizetype(history.size()) > kHistoryLength) history.erase(history.begin());
  return history;
}

QCoro::Task<> AiChatScreenState::_sendMessage(QString prompt, QString capabilityId, QString attachmentActionId,
                                              QString inputModality) {
  const QString text = prompt.trimmed();
  if (text.isEmpty() || m_isSending || m_isStreaming || m_disposed) co_return;
  if (!hasToken()) {
    // The question waits in the conversations page's queue and is sent once signed in.
    if (m_pendingSend) {
      m_pendingSend->queuePrompt(text, capabilityId);
      notify();
      co_await _openLogin();
    } else {
      Q_EMIT snackBar(QStringLiteral("请先登录后再使用 AI 对话"));
    }
    co_return;
  }
  if (m_sessionArchived) {
    Q_EMIT snackBar(QStringLiteral("已归档的对话不能继续提问，请先恢复"));
    co_return;
  }
  // An inline edit checked its own uploads; a new question takes the composer's.
  const QList<std::shared_ptr<const files::UploadTask>> uploads =
      m_pendingEdit ? m_pendingEdit->addedTasks : m_attachments._composerUploadTasks();
  if (!m_pendingEdit && !uploads.isEmpty()) {
    const QPointer<files::UploadProvider> provider = m_attachments.m_uploadProvider;
    const auto blocked = aiChatAttachmentBlockingMessage(uploads, [provider](const files::UploadTask &task) {
      return provider && provider->isAvailableForAiChat(task);
    });
    if (blocked) {
      Q_EMIT snackBar(*blocked);
      co_return;
    }
  }
  // Attachments that all become workflow cards start no turn.
  if (!m_pendingEdit && m_workflows._sendCardOnlyWorkflows(text, capabilityId, attachmentActionId, uploads)) co_return;
  // A detached turn is replaced by the new one and no longer resumed.
  _stopStreamTransport();
  _clearActiveTurnTracking();
  if (!m_streamingMessageId.isEmpty()) m_streamingMessageId.clear();

  const Json history = _buildHistoricalMessages();
  if (m_activeSessionId.isEmpty()) m_activeSessionId = QStringLiteral("sess_") + uuid::uuidV4Compact();
  const QString turnId = QStringLiteral("turn_") + uuid::uuidV4Compact();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  ChatMessage user;
  user.id = uuid::uuidV4();
  user.isUser = true;
  user.timestamp = now;
  user.turnId = turnId;
  user.branchId = m_branches.m_activeBranchId;
  user.visibleText = text;
  user.attachments = m_pendingEdit ? m_pendingEdit->retainedAttachments : QList<AiChatMessageAttachment>();
  user.attachments += m_attachments._messageAttachmentsOf(uploads);
  const QString capability = capabilityId.trimmed().isEmpty() ? m_selectedCapabilityId : capabilityId.trimmed();
  user.workflows = m_workflows._buildAttachmentWorkflows(m_activeSessionId, m_activeContextId, user.id, text,
                                                         attachmentActionId, capability, uploads);
  if (!m_pendingEdit) {
    for (const auto &task : uploads) m_attachments.m_sentUploadTaskIds.insert(task->uploadRequestId);
  }
  ChatMessage answer;
  answer.id = uuid::uuidV4();
  answer.timestamp = now;
  answer.turnId = turnId;
  answer.branchId = m_branches.m_activeBranchId;
  m_messages.prepend(user);
  m_messages.prepend(answer);
  m_isSending = true;
  m_isStreaming = false;
  m_hasAnswerText = false;
  m_streamingMessageId = answer.id;
  m_activeTurnId = turnId;
  m_activeTurnMessageId = answer.id;
  m_pendingPrompt = text;
  m_streamStatus = QStringLiteral("pending");
  m_lastEventSeq = 0;
  m_modelQueuePosition.reset();
  _persistLocalChatSnapshot();
  notify();
  if (!user.workflows.isEmpty())
    async::runDetached(lcAiChat, m_workflows._registerAttachmentWorkflows(user.id, user.workflows));

  Json body = {{"user_prompt", json::str(text)},
               {"turn_id", json::str(turnId)},
               {"resume_from_seq", 0},
               {"session_id", json::str(m_activeSessionId)}};
  if (!m_branches.m_activeBranchId.isEmpty()) body["branch_id"] = json::str(m_branches.m_activeBranchId);
  body["messages"] = history;
  body["context_id"] = json::str(m_activeContextId);
  if (!capability.isEmpty()) body["capability_id"] = json::str(capability);
  if (!attachmentActionId.trimmed().isEmpty()) body["attachment_action_id"] = json::str(attachmentActionId.trimmed());
  body["input_modality"] = json::str(inputModality == u"voice" ? QStringLiteral("voice") : QStringLiteral("keyboard"));
  body["client_message_id"] = json::str(user.id);
  if (!uploads.isEmpty()) body["attachments"] = m_attachments._attachmentsJsonOf(uploads);
  if (m_pendingEdit) {
    body["edit_of_message_id"] = json::str(m_pendingEdit->messageId);
    Json files = Json::array();
    for (const qint64 id : m_pendingEdit->retainedFileIds) files.push_back(id);
    body["retained_file_ids"] = files;
  }
  co_await _startTurnStream(std::move(body), false);
}

QCoro::Task<> AiChatScreenState::_startTurnStream(Json body, bool isResume) {
  m_resumeTimer.stop();
  _stopStreamTransport();
  if (!isResume) {
    // A new question: whatever the last one waited for is over.
    m_silenceTimer.stop();
    m_connectionLostMessageId.clear();
  }
  const async::Guard guard = identityGuard() & m_streamGeneration.guard();
  const QString contextId = m_activeContextId;
  std::unique_ptr<net::HttpStream> stream;
  try {
    stream = co_await api().openAiChatTurnStream(body, contextId);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (!guard) co_return;
    qCDebug(lcAiChat) << "AiChat: turn stream failed to open:" << async::exceptionMessage(error);
    if (isResume) {
      if (const std::optional<int> status = httpStatusOf(error); status && *status > 0) {
        _noteServiceContact();
      } else {
        _noteServiceSilence();
      }
      _detachStreamForResume();
      _scheduleTurnResumeRetry();
    } else {
      const QString prompt = m_pendingPrompt;
      _appendErrorToMessage(_friendlyErrorMessageFromException(error));
      _clearActiveTurnTracking();
      _cancelStream(false);
      if (!m_pendingEdit) Q_EMIT turnFailedToStart(prompt);
    }
    co_return;
  }
  if (!guard) co_return;
  _noteServiceContact();
  if (stream->status() != 200) {
    const int status = stream->status();
    QByteArray errorBody;
    try {
      errorBody = co_await stream->readAll();
    } catch (...) {
    }
    if (!guard) co_return;
    qCDebug(lcAiChat) << "AiChat: turn stream refused, status" << status;
    if (isResume) {
      _detachStreamForResume();
      _scheduleTurnResumeRetry();
      co_return;
    }
    const QString prompt = m_pendingPrompt;
    _appendErrorToMessage(status == 401 ? QStringLiteral("登录状态已失效，请重新登录。")
                                        : _friendlyErrorMessageFromRaw(extractErrorMessage(errorBody), status));
    _clearActiveTurnTracking();
    _cancelStream(false);
    if (!m_pendingEdit) Q_EMIT turnFailedToStart(prompt);
    co_return;
  }

  m_stream = std::move(stream);
  net::HttpStream *open = m_stream.get();
  m_isSending = false;
  m_isStreaming = true;
  m_isResumingTurn = false;
  m_streamActivity.restart();
  _ensureTurnPolling();
  if (m_pendingEdit && !isResume) {  // the edited question is on its way: the edit is done
    m_pendingEdit.reset();
    m_isSubmittingInlineEdit = false;
    _cancelInlineMessageEdit();
  }
  notify();

  AiChatStreamDecoder decoder;
  std::vector<AiChatStreamEvent> events;
  try {
    while (true) {
      std::optional<QByteArray> fragment = co_await open->read();
      if (!guard) co_return;
      m_streamActivity.restart();
      _noteServiceContact();
      events.clear();
      if (fragment) {
        decoder.feed(*fragment, events);
      } else {
        decoder.finish(events);
      }
      for (const AiChatStreamEvent &event : events) {
        _handleStreamEvent(event);
        if (!guard) co_return;  // the event ended or left the stream
      }
      if (!fragment) break;
    }
  } catch (...) {
    if (!guard) co_return;
    qCDebug(lcAiChat) << "AiChat: turn stream broke:" << async::exceptionMessage(std::current_exception());
    _noteServiceSilence();
    _detachStreamForResume();
    _scheduleTurnResumeRetry();
    co_return;
  }
  // The stream ended without "[DONE]".
  if (!_isTurnTerminalStatus(m_streamStatus) && _hasResumableTurn()) {
    _detachStreamForResume();
    _scheduleTurnResumeRetry();
  } else {
    _completeStreamGracefully();
  }
}

void AiChatScreenState::_handleStreamEvent(const AiChatStreamEvent &event) {
  switch (event.kind) {
    case AiChatStreamEvent::Kind::error:
      _appendErrorToMessage(kAnswerUnavailable);
      _clearActiveTurnTracking();
      _cancelStream(false);
      return;
    case AiChatStreamEvent::Kind::done:
      if (!_isTurnTerminalStatus(m_streamStatus) && _hasResumableTurn()) {
        _detachStreamForResume();
        _scheduleTurnResumeRetry();
      } else {
        _completeStreamGracefully();
      }
      return;
    case AiChatStreamEvent::Kind::typed:
      break;
  }
  // A resumed stream starts after the last event seen; anything at or below it was applied already.
  if (event.seq > 0 && event.seq <= m_lastEventSeq && (event.turnId.isEmpty() || event.turnId == m_activeTurnId)) {
    return;
  }
  _syncActiveTurnMetadata(event);
  _handleTypedPayload(event.type, event.payload);
}

void AiChatScreenState::_syncActiveTurnMetadata(const AiChatStreamEvent &event) {
  if (!event.turnId.isEmpty()) m_activeTurnId = event.turnId;
  m_lastEventSeq = std::max(m_lastEventSeq, event.seq);
  if (m_activeTurnMessageId.isEmpty() && !m_streamingMessageId.isEmpty()) m_activeTurnMessageId = m_streamingMessageId;
}

void AiChatScreenState::_handleTypedPayload(const QString &type, const Json &payload) {
  if (type == u"turn_started") {
    m_streamStatus = QStringLiteral("running");
    _adoptSessionId(payloadText(payload, {"session_id"}));
    const QString branch = payloadText(payload, {"branch_id"});
    if (!branch.isEmpty() && branch != m_branches.m_activeBranchId) {
      m_branches.m_activeBranchId = branch;
      for (ChatMessage &m : m_messages) {
        if (m.turnId == m_activeTurnId) {
          m.branchId = branch;
          m.touch();
        }
      }
    }
    _persistLocalChatSnapshot();
  } else if (type == u"model_queue") {
    const Json *position = json::firstNonNull(payload, {"position", "queue_position"});
    const auto value = json::integerValue(position);
    if (value && *value > 0) {
      m_modelQueuePosition = int(std::min<qint64>(*value, 1000000));
    } else {
      m_modelQueuePosition.reset();
    }
  } else if (type == u"thinking_summary") {
    m_streamStatus = QStringLiteral("running");
    _appendThinkingSummary(json::toText(json::find(payload, "text")));
  } else if (type == u"thinking_done") {
    if (ChatMessage *m = mutableMessage(m_streamingMessageId)) m->thinkingVisible = false;
  } else if (type == u"content_delta") {
    m_streamStatus = QStringLiteral("running");
    m_modelQueuePosition.reset();
    _appendContentDelta(json::toText(json::find(payload, "text")));
  } else if (type == u"part") {
    const Json *row = json::find(payload, "part");
    if (auto part = AiChatMessagePart::fromJson(row != nullptr ? *row : Json())) {
      if (ChatMessage *m = mutableMessage(m_streamingMessageId)) {
        auto same = std::find_if(m->parts.begin(), m->parts.end(),
                                 [&](const AiChatMessagePart &p) { return !p.id.isEmpty() && p.id == part->id; });
        if (same != m->parts.end()) {
          *same = *part;
        } else {
          m->parts << *part;
        }
      }
    }
  } else if (type == u"workflow") {
    const Json *row = json::find(payload, "workflow");
    _applyAnswerWorkflow(row != nullptr ? *row : Json(), m_streamingMessageId);
  } else if (type == u"action_required") {
    const Json *row = json::find(payload, "action");
    if (auto action = AiChatPendingAction::fromJson(row != nullptr && row->is_object() ? *row : payload)) {
      if (action->contextId.isEmpty()) action->contextId = m_activeContextId;
      if (action->sessionId.isEmpty()) action->sessionId = m_activeSessionId;
      auto same = std::find_if(m_pendingChatActions.begin(), m_pendingChatActions.end(),
                               [&](const AiChatPendingAction &a) { return a.actionId == action->actionId; });
      if (same != m_pendingChatActions.end()) {
        *same = *action;
      } else {
        m_pendingChatActions << *action;
      }
    }
  } else if (type == u"speech_ready") {
    const QString speech = payloadText(payload, {"speechText", "speech_text", "text"});
    if (!speech.isEmpty()) {
      async::runDetached(lcAiChat,
                         m_voice._speakCanonicalText(speech, payloadText(payload, {"requestId", "request_id"})));
    }
  } else if (type == u"checkpoint") {
    _adoptSessionId(payloadText(payload, {"session_id"}));
    const QString status = payloadText(payload, {"status"});
    m_streamStatus = status.isEmpty() ? m_streamStatus.trimmed() : status;
    _persistLocalChatSnapshot();
  } else if (type == u"done") {
    m_streamStatus = QStringLiteral("completed");
    m_modelQueuePosition.reset();
    if (ChatMessage *m = mutableMessage(m_streamingMessageId)) {
      const Json *meta = json::firstNonNull(payload, {"metadata", "secondary_kb", "secondaryKb"});
      if (meta != nullptr && meta->is_object()) m->applyAnswerMetadata(*meta);
      m->serverPersisted = true;
    }
    _adoptSessionId(payloadText(payload, {"session_id"}));
    _persistLocalChatSnapshot();
    async::runDetached(lcAiChat, m_branches._loadCloudSessions());
  } else if (type == u"error") {
    m_streamStatus = QStringLiteral("failed");
    const QString message = payloadText(payload, {"message"});
    _appendErrorToMessage(message.isEmpty() ? kAnswerUnavailable : _friendlyErrorMessageFromRaw(message));
    _clearActiveTurnTracking();
    _cancelStream(false);
    return;
  }
  if (_isTurnTerminalStatus(m_streamStatus)) m_modelQueuePosition.reset();
  notify();
}

void AiChatScreenState::_adoptSessionId(const QString &sessionId) {
  if (!sessionId.isEmpty() && sessionId != m_activeSessionId) m_activeSessionId = sessionId;
}

void AiChatScreenState::_appendContentDelta(const QString &text) {
  if (text.isEmpty()) return;
  ChatMessage *m = mutableMessage(m_streamingMessageId);
  if (m == nullptr) return;
  m->visibleText += text;
  m->thinkingVisible = false;
  m_hasAnswerText = true;
  _queueContentFragment(m->id, text);
}

// ---- reveal of answer text ----

qsizetype AiChatScreenState::ContentQueue::unplayed() const {
  qsizetype n = 0;
  for (const QString &fragment : fragments) n += fragment.size();
  return n - playedInHead;
}

void AiChatScreenState::setContentPlaybackForTesting(std::chrono::milliseconds step, int minCharsPerStep,
                                                     int maxCharsPerStep) {
  m_playbackTimer.setInterval(step);
  m_playbackMinChars = std::max(1, minCharsPerStep);
  m_playbackMaxChars = std::max(m_playbackMinChars, maxCharsPerStep);
}

bool AiChatScreenState::stepContentPlaybackForTesting() {
  if (m_contentQueues.isEmpty()) return false;
  _playContentStep();
  return true;
}

void AiChatScreenState::_queueContentFragment(const QString &messageId, const QString &text) {
  if (m_disposed || messageId.isEmpty() || text.isEmpty()) return;
  m_contentQueues[messageId].fragments << text;
  m_contentPlaybackMessageIds.insert(messageId);
  if (!m_playbackTimer.isActive()) m_playbackTimer.start();
}

void AiChatScreenState::_playContentStep() {
  if (m_disposed) {
    m_playbackTimer.stop();
    return;
  }
  for (auto it = m_contentQueues.begin(); it != m_contentQueues.end();) {
    ContentQueue &queue = it.value();
    // A long backlog is caught up within about twenty steps; a short one plays at reading pace.
    qsizetype budget = std::min<qsizetype>(m_playbackMaxChars, std::max<qsizetype>(m_playbackMinChars, (queue.unplayed() + 19) / 20));
    while (budget > 0 && !queue.fragments.isEmpty()) {
      const QString &head = queue.fragments.first();
      qsizetype take = std::min(budget, head.size() - queue.playedInHead);
      qsizetype end = queue.playedInHead + take;
      if (end < head.size() && head.at(end).isLowSurrogate()) ++end, ++take;  // never half a character
      queue.playedInHead = end;
      budget -= take;
      if (queue.playedInHead >= head.size()) {
        queue.fragments.removeFirst();
        queue.playedInHead = 0;
      }
    }
    if (queue.fragments.isEmpty()) {
      m_contentPlaybackMessageIds.remove(it.key());
      it = m_contentQueues.erase(it);
    } else {
      ++it;
    }
  }
  if (m_contentQueues.isEmpty()) m_playbackTimer.stop();
  notify();
}

void AiChatScreenState::_flushContentPlayback(const QString &messageId) {
  if (messageId.isEmpty()) {
    m_contentQueues.clear();
    m_contentPlaybackMessageIds.clear();
  } else {
    m_contentQueues.remove(messageId);
    m_contentPlaybackMessageIds.remove(messageId);
  }
  if (m_contentQueues.isEmpty()) m_playbackTimer.stop();
}

QString AiChatScreenState::displayedText(const QString &messageId) const {
  const ChatMessage *m = messageById(messageId);
  if (m == nullptr) return {};
  const auto queue = m_contentQueues.constFind(messageId);
  if (queue == m_contentQueues.constEnd()) return m->visibleText;
  const qsizetype hidden = std::min(queue->unplayed(), m->visibleText.size());
  return m->visibleText.left(m->visibleText.size() - hidden);
}

void AiChatScreenState::_appendThinkingSummary(const QString &text) {
  ChatMessage *m = mutableMessage(m_streamingMessageId);
  if (m == nullptr) return;
  const QString summary = normalizeAiChatThinkingSummaryForDisplay(text);
  if (summary.isEmpty() || m->thinkingSummaries.contains(summary)) return;
  m->thinkingSummaries << summary;
  m->thinkingVisible = true;
  m_thinkingHeaders.insert(m->id, _truncateThinkingHeader(summary));
}

void AiChatScreenState::_applyAnswerWorkflow(const Json &row, const QString &messageId) {
  if (!row.is_object()) return;
  ChatMessage *m = mutableMessage(messageId);
  if (m == nullptr) return;
  try {
    AiChatWorkflow workflow = AiChatWorkflow::fromBackendJson(row);
    if (workflow.chatSessionId.isEmpty()) workflow.chatSessionId = m_activeSessionId;
    if (workflow.contextId.isEmpty()) workflow.contextId = m_activeContextId;
    QList<AiChatWorkflow> next = m->workflows;
    next << workflow;
    m->workflows = _deduplicateWorkflows(next);  // a new list: cards are never changed in place
    m_workflows._ensureWorkflowSubscriptions();
  } catch (const AiChatFormatError &e) {
    qCDebug(lcAiChat) << "AiChat: workflow skipped:" << e.what();
  }
}

void AiChatScreenState::_appendErrorToMessage(const QString &friendlyText) {
  ChatMessage *m = mutableMessage(m_streamingMessageId);
  if (m == nullptr || m_disposed) return;
  _flushContentPlayback(m->id);
  m_interruptedAnswerIds.insert(m->id);
  // The note stands in a paragraph of its own: an answer cut inside a table, a list or a code block
  // would take it in as a row, an item or code.
  QString &text = m->visibleText;
  while (text.endsWith(u'\n') || text.endsWith(u' ')) text.chop(1);
  if (!text.trimmed().isEmpty()) {
    qsizetype fences = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
      if (line.trimmed().startsWith(u"```")) ++fences;
    }
    if (fences % 2 == 1) text += QStringLiteral("\n```");
    text += QStringLiteral("\n\n");
  } else {
    text.clear();
  }
  text += friendlyText;
  m->thinkingVisible = false;
  m_isSending = false;
  m_isStreaming = false;
  _persistLocalChatSnapshot();
  notify();
}

void AiChatScreenState::_stopStreamTransport() {
  m_streamGeneration.next();
  m_stream.reset();  // aborts the transfer; a suspended read resumes, sees the dead guard and returns
}

void AiChatScreenState::_completeStreamGracefully() {
  _stopStreamTransport();
  m_resumeTimer.stop();
  const QString id = m_streamingMessageId;
  m_isSending = false;
  m_isStreaming = false;
  if (ChatMessage *m = mutableMessage(id)) {
    if (m->visibleText.isEmpty()) {
      m->visibleText = QStringLiteral("未生成回答，请重试。");
      m_interruptedAnswerIds.insert(id);
    }
    m->thinkingVisible = false;
  }
  m_streamingMessageId.clear();
  _clearActiveTurnTracking();
  _persistLocalChatSnapshot();
  notify();
}

void AiChatScreenState::_cancelStream(bool markStoppedMessage) {
  _stopStreamTransport();
  m_resumeTimer.stop();
  const QString id = m_streamingMessageId;
  const bool awaitedAnswer = m_isStreaming && !m_hasAnswerText;
  m_isSending = false;
  m_isStreaming = false;
  if (ChatMessage *m = mutableMessage(id)) {
    if (markStoppedMessage) {
      _flushContentPlayback(id);  // stopped: what arrived shows at once
      m_interruptedAnswerIds.insert(id);
      // The mark stands where the reply stopped: alone when nothing had come, else after the text.
      if (awaitedAnswer || m->visibleText.trimmed().isEmpty()) {
        m->visibleText = QStringLiteral("已停止生成。");
      } else {
        m->visibleText += QStringLiteral("\n\n已停止生成。");
      }
    }
    m->thinkingVisible = false;
  }
  m_streamingMessageId.clear();
  _clearActiveTurnTracking();
  if (!m_disposed) {
    _persistLocalChatSnapshot();
    notify();
  }
}

QCoro::Task<> AiChatScreenState::_cancelActiveTurnAndStream() {
  const QString turnId = m_activeTurnId;
  const QString sessionId = m_activeSessionId;
  const QString contextId = m_activeContextId;
  const AiChatIdentityContextRequest request = m_identityContextGuard.currentRequest();
  _cancelStream(true);
  if (turnId.isEmpty() || !hasToken()) co_return;
  const async::Guard guard = identityGuard();
  try {
    co_await api().cancelAiChatTurn(turnId, sessionId, contextId);
  } catch (...) {
    if (guard && _acceptsIdentityContextRequest(request)) {
      Q_EMIT snackBar(QStringLiteral("回答已停止显示，系统仍在确认停止状态"));
    }
  }
}

void AiChatScreenState::_detachStreamForResume() {
  _stopStreamTransport();
  m_isSending = false;
  m_isStreaming = false;
  m_isResumingTurn = false;
  _persistLocalChatSnapshot();
  notify();
}

void AiChatScreenState::_scheduleTurnResumeRetry(std::optional<std::chrono::milliseconds> delay) {
  // An interrupted answer waits for "重试".
  if (m_disposed || !_hasResumableTurn() || m_resumeTimer.isActive() || !m_connectionLostMessageId.isEmpty()) return;
  m_resumeTimer.start(delay.value_or(m_resumeDelay));
  _ensureTurnPolling();
}

void AiChatScreenState::_ensureTurnPolling() {
  if (!m_disposed && _hasResumableTurn() && m_connectionLostMessageId.isEmpty() && !m_turnPollTimer.isActive()) {
    m_turnPollTimer.start();
  }
}

void AiChatScreenState::_noteServiceContact() {
  m_silenceTimer.stop();
  // The service is back before the user asked: the answer goes on by itself.
  if (!m_connectionLostMessageId.isEmpty()) {
    m_connectionLostMessageId.clear();
    notify();
  }
}

void AiChatScreenState::_noteServiceSilence() {
  if (m_disposed || !_hasResumableTurn() || !m_connectionLostMessageId.isEmpty() || m_silenceTimer.isActive()) return;
  m_silenceTimer.start(m_connectionLostAfter);
}

void AiChatScreenState::_stopWaitingForLostConnection() {
  if (m_disposed || !_hasResumableTurn() || !m_connectionLostMessageId.isEmpty()) return;
  if (_isTurnTerminalStatus(m_streamStatus)) return;
  const QString id = m_activeTurnMessageId.isEmpty() ? m_streamingMessageId : m_activeTurnMessageId;
  qCDebug(lcAiChat) << "AiChat: no answer from the service within the limit; the turn waits for a retry";
  // The turn stays recorded (and in the snapshot) so that "重试" or the next start resumes it.
  _stopStreamTransport();
  m_resumeTimer.stop();
  m_turnPollTimer.stop();
  _flushContentPlayback(id);
  m_connectionLostMessageId = id;
  m_isSending = false;
  m_isStreaming = false;
  m_isResumingTurn = false;
  if (ChatMessage *m = mutableMessage(id)) m->thinkingVisible = false;
  _persistLocalChatSnapshot();
  notify();
}

void AiChatScreenState::retryLostConnection() {
  if (m_disposed || m_connectionLostMessageId.isEmpty()) return;
  m_connectionLostMessageId.clear();
  notify();
  if (!_hasResumableTurn()) return;
  _ensureTurnPolling();
  async::runDetached(lcAiChat, _resumeActiveTurnIfNeeded());
}

void AiChatScreenState::_pollActiveTurn() {
  if (m_disposed || !_hasResumableTurn()) {
    m_turnPollTimer.stop();
    return;
  }
  if (!isForeground(m_lifecycleState) || m_closingForUpdate) return;
  if (m_isStreaming && m_streamActivity.isValid() && m_streamActivity.elapsed() >= m_turnPollTimer.interval()) {
    // Quiet for a whole interval: the status read below says whether the service is still there.
    _noteServiceSilence();
  }
  if (m_isPollingTurn || m_isResumingTurn || m_isSending) return;
  if (m_isStreaming) {
    if (m_streamActivity.isValid() && m_streamActivity.elapsed() >= m_turnPollTimer.interval()) {
      async::runDetached(lcAiChat, _checkQuietStream());
    }
    return;
  }
  // A detached turn whose retry is not pending (it was refused, or the account came back).
  if (!m_resumeTimer.isActive()) async::runDetached(lcAiChat, _resumeActiveTurnIfNeeded());
}

QCoro::Task<> AiChatScreenState::_checkQuietStream() {
  if (!hasToken()) co_return;
  const async::Guard alive(this);
  const async::Guard guard = identityGuard() & m_streamGeneration.guard();
  const QString turnId = m_activeTurnId;
  m_isPollingTurn = true;
  Json turn;
  try {
    const Json data = co_await api().getAiChatTurn(turnId, m_activeContextId);
    const Json *row = json::find(data, "turn");
    turn = row != nullptr && row->is_object() ? *row : data;
  } catch (...) {
    // The stream stays the source; the next tick asks again.
    if (alive) {
      m_isPollingTurn = false;
      if (const std::optional<int> status = httpStatusOf(std::current_exception()); status && *status > 0) {
        _noteServiceContact();
      }
    }
    co_return;
  }
  if (!alive) co_return;
  m_isPollingTurn = false;
  _noteServiceContact();
  if (!guard || turnId != m_activeTurnId || !m_isStreaming) co_return;
  const QString status = payloadText(turn, {"status"});
  // The turn is over but the stream never said so; an event that arrived meanwhile keeps it open.
  if (!_isTurnTerminalStatus(status) || m_streamActivity.elapsed() < m_turnPollTimer.interval()) co_return;
  qCDebug(lcAiChat) << "AiChat: quiet stream of an ended turn closed, status" << status;
  _stopStreamTransport();
  _applyTurnSnapshot(turn);
  _finishTurnFromStatus(turn, status);
}

void AiChatScreenState::_finishTurnFromStatus(const Json &turn, const QString &status) {
  m_isResumingTurn = false;
  const QString error = payloadText(turn, {"error_message"});
  if (status.toLower() == u"failed" && !error.isEmpty()) _appendErrorToMessage(_friendlyErrorMessageFromRaw(error));
  m_streamStatus = status.toLower();
  _completeStreamGracefully();
  if (status.toLower() == u"completed") async::runDetached(lcAiChat, m_branches._loadCloudSessions());
}

void AiChatScreenState::_clearActiveTurnTracking() {
  m_resumeTimer.stop();
  m_turnPollTimer.stop();
  m_silenceTimer.stop();
  m_connectionLostMessageId.clear();
  m_activeTurnId.clear();
  m_activeTurnMessageId.clear();
  m_pendingPrompt.clear();
  m_streamStatus = QStringLiteral("idle");
  m_lastEventSeq = 0;
  m_modelQueuePosition.reset();
}

QCoro::Task<> AiChatScreenState::_resumeActiveTurnIfNeeded() {
  if (m_disposed || !_hasResumableTurn() || m_isResumingTurn || m_isSending || m_isStreaming) co_return;
  if (!isForeground(m_lifecycleState) || m_closingForUpdate) co_return;
  if (!m_connectionLostMessageId.isEmpty()) co_return;  // an interrupted answer waits for "重试"
  if (!hasToken()) co_return;  // kept until the account is back
  m_isResumingTurn = true;
  notify();
  const async::Guard guard = identityGuard();
  const QString turnId = m_activeTurnId;
  Json turn;
  try {
    const Json data = co_await api().getAiChatTurn(turnId, m_activeContextId);
    if (!guard) co_return;
    const Json *row = json::find(data, "turn");
    turn = row != nullptr && row->is_object() ? *row : data;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (!guard) co_return;
    m_isResumingTurn = false;
    const std::optional<int> status = httpStatusOf(error);
    if (status && *status > 0) {
      _noteServiceContact();
    } else {
      _noteServiceSilence();
    }
    if (status == 404) {
      _appendErrorToMessage(QStringLiteral("对话已结束，请重新发送。"));
      _clearActiveTurnTracking();
      _cancelStream(false);
    } else if (status == 401 || status == 403) {
      _scheduleTurnResumeRetry(m_refusedResumeDelay);
    } else {
      _scheduleTurnResumeRetry();
    }
    notify();
    co_return;
  }
  _noteServiceContact();
  if (turnId != m_activeTurnId) {  // a new question replaced the turn while its status was read
    m_isResumingTurn = false;
    co_return;
  }
  _applyTurnSnapshot(turn);
  const QString status = payloadText(turn, {"status"});
  if (_isTurnTerminalStatus(status)) {
    _finishTurnFromStatus(turn, status);
    co_return;
  }
  Json body = {{"turn_id", json::str(m_activeTurnId)},
               {"resume_from_seq", m_lastEventSeq},
               {"user_prompt", json::str(m_pendingPrompt)},
               {"session_id", json::str(m_activeSessionId)}};
  if (!m_branches.m_activeBranchId.isEmpty()) body["branch_id"] = json::str(m_branches.m_activeBranchId);
  body["messages"] = _buildHistoricalMessages(m_activeTurnMessageId);
  body["context_id"] = json::str(m_activeContextId);
  co_await _startTurnStream(std::move(body), true);
  if (guard) m_isResumingTurn = false;
}

void AiChatScreenState::_applyTurnSnapshot(const Json &turn) {
  const QString id = (m_activeTurnMessageId.isEmpty() ? m_streamingMessageId : m_activeTurnMessageId).trimmed();
  ChatMessage *m = mutableMessage(id);
  if (m == nullptr) return;
  const QStringList summaries = normalizeAiChatThinkingSummariesForDisplay(
      json::find(turn, "thinking_summaries") != nullptr ? *json::find(turn, "thinking_summaries") : Json());
  QString answer = json::toText(json::find(turn, "final_answer"));
  if (answer.isEmpty()) answer = json::toText(json::find(turn, "partial_answer"));
  const QString status = payloadText(turn, {"status"});
  const qint64 lastSeq = json::parseWholeNumber(json::toText(json::find(turn, "last_event_seq"))).value_or(0);
  m_streamingMessageId = id;
  if (!status.isEmpty()) m_streamStatus = status;
  m_lastEventSeq = std::max(m_lastEventSeq, lastSeq);
  _adoptSessionId(payloadText(turn, {"session_id"}));
  if (!summaries.isEmpty()) m->thinkingSummaries = summaries;
  if (!answer.isEmpty()) {
    _flushContentPlayback(id);  // the service's text replaces what was being revealed
    m->visibleText = answer;
    m_hasAnswerText = true;
  }
  m->thinkingVisible = answer.isEmpty() && !summaries.isEmpty() && !_isTurnTerminalStatus(status);
  notify();
  async::runDetached(lcAiChat, m_workflows._registerPendingAttachmentWorkflows());
}

bool AiChatScreenState::_hasResumableTurn() const {
  return !m_activeTurnId.trimmed().isEmpty() && !m_activeTurnMessageId.trimmed().isEmpty();
}

bool AiChatScreenState::_hasExecutingTurn() const {
  return _hasResumableTurn() && m_connectionLostMessageId.isEmpty() &&
         (m_streamStatus == u"pending" || m_streamStatus == u"running");
}

bool AiChatScreenState::_isTurnTerminalStatus(const QString &status) {
  const QString s = status.trimmed().toLower();
  return s == u"completed" || s == u"failed" || s == u"cancelled";
}

bool AiChatScreenState::_hasPendingContentWork(const QString &messageId) const {
  const auto queue = m_contentQueues.constFind(messageId);
  if (queue == m_contentQueues.constEnd()) return false;
  return queue->fragments.size() >= 2 || (queue->fragments.size() == 1 && queue->playedInHead < queue->fragments.first().size());
}

bool AiChatScreenState::_isAssistantMessageStillGenerating(const QString &messageId) const {
  if (messageId.isEmpty()) return false;
  if (messageId == m_activeTurnMessageId && !_isTurnTerminalStatus(m_streamStatus) && _hasResumableTurn()) return true;
  return messageId == m_streamingMessageId && (m_isSending || m_isStreaming || _hasPendingContentWork(messageId));
}

QString AiChatScreenState::_nearestUserPromptForAssistantMessage(const QString &messageId) const {
  const qsizetype at = [&] {
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
      if (m_messages.at(i).id == messageId) return i;
    }
    return qsizetype(-1);
  }();
  if (at >= 0) {
    for (qsizetype i = at + 1; i < m_messages.size(); ++i) {  // older messages
      const ChatMessage &m = m_messages.at(i);
      if (m.isUser && !m.visibleText.trimmed().isEmpty()) return m.visibleText.trimmed();
    }
    for (qsizetype i = at - 1; i >= 0; --i) {  // newer messages
      const ChatMessage &m = m_messages.at(i);
      if (m.isUser && !m.visibleText.trimmed().isEmpty()) return m.visibleText.trimmed();
    }
  }
  return QStringLiteral("用户标记的澄溪回答");
}

// ---- sessions and branches ----

// ---- the sidebar ----

void AiChatScreenState::attachSidebarHistory(AiChatSidebarHistoryController *sidebar) {
  if (m_sidebar) m_sidebar->attach(nullptr);
  m_sidebar = sidebar;
  if (m_sidebar) {
    m_sidebar->attach(this);
    publishSidebar();
  }
}

void AiChatScreenState::publishSidebar() {
  if (!m_sidebar || m_disposed) return;
  QList<AiChatSidebarSession> rows = m_branches.m_cloudSessions;
  // The current session's row shows its last message on one line.
  if (!m_messages.isEmpty()) {
    const QString preview = aiChatSessionPreviewText(m_messages.first().visibleText);
    for (AiChatSidebarSession &row : rows) row.preview = row.id == m_activeSessionId ? preview : QString();
  }
  m_sidebar->publish(m_sidebarPhase, m_branches.m_showsArchivedSessions, m_activeSessionId, rows);
}

void AiChatScreenState::prepareSidebarHistory() {
  if (m_branches.m_cloudSessions.isEmpty()) async::runDetached(lcAiChat, m_branches._loadCloudSessions());
  else publishSidebar();
}

void AiChatScreenState::refreshSidebarHistory() { async::runDetached(lcAiChat, m_branches._loadCloudSessions()); }

void AiChatScreenState::toggleSidebarArchived() {
  m_branches.m_showsArchivedSessions = !m_branches.m_showsArchivedSessions;
  m_branches.m_cloudSessions.clear();
  Q_EMIT sessionsChanged();
  publishSidebar();
  async::runDetached(lcAiChat, m_branches._loadCloudSessions());
}

QCoro::Task<std::optional<QString>> AiChatScreenState::setSidebarSessionArchived(QString sessionId, bool archived) {
  return m_branches._setSessionArchived(std::move(sessionId), archived);
}

void AiChatScreenState::_applySession(const Json &data) {
  _resetConversation();
  m_activeSessionId = payloadText(data, {"session_id"});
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
      m_messages.prepend(std::move(m));
    }
  }
}

void AiChatScreenState::_startNewConversation() {
  if (m_isSending || m_isStreaming) _cancelStream(true);
  _cancelInlineMessageEdit();  // its added uploads leave the queue with it
  m_attachments._clearArchiveManagerModeContext();
  _resetConversation();
  m_pendingChatActions.clear();
  _persistLocalChatSnapshot();
  notify();
}

// ---- pending actions and capabilities ----

QCoro::Task<> AiChatScreenState::_hydratePendingChatActions() {
  if (m_activeSessionId.isEmpty() || !hasToken()) co_return;
  const async::Guard guard = identityGuard();
  const QString session = m_activeSessionId;
  try {
    const Json data = co_await api().listAiChatPendingActions(session, m_activeContextId);
    if (!guard || session != m_activeSessionId) co_return;
    QList<AiChatPendingAction> actions;
    if (const Json *list = json::find(data, "actions"); list != nullptr && list->is_array()) {
      for (const Json &row : *list) {
        if (auto action = AiChatPendingAction::fromJson(row)) {
          if (action->contextId.isEmpty()) action->contextId = m_activeContextId;
          actions << *action;
        }
      }
    }
    m_pendingChatActions = actions;
    notify();
  } catch (...) {
    if (guard) qCDebug(lcAiChat) << "AiChat: pending actions failed:" << async::exceptionMessage(std::current_exception());
  }
}

QCoro::Task<> AiChatScreenState::_resolvePendingChatAction(AiChatPendingAction action, bool confirm) {
  if (m_resolvingChatActionIds.contains(action.actionId) || !hasToken()) co_return;
  if (!action.contextId.isEmpty() && action.contextId != m_activeContextId) co_return;
  m_resolvingChatActionIds.insert(action.actionId);
  notify();
  const async::Guard guard = identityGuard();
  try {
    const Json data =
        co_await api().resolveAiChatPendingAction(action.actionId, confirm, m_activeContextId, action.version);
    if (!guard) co_return;
    m_pendingChatActions.erase(std::remove_if(m_pendingChatActions.begin(), m_pendingChatActions.end(),
                                              [&](const AiChatPendingAction &a) { return a.actionId == action.actionId; }),
                               m_pendingChatActions.end());
    // The reply's workflows belong to the answer that asked for the action.
    QString target;
    for (const ChatMessage &m : std::as_const(m_messages)) {
      if (!m.isUser && (action.turnId.isEmpty() || m.turnId == action.turnId)) {
        target = m.id;
        break;
      }
    }
    if (const Json *workflows = json::find(data, "workflows"); workflows != nullptr && workflows->is_array()) {
      for (const Json &row : *workflows) _applyAnswerWorkflow(row, target);
    }
    if (const Json *events = json::find(data, "events"); events != nullptr && events->is_array()) {
      for (const Json &event : *events) {
        const QString type = payloadText(event, {"type"});
        if (type == u"workflow") {
          const Json *row = json::find(event, "workflow");
          _applyAnswerWorkflow(row != nullptr ? *row : Json(), target);
        } else if (type == u"action_required") {
          _handleTypedPayload(type, event);
        }
      }
    }
    _persistLocalChatSnapshot();
    Q_EMIT snackBar(confirm ? QStringLiteral("已确认") : QStringLiteral("已取消"));
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (!guard) co_return;
    Q_EMIT snackBar(serverMessageOf(error, QStringLiteral("操作失败，请重试")));
  }
  m_resolvingChatActionIds.remove(action.actionId);
  notify();
}

QCoro::Task<> AiChatScreenState::_loadAiCapabilities() {
  if (!hasToken() || m_activeContextId.isEmpty()) co_return;
  const async::Guard guard = identityGuard();
  try {
    const Json data = co_await api().getAiCapabilities(m_activeContextId);
    if (!guard) co_return;
    QList<AiCapability> capabilities;
    if (const Json *list = json::find(data, "capabilities"); list != nullptr && list->is_array()) {
      for (const Json &row : *list) {
        if (auto capability = AiCapability::fromJson(row)) capabilities << *capability;
      }
    }
    m_aiCapabilities = capabilities;
    if (!m_selectedCapabilityId.isEmpty() && !_canUseAiCapability(m_selectedCapabilityId)) m_selectedCapabilityId.clear();
    if (!_canUseAiCapability(QStringLiteral("archive_search"))) m_attachments._clearArchiveManagerModeContext();
    notify();
  } catch (...) {
    if (!guard) co_return;
    qCDebug(lcAiChat) << "AiChat: capabilities failed:" << async::exceptionMessage(std::current_exception());
    m_attachments._clearArchiveManagerModeContext();
  }
}

bool AiChatScreenState::_canUseAiCapability(const QString &capabilityId) const {
  if (!m_aiCapabilities) return false;
  return std::any_of(m_aiCapabilities->begin(), m_aiCapabilities->end(),
                     [&](const AiCapability &c) { return c.id == capabilityId && c.isUsable(); });
}

void AiChatScreenState::_selectComposerCapability(const QString &capabilityId) {
  const QString id = capabilityId.trimmed();
  if (id.isEmpty() || !_canUseAiCapability(id)) return;
  if (m_selectedCapabilityId == u"archive_search") m_attachments._clearArchiveManagerModeContext();
  m_selectedCapabilityId = m_selectedCapabilityId == id ? QString() : id;
  if (m_selectedCapabilityId == u"archive_search") m_attachments._beginArchiveManagerModeContext(m_activeContextId);
  notify();
}

std::optional<AiCapability> AiChatScreenState::_selectedComposerCapability() const {
  if (!m_aiCapabilities || m_selectedCapabilityId.isEmpty()) return std::nullopt;
  for (const AiCapability &c : *m_aiCapabilities) {
    if (c.id == m_selectedCapabilityId && c.isUsable()) return c;
  }
  return std::nullopt;
}

// ---- attachments ----

// ---- inline edit ----

void AiChatScreenState::_editHistoricalUserMessage(const QString &messageId) {
  if (m_isSubmittingInlineEdit || m_isLoadingCloudSession) return;
  const ChatMessage *m = messageById(messageId);
  if (m == nullptr || !m->isUser || m_inlineEditingMessageId == messageId) return;
  _cancelInlineMessageEdit();
  m_inlineEditingMessageId = messageId;
  m_inlineEditingText = m->visibleText;
  for (const AiChatMessageAttachment &a : m->attachments) {
    if (a.fileId >= 1) m_inlineEditingRetainedFileIds.insert(a.fileId);
  }
  m_inlineEditingTaskIds.clear();
  notify();
}

void AiChatScreenState::_setInlineEditingText(const QString &text) {
  if (m_inlineEditingMessageId.isEmpty()) return;
  m_inlineEditingText = text;
}

void AiChatScreenState::_removeInlineEditingAttachment(qint64 fileId) {
  if (fileId < 1 || !m_inlineEditingRetainedFileIds.remove(fileId)) return;
  notify();
}

QList<AiChatMessageAttachment> AiChatScreenState::_inlineEditingRetainedAttachments(const QString &messageId) const {
  QList<AiChatMessageAttachment> out;
  const ChatMessage *m = messageById(messageId);
  if (m == nullptr) return out;
  for (const AiChatMessageAttachment &a : m->attachments) {
    if (m_inlineEditingRetainedFileIds.contains(a.fileId)) out << a;
  }
  return out;
}

QList<std::shared_ptr<const files::UploadTask>> AiChatScreenState::_inlineEditingAddedTasks() const {
  QList<std::shared_ptr<const files::UploadTask>> out;
  if (!m_attachments.m_uploadProvider || m_inlineEditingTaskIds.isEmpty()) return out;
  for (const auto &task : m_attachments.m_uploadProvider->tasksForContext(_currentIdentityContextId())) {
    if (m_inlineEditingTaskIds.contains(task->uploadRequestId)) out << task;
  }
  return out;
}

QCoro::Task<> AiChatScreenState::_addInlineEditingAttachments(QString messageId, AiChatAttachmentPickSource source) {
  if (messageId.isEmpty() || messageId != m_inlineEditingMessageId || m_isSubmittingInlineEdit ||
      m_attachments.m_isPickingInlineAttachments ||
      (!m_attachments.m_attachmentPicker && !m_attachments.m_localPicker && !m_attachments.m_cloudPicker)) {
    co_return;
  }
  QStringList existing;
  for (const AiChatMessageAttachment &a : _inlineEditingRetainedAttachments(messageId)) existing << a.fileName;
  for (const auto &task : _inlineEditingAddedTasks()) existing << task->file.name;
  const async::Guard alive(this);
  const async::Guard guard = identityGuard();
  m_attachments.m_isPickingInlineAttachments = true;
  QStringList created;
  try {
    created = m_attachments.m_attachmentPicker ? co_await m_attachments.m_attachmentPicker(source, existing)
                                               : co_await m_attachments._pickForSource(source, existing);
  } catch (...) {
    qCDebug(lcAiChat) << "AiChat: attachment picker failed:" << async::exceptionMessage(std::current_exception());
  }
  if (!alive) co_return;
  m_attachments.m_isPickingInlineAttachments = false;
  if (!guard) co_return;
  if (created.isEmpty()) co_return;
  // The edit may have ended while the picker was open: its uploads then leave the queue again.
  if (m_inlineEditingMessageId != messageId) {
    m_attachments._removeUploadTasks(QSet<QString>(created.begin(), created.end()));
    co_return;
  }
  for (const QString &id : created) {
    if (!id.trimmed().isEmpty()) m_inlineEditingTaskIds.insert(id.trimmed());
  }
  notify();
}

void AiChatScreenState::_removeInlineEditingTask(const QString &uploadRequestId) {
  if (!m_inlineEditingTaskIds.remove(uploadRequestId)) return;
  m_attachments._removeUploadTasks({uploadRequestId});
  notify();
}

void AiChatScreenState::_cancelInlineMessageEdit() {
  const bool editing = !m_inlineEditingMessageId.isEmpty();
  const QSet<QString> added = m_inlineEditingTaskIds;
  m_inlineEditingMessageId.clear();
  m_inlineEditingText.clear();
  m_inlineEditingRetainedFileIds.clear();
  m_inlineEditingTaskIds.clear();
  m_attachments._removeUploadTasks(added);
  if (editing && !m_disposed) notify();
}

QCoro::Task<> AiChatScreenState::_submitInlineMessageEdit(QString messageId) {
  if (m_sessionArchived || messageId.isEmpty() || messageId != m_inlineEditingMessageId ||
      m_isSubmittingInlineEdit || m_isLoadingCloudSession || m_isSending || m_isStreaming) {
    co_return;
  }
  const QString prompt = m_inlineEditingText.trimmed();
  if (prompt.isEmpty()) {
    Q_EMIT snackBar(QStringLiteral("请输入新的提问"));
    co_return;
  }
  qsizetype at = -1;
  for (qsizetype i = 0; i < m_messages.size(); ++i) {
    if (m_messages.at(i).id == messageId) at = i;
  }
  if (at < 0) co_return;
  const QList<AiChatMessageAttachment> retained = _inlineEditingRetainedAttachments(messageId);
  const QList<std::shared_ptr<const files::UploadTask>> added = _inlineEditingAddedTasks();
  QStringList names;
  for (const AiChatMessageAttachment &a : retained) names << a.fileName;
  for (const auto &task : added) names << task->file.name;
  std::optional<QString> refused = aiChatSelectionLimitMessage({}, AiChatFilePickerKind::attachment, names);
  if (!refused && !added.isEmpty()) {
    const QPointer<files::UploadProvider> provider = m_attachments.m_uploadProvider;
    refused = aiChatAttachmentBlockingMessage(added, [provider](const files::UploadTask &task) {
      return provider && provider->isAvailableForAiChat(task);
    });
  }
  if (refused) {
    Q_EMIT snackBar(*refused);
    co_return;
  }
  m_isSubmittingInlineEdit = true;
  notify();
  const async::Guard guard = identityGuard();
  // The new branch starts from the conversation before the edited question; the turn body carries
  // the edit, the service makes the branch and names it in "turn_started".
  const QList<ChatMessage> kept = m_messages;
  const QString sessionBefore = m_activeSessionId;
  const QString branchBefore = m_branches.m_activeBranchId;
  QList<qint64> retainedIds;
  for (const AiChatMessageAttachment &a : retained) retainedIds << a.fileId;
  m_pendingEdit = PendingEdit{messageId, retainedIds, retained, added};
  m_messages = m_messages.mid(at + 1);
  m_branches.m_activeBranchId.clear();
  co_await _sendMessage(prompt);
  if (!guard || !m_pendingEdit) co_return;  // gone, or the stream opened and ended the edit
  // The turn did not start: the conversation as it was, the edit still open.
  const ChatMessage *failed = m_messages.isEmpty() ? nullptr : &m_messages.first();
  const QString reason = failed != nullptr && !failed->isUser ? failed->visibleText.trimmed() : QString();
  m_pendingEdit.reset();
  m_messages = kept;
  m_activeSessionId = sessionBefore;
  m_branches.m_activeBranchId = branchBefore;
  m_streamingMessageId.clear();
  m_isSubmittingInlineEdit = false;
  _persistLocalChatSnapshot();
  if (!reason.isEmpty()) Q_EMIT snackBar(reason);
  notify();
}

// ---- the message list ----

void AiChatScreenState::setConversationScrollOffset(double offset) {
  const bool show = offset > 96;
  if (show == m_showScrollToLatest) return;
  m_showScrollToLatest = show;
  notify();
}

// ---- snapshot and lifecycle ----

QString AiChatScreenState::snapshotKey() const {
  return m_account.accountKey.trimmed() + u'|' + m_activeContextId;
}

bool AiChatScreenState::_persistLocalChatSnapshot() {
  if (m_sessionArchived || !hasToken() || m_account.accountKey.trimmed().isEmpty() || m_activeContextId.isEmpty()) {
    return false;
  }
  AiChatLocalSnapshot snapshot;
  snapshot.sessionId = m_activeSessionId;
  snapshot.branchId = m_branches.m_activeBranchId;
  snapshot.messages = m_messages;
  if (_hasResumableTurn()) {
    snapshot.turnId = m_activeTurnId;
    snapshot.turnMessageId = m_activeTurnMessageId;
    snapshot.pendingPrompt = m_pendingPrompt;
    snapshot.streamStatus = m_streamStatus;
    snapshot.lastEventSeq = m_lastEventSeq;
  }
  return m_snapshots.write(snapshotKey(), snapshot.encode());
}

bool AiChatScreenState::_restoreLocalChatSnapshot() {
  if (!hasToken() || m_account.accountKey.trimmed().isEmpty() || m_activeContextId.isEmpty()) return false;
  const std::optional<QByteArray> bytes = m_snapshots.read(snapshotKey());
  if (!bytes) return false;
  const std::optional<AiChatLocalSnapshot> snapshot = AiChatLocalSnapshot::decode(*bytes);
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
      if (kept.size() != m.workflows.size()) m.workflows = kept;
    }
  }
  if (!snapshot->turnId.isEmpty() && messageById(snapshot->turnMessageId) != nullptr) {
    m_activeTurnId = snapshot->turnId;
    m_activeTurnMessageId = snapshot->turnMessageId;
    m_streamingMessageId = snapshot->turnMessageId;
    m_pendingPrompt = snapshot->pendingPrompt;
    m_streamStatus = snapshot->streamStatus.isEmpty() ? QStringLiteral("running") : snapshot->streamStatus;
    m_lastEventSeq = snapshot->lastEventSeq;
    // The turn went on without us: ask for it once the event loop runs.
    _scheduleTurnResumeRetry(std::chrono::milliseconds(0));
  }
  m_workflows._ensureWorkflowSubscriptions();
  async::runDetached(lcAiChat, m_workflows._registerPendingAttachmentWorkflows());
  return true;
}

void AiChatScreenState::didChangeAppLifecycleState(AiChatLifecycleState state) {
  ++m_lifecycleGeneration;
  const bool wasShown = isForeground(m_lifecycleState);
  m_lifecycleState = state;
  // The limit counts silence while the chat waits in the foreground, not time spent away.
  m_silenceTimer.stop();
  if (isForeground(state)) {
    async::runDetached(lcAiChat, _resumeActiveTurnIfNeeded());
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
  if ((m_isSending || m_isStreaming) && _hasResumableTurn()) {
    m_resumeTimer.stop();
    _detachStreamForResume();
  }
}

void AiChatScreenState::setClosingForUpdate(bool closing) {
  if (m_disposed || closing == m_closingForUpdate) return;
  m_closingForUpdate = closing;
  if (closing) {
    m_resumeTimer.stop();
    m_turnPollTimer.stop();
    if (m_isSending || m_isStreaming) {
      _detachStreamForResume();
      return;
    }
    _persistLocalChatSnapshot();
  } else if (_hasResumableTurn()) {
    m_silenceTimer.stop();
    _scheduleTurnResumeRetry(std::chrono::milliseconds(0));
  }
  notify();
}

void AiChatScreenState::_prepareForForcedAppUpdate() {
  ++m_lifecycleGeneration;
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
  m_resumeTimer.stop();
  m_turnPollTimer.stop();
  if (m_isSending || m_isStreaming) _detachStreamForResume();
  _persistLocalChatSnapshot();
}

QCoro::Task<> AiChatScreenState::_bootstrapChat() {
  const async::Guard guard = identityGuard();
  // The attachment history first, so uploads still processing on the service show in the composer.
  co_await m_attachments._refreshChatAttachmentHistory();
  if (!guard) co_return;
  co_await _loadAiCapabilities();
  if (!guard) co_return;
  co_await m_branches._loadCloudSessions();
  if (!guard) co_return;
  m_workflows._discoverConversationWorkflows();
  co_await _hydratePendingChatActions();
}

QCoro::Task<> AiChatScreenState::_bootstrapChatAndResumePendingMessage() {
  const async::Guard guard = identityGuard();
  co_await _bootstrapChat();
  if (!guard) co_return;
  if (m_entryPolicy == AiChatEntrySessionPolicy::resumeLatest && m_activeSessionId.isEmpty() && m_messages.isEmpty()) {
    // The list comes newest first; a row with a later time wins over the order.
    const AiChatSidebarSession *latest = nullptr;
    for (const AiChatSidebarSession &row : std::as_const(m_branches.m_cloudSessions)) {
      if (row.archived) continue;
      if (latest == nullptr || (row.updatedAt && (!latest->updatedAt || *row.updatedAt > *latest->updatedAt))) latest = &row;
    }
    if (latest != nullptr) co_await m_branches._openCloudSession(latest->id);
    if (!guard) co_return;
  }
  co_await _sendPendingLoginMessage();
}

}  // namespace veltro::chat
