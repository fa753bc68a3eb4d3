/*
 * Builds the searchable rows of the team board from the workbench: open or finished work, records
 * and period summaries. boardItems, boardRecords and boardPeriods each return a complete list
 * whose rows carry a prefixed key, one joined search text and the source JSON. boardPage then
 * filters such a list by the query and cuts out one page, so searching and paging need no
 * knowledge of the row kinds. EnterpriseRoutineScope first merges the two routine task lists by id
 * and then splits them by responsible user.
 */
#include "workspace/controllers/team_board_rows.h"

#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_case.h"
#include "work/models/enterprise_rows.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>

namespace veltro::workspace {

namespace {

QString text(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

bool listHas(const Json &row, std::string_view key, const char *wanted) {
  const Json *list = json::find(row, key);
  if (!list || !list->is_array()) return false;
  // The type is checked before get, which would throw for an item that is not a string.
  return std::any_of(list->begin(), list->end(), [wanted](const Json &item) { return item.is_string() && item.get<std::string>() == wanted; });
}

// One per non-empty id, a later copy in the first one's place; id-less items are each kept.
template <typename T>
QList<T> mergeById(const QList<T> &items) {
  QList<T> out;
  // Stores indexes into out, which stay valid as it grows. Ids a, b, a give two items: the second
  // a in first place, then b.
  QHash<QString, qsizetype> placed;
  for (const T &item : items) {
    const QString id = item.id();
    if (id.isEmpty()) {
      out.append(item);
      continue;
    }
    const auto at = placed.constFind(id);
    if (at != placed.constEnd()) {
      out[*at] = item;
    } else {
      placed.insert(id, out.size());
      out.append(item);
    }
  }
  return out;
}

// Every status other than "all" and "done" means open work. Cancelled items therefore appear only
// under "all".
bool accepts(const QString &status, const QString &state) {
  if (status == u"all") return true;
  if (status == u"done") return state == u"completed" || state == u"closed";
  return boardOpen(state);
}

bool teamAllowed(const work::EnterpriseWorkbench &workbench) {
  // Kept in a local because team points into it. A missing flag or one that is not a boolean
  // counts as not allowed.
  const Json capabilities = workbench.capabilities();
  const Json *team = json::find(capabilities, "canViewTeamWork");
  return team && team->is_boolean() && team->get<bool>();
}

QString joined(std::initializer_list<QString> segments) {
  QString out;
  bool first = true;
  for (const QString &segment : segments) {
    // Separators depend on position and not on content, so an empty segment still leaves its
    // space: "A", "", "B" gives two spaces between A and B.
    if (!first) out += QLatin1Char(' ');
    out += segment;
    first = false;
  }
  return out;
}

}  // namespace

// The overview list comes second, so its copy of a task replaces the one from routineTasks while
// keeping that one's place.
EnterpriseRoutineScope::EnterpriseRoutineScope(const work::EnterpriseWorkbench &workbench)
    : m_all(mergeById(workbench.routineTasks() + workbench.routineOverview())), m_userId(workbench.userId()) {}

QList<work::EnterpriseRoutineTask> EnterpriseRoutineScope::own() const {
  QList<work::EnterpriseRoutineTask> out;
  for (const work::EnterpriseRoutineTask &task : m_all) {
    if (task.responsibleUserId() == m_userId) out << task;
  }
  return out;
}

// Tasks of other users count only if they allow "fill_on_behalf". A task of someone else without
// it is in neither own() nor proxy(), only in the full list.
QList<work::EnterpriseRoutineTask> EnterpriseRoutineScope::proxy() const {
  QList<work::EnterpriseRoutineTask> out;
  for (const work::EnterpriseRoutineTask &task : m_all) {
    if (task.responsibleUserId() != m_userId && task.allows(QStringLiteral("fill_on_behalf"))) out << task;
  }
  return out;
}

// Defined by exclusion, so an unknown or empty state counts as open and stays visible.
bool boardOpen(const QString &state) { return state != u"completed" && state != u"closed" && state != u"cancelled"; }

QList<BoardRow> boardItems(const work::EnterpriseWorkbench &workbench, const QString &scope, const QString &status) {
  QList<BoardRow> rows;
  const EnterpriseRoutineScope routine(workbench);
  // Any scope other than "proxy" and "own" takes all tasks.
  const QList<work::EnterpriseRoutineTask> tasks =
      scope == u"proxy" ? routine.proxy() : scope == u"own" ? routine.own() : routine.allTasks();
  for (const work::EnterpriseRoutineTask &task : tasks) {
    if (!accepts(status, task.state())) continue;
    // A lower rank sorts first. Overdue is tested before draft, so an overdue draft gets 0 and not
    // 1.
    const int rank = task.overdue() ? 0 : task.state() == u"draft" ? 1 : 2;
    rows.append({BoardRowKind::Routine, QStringLiteral("routine-") + task.id(),
                 joined({task.title(), task.objectName(), task.responsibleName(), task.positionName()}), rank, task.data()});
  }
  QList<work::EnterpriseCase> cases;
  if (scope == u"own") {
    // A case that is both a task and a review of the user appears once, with the review's copy.
    // The proxy scope has no cases at all.
    cases = mergeById(workbench.myTasks() + workbench.myReviews());
  } else if (scope != u"proxy") {
    cases = workbench.cases();
  }
  for (const work::EnterpriseCase &item : cases) {
    if (!accepts(status, item.state())) continue;
    QString object = item.objectName();
    if (object.isEmpty()) object = text(item.data(), "objectId");
    QString label = item.statusLabel();
    if (label.isEmpty()) label = item.state();
    // Submitted cases share rank 0 with overdue tasks, and the rest get 2 like ordinary tasks.
    rows.append({BoardRowKind::Case, QStringLiteral("case-") + item.id(), joined({item.title(), object, label}),
                 item.state() == u"submitted" ? 0 : 2, item.data()});
  }
  if (scope != u"proxy") {
    for (const Json &request : workbench.resourceRequests()) {
      // Outside the team scope only requests that the user may confirm are listed.
      if (scope != u"team" && !listHas(request, "allowedActions", "confirm_resource_hide")) continue;
      const QString raw = text(request, "state");
      // Every state but pending and cancelled is folded into closed, so that accepts() files
      // decided requests under "done". Without this a state it does not know would count as open.
      const QString state = raw == u"pending" || raw == u"cancelled" ? raw : QStringLiteral("closed");
      if (!accepts(status, state)) continue;
      rows.append({BoardRowKind::Request, QStringLiteral("request-") + text(request, "id"),
                   joined({text(request, "title"), text(request, "reporterName")}), 2, request});
    }
  }
  // The stable sort keeps tasks before cases before requests within the same rank.
  std::stable_sort(rows.begin(), rows.end(), [](const BoardRow &a, const BoardRow &b) { return a.rank < b.rank; });
  return rows;
}

QList<BoardRow> boardRecords(const work::EnterpriseWorkbench &workbench) {
  // Decides both parts of the list: with the team capability all recent records and maintenance
  // entries, without it only the user's signed records and the entries they performed.
  const bool team = teamAllowed(workbench);
  QList<BoardRow> rows;
  const auto recordRow = [&workbench](const Json &row, bool maintenance) {
    // The flag is part of the key because a record and a business entry may have the same id: id 5
    // gives "record-false-5" and "record-true-5".
    return BoardRow{BoardRowKind::Record,
                    QStringLiteral("record-%1-").arg(maintenance ? QStringLiteral("true") : QStringLiteral("false")) + text(row, "id"),
                    joined({work::enterpriseRecordTitle(row), records::enterpriseObjectName(workbench, row), text(row, "actorName")}),
                    2, row, maintenance};
  };
  for (const Json &record : team ? workbench.recentRecords() : workbench.mySignedRecords()) rows << recordRow(record, false);
  const QString user = QString::number(workbench.userId());
  for (const Json &entry : workbench.businessEntries()) {
    if (text(entry, "kind") != u"maintenance" || text(entry, "domain") != u"operations") continue;
    if (!team) {
      const Json *fields = json::find(entry, "fields");
      QString performer = text(entry, "performedByUserId");
      // The performer may be stored on the entry or inside its fields, and the entry's own value
      // wins. An entry without a performer is left out for users without the team capability.
      if (performer.isEmpty() && fields && fields->is_object()) performer = text(*fields, "performedByUserId");
      if (performer != user) continue;
    }
    rows << recordRow(entry, true);
  }
  // Newest first by the first time present; an unreadable one counts as 1970-01-01 local time.
  const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0));
  // Pairs each time with the row's index, so every time is parsed once and not again at each
  // comparison.
  QList<std::pair<QDateTime, qsizetype>> order;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    std::optional<QDateTime> when;
    for (const char *key : {"updatedAt", "occurredAt", "createdAt"}) {
      const Json *value = json::find(rows.at(i).row, key);
      if (!value || value->is_null()) continue;
      when = work::dateTimeOf(value);
      // The first key that is present decides, even if its value cannot be read. Such a row counts
      // as the epoch and sinks to the end, though a later key may hold a valid time.
      break;
    }
    order.append({when.value_or(epoch), i});
  }
  std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  QList<BoardRow> sorted;
  for (const auto &[when, at] : order) sorted << rows.at(at);
  return sorted;
}

QList<BoardRow> boardPeriods(const work::EnterpriseWorkbench &workbench) {
  QList<BoardRow> rows;
  for (const Json &period : workbench.periodSummaries()) {
    // Only periods of the operations domain are listed, in the order of the workbench.
    if (text(period, "domain") != u"operations") continue;
    rows.append({BoardRowKind::Period, QStringLiteral("period-") + text(period, "id"),
                 joined({records::enterpriseObjectName(workbench, period), text(period, "outletName"), text(period, "period")}), 2,
                 period});
  }
  return rows;
}

// A window exactly kBoardWideWidth wide already gets the larger page.
int boardPageSize(int windowWidth) { return windowWidth >= kBoardWideWidth ? 20 : 10; }

BoardPage boardPage(const QList<BoardRow> &rows, const QString &query, int page, int pageSize) {
  BoardPage out;
  const QString wanted = query.trimmed();
  // Guards the division below against a page size of zero or less.
  pageSize = std::max(1, pageSize);
  QList<qsizetype> kept;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (wanted.isEmpty() || rows.at(i).searchText.contains(wanted, Qt::CaseInsensitive)) kept << i;
  }
  // Counts the rows that match the query, not all rows and not those on the page.
  out.total = static_cast<int>(kept.size());
  out.lastPage = out.total == 0 ? 0 : (out.total - 1) / pageSize;
  // Pages count from zero, and a page past the end falls back to the last one. With 23 matches and
  // 10 per page, lastPage is 22 / 10 = 2, so page 5 becomes 2 and shows matches 20 to 22. Without
  // matches both stay 0 and the page is empty.
  out.page = std::clamp(page, 0, out.lastPage);
  for (qsizetype i = qsizetype(out.page) * pageSize; i < kept.size() && i < qsizetype(out.page + 1) * pageSize; ++i) {
    out.rows << rows.at(kept.at(i));
  }
  return out;
}

}  // namespace veltro::workspace
