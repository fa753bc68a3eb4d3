/*
 * Answers the pages' questions from one shared, immutable JSON document, looking values up by key
 * on each call and caching nothing. List readers go one of two ways: rows() copies the rows out so
 * that callers may change them, while rowsInPlace() checks them and returns pointers into the
 * document. Case and task views are built on the second way and hold a share of the document
 * themselves. Capabilities and the current routine task are derived by combining several of these
 * lists, so a malformed row in one of them can throw there as well.
 */
#include "work/models/enterprise_workbench.h"

#include "work/models/enterprise_rows.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace veltro::work {

EnterpriseWorkbench EnterpriseWorkbench::fromJson(const Json &map) {
  return EnterpriseWorkbench(std::make_shared<const Json>(enterpriseMap(map)));
}

EnterpriseWorkbench EnterpriseWorkbench::adopt(Json map) {
  // Only an object can be moved in as it is. Null or an empty list becomes an empty object here
  // and anything else throws, so m_data holds an object whichever factory built it.
  if (!map.is_object()) map = enterpriseMap(map);
  return EnterpriseWorkbench(std::make_shared<const Json>(std::move(map)));
}

namespace {

// Equal as compact JSON texts, without writing them: keys in the same order, and 1 is not 1.0
// (nor -0.0 0.0), which Json's own equality takes as equal.
bool sameText(const Json &a, const Json &b) {
  // Signed and unsigned storage of the same whole number write the same text, so both count as one
  // kind here; a whole number against a float is unequal even when the values match.
  const bool aWhole = a.is_number_integer() || a.is_number_unsigned();
  const bool bWhole = b.is_number_integer() || b.is_number_unsigned();
  if (aWhole || bWhole) return aWhole && bWhole && a == b;
  if (a.is_number_float() || b.is_number_float()) {
    return a.is_number_float() && b.is_number_float() && a == b &&
           std::signbit(a.get<double>()) == std::signbit(b.get<double>());
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // The sizes must agree before the loop, which tests only x for its end and would otherwise
    // step y past the last member.
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (x.key() != y.key() || !sameText(x.value(), y.value())) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!sameText(a[i], b[i])) return false;
    }
    return true;
  }
  // What is left has equal types and no nested values or numbers, such as strings, booleans and
  // null, where plain equality agrees with the text.
  return a == b;
}

}  // namespace

bool EnterpriseWorkbench::sameContent(const Json &other) const {
  return sameText(*m_data, other);
}

QList<Json> EnterpriseWorkbench::rows(std::string_view key) const {
  return enterpriseMapList(json::find(*m_data, key));
}

// The pointers stay valid only while something still holds the document, so keep the workbench, a
// copy of it or a view from it alive while using them. A missing or null list gives no rows; one
// row that is not an object fails the whole call.
std::vector<const Json *> EnterpriseWorkbench::rowsInPlace(std::string_view key) const {
  std::vector<const Json *> rows;
  const Json *list = presentValue(*m_data, key);
  if (list == nullptr) return rows;
  if (!list->is_array()) throw api::ApiTypeError(std::string(key) + ": expected a list, got " + list->type_name());
  rows.reserve(list->size());
  for (const Json &row : *list) {
    if (!row.is_object()) throw api::ApiTypeError(std::string(key) + ": expected rows, got " + row.type_name());
    rows.push_back(&row);
  }
  return rows;
}

// Case and task views share the read-only document instead of copying their rows.
QList<EnterpriseCase> EnterpriseWorkbench::caseList(std::string_view key) const {
  QList<EnterpriseCase> cases;
  // This shared_ptr points at the row but owns a share of the whole document. A case therefore
  // stays readable after the workbench is gone, and a single kept case keeps the entire document
  // in memory.
  for (const Json *row : rowsInPlace(key)) cases.append(EnterpriseCase::view(std::shared_ptr<const Json>(m_data, row)));
  return cases;
}

QList<EnterpriseRoutineTask> EnterpriseWorkbench::taskList(std::string_view key) const {
  QList<EnterpriseRoutineTask> tasks;
  for (const Json *row : rowsInPlace(key)) {
    tasks.append(EnterpriseRoutineTask::view(std::shared_ptr<const Json>(m_data, row)));
  }
  return tasks;
}

Json EnterpriseWorkbench::actor() const { return enterpriseMap(json::find(*m_data, "actor")); }
// A missing actor reads as an empty object, so the user id is then 0.
qint64 EnterpriseWorkbench::userId() const { return wholeNumber(actor(), "userId"); }
QList<Json> EnterpriseWorkbench::assets() const { return rows("assets"); }
QList<Json> EnterpriseWorkbench::projects() const { return rows("projects"); }
QList<EnterpriseCase> EnterpriseWorkbench::cases() const { return caseList("cases"); }
QList<EnterpriseCase> EnterpriseWorkbench::reported() const { return caseList("reported"); }
QList<EnterpriseCase> EnterpriseWorkbench::myReviews() const { return caseList("myReviews"); }
QList<EnterpriseCase> EnterpriseWorkbench::myTasks() const { return caseList("myTasks"); }
QList<Json> EnterpriseWorkbench::unassigned() const { return rows("unassigned"); }

QList<Json> EnterpriseWorkbench::businessEntries() const {
  QList<Json> entries = rows("businessEntries");
  // Missing, null or empty-list fields become an empty object in the copy, so callers can read
  // fields as an object without testing it first.
  for (Json &entry : entries) entry["fields"] = enterpriseMap(json::find(entry, "fields"));
  return entries;
}

// The rows come back as stored: fields may still be missing, null or an empty list here, and
// businessEntry() turns them into an object in the copy it makes.
std::vector<const Json *> EnterpriseWorkbench::businessEntryRows() const {
  std::vector<const Json *> entries = rowsInPlace("businessEntries");
  for (const Json *entry : entries) {
    const Json *fields = json::find(*entry, "fields");
    if (fields != nullptr && !fields->is_object()) (void)enterpriseMap(fields);  // throws unless null or []
  }
  return entries;
}

Json EnterpriseWorkbench::businessEntry(const Json &row) {
  Json entry = row;
  entry["fields"] = enterpriseMap(json::find(row, "fields"));
  return entry;
}

QList<Json> EnterpriseWorkbench::recentRecords() const {
  QList<Json> listed;
  for (Json &record : rows("recentRecords")) {
    if (enterpriseRecordListed(record)) listed.append(std::move(record));
  }
  return listed;
}

// Merges both lists by the text form of the id. A later row replaces an earlier one but keeps its
// place: recent rows 1, 2 and recording rows 2, 3 give 1, 2, 3 with row 2 taken from the recording
// list. Rows still being recorded are kept, unlike in recentRecords().
QList<Json> EnterpriseWorkbench::recordsForBrowsing() const {
  QList<Json> kept;
  QHash<QString, qsizetype> placeOf;
  // The list is taken by value so that its rows can be moved into the result.
  const auto add = [&](QList<Json> source) {
    for (Json &row : source) {
      // A missing id reads "null": rows without an id collapse into one.
      const QString key = textForm(json::find(row, "id")).value_or(QStringLiteral("null"));
      const auto place = placeOf.constFind(key);
      if (place == placeOf.constEnd()) {
        placeOf.insert(key, kept.size());
        kept.append(std::move(row));
      } else {
        kept[*place] = std::move(row);
      }
    }
  };
  add(rows("recentRecords"));
  add(rows("recordingRecords"));
  return kept;
}

QList<Json> EnterpriseWorkbench::mySignedRecords() const {
  const Json me(userId());
  QList<Json> mine;
  for (const Json *record : rowsInPlace("recentRecords")) {
    if (!enterpriseRecordListed(*record)) continue;
    const Json *actor = json::find(*record, "actorUserId");
    // Numbers compare by value, so 7.0 matches user 7, while the text "7" does not.
    if (actor != nullptr && actor->is_number() && *actor == me) mine.append(*record);
  }
  return mine;
}

int EnterpriseWorkbench::unreadRecordCount() const {
  int count = 0;
  for (const Json *record : rowsInPlace("recentRecords")) {
    const Json *unread = json::find(*record, "unread");
    // Only the boolean true counts, not 1 or "true". The lifecycle is looked up last, so it is
    // read for unread rows alone.
    if (unread != nullptr && unread->is_boolean() && unread->get<bool>() && enterpriseRecordListed(*record)) ++count;
  }
  return count;
}

// Nullopt tells a count that was not sent from a count of 0.
std::optional<qint64> EnterpriseWorkbench::personalUnreadRecordCount() const {
  return wholeNumber(json::find(*m_data, "personalUnreadRecordCount"), "personalUnreadRecordCount");
}

QList<EnterpriseRoutineTask> EnterpriseWorkbench::routineTasks() const {
  return taskList("routineTasks");
}

// An empty list counts as available; a missing, null or wrongly typed value does not, and none of
// these throws here, whereas routineTasks() throws on the wrong type.
bool EnterpriseWorkbench::routineTasksAvailable() const {
  const Json *tasks = json::find(*m_data, "routineTasks");
  return tasks != nullptr && tasks->is_array();
}

QList<EnterpriseRoutineTask> EnterpriseWorkbench::routineOverview() const {
  return taskList("routineOverview");
}

qint64 EnterpriseWorkbench::configurationRevision() const { return wholeNumber(*m_data, "configurationRevision"); }
QList<Json> EnterpriseWorkbench::configurationGaps() const { return rows("configurationGaps"); }
QList<Json> EnterpriseWorkbench::participants() const { return rows("participants"); }
QList<Json> EnterpriseWorkbench::formTemplates() const { return rows("formTemplates"); }
QList<Json> EnterpriseWorkbench::workflowTemplates() const { return rows("workflowTemplates"); }
QList<Json> EnterpriseWorkbench::responsibilities() const { return rows("responsibilities"); }
QList<Json> EnterpriseWorkbench::maintenanceReminders() const { return rows("maintenanceReminders"); }
QList<Json> EnterpriseWorkbench::resourceRequests() const { return rows("resourceRequests"); }
QList<Json> EnterpriseWorkbench::periodSummaries() const { return rows("periodSummaries"); }

Json EnterpriseWorkbench::capabilities() const {
  const Json *sent = json::find(*m_data, "capabilities");
  // A capabilities object is returned whole; keys it lacks are not filled in from the derived set
  // below.
  if (sent != nullptr && sent->is_object()) return *sent;

  // An older server: the actor alone decides, and only the boolean true makes a manager.
  const Json who = actor();
  const Json *isManager = json::find(who, "isManager");
  const bool manager = isManager != nullptr && isManager->is_boolean() && isManager->get<bool>();
  bool canConfigure = manager;
  if (!canConfigure) {
    // Someone who is not a manager may still configure if any responsibility lists the "configure"
    // permission. The loop runs on after a match, so a later permissions value that is not a list
    // still throws.
    for (const Json &responsibility : responsibilities()) {
      const Json *permissions = presentValue(responsibility, "permissions");
      if (permissions == nullptr) continue;
      if (!permissions->is_array()) {
        throw api::ApiTypeError(std::string("permissions: expected a list, got ") + permissions->type_name());
      }
      for (const Json &permission : *permissions) {
        if (permission == "configure") canConfigure = true;
      }
    }
  }
  // For a non-manager with "configure" this gives the personal view, canConfigure true and the
  // other flags false. It has no contractVersion, so contractVersion() then returns 0.
  return Json{{"defaultView", manager ? "board" : "personal"},
              {"canViewTeamWork", manager},
              {"canViewEnterpriseBusiness", manager},
              {"canViewInspection", manager},
              {"canConfigure", canConfigure},
              {"canConfirmResourceHide", false}};
}

qint64 EnterpriseWorkbench::contractVersion() const {
  // The anchors demand the whole text: "a439.v12" gives 12, while "a439.v12-b" or a trailing line
  // break gives 0. Being static, the pattern is built once.
  static const QRegularExpression pattern(QStringLiteral("\\Aa439\\.v([0-9]+)\\z"));
  const QString text = textForm(capabilities(), "contractVersion");
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return 0;
  bool ok = false;
  const qint64 version = match.captured(1).toLongLong(&ok);
  // A digit run beyond 64 bits is no version this client knows.
  return ok ? version : 0;
}

// Looks for the task in two stages: first among the routine tasks and the overview, then among the
// recent records. The time in now is used only in the second stage.
std::optional<QString> EnterpriseWorkbench::currentRoutineTaskId(const Json &object, const QDateTime &now) const {
  // Both spellings of the object are accepted, with objectType and objectId taking precedence over
  // type and id.
  std::optional<QString> type = textForm(json::find(object, "objectType"));
  if (!type) type = textForm(json::find(object, "type"));
  std::optional<QString> id = textForm(json::find(object, "objectId"));
  if (!id) id = textForm(json::find(object, "id"));
  const QString objectType = type.value_or(QString());
  const QString objectId = id.value_or(QString());

  const auto single = [](const QSet<QString> &ids) -> std::optional<QString> {
    if (ids.size() == 1) return *ids.constBegin();
    return std::nullopt;  // none, or two tasks for one object: ambiguous
  };

  // A set of ids, so a task found in both lists counts once and does not look ambiguous.
  QSet<QString> taskIds;
  for (const QList<EnterpriseRoutineTask> &tasks : {routineTasks(), routineOverview()}) {
    for (const EnterpriseRoutineTask &task : tasks) {
      if (task.domain() == u"operations" && task.objectType() == objectType && task.objectId() == objectId) {
        taskIds.insert(task.id());
      }
    }
  }
  // Any matching task settles the answer. Two different ids give nullopt here, and the records are
  // not asked to break the tie.
  if (!taskIds.isEmpty()) return single(taskIds);

  QSet<QString> recordTaskIds;
  for (const Json &record : recentRecords()) {
    const Json *domain = json::find(record, "domain");
    if (domain == nullptr || *domain != "operations") continue;
    // A record without an objectType gives nullopt, which differs even from the empty text used
    // for an object without a type, so it is skipped.
    if (textForm(json::find(record, "objectType")) != objectType) continue;
    if (textForm(json::find(record, "objectId")) != objectId) continue;
    const std::optional<QString> taskId = textForm(json::find(record, "routineTaskId"));
    if (!taskId || taskId->isEmpty()) continue;
    const std::optional<QDateTime> start = dateTimeOf(json::find(record, "periodStart"));
    const std::optional<QDateTime> end = dateTimeOf(json::find(record, "periodEnd"));
    // The period includes its start and excludes its end: with 08:00 to 20:00, 08:00 is inside and
    // 20:00 is not, so two adjoining periods never both match. A missing or unparsable bound rules
    // the record out.
    if (!start || !end || now < *start || !(now < *end)) continue;
    recordTaskIds.insert(*taskId);
  }
  return single(recordTaskIds);
}

std::optional<QString> EnterpriseWorkbench::currentRoutineTaskId(const Json &object) const {
  // UTC serves here because QDateTime compares instants, whatever zone the period bounds were
  // written in.
  return currentRoutineTaskId(object, QDateTime::currentDateTimeUtc());
}

}  // namespace veltro::work
