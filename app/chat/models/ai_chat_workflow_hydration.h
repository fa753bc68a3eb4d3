#pragma once
// Bringing a conversation's workflow cards together: the cards kept locally, the messages the
// service keeps, and the jobs both workflow services know even when no message names them. Pure
// functions over a message list, so that the engine applies a discovery in one change and the
// benchmark can time the same code.

#include "chat/models/ai_chat_models.h"
#include "chat/models/ai_chat_workflow_tracking.h"
#include "chat/models/artifact_workflow.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace veltro::chat {

// A row of the workflow endpoint made a card, trusted only for the scope it was asked in (throws
// AiChatFormatError "Workflow scope mismatch" otherwise). With a local card, what only the client
// knows (files, prompt, retry generation, chosen action) is kept and the registration is reset.
[[nodiscard]] AiChatWorkflow aiChatWorkflowFromTrustedServer(const Json &row, const AiChatWorkflowRequestScope &scope,
                                                             const QString &stableId = {},
                                                             const std::optional<AiChatWorkflow> &localWorkflow = std::nullopt);

// False for a blank session; otherwise whether the cards' non-blank sessions include it (false
// when none names a session).
[[nodiscard]] bool aiChatWorkflowsBelongToSession(const QString &sessionId, const QList<AiChatWorkflow> &workflows);

// Whether a card kept in the local snapshot may be shown for this context, session and workspace.
// A card recorded for an organisation unit ("org_unit:<workspace>") is shown to a member of it.
[[nodiscard]] bool aiChatWorkflowMatchesSnapshotScope(const AiChatWorkflow &workflow, const QString &contextId,
                                                      const QString &chatSessionId, const QString &workspaceId);

// Merges the local messages' cards and attachments into the messages loaded from the service
// (oldest first, changed in place, sorted oldest first at the end).
void mergeLocalAiChatWorkflowsIntoCloudMessages(const QList<ChatMessage> &localMessages,
                                                QList<ChatMessage> &cloudMessages, const QString &sessionId);

// Applies the rows of a server discovery to `messages` (newest first) for context `contextId` and
// the session on screen (blank allowed). Rows of another session, malformed rows and rows of
// another scope are skipped; any other error is thrown. True when a message changed (the list is
// then sorted newest first).
bool applyAiChatServerWorkflowRows(QList<ChatMessage> &messages, const QList<Json> &rows, const QString &contextId,
                                   const QString &sessionId, const QDateTime &now);

// Applies the jobs of an artifact discovery the same way; jobs of another context or session are
// skipped.
bool applyAiChatArtifactWorkflows(QList<ChatMessage> &messages, const QList<ArtifactWorkflow> &jobs,
                                  const QString &contextId, const QString &sessionId, const QString &workspaceName);

}  // namespace veltro::chat
