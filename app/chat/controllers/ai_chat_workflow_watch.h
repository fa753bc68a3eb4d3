#pragma once
// The polling loop that keeps one workflow card up to date: a refresh every 4 s while healthy,
// back-off after failures, and an end when the job is finished or no longer reachable.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "chat/models/ai_chat_models.h"
#include "chat/services/artifact_workflow_api_service.h"

#include <QList>

#include <functional>
#include <qcoro/qcorotask.h>

namespace veltro::chat {

// The card's current state from the server (the engine's _refreshWorkflowStatus).
using AiChatWorkflowRefresh = std::function<QCoro::Task<AiChatWorkflow>(AiChatWorkflow, bool)>;
using AiChatWorkflowListener = std::function<void(const AiChatWorkflow &)>;

inline constexpr int kAiChatWorkflowFailureThreshold = 5;

// Whether a failure means the job can no longer be reached (401, 403 or 404 of the service or of the
// artifact workflow service): polling stops instead of retrying.
[[nodiscard]] bool isAiChatWorkflowUnreachable(const std::exception_ptr &error);

// A start whose outcome is unknown: a time-out or a broken connection, or the service's
// "START_OUTCOME_UNKNOWN".
[[nodiscard]] bool isAiChatSpreadsheetStartOutcomeUnknown(const std::exception_ptr &error);

// Completes after the duration on the given clock.
[[nodiscard]] QCoro::Task<> _waitForAiChatWorkflow(async::Clock &clock, std::chrono::milliseconds duration);

// Polls until the card is terminal or has no task id, or until an unreachable answer, which is
// reported once as pollingFailed. The fifth failure in a row is reported once as "网络不稳定，正在
// 重试" (status unchanged). Every update goes to `listener`. Cancelled through `alive`: once it stops
// holding the loop makes no further request and reports nothing. The clock must outlive the loop.
[[nodiscard]] QCoro::Task<> watchAiChatWorkflowWithRetry(AiChatWorkflowRefresh refresh, AiChatWorkflow workflow,
                                                         async::Clock &clock, async::Guard alive,
                                                         AiChatWorkflowListener listener);

// Every document and presentation job of a conversation (blank: of workflow-only sessions too), in
// pages of 100, unique by job id in first-seen order; at most 100 pages.
[[nodiscard]] QCoro::Task<QList<ArtifactWorkflow>> loadAllArtifactWorkflowsForSession(ArtifactWorkflowApiService service,
                                                                                     QString chatSessionId,
                                                                                     QString contextId);

}  // namespace veltro::chat
