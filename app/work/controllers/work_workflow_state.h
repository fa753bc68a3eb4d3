#pragma once
// The work session screen's skill and workflow, owned by its state: the skills offered, the one
// chosen (or the session's), its capability and workflow steps, the step forms with their values
// and unsaved edits, the capability's review result, and the advanced options.

#include "foundation/json/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::work {

class WorkSessionScreenState;

class WorkWorkflowState {
 public:
  explicit WorkWorkflowState(WorkSessionScreenState &state) : m_state(state) {}
  WorkWorkflowState(const WorkWorkflowState &) = delete;
  WorkWorkflowState &operator=(const WorkWorkflowState &) = delete;

  [[nodiscard]] const QList<Json> &skills() const { return m_skills; }
  [[nodiscard]] const std::optional<QString> &skill() const { return m_skill; }
  [[nodiscard]] const std::optional<Json> &capability() const { return m_capability; }
  [[nodiscard]] const QList<Json> &workflowSteps() const { return m_workflowSteps; }
  [[nodiscard]] const Json &formValues() const { return m_formValues; }
  [[nodiscard]] qint64 formRevision() const { return m_formRevision; }
  [[nodiscard]] const QSet<QString> &dirtyForms() const { return m_dirtyForms; }
  [[nodiscard]] const std::optional<Json> &reviewResult() const { return m_reviewResult; }
  [[nodiscard]] const std::optional<QString> &workflowPanelId() const { return m_workflowPanelId; }
  [[nodiscard]] bool advancedOptionsOpen() const { return m_advancedOptionsOpen; }
  [[nodiscard]] bool _isDocumentDelivery() const;
  [[nodiscard]] std::optional<QString> _selectedSkillKey() const;
  [[nodiscard]] bool skillMenuEnabled() const;
  [[nodiscard]] QString skillMenuLabel() const;
  // The workflow panel's id for this drawing (remembered on first use).
  QString takeWorkflowPanelId();

  void _selectSkill(const std::optional<QString> &keyOrName);
  void chooseSkill(const QString &key);
  QCoro::Task<Json> _saveForm(QString stepId, Json values);
  void setFormDirty(const QString &stepId, bool dirty);
  void toggleAdvancedOptions();

 private:
  friend class WorkSessionScreenState;
  friend class WorkComposerState;

  WorkSessionScreenState &m_state;
  QList<Json> m_skills;
  std::optional<QString> m_skill;
  std::optional<Json> m_capability;
  std::optional<Json> m_sourceResultBinding;
  QList<Json> m_workflowSteps;
  Json m_formValues = Json::object();
  qint64 m_formRevision = 0;
  QSet<QString> m_dirtyForms;
  std::optional<QString> m_workflowPanelId;
  std::optional<Json> m_reviewResult;
  std::optional<QString> m_reviewManifestJson;
  bool m_advancedOptionsOpen = false;
};

}  // namespace veltro::work
