/*
 * Turns the screen state's conversation into rows for a keyed list model and decides when two
 * versions of a row differ. aiExpertMessageEntries() computes everything a row shows, including
 * the label texts, the display text and the actions, so the view needs no access to the state. The
 * equality operator compares those results along with the message itself, and rolesChanged()
 * translates a difference into model roles.
 */
#include "expert/widgets/ai_expert_message_model.h"

#include "expert/models/ai_expert_text.h"
#include "chat/widgets/ai_chat_streaming_lines_view.h"

namespace veltro::expert {

namespace {

// The sizes are compared first so that the loops can index both lists safely. Items are matched by
// position and by their raw data, so the same items in another order count as a change.
bool sameItems(const ChatMessage &a, const ChatMessage &b) {
  if (a.secondaryKbActiveItems.size() != b.secondaryKbActiveItems.size() ||
      a.citationBasisItems.size() != b.citationBasisItems.size()) {
    return false;
  }
  for (qsizetype i = 0; i < a.secondaryKbActiveItems.size(); ++i) {
    if (a.secondaryKbActiveItems.at(i).raw != b.secondaryKbActiveItems.at(i).raw) return false;
  }
  for (qsizetype i = 0; i < a.citationBasisItems.size(); ++i) {
    if (a.citationBasisItems.at(i).raw != b.citationBasisItems.at(i).raw) return false;
  }
  return true;
}

// A message field that affects the row must be compared here, or a change in that field alone
// would go unnoticed.
bool sameMessage(const ChatMessage &a, const ChatMessage &b) {
  return a.id == b.id && a.isUser == b.isUser && a.timestamp == b.timestamp && a.content == b.content &&
         a.thinkingSummaries == b.thinkingSummaries && a.thinkingExpanded == b.thinkingExpanded &&
         a.secondaryKbExpanded == b.secondaryKbExpanded && a.citationBasisExpanded == b.citationBasisExpanded &&
         a.citationPriorityRule == b.citationPriorityRule && sameItems(a, b);
}

}  // namespace

bool operator==(const AiExpertMessageEntry &a, const AiExpertMessageEntry &b) {
  return a.displayText == b.displayText && a.timeText == b.timeText && a.showTyping == b.showTyping &&
         a.typing == b.typing && a.linePlayback == b.linePlayback && a.indicatorLabel == b.indicatorLabel &&
         a.thinkingHeader == b.thinkingHeader && a.actions == b.actions && sameMessage(a.message, b.message);
}

AiExpertMessageModel::AiExpertMessageModel(QObject *parent)
    : KeyedListModel([](const AiExpertMessageEntry &e) { return e.message.id; }, parent) {}

QVariant AiExpertMessageModel::data(const QModelIndex &index, int role) const {
  // An invalid index, or one with a parent, gets an empty value before entry() is asked for a row.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const AiExpertMessageEntry &e = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return e.displayText;
    case IsUserRole: return e.message.isUser;
    case TypingRole: return e.typing;
    case ContentRole: return e.message.content;
    default: return KeyedListModel::data(index, role);
  }
}

QHash<int, QByteArray> AiExpertMessageModel::roleNames() const {
  QHash<int, QByteArray> names = KeyedListModel::roleNames();
  names.insert(IsUserRole, "isUser");
  names.insert(TypingRole, "typing");
  names.insert(ContentRole, "content");
  return names;
}

// Called with two versions of one row. A difference without a role is reported as Qt::UserRole,
// because in Qt an empty role list means that every role changed.
QList<int> AiExpertMessageModel::rolesChanged(const AiExpertMessageEntry &before, const AiExpertMessageEntry &after) const {
  QList<int> roles;
  if (before.displayText != after.displayText) roles << Qt::DisplayRole << Qt::AccessibleTextRole;
  if (before.typing != after.typing) roles << TypingRole;
  if (before.message.content != after.message.content) roles << ContentRole;
  // Everything else a row shows (thinking, sections, actions) has no role of its own.
  if (roles.isEmpty()) roles << Qt::UserRole;
  return roles;
}

QString aiExpertDisplayText(const AiExpertScreenState &state, const ChatMessage &message, bool linePlayback) {
  if (message.isUser) return message.content;
  QString text = message.content;
  // The retry notice waits until nothing is pending: while sending, typing or line playback goes
  // on, the text stays empty.
  if (text.isEmpty() && !state.isSending() && !linePlayback && !state.showTyping(message)) {
    text = QStringLiteral("未生成回答，请重试。");
  }
  return normalizeAiExpertReplyForDisplay(text);
}

QList<AiExpertMessageEntry> aiExpertMessageEntries(const AiExpertScreenState &state) {
  QList<AiExpertMessageEntry> entries;
  const QList<ChatMessage> &messages = state.messages();
  entries.reserve(messages.size());
  // The state has the newest message at index 0, so walking down from the last index yields the
  // oldest first.
  for (qsizetype i = messages.size() - 1; i >= 0; --i) {
    const ChatMessage &message = messages.at(i);
    AiExpertMessageEntry e;
    e.message = message;
    e.timeText = _formatMessageTime(message.timestamp);
    if (!message.isUser) {
      e.showTyping = state.showTyping(message);
      e.typing = state.isTyping(message);
      // Playback can outlast typing, while lines already committed are still stepping in. It must
      // be known before the display text is worked out, since that suppresses the retry notice.
      e.linePlayback = e.typing || chat::AiChatStreamingLinesView::hasPlaybackFor(message.id);
      e.indicatorLabel = state._indicatorLabel(message);
      e.thinkingHeader = state._thinkingHeaderLabel(message);
    }
    e.displayText = aiExpertDisplayText(state, message, e.linePlayback);
    // The actions are built from the finished display text, so this has to follow the line above.
    if (!message.isUser && !e.displayText.isEmpty()) e.actions = state.actionSpecs(message, e.displayText);
    entries << std::move(e);
  }
  return entries;
}

}  // namespace veltro::expert
