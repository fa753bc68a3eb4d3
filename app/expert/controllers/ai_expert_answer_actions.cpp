// The knowledge-base answer actions of the expert screen: save an answer as an experience
// candidate, submit a correction, and the AI-result archive candidate filed with either.

#include "expert/controllers/ai_expert_screen_state.h"

#include "expert/controllers/expert_log.h"
#include "foundation/async/guarded.h"
#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"
#include "expert/models/ai_expert_text.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "chat/services/chat_api.h"
#include "account/permission_gate.h"
#include "foundation/text/shared_texts.h"

namespace veltro::expert {

namespace {

QString trim(const QString &text) { return text::trimEcma(text); }

// Null when there is no user info, and the permission gate is handed that null. The pointer refers
// into the provider, so fetch it afresh for each check and don't hold it across a co_await.
const account::UserInfo *userOf(const account::AuthProvider &auth) {
  return auth.userInfo() ? &*auth.userInfo() : nullptr;
}

}  // namespace

bool AiExpertScreenState::_isAssistantMessageStillGenerating(const QString &id) const {
  // The active turn's answer counts as generating until its status is terminal, even when no
  // stream is running.
  if (id == m_activeTurnMessageId && !_isTurnTerminalStatus(m_streamStatus)) return true;
  if (id != m_streamingMessageId) return false;
  if (m_isSending || m_isStreaming) return true;
  // Sending and streaming may both be over while text is still being drained to the screen; until
  // these sets let go of the id, the text is not final and must not be saved.
  return m_contentDrainIds.contains(id) || _hasPendingContentWork(id) || m_gracefulCompletionIds.contains(id);
}

// The test on the answer alone, without the user's rights. Saving and correcting exclude each
// other: once either is running or done for an id, this is false for both.
bool AiExpertScreenState::_hasSecondaryKbCandidateActionSurface(const ChatMessage &message, const QString &text) const {
  if (message.isUser) return false;
  if (_isAssistantMessageStillGenerating(message.id)) return false;
  if (m_unusableAnswerIds.contains(message.id)) return false;
  if (m_candidateSavedIds.contains(message.id) || m_correctionSubmittedIds.contains(message.id)) return false;
  if (m_candidateSubmittingIds.contains(message.id) || m_correctionSubmittingIds.contains(message.id)) return false;
  return _isSaveableSecondaryKbAnswer(text);
}

bool AiExpertScreenState::_canSaveSecondaryKbCandidate(const ChatMessage &message, const QString &text) const {
  return account::permission_gate::canSubmitSecondaryKbCandidate(userOf(*m_auth)) &&
         _hasSecondaryKbCandidateActionSurface(message, text);
}

// The surface test turns false as soon as a save starts, so the two candidate sets are asked as
// well to keep the action visible in its running or finished state. After a save the correction
// action disappears, because its id is in neither correction set.
bool AiExpertScreenState::_shouldShowSecondaryKbCandidateAction(const ChatMessage &message, const QString &text) const {
  if (!account::permission_gate::canSubmitSecondaryKbCandidate(userOf(*m_auth))) return false;
  return _hasSecondaryKbCandidateActionSurface(message, text) || m_candidateSavedIds.contains(message.id) ||
         m_candidateSubmittingIds.contains(message.id);
}

bool AiExpertScreenState::_shouldShowSecondaryKbCorrectionAction(const ChatMessage &message, const QString &text) const {
  if (!account::permission_gate::canSubmitSecondaryKbCandidate(userOf(*m_auth))) return false;
  return _hasSecondaryKbCandidateActionSurface(message, text) || m_correctionSubmittedIds.contains(message.id) ||
         m_correctionSubmittingIds.contains(message.id);
}

bool AiExpertScreenState::_isSecondaryKbCandidateWriteRestricted() const {
  return account::permission_gate::isSecondaryKbCandidateRestrictedByPermissionSummary(userOf(*m_auth));
}

QString AiExpertScreenState::_secondaryKbCandidateWriteRestrictionMessage() const {
  return account::permission_gate::secondaryKbCandidateRestrictionMessage(userOf(*m_auth));
}

QList<chat::AiMessageActionSpec> AiExpertScreenState::actionSpecs(const ChatMessage &message, const QString &text) const {
  if (message.isUser) return {};
  // These arguments are all bool and matched by position, so a swapped pair would still compile;
  // keep the order saved, submitting, submitted, submitting, show save, show correction,
  // restricted.
  return chat::buildSecondaryKbMessageActionSpecs(
      m_candidateSavedIds.contains(message.id), m_candidateSubmittingIds.contains(message.id),
      m_correctionSubmittedIds.contains(message.id), m_correctionSubmittingIds.contains(message.id),
      _shouldShowSecondaryKbCandidateAction(message, text), _shouldShowSecondaryKbCorrectionAction(message, text),
      _isSecondaryKbCandidateWriteRestricted());
}

// Searches by direction first and distance second: higher indexes up to the end, then lower ones
// down to 0. With the answer at 2 and user messages at 1 and 4, the one at 4 is returned. Blank
// user messages are passed over, and the fixed text is returned when the answer is not in the list
// or no prompt is found.
QString AiExpertScreenState::_nearestUserPromptForAssistantMessage(const ChatMessage &message) const {
  qsizetype index = -1;
  for (qsizetype i = 0; i < m_messages.size(); ++i) {
    if (m_messages.at(i).id == message.id) {
      index = i;
      break;
    }
  }
  const QString fallback = QStringLiteral("用户标记的 澄溪环保AI 回答");
  if (index < 0) return fallback;
  for (qsizetype i = index + 1; i < m_messages.size(); ++i) {
    if (m_messages.at(i).isUser && !text::isBlankEcma(m_messages.at(i).content)) return trim(m_messages.at(i).content);
  }
  for (qsizetype i = index - 1; i >= 0; --i) {
    if (m_messages.at(i).isUser && !text::isBlankEcma(m_messages.at(i).content)) return trim(m_messages.at(i).content);
  }
  return fallback;
}

// Starts the work detached. Both coroutines take their strings by value, which matters because the
// references received here may be gone by the time a dialog is answered.
void AiExpertScreenState::_handleSecondaryKbMessageAction(chat::AiSecondaryKbActionKind kind, const QString &messageId,
                                                          const QString &text) {
  if (m_disposed) return;
  if (kind == chat::AiSecondaryKbActionKind::submitCorrection) {
    async::runDetached(lcExpert, _submitSecondaryKbCorrectionFromAssistantMessage(messageId, text));
  } else {
    async::runDetached(lcExpert, _saveSecondaryKbCandidateFromAssistantMessage(messageId, text));
  }
}

// Asked again after a dialog, since the answer may have been removed, reopened or marked
// meanwhile. It leaves out the two submitting sets on purpose: the caller has already put its own
// id in one of them, and _hasSecondaryKbCandidateActionSurface would therefore always refuse.
bool AiExpertScreenState::isEligibleAfterDialog(const QString &id, const QString &text) const {
  const ChatMessage *message = messageById(id);
  return message != nullptr && !message->isUser && !_isAssistantMessageStillGenerating(id) &&
         !m_unusableAnswerIds.contains(id) && !m_candidateSavedIds.contains(id) && !m_correctionSubmittedIds.contains(id) &&
         _isSaveableSecondaryKbAnswer(text);
}

// Both writes to the secondary knowledge base ask the same of the answer, the login and the workspace;
// a refusal is told once, in a snack; an answer already being saved is left alone silently.
std::optional<AiExpertScreenState::SecondaryKbWriter> AiExpertScreenState::secondaryKbWriter(const ChatMessage &message,
                                                                                           const QString &text,
                                                                                           const QString &unsupported,
                                                                                           bool handled) {
  // Asked before the general check so that a restricted account reads the specific reason and not
  // the `unsupported` text.
  if (_hasSecondaryKbCandidateActionSurface(message, text) && _isSecondaryKbCandidateWriteRestricted()) {
    showSnack(_secondaryKbCandidateWriteRestrictionMessage());
    return std::nullopt;
  }
  if (!_canSaveSecondaryKbCandidate(message, text)) {
    showSnack(unsupported);
    return std::nullopt;
  }
  if (handled) return std::nullopt;
  const std::optional<QString> token = m_auth->sessionToken();
  // Trimming serves only the emptiness test; the token is handed on exactly as the provider gave
  // it, while the context id below is handed on trimmed.
  if (m_auth->status() != account::AuthStatus::authenticated || !token || trim(*token).isEmpty()) {
    showSnack(kit::texts::signInFirst());
    return std::nullopt;
  }
  const QString contextId = trim(m_auth->currentIdentityContextId().value_or(QString()));
  if (contextId.isEmpty()) {
    showSnack(QStringLiteral("工作区还未准备好，请稍后重试"));
    return std::nullopt;
  }
  return SecondaryKbWriter{*token, contextId};
}

QCoro::Task<> AiExpertScreenState::_saveSecondaryKbCandidateFromAssistantMessage(QString messageId, QString rawText) {
  const QString text = trim(rawText);
  const ChatMessage *found = messageById(messageId);
  if (found == nullptr) co_return;
  // A copy, because the message list can change during the awaits below and the pointer must not
  // be used after them.
  const ChatMessage message = *found;
  const bool handled = m_candidateSubmittingIds.contains(messageId) || m_candidateSavedIds.contains(messageId);
  const std::optional<SecondaryKbWriter> writer = secondaryKbWriter(message, text, QStringLiteral("此回答暂不支持保存"), handled);
  if (!writer) co_return;
  const QString token = writer->token;
  const QString contextId = writer->contextId;
  const QString question = _nearestUserPromptForAssistantMessage(message);
  // Marked before the dialog opens, so that a second tap is refused while the dialog or the
  // requests are pending. Every later exit on a live screen has to remove the id again, or the
  // answer would stay in its submitting state.
  m_candidateSubmittingIds.insert(messageId);
  notify();
  // Tells after each co_await whether this object still exists. It has to be tested before any
  // member is touched, which is why the tests also stand first in the catch blocks.
  const auto guard = m_life.guard();
  bool confirmed = false;
  try {
    // Without a confirmation callback nothing is saved, and a dialog that throws counts as a
    // refusal.
    confirmed = m_confirmSave ? co_await m_confirmSave(text, question) : false;
  } catch (const std::exception &) {
    confirmed = false;
  }
  if (!guard) co_return;
  // A refusal and an answer that is no longer eligible end the same way: the mark is taken back
  // and no snack is shown.
  if (!confirmed || !isEligibleAfterDialog(messageId, text)) {
    m_candidateSubmittingIds.remove(messageId);
    notify();
    co_return;
  }
  try {
    // The turn id belongs to the current turn only, so it is attached just when this answer is
    // that turn's; for an older answer it would name the wrong turn.
    const bool activeTurnMessage = !m_activeTurnMessageId.isEmpty() && messageId == m_activeTurnMessageId;
    const Json context = {{"entry_source", json::str(aiExpertEntrySourceName(m_source))},
                          {"message_created_at", json::str(time::toIsoLocal(message.timestamp))}};
    const Json sourceRef = chat::ChatApi::buildSecondaryKbFeedbackSourceRef(
        text, context, messageId, question, QStringLiteral("ai_expert"), m_sessionId,
        activeTurnMessage ? std::optional<QString>(m_activeTurnId) : std::nullopt);
    chat::ChatApi api(account::AuthProvider::createApiService(token), *m_scope);
    // The candidate goes first. If this throws, the archive step is skipped and the id is not
    // marked as saved, so the user can try again.
    co_await api.submitSecondaryKbCandidate(
        text, contextId, Json{{"feedback", "useful"}, {"ui_action", "save_as_secondary_kb_candidate"}},
        m_clock->nowUtc().toLocalTime(), message.timestamp, 0.72, 55, question, sourceRef);
    if (!guard) co_return;
    const std::optional<QString> notice = co_await _submitAiResultArchiveCandidateForMessage(
        text, contextId, QStringLiteral("accepted_answer"), message, question,
        QStringLiteral("save_as_secondary_kb_candidate"));
    if (!guard) co_return;
    // Set even when the archive step returned a notice, because the candidate itself was accepted;
    // the notice is only appended to the snack. From here on the answer can be neither saved again
    // nor corrected.
    m_candidateSavedIds.insert(messageId);
    showSnack(notice ? QStringLiteral("已保存，等待确认；") + *notice : QStringLiteral("已保存，等待确认"));
  } catch (const api::ApiException &error) {
    if (!guard) co_return;
    qCDebug(lcExpert).noquote() << QStringLiteral("AI expert secondary KB save ApiException: ") + QString::fromLatin1(error.typeName());
    showSnack(QStringLiteral("保存失败：") + _friendlyErrorMessageFromRaw(error.message()));
  } catch (const std::exception &) {
    if (!guard) co_return;
    showSnack(QStringLiteral("保存失败，请稍后重试"));
  }
  if (!guard) co_return;
  // Shared by success and failure. After a failure the id is in no set any more, so both actions
  // are offered again.
  m_candidateSubmittingIds.remove(messageId);
  notify();
}

// Follows the same course as the save: check, mark, dialog, check again, candidate, archive. The
// dialog returns a text here, and that text is submitted in place of the answer.
QCoro::Task<> AiExpertScreenState::_submitSecondaryKbCorrectionFromAssistantMessage(QString messageId, QString rawText) {
  const QString text = trim(rawText);
  const ChatMessage *found = messageById(messageId);
  if (found == nullptr) co_return;
  const ChatMessage message = *found;
  const bool handled = m_correctionSubmittingIds.contains(messageId) || m_correctionSubmittedIds.contains(messageId);
  const std::optional<SecondaryKbWriter> writer = secondaryKbWriter(message, text, QStringLiteral("此回答暂不支持更正"), handled);
  if (!writer) co_return;
  const QString token = writer->token;
  const QString contextId = writer->contextId;
  const QString question = _nearestUserPromptForAssistantMessage(message);
  m_correctionSubmittingIds.insert(messageId);
  notify();
  const auto guard = m_life.guard();
  std::optional<AiExpertCorrectionInput> input;
  try {
    if (m_correctionDialog) input = co_await m_correctionDialog(text, question);
  } catch (const std::exception &) {
    input.reset();
  }
  if (!guard) co_return;
  // A correction of nothing but whitespace is treated like a closed dialog. Eligibility is tested
  // on the original `text`, not on what the user typed.
  if (!input || trim(input->correctedAnswer).isEmpty() || !isEligibleAfterDialog(messageId, text)) {
    m_correctionSubmittingIds.remove(messageId);
    notify();
    co_return;
  }
  const QString corrected = trim(input->correctedAnswer);
  try {
    // Ties the correction to the answer it replaces; the evidence below carries this hash and not
    // the original wording.
    const QString originalHash = chat::ChatApi::buildSecondaryKbTextHash(text);
    const bool activeTurnMessage = !m_activeTurnMessageId.isEmpty() && messageId == m_activeTurnMessageId;
    const Json context = {{"entry_source", json::str(aiExpertEntrySourceName(m_source))},
                          {"message_created_at", json::str(time::toIsoLocal(message.timestamp))}};
    // Built from the corrected text, with "corrected_answer" as an extra last argument that the
    // plain save does not pass.
    const Json sourceRef = chat::ChatApi::buildSecondaryKbFeedbackSourceRef(
        corrected, context, messageId, question, QStringLiteral("ai_expert"), m_sessionId,
        activeTurnMessage ? std::optional<QString>(m_activeTurnId) : std::nullopt, QStringLiteral("corrected_answer"));
    // Cleaned once and used twice, so the evidence and the archive candidate get the same note.
    // When nothing is left of it, "user_note" is omitted instead of being sent empty.
    const QString note = chat::ChatApi::sanitizeSecondaryKbEvidenceText(input->note);
    Json evidence = {{"feedback", "correction"},
                     {"ui_action", "correct_answer_as_secondary_kb_candidate"},
                     {"original_answer_hash", json::str(originalHash)}};
    if (!note.isEmpty()) evidence["user_note"] = json::str(note);
    chat::ChatApi api(account::AuthProvider::createApiService(token), *m_scope);
    co_await api.submitSecondaryKbCandidate(corrected, contextId, evidence, m_clock->nowUtc().toLocalTime(),
                                            message.timestamp, 0.78, 70, question, sourceRef);
    if (!guard) co_return;
    const std::optional<QString> notice = co_await _submitAiResultArchiveCandidateForMessage(
        corrected, contextId, QStringLiteral("corrected_answer"), message, question,
        QStringLiteral("correct_answer_as_secondary_kb_candidate"), note);
    if (!guard) co_return;
    // This also blocks a later save of the same answer, since the surface test looks at both
    // finished sets.
    m_correctionSubmittedIds.insert(messageId);
    showSnack(notice ? QStringLiteral("更正已提交，等待确认；") + *notice : QStringLiteral("更正已提交，等待确认"));
  } catch (const api::ApiException &error) {
    if (!guard) co_return;
    qCDebug(lcExpert).noquote() << QStringLiteral("AI expert secondary KB correction ApiException: ") +
                                       QString::fromLatin1(error.typeName());
    showSnack(QStringLiteral("提交失败：") + _friendlyErrorMessageFromRaw(error.message()));
  } catch (const std::exception &) {
    if (!guard) co_return;
    showSnack(QStringLiteral("提交失败，请稍后重试"));
  }
  if (!guard) co_return;
  // On failure only the submitting mark goes and the typed correction is not kept; a new attempt
  // opens the dialog again.
  m_correctionSubmittingIds.remove(messageId);
  notify();
}

// Runs after the candidate was accepted, so its own API and standard exceptions must not reach the
// caller, whose catch blocks would report the whole save as failed. The returned text is only ever
// the notice that this user may not file archive candidates; success and a failed request both
// give none, and a failure is merely logged.
QCoro::Task<std::optional<QString>> AiExpertScreenState::_submitAiResultArchiveCandidateForMessage(
    QString answer, QString contextId, QString feedbackType, ChatMessage message, QString question, QString uiAction,
    QString note) {
  const account::UserInfo *user = userOf(*m_auth);
  if (!account::permission_gate::canSubmitAiResultArchiveCandidate(user)) {
    co_return account::permission_gate::aiResultArchiveCandidateRestrictionMessage(user);
  }
  Json payload = {{"question", json::str(question)},
                  {"answer", json::str(answer)},
                  {"feedbackType", json::str(feedbackType)},
                  {"uiAction", json::str(uiAction)},
                  {"entrySource", json::str(aiExpertEntrySourceName(m_source))},
                  {"messageCreatedAt", json::str(time::toIsoLocal(message.timestamp))}};
  // The key is present only when something remains after trimming, so its absence means that there
  // was no note.
  if (!trim(note).isEmpty()) payload["userNote"] = json::str(trim(note));
  Json sourceRef = {{"sourceId", "app_ai_answer_feedback"}};
  // Session and task ids are added only when not blank. For an answer from an earlier turn in a
  // known session, the reference holds sourceId, sessionId, messageId and tags, but no taskId.
  if (const QString session = trim(m_sessionId.value_or(QString())); !session.isEmpty()) sourceRef["sessionId"] = json::str(session);
  sourceRef["messageId"] = json::str(message.id);
  if (!m_activeTurnMessageId.isEmpty() && message.id == m_activeTurnMessageId && !trim(m_activeTurnId).isEmpty()) {
    sourceRef["taskId"] = json::str(trim(m_activeTurnId));
  }
  sourceRef["tags"] = Json::array({"secondary_kb_candidate", json::str(feedbackType)});
  const Json scope = {{"businessDomain", "expert_chat"}, {"tags", Json::array({"ai_result", "secondary_kb_candidate"})}};
  // Read from the provider again and not taken from the caller, so a token replaced during the
  // first request is picked up here.
  const std::optional<QString> token = m_auth->sessionToken();
  try {
    chat::ChatApi api(account::AuthProvider::createApiService(token), *m_scope);
    // The answer is passed as the first argument and again after the source reference. A blank
    // question is replaced by a fixed text in the last argument only; the payload keeps the
    // question as it came.
    co_await api.submitAiResultArchiveCandidate(answer, contextId, payload, scope, sourceRef, answer,
                                                trim(question).isEmpty() ? QStringLiteral("澄溪环保AI 回答") : question);
  } catch (const api::ApiException &error) {
    qCDebug(lcExpert).noquote() << QStringLiteral("AI expert archive candidate ApiException: ") +
                                       QString::fromLatin1(error.typeName());
    qCDebug(lcExpert) << "关键成果归档未完成，请稍后重试";
  } catch (const std::exception &) {
    qCDebug(lcExpert) << "关键成果归档未完成，请稍后重试";
  }
  co_return std::nullopt;
}

}  // namespace veltro::expert
