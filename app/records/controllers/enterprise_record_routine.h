#pragma once
// The routine task a record is filled for, owned by the record state: the task, whether it may
// still be filled, filling on behalf of its responsible person, and refreshing it.

#include "work/models/enterprise_routine_task.h"
#include "work/models/enterprise_workbench.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::records {

class EnterpriseRecordScreenState;

class EnterpriseRecordRoutine {
 public:
  static constexpr char16_t kTaskChangedText[] = u"任务状态已变化，请返回查看最新记录。";
  static constexpr char16_t kTaskRefreshFailedText[] = u"任务暂时无法刷新，填写内容仍保留。";

  explicit EnterpriseRecordRoutine(EnterpriseRecordScreenState &state) : m_state(state) {}
  EnterpriseRecordRoutine(const EnterpriseRecordRoutine &) = delete;
  EnterpriseRecordRoutine &operator=(const EnterpriseRecordRoutine &) = delete;

  [[nodiscard]] const std::optional<work::EnterpriseRoutineTask> &routineTask() const { return m_task; }
  [[nodiscard]] bool taskGone() const { return m_taskGone; }
  [[nodiscard]] bool taskBlocked() const;
  [[nodiscard]] bool proxy() const;
  // The current routine task found again, by id, among the workbench's routine tasks and overview.
  [[nodiscard]] std::optional<work::EnterpriseRoutineTask> findTask(const work::EnterpriseWorkbench &workbench) const;
  // "刷新任务": reloads the workbench and the routine task; a draft refused for an older task
  // configuration is sent again with the new one.
  QCoro::Task<> refreshRoutine();

 private:
  friend class EnterpriseRecordScreenState;
  friend class EnterpriseRecordChoice;

  EnterpriseRecordScreenState &m_state;
  std::optional<work::EnterpriseRoutineTask> m_task;
  bool m_taskGone = false;
};

}  // namespace veltro::records
