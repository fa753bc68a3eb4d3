#pragma once
// The pure row builders of the employee workbench: the employee_today reader, the worker devices
// and their duties, the to-do list, today's tasks and the records list. Each reads its inputs
// afresh and throws the readers' format errors on a mistyped value (the page catches them).

#include "foundation/json/json.h"
#include "monitoring/models/ai_facility_dashboard_data.h"
#include "work/models/enterprise_workbench.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <optional>

namespace veltro::workspace {

// The employee_today document: a map (none or an empty list read as an empty map); throws the
// format error on anything else and on "assets", "tasks" or "records" that are not lists.
[[nodiscard]] Json employeeTodayDocument(const Json &value);

// The rows with the read state applied: a row whose id and revision match the read state's "id"
// and "requestedRevision" takes its "unread" and "readRevision".
[[nodiscard]] QList<Json> readPatchedRows(const QList<Json> &rows, const Json &read);

// --- Worker devices.
struct WorkerDevice {
  QString key;
  Json device;
  QList<int> duties;  // indices into the workbench's responsibilities
};
struct WorkerDuty {
  QString business;
  QList<int> duties;
};
struct WorkerDeviceGroups {
  QList<WorkerDevice> devices;
  QList<WorkerDuty> duties;
  QList<int> references;  // file responsibilities, first per file id
};
inline constexpr int kDevicesPerPage = 6;
inline constexpr int kDeviceSearchFrom = 4;
[[nodiscard]] std::optional<qint64> responsibilityFileId(const Json &responsibility);
[[nodiscard]] WorkerDeviceGroups groupWorkerDevices(const Json &today, const QList<Json> &responsibilities);
[[nodiscard]] QList<WorkerDevice> matchingDevices(const QList<WorkerDevice> &devices, const QString &query,
                                                  const QList<Json> &assets);
[[nodiscard]] int devicePageCount(int deviceCount);

// The routine task a device card offers now, among the tasks of its key (18.112 "current task").
struct DeviceTasks {
  QList<work::EnterpriseRoutineTask> tasks;  // in task order
  std::optional<work::EnterpriseRoutineTask> current;
  bool onBehalf = false;
};
[[nodiscard]] DeviceTasks deviceTasks(const work::EnterpriseWorkbench &workbench, const Json &today,
                                      const QString &key, const QDateTime &now);

// --- Device facts.
// The fact row of a device key: the one row with that key; none when no row or several have it.
[[nodiscard]] std::optional<Json> deviceFactOf(const QList<Json> &facts, const QString &key);
// Mapped to an AI facility with a usable facility id and public id.
[[nodiscard]] bool deviceSourceAvailable(const Json &fact);
// The facility score of a fact: none unless the source is available and the maximum age is usable.
[[nodiscard]] std::optional<monitoring::AiFacilitySummary> deviceScore(const Json &fact);
// The next moment a fresh score of the facts goes stale; none when no score is fresh at `now`.
[[nodiscard]] std::optional<QDateTime> deviceFactsExpiry(const QList<Json> &facts, const QDateTime &now);

// The deadline text of a consumable or maintenance item ("2024-03-02 · 已超期", "… · 还有3天").
[[nodiscard]] std::optional<QString> deviceDeadline(const Json &item);
// A reminder's due text against today in UTC+8 ("… · 今天到期", "日期待确认").
[[nodiscard]] QString maintenanceDue(const Json *dueAt, const QDateTime &nowUtc);
// The maintenance entry a reminder points at, none when no entry matches.
[[nodiscard]] std::optional<Json> maintenanceEntry(const work::EnterpriseWorkbench &workbench, const Json &reminder);

// The current-state block of a device card.
struct DeviceCurrentState {
  enum class Kind { Nothing, Telemetry, Loading, Manual, Score } kind = Kind::Nothing;
  Json telemetry;          // the row carrying "communicationState"
  QString status;          // "当前采集 · 正常", "采样已过期", "暂无实时数据", ...
  bool warning = false;
  QString sampled;         // "采样 <date>" when live or expired
  QStringList items;       // "耗材 · <name> · <deadline>", "设备保养 · …"
  QList<bool> itemsOverdue;
};
[[nodiscard]] DeviceCurrentState deviceCurrentState(const QList<Json> &facts, const Json &today, const QString &key,
                                                    bool resolved, bool failed, const QDateTime &now);

// --- To-do list.
inline constexpr int kTodoSearchFrom = 6;
enum class TodoKind { Case, Routine, Reminder, Record, Request };
struct TodoItem {
  TodoKind kind = TodoKind::Case;
  Json row;
  QString key;
};
struct TodoList {
  QList<TodoItem> items;       // routine tasks, reminders, records, requests, then cases
  bool routineUnavailable = false;
  int listedCount = 0;         // what counts for showing the search box
};
[[nodiscard]] const QStringList &todoFilterLabels();
// The rows and search texts of every filter, read once per workbench or completion change; a
// keystroke then only compares texts.
struct TodoIndex {
  struct Entry {
    TodoItem item;
    QString haystack;
  };
  QList<Entry> entries;
  std::array<QList<int>, 6> items;  // per filter, in list order
  bool routineUnavailable = false;
};
[[nodiscard]] TodoIndex todoIndex(const work::EnterpriseWorkbench &workbench, const QSet<QString> &completedTaskIds);
[[nodiscard]] TodoList todoList(const TodoIndex &index, int filter, const QString &query);
[[nodiscard]] TodoList todoList(const work::EnterpriseWorkbench &workbench, int filter, const QString &query,
                                const QSet<QString> &completedTaskIds);
[[nodiscard]] QString todoEmptyText(int filter, const QString &query);
// A case row is overdue while open and its "dueAt" is before `now`.
[[nodiscard]] bool caseOverdue(const Json &row, const QDateTime &now);

// --- Today's tasks: the employee_today "tasks" rows for the summary's count filter.
[[nodiscard]] QList<Json> todayTasks(const Json &today, const QString &filter);

// --- Records list.
struct RecordsItem {
  Json row;
  bool maintenance = false;
};
// Records for browsing and maintenance entries, newest first; undated items last.
[[nodiscard]] QList<RecordsItem> recordsListItems(const work::EnterpriseWorkbench &workbench, bool team);
[[nodiscard]] QString maintenanceSubtitle(const Json &entry);
[[nodiscard]] QString maintenanceResultLabel(const QString &result);

}  // namespace veltro::workspace
