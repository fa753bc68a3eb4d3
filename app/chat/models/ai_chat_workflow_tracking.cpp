/*
 * Scope tests that decide whether a workflow card goes with a context and a session, with the
 * derived session id and the retry delay beside them. Ids are compared trimmed and
 * case-sensitively, and a blank id matches nothing, so two blanks do not count as equal.
 */
#include "chat/models/ai_chat_workflow_tracking.h"

#include "foundation/crypto/uuid.h"
#include "api/api_argument_error.h"

#include <QRegularExpression>
#include <algorithm>

namespace veltro::chat {

bool aiChatWorkflowMatchesContext(const QString &contextId, const AiChatWorkflow &workflow) {
  const QString ctx = contextId.trimmed();
  return !ctx.isEmpty() && ctx == workflow.contextId.trimmed();
}

bool aiChatWorkflowBelongsToSession(const QString &sessionId, const QString &workflowSessionId) {
  const QString a = sessionId.trimmed();
  return !a.isEmpty() && a == workflowSessionId.trimmed();
}

bool aiChatWorkflowMatchesRequestScope(const AiChatWorkflow &workflow, const QString &contextId,
                                       const QString &chatSessionId) {
  const QString ctx = contextId.trimmed();
  const QString session = chatSessionId.trimmed();
  return !ctx.isEmpty() && !session.isEmpty() && workflow.contextId.trimmed() == ctx &&
         workflow.chatSessionId.trimmed() == session;
}

bool isAiChatWorkflowOnlySessionId(const QString &id) {
  static const QRegularExpression re(QStringLiteral("^workflow_[0-9a-f]{32}\\z"));
  return re.match(id.trimmed().toLower()).hasMatch();
}

QString buildAiChatWorkflowOnlySessionId(const QString &contextId, const QString &messageId) {
  const QString ctx = contextId.trimmed();
  const QString message = messageId.trimmed();
  if (ctx.isEmpty() || message.isEmpty()) {
    throw api::ArgumentError(QStringLiteral("contextId"), QStringLiteral("工作区和消息标识不能为空"));
  }
  // The name-based UUID is the same for the same pair, so a repeated call finds the same session.
  // Without its 4 hyphens the 36-character text leaves the 32 digits that
  // isAiChatWorkflowOnlySessionId expects.
  QString id = uuid::uuidV5Url(QStringLiteral("veltro-workflow-session:%1:%2").arg(ctx, message));
  id.remove(u'-');
  return QStringLiteral("workflow_") + id;
}

std::chrono::milliseconds aiChatWorkflowRetryDelay(int failures) {
  // Bounds the shift to 0..3: 0 failures wait 4 s like 1, and 4 or more give 32, cut to 30.
  const int k = std::clamp(failures, 1, 4);
  const qint64 seconds = std::clamp<qint64>(4LL << (k - 1), 4, 30);
  return std::chrono::seconds(seconds);
}

}  // namespace veltro::chat
