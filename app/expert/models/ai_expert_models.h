#pragma once
// The expert screen's data: its own chat message (not the AI chat's), the entry source, the
// organization scope of a request, the actor key, the request bodies of a turn, the snapshot and
// session documents, and the turn stream's events. Pure functions; readers of outside documents
// never throw.

#include "foundation/json/json.h"
#include "foundation/net/sse_reader.h"
#include "chat/models/ai_chat_secondary_kb.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace veltro::expert {

enum class AiExpertEntrySource { appHome, officialWeb };

// "appHome" / "officialWeb" (sent as the entry source's name); "AiExpertEntrySource.<name>" is its text form.
[[nodiscard]] QString aiExpertEntrySourceName(AiExpertEntrySource source);

struct ChatMessage {
  QString id;
  bool isUser = false;
  QDateTime timestamp;
  QString content;
  QStringList thinkingSummaries;
  QList<chat::SecondaryKbActiveItem> secondaryKbActiveItems;
  QList<chat::AnswerCitationBasisItem> citationBasisItems;
  QString citationPriorityRule;
  bool thinkingExpanded = false;
  bool secondaryKbExpanded = false;
  bool citationBasisExpanded = false;

  // The flags as a new message sets them: the experience open when it has items, the citations
  // open when one of them warns.
  static ChatMessage make(QString id, bool isUser, QDateTime timestamp, QString content,
                          QStringList thinkingSummaries = {}, QList<chat::SecondaryKbActiveItem> activeItems = {},
                          QList<chat::AnswerCitationBasisItem> basisItems = {}, QString priorityRule = {});
};

struct AiExpertRequestScopeSnapshot {
  std::optional<QString> contextId;
  std::optional<QString> workspaceMode;
  bool requiresOrganizationSelection = false;
  bool operator==(const AiExpertRequestScopeSnapshot &) const = default;
};

[[nodiscard]] bool _isValidAiExpertOrganizationContextId(const QString &id);
[[nodiscard]] AiExpertRequestScopeSnapshot captureAiExpertRequestScopeForTesting(
    const std::optional<QString> &organizationContextId, AiExpertEntrySource source);
[[nodiscard]] bool isAiExpertRequestScopeCurrentForTesting(const AiExpertRequestScopeSnapshot &scope,
                                                           const std::optional<QString> &organizationContextId,
                                                           AiExpertEntrySource source);

// "user_<phone>[_organization_<ctx>]", "guest_<id>", or empty when there is no actor.
[[nodiscard]] QString aiExpertActorCacheKey(const std::optional<QString> &phone,
                                            const std::optional<QString> &organizationContextId,
                                            const std::optional<QString> &guestId);

// ---- turn requests ----
[[nodiscard]] bool _isTurnTerminalStatus(const QString &status);
// "turn_" and 32 hexadecimal digits.
[[nodiscard]] QString aiExpertNewTurnId();
// The newest 20 non-blank messages, oldest first, as {"role", "content"}; `messages` newest first.
[[nodiscard]] Json _buildHistoricalMessages(const QList<ChatMessage> &messages, const QString &excludeAssistantMessageId = {});
// Throws std::logic_error "Organization selection is required" for a blocked scope.
Json _applyAiExpertRequestScope(Json body, const AiExpertRequestScopeSnapshot &scope);
[[nodiscard]] Json buildAiExpertNewTurnRequestBodyForTesting(const Json &history, const AiExpertRequestScopeSnapshot &scope,
                                                             const std::optional<QString> &sessionId, const QString &turnId,
                                                             const QString &prompt);
[[nodiscard]] Json buildAiExpertResumeRequestBodyForTesting(const Json &history, qint64 resumeFromSeq,
                                                            const AiExpertRequestScopeSnapshot &scope,
                                                            const std::optional<QString> &sessionId, const QString &turnId,
                                                            const QString &prompt);

// ---- answer metadata ----
// The knowledge-base metadata a payload carries ("metadata", "metadata_json", "secondary_kb", ...,
// an object or JSON text), else the payload itself.
[[nodiscard]] chat::SecondaryKbAdoptedExperienceMetadata _answerMetadataFromPayload(const Json &payload);

// ---- the local snapshot ----
// The turn a snapshot records; empty ids when it records none.
struct AiExpertSnapshotTurn {
  QString turnId;
  QString turnMessageId;
  QString pendingPrompt;
  QString requestContextId;
  QString streamStatus = QStringLiteral("running");
  qint64 lastEventSeq = 0;
};

struct AiExpertSnapshotState {
  QString sessionId;
  QDateTime updatedAt;
  QString activeTurnId;
  QString activeTurnMessageId;
  QString pendingPrompt;
  QString requestContextId;
  qint64 lastEventSeq = 0;
  QString streamStatus = QStringLiteral("idle");
  QList<ChatMessage> messagesOldestFirst;
};

[[nodiscard]] Json aiExpertSnapshotMessageJson(const ChatMessage &message);
[[nodiscard]] Json encodeAiExpertSnapshot(const AiExpertSnapshotState &state);
[[nodiscard]] AiExpertSnapshotTurn readAiExpertSnapshotTurn(const Json &snapshot);
// The messages of a snapshot, oldest first: users' and assistants' with content (and the turn's
// answer even when empty). `newId` makes ids for messages stored without one.
[[nodiscard]] QList<ChatMessage> decodeAiExpertSnapshotMessages(const Json &snapshot, const QString &activeTurnMessageId,
                                                                const QDateTime &now,
                                                                const std::function<QString()> &newId);
// The messages of a session reply's "messages", oldest first, each with a new id.
[[nodiscard]] QList<ChatMessage> decodeAiExpertSessionMessages(const Json &messages, const QDateTime &now,
                                                               const std::function<QString()> &newId);

// ---- the turn stream ----
struct AiExpertStreamEvent {
  enum class Kind {
    typed,         // a JSON object with a "type": `type` and `payload`
    contentDelta,  // the "choices" shape: `text`
    finish,        // the "choices" shape with a finish reason
    done,          // "[DONE]"
    error,         // an "error" event name, or a block that looks like JSON and fails
  };
  Kind kind = Kind::typed;
  QString type;
  QString text;
  Json payload = Json::object();
  QString failure;  // what failed, for the log
};

// One event block; none for a block that carries nothing (no data, ignorable, other JSON). The
// "choices" shape may give a delta and a finish from one block.
void decodeAiExpertStreamBlock(const net::SseEvent &block, std::vector<AiExpertStreamEvent> &out);

class AiExpertStreamDecoder {
 public:
  // The events completed by this fragment. Throws net::HttpError when an event passes the reader's bound.
  void feed(QByteArrayView fragment, std::vector<AiExpertStreamEvent> &out);
  void finish(std::vector<AiExpertStreamEvent> &out);
  void reset() { m_reader.reset(); }

 private:
  net::SseReader m_reader;
};

}  // namespace veltro::expert
