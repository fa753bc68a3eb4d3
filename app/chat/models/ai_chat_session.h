#pragma once
// A session of the chat's list, and the local snapshot of a conversation (one file per account and
// identity context, see foundation/store/snapshot_store.h).

#include "foundation/json/json.h"
#include "chat/models/ai_chat_models.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace veltro::chat {

struct AiChatSidebarSession {
  QString id;
  QString title;  // "新对话" when the service gives none
  bool archived = false;
  QString timeLabel;
  std::optional<QDateTime> updatedAt;  // absent when the service's time does not parse
  QString preview;

  // A row of the session list; std::nullopt without an id.
  [[nodiscard]] static std::optional<AiChatSidebarSession> fromJson(const Json &row);
  bool operator==(const AiChatSidebarSession &) const = default;
};

enum class AiChatSidebarHistoryPhase { idle, loading, ready, unauthenticated, failed };

// What the chat writes so that a conversation and an unfinished turn survive a restart.
struct AiChatLocalSnapshot {
  QString sessionId;
  QString branchId;
  QList<ChatMessage> messages;  // newest first in memory, stored oldest first
  // The unfinished turn, when there is one.
  QString turnId;
  QString turnMessageId;
  QString pendingPrompt;
  QString streamStatus;
  qint64 lastEventSeq = 0;

  [[nodiscard]] QByteArray encode() const;
  // std::nullopt for bytes that are not a snapshot of this version. Never throws.
  [[nodiscard]] static std::optional<AiChatLocalSnapshot> decode(QByteArrayView bytes);
};

}  // namespace veltro::chat
