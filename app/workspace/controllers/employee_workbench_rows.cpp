/*
 * Turns the workbench data and the "today" JSON document into rows a worker's screens can show:
 * devices with their duties, the tasks and current state of one device, a searchable to-do index
 * and a time-sorted record list. Results are built from the arguments alone, and functions that
 * depend on the clock take the time as a parameter. Devices, tasks and facts are joined by the
 * object key, so a device found by groupWorkerDevices is looked up by the same key in deviceTasks
 * and deviceCurrentState. Missing or malformed optional values mostly lead to empty text, nullopt
 * or a skipped row, while employeeTodayDocument throws on wrongly shaped lists.
 */
#include "workspace/controllers/employee_workbench_rows.h"

#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "work/models/enterprise_rows.h"
#include "workspace/controllers/employee_workbench_tiles.h"

#include <QHash>
#include <cmath>
#include <algorithm>
#include "foundation/text/shared_texts.h"

namespace veltro::workspace {

namespace {

// groupWorkerDevices uses this list to recognise duties that concern a device, so that one without
// a matching asset does not turn up among the general business duties.
const QStringList kDeviceTypes = {QStringLiteral("outlet"),  QStringLiteral("system"),  QStringLiteral("unit"),
                                  QStringLiteral("equipment"), QStringLiteral("process"), QStringLiteral("warehouse")};

// A missing key and a null both give an empty string, so callers can compare the result directly
// without testing for presence first.
QString text(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

QString taskKey(const Json &row) { return text(row, "objectType") + QLatin1Char(':') + text(row, "objectId"); }

// An empty query matches everything. Otherwise the query is used as given, with no trimming or
// case folding.
bool matches(const QString &haystack, const QString &query) { return query.isEmpty() || haystack.contains(query); }

// A null counts as absent, so a row with a null updatedAt and a valid createdAt is dated by
// createdAt. An invalid QDateTime means undated, which recordsListItems tests for when sorting.
QDateTime itemTime(const Json &row) {
  for (const char *key : {"updatedAt", "createdAt", "occurredAt"}) {
    const Json *value = json::find(row, key);
    if (!value || value->is_null()) continue;
    if (const std::optional<QDateTime> time = work::dateTimeOf(value)) return *time;
    // The first present key decides; an unparsable time sorts as undated.
    return {};
  }
  return {};
}

}  // namespace

// Missing and null lists pass; any other value that is not an array throws. The elements
// themselves are not checked, which is why later readers still filter out items that are not
// objects.
Json employeeTodayDocument(const Json &value) {
  Json document = work::enterpriseMap(value);
  for (const char *key : {"assets", "tasks", "records"}) {
    const Json *rows = json::find(document, key);
    if (rows && !rows->is_null() && !rows->is_array()) throw work::EnterpriseFormatError(QStringLiteral("业务对象格式不正确"));
  }
  return document;
}

// Applies the answer to a "mark as read" request to a copy of the rows, keeping their order and
// number. The revision must match as well as the id: an answer for revision 4 leaves a row already
// at revision 5 untouched, so newer content is not marked read by an older request.
QList<Json> readPatchedRows(const QList<Json> &rows, const Json &read) {
  const Json *id = json::find(read, "id");
  const Json *revision = json::find(read, "requestedRevision");
  const QString readId = id && !id->is_null() ? json::textOf(*id) : QString();
  QList<Json> out;
  out.reserve(rows.size());
  for (const Json &row : rows) {
    const Json *rowId = json::find(row, "id");
    const Json *rowRevision = json::find(row, "revision");
    // Ids are compared as text but revisions as JSON values, so a numeric 4 and the string "4" are
    // different revisions. A revision absent on either side never matches.
    const bool same = rowId && !rowId->is_null() && json::textOf(*rowId) == readId && rowRevision && revision &&
                      *rowRevision == *revision;
    if (!same) {
      out.append(row);
      continue;
    }
    Json patched = row;
    const Json *unread = json::find(read, "unread");
    const Json *readRevision = json::find(read, "readRevision");
    // A field absent from the answer is written as null instead of keeping the row's old value.
    patched["unread"] = unread ? *unread : Json();
    patched["readRevision"] = readRevision ? *readRevision : Json();
    out.append(std::move(patched));
  }
  return out;
}

// Only a positive whole number is accepted as a file id. For a file duty with any other id,
// groupWorkerDevices gets nullopt and handles it like an ordinary duty.
std::optional<qint64> responsibilityFileId(const Json &responsibility) {
  if (text(responsibility, "objectType") != u"file") return std::nullopt;
  const std::optional<qint64> id = json::parseWholeNumber(text(responsibility, "objectId"));
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

// Duties and references are stored as indexes into responsibilities, so the result is meaningful
// only together with that same list in the same order. The hashes hold list positions, not
// pointers, because the lists may reallocate while they grow.
WorkerDeviceGroups groupWorkerDevices(const Json &today, const QList<Json> &responsibilities) {
  WorkerDeviceGroups groups;
  QHash<QString, int> deviceAt;
  QList<Json> assets;
  if (const Json *rows = json::find(today, "assets"); rows && rows->is_array()) {
    // Items that are not maps are dropped, not fatal.
    for (const Json &row : *rows) {
      if (row.is_object()) assets.append(row);
    }
  }
  for (const Json &asset : assets) {
    const QString key = records::dailyObjectKey(asset);
    const auto found = deviceAt.constFind(key);
    if (found != deviceAt.constEnd()) {
      // When a key repeats, the later row replaces the data but the device keeps the place of its
      // first appearance.
      groups.devices[*found].device = asset;
      continue;
    }
    deviceAt.insert(key, static_cast<int>(groups.devices.size()));
    groups.devices.append({key, asset, {}});
  }
  QSet<qint64> files;
  QHash<QString, int> dutyAt;
  for (int i = 0; i < responsibilities.size(); ++i) {
    const Json &duty = responsibilities.at(i);
    // Files are tested before devices. Several duties on one file yield a single reference, the
    // index of the first.
    if (const std::optional<qint64> file = responsibilityFileId(duty)) {
      if (!files.contains(*file)) {
        files.insert(*file);
        groups.references.append(i);
      }
      continue;
    }
    const auto device = deviceAt.constFind(records::dailyObjectKey(duty));
    if (device != deviceAt.constEnd()) {
      groups.devices[*device].duties.append(i);
      continue;
    }
    QString type = text(duty, "objectType");
    if (type.isEmpty()) type = text(duty, "type");
    // The duty names a device that is not among today's assets, so it is left out of the result
    // altogether. The type comes from objectType, or from type when that is empty.
    if (kDeviceTypes.contains(type)) continue;
    const QString business = text(duty, "business");
    const auto group = dutyAt.constFind(business);
    if (group != dutyAt.constEnd()) {
      groups.duties[*group].duties.append(i);
    } else {
      dutyAt.insert(business, static_cast<int>(groups.duties.size()));
      // Groups appear in the order their business is first met. Duties without a business share
      // one group with an empty name.
      groups.duties.append({business, {i}});
    }
  }
  return groups;
}

// The trimmed query is searched as one piece of text, ignoring case, in title plus subtitle. A
// blank query returns the list unchanged.
QList<WorkerDevice> matchingDevices(const QList<WorkerDevice> &devices, const QString &query, const QList<Json> &assets) {
  const QString wanted = query.trimmed().toLower();
  if (wanted.isEmpty()) return devices;
  QList<WorkerDevice> out;
  for (const WorkerDevice &device : devices) {
    const QString haystack = (records::enterprisePickerTitle(device.device, assets) + QLatin1Char(' ') +
                              records::enterprisePickerSubtitle(device.device, assets))
                                 .toLower();
    if (haystack.contains(wanted)) out.append(device);
  }
  return out;
}

// Rounds up: with n devices per page, n devices give 1 page and n + 1 give 2. The lower bound of 1
// means an empty list still has a page to stand on.
int devicePageCount(int deviceCount) {
  return std::clamp((deviceCount + kDevicesPerPage - 1) / kDevicesPerPage, 1, 99999);
}

// Collects the device's tasks from three sources, merges them by id, sorts them and picks the one
// to act on now. The order of the sources matters: a later copy overwrites an earlier one, so a
// task in today's document wins over the overview, which wins over routineTasks.
DeviceTasks deviceTasks(const work::EnterpriseWorkbench &workbench, const Json &today, const QString &key,
                        const QDateTime &now) {
  const qint64 user = workbench.userId();
  QList<work::EnterpriseRoutineTask> all = workbench.routineTasks();
  all += workbench.routineOverview();
  all += work::EnterpriseRoutineTask::listFromRows(work::enterpriseMapList(json::find(today, "tasks")));
  DeviceTasks result;
  QHash<QString, int> at;
  for (const work::EnterpriseRoutineTask &task : all) {
    // A task without a domain counts as an operations task.
    const QString domain = task.domain().isEmpty() ? QStringLiteral("operations") : task.domain();
    if (domain != u"operations" || taskKey(task.data()) != key) continue;
    // Keeps the user's own tasks and those of others that the user may fill in on their behalf.
    if (task.responsibleUserId() != user && !task.allows(QStringLiteral("fill_on_behalf"))) continue;
    const QString id = task.id();
    // Tasks without an id cannot be recognised as copies, so each of them is kept as a separate
    // row.
    const auto found = id.isEmpty() ? at.constEnd() : at.constFind(id);
    if (found != at.constEnd()) {
      result.tasks[*found] = task;
      continue;
    }
    if (!id.isEmpty()) at.insert(id, static_cast<int>(result.tasks.size()));
    result.tasks.append(task);
  }
  // Stands in for a missing period end, so open-ended tasks sort after dated ones within their
  // group.
  const QDateTime never(QDate(9999, 12, 31), QTime(0, 0), Qt::UTC);
  // Unfinished tasks come first, then the earliest end. The picks below take the first hit, so
  // they depend on this order.
  std::stable_sort(result.tasks.begin(), result.tasks.end(), [&never](const auto &a, const auto &b) {
    const bool doneA = a.state() == u"completed";
    const bool doneB = b.state() == u"completed";
    if (doneA != doneB) return !doneA;
    return a.periodEnd().value_or(never) < b.periodEnd().value_or(never);
  });
  // Looks at own tasks or at other people's, never both. An overdue unfinished task wins; failing
  // that, one whose period contains now. The end is exclusive: a period from 08:00 to 12:00 no
  // longer counts at 12:00. The second loop accepts completed tasks too, but the sort means one is
  // chosen only if no unfinished task covers now.
  const auto pick = [&](bool own) -> std::optional<work::EnterpriseRoutineTask> {
    for (const auto &task : result.tasks) {
      if ((task.responsibleUserId() == user) == own && task.overdue() && task.state() != u"completed") return task;
    }
    for (const auto &task : result.tasks) {
      if ((task.responsibleUserId() == user) != own) continue;
      const auto start = task.periodStart();
      const auto end = task.periodEnd();
      if (start && end && *start <= now && *end > now) return task;
    }
    return std::nullopt;
  };
  result.current = pick(true);
  // Others' tasks are considered only when the user has none of their own to act on, so an own
  // task in its period goes before somebody else's overdue one.
  if (!result.current) result.current = pick(false);
  result.onBehalf = result.current && result.current->responsibleUserId() != user;
  return result;
}

// The scan goes on after the first hit just to detect a second. deviceCurrentState turns nullopt
// into an empty object, so duplicates are shown like a device with no facts.
std::optional<Json> deviceFactOf(const QList<Json> &facts, const QString &key) {
  std::optional<Json> found;
  for (const Json &fact : facts) {
    if (!fact.is_object() || records::dailyObjectKey(fact) != key) continue;
    if (found) return std::nullopt;  // two rows for one device: neither is trusted
    found = fact;
  }
  return found;
}

// Gate for both the score and the maintenance items of a fact. The facility id must be a JSON
// number above zero, so the string "12" is refused, and the public id must be a string that is not
// blank.
bool deviceSourceAvailable(const Json &fact) {
  if (text(fact, "mappingStatus") != u"mapped" || text(fact, "source") != u"ai_facility") return false;
  const Json *id = json::find(fact, "facilityId");
  if (!id || !id->is_number() || !std::isfinite(id->get<double>()) || id->get<double>() <= 0) return false;
  const Json *publicId = json::find(fact, "facilityPublicId");
  return publicId && publicId->is_string() && !json::qstr(publicId->get<std::string>()).trimmed().isEmpty();
}

// Renames the fact's camelCase fields to the snake_case ones that fromJson reads. The maximum age
// is checked first, since freshness cannot be judged without a positive one.
std::optional<monitoring::AiFacilitySummary> deviceScore(const Json &fact) {
  if (!deviceSourceAvailable(fact)) return std::nullopt;
  const Json *age = json::find(fact, "observationMaxAgeSec");
  if (!age || !age->is_number() || !std::isfinite(age->get<double>()) || age->get<double>() <= 0) return std::nullopt;
  Json map = Json::object();
  static const std::pair<const char *, const char *> renames[] = {
      {"scoreValid", "score_valid"},         {"scoreStatus", "score_status"},     {"totalScore", "total_score"},
      {"operatingStatus", "operating_status"}, {"observedAt", "observed_at"},     {"computedAt", "computed_at"},
      {"observationMaxAgeSec", "observation_max_age_sec"}};
  for (const auto &[from, to] : renames) {
    // Absent fields are not copied, so fromJson sees them as missing and not as null.
    if (const Json *value = json::find(fact, from)) map[to] = *value;
  }
  try {
    return monitoring::AiFacilitySummary::fromJson(map);
  } catch (const std::exception &) {
    return std::nullopt;  // an unusable value gives no score
  }
}

// Gives the earliest moment at which a score that is fresh now goes stale, or nullopt if there is
// none. For samples at 10:00 with an age of 300 seconds and at 10:02 with 60 seconds, the limits
// are 10:05 and 10:03, so the result is 10:03.
std::optional<QDateTime> deviceFactsExpiry(const QList<Json> &facts, const QDateTime &now) {
  std::optional<QDateTime> earliest;
  for (const Json &fact : facts) {
    const std::optional<monitoring::AiFacilitySummary> score = deviceScore(fact);
    if (!score || !score->observedAt || !monitoring::aiFacilityScoreIsFresh(*score, now)) continue;
    const std::optional<qint64> observed = monitoring::isoEpochMicros(*score->observedAt);
    if (!observed) continue;
    // Ages may be huge (up to the largest integer): one beyond a century never goes stale here.
    constexpr qint64 kCenturySec = 100LL * 366 * 86400;
    // This check also keeps the multiplication by 1000 below from overflowing, so it has to come
    // first.
    if (score->observationMaxAgeSec > kCenturySec) continue;
    // Both terms are in milliseconds: the observation is divided down from microseconds and the
    // age multiplied up from seconds.
    const QDateTime moment =
        QDateTime::fromMSecsSinceEpoch(*observed / 1000 + score->observationMaxAgeSec * 1000, Qt::UTC);
    if (!earliest || moment < *earliest) earliest = moment;
  }
  return earliest;
}

// Tries the sources in a fixed order and stops at the first that applies: telemetry in today's
// assets, a failed load, a load in progress, telemetry in the facts, manual recording, and last
// the score. Changing the order changes which state is shown when several apply.
DeviceCurrentState deviceCurrentState(const QList<Json> &facts, const Json &today, const QString &key, bool resolved,
                                      bool failed, const QDateTime &now) {
  using Kind = DeviceCurrentState::Kind;
  DeviceCurrentState state;
  if (const Json *assets = json::find(today, "assets"); assets && assets->is_array()) {
    for (const Json &row : *assets) {
      // Only the presence of communicationState counts here, not its value.
      if (row.is_object() && records::dailyObjectKey(row) == key && json::find(row, "communicationState")) {
        state.kind = Kind::Telemetry;
        state.telemetry = row;
        return state;
      }
    }
  }
  // Comes after today's telemetry, so a failed facts request does not hide it, and before the
  // loading test, so a failure is not shown as loading. The state keeps its default values.
  if (failed) return state;
  if (!resolved) {
    state.kind = Kind::Loading;
    state.status = QStringLiteral("设备状态加载中…");
    return state;
  }
  // With no usable fact the empty object falls through the tests below and ends as "暂无实时数据".
  const Json fact = deviceFactOf(facts, key).value_or(Json::object());
  if (json::find(fact, "communicationState")) {
    state.kind = Kind::Telemetry;
    state.telemetry = fact;
    return state;
  }
  if (text(fact, "sourceMode") == u"manual" && text(fact, "mappingStatus") == u"unmapped") {
    state.kind = Kind::Manual;
    state.status = QStringLiteral("人工记录");
    return state;
  }
  state.kind = Kind::Score;
  const std::optional<monitoring::AiFacilitySummary> score = deviceScore(fact);
  const auto at = [](const std::optional<QString> &value) -> std::optional<qint64> {
    return value ? monitoring::isoEpochMicros(*value) : std::nullopt;
  };
  // Brought to microseconds to be comparable with the values from isoEpochMicros.
  const qint64 nowMicros = now.toMSecsSinceEpoch() * 1000;
  const std::optional<qint64> observed = score ? at(score->observedAt) : std::nullopt;
  const std::optional<qint64> computed = score ? at(score->computedAt) : std::nullopt;
  const bool fresh = score && monitoring::aiFacilityScoreIsFreshAt(*score, nowMicros);
  const QString operating = score ? score->operatingStatus : QString();
  // Live needs the times in order, observed, then computed, then now, along with a known operating
  // status and a fresh score. A sample stamped later than now therefore counts as neither live nor
  // expired.
  const bool live = score && observed && computed && *observed <= *computed && *computed <= nowMicros &&
                    (operating == u"running" || operating == u"stopped") && fresh;
  // Expired means there was a real past sample: either the score is marked stale, or it was
  // assessed but is no longer fresh. Without this the device would look as if it had never been
  // sampled.
  const bool expired = observed && *observed <= nowMicros && score &&
                       (score->scoreStatus == u"stale" || (score->assessedScore() && !fresh));
  if (live) {
    // A stopped device is reported as stopped without a warning, whatever its score. For a running
    // one anything but exactly 100 asks for attention, so 99 already raises the warning.
    if (operating == u"stopped") {
      state.status = QStringLiteral("当前采集 · 已停机");
    } else if (score->assessedScore() != 100) {
      state.status = QStringLiteral("当前采集 · 需关注");
      state.warning = true;
    } else {
      state.status = QStringLiteral("当前采集 · 正常");
    }
  } else if (expired) {
    state.status = QStringLiteral("采样已过期");
    state.warning = true;
  } else {
    state.status = QStringLiteral("暂无实时数据");
  }
  if (live || expired) state.sampled = QStringLiteral("采样 ") + records::enterpriseDate(json::find(fact, "observedAt"));
  // Independent of the score: an expired or missing sample does not remove the consumable and
  // maintenance deadlines.
  if (deviceSourceAvailable(fact)) {
    for (const auto &[listKey, caption] : {std::pair{"consumableItems", "耗材"}, std::pair{"maintenanceItems", "设备保养"}}) {
      const Json *list = json::find(fact, listKey);
      if (!list || !list->is_array()) continue;
      for (const Json &item : *list) {
        if (!item.is_object()) continue;
        const std::optional<QString> deadline = deviceDeadline(item);
        if (!deadline) continue;
        // items and itemsOverdue are parallel lists. Append to both or neither, or the overdue
        // flags shift to the wrong lines.
        state.items << QString::fromUtf8(caption) + QStringLiteral(" · ") + text(item, "item_name") + QStringLiteral(" · ") + *deadline;
        state.itemsOverdue << (text(item, "status") == u"overdue");
      }
    }
  }
  return state;
}

namespace {

// Keeps what precedes the first space, dropping the time of day. maintenanceDue relies on that
// part being an ISO date.
QString datePart(const Json *value) { return records::enterpriseDate(value).section(QLatin1Char(' '), 0, 0); }

// Numbers sent as strings are refused, as are infinities and NaN, so callers need to check only
// the range.
std::optional<double> finiteNumber(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  if (!value || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

}  // namespace

// Returns the deadline text only if the item has a name, a parsable due date and figures that
// agree with its status. Other statuses give nullopt, and deviceCurrentState then leaves the item
// out. overdue_seconds must be positive but is not displayed.
std::optional<QString> deviceDeadline(const Json &item) {
  if (text(item, "item_name").trimmed().isEmpty()) return std::nullopt;
  const Json *due = json::find(item, "due_at");
  if (!due || !due->is_string() || !work::dateTimeOf(due)) return std::nullopt;
  const QString day = datePart(due);
  const QString status = text(item, "status");
  if (status == u"overdue") {
    const std::optional<double> seconds = finiteNumber(item, "overdue_seconds");
    if (!seconds || *seconds <= 0) return std::nullopt;
    return day + QStringLiteral(" · 已超期");
  }
  if (status == u"due_soon") {
    const std::optional<double> days = finiteNumber(item, "days_left");
    // Fractions are refused, not rounded: 2.5 gives no deadline, 3 gives "还有3天" and 0 gives
    // "不足1天". The upper limit keeps the cast to an integer within range.
    if (!days || *days < 0 || std::trunc(*days) != *days || *days > 1e9) return std::nullopt;
    const qint64 left = static_cast<qint64>(*days);
    return day + QStringLiteral(" · ") + (left == 0 ? QStringLiteral("不足1天") : QStringLiteral("还有%1天").arg(left));
  }
  return std::nullopt;
}

QString maintenanceDue(const Json *dueAt, const QDateTime &nowUtc) {
  const QString day = datePart(dueAt);
  const QDate date = QDate::fromString(day, Qt::ISODate);
  if (!date.isValid()) return QStringLiteral("日期待确认");
  // Counts calendar days at UTC+8, whatever the machine's time zone. At 17:00 UTC on the 1st it is
  // already 01:00 on the 2nd there, so an item due on the 2nd reads "今天到期" and one due on the 1st
  // "已超期1天".
  const qint64 days = nowUtc.toUTC().addSecs(8 * 3600).date().daysTo(date);
  if (days < 0) return day + QStringLiteral(" · 已超期%1天").arg(-days);
  if (days == 0) return day + QStringLiteral(" · 今天到期");
  return day + QStringLiteral(" · 还有%1天").arg(days);
}

// Finds the maintenance entry a reminder refers to. The object must agree as well as the id, so a
// reminder never opens an entry that belongs to another object.
std::optional<Json> maintenanceEntry(const work::EnterpriseWorkbench &workbench, const Json &reminder) {
  const QString entryId = text(reminder, "entryId");
  for (const Json &entry : workbench.businessEntries()) {
    if (text(entry, "id") != entryId || text(entry, "domain") != u"operations" || text(entry, "kind") != u"maintenance") continue;
    if (text(entry, "objectId") != text(reminder, "objectId")) continue;
    return entry;
  }
  return std::nullopt;
}

const QStringList &todoFilterLabels() {
  static const QStringList labels = {QStringLiteral("全部"), QStringLiteral("例行"), QStringLiteral("提醒"),
                                     QStringLiteral("待办"), QStringLiteral("待审"), QStringLiteral("已上报")};
  return labels;
}

TodoIndex todoIndex(const work::EnterpriseWorkbench &workbench, const QSet<QString> &completedTaskIds) {
  TodoIndex index;
  const qint64 user = workbench.userId();
  // The position is recorded before the append, when the size equals the index the new entry will
  // get.
  const auto add = [&index](QList<int> &into, TodoKind kind, const Json &row, QString key, const QString &haystack) {
    into.append(static_cast<int>(index.entries.size()));
    index.entries.append({{kind, row, std::move(key)}, haystack});
  };
  // Routine tasks go to 全部 and 例行; one entry serves both.
  index.routineUnavailable = !workbench.routineTasksAvailable();
  QSet<QString> assetKeys;
  for (const Json &asset : workbench.assets()) assetKeys.insert(records::dailyObjectKey(asset));
  QList<int> routine;
  for (const work::EnterpriseRoutineTask &task : workbench.routineTasks()) {
    if (task.responsibleUserId() != user || completedTaskIds.contains(task.id())) continue;
    // Tasks on an object that is among the user's assets are left out of the to-do list.
    if (assetKeys.contains(taskKey(task.data()))) continue;
    // The prefix keeps ids of different kinds apart: task 7 and record 7 become "task:7" and
    // "record:7".
    add(routine, TodoKind::Routine, task.data(), QStringLiteral("task:") + task.id(),
        task.title() + QLatin1Char(' ') + task.objectName() + QLatin1Char(' ') + task.periodKey());
  }
  index.items[0] += routine;
  index.items[1] += routine;
  int n = 0;
  for (const Json &reminder : workbench.maintenanceReminders()) {
    // The key is the reminder's position, so it identifies the reminder only while that list stays
    // the same.
    add(index.items[2], TodoKind::Reminder, reminder, QStringLiteral("reminder:%1").arg(n++),
        text(reminder, "title") + QLatin1Char(' ') + text(reminder, "basis"));
  }
  for (const Json &record : workbench.mySignedRecords()) {
    add(index.items[5], TodoKind::Record, record, QStringLiteral("record:") + text(record, "id"),
        work::enterpriseRecordTitle(record) + QLatin1Char(' ') + records::enterpriseObjectName(workbench, record));
  }
  for (const Json &request : workbench.resourceRequests()) {
    const QString haystack = text(request, "title") + QLatin1Char(' ') + text(request, "reason");
    const QString key = QStringLiteral("request:") + text(request, "id");
    // One request can appear twice over: under 已上报 because the user reported it, and under 全部 and
    // 待审 because the user may confirm it. Those are two entries with the same key.
    if (json::toInt(json::find(request, "reporterUserId"), -1) == user) add(index.items[5], TodoKind::Request, request, key, haystack);
    const Json *actions = json::find(request, "allowedActions");
    bool confirm = false;
    if (actions && actions->is_array()) {
      // The type is tested first because get<std::string> throws on a value that is not a string.
      for (const Json &action : *actions) confirm = confirm || (action.is_string() && action.get<std::string>() == "confirm_resource_hide");
    }
    if (text(request, "state") == u"pending" && confirm) {
      add(index.items[0], TodoKind::Request, request, key, haystack);
      // Reuses the entry just added to 全部, so this must directly follow that add.
      index.items[4].append(index.items[0].last());
    }
  }
  // Cases last, after every other kind.
  for (int filter : {0, 3, 4, 5}) {
    // Each filter asks for its own cases, so a case returned for several filters has an entry in
    // each. Filters 1 and 2 hold no cases.
    for (const work::EnterpriseCase &item : personalCases(workbench, filter)) {
      const QString key = QStringLiteral("case:") + item.id();
      const QString haystack = item.title() + QLatin1Char(' ') + records::enterpriseObjectName(workbench, item.data()) +
                               QLatin1Char(' ') + item.statusLabel();
      add(index.items[filter], TodoKind::Case, item.data(), key, haystack);
    }
  }
  return index;
}

// An out-of-range filter is pulled to the nearest valid one: -1 becomes 0 and 9 becomes 5. Missing
// routine data is reported only for 全部 and 例行, the two lists that contain routine tasks.
// listedCount is taken after the search.
TodoList todoList(const TodoIndex &index, int filter, const QString &query) {
  TodoList list;
  filter = std::clamp(filter, 0, 5);
  list.routineUnavailable = (filter == 0 || filter == 1) && index.routineUnavailable;
  for (int at : index.items[filter]) {
    const TodoIndex::Entry &entry = index.entries.at(at);
    if (matches(entry.haystack, query)) list.items.append(entry.item);
  }
  list.listedCount = static_cast<int>(list.items.size());
  return list;
}

TodoList todoList(const work::EnterpriseWorkbench &workbench, int filter, const QString &query,
                  const QSet<QString> &completedTaskIds) {
  return todoList(todoIndex(workbench, completedTaskIds), filter, query);
}

QString todoEmptyText(int filter, const QString &query) {
  if (!query.isEmpty()) return QStringLiteral("没有匹配的事项");
  static const QStringList texts = {QStringLiteral("当前没有未完成待办"), QStringLiteral("当前没有例行任务"),
                                    QStringLiteral("当前没有提醒"),       QStringLiteral("当前没有待我办理事项"),
                                    QStringLiteral("当前没有待我审核事项"), QStringLiteral("还没有上报事项")};
  return texts.value(std::clamp(filter, 0, 5));
}

// Closed and cancelled cases are never overdue, nor is one without a readable due date. A case due
// exactly now is not overdue yet.
bool caseOverdue(const Json &row, const QDateTime &now) {
  const QString state = text(row, "state");
  if (state == u"closed" || state == u"cancelled") return false;
  const Json *due = json::find(row, "dueAt");
  if (!due || !due->is_string()) return false;
  const std::optional<QDateTime> time = work::dateTimeOf(due);
  return time && *time < now;
}

// "maintenance" switches to a different list of the document. A filter that is none of the three
// known words returns all tasks.
QList<Json> todayTasks(const Json &today, const QString &filter) {
  if (filter == u"maintenance") return work::enterpriseMapList(json::find(today, "maintenance"));
  QList<Json> out;
  for (const Json &task : work::enterpriseMapList(json::find(today, "tasks"))) {
    const bool done = text(task, "state") == u"completed";
    if (filter == u"completed" && !done) continue;
    if (filter == u"pending" && done) continue;
    out.append(task);
  }
  return out;
}

// Merges signed-off browsing records with operations maintenance entries, newest first; the flag
// in each item marks the maintenance entries. team affects only those entries: without it, just
// the ones performed by the user are kept.
QList<RecordsItem> recordsListItems(const work::EnterpriseWorkbench &workbench, bool team) {
  QList<RecordsItem> items;
  for (const Json &record : workbench.recordsForBrowsing()) items.append({record, false});
  const qint64 user = workbench.userId();
  for (const Json &entry : workbench.businessEntries()) {
    if (text(entry, "kind") != u"maintenance" || text(entry, "domain") != u"operations") continue;
    if (!team) {
      const Json &fields = work::objectValue(entry, "fields");
      if (json::toInt(json::find(fields, "performedByUserId"), -1) != user) continue;
    }
    items.append({entry, true});
  }
  QList<std::pair<QDateTime, RecordsItem>> timed;
  timed.reserve(items.size());
  // The time is worked out once per item, not in every comparison, and is read before the row is
  // moved away.
  for (RecordsItem &item : items) timed.append({itemTime(item.row), std::move(item)});
  // Undated items last (the epoch of the rule would put them before pre-1970 rows only by chance).
  std::stable_sort(timed.begin(), timed.end(), [](const auto &a, const auto &b) {
    if (a.first.isValid() != b.first.isValid()) return a.first.isValid();
    return a.first > b.first;
  });
  QList<RecordsItem> out;
  out.reserve(timed.size());
  for (auto &pair : timed) out.append(std::move(pair.second));
  return out;
}

// An unknown result is returned as it is, so it stays visible instead of turning into blank text.
QString maintenanceResultLabel(const QString &result) {
  if (result == u"completed") return kit::texts::done();
  if (result == u"needs_follow_up") return QStringLiteral("需要跟进");
  if (result == u"not_completed") return QStringLiteral("尚未完成");
  return result;
}

// Blank parts are dropped before joining, so a missing performer gives "维护保养 · date · result" with
// no doubled separator.
QString maintenanceSubtitle(const Json &entry) {
  const Json &fields = work::objectValue(entry, "fields");
  QStringList segments{QStringLiteral("维护保养")};
  const Json *occurred = json::find(entry, "occurredAt");
  const QString date = records::enterpriseDate(occurred);
  segments.append(date.section(QLatin1Char(' '), 0, 0));
  segments.append(text(fields, "performedByName"));
  const Json *result = json::find(fields, "result");
  if (result && !result->is_null()) segments.append(maintenanceResultLabel(json::textOf(*result)));
  QStringList kept;
  for (const QString &item : segments) {
    if (!item.trimmed().isEmpty()) kept.append(item);
  }
  return kept.join(QStringLiteral(" · "));
}

}  // namespace veltro::workspace
