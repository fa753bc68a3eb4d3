// The notifiers between the embedded AI chat and other pages.

#include "chat/controllers/ai_chat_controllers.h"

namespace veltro::chat {

void AiChatSidebarHistoryController::publish(AiChatSidebarHistoryPhase phase, bool archived,
                                             const QString &currentSessionId,
                                             const QList<AiChatSidebarSession> &sessions) {
  if (m_disposed) return;
  // Publishing an identical state emits nothing; a difference in one of the four values is enough
  // to go on.
  if (phase == m_phase && archived == m_archived && currentSessionId == m_currentSessionId && sessions == m_sessions) {
    return;
  }
  // The four fields are stored before the signal, so a directly connected slot reads one
  // consistent state.
  m_phase = phase;
  m_archived = archived;
  m_currentSessionId = currentSessionId;
  m_sessions = sessions;
  Q_EMIT changed();
}

void AiChatSidebarHistoryController::prepare() {
  if (m_host != nullptr && !m_disposed) m_host->prepareSidebarHistory();
}

void AiChatSidebarHistoryController::refresh() {
  if (m_host != nullptr && !m_disposed) m_host->refreshSidebarHistory();
}

void AiChatSidebarHistoryController::toggleArchived() {
  if (m_host != nullptr && !m_disposed) m_host->toggleSidebarArchived();
}

QCoro::Task<std::optional<QString>> AiChatSidebarHistoryController::setArchived(QString sessionId, bool archived) {
  // The refusal comes back as the result's text, the same channel that carries the host's own
  // answer.
  if (m_host == nullptr || m_disposed) co_return QStringLiteral("历史对话尚未就绪，请稍后重试。");
  co_return co_await m_host->setSidebarSessionArchived(std::move(sessionId), archived);
}

void AiChatSidebarHistoryController::dispose() {
  m_disposed = true;
  m_host = nullptr;
}

void AiChatPendingSendController::queuePrompt(const QString &text, const QString &capabilityId) {
  if (m_disposed || text.trimmed().isEmpty()) return;
  // Replaces a prompt still waiting. Only the capability id is trimmed: " hi " with " a " is
  // stored as " hi " and "a".
  m_pendingPrompt = PendingPrompt{text, capabilityId.trimmed()};
  Q_EMIT changed();
}

void AiChatPendingSendController::replacePendingText(const QString &text) {
  // Changes the text of a waiting prompt and keeps its capability id; it never creates a prompt.
  if (m_disposed || !m_pendingPrompt || m_pendingPrompt->text == text) return;
  m_pendingPrompt->text = text;
  Q_EMIT changed();
}

std::optional<AiChatPendingSendController::PendingPrompt> AiChatPendingSendController::takePendingPrompt() {
  std::optional<PendingPrompt> taken = std::move(m_pendingPrompt);
  // Moving from an optional leaves it engaged, so without this reset a second take would return a
  // moved-from prompt. It precedes the signal so that slots find nothing waiting.
  m_pendingPrompt.reset();
  if (taken && !m_disposed) Q_EMIT changed();
  return taken;
}

void AiChatPendingSendController::openSession(const QString &sessionId) {
  const QString id = sessionId.trimmed();
  if (m_disposed || id.isEmpty()) return;
  // Opening the same id twice yields two requests with different numbers, so the repeat can be
  // told apart.
  ++m_openRequestCounter;
  m_openRequest = OpenRequest{id, m_openRequestCounter};
  Q_EMIT changed();
}

}  // namespace veltro::chat
