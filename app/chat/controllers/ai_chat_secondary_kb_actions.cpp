#include "chat/controllers/ai_chat_secondary_kb_actions.h"

#include "chat/controllers/ai_chat_screen_state.h"
#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "foundation/text/date_time.h"
#include "chat/models/ai_chat_text.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "chat/services/chat_api.h"
#include "account/permission_gate.h"

#include <QLoggingCategory>
#include <QRegularExpression>

namespace veltro::chat {

Q_DECLARE_LOGGING_CATEGORY(lcAiChat)

namespace {

namespace gate = account::permission_gate;

const account::UserInfo *userOf(const account::AuthProvider *auth) {
  return auth && auth->userInfo() ? &*auth->userInfo() : nullptr;
}

// What a failure line may carry: the failure's kind and code, nothing the user wrote or the service
// answered.
QString failureSummary(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::AuthException &e) {
    return QStringLiteral("AuthException code ") + QString::number(e.errorCode());
  } catch (const api::ApiException &e) {
    return QStringLiteral("ApiException code ") + QString::number(e.errorCode());
  } catch (...) {
    return QStringLiteral("other");
  }
}

bool isApiException(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &) {
    return true;
  } catch (...) {
    return false;
  }
}

QString apiMessageOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    return e.message();
  } catch (...) {
    return {};
  }
}

}  // namespace

QString _secondaryKbPreviewTextValue(const QString &text) {
  static const QRegularExpression kSpaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  QString line = text.trimmed();
  line.replace(kSpaces, QStringLiteral(" "));
  if (line.size() > 72) return line.left(72) + QStringLiteral("...");
  return line;
}

bool _isSaveableSecondaryKbAnswer(const QString &answerText) {
  static const QRegularExpression kError(QStringLiteral("\\[错误[:：]"));
  const QString text = answerText.trimmed();
  if (text.isEmpty()) return false;
  if (text == u"[空响应]" || text == u"[响应为空]" || text == u"[响应已停止]") return false;
  return !text.contains(kError);
}

AiChatSecondaryKbActions::AiChatSecondaryKbActions(AiChatScreenState &state, account::AuthProvider &auth, QObject *parent)
    : QObject(parent), m_state(&state), m_auth(&auth), m_scope(std::make_unique<net::RequestScope>()) {}

AiChatSecondaryKbActions::~AiChatSecondaryKbActions() { m_scope->cancelAll(); }

bool AiChatSecondaryKbActions::eligible(const QString &messageId, const QString &answerText) const {
  if (!m_state) return false;
  const ChatMessage *message = m_state->messageById(messageId);
  if (message == nullptr || message->isUser) return false;
  if (m_state->turns()._isAssistantMessageStillGenerating(messageId)) return false;
  if (m_state->turns().interruptedAnswerIds().contains(messageId)) return false;
  if (m_state->candidateSavedIds.contains(messageId) || m_state->correctionSubmittedIds.contains(messageId)) return false;
  return _isSaveableSecondaryKbAnswer(answerText);
}

bool AiChatSecondaryKbActions::_hasSecondaryKbCandidateActionSurface(const ChatMessage &message,
                                                                    const QString &answerText) const {
  if (!m_state || message.isUser) return false;
  if (m_state->turns()._isAssistantMessageStillGenerating(message.id)) return false;
  if (m_state->turns().interruptedAnswerIds().contains(message.id)) return false;
  if (m_state->candidateSavedIds.contains(message.id) || m_state->correctionSubmittedIds.contains(message.id)) return false;
  if (m_state->candidateSavingIds.contains(message.id) || m_state->correctionSubmittingIds.contains(message.id)) return false;
  return _isSaveableSecondaryKbAnswer(answerText);
}

bool AiChatSecondaryKbActions::_shouldShowSecondaryKbCandidateAction(const ChatMessage &message,
                                                                    const QString &answerText) const {
  return _hasSecondaryKbCandidateActionSurface(message, answerText) ||
         (m_state && (m_state->candidateSavedIds.contains(message.id) || m_state->candidateSavingIds.contains(message.id)));
}

bool AiChatSecondaryKbActions::_shouldShowSecondaryKbCorrectionAction(const ChatMessage &message,
                                                                     const QString &answerText) const {
  return _hasSecondaryKbCandidateActionSurface(message, answerText) ||
         (m_state && (m_state->correctionSubmittedIds.contains(message.id) ||
                      m_state->correctionSubmittingIds.contains(message.id)));
}

bool AiChatSecondaryKbActions::_isSecondaryKbCandidateWriteRestricted() const {
  return gate::isSecondaryKbCandidateRestrictedByPermissionSummary(userOf(m_auth));
}

bool AiChatSecondaryKbActions::_canSaveSecondaryKbCandidate(const ChatMessage &message, const QString &answerText) const {
  return gate::canSubmitSecondaryKbCandidate(userOf(m_auth)) && _hasSecondaryKbCandidateActionSurface(message, answerText);
}

QList<AiMessageActionSpec> AiChatSecondaryKbActions::actionsFor(const ChatMessage &message, const QString &answerText) const {
  if (!m_state) return {};
  const QString &id = message.id;
  return buildSecondaryKbMessageActionSpecs(
      m_state->candidateSavedIds.contains(id), m_state->candidateSavingIds.contains(id),
      m_state->correctionSubmittedIds.contains(id), m_state->correctionSubmittingIds.contains(id),
      _shouldShowSecondaryKbCandidateAction(message, answerText), _shouldShowSecondaryKbCorrectionAction(message, answerText),
      _isSecondaryKbCandidateWriteRestricted());
}

QCoro::Task<> AiChatSecondaryKbActions::_handleSecondaryKbMessageAction(AiSecondaryKbActionKind kind, QString messageId,
                                                                       QString answerText) {
  try {
    co_await run(kind, std::move(messageId), std::move(answerText));
  } catch (...) {
    qCDebug(lcAiChat) << "AI chat secondary KB action failed:" << failureSummary(std::current_exception());
  }
}

QCoro::Task<> AiChatSecondaryKbActions::run(AiSecondaryKbActionKind kind, QString messageId, QString answerText) {
  const bool save = kind == AiSecondaryKbActionKind::saveCandidate;
  AiChatScreenState *state = m_state;
  if (!state || !m_auth) co_return;
  const ChatMessage *found = state->messageById(messageId);
  if (found == nullptr) co_return;
  const ChatMessage message = *found;
  const QString answer = answerText.trimmed();
  QSet<QString> &busy = save ? state->candidateSavingIds : state->correctionSubmittingIds;
  const QSet<QString> &done = save ? state->candidateSavedIds : state->correctionSubmittedIds;
  const auto snack = [state](const QString &text) { Q_EMIT state->snackBar(text); };

  if (_hasSecondaryKbCandidateActionSurface(message, answer) && _isSecondaryKbCandidateWriteRestricted()) {
    snack(gate::secondaryKbCandidateRestrictionMessage(userOf(m_auth)));
    co_return;
  }
  if (!_canSaveSecondaryKbCandidate(message, answer)) {
    snack(save ? QStringLiteral("此回答暂不支持保存") : QStringLiteral("此回答暂不支持更正"));
    co_return;
  }
  if (busy.contains(messageId) || done.contains(messageId)) co_return;
  const std::optional<QString> token = m_auth->sessionToken();
  if (m_auth->status() != account::AuthStatus::authenticated || !token || token->trimmed().isEmpty()) {
    snack(QStringLiteral("请先登录"));
    co_return;
  }
  const QString contextId = state->_currentIdentityContextId();
  if (contextId.isEmpty()) {
    snack(QStringLiteral("工作区还未准备好，请稍后重试"));
    co_return;
  }
  const QString question = state->turns()._nearestUserPromptForAssistantMessage(messageId);
  busy.insert(messageId);
  Q_EMIT state->changed();

  const QPointer<AiChatSecondaryKbActions> self(this);
  const QPointer<AiChatScreenState> alive(state);
  std::optional<SecondaryKbCorrectionInput> correction;
  bool confirmed = false;
  if (save) {
    confirmed = m_dialogs.confirmCandidate ? co_await m_dialogs.confirmCandidate(answer, question) : false;
  } else if (m_dialogs.correct) {
    const std::optional<SecondaryKbCorrectionInput> draft =
        m_correctionDrafts.contains(messageId) ? std::optional(m_correctionDrafts.value(messageId)) : std::nullopt;
    correction = co_await m_dialogs.correct(answer, question, draft);
    confirmed = correction.has_value() && !correction->answer.trimmed().isEmpty();
  }
  if (!self || !alive) co_return;
  const auto release = [&] {
    if (!alive) return;
    (save ? alive->candidateSavingIds : alive->correctionSubmittingIds).remove(messageId);
    Q_EMIT alive->changed();
  };
  if (!confirmed || !eligible(messageId, answer)) {
    release();
    co_return;
  }

  const QString submitted = save ? answer : correction->answer.trimmed();
  const QString note = save ? QString() : ChatApi::sanitizeSecondaryKbEvidenceText(correction->note.trimmed());
  const QString feedbackType = save ? QStringLiteral("accepted_answer") : QStringLiteral("corrected_answer");
  const QString uiAction = save ? QStringLiteral("save_as_secondary_kb_candidate")
                                : QStringLiteral("correct_answer_as_secondary_kb_candidate");
  Json evidence = save ? Json{{"feedback", "useful"}, {"ui_action", "save_as_secondary_kb_candidate"}}
                       : Json{{"feedback", "correction"},
                              {"ui_action", "correct_answer_as_secondary_kb_candidate"},
                              {"original_answer_hash", ChatApi::buildSecondaryKbTextHash(answer).toStdString()}};
  if (!note.isEmpty()) evidence["user_note"] = note.toStdString();
  const bool voiceMode = state->voice().isVoiceConversationMode();
  const Json context{{"message_created_at", time::toIsoUtc(message.timestamp).toStdString()}, {"voice_mode", voiceMode}};
  const std::optional<QString> sessionId =
      state->activeSessionId().trimmed().isEmpty() ? std::nullopt : std::optional<QString>(state->activeSessionId());
  const std::optional<QString> turnId =
      state->turns().activeTurnMessageId() == messageId && !state->turns().activeTurnId().trimmed().isEmpty()
          ? std::optional<QString>(state->turns().activeTurnId())
          : std::nullopt;
  const Json sourceRef = ChatApi::buildSecondaryKbFeedbackSourceRef(submitted, context, messageId, question,
                                                                    QStringLiteral("ai_chat"), sessionId, turnId,
                                                                    save ? QStringLiteral("accepted_answer")
                                                                         : QStringLiteral("corrected_answer"));
  std::optional<QString> archiveText;
  std::exception_ptr failure;
  try {
    ChatApi api(m_auth->apiService(), *m_scope);
    co_await api.submitSecondaryKbCandidate(submitted, contextId, evidence, QDateTime::currentDateTime(), message.timestamp,
                                            save ? 0.72 : 0.78, save ? 55 : 70, question, sourceRef);
    if (!self || !alive) co_return;
    archiveText = co_await _submitAiResultArchiveCandidateForMessage(submitted, contextId, feedbackType, message, question,
                                                                    uiAction, note);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !alive) co_return;
  if (!save) {
    // A failed correction keeps what the user typed for the next try.
    if (failure) {
      m_correctionDrafts.insert(messageId, *correction);
    } else {
      m_correctionDrafts.remove(messageId);
    }
  }
  if (!failure) {
    (save ? alive->candidateSavedIds : alive->correctionSubmittedIds).insert(messageId);
    const QString base = save ? QStringLiteral("已保存，等待确认") : QStringLiteral("更正已提交，等待确认");
    snack(archiveText ? base + u'；' + *archiveText : base);
  } else if (isApiException(failure)) {
    qCDebug(lcAiChat).noquote() << (save ? "AI chat secondary KB save ApiException:"
                                         : "AI chat secondary KB correction ApiException:")
                                << failureSummary(failure);
    snack((save ? QStringLiteral("保存失败：") : QStringLiteral("提交失败：")) + _friendlyErrorMessageFromRaw(apiMessageOf(failure)));
  } else {
    snack(save ? QStringLiteral("保存失败，请稍后重试") : QStringLiteral("提交失败，请稍后重试"));
  }
  release();
}

QCoro::Task<std::optional<QString>> AiChatSecondaryKbActions::_submitAiResultArchiveCandidateForMessage(
    QString answer, QString contextId, QString feedbackType, ChatMessage message, QString question, QString uiAction,
    QString note) {
  const account::UserInfo *user = userOf(m_auth);
  if (!gate::canSubmitAiResultArchiveCandidate(user)) co_return gate::aiResultArchiveCandidateRestrictionMessage(user);
  if (!m_state || !m_auth) co_return std::nullopt;
  Json payload{{"question", question.toStdString()},
               {"answer", answer.toStdString()},
               {"feedbackType", feedbackType.toStdString()},
               {"uiAction", uiAction.toStdString()},
               {"messageCreatedAt", time::toIsoUtc(message.timestamp).toStdString()},
               {"voiceMode", m_state->voice().isVoiceConversationMode()}};
  if (!note.trimmed().isEmpty()) payload["userNote"] = note.trimmed().toStdString();
  Json sourceRef{{"sourceId", "app_ai_answer_feedback"}};
  if (!m_state->activeSessionId().trimmed().isEmpty()) sourceRef["sessionId"] = m_state->activeSessionId().toStdString();
  sourceRef["messageId"] = message.id.toStdString();
  if (m_state->turns().activeTurnMessageId() == message.id && !m_state->turns().activeTurnId().trimmed().isEmpty()) {
    sourceRef["taskId"] = m_state->turns().activeTurnId().trimmed().toStdString();
  }
  sourceRef["tags"] = Json::array({"secondary_kb_candidate", feedbackType.toStdString()});
  const Json scope{{"businessDomain", "expert_chat"}, {"tags", Json::array({"ai_result", "secondary_kb_candidate"})}};
  const QString title = question.trimmed().isEmpty() ? QStringLiteral("澄溪回答") : question;
  try {
    ChatApi api(m_auth->apiService(), *m_scope);
    co_await api.submitAiResultArchiveCandidate(answer, contextId, payload, scope, sourceRef, answer, title);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (isApiException(error)) {
      qCDebug(lcAiChat).noquote() << "AI chat archive candidate ApiException:" << failureSummary(error);
    }
  }
  co_return std::nullopt;
}

}  // namespace veltro::chat
