// Sessions of the chat's list and the local snapshot.

#include "chat/models/ai_chat_session.h"

#include "foundation/text/date_time.h"

namespace veltro::chat {

namespace {
// decode() accepts only this exact number, so raising it makes existing snapshots unreadable.
constexpr int kSnapshotVersion = 1;
// A snapshot keeps at most this many messages, so a long conversation cannot grow the file forever.
constexpr qsizetype kSnapshotMessageLimit = 200;

QString text(const Json &row, std::initializer_list<std::string_view> keys) {
  return json::toText(json::firstNonNull(row, keys)).trimmed();
}
}  // namespace

// A row without an id is refused, while a missing title or time is tolerated: the title gets a
// default and the time label stays empty.
std::optional<AiChatSidebarSession> AiChatSidebarSession::fromJson(const Json &row) {
  if (!row.is_object()) return std::nullopt;
  AiChatSidebarSession s;
  s.id = text(row, {"session_id", "sessionId", "id"});
  if (s.id.isEmpty()) return std::nullopt;
  s.title = text(row, {"title", "name"});
  if (s.title.isEmpty()) s.title = QStringLiteral("新对话");
  s.archived = json::toBool(json::firstNonNull(row, {"archived", "is_archived"})).value_or(false);
  const QString updated = text(row, {"updated_at", "updatedAt"});
  if (auto parsed = veltro::time::parseIsoLenient(updated)) {
    s.updatedAt = *parsed;
    s.timeLabel = veltro::time::formatUtc8(*parsed, u"MM-dd HH:mm");
  }
  return s;
}

// Messages are written in reverse order, and decode() turns them back. Only the first 200 of the
// list are kept: of 250 messages, index 199 is written first and index 0 last.
QByteArray AiChatLocalSnapshot::encode() const {
  Json out = Json::object();
  out["version"] = kSnapshotVersion;
  out["session_id"] = json::str(sessionId);
  out["branch_id"] = json::str(branchId);
  Json list = Json::array();
  const qsizetype count = std::min(messages.size(), kSnapshotMessageLimit);
  for (qsizetype i = count - 1; i >= 0; --i) list.push_back(messages.at(i).toJson());
  out["messages"] = list;
  // Without a turn id the other turn fields are not stored either.
  if (!turnId.isEmpty()) {
    out["turn"] = {{"turn_id", json::str(turnId)},       {"message_id", json::str(turnMessageId)},
                   {"prompt", json::str(pendingPrompt)}, {"status", json::str(streamStatus)},
                   {"last_event_seq", lastEventSeq}};
  }
  return json::dumpCompact(out);
}

std::optional<AiChatLocalSnapshot> AiChatLocalSnapshot::decode(QByteArrayView bytes) {
  const std::optional<Json> parsed = json::tryParse(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json &root = *parsed;
  // A missing version reads as 0 and is refused as well.
  if (json::toInt(json::find(root, "version"), 0) != kSnapshotVersion) return std::nullopt;
  AiChatLocalSnapshot s;
  s.sessionId = text(root, {"session_id"});
  s.branchId = text(root, {"branch_id"});
  if (const Json *list = json::find(root, "messages"); list != nullptr && list->is_array()) {
    for (const Json &row : *list) {
      if (!row.is_object()) continue;
      ChatMessage m = ChatMessage::fromJson(row);
      if (m.id.isEmpty()) continue;
      // Prepending undoes the reversal in encode(): a file with a, b, c gives the list c, b, a.
      s.messages.prepend(std::move(m));
      // Over the limit the back of the list goes, which holds the rows read earliest.
      if (s.messages.size() > kSnapshotMessageLimit) s.messages.removeLast();
    }
  }
  if (const Json *turn = json::find(root, "turn"); turn != nullptr && turn->is_object()) {
    s.turnId = text(*turn, {"turn_id"});
    s.turnMessageId = text(*turn, {"message_id"});
    // The prompt is not trimmed, so the user's text comes back as it was stored.
    s.pendingPrompt = json::toText(json::find(*turn, "prompt"));
    s.streamStatus = text(*turn, {"status"});
    // A negative number is raised to 0, the same as a missing one.
    s.lastEventSeq = std::max<qint64>(0, json::toInt(json::find(*turn, "last_event_seq"), 0));
  }
  return s;
}

}  // namespace veltro::chat
