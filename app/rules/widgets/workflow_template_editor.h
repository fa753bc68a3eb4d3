/*
 * Declares two editors that each create their dialog in the constructor and then belong to it.
 * Callers can await the static open() for an optional row, or construct an editor, drive it
 * through its methods and dialog(), and read value(). Steps are edited in a second dialog on top
 * of the template's own.
 */
#pragma once
// The workflow template editor and its step editor, on the configuration editor dialog. Steps are a
// list the user orders with move buttons; the template is answered with "_reason".

#include "rules/rule_rows.h"

#include <QObject>

#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {
class ConfigurationEditorDialog;
class ConfigTextController;
}  // namespace veltro::members

namespace veltro::rules {

class WorkflowStepEditor : public QObject {
  Q_OBJECT

 public:
  WorkflowStepEditor(std::optional<Json> step, Json config, QWidget *parent);
  [[nodiscard]] members::ConfigurationEditorDialog *dialog() const { return m_dialog; }
  static QCoro::Task<std::optional<Json>> open(std::optional<Json> step, Json config, QWidget *parent);
  void setAssigneeSource(const QString &source);
  void setReturnTo(const QString &target);
  [[nodiscard]] Json value() const;
  [[nodiscard]] QStringList positions() const;

 private:
  QList<QWidget *> fields();
  bool checkControls();

  // The row as opened. It is not changed afterwards; value() works on a copy of it.
  Json m_step;
  Json m_config;
  members::ConfigurationEditorDialog *m_dialog = nullptr;
  members::ConfigTextController *m_name = nullptr;
  members::ConfigTextController *m_requirement = nullptr;
  members::ConfigTextController *m_hours = nullptr;
  QString m_type;
  QString m_assigneeSource;
  QString m_assignee;
  QString m_position;
  QString m_responsibility;
  QString m_form;
  QString m_returnTo;
  // Labels of the latest build. The position label is null unless the assignee source is position.
  QWidget *m_hoursError = nullptr;
  QWidget *m_positionError = nullptr;
};

class WorkflowTemplateEditor : public QObject {
  Q_OBJECT

 public:
  WorkflowTemplateEditor(std::optional<Json> templateRow, Json config, QList<Json> objects, bool scopeLocked,
                         RowTest canConfigure, QWidget *parent);
  ~WorkflowTemplateEditor() override;
  [[nodiscard]] members::ConfigurationEditorDialog *dialog() const { return m_dialog; }
  static QCoro::Task<std::optional<Json>> open(std::optional<Json> templateRow, Json config, QList<Json> objects,
                                               bool scopeLocked, RowTest canConfigure, QWidget *parent);

  [[nodiscard]] const QList<Json> &steps() const { return m_steps; }
  void moveStep(int index, int delta);
  void removeStep(int index);
  void changeObjectType(const QString &type);
  QCoro::Task<> editStep(int index);
  [[nodiscard]] Json value() const;

 private:
  QList<QWidget *> fields();

  Json m_template;
  Json m_config;
  QList<Json> m_objects;
  bool m_scopeLocked = false;
  // May be empty, which permits every object.
  RowTest m_canConfigure;
  members::ConfigurationEditorDialog *m_dialog = nullptr;
  members::ConfigTextController *m_name = nullptr;
  members::ConfigTextController *m_purpose = nullptr;
  members::ConfigTextController *m_initiators = nullptr;
  members::ConfigTextController *m_close = nullptr;
  QString m_business;
  QString m_objectType;
  // A joined list, not a single id; it is emptied when the object type changes.
  QString m_objectIds;
  QString m_coordinator;
  QString m_reviewer;
  QString m_status;
  // In working order. Move, remove and edit calls address a step by its index here, not by its id.
  QList<Json> m_steps;
  // Shared with a waiting editStep(), so the flag outlives the editor.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace veltro::rules
