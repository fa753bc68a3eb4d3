/*
 * Turns the engine's single changed() signal into the narrow row signals a view needs. Each sync()
 * builds a RowState per message, compares ids from both ends to find the removed and inserted
 * range, then compares the states of the kept rows and reports those that differ. Flags that
 * concern the whole chat are folded into one key and announced separately. The toggles write only
 * the expansion flags and then run the same sync(), so a user's click and an engine change reach
 * the view by one path.
 */
#include "chat/controllers/ai_chat_message_list_model.h"

#include "chat/controllers/ai_chat_screen_state.h"

#include <algorithm>

namespace veltro::chat {

namespace {

// Value bits of the expansion byte. Shifted left by three they become the bits that say the user
// has chosen: 1, 2 and 4 pair with 8, 16 and 32.
constexpr quint8 kThinking = 1;
constexpr quint8 kBasis = 2;
constexpr quint8 kExperience = 4;

// A 64-bit mix (splitmix64's finaliser): neighbouring inputs give unrelated keys.
quint64 mix(quint64 value) {
  // Unsigned overflow wraps by definition, and each step can be reversed, so two different inputs
  // never give the same result. Zero stays zero.
  value ^= value >> 30;
  value *= 0xbf58476d1ce4e5b9ULL;
  value ^= value >> 27;
  value *= 0x94d049bb133111ebULL;
  value ^= value >> 31;
  return value;
}

}  // namespace

quint64 AiChatMessageListModel::RowState::key() const {
  // Every field has its own bits so that none can pass for another: waiting (1) together with
  // knowledge-base mark 1 (1 << 8) gives 257. A new field must take free bits, and one left out
  // here would change the row without changing its key.
  quint64 flags = quint64(waiting) | quint64(live) << 1 | quint64(queued) << 2 | quint64(editing) << 3 |
                  quint64(showsEmptyNotice) << 4 | quint64(connectionLost) << 5 | quint64(knowledgeBase) << 8 |
                  quint64(expansion) << 16;
  return mix(revision) ^ mix(quint64(shownLength) * 0x9e3779b97f4a7c15ULL + flags);
}

AiChatMessageListModel::AiChatMessageListModel(AiChatScreenState &state, QObject *parent)
    : QAbstractListModel(parent), m_state(&state) {
  connect(&state, &AiChatScreenState::changed, this, &AiChatMessageListModel::sync);
  // Fills the rows at once for an engine that already holds messages; otherwise the model would
  // stay empty until the next changed().
  sync();
}

int AiChatMessageListModel::rowCount(const QModelIndex &parent) const {
  // A list has no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AiChatMessageListModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const RowState &row = m_rows.at(index.row());
  switch (role) {
    case Qt::DisplayRole: {
      const ChatMessage *m = messageAt(index.row());
      // The text is read from the engine rather than from the row, and is empty when the message
      // is gone.
      return m != nullptr ? m->visibleText : QString();
    }
    case IdRole:
      return row.id;
    case IsUserRole:
      return row.isUser;
    case WaitingRole:
      return row.waiting;
    case LiveRole:
      return row.live;
    case EditingRole:
      return row.editing;
    case RevisionRole:
      return QVariant::fromValue<qulonglong>(row.key());
    default:
      return {};
  }
}

QHash<int, QByteArray> AiChatMessageListModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(IdRole, "messageId");
  names.insert(IsUserRole, "isUser");
  names.insert(WaitingRole, "waiting");
  names.insert(LiveRole, "live");
  names.insert(EditingRole, "editing");
  names.insert(RevisionRole, "revision");
  return names;
}

AiChatScreenState *AiChatMessageListModel::state() const { return m_state.data(); }

// An unknown id gives -1, which messageAt() turns into nullptr, so the toggles do nothing for it.
int AiChatMessageListModel::rowOfId(const QString &id) const { return m_rowById.value(id, -1); }

const ChatMessage *AiChatMessageListModel::messageAt(int row) const {
  // m_state empties itself when the engine is destroyed, while the rows stay. The pointer returned
  // leads into the engine's list, so use it before that list changes.
  if (!m_state || row < 0 || row >= m_rows.size()) return nullptr;
  const QList<ChatMessage> &messages = m_state->messages();
  // The engine's list and the rows are in step after every sync; between a change and its sync
  // the id decides.
  if (row < messages.size() && messages.at(row).id == m_rows.at(row).id) return &messages.at(row);
  return m_state->messageById(m_rows.at(row).id);
}

bool AiChatMessageListModel::thinkingExpanded(const ChatMessage &message) const {
  const quint8 bits = m_expansion.value(message.id);
  // The user's choice counts once its set bit is there; until then the message's own flag decides.
  // Byte 8 means collapsed by the user, 9 expanded by the user, and 0 leaves it to the message.
  return (bits & (kThinking << 3)) ? (bits & kThinking) != 0 : message.thinkingVisible;
}
bool AiChatMessageListModel::basisExpanded(const ChatMessage &message) const {
  const quint8 bits = m_expansion.value(message.id);
  return (bits & (kBasis << 3)) ? (bits & kBasis) != 0 : message.citationBasisExpanded;
}
bool AiChatMessageListModel::experienceExpanded(const ChatMessage &message) const {
  const quint8 bits = m_expansion.value(message.id);
  return (bits & (kExperience << 3)) ? (bits & kExperience) != 0 : message.secondaryKbExpanded;
}

void AiChatMessageListModel::toggleThinking(const QString &id) {
  const int row = rowOfId(id);
  const ChatMessage *m = messageAt(row);
  if (m == nullptr) return;
  quint8 &bits = m_expansion[id];
  // Flips what is shown now, not the stored bit. With byte 0 and thinkingVisible true the section
  // is open, so the result is 8 (chosen, closed); the next call gives 9 (chosen, open). The other
  // sections' bits are kept.
  bits = quint8((bits & ~kThinking) | (thinkingExpanded(*m) ? 0 : kThinking) | (kThinking << 3));
  sync();
}
void AiChatMessageListModel::toggleBasis(const QString &id) {
  const int row = rowOfId(id);
  const ChatMessage *m = messageAt(row);
  if (m == nullptr) return;
  quint8 &bits = m_expansion[id];
  bits = quint8((bits & ~kBasis) | (basisExpanded(*m) ? 0 : kBasis) | (kBasis << 3));
  sync();
}
void AiChatMessageListModel::toggleExperience(const QString &id) {
  const int row = rowOfId(id);
  const ChatMessage *m = messageAt(row);
  if (m == nullptr) return;
  quint8 &bits = m_expansion[id];
  bits = quint8((bits & ~kExperience) | (experienceExpanded(*m) ? 0 : kExperience) | (kExperience << 3));
  sync();
}

AiChatMessageListModel::RowState AiChatMessageListModel::stateOf(const ChatMessage &m) const {
  const AiChatScreenState &s = *m_state;
  RowState row;
  row.id = m.id;
  row.revision = m.revision;
  row.isUser = m.isUser;
  // Kept by message id outside the rows, so the choice survives a row being removed and inserted
  // again.
  row.expansion = m_expansion.value(m.id);
  if (m.isUser) {
    row.editing = m.id == s.inlineEdit().inlineEditingMessageId();
    // A question uses none of the answer fields below; they keep their defaults, and a change of
    // its text shows through the revision.
    return row;
  }
  const bool streaming = !m.id.isEmpty() && m.id == s.turns().streamingMessageId();
  const bool playing =
      !s.turns().contentPlaybackMessageIds().isEmpty() && s.turns().contentPlaybackMessageIds().contains(m.id);
  // During playback only the revealed part counts, so the row changes with each revealed piece
  // even when the message itself does not.
  row.shownLength = playing ? s.turns().displayedText(m.id).size() : m.visibleText.size();
  // An answer whose service went silent stops waiting: no ring, no queue place, no empty notice.
  row.connectionLost = !m.id.isEmpty() && m.id == s.turns().connectionLostMessageId();
  // Needs connectionLost, which is set just above. While sending, the row waits in any case; after
  // that it waits only until the first answer text.
  row.waiting = streaming && !row.connectionLost &&
                (s.turns().isSending() ||
                 ((s.turns().isStreaming() || s.turns()._hasExecutingTurn()) && !s.turns().hasAnswerText()));
  // Playback or pending content work keeps the row live after the stream itself has ended.
  row.live = streaming && (s.turns().isStreaming() || playing || s.turns()._hasPendingContentWork(m.id));
  row.queued = streaming && !row.connectionLost && s.turns().modelQueuePosition().has_value() &&
               !AiChatTurnState::_isTurnTerminalStatus(s.turns().streamStatus());
  // Has to come after live and waiting, which it reads: the notice is for an answer that is
  // finished and still has neither text nor workflows.
  row.showsEmptyNotice = m.visibleText.isEmpty() && m.workflows.isEmpty() && !s.turns().isSending() && !row.live &&
                         !row.waiting && !row.connectionLost;
  if (!s.candidateSavedIds.isEmpty() && s.candidateSavedIds.contains(m.id)) row.knowledgeBase |= 1;
  if (!s.candidateSavingIds.isEmpty() && s.candidateSavingIds.contains(m.id)) row.knowledgeBase |= 2;
  if (!s.correctionSubmittedIds.isEmpty() && s.correctionSubmittedIds.contains(m.id)) row.knowledgeBase |= 4;
  if (!s.correctionSubmittingIds.isEmpty() && s.correctionSubmittingIds.contains(m.id)) row.knowledgeBase |= 8;
  if (!s.turns().interruptedAnswerIds().isEmpty() && s.turns().interruptedAnswerIds().contains(m.id))
    row.knowledgeBase |= 16;
  return row;
}

quint64 AiChatMessageListModel::sharedKey() const {
  const AiChatScreenState &s = *m_state;
  quint64 key = quint64(s.isLoadingCloudSession()) | quint64(s.inlineEdit().isSubmittingInlineEdit()) << 1 |
                quint64(s.actions()._canUseAiCapability(QStringLiteral("chart"))) << 2 |
                quint64(s.turns().isSending()) << 3 | quint64(s.turns().isStreaming()) << 4;
  // Folds in each id, so one action replacing another changes the key even though the count stays
  // the same.
  for (const QString &id : s.workflowActions().workflowActionsInFlight()) key = mix(key ^ qHash(id));
  return mix(key + quint64(s.workflowActions().workflowActionsInFlight().size()));
}

void AiChatMessageListModel::reindex() {
  m_rowById.clear();
  m_rowById.reserve(m_rows.size());
  // Were an id to occur twice, the later row would win.
  for (int i = 0; i < m_rows.size(); ++i) m_rowById.insert(m_rows.at(i).id, i);
}

void AiChatMessageListModel::sync() {
  if (!m_state) return;
  const QList<ChatMessage> &messages = m_state->messages();
  const int newCount = int(messages.size());
  const int oldCount = int(m_rows.size());

  // The unchanged ends; what lies between was removed and inserted.
  int prefix = 0;
  while (prefix < oldCount && prefix < newCount && m_rows.at(prefix).id == messages.at(prefix).id) ++prefix;
  int suffix = 0;
  // The bounds keep the suffix from overlapping the prefix. Going from [c, b, a] to [e, d, c, b,
  // a] gives prefix 0, suffix 3, nothing removed and two rows inserted at 0. Going from [a] to [a,
  // a] gives prefix 1 and suffix 0, so one row is inserted at 1.
  while (suffix < oldCount - prefix && suffix < newCount - prefix &&
         m_rows.at(oldCount - 1 - suffix).id == messages.at(newCount - 1 - suffix).id) {
    ++suffix;
  }
  const int removed = oldCount - prefix - suffix;
  const int inserted = newCount - prefix - suffix;
  bool structural = false;
  if (removed > 0) {
    // Qt takes the last row as inclusive and wants the rows changed between the begin and end
    // calls.
    beginRemoveRows({}, prefix, prefix + removed - 1);
    m_rows.remove(prefix, removed);
    endRemoveRows();
    structural = true;
  }
  if (inserted > 0) {
    beginInsertRows({}, prefix, prefix + inserted - 1);
    QVector<RowState> fresh;
    fresh.reserve(inserted);
    for (int i = prefix; i < prefix + inserted; ++i) fresh.push_back(stateOf(messages.at(i)));
    m_rows.insert(prefix, inserted, RowState{});
    std::copy(fresh.begin(), fresh.end(), m_rows.begin() + prefix);
    endInsertRows();
    structural = true;
  }
  // Positions after the change have moved, so the id lookup is rebuilt before dataChanged goes out
  // and views ask for rows by id.
  if (structural) reindex();

  // Rows kept: report those whose content changed, in runs.
  int runStart = -1;
  // end is exclusive: if rows 2 and 3 changed and row 4 did not, flush(4) reports 2 to 3. Without
  // an open run it does nothing.
  const auto flush = [&](int end) {
    if (runStart < 0) return;
    Q_EMIT dataChanged(index(runStart), index(end - 1));
    runStart = -1;
  };
  // From here on m_rows and messages have equal length, so one index serves both.
  for (int i = 0; i < newCount; ++i) {
    // Inserted rows were built from the current state a moment ago; they only close an open run.
    if (i >= prefix && i < prefix + inserted) {
      flush(i);
      continue;
    }
    RowState next = stateOf(messages.at(i));
    if (next == m_rows.at(i)) {
      flush(i);
      continue;
    }
    m_rows[i] = std::move(next);
    if (runStart < 0) runStart = i;
  }
  flush(newCount);

  const quint64 shared = sharedKey();
  if (shared != m_sharedKey) {
    m_sharedKey = shared;
    ++m_shared;
    Q_EMIT sharedStateChanged();
  }
}

}  // namespace veltro::chat
