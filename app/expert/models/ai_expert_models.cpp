// The expert screen's data.

#include "expert/models/ai_expert_models.h"

#include "foundation/crypto/uuid.h"
#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"
#include "chat/models/ai_chat_stream.h"
#include "chat/models/ai_chat_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace veltro::expert {

namespace {

QString trim(const QString &text) { return text::trimEcma(text); }

// The lookup result goes straight to toText, so an absent key and a value that is not text are
// both dealt with there, not by the callers.
QString textAt(const Json &object, std::string_view key) { return json::toText(json::find(object, key)); }

// "seq"-like values: their text parsed as a whole number, 0 otherwise.
qint64 wholeNumberAt(const Json &object, std::string_view key) {
  return json::parseWholeNumber(textAt(object, key)).value_or(0);
}

// Text that does not parse as a date falls back to the given current time, so a message read from
// storage still gets a usable timestamp. The clock reading is passed in rather than taken here,
// which keeps decoding repeatable.
QDateTime localTimeOf(const QString &text, const QDateTime &now) {
  const std::optional<QDateTime> parsed = time::parseIsoLenient(trim(text));
  if (!parsed || !parsed->isValid()) return now.toLocalTime();
  return parsed->toLocalTime();
}

}  // namespace

// Anything other than appHome maps to officialWeb, so a further enumerator would silently take
// that name unless it gets its own branch.
QString aiExpertEntrySourceName(AiExpertEntrySource source) {
  return source == AiExpertEntrySource::appHome ? QStringLiteral("appHome") : QStringLiteral("officialWeb");
}

// Builds a message and derives its initial expanded flags from the lists it receives. The flags
// are computed once: code that changes the lists later has to set them itself.
ChatMessage ChatMessage::make(QString id, bool isUser, QDateTime timestamp, QString content, QStringList thinkingSummaries,
                              QList<chat::SecondaryKbActiveItem> activeItems,
                              QList<chat::AnswerCitationBasisItem> basisItems, QString priorityRule) {
  ChatMessage m;
  m.id = std::move(id);
  m.isUser = isUser;
  m.timestamp = std::move(timestamp);
  m.content = std::move(content);
  m.thinkingSummaries = std::move(thinkingSummaries);
  m.secondaryKbActiveItems = std::move(activeItems);
  m.citationBasisItems = std::move(basisItems);
  m.citationPriorityRule = std::move(priorityRule);
  // Active items open their section as soon as there is one, while the citation basis opens only
  // if an item carries a warning. Three basis items without a warning therefore start collapsed.
  m.secondaryKbExpanded = !m.secondaryKbActiveItems.isEmpty();
  m.citationBasisExpanded = std::any_of(m.citationBasisItems.begin(), m.citationBasisItems.end(),
                                        [](const chat::AnswerCitationBasisItem &item) { return item.hasWarning(); });
  return m;
}

// ---- scope and actor ----

bool _isValidAiExpertOrganizationContextId(const QString &id) {
  // The number must be positive and without leading zeros: "org_unit:12" passes, "org_unit:0" and
  // "org_unit:012" do not. The pattern ends in \z because $ would also accept a trailing newline.
  static const QRegularExpression pattern(QStringLiteral("^(?:org_member|org_unit):[1-9][0-9]*\\z"));
  return pattern.match(id).hasMatch();
}

// Outside the app home the organization is ignored and a default scope comes back. In the app home
// a missing or malformed context yields a scope that demands a selection, which
// _applyAiExpertRequestScope refuses to turn into a request.
AiExpertRequestScopeSnapshot captureAiExpertRequestScopeForTesting(const std::optional<QString> &organizationContextId,
                                                                   AiExpertEntrySource source) {
  if (source != AiExpertEntrySource::appHome) return {};
  const QString ctx = trim(organizationContextId.value_or(QString()));
  if (_isValidAiExpertOrganizationContextId(ctx)) return {ctx, QStringLiteral("organization"), false};
  return {std::nullopt, std::nullopt, true};
}

// Captures the scope afresh from the present organization and compares it with the stored one. A
// scope captured under org_unit:5 stops being current once the organization is org_unit:7. If
// either side still needs a selection the answer is false, even when both are equal.
bool isAiExpertRequestScopeCurrentForTesting(const AiExpertRequestScopeSnapshot &scope,
                                             const std::optional<QString> &organizationContextId,
                                             AiExpertEntrySource source) {
  const AiExpertRequestScopeSnapshot now = captureAiExpertRequestScopeForTesting(organizationContextId, source);
  return !scope.requiresOrganizationSelection && !now.requiresOrganizationSelection && scope.contextId == now.contextId &&
         scope.workspaceMode == now.workspaceMode;
}

// Builds the key that separates one actor's data from another's. A user id takes precedence over a
// guest id, and with neither the key is empty. User u1 in org_unit:7 gives
// "user_u1_organization_org_unit_7"; an invalid context falls back to "user_u1". Changing this
// format would give existing actors different keys.
QString aiExpertActorCacheKey(const std::optional<QString> &phone, const std::optional<QString> &organizationContextId,
                              const std::optional<QString> &guestId) {
  const QString user = trim(phone.value_or(QString()));
  if (!user.isEmpty()) {
    const QString ctx = trim(organizationContextId.value_or(QString()));
    if (_isValidAiExpertOrganizationContextId(ctx)) {
      // The replacement works on a copy because ctx is const.
      return QStringLiteral("user_") + user + QStringLiteral("_organization_") + QString(ctx).replace(u':', u'_');
    }
    return QStringLiteral("user_") + user;
  }
  const QString guest = trim(guestId.value_or(QString()));
  if (!guest.isEmpty()) return QStringLiteral("guest_") + guest;
  return {};
}

// ---- turn requests ----

bool _isTurnTerminalStatus(const QString &status) {
  // Case and surrounding blanks are ignored, so " Completed" is terminal. Any other text,
  // including an empty status, counts as not finished.
  const QString value = trim(status).toLower();
  return value == u"completed" || value == u"failed" || value == u"cancelled";
}

// The id is made on the client, so it is known before the request is sent and a later resume body
// can name the same turn.
QString aiExpertNewTurnId() { return QStringLiteral("turn_") + uuid::uuidV4().remove(u'-'); }

// Turns the conversation into the request's history. The loop runs from the back because the
// screen keeps its messages newest first, while the entries must come out oldest first.
Json _buildHistoricalMessages(const QList<ChatMessage> &messages, const QString &excludeAssistantMessageId) {
  Json entries = Json::array();
  for (qsizetype i = messages.size() - 1; i >= 0; --i) {
    const ChatMessage &message = messages.at(i);
    const QString content = trim(message.content);
    if (content.isEmpty()) continue;
    // Leaves out one assistant message, such as the answer still being produced. An empty id
    // excludes nothing, and a user message is kept even if its id matches.
    if (!message.isUser && !excludeAssistantMessageId.isEmpty() && message.id == excludeAssistantMessageId) continue;
    entries.push_back({{"role", message.isUser ? "user" : "assistant"}, {"content", json::str(content)}});
  }
  // Keeps the latest 20 entries: with 23, the first 3 go. Trimming after the loop means blank and
  // excluded messages do not use up the limit.
  if (entries.size() > 20) entries.erase(entries.begin(), entries.begin() + std::ptrdiff_t(entries.size() - 20));
  return entries;
}

// Adds the organization to a finished body. Callers must settle a pending organization selection
// first, because such a scope throws std::logic_error instead of sending a request without its
// context.
Json _applyAiExpertRequestScope(Json body, const AiExpertRequestScopeSnapshot &scope) {
  if (scope.requiresOrganizationSelection) throw std::logic_error("Organization selection is required");
  const QString ctx = trim(scope.contextId.value_or(QString()));
  // Context and workspace mode are written together or not at all, so a scope without a context
  // leaves the body unchanged.
  if (!ctx.isEmpty()) {
    body["context_id"] = json::str(ctx);
    body["workspace_mode"] = json::str(scope.workspaceMode.value_or(QString()));
  }
  return body;
}

// Body of a first request, which reads the turn from sequence 0. The history is inserted as given,
// so the caller decides whether it already contains the prompt.
Json buildAiExpertNewTurnRequestBodyForTesting(const Json &history, const AiExpertRequestScopeSnapshot &scope,
                                               const std::optional<QString> &sessionId, const QString &turnId,
                                               const QString &prompt) {
  Json body = Json::object();
  body["user_prompt"] = json::str(trim(prompt));
  body["turn_id"] = json::str(turnId);
  body["resume_from_seq"] = 0;
  // A blank session leaves the key out rather than sending an empty string.
  if (const QString session = trim(sessionId.value_or(QString())); !session.isEmpty()) body["session_id"] = json::str(session);
  body["messages"] = history;
  body["temperature"] = 0.2;
  return _applyAiExpertRequestScope(std::move(body), scope);
}

// Body for continuing a turn: it repeats the original turn id and passes the sequence number to
// resume from. Unlike the new-turn body it sends the prompt exactly as given, without trimming.
// The scope check is the same and can throw here too.
Json buildAiExpertResumeRequestBodyForTesting(const Json &history, qint64 resumeFromSeq,
                                              const AiExpertRequestScopeSnapshot &scope,
                                              const std::optional<QString> &sessionId, const QString &turnId,
                                              const QString &prompt) {
  Json body = Json::object();
  body["turn_id"] = json::str(turnId);
  body["resume_from_seq"] = resumeFromSeq;
  body["user_prompt"] = json::str(prompt);
  if (const QString session = trim(sessionId.value_or(QString())); !session.isEmpty()) body["session_id"] = json::str(session);
  body["messages"] = history;
  body["temperature"] = 0.2;
  return _applyAiExpertRequestScope(std::move(body), scope);
}

// ---- answer metadata ----

chat::SecondaryKbAdoptedExperienceMetadata _answerMetadataFromPayload(const Json &payload) {
  if (!payload.is_object()) return {};
  // Only one of these keys is consulted. If its value turns out unusable, for instance a number,
  // the later keys are not tried and the whole payload is read instead.
  const Json *source = json::firstNonNull(payload, {"metadata", "metadata_json", "secondary_kb", "secondaryKb", "secondaryKB"});
  std::optional<Json> metadata;
  if (source != nullptr && source->is_object()) {
    metadata = *source;
  } else if (source != nullptr && source->is_string() && !text::isBlankEcma(json::qstr(source->get<std::string>()))) {
    // Metadata may also arrive as a string holding JSON. The view points into the payload's own
    // string, so nothing is copied for parsing; text that does not parse to an object is ignored.
    if (std::optional<Json> decoded = json::tryParse(QByteArrayView(source->get_ref<const std::string &>()));
        decoded && decoded->is_object()) {
      metadata = std::move(*decoded);
    }
  }
  // Without a usable wrapper the payload itself is the source. Rows written by
  // aiExpertSnapshotMessageJson take this path, since they carry their items at the top level.
  return chat::SecondaryKbAdoptedExperienceMetadata::fromJson(metadata ? *metadata : payload);
}

// ---- the local snapshot ----

Json aiExpertSnapshotMessageJson(const ChatMessage &message) {
  // Writes the row that decodeAiExpertSnapshotMessages reads back, so key names must change in
  // both places.
  Json row = Json::object();
  row["id"] = json::str(message.id);
  row["role"] = message.isUser ? "user" : "assistant";
  row["content"] = json::str(message.content);
  Json summaries = Json::array();
  for (const QString &summary : message.thinkingSummaries) summaries.push_back(json::str(summary));
  row["thinking_summaries"] = std::move(summaries);
  if (!message.secondaryKbActiveItems.isEmpty()) {
    Json items = Json::array();
    // Stores the item's raw JSON, not its parsed fields.
    for (const chat::SecondaryKbActiveItem &item : message.secondaryKbActiveItems) items.push_back(item.raw);
    row["secondary_kb_active_items"] = std::move(items);
  }
  if (!message.citationBasisItems.isEmpty()) {
    Json items = Json::array();
    // The flag is recomputed from the items at each write: one warning among them is enough to set
    // it.
    bool warns = false;
    for (const chat::AnswerCitationBasisItem &item : message.citationBasisItems) {
      items.push_back(item.raw);
      warns = warns || item.hasWarning();
    }
    row["citation_basis"] = {{"items", std::move(items)},
                             {"priorityRule", json::str(message.citationPriorityRule)},
                             {"hasWarnings", warns}};
  }
  // The rule is repeated outside citation_basis because the snapshot decoder takes it from this
  // key. It is also kept when the message has no basis items.
  if (!trim(message.citationPriorityRule).isEmpty()) row["citation_priority_rule"] = json::str(message.citationPriorityRule);
  row["timestamp"] = json::str(time::toIsoLocal(message.timestamp.toLocalTime()));
  return row;
}

// Blank values are written as empty strings, not left out. An empty active_turn_id is how
// readAiExpertSnapshotTurn later recognizes that no turn was running.
Json encodeAiExpertSnapshot(const AiExpertSnapshotState &state) {
  Json snapshot = Json::object();
  snapshot["session_id"] = json::str(trim(state.sessionId));
  snapshot["updated_at"] = json::str(time::toIsoLocal(state.updatedAt.toLocalTime()));
  snapshot["active_turn_id"] = json::str(trim(state.activeTurnId));
  snapshot["active_turn_message_id"] = json::str(trim(state.activeTurnMessageId));
  snapshot["pending_prompt"] = json::str(trim(state.pendingPrompt));
  snapshot["request_context_id"] = json::str(trim(state.requestContextId));
  snapshot["last_event_seq"] = state.lastEventSeq;
  snapshot["stream_status"] = json::str(state.streamStatus);
  Json messages = Json::array();
  for (const ChatMessage &message : state.messagesOldestFirst) messages.push_back(aiExpertSnapshotMessageJson(message));
  snapshot["messages"] = std::move(messages);
  return snapshot;
}

// Restores the turn to resume. Turn id and message id are needed together; if either is blank, the
// remaining fields are ignored and a default turn is returned.
AiExpertSnapshotTurn readAiExpertSnapshotTurn(const Json &snapshot) {
  AiExpertSnapshotTurn turn;
  if (!snapshot.is_object()) return turn;
  const QString turnId = trim(textAt(snapshot, "active_turn_id"));
  const QString messageId = trim(textAt(snapshot, "active_turn_message_id"));
  if (turnId.isEmpty() || messageId.isEmpty()) return turn;
  turn.turnId = turnId;
  turn.turnMessageId = messageId;
  turn.pendingPrompt = trim(textAt(snapshot, "pending_prompt"));
  turn.requestContextId = trim(textAt(snapshot, "request_context_id"));
  const QString status = trim(textAt(snapshot, "stream_status"));
  // Only an absent or null status becomes "running". A status that is present but empty stays
  // empty.
  turn.streamStatus = json::find(snapshot, "stream_status") != nullptr && !json::find(snapshot, "stream_status")->is_null()
                          ? status
                          : QStringLiteral("running");
  turn.lastEventSeq = wholeNumberAt(snapshot, "last_event_seq");
  return turn;
}

// Rebuilds the messages in stored order, oldest first. Rows that are not objects, or whose role is
// not exactly "user" or "assistant", are skipped without failing the rest.
QList<ChatMessage> decodeAiExpertSnapshotMessages(const Json &snapshot, const QString &activeTurnMessageId,
                                                  const QDateTime &now, const std::function<QString()> &newId) {
  QList<ChatMessage> out;
  const Json *messages = json::find(snapshot, "messages");
  if (messages == nullptr || !messages->is_array()) return out;
  for (const Json &row : *messages) {
    if (!row.is_object()) continue;
    const QString role = textAt(row, "role");
    const QString content = textAt(row, "content");
    QString id = trim(textAt(row, "id"));
    if (role != u"user" && role != u"assistant") continue;
    // The active turn's answer is kept even with no text yet, because the restored turn refers to
    // it by id. Other blank rows are dropped.
    const bool turnAnswer = role == u"assistant" && !id.isEmpty() && id == activeTurnMessageId;
    if (trim(content).isEmpty() && !turnAnswer) continue;
    const Json *summaries = json::find(row, "thinking_summaries");
    const QStringList thinking =
        chat::normalizeAiChatThinkingSummariesForDisplay(summaries != nullptr ? *summaries : Json::array());
    // A missing id is filled in only after the checks above, so skipped rows use up no new id and
    // a generated one is not mistaken for the turn's answer.
    if (id.isEmpty()) id = newId();
    const chat::SecondaryKbAdoptedExperienceMetadata metadata = _answerMetadataFromPayload(row);
    out << ChatMessage::make(id, role == u"user", localTimeOf(textAt(row, "timestamp"), now), content, thinking,
                             metadata.activeItems, metadata.citationBasisItems, textAt(row, "citation_priority_rule"));
  }
  return out;
}

// Decodes a cloud session. Unlike the snapshot decoder it gives every kept row a new id, reads the
// time from created_at, takes the priority rule from the metadata and has no exception for blank
// answers.
QList<ChatMessage> decodeAiExpertSessionMessages(const Json &messages, const QDateTime &now,
                                                 const std::function<QString()> &newId) {
  QList<ChatMessage> out;
  if (!messages.is_array()) return out;
  for (const Json &row : messages) {
    if (!row.is_object()) continue;
    const QString role = textAt(row, "role");
    const QString content = textAt(row, "content");
    if (role != u"user" && role != u"assistant") continue;
    if (trim(content).isEmpty()) continue;
    const Json *summaries = json::find(row, "thinking_summaries");
    const QStringList thinking =
        chat::normalizeAiChatThinkingSummariesForDisplay(summaries != nullptr ? *summaries : Json::array());
    const chat::SecondaryKbAdoptedExperienceMetadata metadata = _answerMetadataFromPayload(row);
    out << ChatMessage::make(newId(), role == u"user", localTimeOf(textAt(row, "created_at"), now), content, thinking,
                             metadata.activeItems, metadata.citationBasisItems, metadata.priorityRule);
  }
  return out;
}

// ---- the turn stream ----

void decodeAiExpertStreamBlock(const net::SseEvent &block, std::vector<AiExpertStreamEvent> &out) {
  using Kind = AiExpertStreamEvent::Kind;
  // The event name decides before the data is looked at, so an error event with an empty body is
  // still reported.
  if (block.event.trimmed() == u"error") {
    out.push_back({Kind::error, {}, {}, Json::object(), QStringLiteral("error event")});
    return;
  }
  const QString data = trim(block.data);
  if (data.isEmpty()) return;
  // This marker is not JSON, so it has to be recognized before parsing.
  if (data == u"[DONE]") {
    out.push_back({Kind::done, {}, {}, Json::object(), {}});
    return;
  }
  // Reports a malformed block unless the chat rule says that this event and data may be ignored.
  // Each caller returns right afterwards, so a failing block adds at most one error.
  const auto fail = [&](const QString &what) {
    if (chat::_shouldIgnoreMalformedSseBlock(block.event, data)) return;
    out.push_back({Kind::error, {}, {}, Json::object(), what});
  };
  std::optional<Json> parsed = json::tryParse(data.toUtf8());
  if (!parsed) {
    fail(QStringLiteral("not JSON"));
    return;
  }
  // Valid JSON that is not an object, such as 42, is skipped without an error.
  if (!parsed->is_object()) return;
  // The mere presence of "type" marks a custom event, so any "choices" next to it stay in the
  // payload and are not decoded here. The type must be read before the object is moved into the
  // event.
  if (json::find(*parsed, "type") != nullptr) {
    AiExpertStreamEvent event;
    event.type = json::toText(json::find(*parsed, "type"));
    event.payload = std::move(*parsed);
    out.push_back(std::move(event));
    return;
  }
  const Json *choices = json::find(*parsed, "choices");
  if (choices == nullptr || choices->is_null()) return;
  if (!choices->is_array()) {
    fail(QStringLiteral("choices is not a list"));
    return;
  }
  if (choices->empty()) return;
  // Only the first choice is used; further ones are ignored.
  const Json &first = choices->front();
  if (!first.is_object()) {
    fail(QStringLiteral("choice is not an object"));
    return;
  }
  // The text is held back until the finish reason has been checked too. A block with good text but
  // a numeric finish_reason therefore yields an error or nothing, not the text.
  QString content;
  if (const Json *delta = json::find(first, "delta"); delta != nullptr && !delta->is_null()) {
    if (!delta->is_object()) {
      fail(QStringLiteral("delta is not an object"));
      return;
    }
    if (const Json *text = json::find(*delta, "content"); text != nullptr && !text->is_null()) {
      if (!text->is_string()) {
        fail(QStringLiteral("content is not text"));
        return;
      }
      content = json::qstr(text->get<std::string>());
    }
  }
  std::optional<QString> finish;
  if (const Json *reason = json::find(first, "finish_reason"); reason != nullptr && !reason->is_null()) {
    if (!reason->is_string()) {
      fail(QStringLiteral("finish reason is not text"));
      return;
    }
    finish = json::qstr(reason->get<std::string>());
  }
  // One block can yield two events. Content "ok" with reason "stop" gives the delta first and then
  // the finish, so the last text arrives before the turn ends.
  if (!content.isEmpty()) out.push_back({Kind::contentDelta, {}, content, Json::object(), {}});
  // Some text may spell out "null" as the reason; it is treated like a JSON null and does not
  // finish the turn.
  if (finish && *finish != u"null") out.push_back({Kind::finish, {}, {}, Json::object(), {}});
}

// Appends the events of the blocks this fragment completes; out is not cleared.
void AiExpertStreamDecoder::feed(QByteArrayView fragment, std::vector<AiExpertStreamEvent> &out) {
  std::vector<net::SseEvent> blocks;
  try {
    m_reader.feed(fragment, blocks);
  } catch (...) {
    // Blocks gathered before the reader threw are still decoded, so the caller receives their
    // events before it sees the exception.
    for (const net::SseEvent &block : blocks) decodeAiExpertStreamBlock(block, out);
    throw;
  }
  for (const net::SseEvent &block : blocks) decodeAiExpertStreamBlock(block, out);
}

// To be called once the input has ended: it decodes whatever blocks the reader still hands out at
// that point.
void AiExpertStreamDecoder::finish(std::vector<AiExpertStreamEvent> &out) {
  std::vector<net::SseEvent> blocks;
  m_reader.finish(blocks);
  for (const net::SseEvent &block : blocks) decodeAiExpertStreamBlock(block, out);
}

}  // namespace veltro::expert
