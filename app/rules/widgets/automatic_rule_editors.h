#pragma once
// The automatic record rule editor with its run condition editor, and the association dialog that
// links an object's record rule to an automatic rule and its operating-record form. A rule saved
// from the association dialog goes to the page's callback while its editor stays open, so a refused
// save keeps everything typed; the association itself is answered with "_reason".

#include "rules/rule_rows.h"
#include "rules/widgets/rules_panel_inputs.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {
class ConfigurationEditorDialog;
class ConfigTextController;
}  // namespace veltro::members

namespace veltro::rules {

// Saves a rule with its reason and answers the refreshed "automatic_rules" reply.
using SaveAutomaticRule = std::function<QCoro::Task<Json>(Json rule, QString reason)>;

class AutomaticConditionEditor : public QObject {
  Q_OBJECT

 public:
  AutomaticConditionEditor(std::optional<Json> condition, QList<Json> devices, QWidget *parent);
  [[nodiscard]] members::ConfigurationEditorDialog *dialog() const { return m_dialog; }
  static QCoro::Task<std::optional<Json>> open(std::optional<Json> condition, QList<Json> devices, QWidget *parent);
  void chooseDevice(const QString &key);
  void setOperator(const QString &op);
  [[nodiscard]] Json value() const;

 private:
  QList<QWidget *> fields();
  bool checkControls();
  [[nodiscard]] std::optional<Json> device() const;

  QList<Json> m_devices;
  members::ConfigurationEditorDialog *m_dialog = nullptr;
  members::ConfigTextController *m_minimum = nullptr;
  members::ConfigTextController *m_maximum = nullptr;
  QString m_device;
  QString m_op;
  QPointer<QWidget> m_deviceError;
  QPointer<QWidget> m_minimumError;
  QPointer<QWidget> m_maximumError;
};

class AutomaticRecordRuleEditor : public QObject {
  Q_OBJECT

 public:
  AutomaticRecordRuleEditor(std::optional<Json> rule, Json options, SaveAutomaticRule saveRule, QWidget *parent);
  ~AutomaticRecordRuleEditor() override;
  [[nodiscard]] members::ConfigurationEditorDialog *dialog() const { return m_dialog; }
  // None when cancelled; else the rule with "_reason" (already saved when a save callback was given).
  static QCoro::Task<std::optional<Json>> open(std::optional<Json> rule, Json options, SaveAutomaticRule saveRule,
                                               QWidget *parent, std::shared_ptr<Json> savedOptions = {});

  [[nodiscard]] QList<Json> facilities() const;
  [[nodiscard]] QList<Json> devices() const;
  [[nodiscard]] const QList<Json> &governance() const { return m_governance; }
  [[nodiscard]] const QList<Json> &parameters() const { return m_parameters; }
  [[nodiscard]] bool isBusy() const { return m_busy; }
  [[nodiscard]] const std::optional<Json> &savedOptions() const { return m_savedOptions; }

  void setFacility(const QString &key);
  void setProduction(Json condition);
  void addParameter(const QString &pointKey);
  void addGovernance(const QString &facilityKey, Json condition);
  void setGovernanceCondition(int index, std::optional<int> conditionIndex, Json condition);
  void removeGovernance(int index);
  void removeGovernanceCondition(int index, int conditionIndex);
  void removeParameter(int index);
  QCoro::Task<> editProduction();
  QCoro::Task<> pickParameter();
  QCoro::Task<> pickGovernance();
  QCoro::Task<> editGovernanceCondition(int index, std::optional<int> conditionIndex);
  [[nodiscard]] Json value() const;

 private:
  QList<QWidget *> fields();
  bool checkControls();
  QCoro::Task<> saveThenClose();

  Json m_rule;
  bool m_isNew = true;
  Json m_options;
  SaveAutomaticRule m_saveRule;
  members::ConfigurationEditorDialog *m_dialog = nullptr;
  members::ConfigTextController *m_name = nullptr;
  members::ConfigTextController *m_start = nullptr;
  members::ConfigTextController *m_stop = nullptr;
  members::ConfigTextController *m_gap = nullptr;
  QString m_facility;
  Json m_production = Json::object();
  QList<Json> m_governance;
  QList<Json> m_parameters;
  bool m_enabled = false;
  bool m_busy = false;
  std::optional<QString> m_saveError;
  std::optional<Json> m_savedOptions;
  QPointer<QWidget> m_facilitySelect;
  QPointer<QWidget> m_productionError;
  QPointer<QWidget> m_governanceError;
  QList<std::pair<QPointer<QWidget>, int>> m_secondsErrors;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The id of the rule an editor just saved: the one it sent, or for a new rule the id the reload
// added (by its name when the reload added several or none); empty when neither tells.
[[nodiscard]] QString savedAutomaticRuleId(const QStringList &knownIds, const Json &sent, const Json &reloaded);

class AutomaticRuleAssociationDialog : public QObject {
  Q_OBJECT

 public:
  AutomaticRuleAssociationDialog(Json config, Json options, QList<Json> objects, std::optional<Json> recordRule,
                                 PreviewRecord onPreviewRecord, SaveAutomaticRule onSaveRule, QWidget *parent);
  ~AutomaticRuleAssociationDialog() override;
  [[nodiscard]] members::ConfigurationEditorDialog *dialog() const { return m_dialog; }
  static QCoro::Task<std::optional<Json>> open(Json config, Json options, QList<Json> objects,
                                               std::optional<Json> recordRule, PreviewRecord onPreviewRecord,
                                               SaveAutomaticRule onSaveRule, QWidget *parent);

  [[nodiscard]] QList<Json> responsibleObjects() const;
  [[nodiscard]] std::optional<Json> object() const;
  [[nodiscard]] std::optional<Json> rule() const;
  [[nodiscard]] QList<Json> forms() const;
  [[nodiscard]] const Json &options() const { return m_options; }
  void chooseObject(const QString &key);
  void chooseRule(const QString &key);
  void chooseForm(const QString &key);
  // Applies a rule editor's outcome: new options on success, else the failure's text.
  void ruleSaved(Json options);
  QCoro::Task<> editRule(std::optional<Json> rule);
  QCoro::Task<> preview();
  [[nodiscard]] Json value() const;

 private:
  QList<QWidget *> fields();
  bool checkControls();

  Json m_config;
  Json m_options;
  QList<Json> m_objects;
  std::optional<Json> m_recordRule;
  PreviewRecord m_onPreviewRecord;
  SaveAutomaticRule m_onSaveRule;
  members::ConfigurationEditorDialog *m_dialog = nullptr;
  QString m_objectKey;
  QString m_selectedRule;
  QString m_formId;
  QString m_sourceMode;
  QString m_cycle;
  QString m_recordPeriod;
  QString m_timezone;
  QStringList m_watchers;
  QPointer<QWidget> m_objectSelect;
  QPointer<QWidget> m_ruleSelect;
  QPointer<QWidget> m_formSelect;
  QPointer<QWidget> m_watchersError;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace veltro::rules
