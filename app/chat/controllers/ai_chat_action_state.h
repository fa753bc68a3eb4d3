/*
 * Keeps the confirmations awaiting an answer, the loaded capabilities and the composer's choice in
 * one object bound to its chat. Loading and resolving run as coroutines, while the accessors hand
 * out const references to the live members, so what a caller reads through them can change later.
 * The friend classes reach the same members directly, without passing through a method here.
 */
#pragma once
// The chat's pending actions and capabilities, owned by the chat state: the confirmations an answer
// asks for (confirmed or cancelled here), and the capabilities the composer offers, one selectable.

#include "chat/models/ai_chat_models.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::chat {

class AiChatScreenState;

class AiChatActionState {
 public:
  explicit AiChatActionState(AiChatScreenState &chat) : m_chat(chat) {}
  AiChatActionState(const AiChatActionState &) = delete;
  AiChatActionState &operator=(const AiChatActionState &) = delete;

  QCoro::Task<> _hydratePendingChatActions();
  // The action is taken by value, so the coroutine keeps its own copy across suspensions.
  QCoro::Task<> _resolvePendingChatAction(AiChatPendingAction action, bool confirm);
  QCoro::Task<> _loadAiCapabilities();
  [[nodiscard]] bool _canUseAiCapability(const QString &capabilityId) const;
  void _selectComposerCapability(const QString &capabilityId);
  [[nodiscard]] std::optional<AiCapability> _selectedComposerCapability() const;

  [[nodiscard]] const QList<AiChatPendingAction> &pendingChatActions() const { return m_pendingChatActions; }
  [[nodiscard]] const QSet<QString> &resolvingChatActionIds() const { return m_resolvingChatActionIds; }
  [[nodiscard]] const std::optional<QList<AiCapability>> &aiCapabilities() const { return m_aiCapabilities; }
  [[nodiscard]] const QString &selectedCapabilityId() const { return m_selectedCapabilityId; }

 private:
  friend class AiChatScreenState;
  friend class AiChatTurnState;
  friend class AiChatBranchState;
  friend class AiChatWorkflowState;

  // A reference, so the chat must outlive this object.
  AiChatScreenState &m_chat;
  QList<AiChatPendingAction> m_pendingChatActions;
  QSet<QString> m_resolvingChatActionIds;
  // No value is distinct from a list that is present but empty.
  std::optional<QList<AiCapability>> m_aiCapabilities;
  QString m_selectedCapabilityId;
};

}  // namespace veltro::chat
