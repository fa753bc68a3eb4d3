/*
 * Reads member conversations, messages and calls from JSON and builds the short texts shown for
 * them. Each fromJson first checks that it was given a map, then pulls its fields through the
 * shared required and optional readers, which throw with the record and key in the message. Pages
 * and updates call the readers of their nested records, so an exception from one element leaves
 * the outer record unbuilt. Some keys are read and their values discarded, which still makes a
 * malformed value fail the record. The text functions work on the finished records and take the
 * viewer's id where the wording depends on the side of the call.
 */
#include "members/models/member_message_models.h"

#include "foundation/text/date_time.h"
#include "api/api_type_error.h"
#include "foundation/text/shared_texts.h"

namespace veltro::members {

namespace {

// Being noreturn, it lets the readers use a pointer or optional right after the check that calls
// it.
[[noreturn]] void unreadable(std::string_view record, std::string_view key) {
  throw api::ApiTypeError(std::string(record) + ": \"" + std::string(key) + "\" is not readable");
}

void requireObject(const Json &map, std::string_view record) {
  if (!map.is_object()) throw api::ApiTypeError(std::string(record) + " is not a map");
}

bool isNullOrMissing(const Json *value) { return value == nullptr || value->is_null(); }

// A JSON integer as it is; any other value (null and a missing key included) as its text, parsed as a
// whole number, which fails for null, fractions and words.
std::optional<qint64> intValue(const Json *value) {
  if (value != nullptr && value->is_number_integer()) return value->get<qint64>();
  if (value != nullptr && value->is_number_unsigned()) return static_cast<qint64>(value->get<quint64>());
  // A missing key is given the text "null" so that it fails the parse just as a JSON null does,
  // while a string such as "42" is accepted as 42.
  const QString text = value == nullptr ? QStringLiteral("null") : json::textOf(*value);
  return json::parseWholeNumber(text);
}

qint64 requiredInt(const Json &map, std::string_view key, std::string_view record) {
  const auto value = intValue(json::find(map, key));
  if (!value) unreadable(record, key);
  return *value;
}

// Optional covers absence alone: a missing key or null gives nullopt, but a value that is present
// and unreadable still throws through requiredInt.
std::optional<qint64> optionalInt(const Json &map, std::string_view key, std::string_view record) {
  const Json *value = json::find(map, key);
  if (isNullOrMissing(value)) return std::nullopt;
  return requiredInt(map, key, record);
}

QString requiredText(const Json &map, std::string_view key, std::string_view record) {
  const Json *value = json::find(map, key);
  if (value == nullptr || !value->is_string()) unreadable(record, key);
  return json::qstr(value->get<std::string>());
}

std::optional<QString> optionalText(const Json &map, std::string_view key, std::string_view record) {
  const Json *value = json::find(map, key);
  if (isNullOrMissing(value)) return std::nullopt;
  if (!value->is_string()) unreadable(record, key);
  return json::qstr(value->get<std::string>());
}

// Malformed time text throws rather than becoming nullopt, so a caller that gets nullopt knows the
// key was missing or null.
std::optional<QDateTime> optionalTime(const Json &map, std::string_view key, std::string_view record) {
  const Json *value = json::find(map, key);
  if (isNullOrMissing(value)) return std::nullopt;
  if (!value->is_string()) unreadable(record, key);
  const auto parsed = time::parseIsoLenient(json::qstr(value->get<std::string>()));
  if (!parsed) unreadable(record, key);
  return parsed;
}

QDateTime requiredTime(const Json &map, std::string_view key, std::string_view record) {
  const auto value = optionalTime(map, key, record);
  // optionalTime has already thrown for malformed text, so this check catches the missing key and
  // null.
  if (!value) unreadable(record, key);
  return *value;
}

// Unlike the other readers this one does not throw: a missing key, null, 1 or "true" all read as
// false.
bool flag(const Json &map, std::string_view key) {
  const Json *value = json::find(map, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Every element must be a map read by `read`; one unreadable element fails the list.
template <typename T, typename Read>
QList<T> readList(const Json *value, std::string_view record, std::string_view key, Read read) {
  // A missing list fails as well; a caller whose list may be absent has to test for that first, as
  // MemberMessage does with its attachments. An empty list is fine.
  if (value == nullptr || !value->is_array()) unreadable(record, key);
  QList<T> items;
  items.reserve(qsizetype(value->size()));
  for (const Json &element : *value) {
    if (!element.is_object()) unreadable(record, key);
    items.append(read(element));
  }
  return items;
}

// A missing reason becomes an empty text, matches no case and ends in the same general wording as
// an unknown one.
QString failedReasonText(const std::optional<QString> &reason) {
  const QString value = reason.value_or(QString());
  if (value == u"permission_denied") return QStringLiteral("设备权限未授予");
  if (value == u"device_unavailable") return QStringLiteral("通话设备不可用");
  if (value == u"network_lost" || value == u"disconnected") return QStringLiteral("通话连接中断");
  if (value == u"context_changed" || value == u"logout" || value == u"access_revoked") return QStringLiteral("通话已结束");
  if (value == u"connection_timeout") return QStringLiteral("通话连接超时");
  return QStringLiteral("通话连接失败");
}

// The order must match MemberCallState, because the two name functions below convert by position:
// index 3 is both cancelled and u"cancelled". A state added to the enum needs its name at the same
// place here.
constexpr const char16_t *kStateNames[] = {u"ringing", u"connecting", u"connected", u"cancelled",
                                           u"rejected", u"missed",     u"failed",    u"ended"};

}  // namespace

QString memberCallStateName(MemberCallState state) {
  return QString::fromUtf16(kStateNames[static_cast<int>(state)]);
}

std::optional<MemberCallState> memberCallStateFromName(const QString &name) {
  for (int i = 0; i < int(std::size(kStateNames)); ++i) {
    if (name == QStringView(kStateNames[i])) return static_cast<MemberCallState>(i);
  }
  return std::nullopt;
}

// Defined by exclusion, so a state added to the enum counts as terminal until it is listed here.
bool isTerminal(MemberCallState state) {
  return state != MemberCallState::ringing && state != MemberCallState::connecting &&
         state != MemberCallState::connected;
}

QString memberCallKindWireValue(MemberCallKind kind) {
  return kind == MemberCallKind::video ? QStringLiteral("video") : QStringLiteral("voice");
}

QString memberCallKindTitle(MemberCallKind kind) {
  return kind == MemberCallKind::video ? QStringLiteral("视频通话") : QStringLiteral("语音通话");
}

MemberCallKind parseMemberCallKind(const QString &text) {
  // Comparing against memberCallKindWireValue keeps reading and writing on the same texts. A new
  // kind must be added to this list, or its text is rejected.
  for (const MemberCallKind kind : {MemberCallKind::voice, MemberCallKind::video}) {
    if (memberCallKindWireValue(kind) == text) return kind;
  }
  throw api::ApiTypeError("unknown member call kind");
}

QString memberPresenceLabel(MemberPresence presence) {
  switch (presence) {
    case MemberPresence::computer: return QStringLiteral("电脑在线");
    case MemberPresence::phone: return QStringLiteral("手机在线");
    case MemberPresence::browser: return QStringLiteral("浏览器在线");
    case MemberPresence::offline: return QStringLiteral("离线");
    case MemberPresence::unknown: break;
  }
  return {};
}

QString memberCallDuration(qint64 seconds) {
  const qint64 total = std::max<qint64>(0, seconds);
  // The minutes are reduced modulo 60 because the hours are printed separately. For 3725 seconds,
  // 62 % 60 gives "02", the rest is "05" and the hour is 1, so the result is "1:02:05"; 65 seconds
  // gives "01:05".
  const QString minutes = QStringLiteral("%1").arg((total / 60) % 60, 2, 10, QLatin1Char('0'));
  const QString rest = QStringLiteral("%1").arg(total % 60, 2, 10, QLatin1Char('0'));
  if (total < 3600) return minutes + u':' + rest;
  return QString::number(total / 3600) + u':' + minutes + u':' + rest;
}

MemberMessageAttachment MemberMessageAttachment::fromJson(const Json &map) {
  constexpr std::string_view record = "MemberMessageAttachment";
  requireObject(map, record);
  MemberMessageAttachment attachment;
  attachment.fileId = requiredInt(map, "fileId", record);
  attachment.fileName = requiredText(map, "fileName", record);
  attachment.size = requiredInt(map, "size", record);
  // A missing or non-boolean value marks the attachment unavailable instead of failing the record.
  attachment.available = flag(map, "available");
  return attachment;
}

Json MemberMessageAttachmentInput::toJson() const {
  return Json{{"fileId", fileId}, {"contextId", json::str(contextId)}};
}

// callId must be present as text and endedByUserId must be readable when given, yet neither is
// kept.
MemberCallMessage MemberCallMessage::fromJson(const Json &map) {
  constexpr std::string_view record = "MemberCallMessage";
  requireObject(map, record);
  MemberCallMessage call;
  (void)requiredText(map, "callId", record);
  call.mediaType = requiredText(map, "mediaType", record);
  // State and media type stay plain text here, so a state unknown to this client does not fail the
  // message; labelFor answers it with the fallback. MemberCall is stricter and throws for it.
  call.state = requiredText(map, "state", record);
  call.callerUserId = requiredInt(map, "callerUserId", record);
  call.calleeUserId = requiredInt(map, "calleeUserId", record);
  call.durationSeconds = requiredInt(map, "durationSeconds", record);
  call.endReason = optionalText(map, "endReason", record);
  (void)optionalInt(map, "endedByUserId", record);
  return call;
}

// The wording depends on whether the viewer is the one who acted. With caller 7, callee 9 and
// state "rejected", viewer 9 reads "已拒绝" and viewer 7 reads "对方已拒绝". A viewer who is neither gets
// the wording meant for the other side.
QString MemberCallMessage::labelFor(qint64 viewerUserId, const QString &fallback) const {
  if (state == u"cancelled")
    return viewerUserId == callerUserId ? kit::texts::cancelled() : QStringLiteral("对方已取消");
  if (state == u"rejected") return viewerUserId == calleeUserId ? QStringLiteral("已拒绝") : QStringLiteral("对方已拒绝");
  if (state == u"missed") return viewerUserId == calleeUserId ? QStringLiteral("未接来电") : QStringLiteral("对方未接听");
  if (state == u"ended") return QStringLiteral("通话时长 ") + durationLabel();
  if (state == u"failed") {
    QString text = failedReasonText(endReason);
    // A failed call that lasted at least a second also shows its length: "network_lost" after 65
    // seconds gives "通话连接中断 · 通话时长 01:05". With 0 seconds the reason stands alone.
    if (durationSeconds >= 1) text += QStringLiteral(" · 通话时长 ") + durationLabel();
    return text;
  }
  return fallback;
}

MemberMessage MemberMessage::fromJson(const Json &map) {
  constexpr std::string_view record = "MemberMessage";
  requireObject(map, record);
  MemberMessage message;
  message.id = requiredInt(map, "id", record);
  (void)requiredInt(map, "conversationId", record);
  message.senderUserId = requiredInt(map, "senderUserId", record);
  // The kind must be set before isReadOnce is asked below, since that test compares this field.
  message.kind = requiredText(map, "kind", record);
  (void)requiredText(map, "requestId", record);
  // For a read-once message the text, summary and attachments keys are not even looked at, so
  // their presence or form cannot fail the record or leak into the list.
  if (message.isReadOnce()) {
    // The text of a read-once message is fetched once through "read_once", never from a list.
    message.summary = QStringLiteral("即阅消息");
  } else {
    message.text = optionalText(map, "text", record);
    message.summary = requiredText(map, "summary", record);
    const Json *attachments = json::find(map, "attachments");
    // Missing or null attachments leave the list empty; any other value that is not a list of
    // readable maps throws.
    if (!isNullOrMissing(attachments)) {
      message.attachments =
          readList<MemberMessageAttachment>(attachments, record, "attachments", &MemberMessageAttachment::fromJson);
    }
  }
  message.createdAt = requiredTime(map, "createdAt", record);
  message.consumedAt = optionalTime(map, "consumedAt", record);
  if (message.kind == u"call") {
    const Json *call = json::find(map, "call");
    // A message of kind "call" without a call map is still accepted and is later shown by its
    // summary. A call map that is present must be readable, or the whole message fails.
    if (call != nullptr && call->is_object()) message.call = MemberCallMessage::fromJson(*call);
  }
  message.senderName = optionalText(map, "senderName", record);
  return message;
}

// The read-once test comes first, so such a message gets the fixed text whatever else it holds.
// For a call the title and label are joined, as in "视频通话 · 对方未接听"; a media type other than "video"
// is titled as a voice call. The stored summary serves as the fallback for an unknown call state.
QString MemberMessage::summaryFor(qint64 viewerUserId) const {
  if (isReadOnce()) return QStringLiteral("即阅消息");
  if (!call) return summary;
  const QString kindText = call->mediaType == u"video" ? QStringLiteral("视频通话") : QStringLiteral("语音通话");
  return kindText + QStringLiteral(" · ") + call->labelFor(viewerUserId, summary);
}

MemberConversation MemberConversation::fromJson(const Json &map) {
  constexpr std::string_view record = "MemberConversation";
  requireObject(map, record);
  MemberConversation conversation;
  conversation.id = requiredInt(map, "id", record);
  conversation.unitId = requiredInt(map, "unitId", record);
  conversation.peerUserId = requiredInt(map, "peerUserId", record);
  // A record without a kind is taken as a direct conversation, so isGroup and isAssistant are both
  // false for it.
  conversation.kind = optionalText(map, "kind", record).value_or(QStringLiteral("direct"));
  conversation.peerName = requiredText(map, "peerName", record);
  conversation.peerAvatar = optionalText(map, "peerAvatar", record);
  const Json *last = json::find(map, "lastMessage");
  if (!isNullOrMissing(last)) {
    // Null or missing means no last message, but any other value must be a readable message, or
    // the conversation and the page holding it fail.
    if (!last->is_object()) unreadable(record, "lastMessage");
    conversation.lastMessage = MemberMessage::fromJson(*last);
  }
  conversation.lastReadMessageId = requiredInt(map, "lastReadMessageId", record);
  conversation.unreadCount = requiredInt(map, "unreadCount", record);
  conversation.updatedAt = requiredTime(map, "updatedAt", record);
  const Json *memberCount = json::find(map, "memberCount");
  // The count is checked for being a number and not stored.
  if (!isNullOrMissing(memberCount) && !memberCount->is_number()) unreadable(record, "memberCount");
  return conversation;
}

MemberConversationPage MemberConversationPage::fromJson(const Json &map) {
  constexpr std::string_view record = "MemberConversationPage";
  requireObject(map, record);
  MemberConversationPage page;
  page.conversations = readList<MemberConversation>(json::find(map, "conversations"), record, "conversations",
                                                    &MemberConversation::fromJson);
  // The page total comes from its own key; it is not summed from the conversations read above,
  // which carry their own counts.
  page.unreadCount = requiredInt(map, "unreadCount", record);
  page.nextBeforeId = optionalInt(map, "nextBeforeId", record);
  return page;
}

MemberMessagePage MemberMessagePage::fromJson(const Json &map) {
  constexpr std::string_view record = "MemberMessagePage";
  requireObject(map, record);
  MemberMessagePage page;
  page.messages = readList<MemberMessage>(json::find(map, "messages"), record, "messages", &MemberMessage::fromJson);
  // The two cursors differ: the one for older messages may be missing or null, while the one for
  // newer messages is required even when the list is empty.
  page.nextBeforeId = optionalInt(map, "nextBeforeId", record);
  page.nextAfterId = requiredInt(map, "nextAfterId", record);
  page.hasMore = flag(map, "hasMore");
  return page;
}

// The times, duration, end reason and ids read without being stored are still checked: a malformed
// "endedAt", for instance, fails the call although nothing here uses it.
MemberCall MemberCall::fromJson(const Json &map) {
  constexpr std::string_view record = "MemberCall";
  requireObject(map, record);
  MemberCall call;
  call.callId = requiredText(map, "callId", record);
  call.conversationId = requiredInt(map, "conversationId", record);
  (void)requiredInt(map, "unitId", record);
  call.callerUserId = requiredInt(map, "callerUserId", record);
  call.calleeUserId = requiredInt(map, "calleeUserId", record);
  call.mediaType = parseMemberCallKind(requiredText(map, "mediaType", record));
  const auto state = memberCallStateFromName(requiredText(map, "state", record));
  // An unknown state cannot be held in the enum, so it fails the record, as an unknown media type
  // does in parseMemberCallKind.
  if (!state) unreadable(record, "state");
  call.state = *state;
  call.createdAt = requiredTime(map, "createdAt", record);
  call.calleeUiAckAt = optionalTime(map, "calleeUiAckAt", record);
  call.connectedAt = optionalTime(map, "connectedAt", record);
  (void)optionalTime(map, "acceptedAt", record);
  (void)optionalTime(map, "endedAt", record);
  (void)optionalInt(map, "durationSeconds", record);
  (void)optionalText(map, "endReason", record);
  (void)optionalInt(map, "endedByUserId", record);
  (void)optionalInt(map, "messageId", record);
  // Without an explicit true the call is taken as not owned by this device.
  call.ownedByDevice = flag(map, "ownedByDevice");
  return call;
}

MemberCallSignal MemberCallSignal::fromJson(const Json &map) {
  constexpr std::string_view record = "MemberCallSignal";
  requireObject(map, record);
  MemberCallSignal signal;
  signal.id = requiredInt(map, "id", record);
  signal.type = requiredText(map, "type", record);
  const Json *payload = json::find(map, "payload");
  // The payload must be a map but may be empty; its contents are kept unread for whoever handles
  // the signal type.
  if (payload == nullptr || !payload->is_object()) unreadable(record, "payload");
  signal.payload = *payload;
  return signal;
}

MemberCallUpdate MemberCallUpdate::fromJson(const Json &map) {
  constexpr std::string_view record = "MemberCallUpdate";
  requireObject(map, record);
  MemberCallUpdate update;
  const Json *call = json::find(map, "call");
  if (call == nullptr || !call->is_object()) unreadable(record, "call");
  update.call = MemberCall::fromJson(*call);
  // The list must be present even when there is nothing to deliver: [] is accepted, a missing key
  // or null throws.
  update.signals = readList<MemberCallSignal>(json::find(map, "signals"), record, "signals", &MemberCallSignal::fromJson);
  update.nextAfterSignalId = requiredInt(map, "nextAfterSignalId", record);
  update.serverTime = optionalTime(map, "serverTime", record);
  return update;
}

MemberCallIceConfig MemberCallIceConfig::fromJson(const Json &map) {
  constexpr std::string_view record = "MemberCallIceConfig";
  requireObject(map, record);
  MemberCallIceConfig config;
  // Each server entry is checked for being a map and copied whole, so its inner keys are not
  // validated here.
  config.iceServers = readList<Json>(json::find(map, "iceServers"), record, "iceServers", [](const Json &item) { return item; });
  return config;
}

}  // namespace veltro::members
