/*
 * Keeps one card current as a coroutine: it sleeps on the given clock, asks the given refresh
 * function for the next state and passes that to the listener. A failure switches the next sleep
 * to the retry delay, unless the error shows that the job is out of reach, which ends the loop.
 */
#include "chat/controllers/ai_chat_workflow_watch.h"

#include "chat/models/ai_chat_workflow_tracking.h"
#include "api/api_exception.h"

namespace veltro::chat {

// The pointer must hold an exception, as rethrowing a null one is undefined.
bool isAiChatWorkflowUnreachable(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {  // ArtifactWorkflowApiException is one of them
    const qint64 code = e.errorCode();
    return code == 401 || code == 403 || code == 404;
  } catch (...) {
    return false;
  }
}

QCoro::Task<> _waitForAiChatWorkflow(async::Clock &clock, std::chrono::milliseconds duration) {
  co_await clock.sleep(duration);
}

QCoro::Task<> watchAiChatWorkflowWithRetry(AiChatWorkflowRefresh refresh, AiChatWorkflow workflow,
                                           async::Clock &clock, async::Guard alive,
                                           AiChatWorkflowListener listener) {
  int failures = 0;
  AiChatWorkflow current = std::move(workflow);
  while (alive && !current.isTerminal() && !current.taskId.trimmed().isEmpty()) {
    co_await _waitForAiChatWorkflow(clock, failures == 0 ? std::chrono::seconds(4) : aiChatWorkflowRetryDelay(failures));
    if (!alive) co_return;  // cancelled while waiting: no request
    try {
      AiChatWorkflow next = co_await refresh(current, true);
      // Tested after the await and again after the listener, since either can end the watch; a
      // late answer is dropped.
      if (!alive) co_return;
      listener(next);
      if (!alive) co_return;
      failures = 0;
      current = std::move(next);
    } catch (...) {
      // An exception from the listener lands here too and counts as a failure, with `current`
      // still the previous card.
      const std::exception_ptr error = std::current_exception();
      if (!alive) co_return;
      if (isAiChatWorkflowUnreachable(error)) {
        AiChatWorkflow::Changes stopped;
        stopped.status = AiChatWorkflowStatus::pollingFailed;
        stopped.statusText = QStringLiteral("进度更新已停止");
        stopped.errorMessage = QStringLiteral("任务已不可访问，可重新开始");
        listener(current.copyWith(stopped));
        co_return;
      }
      ++failures;
      // Equality keeps the sixth and later failures silent; a success resets the count, so a new
      // run of five reports again.
      if (failures == kAiChatWorkflowFailureThreshold) {
        AiChatWorkflow::Changes unstable;
        unstable.statusText = QStringLiteral("网络不稳定，正在重试");
        unstable.errorMessage = QString();
        current = current.copyWith(unstable);
        listener(current);
      }
    }
  }
}

}  // namespace veltro::chat
