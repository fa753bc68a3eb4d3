/*
 * Merges workflow cards from several sources into the chat messages of one conversation. Cards
 * from local storage are folded into cloud messages, while server rows and artifact jobs update an
 * existing card or add one. Each merge filters by session or context, then looks for the message
 * or card an entry belongs to, and appends a message when it finds none and the entry qualifies.
 * Lookup tables hold list positions, so the lists only grow or have cards replaced during a merge,
 * and sorting waits until the end. Local merging leaves the oldest message first, the other two
 * leave the newest first.
 */
#include "chat/models/ai_chat_workflow_hydration.h"

#include "foundation/text/date_time.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace veltro::chat {

namespace {

// Reads one value that may come under several key names, such as camel case and snake case, as
// trimmed text. Callers treat an empty result as a missing value.
QString field(const Json &row, std::initializer_list<std::string_view> keys) {
  return json::toText(json::firstNonNull(row, keys)).trimmed();
}

// Inserts unless the key is there already: the first occurrence in list order wins.
template <typename Map, typename Key, typename Value>
void keepFirst(Map &map, const Key &key, const Value &value) {
  if (!map.contains(key)) map.insert(key, value);
}

// Gives 0 for a card without files, the same value as for a generated job, so neither counts as an
// uploaded file.
qint64 firstFileId(const AiChatWorkflow &w) { return w.files.isEmpty() ? 0 : w.files.first().fileId; }

// Only cards of uploaded files share a lineage: generated jobs carry a file of id 0 named after their
// title, and two jobs with the same title are not attempts of one another.
bool hasLineage(const AiChatWorkflow &w) { return firstFileId(w) > 0; }

// Where a card sits: message index and card index, compared in list order.
struct Slot {
  qsizetype message = -1;
  qsizetype card = -1;
  [[nodiscard]] bool valid() const { return message >= 0; }
  [[nodiscard]] bool before(const Slot &o) const {
    return message < o.message || (message == o.message && card < o.card);
  }
};

// Lookups of a discovery: message by id, card by task id and by attempt lineage, each the first in
// list order. Entries can go stale when a replaced card gets another task id; every hit is checked
// against the card and a stale one falls back to a scan.
class CardIndex {
 public:
  // Keeps a reference to the list, so later edits by the caller are visible here. The list must
  // outlive the index and must not be reordered while the index is in use, since its entries are
  // positions.
  explicit CardIndex(const QList<ChatMessage> &messages) : m_messages(messages) {
    for (qsizetype i = 0; i < messages.size(); ++i) {
      keepFirst(m_byId, messages.at(i).id, i);
      const QList<AiChatWorkflow> &cards = messages.at(i).workflows;
      for (qsizetype k = 0; k < cards.size(); ++k) note({i, k});
    }
  }

  // Call this after the card has been stored in the list, because it reads the card from there. It
  // adds the card's present keys but does not remove those of a card it replaced, which is how
  // entries become stale.
  void note(Slot slot) {
    const AiChatWorkflow &w = m_messages.at(slot.message).workflows.at(slot.card);
    keep(m_byTask, w.taskId.trimmed(), slot);
    if (hasLineage(w)) keep(m_byLineage, aiChatWorkflowAttemptLineageKey(w), slot);
  }
  // For a message just appended to the list. It sits last, so an earlier message with the same id
  // keeps its entry.
  void noteMessage(qsizetype at) {
    keepFirst(m_byId, m_messages.at(at).id, at);
    for (qsizetype k = 0; k < m_messages.at(at).workflows.size(); ++k) note({at, k});
  }

  [[nodiscard]] qsizetype messageById(const QString &id) const { return m_byId.value(id, -1); }

  // The first card with this task id or (for a card with files) this lineage.
  [[nodiscard]] Slot sameTaskOrLineage(const AiChatWorkflow &w) const {
    const QString task = w.taskId.trimmed();
    const QString lineage = hasLineage(w) ? aiChatWorkflowAttemptLineageKey(w) : QString();
    Slot a = checked(m_byTask, task, [&](const AiChatWorkflow &c) { return c.taskId.trimmed() == task; });
    Slot b = lineage.isEmpty() ? Slot{} : checked(m_byLineage, lineage, [&](const AiChatWorkflow &c) {
      return hasLineage(c) && aiChatWorkflowAttemptLineageKey(c) == lineage;
    });
    if (!a.valid()) return b;
    if (!b.valid()) return a;
    // The first message holding either; inside it, the first such card.
    if (a.message != b.message) return a.message < b.message ? a : b;
    return a.card < b.card ? a : b;
  }

 private:
  // Unlike keepFirst, this lets an earlier slot replace a later one. A card replaced at {2, 1} can
  // gain a key already held by {5, 0}, and the entry must then move to {2, 1} for the first card
  // to win.
  static void keep(QHash<QString, Slot> &map, const QString &key, Slot slot) {
    if (key.isEmpty()) return;
    auto it = map.find(key);
    if (it == map.end()) map.insert(key, slot);
    else if (slot.before(*it)) *it = slot;
  }
  template <typename Match>
  Slot checked(const QHash<QString, Slot> &map, const QString &key, Match match) const {
    if (key.isEmpty()) return {};
    const auto it = map.constFind(key);
    if (it == map.constEnd()) return {};
    if (match(m_messages.at(it->message).workflows.at(it->card))) return *it;
    // The scan is needed because a stale early slot also blocks a later one: if the entry says {1,
    // 0} and the card now holding the key is at {3, 0}, keep leaves {1, 0} in place.
    for (qsizetype i = 0; i < m_messages.size(); ++i) {  // stale entry: scan
      const QList<AiChatWorkflow> &cards = m_messages.at(i).workflows;
      for (qsizetype k = 0; k < cards.size(); ++k) {
        if (match(cards.at(k))) return {i, k};
      }
    }
    return {};
  }

  const QList<ChatMessage> &m_messages;
  QHash<QString, qsizetype> m_byId;
  QHash<QString, Slot> m_byTask;
  QHash<QString, Slot> m_byLineage;
};

// The stable sort keeps messages with equal timestamps in their present order, so repeated merges
// do not shuffle them.
void sortNewestFirst(QList<ChatMessage> &messages) {
  std::stable_sort(messages.begin(), messages.end(),
                   [](const ChatMessage &a, const ChatMessage &b) { return a.timestamp > b.timestamp; });
}

}  // namespace

// Builds a card from a server row and, given a local card, carries over what the local side knows.
// Throws AiChatFormatError when the row belongs to another scope, so callers working through a
// list must catch it for each row.
AiChatWorkflow aiChatWorkflowFromTrustedServer(const Json &row, const AiChatWorkflowRequestScope &scope,
                                               const QString &stableId,
                                               const std::optional<AiChatWorkflow> &localWorkflow) {
  AiChatWorkflow w = AiChatWorkflow::fromBackendJson(row, stableId);
  // A row is trusted only for the scope it was asked in: a server (or a proxy) that answers with
  // another conversation's job must not overwrite this card.
  if (!aiChatWorkflowMatchesRequestScope(w, scope.contextId, scope.chatSessionId)) {
    throw AiChatFormatError("Workflow scope mismatch");
  }
  if (!localWorkflow) return w;
  // These three come from the local card whatever the row says, even when the local file list is
  // empty.
  w.files = localWorkflow->files;
  w.recognitionPrompt = localWorkflow->recognitionPrompt;
  w.retryGeneration = localWorkflow->retryGeneration;
  // A row from the server shows that the job is registered there, so the local retry count and the
  // planned next attempt no longer apply.
  w.registrationAttempts = 0;
  w.nextRegistrationAttemptAt.reset();
  // From here on the local values only fill gaps: a value sent by the server wins, and a blank one
  // is taken from the local card.
  if (!w.spreadsheetAction) w.spreadsheetAction = localWorkflow->spreadsheetAction;
  if (w.requirement.trimmed().isEmpty()) w.requirement = localWorkflow->requirement;
  if (w.workspaceId.trimmed().isEmpty()) w.workspaceId = localWorkflow->workspaceId;
  if (w.workspaceName.trimmed().isEmpty()) w.workspaceName = localWorkflow->workspaceName;
  return w;
}

// One card of the session is enough, even if others name a different one. A blank session id
// matches nothing, so cards without a session are not claimed by accident.
bool aiChatWorkflowsBelongToSession(const QString &sessionId, const QList<AiChatWorkflow> &workflows) {
  const QString session = sessionId.trimmed();
  if (session.isEmpty()) return false;
  for (const AiChatWorkflow &w : workflows) {
    if (w.chatSessionId.trimmed() == session) return true;
  }
  return false;
}

bool aiChatWorkflowMatchesSnapshotScope(const AiChatWorkflow &workflow, const QString &contextId,
                                        const QString &chatSessionId, const QString &workspaceId) {
  const QString ctx = contextId.trimmed();
  const QString session = chatSessionId.trimmed();
  const QString workspace = workspaceId.trimmed();
  // The card's own workspace id is compared with this prefixed form. With workspace "12" and
  // context "org_member:7", a card passes if its context and its workspace id are both
  // "org_unit:12".
  const QString unit = workspace.isEmpty() ? QString() : QStringLiteral("org_unit:") + workspace;
  const QString cardContext = workflow.contextId.trimmed();
  // Normally the contexts must be equal. The second form lets a member's view also take cards of
  // the unit it is working in; the unit must be known, or a blank one could match a blank card.
  const bool contextMatches = cardContext == ctx || (ctx.toLower().startsWith(u"org_member:") && !unit.isEmpty() &&
                                                     cardContext == unit && workflow.workspaceId.trimmed() == unit);
  if (ctx.isEmpty() || !contextMatches) return false;
  const QString cardSession = workflow.chatSessionId.trimmed();
  // A card with a workflow-only session id belongs to no ordinary conversation, so it is accepted
  // when no session is given or when its own is. Other cards need the same non-empty session.
  if (isAiChatWorkflowOnlySessionId(cardSession)) return session.isEmpty() || session == cardSession;
  return !session.isEmpty() && session == cardSession;
}

// Looks for the cloud counterpart of each local message in three steps, from the surest to the
// weakest: same message id, a shared card id, then same text at nearly the same time. The first
// step that succeeds decides.
void mergeLocalAiChatWorkflowsIntoCloudMessages(const QList<ChatMessage> &localMessages,
                                                QList<ChatMessage> &cloudMessages, const QString &sessionId) {
  const QString session = sessionId.trimmed();
  QHash<QString, qsizetype> cloudById;
  QHash<QString, qsizetype> cloudByCard;
  for (qsizetype i = 0; i < cloudMessages.size(); ++i) {
    keepFirst(cloudById, cloudMessages.at(i).id, i);
    for (const AiChatWorkflow &w : cloudMessages.at(i).workflows) keepFirst(cloudByCard, w.id, i);
  }
  for (const ChatMessage &local : localMessages) {
    // A local message with neither cards nor attachments has nothing to add to the cloud copy.
    if (local.workflows.isEmpty() && local.attachments.isEmpty()) continue;
    QSet<QString> sessions;
    for (const AiChatWorkflow &w : local.workflows) {
      if (!w.chatSessionId.trimmed().isEmpty()) sessions.insert(w.chatSessionId.trimmed());
    }
    // Cards that name sessions must include this one. A message whose cards name none goes on, but
    // it can then be matched only by its id and is not appended.
    if (!sessions.isEmpty() && !aiChatWorkflowsBelongToSession(session, local.workflows)) continue;
    qsizetype match = cloudById.value(local.id, -1);
    if (match < 0 && !sessions.isEmpty()) {
      for (const AiChatWorkflow &w : local.workflows) {
        const qsizetype at = cloudByCard.value(w.id, -1);
        // When the cards point to several cloud messages, the one earliest in the list is taken,
        // whatever the order of the cards.
        if (at >= 0 && (match < 0 || at < match)) match = at;
      }
    }
    const QString localText = local.visibleText.trimmed();
    if (match < 0 && !sessions.isEmpty() && (!localText.isEmpty() || !local.workflows.isEmpty())) {
      for (qsizetype i = 0; i < cloudMessages.size(); ++i) {
        const ChatMessage &c = cloudMessages.at(i);
        if (c.isUser != local.isUser || c.visibleText.trimmed() != localText) continue;
        if (!c.timestamp.isValid() || !local.timestamp.isValid()) continue;
        // The limit is ten minutes in either direction, 600 seconds included. It keeps a sentence
        // repeated later in the conversation from being taken for this message. The first
        // candidate in list order wins, not the closest in time.
        if (std::llabs(c.timestamp.secsTo(local.timestamp)) <= 600) {
          match = i;
          break;
        }
      }
    }
    if (match >= 0) {
      ChatMessage &target = cloudMessages[match];
      // Attachments are joined by file id with the cloud's first. Adding each id as it is taken
      // also stops a local message from contributing the same file twice.
      QSet<qint64> have;
      for (const AiChatMessageAttachment &a : target.attachments) have.insert(a.fileId);
      QList<AiChatMessageAttachment> attachments = target.attachments;
      for (const AiChatMessageAttachment &a : local.attachments) {
        if (have.contains(a.fileId)) continue;
        have.insert(a.fileId);
        attachments << a;
      }
      target.attachments = attachments;
      target.workflows = _deduplicateWorkflows(target.workflows + local.workflows);
      // Cards gained by this message are registered at once, so a later local message holding the
      // same card finds this one.
      for (const AiChatWorkflow &w : target.workflows) keepFirst(cloudByCard, w.id, match);
      continue;
    }
    if (!sessions.isEmpty() && !session.isEmpty()) {
      // No counterpart exists in the cloud list, so the local message itself is added. Entering it
      // in both tables lets a further local message with the same id or card merge into it instead
      // of appearing twice.
      cloudMessages << local;
      const qsizetype at = cloudMessages.size() - 1;
      keepFirst(cloudById, local.id, at);
      for (const AiChatWorkflow &w : local.workflows) keepFirst(cloudByCard, w.id, at);
    }
  }
  // Must stay after the loop, because both tables hold positions in the unsorted list.
  std::stable_sort(cloudMessages.begin(), cloudMessages.end(),
                   [](const ChatMessage &a, const ChatMessage &b) { return a.timestamp < b.timestamp; });
}

// For each row the target is sought first in the message the row names as its source, then in any
// message by task or lineage; otherwise a new message is made. Rows that do not fit are skipped
// without stopping the rest. Returns whether the list was touched, in which case it has also been
// sorted.
bool applyAiChatServerWorkflowRows(QList<ChatMessage> &messages, const QList<Json> &rows, const QString &contextId,
                                   const QString &sessionId, const QDateTime &now) {
  const QString ctx = contextId.trimmed();
  const QString session = sessionId.trimmed();
  CardIndex index(messages);
  bool changed = false;
  for (const Json &row : rows) {
    if (!row.is_object()) continue;
    const QString rowSession = field(row, {"chatSessionId", "chat_session_id"});
    // With a session open, the row must belong to it. Without one, only rows with a workflow-only
    // session id are taken, so jobs of other conversations do not show up there.
    if (!session.isEmpty() ? !aiChatWorkflowBelongsToSession(session, rowSession)
                           : !isAiChatWorkflowOnlySessionId(rowSession)) {
      continue;
    }
    // The scope uses the row's own session, which the filter above has already accepted, together
    // with the context the caller asked for.
    const AiChatWorkflowRequestScope scope{ctx, rowSession};
    AiChatWorkflow w;
    try {
      // A first reading without a local card, just to learn the ids needed for the search. Once a
      // card is found the row is read again with it, to keep that card's id and local values.
      w = aiChatWorkflowFromTrustedServer(row, scope);
    } catch (const AiChatFormatError &) {
      continue;
    }
    if (w.taskId.trimmed().isEmpty()) continue;  // nothing to follow without the service's id
    QString source = field(row, {"sourceMessageId", "source_message_id"});
    // The made-up id depends on the task id alone, so the same row arriving again finds the
    // message created for it.
    if (source.isEmpty()) source = QStringLiteral("workflow:") + w.taskId;
    if (const qsizetype at = index.messageById(source); at >= 0) {
      ChatMessage &m = messages[at];
      // Two passes, so that an equal task id anywhere in the message beats an equal first file.
      // With cards [same file, same task], the second is chosen; a single pass would have stopped
      // at the first.
      qsizetype found = -1;
      for (qsizetype k = 0; k < m.workflows.size() && found < 0; ++k) {
        if (m.workflows.at(k).taskId.trimmed() == w.taskId.trimmed() && !w.taskId.trimmed().isEmpty()) found = k;
      }
      for (qsizetype k = 0; k < m.workflows.size() && found < 0; ++k) {
        const AiChatWorkflow &c = m.workflows.at(k);
        if (c.kind == w.kind && !c.files.isEmpty() && !w.files.isEmpty() && firstFileId(c) == firstFileId(w)) found = k;
      }
      QList<AiChatWorkflow> next = m.workflows;  // a new list: cards are never changed in place
      if (found < 0) {
        next << w;
      } else {
        const AiChatWorkflow &card = next.at(found);
        const AiChatWorkflow merged = aiChatWorkflowFromTrustedServer(row, scope, card.id, card);
        // The row may describe an older attempt than the card shows, as after a local retry. The
        // card then stays as it is.
        if (isAiChatWorkflowAttemptNewer(merged, card)) next[found] = merged;
      }
      m.workflows = next;
      // Comes after the assignment above, since note reads the card from the message. An appended
      // card has the last position, next.size() - 1.
      index.note({at, found < 0 ? next.size() - 1 : found});
      changed = true;
      continue;
    }
    // The row's source message is not in the list, yet the job may already have a card under
    // another message. Updating it there prevents a second card for the same job.
    if (const Slot slot = index.sameTaskOrLineage(w); slot.valid()) {
      ChatMessage &m = messages[slot.message];
      const AiChatWorkflow &card = m.workflows.at(slot.card);
      const AiChatWorkflow merged = aiChatWorkflowFromTrustedServer(row, scope, card.id, card);
      if (isAiChatWorkflowAttemptNewer(merged, card)) {
        QList<AiChatWorkflow> next = m.workflows;
        next[slot.card] = merged;
        m.workflows = next;
        // The merged card may carry a new task id. Noting the slot again makes it findable for
        // later rows, while the old id's entry is left to the check in the index.
        index.note(slot);
        changed = true;
      }
      continue;
    }
    ChatMessage added;
    added.id = source;
    added.isUser = true;
    const std::optional<QDateTime> created = time::parseIsoLenient(field(row, {"createdAt", "created_at"}));
    // A missing or unreadable creation time becomes the caller's current time, so the message
    // still has a valid place in the sort.
    added.timestamp = created && created->isValid() ? created->toLocalTime() : now;
    added.workflows = {w};
    // Appending leaves existing positions unchanged, so the index stays usable; it then learns
    // about the new message.
    messages << added;
    index.noteMessage(messages.size() - 1);
    changed = true;
  }
  if (changed) sortNewestFirst(messages);
  return changed;
}

// A job whose id is already on a card refreshes that card, provided origin and session agree. A
// new job is attached to the message it came from, or gets a message of its own. Returns whether
// the list was touched, in which case it has been sorted newest first.
bool applyAiChatArtifactWorkflows(QList<ChatMessage> &messages, const QList<ArtifactWorkflow> &jobs,
                                  const QString &contextId, const QString &sessionId, const QString &workspaceName) {
  const QString ctx = contextId.trimmed();
  const QString session = sessionId.trimmed();
  // The first card in list order represents a task id, so a duplicate further down is not updated.
  QHash<QString, Slot> byTask;
  for (qsizetype i = 0; i < messages.size(); ++i) {
    const QList<AiChatWorkflow> &cards = messages.at(i).workflows;
    for (qsizetype k = 0; k < cards.size(); ++k) {
      const QString task = cards.at(k).taskId.trimmed();
      if (!task.isEmpty()) keepFirst(byTask, task, Slot{i, k});
    }
  }
  const auto visible = [&](const AiChatWorkflow &card) {
    return !session.isEmpty() ? aiChatWorkflowBelongsToSession(session, card.chatSessionId)
                              : isAiChatWorkflowOnlySessionId(card.chatSessionId);
  };
  bool changed = false;
  for (const ArtifactWorkflow &job : jobs) {
    // A blank context accepts no job at all, since two blank values would otherwise count as
    // equal.
    if (job.contextId.trimmed() != ctx || ctx.isEmpty() || job.jobId.trimmed().isEmpty()) continue;
    const QString jobSession = job.chatSessionId.trimmed();
    const bool sessionOk = !session.isEmpty() ? (!jobSession.isEmpty() && jobSession == session)
                                              : isAiChatWorkflowOnlySessionId(jobSession);
    if (const auto it = byTask.constFind(job.jobId.trimmed()); it != byTask.constEnd()) {
      ChatMessage &m = messages[it->message];
      const AiChatWorkflow &card = m.workflows.at(it->card);
      const bool origin = artifactWorkflowMatchesMessageOrigin(job, m.id, m.turnId);
      // A job that names its session must match both the open session and the card's own. One that
      // names none is judged by whether the card itself is visible here.
      const bool scoped = !jobSession.isEmpty() ? sessionOk && card.chatSessionId.trimmed() == jobSession : visible(card);
      if (origin && scoped) {
        QList<AiChatWorkflow> next = m.workflows;
        // The new card keeps the old card's session and id, so that it remains the same card in
        // the message while its other content comes from the job.
        next[it->card] = aiChatWorkflowFromArtifactWorkflow(job.toJobView(), card.chatSessionId, card.id, workspaceName);
        m.workflows = next;
        changed = true;
      }
      // Also reached when origin or session disagree: a known job is then left alone and not added
      // as a second card.
      continue;
    }
    if (!sessionOk) continue;
    const AiChatWorkflow card = aiChatWorkflowFromArtifactWorkflow(job.toJobView(), session, {}, workspaceName);
    qsizetype target = -1;
    for (qsizetype i = 0; i < messages.size() && target < 0; ++i) {
      // The first message in list order that the job recognises as its origin takes the card.
      if (artifactWorkflowMatchesMessageOrigin(job, messages.at(i).id, messages.at(i).turnId)) target = i;
    }
    if (target >= 0) {
      QList<AiChatWorkflow> next = messages.at(target).workflows;
      next << card;
      messages[target].workflows = next;
      // Registered at once, so the same job occurring again in this batch updates the card instead
      // of adding another.
      keepFirst(byTask, job.jobId.trimmed(), Slot{target, next.size() - 1});
    } else {
      ChatMessage added;
      // The job's source message id is preferred, and the made-up id is built from the job id. The
      // message is marked as not persisted by the server.
      added.id = job.sourceMessageId.trimmed().isEmpty() ? QStringLiteral("artifact:") + job.jobId
                                                         : job.sourceMessageId.trimmed();
      added.timestamp = job.createdAt.toLocalTime();
      added.serverPersisted = false;
      added.workflows = {card};
      messages << added;
      keepFirst(byTask, job.jobId.trimmed(), Slot{messages.size() - 1, 0});
    }
    changed = true;
  }
  // Sorting waits until the jobs are done, because byTask holds positions in the unsorted list.
  if (changed) sortNewestFirst(messages);
  return changed;
}

}  // namespace veltro::chat
