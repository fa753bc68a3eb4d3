// The work session screen's skill and workflow: choosing a skill, its menu, the step forms and
// the advanced options.

#include "work/controllers/work_workflow_state.h"

#include "work/controllers/work_session_screen_state.h"
#include "work/models/work_delivery_request.h"
#include "work/services/work_session_service.h"

namespace veltro::work {

namespace {

// Thrown by _saveForm both before it starts and when the scope changed while the session was being
// ensured.
const QString kIdentityChanged = QStringLiteral("工作身份已变化，请重新打开技能");

// Gives null for a non-object as well as for a missing key, so lookups can be chained without
// checking each level.
const Json *field(const Json &object, const char *key) {
  return object.is_object() ? json::find(object, key) : nullptr;
}

}  // namespace

bool WorkWorkflowState::_isDocumentDelivery() const { return m_skill && workDeliveryKindOf(*m_skill).has_value(); }

// Built from the stored name and capability, and compared with the keys of the offered rows; both
// must stay in step with what _selectSkill stored.
std::optional<QString> WorkWorkflowState::_selectedSkillKey() const {
  if (!m_skill) return std::nullopt;
  return workSkillKey(*m_skill, m_capability);
}

// Once a session exists its skill is fixed, so the menu is open only before the first one.
bool WorkWorkflowState::skillMenuEnabled() const {
  return !m_state.m_sessionId && !m_state._running() && !m_state.m_loading && !m_state.m_closing;
}

QString WorkWorkflowState::skillMenuLabel() const {
  const auto key = _selectedSkillKey();
  if (!key) return QStringLiteral("工具 · 自动选择");
  for (const Json &skill : m_skills) {
    if (workSkillKey(skill) == *key) {
      QString title = workText(skill, "title");
      if (!title.isEmpty()) return title;
    }
  }
  // The chosen skill may have no row in the list, or a row without a title; its plain name is
  // shown then.
  return m_skill.value_or(QString());
}

// The id is fixed on first use: a panel opened under a skill key keeps that key even after
// _saveForm creates a session. _selectSkill drops it when the selected key changes.
QString WorkWorkflowState::takeWorkflowPanelId() {
  if (!m_workflowPanelId) {
    if (m_state.m_sessionId) {
      m_workflowPanelId = m_state.m_sessionId;
    } else {
      m_workflowPanelId = _selectedSkillKey().value_or(QString());
    }
  }
  return *m_workflowPanelId;
}

// Accepts a skill key or a bare name and selects only on exactly one match. If two rows share a
// name, that name counts 2 matches and clears the selection, as null, empty or unknown input does.
void WorkWorkflowState::_selectSkill(const std::optional<QString> &keyOrName) {
  // Taken before anything is overwritten, for the comparison at the end.
  const std::optional<QString> previous = _selectedSkillKey();
  m_dirtyForms.clear();
  const Json *chosen = nullptr;
  int matches = 0;
  if (keyOrName && !keyOrName->isEmpty()) {
    for (const Json &skill : m_skills) {
      if (!json::find(skill, "name") || !json::find(skill, "name")->is_string()) continue;
      if (workSkillKey(skill) == *keyOrName || workText(skill, "name") == *keyOrName) {
        chosen = &skill;
        ++matches;
      }
    }
  }
  if (matches == 1) {
    m_skill = workText(*chosen, "name");
    const Json *capability = field(*chosen, "capability");
    m_capability = capability != nullptr && capability->is_object() ? std::optional<Json>(*capability) : std::nullopt;
  } else {
    m_skill.reset();
    m_capability.reset();
    chosen = nullptr;
  }
  m_workflowSteps.clear();
  if (chosen != nullptr) {
    const Json *workflow = field(*chosen, "workflow");
    const Json *steps = workflow != nullptr ? field(*workflow, "steps") : nullptr;
    if (steps != nullptr && steps->is_array()) {
      for (const Json &step : *steps) {
        if (step.is_object()) m_workflowSteps.append(step);
      }
    }
  }
  // Values and revision belong to the previous form, so they are reset even when the same skill is
  // chosen again.
  m_formValues = Json::object();
  m_formRevision = 0;
  // Only a real change of key drops the creation id and panel id; choosing the same skill again
  // keeps both.
  if (_selectedSkillKey() != previous) {
    m_state.m_composer.m_creationId.reset();
    m_workflowPanelId.reset();
  }
}

void WorkWorkflowState::chooseSkill(const QString &key) {
  if (!m_state.current(m_state.capture()) || m_state.m_sessionId || m_state.m_loading || m_state._running()) return;
  _selectSkill(key.isEmpty() ? std::nullopt : std::optional<QString>(key));
  m_state.notify();
}

// Creates the session if needed, saves one step's values and returns the service's reply. Refusals
// before the try only throw; later failures also set the screen's error while the scope holds.
QCoro::Task<Json> WorkWorkflowState::_saveForm(QString stepId, Json values) {
  if (m_state.m_archived || m_state.m_workspaceArchived)
    throw WorkRequestException(QStringLiteral("已归档工作仅可查看，请先恢复。"));
  const auto c = m_state.capture();
  if (!m_state.current(c)) throw WorkRequestException(kIdentityChanged);
  if (m_state.m_loading || m_state._running()) throw WorkRequestException(QStringLiteral("任务运行中不能修改输入"));
  // Read before the waits, so the save names the revision that was current when it began.
  const qint64 revision = m_formRevision;
  const auto guard = m_state.m_life.guard();
  // No wait lies between the check above and this line, so a second save on the GUI thread is
  // refused.
  m_state.m_loading = true;
  m_state.m_error.reset();
  m_state.notify();
  Json reply;
  std::exception_ptr failure;
  try {
    QString title;
    const auto key = _selectedSkillKey();
    for (const Json &skill : m_skills) {
      if (key && workSkillKey(skill) == *key && !workText(skill, "title").isEmpty()) title = workText(skill, "title");
    }
    if (title.isEmpty()) title = m_skill.value_or(QStringLiteral("工作"));
    // The first non-blank string value is added to the title: with skill title "报告" and values 3,
    // " " and "北京", it becomes "报告 · 北京".
    if (values.is_object()) {
      for (auto it = values.begin(); it != values.end(); ++it) {
        if (!it.value().is_string()) continue;
        const QString text = json::qstr(it.value().get<std::string>()).trimmed();
        if (text.isEmpty()) continue;
        title += QStringLiteral(" · ") + text;
        break;
      }
    }
    title = title.left(100);
    co_await m_state.m_composer._ensureSession(title);
    // The guard is tested first because this object may be gone after the wait, and m_state with
    // it.
    if (!guard || !m_state.current(c)) throw WorkRequestException(kIdentityChanged);
    const QString session = *m_state.m_sessionId;
    reply = co_await c.service->saveForm(session, stepId, values, revision);
    // If the screen has moved to another session, the reply is still returned but its values are
    // not stored here.
    if (guard && m_state.current(c) && m_state.m_sessionId == session) {
      const Json *saved = field(reply, "values");
      m_formValues = saved != nullptr && saved->is_object() ? *saved : Json::object();
      m_formRevision = json::integerValue(field(reply, "revision")).value_or(m_formRevision);
    }
  } catch (...) {
    failure = std::current_exception();
    if (guard && m_state.current(c)) m_state.m_error = WorkSessionScreenState::_errorMessage(failure);
  }
  // Runs after success and failure alike, so loading is released and waiters are told before the
  // exception reaches the caller.
  if (guard && m_state.current(c)) {
    m_state.m_loading = false;
    m_state.notify();
    Q_EMIT m_state.actionFinished();
  }
  if (failure) std::rethrow_exception(failure);
  co_return reply;
}

void WorkWorkflowState::setFormDirty(const QString &stepId, bool dirty) {
  // Setting the same value again sends no change signal.
  const bool changed = dirty ? !m_dirtyForms.contains(stepId) : m_dirtyForms.contains(stepId);
  if (!changed) return;
  if (dirty) {
    m_dirtyForms.insert(stepId);
  } else {
    m_dirtyForms.remove(stepId);
  }
  m_state.notify();
}

void WorkWorkflowState::toggleAdvancedOptions() {
  m_advancedOptionsOpen = !m_advancedOptionsOpen;
  m_state.notify();
}

}  // namespace veltro::work
