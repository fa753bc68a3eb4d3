#pragma once
// The record rule editor: one row of "recordRules" on a copy (unknown keys survive), with the
// object, the manual routine and its published form, the start and end, the check cycle, the
// parameters and the watchers. A row linked to an automatic rule (or the routine-only form) edits
// the name, the object and the routine only. It answers the row with "_reason"; it writes nothing.

#include "rules/rule_rows.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {
class ConfigurationEditorDialog;
class ConfigTextController;
}  // namespace veltro::members

namespace veltro::kit {
class AppDropdownButtonFormField;
}

namespace veltro::business {
class EnterpriseObjectSelect;
}

namespace veltro::rules {

class RecordRuleEditor : public QObject {
  Q_OBJECT

 public:
  RecordRuleEditor(std::optional<Json> rule, std::optional<Json> scope, Json config, QList<Json> objects,
                   RowTest canSelect, bool manualOnly, QWidget *parent);
  ~RecordRuleEditor() override;

  [[nodiscard]] members::ConfigurationEditorDialog *dialog() const { return m_dialog; }
  [[nodiscard]] bool isShortForm() const { return m_shortForm; }
  [[nodiscard]] const QList<Json> &parameters() const { return m_parameters; }
  [[nodiscard]] QList<Json> candidates() const;
  [[nodiscard]] QList<Json> forms() const;

  // Shows the editor; none when cancelled.
  // With `submit`, saving hands the row over while the editor stays open, and a refusal keeps it.
  static QCoro::Task<std::optional<Json>> open(
      std::optional<Json> rule, std::optional<Json> scope, Json config, QList<Json> objects, RowTest canSelect,
      bool manualOnly, QWidget *parent,
      std::function<QCoro::Task<std::optional<QString>>(Json row)> submit = {});

  // The parameter dialog for a new entry (index -1) or the entry at the index.
  QCoro::Task<> editParameter(int index);
  void chooseObject(const QString &key);
  [[nodiscard]] Json value() const;

 private:
  QList<QWidget *> fields();
  bool checkControls();

  Json m_rule;
  bool m_isNew = true;
  std::optional<Json> m_scope;
  Json m_config;
  QList<Json> m_objects;
  RowTest m_canSelect;
  bool m_shortForm = false;
  members::ConfigurationEditorDialog *m_dialog = nullptr;

  members::ConfigTextController *m_name = nullptr;
  members::ConfigTextController *m_start = nullptr;
  members::ConfigTextController *m_end = nullptr;
  members::ConfigTextController *m_expectedCount = nullptr;
  QString m_objectId;
  QString m_objectName;
  QString m_objectType;
  QString m_business;
  QString m_cycle;
  QString m_manualCycle;
  std::optional<QString> m_formId;
  bool m_manualEnabled = false;
  bool m_hasExpectedCount = false;
  QStringList m_watchers;
  QList<Json> m_parameters;

  QPointer<business::EnterpriseObjectSelect> m_objectSelect;
  QPointer<kit::AppDropdownButtonFormField> m_formSelect;
  QPointer<QWidget> m_countError;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The draft deletion policy dialog: none, or {"draftDeletionMode", "_reason"}.
QCoro::Task<std::optional<Json>> openDeletionPolicy(QWidget *parent, QString mode);

}  // namespace veltro::rules
