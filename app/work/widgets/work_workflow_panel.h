#pragma once
// A skill's workflow inside the work session screen: one card per step, the view chosen by the
// step's "component" (project form, data table, materials, conclusion, missing materials, findings,
// deliverables). The panel keeps nothing of its own: the screen hands it the steps, the session's
// data and the callbacks on every change. The bound components stay per step key ("<panel id>:<step
// id>"), so a rebuild keeps the user's unsaved edits and the chosen table page.

#include "foundation/json/json.h"
#include "work/widgets/work_bound_components.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace veltro::work {

class WorkFileList;

struct WorkWorkflowInputs {
  QList<Json> steps;
  QStringList materials;
  QList<Json> files;
  std::optional<Json> result;
  std::optional<QString> finalText;
  bool running = false;
  bool enabled = true;
  Json formValues = Json::object();
  qint64 formRevision = 0;
  QString panelId;
  bool hasTable = false;  // loadTable is offered (a session exists)
};

struct WorkWorkflowActions {
  std::function<void()> onPickMaterials;
  std::function<void(Json file)> onDownload;
  std::function<void(Json file)> onPreview;
  std::function<bool(Json file)> canPreview;
  WorkProjectForm::Save onSaveForm;
  WorkDataTable::LoadTable loadTable;
  std::function<void(QString stepId, bool dirty)> onFormDirty;
};

class WorkWorkflowPanel : public QWidget {
  Q_OBJECT
 public:
  explicit WorkWorkflowPanel(WorkWorkflowActions actions, QWidget *parent = nullptr);
  void setInputs(const WorkWorkflowInputs &inputs);

  [[nodiscard]] WorkProjectForm *projectForm(const QString &stepId) const;
  [[nodiscard]] WorkDataTable *dataTable(const QString &stepId) const;

 private:
  struct Card {
    QWidget *frame = nullptr;
    QVBoxLayout *body = nullptr;
    QWidget *content = nullptr;  // the rebuilt part of a plain step
    QString kind;
  };
  QWidget *plainComponent(const Json &step, const QString &kind, QWidget *parent);
  QWidget *findings(const Json &step, QWidget *parent);
  [[nodiscard]] QString stepKey(const Json &step) const;

  WorkWorkflowActions m_actions;
  WorkWorkflowInputs m_inputs;
  QVBoxLayout *m_column = nullptr;
  QHash<QString, Card> m_cards;  // by step key
  QStringList m_order;
  QHash<QString, QPointer<WorkProjectForm>> m_forms;
  QHash<QString, QPointer<WorkDataTable>> m_tables;
};

}  // namespace veltro::work
