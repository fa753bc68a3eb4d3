/*
 * Turns the host's records into a filtered, sorted and optionally grouped list, and keeps a
 * selection beside it. setRecords() builds one entry per record and a sorted index list;
 * recompute() walks that list through the filters into m_shown, and groups() divides m_shown on
 * request. These lists hold indexes into m_entries, so they have to be rebuilt whenever the
 * entries are. Setters that affect filtering end in recompute(), which signals, while the other
 * view setters only signal. The selection lives by id, apart from the filters.
 */
#include "records/controllers/record_browser_state.h"

#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"
#include "records/enterprise_record_html.h"

#include <QRegularExpression>
#include <algorithm>
#include "foundation/text/shared_texts.h"

namespace veltro::records {

namespace {

QString text(const Json &record, const char *key) {
  const Json *value = json::find(record, key);
  if (value == nullptr || value->is_null()) return {};
  return json::textOf(*value);
}

const Json *map(const Json &record, const char *key) {
  const Json *value = json::find(record, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

bool isTrue(const Json &record, const char *key) {
  const Json *value = json::find(record, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Runs a reader of the record model; a record it cannot read gets the fallback.
template <typename F, typename T>
auto tolerant(F reader, T fallback) -> decltype(reader()) {
  // Only std::exception is absorbed, so one unreadable field costs its own fallback and not the
  // whole entry. The fallback must convert to the reader's return type, which fixes the result.
  try {
    return reader();
  } catch (const std::exception &) {
    return fallback;
  }
}

QString statusLabel(const QString &status) {
  if (status == u"draft") return QStringLiteral("草稿");
  if (status == u"submitted") return QStringLiteral("已提交");
  if (status == u"approved") return QStringLiteral("已审核");
  if (status == u"completed" || status == u"closed") return kit::texts::done();
  if (status == u"cancelled") return kit::texts::cancelled();
  return QStringLiteral("已记录");
}

QString groupTitleOf(const Json &record, const QString &title) {
  QStringList parts;
  const Json *snapshot = map(record, "objectSnapshot");
  const auto add = [&parts](const QString &candidate) {
    // The duplicate check keeps a name from standing twice: outletName "A" with objectName "A"
    // gives "A", not "A · A".
    if (!candidate.isEmpty() && !parts.contains(candidate)) parts.append(candidate);
  };
  if (snapshot) {
    QString outlet = text(*snapshot, "outletName");
    if (outlet.isEmpty()) outlet = text(*snapshot, "outletCode");
    add(outlet);
  }
  QString object = text(record, "objectName");
  if (object.isEmpty() && snapshot) object = text(*snapshot, "name");
  add(object);
  if (!parts.isEmpty()) return parts.join(QStringLiteral(" · "));
  // With neither an outlet nor an object name, the title without its ending serves: "1号泵运行日报表"
  // becomes "1号泵".
  static const QRegularExpression kSuffix(QStringLiteral("运行(日报|记录)表?$"));
  QString plain = title;
  return plain.remove(kSuffix);
}

}  // namespace

RecordBrowserState::RecordBrowserState(QObject *parent) : QObject(parent) {}

RecordBrowserEntry RecordBrowserState::entryOf(const Json &record) {
  RecordBrowserEntry e;
  e.record = record;
  e.id = text(record, "id");
  e.recording = tolerant([&] { return work::enterpriseRecordIsRecording(record); }, false);
  e.unread = isTrue(record, "unread") && !e.recording;
  e.abnormal = isTrue(record, "hasAbnormality");
  e.outletRecord = text(record, "objectType") == u"outlet";
  const QString recordTitle = tolerant([&] { return work::enterpriseRecordTitle(record); }, QStringLiteral("运行记录"));
  e.title = tolerant([&] { return recordDatedTitle(record); }, QStringLiteral("｜") + recordTitle);
  e.summary = tolerant([&] { return enterpriseRecordPeriodSummary(record); }, QString());
  const bool generated = json::find(record, "generationKey") != nullptr;
  const std::optional<QString> automaticLabel = tolerant([&] { return automaticRecordStateLabel(&record); },
                                                         std::optional<QString>());
  if (automaticLabel) {
    QString label = *automaticLabel;
    const qsizetype at = label.indexOf(QStringLiteral("运行日报 · "));
    // The phrase is 7 characters long, four for the word plus space, dot and space, so "运行日报 ·
    // 记录中" becomes "记录中".
    if (at >= 0) label.remove(at, 7);
    e.stateText = label;
  } else {
    e.stateText = statusLabel(text(record, "status"));
  }
  if (e.abnormal) {
    e.tableState = QStringLiteral("含异常");
  } else if (generated) {
    if (e.recording) {
      e.tableState = QStringLiteral("记录中");
    } else if (tolerant([&] { return automaticRecordIsDaily(&record); }, false)) {
      e.tableState = QStringLiteral("已日结");
    } else {
      e.tableState = QStringLiteral("自动记录");
    }
  } else {
    e.tableState = QStringLiteral("已记录");
  }
  if (generated) {
    e.source = QStringLiteral("自动记录");
  } else {
    e.source = text(record, "actorName");
    if (e.source.isEmpty()) e.source = QStringLiteral("人工记录");
  }
  e.outlets = tolerant([&] { return recordOutlets(record); }, TextPairs());
  QStringList names;
  for (const auto &[id, name] : e.outlets) names.append(name);
  e.outletNames = names.join(QStringLiteral("、"));
  e.interval = tolerant([&] { return recordBusinessInterval(record); }, RecordInterval());
  QString objectId = text(record, "objectId");
  // A record without an object uses its own id, so such records do not fall together into one
  // group. The type prefix below keeps equal ids of different object types apart.
  if (json::find(record, "objectId") == nullptr || json::find(record, "objectId")->is_null()) objectId = e.id;
  e.groupKey = text(record, "objectType") + u':' + objectId;
  e.groupTitle = groupTitleOf(record, recordTitle);
  const Json *presentation = map(record, "documentPresentation");
  const Json *sortValue = presentation ? work::presentValue(*presentation, "periodStart") : nullptr;
  if (sortValue == nullptr) sortValue = work::presentValue(record, "periodStart");
  if (sortValue == nullptr) sortValue = work::presentValue(record, "occurredAt");
  // Without any of these dates the key is the word null; as text it is greater than a key that
  // begins with a digit, so such records come first in the descending order.
  e.sortKey = sortValue ? json::textOf(*sortValue) : QStringLiteral("null");
  const Json *occurred = json::find(record, "occurredAt");
  const QString occurredText = occurred && occurred->is_string() ? json::qstr(occurred->get_ref<const std::string &>())
                                                                 : (occurred && !occurred->is_null() ? json::textOf(*occurred) : QString());
  // Lower-cased here and in setQuery(), so a plain contains() ignores case. The parts are joined
  // by spaces, so a query can also match across two neighbours.
  e.searchText = (recordTitle + u' ' + text(record, "objectName") + u' ' + e.summary + u' ' + occurredText).toLower();
  return e;
}

// Selected ids are not compared with the new records; an id that is gone stays in selected(),
// while selectedRecords() skips it.
void RecordBrowserState::setRecords(const QList<Json> &records) {
  m_entries.clear();
  m_entries.reserve(records.size());
  for (const Json &record : records) m_entries.append(entryOf(record));
  // Indexes are sorted, not the entries: the keys 01, 03, 03 give m_sorted 1, 2, 0.
  m_sorted.resize(m_entries.size());
  for (int i = 0; i < int(m_entries.size()); ++i) m_sorted[i] = i;
  // Descending by the key as text; equal keys keep the host's order.
  std::stable_sort(m_sorted.begin(), m_sorted.end(),
                   [this](int a, int b) { return m_entries[a].sortKey > m_entries[b].sortKey; });
  recompute();
}

void RecordBrowserState::recompute() {
  m_shown.clear();
  m_unreadCount = 0;
  for (int index : std::as_const(m_sorted)) {
    const RecordBrowserEntry &e = m_entries[index];
    if (!m_showRecording && e.recording) continue;
    // With a range set, a record that lacks either end of its interval is left out before the
    // match is asked.
    if (m_range && !(e.interval.start && e.interval.end && recordMatchesDateRange(e.record, m_range))) continue;
    if (!m_outlets.isEmpty()) {
      bool any = false;
      // One shared outlet is enough; a record without outlets drops out as soon as this filter is
      // set.
      for (const auto &[id, name] : e.outlets) any = any || m_outlets.contains(id);
      if (!any) continue;
    }
    if (!m_lowerQuery.isEmpty() && !e.searchText.contains(m_lowerQuery)) continue;
    // Counted before the unread-only test, so unreadCount() follows the other filters but stays
    // the same when that switch flips.
    if (e.unread) ++m_unreadCount;
    if (m_unreadOnly && !e.unread) continue;
    m_shown.append(index);
  }
  Q_EMIT changed();
}

void RecordBrowserState::setQuery(const QString &query) {
  if (query == m_query) return;
  m_query = query;
  m_lowerQuery = query.toLower();
  recompute();
}

void RecordBrowserState::setSearchOpen(bool open) {
  if (open == m_searchOpen) return;
  m_searchOpen = open;
  Q_EMIT changed();
}

void RecordBrowserState::setShowRecording(bool show) {
  if (show == m_showRecording) return;
  m_showRecording = show;
  recompute();
}

void RecordBrowserState::setRange(std::optional<RecordDateRange> range) {
  if (range == m_range) return;
  m_range = range;
  recompute();
}

void RecordBrowserState::setOutlets(QSet<QString> outlets) {
  if (outlets == m_outlets) return;
  m_outlets = std::move(outlets);
  recompute();
}

void RecordBrowserState::clearFilters() {
  if (!m_range && m_outlets.isEmpty()) return;
  m_range.reset();
  m_outlets.clear();
  recompute();
}

void RecordBrowserState::setUnreadOnly(bool unreadOnly) {
  if (unreadOnly == m_unreadOnly) return;
  m_unreadOnly = unreadOnly;
  recompute();
}

void RecordBrowserState::setGrouped(bool grouped) {
  if (grouped == m_grouped) return;
  // m_shown does not depend on grouping, so no recompute is needed; groups() is built when asked.
  m_grouped = grouped;
  Q_EMIT changed();
}

void RecordBrowserState::setGroupExpanded(const QString &groupKey, bool expanded) {
  if (expanded == m_expanded.contains(groupKey)) return;
  if (expanded) {
    m_expanded.insert(groupKey);
  } else {
    m_expanded.remove(groupKey);
  }
  Q_EMIT changed();
}

void RecordBrowserState::toggle(const QString &id) {
  // QSet::remove() answers whether the id was there, which decides the direction. Set and list
  // must change together: the set answers isSelected(), the list keeps the order of choice.
  if (m_selectedSet.remove(id)) {
    m_selected.removeOne(id);
  } else {
    m_selectedSet.insert(id);
    m_selected.append(id);
  }
  Q_EMIT selectionChanged();
}

void RecordBrowserState::select(const QString &id) {
  if (m_selectedSet.contains(id)) return;
  m_selectedSet.insert(id);
  m_selected.append(id);
  Q_EMIT selectionChanged();
}

void RecordBrowserState::selectAllShown() {
  // One signal covers the whole batch, and none is sent when every shown id was already selected.
  // Ids hidden by the filters stay selected.
  bool added = false;
  for (int index : std::as_const(m_shown)) {
    const QString &id = m_entries[index].id;
    if (m_selectedSet.contains(id)) continue;
    m_selectedSet.insert(id);
    m_selected.append(id);
    added = true;
  }
  if (added) Q_EMIT selectionChanged();
}

void RecordBrowserState::clearSelection() {
  if (m_selected.isEmpty()) return;
  m_selected.clear();
  m_selectedSet.clear();
  Q_EMIT selectionChanged();
}

QList<Json> RecordBrowserState::selectedRecords() const {
  QList<Json> records;
  // Walks all entries and not m_shown, so selected records hidden by a filter are still returned.
  for (const RecordBrowserEntry &e : m_entries) {
    if (m_selectedSet.contains(e.id)) records.append(e.record);
  }
  return records;
}

QList<RecordBrowserGroup> RecordBrowserState::groups() const {
  QList<RecordBrowserGroup> groups;
  QHash<QString, qsizetype> at;
  for (int index : m_shown) {
    const RecordBrowserEntry &e = m_entries[index];
    auto found = at.constFind(e.groupKey);
    if (found == at.constEnd()) {
      // The hash maps a key to its group's position, so size() must be read before the append.
      // Groups stand in order of first appearance and take the title of their first entry: keys A,
      // B, A give A with two entries, then B.
      found = at.insert(e.groupKey, groups.size());
      groups.append({e.groupKey, e.groupTitle, {}});
    }
    groups[*found].entries.append(index);
  }
  return groups;
}

QString RecordBrowserState::groupingLabel() const {
  // Counts all entries, not only the shown ones, so the label does not change with the filters.
  // The empty check below keeps 0 == 0 from reading as outlets only.
  qsizetype outlets = 0;
  for (const RecordBrowserEntry &e : m_entries) outlets += e.outletRecord ? 1 : 0;
  if (!m_entries.isEmpty() && outlets == m_entries.size()) return QStringLiteral("按排口分组");
  if (outlets > 0) return QStringLiteral("按排口/设备分组");
  return QStringLiteral("按设备分组");
}

QString RecordBrowserState::outletLabel() const {
  return m_outlets.isEmpty() ? QStringLiteral("全部排口") : QStringLiteral("%1个排口").arg(m_outlets.size());
}

TextPairs RecordBrowserState::allOutlets() const {
  TextPairs all;
  QHash<QString, qsizetype> at;
  for (const RecordBrowserEntry &e : m_entries) {
    for (const auto &[id, name] : e.outlets) {
      // The first appearance fixes the position while a later name overwrites: (1, A), (2, B), (1,
      // C) gives (1, C), (2, B).
      if (const auto found = at.constFind(id); found != at.constEnd()) {
        all[*found].second = name;
      } else {
        at.insert(id, all.size());
        all.append({id, name});
      }
    }
  }
  return all;
}

}  // namespace veltro::records
