#pragma once
// The views of the record rules and templates that the configuration page shows, declared here by
// name because that area comes later: the composition root registers its makers at start. Until a
// maker is registered the page shows a read-only list of the section's rows instead.
//
// The panels never write themselves: every change goes back through the callbacks, which the page
// runs on its write cycle (pending change, conflict, retry). A panel is given new inputs whenever
// the page's snapshot or the user's rights change, and keeps its own state meanwhile.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <qcoro/qcorotask.h>

namespace veltro::members {

// What every section panel reads: a copy of the configuration document, the object the caller
// wants configured (unchanged), the objects offered besides the configuration scopes, and rights.
struct ConfigurationPanelInputs {
  Json config = Json::object();
  std::optional<Json> focus;
  QList<Json> objects;
  bool canEdit = false;
  bool isManager = false;
  // The page writes a change: the panels keep their write entries off and queue a confirmed result.
  bool writing = false;
};

// A section view that follows the page's inputs.
class ConfigurationSectionPanel : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual void setInputs(const ConfigurationPanelInputs &inputs) = 0;
};

// The record rules section: "recordRules" and "draftDeletionMode".
struct RecordRulesCallbacks {
  // A whole copy of the document in which "recordRules" or "draftDeletionMode" changed.
  std::function<QCoro::Task<>(Json editedConfig, QString reason)> onSave;
  // After onSave: why the save did not go through, its pending change given back to the editor that
  // is still open (none: it went through).
  std::function<std::optional<QString>()> takeSaveRefusal;
  // Link an automatic rule to a record rule (none: choose one).
  std::function<QCoro::Task<>(std::optional<Json> recordRule)> onAutomaticRules;
  // May the user configure this rule (a copy whose "objectIds" is its one "objectId").
  std::function<bool(const Json &rule)> canConfigure;
};

// The workflow (workflow true, "workflowTemplates") or form ("formTemplates") template section.
struct TemplatesCallbacks {
  std::function<QCoro::Task<>(Json templateRow, QString reason)> onPublish;
  // The panel's own reason: "停用模板，不再用于新事项".
  std::function<QCoro::Task<>(QString templateVersionId, QString reason)> onDisable;
  std::function<bool(const Json &templateRow)> canConfigureTemplate;
  // The "automatic_rules" reply, for the form field editor.
  std::function<QCoro::Task<Json>()> automaticOptions;
  // The record preview of a form template; empty for users who are not managers.
  std::function<QCoro::Task<Json>(Json templateRow, QString objectId, Json recordRule)> preview;
};

struct ConfigurationSectionMakers {
  // Section 3, "记录规则".
  std::function<ConfigurationSectionPanel *(const ConfigurationPanelInputs &inputs, RecordRulesCallbacks callbacks,
                                            QWidget *parent)>
      recordRulesPanel;
  // Sections 1 ("流程模板", workflow true) and 2 ("表单模板").
  std::function<ConfigurationSectionPanel *(const ConfigurationPanelInputs &inputs, bool workflow,
                                            TemplatesCallbacks callbacks, QWidget *parent)>
      templatesPanel;
  // "安排临时代办" (delegate true) or "职责与在办交接": none when cancelled, else the values with
  // "_reason" (a delegation row, or "toMemberId", "responsibilityIds" and "taskIds").
  std::function<QCoro::Task<std::optional<Json>>(QWidget *parent, Json config, Json member, bool delegate,
                                                 QList<Json> objects)>
      handoverDialog;
  // Links an automatic record rule to a record rule: none, or the record rule with "_reason".
  // `options` is the "automatic_rules" reply; `saveRule` answers the refreshed reply.
  std::function<QCoro::Task<std::optional<Json>>(
      QWidget *parent, Json config, Json options, QList<Json> objects, std::optional<Json> recordRule,
      std::function<QCoro::Task<Json>(Json templateRow, QString objectId, Json recordRule)> preview,
      std::function<QCoro::Task<Json>(Json rule, QString reason)> saveRule)>
      automaticRuleAssociationDialog;
  // The fill preview of a form template, in a dialog (a public template with an empty configuration).
  std::function<QCoro::Task<>(QWidget *parent, Json templateRow, Json config, QList<Json> objects)> formPreview;
  // The picker title and subtitle of each business object of a list, in order, and the "type:id" key
  // of an object row: the record model's rules, from an area this one cannot include. Empty: the
  // rows' own names and keys stand in.
  std::function<QList<std::pair<QString, QString>>(const QList<Json> &objects)> objectLabels;
  std::function<QString(const Json &object)> objectKey;
};

// The makers in force; each one may be empty.
[[nodiscard]] const ConfigurationSectionMakers &configurationSectionMakers();
// The composition root registers the makers once at start; tests register their own and reset.
void setConfigurationSectionMakers(ConfigurationSectionMakers makers);

}  // namespace veltro::members
