// The routine task a record is filled for.

#include "records/controllers/enterprise_record_routine.h"

#include "records/controllers/enterprise_record_reading.h"
#include "records/controllers/enterprise_record_screen_state.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "foundation/text/date_time.h"
#include "records/enterprise_record_html.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "work/models/enterprise_rows.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"

#include <qcoro/qcorotimer.h>

namespace veltro::records {

using namespace record_reading;

// False without a task; otherwise true when the workbench's user is not the person the task names
// as responsible.
bool EnterpriseRecordRoutine::proxy() const {
  return m_task && m_task->responsibleUserId() != m_state.m_inputs.workbench.userId();
}

// Without a task nothing is blocked. With one, any single sign suffices: the last refresh did not
// find it, it carries an unavailable reason, or it does not permit filling.
bool EnterpriseRecordRoutine::taskBlocked() const {
  return m_task && (m_taskGone || m_task->unavailableReason().has_value() || !m_task->canFill());
}

// The routine tasks are searched before the overview, so when an id stands in both lists the
// routine task's entry wins.
std::optional<work::EnterpriseRoutineTask> EnterpriseRecordRoutine::findTask(
    const work::EnterpriseWorkbench &workbench) const {
  if (!m_task) return std::nullopt;
  QList<work::EnterpriseRoutineTask> tasks = workbench.routineTasks();
  tasks += workbench.routineOverview();
  for (const work::EnterpriseRoutineTask &task : tasks) {
    if (task.id() == m_task->id()) return task;
  }
  return std::nullopt;
}

QCoro::Task<> EnterpriseRecordRoutine::refreshRoutine() {
  if (!m_task || m_state.m_busy || !m_state.isCurrent()) co_return;
  const async::Guard guard = m_state.openGuard();
  // Taken before the wait, because raising the form key below makes the page build its form anew;
  // formInitialValues() then merges these carried values back in.
  const Json kept = m_state.m_renderer ? m_state.m_renderer->editedValues() : m_state.m_carried;
  try {
    if (!m_state.m_inputs.service) throw std::runtime_error("no service");
    const work::EnterpriseWorkbench workbench = co_await m_state.m_inputs.service->loadWorkbench();
    // The guard is tested before m_state is touched, since the state may have been destroyed
    // during the wait.
    if (!(guard && m_state.stillHere(guard))) co_return;
    const std::optional<work::EnterpriseRoutineTask> found = findTask(workbench);
    const Json *expected = m_state.m_drafts.m_pendingDraft
                               ? json::find(*m_state.m_drafts.m_pendingDraft, "expectedConfigurationRevision")
                               : nullptr;
    // Decided before m_conflict is overwritten and the pending draft reset, as it reads both. A
    // draft refused while expecting revision 3 is sent again once the task stands at 4; if the
    // task still stands at 3, nothing is resent.
    const bool resend = m_state.m_drafts.m_conflict && found && found->canFill() && expected != nullptr &&
                        json::toInt(expected, -1) != found->configurationRevision();
    m_state.m_carried = kept;
    // A task that is no longer found keeps its last known copy in m_task; m_taskGone alone marks
    // it as blocked.
    m_taskGone = !found;
    if (found) m_task = found;
    m_state.m_choice.m_templateOverride = workbench.formTemplates();
    m_state.m_choice.bindOperatingTemplate();
    m_state.m_drafts.m_conflict = !found;
    m_state.setError(found ? std::nullopt : std::optional<QString>(QString::fromUtf16(kTaskChangedText)));
    if (resend) {
      m_state.m_drafts.m_pendingDraft.reset();
      m_state.m_drafts.m_draftFailed = false;
    }
    ++m_state.m_formKey;
    Q_EMIT m_state.changed();
    if (!resend) co_return;
    // After the page has taken the new task, the draft is built afresh with its revision.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The zero sleep returns to the event loop, where the page may have closed or the identity
    // changed, so the check is repeated before sending.
    if (!(guard && m_state.stillHere(guard))) co_return;
    ++m_state.m_drafts.m_requested;
    co_await m_state.m_drafts.flushDraft();
  } catch (const work::EnterpriseWorkException &e) {
    if (!(guard && m_state.stillHere(guard))) co_return;
    m_state.setError(e.message());
    Q_EMIT m_state.changed();
  } catch (...) {
    // The missing service thrown above also ends here. When loading fails, the task and the
    // carried values have not yet been replaced.
    if (!(guard && m_state.stillHere(guard))) co_return;
    m_state.setError(QString::fromUtf16(kTaskRefreshFailedText));
    Q_EMIT m_state.changed();
  }
}

}  // namespace veltro::records
