/*
 * Builds the sidebar in two passes: the first turns sessions, conversations and colleagues into
 * uniform rows, the second searches, sorts and folds those rows into display items. Each row
 * carries its sort time, wall time and lower-case title, so a new query or a change of the
 * selecting flag needs only the second pass. A change of the sources, the filter, the archived
 * flag or the hidden ids needs both. The one state kept between calls is the per-thread cache of
 * wall times.
 */
#include "work/models/dialogue_sidebar_rows.h"

#include "account/models/account_json_readers.h"

#include <QHash>

#include <algorithm>

namespace veltro::work {

// The prefix keeps equal ids from different sources apart: conversation 7 is member:7, contact 7
// is contact:7.
QString DialogueSidebarRow::key() const {
  if (qa) return QStringLiteral("qa:") + qa->id;
  if (member) return QStringLiteral("member:") + QString::number(member->id);
  if (contact) return QStringLiteral("contact:") + contact->id();
  return QStringLiteral("assistant");
}

// A group is keyed by title because its first row changes when another session becomes the newest.
// The assistant prefix tells the gathering item from the plain row: assistant:member:7 against
// member:7, and assistant:assistant for the placeholder.
QString DialogueSidebarItem::key() const {
  switch (kind) {
    case DialogueSidebarItemKind::businessGroup:
      return QStringLiteral("group:") + row.title;
    case DialogueSidebarItemKind::assistant:
      return QStringLiteral("assistant:") + row.key();
    case DialogueSidebarItemKind::row:
      break;
  }
  return row.key();
}

qint64 dialogueContactUserId(const account::OrganizationMember &member) {
  bool ok = false;
  // toLongLong() accepts only a text that is a number as a whole, so "12a" ends as 0, which the
  // presence list leaves out.
  const qint64 value = account::account_json::_readString(member.raw(), {"userId", "appUserId"}).toLongLong(&ok);
  return ok ? value : 0;
}

QDateTime dialogueWallTime(const QDateTime &instant) {
  // The rows keep their times between keystrokes, so the answers are kept (bounded, and dropped whole
  // when full).
  thread_local QHash<qint64, QDateTime> cache;
  if (!instant.isValid()) return {};
  // Keyed by epoch milliseconds, so equal instants given in different zones share one entry.
  const qint64 ms = instant.toMSecsSinceEpoch();
  if (auto it = cache.constFind(ms); it != cache.constEnd()) return *it;
  // Tested before the insert, so the cache holds at most 50001 entries.
  if (cache.size() > 50000) cache.clear();
  const QDateTime wall = time::toUtc8(instant);
  cache.insert(ms, wall);
  return wall;
}

QString dialogueDayLabel(const std::optional<QDateTime> &time, const QDate &today) {
  if (!time || !time->isValid()) return QStringLiteral("更早");
  // Counts calendar days in UTC+8, not spans of 24 hours: 17:00 UTC is already 01:00 of the next
  // day there.
  const qint64 days = dialogueWallTime(*time).date().daysTo(today);
  if (days == 0) return QStringLiteral("今天");
  if (days == 1) return QStringLiteral("昨天");
  return QStringLiteral("更早");
}

namespace {

DialogueSidebarRow sessionRow(const chat::AiChatSidebarSession &session) {
  DialogueSidebarRow row;
  row.qa = session;
  row.time = session.updatedAt;
  row.title = session.title;
  row.timeMs = session.updatedAt && session.updatedAt->isValid() ? session.updatedAt->toMSecsSinceEpoch() : 0;
  // A nonzero timeMs implies a valid updatedAt, which makes the dereference valid.
  if (row.timeMs) row.wallTime = dialogueWallTime(*session.updatedAt);
  return row;
}

}  // namespace

DialogueSidebarArrangement arrangeDialogueSidebar(const DialogueSidebarInputs &in, const QDate &today) {
  return arrangeCollectedDialogueSidebar(collectDialogueSidebarRows(in), in, today);
}

// The filter picks the sources: ai takes sessions only, members takes conversations and the
// remaining colleagues, all takes sessions and conversations. Archived mode or a missing
// organization removes conversations and colleagues, so the members filter then gives an empty
// list.
QList<DialogueSidebarRow> collectDialogueSidebarRows(const DialogueSidebarInputs &in) {
  const bool memberFilter = in.filter == DialogueSidebarFilter::members;
  QList<DialogueSidebarRow> rows;
  rows.reserve(in.workSessions.size() + in.aiSessions.size() + in.conversations.size());
  // 1: sessions of the current view.
  if (!memberFilter) {
    // Pointers spare a copy of both lists. Work sessions go in first, and the stable sort later
    // keeps that order between rows equal in time and title.
    for (const auto *list : {&in.workSessions, &in.aiSessions})
      for (const chat::AiChatSidebarSession &session : *list)
        if (session.archived == in.archived && !in.hiddenIds.contains(session.id)) rows.append(sessionRow(session));
  }
  // 2: member conversations.
  const bool membersShown = !in.archived && in.hasOrganization;
  if (in.filter != DialogueSidebarFilter::ai && membersShown) {
    for (const members::MemberConversation &conversation : in.conversations) {
      DialogueSidebarRow row;
      row.member = conversation;
      row.title = conversation.peerName;
      if (conversation.updatedAt.isValid()) {
        row.time = conversation.updatedAt;
        row.timeMs = conversation.updatedAt.toMSecsSinceEpoch();
        row.wallTime = dialogueWallTime(conversation.updatedAt);
      }
      rows.append(std::move(row));
    }
  }
  // 3: colleagues without a direct conversation.
  if (memberFilter && membersShown) {
    // Groups and the assistant do not count as direct, so a colleague met only in a group is still
    // listed.
    QSet<qint64> direct;
    for (const members::MemberConversation &conversation : in.conversations)
      if (!conversation.isGroup() && !conversation.isAssistant()) direct.insert(conversation.peerUserId);
    for (const account::OrganizationMember &member : in.directory) {
      bool ok = false;
      const qint64 userId = account::account_json::_readString(member.raw(), {"userId", "appUserId"}).toLongLong(&ok);
      // A colleague whose id does not read as a number cannot be matched and stays in the list.
      if (ok && direct.contains(userId)) continue;
      DialogueSidebarRow row;
      row.contact = member;
      row.title = member.displayName();
      rows.append(std::move(row));
    }
  }
  for (DialogueSidebarRow &row : rows) row.searchText = row.title.toLower();
  return rows;
}

DialogueSidebarArrangement arrangeCollectedDialogueSidebar(const QList<DialogueSidebarRow> &collected,
                                                           const DialogueSidebarInputs &in, const QDate &today) {
  DialogueSidebarArrangement out;
  const bool memberFilter = in.filter == DialogueSidebarFilter::members;
  // 4: search.
  const QString query = in.query.trimmed().toLower();
  QList<DialogueSidebarRow> rows;
  if (query.isEmpty()) {
    rows = collected;
  } else {
    for (const DialogueSidebarRow &row : collected)
      if (row.searchText.contains(query)) rows.append(row);
  }
  // 5: assistant first, newer first, then by title.
  std::stable_sort(rows.begin(), rows.end(), [](const DialogueSidebarRow &a, const DialogueSidebarRow &b) {
    const bool aa = a.isAssistantMember(), ba = b.isAssistantMember();
    if (aa != ba) return aa;
    // Rows without a time hold 0 and so sort below those with a later time; colleagues thus end up
    // ordered by title.
    if (a.timeMs != b.timeMs) return a.timeMs > b.timeMs;
    return QStringView(a.title).compare(QStringView(b.title), Qt::CaseSensitive) < 0;
  });

  // 6 and 7: business groups (not while selecting) and inspection rows.
  QHash<QString, QList<int>> groups;
  // The lists hold positions in the sorted rows, so rows must not be reordered from here on.
  // Positions are added in ascending order, which makes first() the newest session of a title.
  if (!in.selecting) {
    for (int i = 0; i < rows.size(); ++i)
      if (rows[i].isWork() && !rows[i].title.contains(QStringView(kInspectionTitleMark))) groups[rows[i].title].append(i);
  }
  QList<DialogueSidebarItem> items;
  for (int i = 0; i < rows.size(); ++i) {
    const DialogueSidebarRow &row = rows[i];
    // Inspection rows leave the main list in selecting mode too.
    if (row.isWork() && row.title.contains(QStringView(kInspectionTitleMark))) {
      out.inspections.append(row);
      continue;
    }
    if (row.isWork() && !in.selecting) {
      const QList<int> &group = groups[row.title];
      if (group.size() >= 2) {
        // The group stands where its newest row was: for titles A, B, A the items are group A,
        // then B, and the third row is skipped because first() is 0. A title that occurs once
        // stays a plain row.
        if (group.first() != i) continue;
        DialogueSidebarItem item;
        item.kind = DialogueSidebarItemKind::businessGroup;
        item.row = row;
        for (int index : group) item.group.append(rows[index]);
        items.append(std::move(item));
        continue;
      }
    }
    DialogueSidebarItem item;
    item.row = row;
    items.append(std::move(item));
  }
  // 9: the assistant item.
  if (!out.inspections.isEmpty()) {
    bool hasAssistant = false;
    for (DialogueSidebarItem &item : items) {
      if (item.row.isAssistantMember()) {
        item.kind = DialogueSidebarItemKind::assistant;
        hasAssistant = true;
      }
    }
    // The search or the filter can leave the assistant conversation out while inspection rows
    // remain, and the placeholder then gives them an item to sit in. It goes to the front, where
    // the sort puts the real conversation.
    if (!hasAssistant) {
      DialogueSidebarItem placeholder;
      placeholder.kind = DialogueSidebarItemKind::assistant;
      placeholder.row.title = QString::fromUtf16(kAssistantTitle);
      items.prepend(std::move(placeholder));
    }
  }
  // 10: day labels and headers.
  for (int i = 0; i < items.size(); ++i) {
    const QDateTime &local = items[i].row.wallTime;
    const qint64 days = local.isValid() ? local.date().daysTo(today) : -1;
    items[i].dayLabel = days == 0 ? QStringLiteral("今天") : days == 1 ? QStringLiteral("昨天") : QStringLiteral("更早");
    items[i].header = !memberFilter && (i == 0 || items[i].dayLabel != items[i - 1].dayLabel);
  }
  // 11: presence ids.
  for (const DialogueSidebarRow &row : rows)
    if (row.member && row.member->peerUserId > 0) out.presenceIds.append(row.member->peerUserId);
  for (const DialogueSidebarRow &row : rows) {
    if (!row.contact) continue;
    const qint64 userId = dialogueContactUserId(*row.contact);
    if (userId > 0) out.presenceIds.append(userId);
  }
  // Moved only now because the presence loops above still read rows; the items hold their own
  // copies.
  out.rows = std::move(rows);
  out.items = std::move(items);
  return out;
}

}  // namespace veltro::work
