#pragma once
// The member conversation, message and call records as the member endpoints return them, and the
// one-line texts of a message or a call record for lists and bubbles.
//
// The readers are strict: a required key that is missing or of the wrong kind fails the whole record
// (and any page holding it) with api::ApiTypeError, so a half-read page never reaches the state.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace veltro::members {

enum class MemberCallState { ringing, connecting, connected, cancelled, rejected, missed, failed, ended };

[[nodiscard]] QString memberCallStateName(MemberCallState state);
// The state of a wire text; std::nullopt for any other text.
[[nodiscard]] std::optional<MemberCallState> memberCallStateFromName(const QString &name);
[[nodiscard]] bool isTerminal(MemberCallState state);

enum class MemberCallKind { voice, video };

[[nodiscard]] QString memberCallKindWireValue(MemberCallKind kind);
[[nodiscard]] QString memberCallKindTitle(MemberCallKind kind);
// The first kind whose wire value equals the text; throws api::ApiTypeError when none does.
[[nodiscard]] MemberCallKind parseMemberCallKind(const QString &text);

enum class MemberPresence { computer, phone, browser, offline, unknown };

// The display label; empty for `unknown`, which is never shown.
[[nodiscard]] QString memberPresenceLabel(MemberPresence presence);

// "mm:ss" below an hour, "h:mm:ss" from an hour on; a negative count is taken as 0.
[[nodiscard]] QString memberCallDuration(qint64 seconds);

struct MemberMessageAttachment {
  qint64 fileId = 0;
  QString fileName;
  qint64 size = 0;
  bool available = false;

  [[nodiscard]] static MemberMessageAttachment fromJson(const Json &map);
  friend bool operator==(const MemberMessageAttachment &, const MemberMessageAttachment &) = default;
};

struct MemberMessageAttachmentInput {
  qint64 fileId = 0;
  QString contextId;

  [[nodiscard]] Json toJson() const;
  friend bool operator==(const MemberMessageAttachmentInput &, const MemberMessageAttachmentInput &) = default;
};

struct MemberCallMessage {
  QString mediaType;
  QString state;
  qint64 callerUserId = 0;
  qint64 calleeUserId = 0;
  qint64 durationSeconds = 0;
  std::optional<QString> endReason;

  [[nodiscard]] static MemberCallMessage fromJson(const Json &map);
  [[nodiscard]] QString labelFor(qint64 viewerUserId, const QString &fallback) const;
  [[nodiscard]] QString durationLabel() const { return memberCallDuration(durationSeconds); }
  friend bool operator==(const MemberCallMessage &, const MemberCallMessage &) = default;
};

struct MemberMessage {
  qint64 id = 0;
  qint64 senderUserId = 0;
  QString kind;
  std::optional<QString> text;
  QString summary;
  QList<MemberMessageAttachment> attachments;
  QDateTime createdAt;
  std::optional<QDateTime> consumedAt;
  std::optional<MemberCallMessage> call;
  std::optional<QString> senderName;

  [[nodiscard]] static MemberMessage fromJson(const Json &map);
  [[nodiscard]] bool isReadOnce() const { return kind == u"read_once"; }
  [[nodiscard]] bool isAssistantResult() const { return kind == u"ai_result"; }
  [[nodiscard]] QString summaryFor(qint64 viewerUserId) const;
  friend bool operator==(const MemberMessage &, const MemberMessage &) = default;
};

struct MemberConversation {
  qint64 id = 0;
  qint64 unitId = 0;
  qint64 peerUserId = 0;
  QString kind = QStringLiteral("direct");
  QString peerName;
  std::optional<QString> peerAvatar;
  std::optional<MemberMessage> lastMessage;
  qint64 lastReadMessageId = 0;
  qint64 unreadCount = 0;
  QDateTime updatedAt;

  [[nodiscard]] static MemberConversation fromJson(const Json &map);
  [[nodiscard]] bool isGroup() const { return kind == u"group"; }
  [[nodiscard]] bool isAssistant() const { return kind == u"assistant"; }
  friend bool operator==(const MemberConversation &, const MemberConversation &) = default;
};

struct MemberConversationPage {
  QList<MemberConversation> conversations;
  qint64 unreadCount = 0;
  std::optional<qint64> nextBeforeId;

  [[nodiscard]] static MemberConversationPage fromJson(const Json &map);
};

struct MemberMessagePage {
  QList<MemberMessage> messages;
  std::optional<qint64> nextBeforeId;
  qint64 nextAfterId = 0;
  bool hasMore = false;

  [[nodiscard]] static MemberMessagePage fromJson(const Json &map);
};

struct MemberCall {
  QString callId;
  qint64 conversationId = 0;
  qint64 callerUserId = 0;
  qint64 calleeUserId = 0;
  MemberCallKind mediaType = MemberCallKind::voice;
  MemberCallState state = MemberCallState::ringing;
  QDateTime createdAt;
  std::optional<QDateTime> calleeUiAckAt;
  std::optional<QDateTime> connectedAt;
  bool ownedByDevice = false;

  [[nodiscard]] static MemberCall fromJson(const Json &map);
  [[nodiscard]] qint64 peerUserId(qint64 viewerUserId) const {
    return viewerUserId == callerUserId ? calleeUserId : callerUserId;
  }
};

struct MemberCallSignal {
  qint64 id = 0;
  QString type;
  Json payload = Json::object();

  [[nodiscard]] static MemberCallSignal fromJson(const Json &map);
};

struct MemberCallUpdate {
  MemberCall call;
  QList<MemberCallSignal> signals;
  qint64 nextAfterSignalId = 0;
  std::optional<QDateTime> serverTime;

  [[nodiscard]] static MemberCallUpdate fromJson(const Json &map);
};

struct MemberCallIceConfig {
  QList<Json> iceServers;

  [[nodiscard]] static MemberCallIceConfig fromJson(const Json &map);
};

}  // namespace veltro::members
