#pragma once
// The pure rules behind the workbench's tiles: the work status chip, routine task tiles, record and
// reminder tiles, the personal cases per to-do filter, responsibility tiles and their action bar,
// the configuration gaps of an object with their owners, and the business duty cards.

#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"
#include "work/models/enterprise_case.h"
#include "work/models/enterprise_routine_task.h"
#include "work/models/enterprise_workbench.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::workspace {

// --- Work status chip.
enum class WorkStatusTone { Done, Cancelled, Overdue, InProgress, Open, Muted };
struct WorkStatus {
  QString label;
  WorkStatusTone tone = WorkStatusTone::Muted;
  friend bool operator==(const WorkStatus &, const WorkStatus &) = default;
};
[[nodiscard]] WorkStatus workStatus(const QString &state, bool overdue, const std::optional<QString> &label = std::nullopt);
// The opaque colours of the tones; Cancelled and Muted take the theme's muted colour (none here),
// Overdue the theme's error colour (none here).
[[nodiscard]] std::optional<quint32> workStatusColour(WorkStatusTone tone);

// --- Routine task tiles.
inline constexpr int kRoutineWideWidth = 900;
// The title without its leading "<object> · ".
[[nodiscard]] QString routineDisplayTitle(const work::EnterpriseRoutineTask &task);
[[nodiscard]] bool routineOpenable(const work::EnterpriseRoutineTask &task);
// The position's segments split at "/" or "／", trimmed, empty ones dropped.
[[nodiscard]] QStringList routinePositionLabels(const QString &positionName);
// Overdue by the server and due ("dueAt", else the period's end) before `now`.
[[nodiscard]] bool routineOverdueNow(const work::EnterpriseRoutineTask &task, const QDateTime &now);
[[nodiscard]] QString todayTasksTitle(const QString &filter);
[[nodiscard]] QString todayTasksEmptyText(const QString &filter);
// The business entry a maintenance row of today opens: the first with its "entryId"; none otherwise.
[[nodiscard]] std::optional<Json> todayMaintenanceEntry(const work::EnterpriseWorkbench &workbench, const Json &row);

// --- Record tiles and cases.
// Whether a hide request of the record waits for the administrator.
[[nodiscard]] bool recordHidePending(const work::EnterpriseWorkbench &workbench, const Json &record);
// The second subtitle line of a record tile: the automatic state, "草稿 · 可续填", "含异常记录" or none.
[[nodiscard]] std::optional<QString> recordTileNote(const Json &record);
// Open cases, one per non-empty id: a later copy replaces the stored one in its place; id-less cases
// are each kept.
[[nodiscard]] QList<work::EnterpriseCase> uniqueOpenCases(const QList<work::EnterpriseCase> &cases);
[[nodiscard]] QList<work::EnterpriseCase> personalCases(const work::EnterpriseWorkbench &workbench, int todoFilter);

// --- Responsibility tiles.
[[nodiscard]] QString businessLabel(const QString &business);
[[nodiscard]] std::optional<QString> providedResponsibilityFileName(const Json &responsibility);
[[nodiscard]] QString responsibilityTitle(const Json &responsibility, const archive::ArchiveMaterial *cached,
                                          bool resolving);
// The business label and the position, once each, without those equal to the title.
[[nodiscard]] QString responsibilitySubtitle(const Json &responsibility, const QString &title);
[[nodiscard]] QList<Json> objectGaps(const work::EnterpriseWorkbench &workbench, const Json &responsibility);
[[nodiscard]] QString gapOwners(const work::EnterpriseWorkbench &workbench, const Json &gap);
[[nodiscard]] QString gapLine(const work::EnterpriseWorkbench &workbench, const Json &gap);

enum class ResponsibilityAction { ViewFile, RetryName, Fill, Maintain, Report, ViewBusiness };
// The action bar's buttons in order (RetryName only when `failed`).
[[nodiscard]] QList<ResponsibilityAction> responsibilityActions(const work::EnterpriseWorkbench &workbench,
                                                                const Json &responsibility, bool failed);
[[nodiscard]] bool hasPermission(const Json &responsibility, const QString &verb);

// --- Business duty cards.
[[nodiscard]] QString dutyEntryTitle(const Json &entry);
[[nodiscard]] QString dutyEntryStateLabel(const QString &state);
[[nodiscard]] bool entryRevisable(const Json &entry);
[[nodiscard]] bool entryPendingCompletion(const Json &entry);
struct DutyCard {
  QString business;
  QString title;
  QList<int> responsibilities;
  std::optional<int> singleFillable;
  bool hasEntries = false;
  QList<Json> entries;  // at most three, pending completion first
  std::optional<Json> latestRecord;
  QList<bool> fillable;  // per responsibility
};
[[nodiscard]] DutyCard dutyCard(const work::EnterpriseWorkbench &workbench, const QString &business,
                                const QList<int> &positions);

// --- Device history block ("历史与任务详情").
struct DeviceHistory {
  bool automaticSource = false;  // exactly one fact, collected automatically or mixed
  std::optional<Json> latestRecord;
  QString summary;     // "上次填报 · …" without the prefix
  QString recordTime;  // the state value's time, else the record's
  QString sourceLabel;
  struct Reminder {
    QString entryId;
    Json entry;
    QString due;  // "维护 · " follows in front
  };
  QList<Reminder> reminders;
};
// `facts` are the device fact rows; `nowUtc` dates the reminders.
[[nodiscard]] DeviceHistory deviceHistory(const work::EnterpriseWorkbench &workbench, const QList<Json> &facts,
                                          const QString &key, const QDateTime &nowUtc);

}  // namespace veltro::workspace
