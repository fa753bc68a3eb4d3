#pragma once
// The chat's sessions and branches, owned by the chat state: the session list of the sidebar
// (archived ones on request), opening and archiving a session, and the branches of the open one.

#include "chat/controllers/ai_chat_controllers.h"
#include "foundation/json/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::chat {

class AiChatScreenState;

class AiChatBranchState {
 public:
  explicit AiChatBranchState(AiChatScreenState &chat) : m_chat(chat) {}
  AiChatBranchState(const AiChatBranchState &) = delete;
  AiChatBranchState &operator=(const AiChatBranchState &) = delete;

  QCoro::Task<> _loadCloudSessions();
  QCoro::Task<> _openCloudSession(QString sessionId, QString branchId = {});
  // The error text, or std::nullopt once the service confirmed.
  QCoro::Task<std::optional<QString>> _setSessionArchived(QString sessionId, bool archived);
  QCoro::Task<> _selectConversationBranch(QString branchId);
  QCoro::Task<> _deleteConversationBranch(QString branchId);
  [[nodiscard]] QString _activeConversationBranchLabel() const;
  [[nodiscard]] const Json &conversationBranches() const { return m_conversationBranches; }
  [[nodiscard]] const QString &activeBranchId() const { return m_activeBranchId; }
  [[nodiscard]] const QList<AiChatSidebarSession> &cloudSessions() const { return m_cloudSessions; }
  [[nodiscard]] bool showsArchivedSessions() const { return m_showsArchivedSessions; }

 private:
  friend class AiChatScreenState;
  friend class AiChatWorkflowState;
  friend class AiChatTurnState;
  friend class AiChatInlineEditState;

  AiChatScreenState &m_chat;
  Json m_conversationBranches = Json::array();
  QString m_activeBranchId;
  QSet<QString> m_archivingSessionIds;
  QList<AiChatSidebarSession> m_cloudSessions;
  bool m_showsArchivedSessions = false;
};

}  // namespace veltro::chat
