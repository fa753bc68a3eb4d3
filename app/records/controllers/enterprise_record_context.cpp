// What stands above the record's form: the operating context section and the record-context tile.

#include "records/controllers/enterprise_record_context.h"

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

namespace veltro::records {

using namespace record_reading;

// Only a real change is announced. Folding is view state, so no draft is scheduled here.
void EnterpriseRecordContext::setContextExpanded(bool expanded) {
  if (expanded == m_contextExpanded) return;
  m_contextExpanded = expanded;
  Q_EMIT m_state.changed();
}

// Without a saved record the operating flag is enough. Once a record exists, a routine task is
// needed as well.
bool EnterpriseRecordContext::showsOperatingContext() const {
  return m_state.m_inputs.operating && (!m_state.m_record || m_state.m_routine.routineTask());
}

// The device choice and the out-of-scope notice exclude each other: the first needs no given
// object, the second a given object that the state could not resolve to m_object.
EnterpriseOperatingContext EnterpriseRecordContext::operatingContext() const {
  EnterpriseOperatingContext context;
  const bool given = m_state.m_inputs.object.has_value();
  context.deviceChoice = !given && !m_state.m_routine.routineTask();
  context.outOfScope = given && !m_state.m_object;
  if (m_state.m_object) {
    // The title is for a device fixed by the inputs or by the task. When the user picks the
    // device, the title stays unset.
    if (given || m_state.m_routine.routineTask()) {
      QString name = textAt(*m_state.m_object, "objectName");
      if (name.isEmpty()) name = textAt(*m_state.m_object, "name");
      if (m_state.m_routine.routineTask() && m_state.m_formSnapshot)
        name += QStringLiteral(" · ") + textAt(*m_state.m_formSnapshot, "name");
      context.title = name;
    }
    // A routine task with a form already carries the form's name in its title, so the form line
    // would repeat it. A task on device A with form B gives the title "A · B" and no form line.
    if (!m_state.m_routine.routineTask() || !m_state.m_formSnapshot) {
      if (m_state.m_formSnapshot) {
        context.formLine = textAt(*m_state.m_formSnapshot, "name");
      } else {
        // Without a chosen form, two or more templates give the many-forms text; fewer give the
        // no-form text.
        context.formLine = QString::fromUtf16(
            m_state.m_choice.operatingTemplates().size() <= 1 ? kNoOperatingFormText : kManyOperatingFormsText);
      }
    }
  }
  if (m_state.m_routine.routineTask()) {
    const work::EnterpriseRoutineTask &task = *m_state.m_routine.routineTask();
    QStringList parts;
    if (m_state.m_record && textAt(*m_state.m_record, "status") == u"draft") parts << QStringLiteral("草稿 · 继续填写");
    parts << task.cycleLabel() << QStringLiteral("任务日期 · ") + task.occurredDate() << task.positionName();
    if (task.overdue()) parts << QStringLiteral("已逾期");
    // An empty cycle label or position name would leave a doubled separator in the joined line, so
    // empty parts go first. The date part has a prefix and is never empty.
    parts.removeAll(QString());
    context.taskLine = parts.join(QStringLiteral(" · "));
    if (m_state.m_routine.proxy() && !task.responsibleName().isEmpty())
      context.responsible = QStringLiteral("原责任人：") + task.responsibleName();
    // The first matching reason wins: a task that is gone, then the task's own reason, then the
    // general out-of-range text.
    if (m_state.m_routine.taskBlocked()) {
      if (m_state.m_routine.taskGone()) {
        context.blocked = QString::fromUtf16(kTaskUpdatedText);
      } else if (const std::optional<QString> reason = task.unavailableReason()) {
        context.blocked = *reason;
      } else {
        context.blocked = QString::fromUtf16(kTaskOutOfRangeText);
      }
    }
    context.proxyReason = m_state.m_routine.proxy();
  }
  return context;
}

// A form without a name reads like no form at all, so the title never ends in a bare separator.
QString EnterpriseRecordContext::contextTitle() const {
  if (!m_state.m_object) return QStringLiteral("选择记录对象");
  QString name = textAt(*m_state.m_object, "objectName");
  if (name.isEmpty()) name = textAt(*m_state.m_object, "name");
  const QString form = m_state.m_formSnapshot ? textAt(*m_state.m_formSnapshot, "name") : QString();
  return name + QStringLiteral(" · ") + (m_state.m_formSnapshot && !form.isEmpty() ? form : QStringLiteral("直接手填"));
}

QString EnterpriseRecordContext::contextTooltip() const {
  QString tip = contextTitle();
  // The version needs both an object and a form; otherwise the tooltip equals the title.
  if (m_state.m_object && m_state.m_formSnapshot)
    tip += QStringLiteral(" · 第%1版").arg(versionOf(*m_state.m_formSnapshot));
  return tip;
}

}  // namespace veltro::records
