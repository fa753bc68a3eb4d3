#pragma once
// The client of the AI chat attachment workflow endpoints and of the AI result archive and
// knowledge-base submissions. Made over a client core and the request scope of its owner: every
// request it sends ends when that scope goes away. Invalid arguments throw ArgumentError
// (api/api_argument_error.h), which is not an ApiException.

#include "foundation/json/json.h"
#include "chat/models/ai_chat_workflow_artifact.h"
#include "api/api_service.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::chat {

class ChatApi {
 public:
  ChatApi(api::ApiService core, net::RequestScope &scope);

  [[nodiscard]] const api::ApiService &core() const { return m_core; }

  // ---- AI chat attachment workflows ----
  [[nodiscard]] net::HttpHeaders _aiChatWorkflowHeaders(const QString &contextId, bool isJson = true) const;
  [[nodiscard]] static api::QueryParameters buildAiChatWorkflowScopeQueryParameters(const QString &chatSessionId,
                                                                                    const QString &contextId);
  [[nodiscard]] static api::QueryParameters buildAiChatWorkflowDiscoveryQueryParameters(
      const std::optional<QString> &chatSessionId, const QString &contextId);
  [[nodiscard]] static Json buildAiChatWorkflowScopedPayload(Json payload, const QString &chatSessionId,
                                                             const QString &contextId);
  [[nodiscard]] QCoro::Task<Json> getAiChatAttachmentWorkflowStatus(QString workflowId, QString chatSessionId,
                                                                    QString contextId, bool refresh) const;
  // Every page of the context's (and session's) workflows, at most about 10000.
  [[nodiscard]] QCoro::Task<QList<Json>> getAiChatAttachmentWorkflows(
      QString contextId, std::optional<QString> chatSessionId = std::nullopt) const;
  [[nodiscard]] QCoro::Task<AiChatWorkflowArtifactDownload> downloadValidatedAiChatWorkflowArtifact(
      QString workflowId, QString artifactName, QString chatSessionId, QString contextId) const;
  [[nodiscard]] QCoro::Task<Json> startAiChatSpreadsheetWorkflow(QString workflowId, QString chatSessionId,
                                                                 QString contextId, QString mode,
                                                                 QString requirement) const;
  [[nodiscard]] QCoro::Task<Json> startAiChatEiaWorkflow(QString workflowId, QString chatSessionId,
                                                         QString classification, QString contextId, QString prompt,
                                                         QString reviewCode, QString validationType) const;
  [[nodiscard]] QCoro::Task<Json> restartAiChatAttachmentWorkflow(QString workflowId, QString chatSessionId,
                                                                  QString classification, QString clientRequestId,
                                                                  QString contextId, QString prompt) const;
  [[nodiscard]] QCoro::Task<Json> recognizeAiChatAttachmentWorkflow(QString chatSessionId, QString classification,
                                                                    QString clientRequestId, QString contextId,
                                                                    qint64 fileId, QString prompt,
                                                                    QString sourceMessageId) const;
  [[nodiscard]] QCoro::Task<Json> cancelAiChatAttachmentWorkflow(QString workflowId, QString chatSessionId,
                                                                 QString contextId) const;
  [[nodiscard]] QCoro::Task<Json> getAiChatEiaEntitlement(QString chatSessionId, QString contextId) const;
  // Posts {action-keys..., context_id, chat_session_id} and returns the envelope's data as a map.
  [[nodiscard]] QCoro::Task<Json> _postAiChatWorkflow(Json payload, QString chatSessionId, QString contextId,
                                                      std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                                      bool outcomeUnknownOnTransportFailure = false) const;
  // Sends the request (its own time-out is `timeout`) and maps transport failures: with the
  // outcome unknown, a time-out or transport failure becomes 503 "START_OUTCOME_UNKNOWN".
  [[nodiscard]] QCoro::Task<net::HttpResponse> awaitAiChatWorkflowPostResponse(
      net::HttpRequest request, bool outcomeUnknownOnTransportFailure, std::chrono::milliseconds timeout) const;
  [[nodiscard]] static bool shouldFallbackAiChatWorkflowDiscovery(const api::ApiException &exception);
  // Runs the operation with attempt 1; a socket failure or time-out is tried once more after 300 ms.
  [[nodiscard]] static QCoro::Task<Json> retryAiChatWorkflowTransient(
      std::function<QCoro::Task<Json>(int attempt)> operation, api::ApiService::RetryDelay delay = {});
  // Lower-case UUID; empty gives a new v4 UUID; anything else throws ArgumentError "请求标识格式无效".
  [[nodiscard]] static QString normalizeAiChatWorkflowRequestId(const QString &value);

  // ---- AI chat conversations (docs/chat_stream.md), on the AI API base ----
  // An address of the AI API base: the base followed by the path.
  [[nodiscard]] static QUrl aiChatUrl(const QString &path, const api::QueryParameters &query = {});
  // Opens the answer stream of a new or resumed turn; resumes once the status line arrived (at most
  // 180 s) and returns the stream whatever its status. The body has no time limit.
  [[nodiscard]] QCoro::Task<std::unique_ptr<net::HttpStream>> openAiChatTurnStream(Json body, QString contextId) const;
  // The turn's status {"turn_id", "status", "last_event_seq", "partial_answer", ...} (20 s).
  [[nodiscard]] QCoro::Task<Json> getAiChatTurn(QString turnId, QString contextId) const;
  [[nodiscard]] QCoro::Task<Json> cancelAiChatTurn(QString turnId, QString sessionId, QString contextId) const;
  // {"sessions": [...]} of the context, the archived ones or the others.
  [[nodiscard]] QCoro::Task<Json> listAiChatSessions(QString contextId, bool archived) const;
  // {"session_id", "active_branch_id", "branches": [...], "messages": [...]}; an empty branch id
  // asks for the session's active branch.
  [[nodiscard]] QCoro::Task<Json> getAiChatSession(QString sessionId, QString branchId, QString contextId) const;
  [[nodiscard]] QCoro::Task<Json> setAiChatSessionArchived(QString sessionId, bool archived, QString contextId) const;
  [[nodiscard]] QCoro::Task<Json> selectAiChatBranch(QString sessionId, QString branchId, QString contextId) const;
  [[nodiscard]] QCoro::Task<Json> deleteAiChatBranch(QString sessionId, QString branchId, QString contextId) const;
  // {"actions": [...]} waiting for the user in the session.
  [[nodiscard]] QCoro::Task<Json> listAiChatPendingActions(QString sessionId, QString contextId) const;
  // Confirms or cancels one action; the reply may carry "events" and "workflows" to apply.
  [[nodiscard]] QCoro::Task<Json> resolveAiChatPendingAction(QString actionId, bool confirm, QString contextId,
                                                             qint64 version) const;
  // {"capabilities": [...]} offered in the composer for the context.
  [[nodiscard]] QCoro::Task<Json> getAiCapabilities(QString contextId) const;

  // ---- AI result archive and knowledge-base submissions ----
  static constexpr const char16_t *kRedactionMark = u"[已移除敏感信息]";
  [[nodiscard]] QCoro::Task<Json> submitAiResultArchiveCandidate(QString content, std::optional<QString> contextId,
                                                                 Json payload, Json scope, Json sourceRef,
                                                                 QString summary, QString title) const;
  [[nodiscard]] QCoro::Task<Json> submitSecondaryKbCandidate(QString answer, std::optional<QString> contextId,
                                                             Json evidence, QDateTime observedAt,
                                                             QDateTime producedAt, double confidence,
                                                             double priorityScore, QString question,
                                                             Json sourceRef) const;
  [[nodiscard]] static Json buildAiResultArchiveCandidateSubmitPayload(const QString &content,
                                                                       const std::optional<QString> &contextId,
                                                                       const Json &payload, const Json &scope,
                                                                       const Json &sourceRef, const QString &summary,
                                                                       const QString &title);
  [[nodiscard]] static Json buildSecondaryKbCandidateSubmitPayload(const QString &answer, const Json &evidence,
                                                                   const QDateTime &observedAt,
                                                                   const QDateTime &producedAt, double confidence,
                                                                   double priorityScore, const QString &question,
                                                                   const Json &sourceRef);
  [[nodiscard]] static QString sanitizeSecondaryKbEvidenceText(const QString &text);
  [[nodiscard]] static Json buildSecondaryKbFeedbackSourceRef(const QString &answer, const Json &context,
                                                              const QString &messageId, const QString &question,
                                                              const QString &screen,
                                                              const std::optional<QString> &conversationId = std::nullopt,
                                                              const std::optional<QString> &clientTurnId = std::nullopt,
                                                              const QString &feedbackType = QStringLiteral("accepted_answer"));
  [[nodiscard]] static QString buildSecondaryKbTextHash(const QString &text);
  [[nodiscard]] static QString _sanitizeAiResultArchiveText(const QString &text);
  [[nodiscard]] static Json _sanitizeAiResultArchiveMap(const Json &map);
  [[nodiscard]] static bool _isForbiddenAiResultArchiveClientKey(const QString &key);
  [[nodiscard]] static Json _sanitizeSecondaryKbSourceRef(const Json &map);
  [[nodiscard]] static bool _isSensitiveSecondaryKbSourceRefKey(const QString &key);
  // Credentials, bearer tokens, link queries and fragments, and mobile numbers of free text, in place.
  [[nodiscard]] static QString _sanitizeSensitiveText(const QString &text);
  [[nodiscard]] static Json _handleSecondaryKbResponse(const net::HttpResponse &response, const QString &label);

 private:
  api::ApiService m_core;
};

}  // namespace veltro::chat
