#pragma once
// The workbench document: the one view of the user's cases, routine tasks, records, assets,
// projects, templates and capabilities that the enterprise pages read. A cheap, read-only value
// over the "data" object of the "workbench" reply; copies share the document, and two workbenches
// are the same object when they share it (sameObject).
//
// Readers work on the document afresh on each call and hand back new values; they fail only on a
// value of the wrong type (EnterpriseFormatError or api::ApiTypeError, enterprise_rows.h).

#include "foundation/json/json.h"
#include "work/models/enterprise_case.h"
#include "work/models/enterprise_routine_task.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace veltro::work {

class EnterpriseWorkbench {
 public:
  // A copy of `map` (an object; none or an empty list give an empty workbench).
  [[nodiscard]] static EnterpriseWorkbench fromJson(const Json &map);
  // Takes the document over without copying it.
  [[nodiscard]] static EnterpriseWorkbench adopt(Json map);

  [[nodiscard]] const Json &data() const { return *m_data; }
  [[nodiscard]] bool sameObject(const EnterpriseWorkbench &other) const { return m_data == other.m_data; }
  // The same content: both documents encode to the same compact JSON text (keys in stored order).
  [[nodiscard]] bool sameContent(const Json &other) const;

  [[nodiscard]] Json actor() const;
  [[nodiscard]] qint64 userId() const;
  [[nodiscard]] QList<Json> assets() const;
  [[nodiscard]] QList<Json> projects() const;
  [[nodiscard]] QList<EnterpriseCase> cases() const;
  [[nodiscard]] QList<EnterpriseCase> reported() const;
  [[nodiscard]] QList<EnterpriseCase> myReviews() const;
  [[nodiscard]] QList<EnterpriseCase> myTasks() const;
  [[nodiscard]] QList<Json> unassigned() const;
  [[nodiscard]] QList<Json> businessEntries() const;
  // The same rows read in place and checked as businessEntries() checks them, without copying the
  // thousands of entries a page filters; copy a kept row with businessEntry().
  [[nodiscard]] std::vector<const Json *> businessEntryRows() const;
  [[nodiscard]] static Json businessEntry(const Json &row);
  // Throws as the list readers do when `key` is not a list of rows; copies nothing.
  void checkRows(std::string_view key) const { (void)rowsInPlace(key); }
  [[nodiscard]] QList<Json> recentRecords() const;
  [[nodiscard]] QList<Json> recordsForBrowsing() const;
  [[nodiscard]] QList<Json> mySignedRecords() const;
  [[nodiscard]] int unreadRecordCount() const;
  [[nodiscard]] std::optional<qint64> personalUnreadRecordCount() const;
  [[nodiscard]] QList<EnterpriseRoutineTask> routineTasks() const;
  [[nodiscard]] bool routineTasksAvailable() const;
  [[nodiscard]] QList<EnterpriseRoutineTask> routineOverview() const;
  [[nodiscard]] qint64 configurationRevision() const;
  [[nodiscard]] QList<Json> configurationGaps() const;
  [[nodiscard]] QList<Json> participants() const;
  [[nodiscard]] QList<Json> formTemplates() const;
  [[nodiscard]] QList<Json> workflowTemplates() const;
  [[nodiscard]] QList<Json> responsibilities() const;
  [[nodiscard]] QList<Json> maintenanceReminders() const;
  [[nodiscard]] QList<Json> resourceRequests() const;
  [[nodiscard]] QList<Json> periodSummaries() const;
  // The server's capabilities, or those of an older server derived from the actor.
  [[nodiscard]] Json capabilities() const;
  [[nodiscard]] qint64 contractVersion() const;
  // The one routine task that is current for the business object; nullopt when none or ambiguous.
  [[nodiscard]] std::optional<QString> currentRoutineTaskId(const Json &object, const QDateTime &now) const;
  [[nodiscard]] std::optional<QString> currentRoutineTaskId(const Json &object) const;

 private:
  explicit EnterpriseWorkbench(std::shared_ptr<const Json> data) : m_data(std::move(data)) {}
  [[nodiscard]] QList<Json> rows(std::string_view key) const;
  [[nodiscard]] QList<EnterpriseCase> caseList(std::string_view key) const;
  [[nodiscard]] QList<EnterpriseRoutineTask> taskList(std::string_view key) const;
  // The rows under `key` as they are in the document (checked as enterpriseMapList checks them).
  [[nodiscard]] std::vector<const Json *> rowsInPlace(std::string_view key) const;

  std::shared_ptr<const Json> m_data;
};

}  // namespace veltro::work
