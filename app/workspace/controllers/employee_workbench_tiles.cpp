/*
 * Turns workbench JSON and task objects into what the tiles show: labels, tones, titles, action
 * lists and small card structs. The functions keep no state between calls apart from constant
 * lookup tables, so each result depends on the arguments alone. Raw rows are read mostly through
 * the tolerant helpers at the top, which turn missing or null values into empty ones, and the
 * functions below choose fallback texts for those. Objects are matched across lists by
 * records::dailyObjectKey, usually together with the business domain. dutyCard and deviceHistory
 * are the two larger assemblies, and each filters, orders and condenses several workbench lists
 * into one struct.
 */
#include "workspace/controllers/employee_workbench_tiles.h"

#include "workspace/controllers/employee_workbench_rows.h"

#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "work/models/enterprise_rows.h"
#include "records/enterprise_record_html.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include "foundation/text/shared_texts.h"

namespace veltro::workspace {

namespace {

// A missing key and a JSON null both read as an empty string, so callers test isEmpty() and cannot
// tell the two apart.
QString text(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// Only a real JSON true counts. A missing key, null, the number 1 or the string "true" all give
// false.
bool isTrue(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && value->is_boolean() && value->get<bool>();
}

// Anything but an array gives an empty list. Null items are dropped, while the order and
// duplicates of the others are kept.
QStringList textList(const Json &row, std::string_view key) {
  QStringList out;
  const Json *value = json::find(row, key);
  if (!value || !value->is_array()) return out;
  for (const Json &item : *value) {
    if (!item.is_null()) out << json::textOf(item);
  }
  return out;
}

// None stands for a state that groupOf does not know, which workStatus shows as unconfirmed
// instead of guessing a group.
enum class Group { Done, InProgress, Open, Cancelled, None };

// The match is exact and case-sensitive. A new state has to be added here first, because
// workStatus ignores even a supplied label while the group is None.
Group groupOf(const QString &state) {
  static const QHash<QString, Group> groups = {
      {QStringLiteral("closed"), Group::Done},           {QStringLiteral("completed"), Group::Done},
      {QStringLiteral("handling"), Group::InProgress},   {QStringLiteral("submitted"), Group::InProgress},
      {QStringLiteral("awaiting_review"), Group::InProgress}, {QStringLiteral("pending"), Group::Open},
      {QStringLiteral("draft"), Group::Open},            {QStringLiteral("reported"), Group::Open},
      {QStringLiteral("assigned"), Group::Open},         {QStringLiteral("waiting"), Group::Open},
      {QStringLiteral("returned"), Group::Open},         {QStringLiteral("needs_coordination"), Group::Open},
      {QStringLiteral("queued"), Group::Open},           {QStringLiteral("cancelled"), Group::Cancelled}};
  return groups.value(state, Group::None);
}

// Newest first by "occurredAt", else "updatedAt"; undated rows last (they are not newer than any).
void sortNewestFirst(QList<Json> &rows) {
  // The times are compared as the stored text and not parsed, so the order is chronological only
  // among values written in the same format.
  const auto when = [](const Json &row) {
    QString value = text(row, "occurredAt");
    if (value.isEmpty()) value = text(row, "updatedAt");
    return value;
  };
  // The sort is stable, so rows with equal times, and all undated rows, keep the order in which
  // they came in.
  std::stable_sort(rows.begin(), rows.end(), [&](const Json &a, const Json &b) {
    const QString left = when(a);
    const QString right = when(b);
    // When just one side is undated, a goes first only if b is the undated one. Two undated rows
    // compare as equal, as a strict ordering requires.
    if (left.isEmpty() != right.isEmpty()) return right.isEmpty();
    return left > right;
  });
}

// A file responsibility must also carry a positive whole number as objectId. With objectType
// "file", "12" passes, while "0", "abc" or a missing id fail, and the row is then treated like any
// other object.
bool isFileReference(const Json &responsibility) {
  if (text(responsibility, "objectType") != u"file") return false;
  bool ok = false;
  const qint64 id = text(responsibility, "objectId").toLongLong(&ok);
  return ok && id > 0;
}

}  // namespace

// --- Work status chip.

WorkStatus workStatus(const QString &state, bool overdue, const std::optional<QString> &label) {
  static const QHash<QString, QString> builtIn = {
      {QStringLiteral("completed"), kit::texts::done()},
      {QStringLiteral("pending"), QStringLiteral("未完成")},
      {QStringLiteral("handling"), kit::texts::processing()},
      {QStringLiteral("submitted"), QStringLiteral("已提交 · 待审核")},
      {QStringLiteral("awaiting_review"), QStringLiteral("已提交 · 待审核")},
      {QStringLiteral("cancelled"), kit::texts::cancelled()}};
  // The group decides both the tone and whether overdue matters. The text is picked in this order:
  // unknown state, supplied label, built-in label, general text. For example "queued" has no
  // built-in text and reads 未完成 through its Open group.
  const Group group = groupOf(state);
  WorkStatus out;
  if (group == Group::None) {
    out.label = QStringLiteral("状态待确认");
  } else if (label && !label->isEmpty()) {
    out.label = *label;
  } else if (builtIn.contains(state)) {
    out.label = builtIn.value(state);
  } else {
    out.label = group == Group::Open ? QStringLiteral("未完成") : QStringLiteral("状态待确认");
  }
  // Finished, cancelled and unknown states ignore the overdue flag. "pending" with overdue gives
  // "逾期 · 未完成" and the Overdue tone, whereas "completed" with overdue keeps its plain label and
  // the Done tone.
  const bool late = overdue && (group == Group::Open || group == Group::InProgress);
  if (late) out.label = QStringLiteral("逾期 · ") + out.label;
  if (group == Group::Done) {
    out.tone = WorkStatusTone::Done;
  } else if (group == Group::Cancelled) {
    // Late is tested before the two active groups, because a late item still belongs to InProgress
    // or Open and would otherwise get that tone.
    out.tone = WorkStatusTone::Cancelled;
  } else if (late) {
    out.tone = WorkStatusTone::Overdue;
  } else if (group == Group::InProgress) {
    out.tone = WorkStatusTone::InProgress;
  } else if (group == Group::Open) {
    out.tone = WorkStatusTone::Open;
  } else {
    out.tone = WorkStatusTone::Muted;
  }
  return out;
}

// Tones without a colour of their own end in the default branch, so a tone added to the enum also
// yields no colour until it gets a case here.
std::optional<quint32> workStatusColour(WorkStatusTone tone) {
  switch (tone) {
    case WorkStatusTone::Done:
      return 0xFF176B39;
    case WorkStatusTone::InProgress:
      return 0xFF0B57D0;
    case WorkStatusTone::Open:
      return 0xFF895200;
    default:
      return std::nullopt;
  }
}

// --- Routine task tiles.

QString routineDisplayTitle(const work::EnterpriseRoutineTask &task) {
  // The prefix is removed only when it matches the task's own object name and separator. Title
  // "1号泵 · 巡检" with object "1号泵" becomes "巡检", and with any other object it stays whole.
  const QString title = task.title();
  const QString object = task.objectName();
  const QString prefix = object + QStringLiteral(" · ");
  if (!object.isEmpty() && title.startsWith(prefix)) return title.mid(prefix.size());
  return title;
}

// A completed task opens even when it can no longer be filled. Any other task needs canFill and no
// unavailable reason.
bool routineOpenable(const work::EnterpriseRoutineTask &task) {
  if (task.state() == u"completed") return true;
  return task.canFill() && !task.unavailableReason();
}

// Both the ASCII and the full-width slash separate. " 班长 / 操作工／" gives 班长 and 操作工, since the empty
// piece after the last slash is dropped.
QStringList routinePositionLabels(const QString &positionName) {
  static const QRegularExpression separator(QStringLiteral("[/／]"));
  QStringList out;
  for (const QString &segment : positionName.split(separator)) {
    const QString trimmed = segment.trimmed();
    if (!trimmed.isEmpty()) out << trimmed;
  }
  return out;
}

// Both the server's flag and the clock must agree. A task without a readable "dueAt" or period end
// is not overdue, and neither is one due exactly at now.
bool routineOverdueNow(const work::EnterpriseRoutineTask &task, const QDateTime &now) {
  if (!task.overdue()) return false;
  std::optional<QDateTime> due = work::dateTimeOf(json::find(task.data(), "dueAt"));
  if (!due) due = task.periodEnd();
  return due && *due < now;
}

// A filter value not listed here gets the title for all tasks.
QString todayTasksTitle(const QString &filter) {
  if (filter == u"maintenance") return QStringLiteral("维护保养");
  if (filter == u"pending") return QStringLiteral("未完成任务");
  if (filter == u"completed") return QStringLiteral("已完成任务");
  return QStringLiteral("全部任务");
}

QString todayTasksEmptyText(const QString &filter) {
  return filter == u"maintenance" ? QStringLiteral("当前没有维护保养提醒") : QStringLiteral("当前筛选没有任务");
}

// Both ids are turned into text by json::textOf before they are compared. A row without an
// entryId, or one whose entry is not in the workbench, gives none.
std::optional<Json> todayMaintenanceEntry(const work::EnterpriseWorkbench &workbench, const Json &row) {
  const Json *entryId = json::find(row, "entryId");
  if (!entryId || entryId->is_null()) return std::nullopt;
  const QString wanted = json::textOf(*entryId);
  for (const Json &entry : workbench.businessEntries()) {
    if (text(entry, "id") == wanted) return entry;
  }
  return std::nullopt;
}

// --- Record tiles and cases.

bool recordHidePending(const work::EnterpriseWorkbench &workbench, const Json &record) {
  // The kind is checked along with the id, because a request for another kind of resource may
  // carry the same id. Requests in any state other than pending do not count.
  const QString id = text(record, "id");
  for (const Json &request : workbench.resourceRequests()) {
    if (text(request, "resourceKind") == u"records" && text(request, "resourceId") == id &&
        text(request, "state") == u"pending") {
      return true;
    }
  }
  return false;
}

std::optional<QString> recordTileNote(const Json &record) {
  // Only one note is shown, and the order sets its priority: a draft that also has an abnormality
  // reads as a draft, and an automatic state hides both.
  if (std::optional<QString> automatic = records::automaticRecordStateLabel(&record)) return automatic;
  if (text(record, "status") == u"draft") return QStringLiteral("草稿 · 可续填");
  if (isTrue(record, "hasAbnormality")) return QStringLiteral("含异常记录");
  return std::nullopt;
}

QList<work::EnterpriseCase> uniqueOpenCases(const QList<work::EnterpriseCase> &cases) {
  QList<work::EnterpriseCase> out;
  // Maps an id to its index in out. Indexes stay valid when out grows, which pointers to its items
  // would not.
  QHash<QString, qsizetype> placed;
  for (const work::EnterpriseCase &item : cases) {
    const QString state = item.state();
    // Finished copies are skipped before the id is looked up, so a closed copy neither replaces
    // nor removes an open copy of the same case.
    if (state == u"closed" || state == u"cancelled") continue;
    const QString id = item.id();
    if (id.isEmpty()) {
      out.append(item);
      continue;
    }
    const auto at = placed.constFind(id);
    if (at != placed.constEnd()) {
      // The newer copy takes over the old position. Open cases A, B, A2, where A2 repeats the id
      // of A, give A2, B.
      out[*at] = item;
      continue;
    }
    placed.insert(id, out.size());
    out.append(item);
  }
  return out;
}

// The numbers are the to-do filter's values. For 0 the reviews are appended after the tasks, so a
// case found in both keeps its place among the tasks but shows the review copy. Filter 5 returns
// the reported cases as they are, with finished ones and repeated ids included. Any other value
// gives an empty list.
QList<work::EnterpriseCase> personalCases(const work::EnterpriseWorkbench &workbench, int todoFilter) {
  switch (todoFilter) {
    case 0:
      return uniqueOpenCases(workbench.myTasks() + workbench.myReviews());
    case 3:
      return uniqueOpenCases(workbench.myTasks());
    case 4:
      return uniqueOpenCases(workbench.myReviews());
    case 5:
      return workbench.reported();
    default:
      return {};
  }
}

// --- Responsibility tiles.

QString businessLabel(const QString &business) {
  static const QHash<QString, QString> labels = {
      {QStringLiteral("permits"), QStringLiteral("环保手续")},    {QStringLiteral("layout"), QStringLiteral("平面布置图")},
      {QStringLiteral("facilities"), QStringLiteral("环保设施")}, {QStringLiteral("operations"), QStringLiteral("运维管理")},
      {QStringLiteral("monitoring"), QStringLiteral("环境检测")}, {QStringLiteral("waste"), QStringLiteral("固废管理")},
      {QStringLiteral("disclosure"), QStringLiteral("信息公开")}};
  // An unknown business is returned as its raw key, which is why dutyCard checks its own list of
  // known keys before using this as a title.
  return labels.value(business, business);
}

std::optional<QString> providedResponsibilityFileName(const Json &responsibility) {
  const QString id = text(responsibility, "objectId");
  // The keys are tried from the most specific name to the most general one, and the first usable
  // value wins.
  for (const char *key : {"originalName", "fileName", "name", "objectName"}) {
    const QString value = text(responsibility, key).trimmed();
    // A name that merely repeats the id is no real file name. For objectId 42, both "42" and "原件
    // #42" are passed over and the next key is tried.
    if (value.isEmpty() || value == id || value == QStringLiteral("原件 #") + id) continue;
    return value;
  }
  return std::nullopt;
}

QString responsibilityTitle(const Json &responsibility, const archive::ArchiveMaterial *cached, bool resolving) {
  // Objects that are not files show their own name, then their id, then a general text. The cached
  // material and the resolving flag play no part for them.
  if (!isFileReference(responsibility)) {
    for (const char *key : {"objectName", "name", "objectId"}) {
      const QString value = text(responsibility, key);
      if (!value.isEmpty()) return value;
    }
    return QStringLiteral("业务责任");
  }
  // A cached material outranks the names in the responsibility row. Its displayName is used when
  // originalName is blank.
  if (cached) {
    const QString original = cached->originalName.trimmed();
    return original.isEmpty() ? cached->displayName : original;
  }
  if (std::optional<QString> provided = providedResponsibilityFileName(responsibility)) return *provided;
  // Reached only when neither source has a name. The resolving flag just chooses between a text
  // for a lookup still running and one for a name that was not obtained.
  return resolving ? QStringLiteral("正在读取原件名称") : QStringLiteral("原件名称未取得");
}

QString responsibilitySubtitle(const Json &responsibility, const QString &title) {
  QStringList kept;
  const QString trimmedTitle = title.trimmed();
  for (const QString &value : {businessLabel(text(responsibility, "business")), text(responsibility, "positionName")}) {
    const QString trimmed = value.trimmed();
    // Values are compared after trimming, so a position differing from the title only by outer
    // spaces is still left out. If nothing remains, the subtitle is empty.
    if (trimmed.isEmpty() || trimmed == trimmedTitle || kept.contains(trimmed)) continue;
    kept << trimmed;
  }
  return kept.join(QStringLiteral(" · "));
}

QList<Json> objectGaps(const work::EnterpriseWorkbench &workbench, const Json &responsibility) {
  QList<Json> out;
  // Object key and business must both match, because the same object can have duties under several
  // businesses.
  const QString key = records::dailyObjectKey(responsibility);
  const QString business = text(responsibility, "business");
  for (const Json &gap : workbench.configurationGaps()) {
    if (records::dailyObjectKey(gap) != key || text(gap, "domain") != business) continue;
    // Gaps that list the "configure" action are left out, so the result holds only gaps for which
    // that action is not offered.
    if (textList(gap, "allowedActions").contains(QStringLiteral("configure"))) continue;
    out << gap;
  }
  return out;
}

QString gapOwners(const work::EnterpriseWorkbench &workbench, const Json &gap) {
  // The list needs a name of its own, since the set is built from a begin and end iterator that
  // must belong to the same container.
  const QStringList ownerList = textList(gap, "configurationOwnerMemberIds");
  const QSet<QString> owners(ownerList.begin(), ownerList.end());
  QStringList names;
  // Names appear in the order of the participants, not of the owner ids. Owners who are not
  // participants or have no name are skipped, and two owners with the same name are listed once.
  for (const Json &participant : workbench.participants()) {
    if (!owners.contains(text(participant, "memberId"))) continue;
    const QString name = text(participant, "name");
    if (!name.isEmpty() && !names.contains(name)) names << name;
  }
  if (names.isEmpty()) return QStringLiteral("设置负责人信息待完善");
  return QStringLiteral("联系设置负责人：") + names.join(QStringLiteral("、"));
}

QString gapLine(const work::EnterpriseWorkbench &workbench, const Json &gap) {
  // A gap without a message still yields a full line, with a general text before the owners.
  QString message = text(gap, "message");
  if (message.isEmpty()) message = QStringLiteral("任务设置待完善");
  return message + QStringLiteral(" · ") + gapOwners(workbench, gap);
}

// The verb must match exactly. A responsibility without a permissions array grants nothing.
bool hasPermission(const Json &responsibility, const QString &verb) {
  return textList(responsibility, "permissions").contains(verb);
}

QList<ResponsibilityAction> responsibilityActions(const work::EnterpriseWorkbench &workbench, const Json &responsibility,
                                                  bool failed) {
  // The order of insertion is the order of the buttons. ViewBusiness is added without a condition,
  // so the list is never empty.
  QList<ResponsibilityAction> out;
  const bool file = isFileReference(responsibility);
  if (file) {
    out << ResponsibilityAction::ViewFile;
    // The retry sits inside the file branch, so failed has no effect on other objects.
    if (failed) out << ResponsibilityAction::RetryName;
  }
  const QString business = text(responsibility, "business");
  // Filling needs three things at once: a business object, the workbench's own permission for the
  // business, and the "fill" permission on this responsibility.
  if (records::enterpriseIsBusinessObject(responsibility) &&
      records::enterpriseCanBusinessAction(workbench, business, QStringLiteral("fill")) &&
      hasPermission(responsibility, QStringLiteral("fill"))) {
    out << ResponsibilityAction::Fill;
  }
  // Maintain and Report are meant for single devices under operations, so files and duties
  // covering the whole enterprise are excluded. Each then depends only on its own verb in the
  // responsibility's permissions.
  const bool device = business == u"operations" && records::dailyObjectType(responsibility) != u"enterprise" && !file;
  if (device && hasPermission(responsibility, QStringLiteral("fill"))) out << ResponsibilityAction::Maintain;
  if (device && hasPermission(responsibility, QStringLiteral("initiate"))) out << ResponsibilityAction::Report;
  out << ResponsibilityAction::ViewBusiness;
  return out;
}

// --- Business duty cards.

QString dutyEntryTitle(const Json &entry) {
  // The entry's own title wins, then the name of its kind, then a general text for kinds not
  // listed.
  const QString title = text(entry, "title");
  if (!title.isEmpty()) return title;
  static const QHash<QString, QString> kinds = {
      {QStringLiteral("monitoring_plan"), QStringLiteral("监测方案")},
      {QStringLiteral("monitoring_report"), QStringLiteral("检测报告")},
      {QStringLiteral("waste_plan"), QStringLiteral("年度固废管理计划")},
      {QStringLiteral("waste_storage"), QStringLiteral("贮存场所资料")},
      {QStringLiteral("waste_agreement"), QStringLiteral("处置协议与资质")},
      {QStringLiteral("waste_movement"), QStringLiteral("固废出入库／处置")},
      {QStringLiteral("waste_opening"), QStringLiteral("年度期初结存")},
      {QStringLiteral("disclosure_item"), QStringLiteral("信息公开事项")},
      {QStringLiteral("maintenance"), QStringLiteral("维护保养")}};
  return kinds.value(text(entry, "kind"), QStringLiteral("业务条目"));
}

QString dutyEntryStateLabel(const QString &state) {
  static const QHash<QString, QString> labels = {
      {QStringLiteral("draft"), QStringLiteral("待完善")},
      {QStringLiteral("failed"), QStringLiteral("待处理")},
      {QStringLiteral("available_not_provided"), QStringLiteral("已有资料，待补充")},
      {QStringLiteral("checked"), QStringLiteral("已核对")},
      {QStringLiteral("submitted"), QStringLiteral("已提交")},
      {QStringLiteral("published"), QStringLiteral("已公开")},
      {QStringLiteral("not_applicable"), QStringLiteral("不适用")}};
  // An unknown state gives an empty string and not the raw key.
  return labels.value(state);
}

bool entryRevisable(const Json &entry) { return isTrue(entry, "canRevise"); }

// The state alone is not enough: a draft that the user may not revise is not pending for them, and
// dutyCard does not move it to the front.
bool entryPendingCompletion(const Json &entry) {
  const QString state = text(entry, "state");
  return entryRevisable(entry) && (state == u"draft" || state == u"failed" || state == u"available_not_provided");
}

DutyCard dutyCard(const work::EnterpriseWorkbench &workbench, const QString &business, const QList<int> &positions) {
  DutyCard card;
  card.business = business;
  static const QStringList known = {QStringLiteral("permits"),    QStringLiteral("layout"), QStringLiteral("facilities"),
                                    QStringLiteral("operations"), QStringLiteral("monitoring"), QStringLiteral("waste"),
                                    QStringLiteral("disclosure")};
  // A business outside the known list gets a general title, so its raw key does not reach the
  // card.
  card.title = known.contains(business) ? businessLabel(business) : QStringLiteral("业务职责");
  const QList<Json> all = workbench.responsibilities();
  QList<Json> duties;
  for (int position : positions) {
    // Positions are indexes into workbench.responsibilities(), and those outside it are skipped.
    // From here on card.responsibilities, duties and card.fillable run in parallel, one item per
    // accepted position.
    if (position < 0 || position >= all.size()) continue;
    card.responsibilities << position;
    duties << all.at(position);
  }
  const bool mayFill = records::enterpriseCanBusinessAction(workbench, business, QStringLiteral("fill"));
  QList<int> fillable;
  for (int i = 0; i < duties.size(); ++i) {
    const bool can = mayFill && hasPermission(duties.at(i), QStringLiteral("fill"));
    card.fillable << can;
    if (can) fillable << card.responsibilities.at(i);
  }
  // Holds the workbench position, not the index within the card. With positions 2 and 4, of which
  // only 4 can be filled, the value is 4. With none or several fillable it stays unset.
  if (fillable.size() == 1) card.singleFillable = fillable.first();
  // One duty for the whole enterprise widens the card to every row of the business. Otherwise only
  // rows about the objects of its duties count.
  bool wholeEnterprise = false;
  QSet<QString> keys;
  for (const Json &duty : duties) {
    if (records::dailyObjectType(duty) == u"enterprise") wholeEnterprise = true;
    keys.insert(records::dailyObjectKey(duty));
  }
  const auto concerns = [&](const Json &row) {
    return text(row, "domain") == business && (wholeEnterprise || keys.contains(records::dailyObjectKey(row)));
  };
  QList<Json> recordsOfCard;
  for (const Json &record : workbench.recentRecords()) {
    if (concerns(record)) recordsOfCard << record;
  }
  sortNewestFirst(recordsOfCard);
  // If no record has a time, this is the first matching one in the workbench's order.
  if (!recordsOfCard.isEmpty()) card.latestRecord = recordsOfCard.first();
  QList<Json> entries;
  for (const Json &entry : workbench.businessEntries()) {
    if (concerns(entry)) entries << entry;
  }
  card.hasEntries = !entries.isEmpty();
  sortNewestFirst(entries);
  // Partitioning after the sort, and stably, keeps both halves newest first. Entries newest to
  // oldest as checked, draft, checked, failed, with the draft and the failed one revisable, become
  // draft, failed, checked, checked, and the last one is cut by the limit of three.
  std::stable_partition(entries.begin(), entries.end(), [](const Json &entry) { return entryPendingCompletion(entry); });
  QSet<QString> seen;
  for (const Json &entry : entries) {
    const QString id = text(entry, "id");
    // Only real ids merge; id-less entries are different entries.
    if (!id.isEmpty()) {
      // The first copy of an id wins here, unlike in uniqueOpenCases, so the pending or newer copy
      // is the one shown.
      if (seen.contains(id)) continue;
      seen.insert(id);
    }
    card.entries << entry;
    if (card.entries.size() == 3) break;
  }
  return card;
}

// --- Device history block.

DeviceHistory deviceHistory(const work::EnterpriseWorkbench &workbench, const QList<Json> &facts, const QString &key,
                            const QDateTime &nowUtc) {
  // Filled in three independent steps: the source from the facts, the summary from the newest
  // record, and the reminders. A device without records keeps its empty texts but can still have
  // reminders.
  DeviceHistory out;
  int sameKey = 0;
  const Json *fact = nullptr;
  for (const Json &row : facts) {
    if (records::dailyObjectKey(row) != key) continue;
    ++sameKey;
    fact = &row;
  }
  // With no fact or several for the key the source is not clear, so automaticSource stays false.
  if (sameKey == 1) {
    const QString mode = text(*fact, "sourceMode");
    out.automaticSource = mode == u"automatic" || mode == u"mixed";
  }
  // The newest submitted operating record of the device; an unreadable time counts as the earliest.
  const auto when = [](const Json &row) {
    return work::dateTimeOf(json::find(row, "occurredAt")).value_or(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
  };
  for (const Json &record : workbench.recordsForBrowsing()) {
    if (text(record, "domain") != u"operations" || text(record, "status") != u"submitted" ||
        records::dailyObjectKey(record) != key) {
      continue;
    }
    // The strict comparison keeps the first record found when two have the same time.
    if (!out.latestRecord || when(record) > when(*out.latestRecord)) out.latestRecord = record;
  }
  if (out.latestRecord) {
    const Json &record = *out.latestRecord;
    // Points into out.latestRecord, so that record must not be replaced while the summary is being
    // built.
    const Json *state = nullptr;
    const Json *snapshot = json::find(record, "formSnapshot");
    const Json *fields = snapshot && snapshot->is_object() ? json::find(*snapshot, "fields") : nullptr;
    if (fields && fields->is_array()) {
      for (const Json &field : *fields) {
        if (!field.is_object()) continue;
        QString fieldKey = text(field, "key");
        if (fieldKey.isEmpty()) fieldKey = text(field, "id");
        // The first field whose key, or id when the key is empty, is "condition" or "state"
        // supplies the summary. Fields that are not objects are ignored.
        if (fieldKey == u"condition" || fieldKey == u"state") {
          state = &field;
          break;
        }
      }
    }
    // Stays an empty object when nothing usable is stored, so the reads below give empty texts and
    // end in their fallbacks.
    Json value = Json::object();
    if (state) {
      QString fieldKey = text(*state, "key");
      if (fieldKey.isEmpty()) fieldKey = text(*state, "id");
      const Json *values = json::find(record, "values");
      const Json *stored = values && values->is_object() ? json::find(*values, fieldKey.toStdString()) : nullptr;
      if (stored && stored->is_object()) value = *stored;
    }
    if (!state) {
      out.summary = isTrue(record, "hasAbnormality") ? QStringLiteral("含异常记录") : QStringLiteral("已提交");
    } else {
      QString label = text(*state, "label");
      if (label.isEmpty()) label = QStringLiteral("运行情况");
      const QString shown = text(value, "value").trimmed();
      // Label "运行情况" with value "正常" gives "运行情况：正常", and a blank value gives "运行情况未记录".
      out.summary = shown.isEmpty() ? label + QStringLiteral("未记录") : label + QStringLiteral("：") + shown;
      if (isTrue(record, "hasAbnormality")) out.summary += QStringLiteral(" · 含异常记录");
    }
    const Json *valueTime = json::find(value, "occurredAt");
    // The time of the value itself is preferred, since it may differ from the time of the record
    // that contains it.
    out.recordTime = records::enterpriseDate(valueTime && !valueTime->is_null() ? valueTime : json::find(record, "occurredAt"));
    const QString source = text(value, "source");
    out.sourceLabel = source == u"manual"      ? QStringLiteral("手工填报")
                      : source == u"automatic" ? QStringLiteral("自动采集记录")
                                               : QStringLiteral("来源未记录");
  }
  for (const Json &reminder : workbench.maintenanceReminders()) {
    const std::optional<Json> entry = maintenanceEntry(workbench, reminder);
    if (!entry || records::dailyObjectKey(*entry) != key) continue;
    const QString date = records::enterpriseDatePart(records::enterpriseDate(json::find(reminder, "dueAt")));
    // A reminder without a valid due date is dropped, even if its entry belongs to the device.
    if (!QDate::fromString(date, Qt::ISODate).isValid()) continue;
    out.reminders.append({text(*entry, "id"), *entry, maintenanceDue(json::find(reminder, "dueAt"), nowUtc)});
  }
  return out;
}

}  // namespace veltro::workspace
