// The chat's turns: sending a question, reading its answer stream, stopping and resuming it, and
// the reveal of answer text.

#include "chat/controllers/ai_chat_screen_state.h"

#include "chat/controllers/ai_chat_reply_reading.h"
#include "chat/models/ai_chat_attachment_rules.h"
#include "chat/models/ai_chat_text.h"
#include "files/providers/upload_provider.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"

#include <QLoggingCategory>

namespace veltro::chat {

// Runs a chat turn from question to finished answer. A question is recorded as two messages,
// posted, and the events of the returned stream are applied to the answer until the turn's status
// is terminal. A broken stream does not end the turn: its id and last event number stay, and the
// resume timer or the poll reads the turn's status and reopens the stream from there. Coroutines
// share this state with the timers, so after a co_await they test a guard before touching it. The
// reveal runs beside this: messages hold their full text at once, and queues merely hold back the
// unplayed tail.
Q_DECLARE_LOGGING_CATEGORY(lcAiChat)

namespace {

// Counts single messages, not question and answer pairs: of 23 non-blank messages the oldest 3 are
// dropped.
constexpr qsizetype kHistoryLength = 20;
const QString kAnswerUnavailable = QStringLiteral("暂时无法获取回答，请重试。");

// The message of a failed answer body: "message", "error", "detail" or "msg" of a JSON object, else
// the body itself.
QString extractErrorMessage(const QByteArray &body) {
  QString text = QString::fromUtf8(body).trimmed();
  if (text.isEmpty()) return {};
  // A body of {"error":"busy"} gives "busy". A JSON array, or an object with none of these keys
  // filled, falls through to the raw trimmed text.
  if (const auto parsed = json::tryParse(body); parsed && parsed->is_object()) {
    QString message = payloadText(*parsed, {"message", "error", "detail", "msg"});
    if (!message.isEmpty()) return message;
  }
  return text;
}

}  // namespace

// Only wires the timers; none starts here. The chat is the context object of each connection, so
// the callbacks end with it.
AiChatTurnState::AiChatTurnState(AiChatScreenState &chat) : m_chat(chat) {
  m_turnPollTimer.setInterval(std::chrono::seconds(5));
  QObject::connect(&m_turnPollTimer, &QTimer::timeout, &m_chat, [this] { _pollActiveTurn(); });
  // 16 ms gives about 60 reveal steps a second.
  m_playbackTimer.setInterval(std::chrono::milliseconds(16));
  QObject::connect(&m_playbackTimer, &QTimer::timeout, &m_chat, [this] { _playContentStep(); });
  // Single shot, with the delay given at each start, because a refused resume waits for a
  // different time than a broken connection.
  m_resumeTimer.setSingleShot(true);
  QObject::connect(&m_resumeTimer, &QTimer::timeout, &m_chat, [this] {
    if (!m_chat.m_disposed) async::runDetached(lcAiChat, _resumeActiveTurnIfNeeded());
  });
  m_silenceTimer.setSingleShot(true);
  QObject::connect(&m_silenceTimer, &QTimer::timeout, &m_chat, [this] { _stopWaitingForLostConnection(); });
}

// This interval is also the limit after which _pollActiveTurn and _checkQuietStream call a stream
// quiet, so a change moves both.
void AiChatTurnState::setTurnPollIntervalForTesting(std::chrono::milliseconds interval) {
  m_turnPollTimer.setInterval(interval);
}

// Takes effect at the next start of the resume timer; a retry already pending keeps its old delay.
void AiChatTurnState::setResumeDelaysForTesting(std::chrono::milliseconds retry,
                                                std::chrono::milliseconds afterRefusal) {
  m_resumeDelay = retry;
  m_refusedResumeDelay = afterRefusal;
}

Json AiChatTurnState::_buildHistoricalMessages(const QString &excludeAssistantMessageId) const {
  Json history = Json::array();
  // m_messages is ordered newest first, so the reverse walk yields the history oldest first.
  for (auto it = m_chat.m_messages.crbegin(); it != m_chat.m_messages.crend(); ++it) {
    const QString content = it->visibleText.trimmed();
    if (content.isEmpty()) continue;
    // A resumed turn passes its own answer's id, so that the half-written answer is not sent back
    // as history. An empty id excludes nothing.
    if (!it->isUser && !excludeAssistantMessageId.isEmpty() && it->id == excludeAssistantMessageId) continue;
    history.push_back({{"role", it->isUser ? "user" : "assistant"}, {"content", json::str(content)}});
  }
  while (qsizetype(history.size()) > kHistoryLength) history.erase(history.begin());
  return history;
}

// One pass from the checks to the opened stream: the turn is recorded before the first co_await.
// NOLINTNEXTLINE(readability-function-size)
QCoro::Task<> AiChatTurnState::_sendMessage(QString prompt, QString capabilityId, QString attachmentActionId,
                                            QString inputModality) {
  const QString text = prompt.trimmed();
  // m_isSending covers the time until the stream is open and m_isStreaming the time after it. A
  // detached turn has neither set, so a new question may replace it.
  if (text.isEmpty() || m_isSending || m_isStreaming || m_chat.m_disposed) co_return;
  if (!m_chat.hasToken()) {
    // The question waits in the conversations page's queue and is sent once signed in.
    if (m_chat.m_pendingSend) {
      m_chat.m_pendingSend->queuePrompt(text, capabilityId);
      m_chat.notify();
      co_await m_chat._openLogin();
    } else {
      Q_EMIT m_chat.snackBar(QStringLiteral("请先登录后再使用 AI 对话"));
    }
    co_return;
  }
  if (m_chat.m_sessionArchived) {
    Q_EMIT m_chat.snackBar(QStringLiteral("已归档的对话不能继续提问，请先恢复"));
    co_return;
  }
  // An inline edit checked its own uploads; a new question takes the composer's.
  const QList<std::shared_ptr<const files::UploadTask>> uploads = m_chat.m_inlineEdit.m_pendingEdit
                                                                      ? m_chat.m_inlineEdit.m_pendingEdit->addedTasks
                                                                      : m_chat.m_attachments._composerUploadTasks();
  if (!m_chat.m_inlineEdit.m_pendingEdit && !uploads.isEmpty()) {
    // The provider may be gone when the check runs; the QPointer is then null and the upload
    // counts as not available.
    const QPointer<files::UploadProvider> provider = m_chat.m_attachments.m_uploadProvider;
    const auto blocked = aiChatAttachmentBlockingMessage(uploads, [provider](const files::UploadTask &task) {
      return provider && provider->isAvailableForAiChat(task);
    });
    if (blocked) {
      Q_EMIT m_chat.snackBar(*blocked);
      co_return;
    }
  }
  // Attachments that all become workflow cards start no turn.
  if (!m_chat.m_inlineEdit.m_pendingEdit &&
      m_chat.m_workflows._sendCardOnlyWorkflows(text, capabilityId, attachmentActionId, uploads))
    co_return;
  // A detached turn is replaced by the new one and no longer resumed.
  _stopStreamTransport();
  // Must run before the new turn is recorded below, since it empties the turn id, the pending
  // prompt and the event number.
  _clearActiveTurnTracking();
  if (!m_streamingMessageId.isEmpty()) m_streamingMessageId.clear();

  // Built before the new question is prepended: the question travels as "user_prompt" and would
  // otherwise be sent a second time in "messages".
  const Json history = _buildHistoricalMessages();
  // A first question makes up its session id here; events of the stream may replace it through
  // _adoptSessionId.
  if (m_chat.m_activeSessionId.isEmpty()) m_chat.m_activeSessionId = QStringLiteral("sess_") + uuid::uuidV4Compact();
  const QString turnId = QStringLiteral("turn_") + uuid::uuidV4Compact();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  ChatMessage user;
  user.id = uuid::uuidV4();
  user.isUser = true;
  user.timestamp = now;
  // Question and answer carry the same turn id, by which "turn_started" finds both when the
  // service names another branch.
  user.turnId = turnId;
  user.branchId = m_chat.m_branches.m_activeBranchId;
  user.visibleText = text;
  user.attachments = m_chat.m_inlineEdit.m_pendingEdit ? m_chat.m_inlineEdit.m_pendingEdit->retainedAttachments
                                                       : QList<AiChatMessageAttachment>();
  user.attachments += m_chat.m_attachments._messageAttachmentsOf(uploads);
  const QString capability =
      capabilityId.trimmed().isEmpty() ? m_chat.m_actions.m_selectedCapabilityId : capabilityId.trimmed();
  user.workflows = m_chat.m_workflows._buildAttachmentWorkflows(m_chat.m_activeSessionId, m_chat.m_activeContextId,
                                                                user.id, text, attachmentActionId, capability, uploads);
  if (!m_chat.m_inlineEdit.m_pendingEdit) {
    for (const auto &task : uploads) m_chat.m_attachments.m_sentUploadTaskIds.insert(task->uploadRequestId);
  }
  ChatMessage answer;
  answer.id = uuid::uuidV4();
  answer.timestamp = now;
  answer.turnId = turnId;
  answer.branchId = m_chat.m_branches.m_activeBranchId;
  // The question goes in first and the answer second, so the answer ends at index 0 and its
  // question right behind it at index 1. _nearestUserPromptForAssistantMessage relies on this
  // order.
  m_chat.m_messages.prepend(user);
  m_chat.m_messages.prepend(answer);
  // Set before the first suspension on this path, so a second call made while the request is
  // opening returns at the top.
  m_isSending = true;
  m_isStreaming = false;
  m_hasAnswerText = false;
  m_streamingMessageId = answer.id;
  m_activeTurnId = turnId;
  m_activeTurnMessageId = answer.id;
  // Kept beyond this call: a resume sends it again, and a failed start hands it back through
  // turnFailedToStart.
  m_pendingPrompt = text;
  m_streamStatus = QStringLiteral("pending");
  m_lastEventSeq = 0;
  m_modelQueuePosition.reset();
  // Saved before the request goes out, so the snapshot already holds the question and its turn
  // while the service has yet to answer.
  m_chat._persistLocalChatSnapshot();
  m_chat.notify();
  if (!user.workflows.isEmpty())
    async::runDetached(lcAiChat, m_chat.m_workflows._registerAttachmentWorkflows(user.id, user.workflows));

  Json body = {{"user_prompt", json::str(text)},
               {"turn_id", json::str(turnId)},
               {"resume_from_seq", 0},
               {"session_id", json::str(m_chat.m_activeSessionId)}};
  if (!m_chat.m_branches.m_activeBranchId.isEmpty()) body["branch_id"] = json::str(m_chat.m_branches.m_activeBranchId);
  body["messages"] = history;
  body["context_id"] = json::str(m_chat.m_activeContextId);
  if (!capability.isEmpty()) body["capability_id"] = json::str(capability);
  if (!attachmentActionId.trimmed().isEmpty()) body["attachment_action_id"] = json::str(attachmentActionId.trimmed());
  // Any value other than "voice" is sent as "keyboard".
  body["input_modality"] = json::str(inputModality == u"voice" ? QStringLiteral("voice") : QStringLiteral("keyboard"));
  body["client_message_id"] = json::str(user.id);
  if (!uploads.isEmpty()) body["attachments"] = m_chat.m_attachments._attachmentsJsonOf(uploads);
  if (m_chat.m_inlineEdit.m_pendingEdit) {
    // The pending edit is still set here; _startTurnStream drops it once the stream has opened
    // with status 200, so a failed start leaves the edit in place.
    body["edit_of_message_id"] = json::str(m_chat.m_inlineEdit.m_pendingEdit->messageId);
    Json files = Json::array();
    for (const qint64 id : m_chat.m_inlineEdit.m_pendingEdit->retainedFileIds) files.push_back(id);
    body["retained_file_ids"] = files;
  }
  co_await _startTurnStream(std::move(body), false);
}

// Opening and reading share one stream guard across every co_await, so the steps stay together.
QCoro::Task<> AiChatTurnState::_startTurnStream(Json body, bool isResume) {  // NOLINT(readability-function-size)
  // This call is the attempt the timer was waiting for; left running, it would fire a second one.
  m_resumeTimer.stop();
  // Has to come before the guard is taken below: it advances the stream generation, and a guard
  // taken earlier would be dead at once.
  _stopStreamTransport();
  if (!isResume) {
    // A new question: whatever the last one waited for is over.
    m_silenceTimer.stop();
    m_connectionLostMessageId.clear();
  }
  // Goes false when the account identity changes or when another call stops or replaces the
  // stream. After that this coroutine must leave the shared state alone, as it may belong to
  // another turn.
  const async::Guard guard = m_chat.identityGuard() & m_chat.m_streamGeneration.guard();
  const QString contextId = m_chat.m_activeContextId;
  std::unique_ptr<net::HttpStream> stream;
  try {
    stream = co_await m_chat.api().openAiChatTurnStream(body, contextId);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (!guard) co_return;
    qCDebug(lcAiChat) << "AiChat: turn stream failed to open:" << async::exceptionMessage(error);
    if (isResume) {
      // A refusal with an HTTP status still proves that the service can be reached; an error
      // without one starts the silence limit.
      if (const std::optional<int> status = httpStatusOf(error); status && *status > 0) {
        _noteServiceContact();
      } else {
        _noteServiceSilence();
      }
      // Stops this call's own generation too, so its guard is dead from here on. Nothing below
      // tests it again.
      _detachStreamForResume();
      _scheduleTurnResumeRetry();
    } else {
      // Copied first, because _clearActiveTurnTracking empties m_pendingPrompt before the signal
      // is sent.
      const QString prompt = m_pendingPrompt;
      // The note has to be written before _cancelStream, which clears the id by which the answer
      // is found.
      _appendErrorToMessage(_friendlyErrorMessageFromException(error));
      _clearActiveTurnTracking();
      _cancelStream(false);
      if (!m_chat.m_inlineEdit.m_pendingEdit) Q_EMIT m_chat.turnFailedToStart(prompt);
    }
    co_return;
  }
  if (!guard) co_return;
  _noteServiceContact();
  if (stream->status() != 200) {
    const int status = stream->status();
    QByteArray errorBody;
    try {
      // Reading the error body is a best effort: when it fails, the body stays empty and the
      // message is formed from the status.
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
    // Same order as above: keep the prompt, write the note, clear the turn, and only then report
    // the failed start.
    const QString prompt = m_pendingPrompt;
    _appendErrorToMessage(status == 401 ? QStringLiteral("登录状态已失效，请重新登录。")
                                        : _friendlyErrorMessageFromRaw(extractErrorMessage(errorBody), status));
    _clearActiveTurnTracking();
    _cancelStream(false);
    if (!m_chat.m_inlineEdit.m_pendingEdit) Q_EMIT m_chat.turnFailedToStart(prompt);
    co_return;
  }

  // Held in a member so that _stopStreamTransport can abort the transfer from outside this
  // coroutine.
  m_stream = std::move(stream);
  // A stop resets m_stream while the read below is suspended, which leaves this pointer dangling.
  // It is used only after the guard has been tested, and that order must stay.
  net::HttpStream *open = m_stream.get();
  m_isSending = false;
  m_isStreaming = true;
  // From here m_isStreaming keeps a second resume away. Left set, the flag would make
  // _pollActiveTurn return before its check for a quiet stream.
  m_isResumingTurn = false;
  // Starts the quiet time at the opening, so a stream that sends nothing at all is noticed as
  // well.
  m_streamActivity.restart();
  _ensureTurnPolling();
  if (m_chat.m_inlineEdit.m_pendingEdit && !isResume) {  // the edited question is on its way: the edit is done
    m_chat.m_inlineEdit.m_pendingEdit.reset();
    m_chat.m_inlineEdit.m_isSubmittingInlineEdit = false;
    m_chat.m_inlineEdit._cancelInlineMessageEdit();
  }
  m_chat.notify();

  // Made anew for each connection, so the bytes of an event cut off by a break are not joined to
  // the start of the resumed stream.
  AiChatStreamDecoder decoder;
  std::vector<AiChatStreamEvent> events;
  try {
    while (true) {
      // An empty optional marks the end of the stream. The decoder may still give up buffered
      // events then, so they are handled before the loop is left.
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
    // An error while reading counts as silence, but the turn itself lives on and is resumed from
    // m_lastEventSeq.
    _noteServiceSilence();
    _detachStreamForResume();
    _scheduleTurnResumeRetry();
    co_return;
  }
  // The stream ended without "[DONE]".
  if (!_isTurnTerminalStatus(m_streamStatus) && _hasResumableTurn()) {
    // No terminal status was seen, so the end is taken for a cut connection and the rest is asked
    // for again.
    _detachStreamForResume();
    _scheduleTurnResumeRetry();
  } else {
    _completeStreamGracefully();
  }
}

// Applies one decoded event. It may end or detach the turn, which kills the reader's guard; the
// reader therefore tests the guard after each event.
void AiChatTurnState::_handleStreamEvent(const AiChatStreamEvent &event) {
  switch (event.kind) {
    case AiChatStreamEvent::Kind::error:
      _appendErrorToMessage(kAnswerUnavailable);
      _clearActiveTurnTracking();
      _cancelStream(false);
      return;
    case AiChatStreamEvent::Kind::done:
      // The end mark alone does not finish an answer: without a terminal status, such as
      // "completed" from an earlier event, the turn is resumed.
      if (!_isTurnTerminalStatus(m_streamStatus) && _hasResumableTurn()) {
        _detachStreamForResume();
        _scheduleTurnResumeRetry();
      } else {
        _completeStreamGracefully();
      }
      return;
    case AiChatStreamEvent::Kind::typed: break;
  }
  // A resumed stream starts after the last event seen; anything at or below it was applied already.
  if (event.seq > 0 && event.seq <= m_lastEventSeq && (event.turnId.isEmpty() || event.turnId == m_activeTurnId)) {
    // With m_lastEventSeq at 7, replayed events 5 to 7 are dropped and 8 is applied. Dropping them
    // keeps a delta from being appended twice. Events numbered 0 have no place in the order and
    // pass.
    return;
  }
  // Has to precede the payload: an "error" payload clears the turn, and syncing afterwards would
  // put its id and event number back.
  _syncActiveTurnMetadata(event);
  _handleTypedPayload(event.type, event.payload);
}

void AiChatTurnState::_syncActiveTurnMetadata(const AiChatStreamEvent &event) {
  // The id named by the service replaces the local one, and later status reads, resumes and
  // cancels use it.
  if (!event.turnId.isEmpty()) m_activeTurnId = event.turnId;
  // An event without a number, or with a lower one, must not move the resume point back.
  m_lastEventSeq = std::max(m_lastEventSeq, event.seq);
  if (m_activeTurnMessageId.isEmpty() && !m_streamingMessageId.isEmpty()) m_activeTurnMessageId = m_streamingMessageId;
}

// Applies a payload by its type. An unknown type changes nothing and merely reaches the
// notification at the end; "error" returns early, because _cancelStream has already saved and
// notified.
void AiChatTurnState::_handleTypedPayload(const QString &type, const Json &payload) {
  if (type == u"turn_started") {
    m_streamStatus = QStringLiteral("running");
    _adoptSessionId(payloadText(payload, {"session_id"}));
    const QString branch = payloadText(payload, {"branch_id"});
    if (!branch.isEmpty() && branch != m_chat.m_branches.m_activeBranchId) {
      m_chat.m_branches.m_activeBranchId = branch;
      for (ChatMessage &m : m_chat.m_messages) {
        // Moves the question as well as the answer, since both carry the turn id.
        if (m.turnId == m_activeTurnId) {
          m.branchId = branch;
          m.touch();
        }
      }
    }
    m_chat._persistLocalChatSnapshot();
  } else if (type == u"model_queue") {
    const Json *position = json::firstNonNull(payload, {"position", "queue_position"});
    const auto value = json::integerValue(position);
    // A missing, zero or negative position means not queued. The upper bound keeps the conversion
    // to int within range.
    if (value && *value > 0) {
      m_modelQueuePosition = int(std::min<qint64>(*value, 1000000));
    } else {
      m_modelQueuePosition.reset();
    }
  } else if (type == u"thinking_summary") {
    m_streamStatus = QStringLiteral("running");
    _appendThinkingSummary(json::toText(json::find(payload, "text")));
  } else if (type == u"thinking_done") {
    if (ChatMessage *m = m_chat.mutableMessage(m_streamingMessageId)) m->thinkingVisible = false;
  } else if (type == u"content_delta") {
    m_streamStatus = QStringLiteral("running");
    // Text is arriving, so the turn no longer waits in the queue.
    m_modelQueuePosition.reset();
    _appendContentDelta(json::toText(json::find(payload, "text")));
  } else if (type == u"part") {
    const Json *row = json::find(payload, "part");
    // A part whose id is already present replaces the earlier one in place; a part without an id
    // is appended each time.
    if (auto part = AiChatMessagePart::fromJson(row != nullptr ? *row : Json())) {
      if (ChatMessage *m = m_chat.mutableMessage(m_streamingMessageId)) {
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
    // The action may be nested under "action" or be the payload itself.
    if (auto action = AiChatPendingAction::fromJson(row != nullptr && row->is_object() ? *row : payload)) {
      if (action->contextId.isEmpty()) action->contextId = m_chat.m_activeContextId;
      if (action->sessionId.isEmpty()) action->sessionId = m_chat.m_activeSessionId;
      // An action sent again with the same id updates its entry instead of being listed twice.
      auto same =
          std::find_if(m_chat.m_actions.m_pendingChatActions.begin(), m_chat.m_actions.m_pendingChatActions.end(),
                       [&](const AiChatPendingAction &a) { return a.actionId == action->actionId; });
      if (same != m_chat.m_actions.m_pendingChatActions.end()) {
        *same = *action;
      } else {
        m_chat.m_actions.m_pendingChatActions << *action;
      }
    }
  } else if (type == u"speech_ready") {
    const QString speech = payloadText(payload, {"speechText", "speech_text", "text"});
    if (!speech.isEmpty()) {
      // Runs detached, so the reading of further answer text does not wait for the speech.
      async::runDetached(lcAiChat,
                         m_chat.m_voice._speakCanonicalText(speech, payloadText(payload, {"requestId", "request_id"})));
    }
  } else if (type == u"checkpoint") {
    _adoptSessionId(payloadText(payload, {"session_id"}));
    const QString status = payloadText(payload, {"status"});
    // A checkpoint without a status keeps the current one. A terminal status given here lets the
    // end of the stream complete the turn.
    m_streamStatus = status.isEmpty() ? m_streamStatus.trimmed() : status;
    m_chat._persistLocalChatSnapshot();
  } else if (type == u"done") {
    // Sets the status but leaves the stream open; the turn is completed when the end mark or the
    // end of the stream follows, or by _checkQuietStream if neither comes.
    m_streamStatus = QStringLiteral("completed");
    m_modelQueuePosition.reset();
    if (ChatMessage *m = m_chat.mutableMessage(m_streamingMessageId)) {
      const Json *meta = json::firstNonNull(payload, {"metadata", "secondary_kb", "secondaryKb"});
      if (meta != nullptr && meta->is_object()) m->applyAnswerMetadata(*meta);
      m->serverPersisted = true;
    }
    _adoptSessionId(payloadText(payload, {"session_id"}));
    m_chat._persistLocalChatSnapshot();
    async::runDetached(lcAiChat, m_chat.m_branches._loadCloudSessions());
  } else if (type == u"error") {
    m_streamStatus = QStringLiteral("failed");
    const QString message = payloadText(payload, {"message"});
    _appendErrorToMessage(message.isEmpty() ? kAnswerUnavailable : _friendlyErrorMessageFromRaw(message));
    _clearActiveTurnTracking();
    _cancelStream(false);
    return;
  }
  if (_isTurnTerminalStatus(m_streamStatus)) m_modelQueuePosition.reset();
  m_chat.notify();
}

void AiChatTurnState::_adoptSessionId(const QString &sessionId) {
  // Payloads without a session id pass an empty string, which must not wipe the current one.
  if (!sessionId.isEmpty() && sessionId != m_chat.m_activeSessionId) m_chat.m_activeSessionId = sessionId;
}

void AiChatTurnState::_appendContentDelta(const QString &text) {
  if (text.isEmpty()) return;
  ChatMessage *m = m_chat.mutableMessage(m_streamingMessageId);
  if (m == nullptr) return;
  // The whole delta is stored at once, so snapshots and history hold text that has not yet been
  // revealed.
  m->visibleText += text;
  m->thinkingVisible = false;
  // Read by _cancelStream to tell a stop before the first words from a stop in the middle of an
  // answer.
  m_hasAnswerText = true;
  _queueContentFragment(m->id, text);
}

// ---- reveal of answer text ----

qsizetype AiChatTurnState::ContentQueue::unplayed() const {
  // With fragments of 10 and 5 units and 4 played in the first, 11 remain.
  qsizetype n = 0;
  for (const QString &fragment : fragments) n += fragment.size();
  return n - playedInHead;
}

void AiChatTurnState::setContentPlaybackForTesting(std::chrono::milliseconds step, int minCharsPerStep,
                                                   int maxCharsPerStep) {
  m_playbackTimer.setInterval(step);
  // At least one unit per step, or a queue would never empty; the maximum is then raised to the
  // minimum if it lies below it.
  m_playbackMinChars = std::max(1, minCharsPerStep);
  m_playbackMaxChars = std::max(m_playbackMinChars, maxCharsPerStep);
}

// False means that nothing was queued, so a test can step until the reveal is over.
bool AiChatTurnState::stepContentPlaybackForTesting() {
  if (m_contentQueues.isEmpty()) return false;
  _playContentStep();
  return true;
}

void AiChatTurnState::_queueContentFragment(const QString &messageId, const QString &text) {
  if (m_chat.m_disposed || messageId.isEmpty() || text.isEmpty()) return;
  m_contentQueues[messageId].fragments << text;
  m_contentPlaybackMessageIds.insert(messageId);
  // An active timer is left alone: starting it again with every fragment would keep putting off
  // the next step.
  if (!m_playbackTimer.isActive()) m_playbackTimer.start();
}

void AiChatTurnState::_playContentStep() {
  if (m_chat.m_disposed) {
    m_playbackTimer.stop();
    return;
  }
  // Every queue advances in the same step, so text of a finished answer can play on beside a newer
  // one.
  for (auto it = m_contentQueues.begin(); it != m_contentQueues.end();) {
    // The share is a rounded-up twentieth, worked out anew in each step: 205 unplayed units give
    // (205 + 19) / 20 = 11, before the minimum and maximum are applied.
    ContentQueue &queue = it.value();
    // A long backlog is caught up within about twenty steps; a short one plays at reading pace.
    qsizetype budget =
        std::min<qsizetype>(m_playbackMaxChars, std::max<qsizetype>(m_playbackMinChars, (queue.unplayed() + 19) / 20));
    while (budget > 0 && !queue.fragments.isEmpty()) {
      // A reference into the list: it is not valid after removeFirst below and must not be read
      // past that point.
      const QString &head = queue.fragments.first();
      qsizetype take = std::min(budget, head.size() - queue.playedInHead);
      qsizetype end = queue.playedInHead + take;
      // Sizes count UTF-16 units, and an emoji takes two. For "a😀b" with a budget of 2 the cut
      // would fall at index 2, inside the emoji, so it moves to 3. The budget ends at -1, which
      // the loop condition allows for.
      if (end < head.size() && head.at(end).isLowSurrogate()) ++end, ++take;  // never half a character
      queue.playedInHead = end;
      budget -= take;
      if (queue.playedInHead >= head.size()) {
        queue.fragments.removeFirst();
        queue.playedInHead = 0;
      }
    }
    if (queue.fragments.isEmpty()) {
      // The key is read before the erase, which invalidates this iterator and returns the next
      // one.
      m_contentPlaybackMessageIds.remove(it.key());
      it = m_contentQueues.erase(it);
    } else {
      ++it;
    }
  }
  // Stops with the last queue; _queueContentFragment starts the timer again for new text.
  if (m_contentQueues.isEmpty()) m_playbackTimer.stop();
  m_chat.notify();
}

// Ends the reveal by dropping the queue. No text is lost, because the message already holds it in
// full and displayedText then shows it whole. An empty id drops all queues.
void AiChatTurnState::_flushContentPlayback(const QString &messageId) {
  if (messageId.isEmpty()) {
    m_contentQueues.clear();
    m_contentPlaybackMessageIds.clear();
  } else {
    m_contentQueues.remove(messageId);
    m_contentPlaybackMessageIds.remove(messageId);
  }
  if (m_contentQueues.isEmpty()) m_playbackTimer.stop();
}

// The part of a message that may be shown now: with 12 units of text and 5 unplayed, the first 7.
// A message without a queue is shown whole.
QString AiChatTurnState::displayedText(const QString &messageId) const {
  const ChatMessage *m = m_chat.messageById(messageId);
  if (m == nullptr) return {};
  const auto queue = m_contentQueues.constFind(messageId);
  if (queue == m_contentQueues.constEnd()) return m->visibleText;
  // The bound keeps the length from going negative should the text be shorter than what is queued.
  const qsizetype hidden = std::min(queue->unplayed(), m->visibleText.size());
  return m->visibleText.left(m->visibleText.size() - hidden);
}

void AiChatTurnState::_appendThinkingSummary(const QString &text) {
  ChatMessage *m = m_chat.mutableMessage(m_streamingMessageId);
  if (m == nullptr) return;
  const QString summary = normalizeAiChatThinkingSummaryForDisplay(text);
  // A summary that arrives again is not listed twice and does not bring the thinking display back.
  if (summary.isEmpty() || m->thinkingSummaries.contains(summary)) return;
  m->thinkingSummaries << summary;
  m->thinkingVisible = true;
  // The header follows the latest summary.
  m_thinkingHeaders.insert(m->id, _truncateThinkingHeader(summary));
}

void AiChatTurnState::_applyAnswerWorkflow(const Json &row, const QString &messageId) {
  if (!row.is_object()) return;
  ChatMessage *m = m_chat.mutableMessage(messageId);
  if (m == nullptr) return;
  // A card that cannot be parsed is logged and skipped; the message's list is untouched by then,
  // and the stream goes on.
  try {
    AiChatWorkflow workflow = AiChatWorkflow::fromBackendJson(row);
    if (workflow.chatSessionId.isEmpty()) workflow.chatSessionId = m_chat.m_activeSessionId;
    if (workflow.contextId.isEmpty()) workflow.contextId = m_chat.m_activeContextId;
    QList<AiChatWorkflow> next = m->workflows;
    next << workflow;
    m->workflows = _deduplicateWorkflows(next);  // a new list: cards are never changed in place
    m_chat.m_workflows._ensureWorkflowSubscriptions();
  } catch (const AiChatFormatError &e) {
    qCDebug(lcAiChat) << "AiChat: workflow skipped:" << e.what();
  }
}

void AiChatTurnState::_appendErrorToMessage(const QString &friendlyText) {
  ChatMessage *m = m_chat.mutableMessage(m_streamingMessageId);
  if (m == nullptr || m_chat.m_disposed) return;
  // Queued units are held back from the end of the text. With 5 still queued, the last 5 units of
  // the note would be hidden instead of the answer's.
  _flushContentPlayback(m->id);
  m_interruptedAnswerIds.insert(m->id);
  // The note stands in a paragraph of its own: an answer cut inside a table, a list or a code block
  // would take it in as a row, an item or code.
  QString &text = m->visibleText;
  while (text.endsWith(u'\n') || text.endsWith(u' ')) text.chop(1);
  if (!text.trimmed().isEmpty()) {
    // An odd number of fence lines means that a code block is still open. A text of "```cpp" and
    // one code line has one fence, so a closing fence is added before the blank line and the note.
    qsizetype fences = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
      if (line.trimmed().startsWith(u"```")) ++fences;
    }
    if (fences % 2 == 1) text += QStringLiteral("\n```");
    text += QStringLiteral("\n\n");
  } else {
    // Drops leftover white space such as tabs, so the note stands alone.
    text.clear();
  }
  text += friendlyText;
  m->thinkingVisible = false;
  // The turn's ids stay set; callers still need them and end the turn themselves.
  m_isSending = false;
  m_isStreaming = false;
  m_chat._persistLocalChatSnapshot();
  m_chat.notify();
}

void AiChatTurnState::_stopStreamTransport() {
  // Advanced before the reset, so a read that resumes because of the abort already finds its guard
  // dead.
  m_chat.m_streamGeneration.next();
  m_stream.reset();  // aborts the transfer; a suspended read resumes, sees the dead guard and returns
}

// Ends a turn whose answer is over. The reveal queue is left alone on purpose of the flow: queued
// text is keyed by message and plays on after the turn is gone.
void AiChatTurnState::_completeStreamGracefully() {
  _stopStreamTransport();
  m_resumeTimer.stop();
  const QString id = m_streamingMessageId;
  m_isSending = false;
  m_isStreaming = false;
  if (ChatMessage *m = m_chat.mutableMessage(id)) {
    // An answer that ended without text gets a note, and is recorded as interrupted.
    if (m->visibleText.isEmpty()) {
      m->visibleText = QStringLiteral("未生成回答，请重试。");
      m_interruptedAnswerIds.insert(id);
    }
    m->thinkingVisible = false;
  }
  m_streamingMessageId.clear();
  _clearActiveTurnTracking();
  m_chat._persistLocalChatSnapshot();
  m_chat.notify();
}

// Ends the turn for good, unlike _detachStreamForResume. With the flag set, the answer is marked
// as stopped by the user; callers that have just written an error note pass false.
void AiChatTurnState::_cancelStream(bool markStoppedMessage) {
  _stopStreamTransport();
  m_resumeTimer.stop();
  const QString id = m_streamingMessageId;
  // Has to be read before the flags are reset below.
  const bool awaitedAnswer = m_isStreaming && !m_hasAnswerText;
  m_isSending = false;
  m_isStreaming = false;
  if (ChatMessage *m = m_chat.mutableMessage(id)) {
    if (markStoppedMessage) {
      _flushContentPlayback(id);  // stopped: what arrived shows at once
      m_interruptedAnswerIds.insert(id);
      // The mark stands where the reply stopped: alone when nothing had come, else after the text.
      if (awaitedAnswer || m->visibleText.trimmed().isEmpty()) {
        m->visibleText = QStringLiteral("已停止生成。");
      } else {
        // A reply cut after "ABC" becomes "ABC", a blank line and the mark. The flush above keeps
        // the reveal from hiding the end of this text.
        m->visibleText += QStringLiteral("\n\n已停止生成。");
      }
    }
    m->thinkingVisible = false;
  }
  m_streamingMessageId.clear();
  _clearActiveTurnTracking();
  if (!m_chat.m_disposed) {
    m_chat._persistLocalChatSnapshot();
    m_chat.notify();
  }
}

QCoro::Task<> AiChatTurnState::_cancelActiveTurnAndStream() {
  // The ids are copied first, because _cancelStream clears the turn before the service is told.
  const QString turnId = m_activeTurnId;
  const QString sessionId = m_chat.m_activeSessionId;
  const QString contextId = m_chat.m_activeContextId;
  const AiChatIdentityContextRequest request = m_chat.m_identityContextGuard.currentRequest();
  // The answer stops on screen at once; the request to the service follows and does not bring the
  // turn back if it fails.
  _cancelStream(true);
  if (turnId.isEmpty() || !m_chat.hasToken()) co_return;
  const async::Guard guard = m_chat.identityGuard();
  try {
    co_await m_chat.api().cancelAiChatTurn(turnId, sessionId, contextId);
  } catch (...) {
    // By the time the request fails the user may have changed account or context, where this
    // message would refer to nothing visible.
    if (guard && m_chat._acceptsIdentityContextRequest(request)) {
      Q_EMIT m_chat.snackBar(QStringLiteral("回答已停止显示，系统仍在确认停止状态"));
    }
  }
}

// Lets go of the connection but keeps the turn's ids, status, event number and answer, which are
// what a resume needs. The reveal plays on meanwhile.
void AiChatTurnState::_detachStreamForResume() {
  _stopStreamTransport();
  m_isSending = false;
  m_isStreaming = false;
  // Must be off, or the retry would return at the first check of _resumeActiveTurnIfNeeded.
  m_isResumingTurn = false;
  m_chat._persistLocalChatSnapshot();
  m_chat.notify();
}

void AiChatTurnState::_scheduleTurnResumeRetry(std::optional<std::chrono::milliseconds> delay) {
  // An interrupted answer waits for "重试".
  if (m_chat.m_disposed || !_hasResumableTurn() || m_resumeTimer.isActive() || !m_connectionLostMessageId.isEmpty())
    return;
  // A pending retry is not moved by further failures, as an active timer returned above. The poll
  // is started too and resumes the turn if no retry is pending.
  m_resumeTimer.start(delay.value_or(m_resumeDelay));
  _ensureTurnPolling();
}

void AiChatTurnState::_ensureTurnPolling() {
  // An active poll is not restarted, since that would push its next tick back.
  if (!m_chat.m_disposed && _hasResumableTurn() && m_connectionLostMessageId.isEmpty() && !m_turnPollTimer.isActive()) {
    m_turnPollTimer.start();
  }
}

// Called whenever the service has answered, even with a refusal. It ends both the silence limit
// and the interrupted state that the limit may have led to.
void AiChatTurnState::_noteServiceContact() {
  m_silenceTimer.stop();
  // The service is back before the user asked: the answer goes on by itself.
  if (!m_connectionLostMessageId.isEmpty()) {
    m_connectionLostMessageId.clear();
    m_chat.notify();
  }
}

// Starts the limit at the first sign of silence. Further failures leave the running timer alone,
// so the time counts from the first one and frequent retries cannot put it off.
void AiChatTurnState::_noteServiceSilence() {
  if (m_chat.m_disposed || !_hasResumableTurn() || !m_connectionLostMessageId.isEmpty() || m_silenceTimer.isActive())
    return;
  m_silenceTimer.start(m_connectionLostAfter);
}

void AiChatTurnState::_stopWaitingForLostConnection() {
  if (m_chat.m_disposed || !_hasResumableTurn() || !m_connectionLostMessageId.isEmpty()) return;
  // The answer's end is already known, so there is nothing left to wait for.
  if (_isTurnTerminalStatus(m_streamStatus)) return;
  const QString id = m_activeTurnMessageId.isEmpty() ? m_streamingMessageId : m_activeTurnMessageId;
  qCDebug(lcAiChat) << "AiChat: no answer from the service within the limit; the turn waits for a retry";
  // The turn stays recorded (and in the snapshot) so that "重试" or the next start resumes it.
  _stopStreamTransport();
  // Both timers stop, so nothing asks again until retryLostConnection or a contact with the
  // service.
  m_resumeTimer.stop();
  m_turnPollTimer.stop();
  _flushContentPlayback(id);
  // This mark holds back the retry, the poll start and the resume, and makes _hasExecutingTurn
  // false although the turn is still recorded.
  m_connectionLostMessageId = id;
  m_isSending = false;
  m_isStreaming = false;
  m_isResumingTurn = false;
  if (ChatMessage *m = m_chat.mutableMessage(id)) m->thinkingVisible = false;
  m_chat._persistLocalChatSnapshot();
  m_chat.notify();
}

void AiChatTurnState::retryLostConnection() {
  if (m_chat.m_disposed || m_connectionLostMessageId.isEmpty()) return;
  // Cleared before the resume is started, which returns at once while the mark is set.
  m_connectionLostMessageId.clear();
  m_chat.notify();
  if (!_hasResumableTurn()) return;
  _ensureTurnPolling();
  async::runDetached(lcAiChat, _resumeActiveTurnIfNeeded());
}

void AiChatTurnState::_pollActiveTurn() {
  if (m_chat.m_disposed || !_hasResumableTurn()) {
    m_turnPollTimer.stop();
    return;
  }
  // The tick is skipped but the timer runs on, so polling goes on by itself once the app is in
  // front again.
  if (!m_chat.inForeground() || m_chat.m_closingForUpdate) return;
  if (m_isStreaming && m_streamActivity.isValid() && m_streamActivity.elapsed() >= m_turnPollTimer.interval()) {
    // Quiet for a whole interval: the status read below says whether the service is still there.
    _noteServiceSilence();
  }
  // One request at a time: a status read, a resume or an opening stream is already asking the
  // service.
  if (m_isPollingTurn || m_isResumingTurn || m_isSending) return;
  if (m_isStreaming) {
    // A stream that has delivered something within the last interval needs no check.
    if (m_streamActivity.isValid() && m_streamActivity.elapsed() >= m_turnPollTimer.interval()) {
      async::runDetached(lcAiChat, _checkQuietStream());
    }
    return;
  }
  // A detached turn whose retry is not pending (it was refused, or the account came back).
  if (!m_resumeTimer.isActive()) async::runDetached(lcAiChat, _resumeActiveTurnIfNeeded());
}

QCoro::Task<> AiChatTurnState::_checkQuietStream() {
  if (!m_chat.hasToken()) co_return;
  // Two guards with different tasks: this one says that the chat still exists, the next that
  // account and stream are unchanged. The polling flag must be reset even when the stream was
  // replaced meanwhile, or the poll would stay blocked.
  const async::Guard alive(&m_chat);
  const async::Guard guard = m_chat.identityGuard() & m_chat.m_streamGeneration.guard();
  const QString turnId = m_activeTurnId;
  m_isPollingTurn = true;
  Json turn;
  try {
    const Json data = co_await m_chat.api().getAiChatTurn(turnId, m_chat.m_activeContextId);
    const Json *row = json::find(data, "turn");
    // The turn may be nested under "turn" or be the reply itself.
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
  // While the status was read the stream may have been stopped, replaced or ended, and the reply
  // then no longer concerns it.
  if (!guard || turnId != m_activeTurnId || !m_isStreaming) co_return;
  const QString status = payloadText(turn, {"status"});
  // The turn is over but the stream never said so; an event that arrived meanwhile keeps it open.
  if (!_isTurnTerminalStatus(status) || m_streamActivity.elapsed() < m_turnPollTimer.interval()) co_return;
  qCDebug(lcAiChat) << "AiChat: quiet stream of an ended turn closed, status" << status;
  // Closed before the snapshot is applied: the snapshot replaces the text, and a late fragment
  // would append words it already holds.
  _stopStreamTransport();
  _applyTurnSnapshot(turn);
  _finishTurnFromStatus(turn, status);
}

void AiChatTurnState::_finishTurnFromStatus(const Json &turn, const QString &status) {
  m_isResumingTurn = false;
  const QString error = payloadText(turn, {"error_message"});
  // The note comes first, because completing the turn clears the answer's id. A failed turn
  // without a message gets the general note there if its answer is empty.
  if (status.toLower() == u"failed" && !error.isEmpty()) _appendErrorToMessage(_friendlyErrorMessageFromRaw(error));
  m_streamStatus = status.toLower();
  _completeStreamGracefully();
  // Tests the argument, since m_streamStatus is back at "idle" by now.
  if (status.toLower() == u"completed") async::runDetached(lcAiChat, m_chat.m_branches._loadCloudSessions());
}

// Forgets the turn, after which _hasResumableTurn is false and no timer can bring it back.
// m_streamingMessageId is left to the callers, as _cancelStream still needs it to find the answer.
void AiChatTurnState::_clearActiveTurnTracking() {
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

// Picks a detached turn up again: reads its status, applies the text the service has, then either
// finishes the turn or opens a stream for the rest. Both timers call this, so the checks below let
// just one attempt run.
QCoro::Task<> AiChatTurnState::_resumeActiveTurnIfNeeded() {
  if (m_chat.m_disposed || !_hasResumableTurn() || m_isResumingTurn || m_isSending || m_isStreaming) co_return;
  if (!m_chat.inForeground() || m_chat.m_closingForUpdate) co_return;
  if (!m_connectionLostMessageId.isEmpty()) co_return;  // an interrupted answer waits for "重试"
  if (!m_chat.hasToken()) co_return;                    // kept until the account is back
  // Set before the first co_await, so a tick during the status read does not start a second
  // resume.
  m_isResumingTurn = true;
  m_chat.notify();
  const async::Guard guard = m_chat.identityGuard();
  const QString turnId = m_activeTurnId;
  Json turn;
  try {
    const Json data = co_await m_chat.api().getAiChatTurn(turnId, m_chat.m_activeContextId);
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
    // The service no longer knows the turn, so trying again is pointless: the answer gets a note
    // and the turn ends.
    if (status == 404) {
      _appendErrorToMessage(QStringLiteral("对话已结束，请重新发送。"));
      _clearActiveTurnTracking();
      _cancelStream(false);
    } else if (status == 401 || status == 403) {
      // A refused account gets its own delay, and the turn is kept.
      _scheduleTurnResumeRetry(m_refusedResumeDelay);
    } else {
      _scheduleTurnResumeRetry();
    }
    m_chat.notify();
    co_return;
  }
  _noteServiceContact();
  if (turnId != m_activeTurnId) {  // a new question replaced the turn while its status was read
    m_isResumingTurn = false;
    co_return;
  }
  // Comes before the request body is built, because it raises m_lastEventSeq. With 12 seen and a
  // snapshot at 20 the stream resumes from 20; from 12, the deltas already in the snapshot's text
  // would be appended again.
  _applyTurnSnapshot(turn);
  const QString status = payloadText(turn, {"status"});
  if (_isTurnTerminalStatus(status)) {
    _finishTurnFromStatus(turn, status);
    co_return;
  }
  Json body = {{"turn_id", json::str(m_activeTurnId)},
               {"resume_from_seq", m_lastEventSeq},
               {"user_prompt", json::str(m_pendingPrompt)},
               {"session_id", json::str(m_chat.m_activeSessionId)}};
  if (!m_chat.m_branches.m_activeBranchId.isEmpty()) body["branch_id"] = json::str(m_chat.m_branches.m_activeBranchId);
  body["messages"] = _buildHistoricalMessages(m_activeTurnMessageId);
  body["context_id"] = json::str(m_chat.m_activeContextId);
  co_await _startTurnStream(std::move(body), true);
  // Covers the returns that come before a stream was open; an opened stream has reset the flag
  // already.
  if (guard) m_isResumingTurn = false;
}

// Brings the answer up to the service's state of the turn. If the message is no longer in the
// list, nothing is changed.
void AiChatTurnState::_applyTurnSnapshot(const Json &turn) {
  const QString id = (m_activeTurnMessageId.isEmpty() ? m_streamingMessageId : m_activeTurnMessageId).trimmed();
  ChatMessage *m = m_chat.mutableMessage(id);
  if (m == nullptr) return;
  const QStringList summaries = normalizeAiChatThinkingSummariesForDisplay(
      json::find(turn, "thinking_summaries") != nullptr ? *json::find(turn, "thinking_summaries") : Json());
  QString answer = json::toText(json::find(turn, "final_answer"));
  // The partial answer counts only while there is no final one.
  if (answer.isEmpty()) answer = json::toText(json::find(turn, "partial_answer"));
  const QString status = payloadText(turn, {"status"});
  // A missing or unreadable number becomes 0, and the maximum below then keeps the number already
  // reached.
  const qint64 lastSeq = json::parseWholeNumber(json::toText(json::find(turn, "last_event_seq"))).value_or(0);
  // The streamed events find their answer by this id, so it has to be set before a stream is
  // reopened.
  m_streamingMessageId = id;
  if (!status.isEmpty()) m_streamStatus = status;
  m_lastEventSeq = std::max(m_lastEventSeq, lastSeq);
  _adoptSessionId(payloadText(turn, {"session_id"}));
  if (!summaries.isEmpty()) m->thinkingSummaries = summaries;
  // An empty answer leaves the text received so far as it is.
  if (!answer.isEmpty()) {
    _flushContentPlayback(id);  // the service's text replaces what was being revealed
    m->visibleText = answer;
    m_hasAnswerText = true;
  }
  // Thinking is shown only while the turn still runs and has no answer text.
  m->thinkingVisible = answer.isEmpty() && !summaries.isEmpty() && !_isTurnTerminalStatus(status);
  m_chat.notify();
  async::runDetached(lcAiChat, m_chat.m_workflows._registerPendingAttachmentWorkflows());
}

bool AiChatTurnState::_hasResumableTurn() const {
  // Both ids are needed: one to ask the service about the turn, the other to know which message
  // its answer belongs to.
  return !m_activeTurnId.trimmed().isEmpty() && !m_activeTurnMessageId.trimmed().isEmpty();
}

bool AiChatTurnState::_hasExecutingTurn() const {
  return _hasResumableTurn() && m_connectionLostMessageId.isEmpty() &&
         (m_streamStatus == u"pending" || m_streamStatus == u"running");
}

bool AiChatTurnState::_isTurnTerminalStatus(const QString &status) {
  // An empty or unknown status is not terminal, so the turn is kept and asked about again.
  const QString s = status.trimmed().toLower();
  return s == u"completed" || s == u"failed" || s == u"cancelled";
}

bool AiChatTurnState::_hasPendingContentWork(const QString &messageId) const {
  const auto queue = m_contentQueues.constFind(messageId);
  if (queue == m_contentQueues.constEnd()) return false;
  // A fragment leaves the queue once it is played out, so a second one always means unplayed text,
  // and the lengths need not be added up.
  return queue->fragments.size() >= 2 ||
         (queue->fragments.size() == 1 && queue->playedInHead < queue->fragments.first().size());
}

bool AiChatTurnState::_isAssistantMessageStillGenerating(const QString &messageId) const {
  if (messageId.isEmpty()) return false;
  // Stays true while a turn is detached and waits for its retry, when neither the sending nor the
  // streaming flag is set.
  if (messageId == m_activeTurnMessageId && !_isTurnTerminalStatus(m_streamStatus) && _hasResumableTurn()) return true;
  return messageId == m_streamingMessageId && (m_isSending || m_isStreaming || _hasPendingContentWork(messageId));
}

QString AiChatTurnState::_nearestUserPromptForAssistantMessage(const QString &messageId) const {
  const qsizetype at = [&] {
    for (qsizetype i = 0; i < m_chat.m_messages.size(); ++i) {
      if (m_chat.m_messages.at(i).id == messageId) return i;
    }
    return qsizetype(-1);
  }();
  if (at >= 0) {
    // The list runs newest first, so higher indices are older. For answer, question, answer,
    // question with the answer at index 2, the search starts at 3 and finds its own question.
    for (qsizetype i = at + 1; i < m_chat.m_messages.size(); ++i) {  // older messages
      const ChatMessage &m = m_chat.m_messages.at(i);
      if (m.isUser && !m.visibleText.trimmed().isEmpty()) return m.visibleText.trimmed();
    }
    // Reached when no older question has text; the nearest newer one is taken before the fixed
    // wording below.
    for (qsizetype i = at - 1; i >= 0; --i) {  // newer messages
      const ChatMessage &m = m_chat.m_messages.at(i);
      if (m.isUser && !m.visibleText.trimmed().isEmpty()) return m.visibleText.trimmed();
    }
  }
  return QStringLiteral("用户标记的澄溪回答");
}

}  // namespace veltro::chat
