#pragma once
// Which workflow cards belong to a conversation and the scope every workflow request is made in.

#include "chat/models/ai_chat_models.h"

#include <QString>
#include <chrono>

namespace veltro::chat {

// The identity context and chat session a workflow request is made in; both trimmed and non-blank.
struct AiChatWorkflowRequestScope {
  QString contextId;
  QString chatSessionId;
  bool operator==(const AiChatWorkflowRequestScope &) const = default;
};

[[nodiscard]] bool aiChatWorkflowMatchesContext(const QString &contextId, const AiChatWorkflow &workflow);
[[nodiscard]] bool aiChatWorkflowBelongsToSession(const QString &sessionId, const QString &workflowSessionId);
[[nodiscard]] bool aiChatWorkflowMatchesRequestScope(const AiChatWorkflow &workflow, const QString &contextId,
                                                     const QString &chatSessionId);
// "workflow_" and 32 lower-case hexadecimal digits: the session of a send that only started cards.
[[nodiscard]] bool isAiChatWorkflowOnlySessionId(const QString &id);
// Throws ArgumentError "工作区和消息标识不能为空" when either is blank.
[[nodiscard]] QString buildAiChatWorkflowOnlySessionId(const QString &contextId, const QString &messageId);
// 4 s, 8 s, 16 s, then 30 s.
[[nodiscard]] std::chrono::milliseconds aiChatWorkflowRetryDelay(int failures);

}  // namespace veltro::chat
