/*
 * Connects the configuration page to the rule and template views by filling the page's table of
 * maker functions. A page asks a maker for a section; the section wraps one panel, translates the
 * page's inputs and callbacks into the panel's own types, and supplies the dialogs the panel
 * opens. Each section keeps its own copy of the latest inputs, because its dialogs read them when
 * they open, not when they are set up. New inputs therefore have to reach both that copy and the
 * panel.
 */
#include "rules/widgets/rules_sections.h"

#include "records/models/enterprise_daily_objects.h"
#include "members/utils/configuration_readers.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "members/widgets/configuration_section_makers.h"
#include "rules/widgets/automatic_rule_editors.h"
#include "rules/widgets/form_template_editor.h"
#include "rules/widgets/form_template_preview.h"
#include "rules/widgets/handover_dialog.h"
#include "rules/widgets/record_rule_editor.h"
#include "rules/widgets/record_rules_panel.h"
#include "rules/widgets/rules_editor_support.h"
#include "rules/widgets/templates_panel.h"
#include "rules/widgets/workflow_template_editor.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace veltro::rules {

namespace {

// Copies the page's inputs into the type the panels take. A config that is not a JSON object, such
// as null, becomes an empty object, so the panels and dialogs can look up keys without testing for
// that first.
RulesPanelInputs rulesInputs(const members::ConfigurationPanelInputs &inputs) {
  RulesPanelInputs rules;
  rules.config = inputs.config.is_object() ? inputs.config : Json::object();
  rules.focus = inputs.focus;
  rules.objects = inputs.objects;
  rules.canEdit = inputs.canEdit;
  rules.isManager = inputs.isManager;
  rules.writing = inputs.writing;
  return rules;
}

// "停用" asks for the reason first; the answer is the trimmed reason.
QCoro::Task<std::optional<QString>> askDisableReason(QWidget *parent, Json templateRow) {
  // A row without a version is shown as version 1 in the question.
  const QString name = members::configText(templateRow, "name");
  const QString version = members::configText(templateRow, "version", QStringLiteral("1"));
  // The editor frame is used with no fields of its own and an empty result object, so the only
  // thing taken from its answer is "_reason".
  auto *dialog = new members::ConfigurationEditorDialog(
      {QStringLiteral("停用模板"),
       QStringLiteral("停用“") + name + QStringLiteral("”第") + version + QStringLiteral("版后，新事项不再使用它。"), true},
      [] { return QList<QWidget *>{}; }, [] { return Json::object(); }, parent);
  dialog->setObjectName(QStringLiteral("template-disable-dialog"));
  // The dialog's confirm says what it does here.
  if (auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("configuration-editor-save"))) confirm->setText(QStringLiteral("停用"));
  std::optional<Json> answer = co_await members::ConfigurationEditorDialog::open(dialog);
  // No answer means the dialog was cancelled. That stays distinct from a reason, so the caller can
  // tell "do not disable" from a confirmed request.
  if (!answer) co_return std::nullopt;
  co_return members::configText(*answer, "_reason");
}

// Holds the record rules panel for the page. The panel is a child widget and goes away with the
// section.
class RecordRulesSection : public members::ConfigurationSectionPanel {
 public:
  RecordRulesSection(const members::ConfigurationPanelInputs &inputs, members::RecordRulesCallbacks callbacks,
                     QWidget *parent)
      : ConfigurationSectionPanel(parent) {
    setObjectName(QStringLiteral("record-rules-section"));
    // The callbacks are handed over field by field because the page and the panel each declare
    // their own struct. A callback added to one of them has to be copied here as well, or the
    // panel gets an empty function.
    RecordRulesPanelCallbacks own;
    own.onSave = callbacks.onSave;
    own.takeSaveRefusal = callbacks.takeSaveRefusal;
    own.onAutomaticRules = callbacks.onAutomaticRules;
    own.canConfigure = callbacks.canConfigure;
    m_panel = new EnterpriseRecordRulesPanel(rulesInputs(inputs), own, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    // A second copy beside the panel's, kept for the rule dialog below.
    m_inputs = rulesInputs(inputs);
    const RowTest canSelect = callbacks.canConfigure;
    EnterpriseRecordRulesPanel::Dialogs dialogs;
    // Captures the section, not the inputs: after setInputs() the next editor opens with the new
    // config, focus and objects. The lambda is no coroutine itself; it only returns the editor's
    // task, so nothing of its captures has to outlive the call.
    dialogs.rule = [this, canSelect](QWidget *parent, std::optional<Json> rule, bool manualOnly,
                                     EnterpriseRecordRulesPanel::Dialogs::Submit submit) -> QCoro::Task<std::optional<Json>> {
      // The submit function goes through to the editor, which can then save while it is still open
      // and stay open on a refusal.
      return RecordRuleEditor::open(std::move(rule), m_inputs.focus, m_inputs.config, m_inputs.objects, canSelect,
                                    manualOnly, parent, std::move(submit));
    };
    dialogs.deletionPolicy = [](QWidget *parent, QString mode) { return openDeletionPolicy(parent, std::move(mode)); };
    m_panel->setDialogs(std::move(dialogs));
  }

  void setInputs(const members::ConfigurationPanelInputs &inputs) override {
    // Both copies are replaced together. If only the panel were updated, its cards would show the
    // new rules while the next editor still opened on the old config.
    m_inputs = rulesInputs(inputs);
    m_panel->setInputs(m_inputs);
  }

 private:
  EnterpriseRecordRulesPanel *m_panel = nullptr;
  RulesPanelInputs m_inputs;
};

// Serves both kinds of template. The workflow flag picks the object name, the panel's mode and the
// editor, and it is fixed for the life of the section.
class TemplatesSection : public members::ConfigurationSectionPanel {
 public:
  TemplatesSection(const members::ConfigurationPanelInputs &inputs, bool workflow, members::TemplatesCallbacks callbacks,
                   QWidget *parent)
      : ConfigurationSectionPanel(parent) {
    setObjectName(workflow ? QStringLiteral("workflow-templates-section") : QStringLiteral("form-templates-section"));
    TemplatesPanelCallbacks own;
    own.onPublish = callbacks.onPublish;
    own.onDisable = callbacks.onDisable;
    own.canConfigure = callbacks.canConfigureTemplate;
    own.automaticOptions = callbacks.automaticOptions;
    own.previewRecord = callbacks.preview;
    m_panel = new EnterpriseTemplatesPanel(rulesInputs(inputs), workflow, own, this);
    m_inputs = rulesInputs(inputs);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    EnterpriseTemplatesPanel::Dialogs dialogs;
    // Both kinds ask for the reason in the same dialog.
    dialogs.disableReason = askDisableReason;
    const RowTest canConfigure = callbacks.canConfigureTemplate;
    // Only the form branch sets a preview dialog; for workflow templates that entry stays as the
    // Dialogs struct creates it. As in the record rules section, the lambdas read m_inputs at the
    // moment a dialog opens.
    if (workflow) {
      dialogs.edit = [this, canConfigure](QWidget *parent, std::optional<Json> row, bool scopeLocked) {
        return WorkflowTemplateEditor::open(std::move(row), m_inputs.config, m_inputs.objects, scopeLocked, canConfigure,
                                            parent);
      };
    } else {
      // The two page callbacks are captured by value because the constructor's parameter is gone
      // by the time an editor opens.
      dialogs.edit = [this, canConfigure, options = callbacks.automaticOptions, preview = callbacks.preview](
                         QWidget *parent, std::optional<Json> row, bool scopeLocked) {
        return FormTemplateEditor::open(std::move(row), m_inputs.config, m_inputs.objects, scopeLocked, canConfigure,
                                        options, preview, parent);
      };
      dialogs.preview = [this, preview = callbacks.preview](QWidget *parent, Json row) {
        return openFormTemplatePreview(parent, std::move(row), m_inputs.config, m_inputs.objects, preview, std::nullopt);
      };
    }
    m_panel->setDialogs(std::move(dialogs));
  }

  void setInputs(const members::ConfigurationPanelInputs &inputs) override {
    m_inputs = rulesInputs(inputs);
    m_panel->setInputs(m_inputs);
  }

 private:
  EnterpriseTemplatesPanel *m_panel = nullptr;
  RulesPanelInputs m_inputs;
};

}  // namespace

void registerRulesSections() {
  // Works on a copy of the current table and puts it back at the end, so makers set by other areas
  // are kept and only the entries assigned here change.
  members::ConfigurationSectionMakers makers = members::configurationSectionMakers();
  makers.recordRulesPanel = [](const members::ConfigurationPanelInputs &inputs, members::RecordRulesCallbacks callbacks,
                               QWidget *parent) -> members::ConfigurationSectionPanel * {
    // The section is created under the parent passed in, which owns it as a Qt child.
    return new RecordRulesSection(inputs, std::move(callbacks), parent);
  };
  makers.templatesPanel = [](const members::ConfigurationPanelInputs &inputs, bool workflow,
                             members::TemplatesCallbacks callbacks, QWidget *parent) -> members::ConfigurationSectionPanel * {
    return new TemplatesSection(inputs, workflow, std::move(callbacks), parent);
  };
  makers.automaticRuleAssociationDialog =
      [](QWidget *parent, Json config, Json options, QList<Json> objects, std::optional<Json> recordRule,
         std::function<QCoro::Task<Json>(Json, QString, Json)> preview,
         std::function<QCoro::Task<Json>(Json, QString)> saveRule) {
        return AutomaticRuleAssociationDialog::open(std::move(config), std::move(options), std::move(objects),
                                                    std::move(recordRule), std::move(preview), std::move(saveRule), parent);
      };
  // The argument order differs between the two sides: the maker takes delegate before objects, the
  // dialog takes objects first.
  makers.handoverDialog = [](QWidget *parent, Json config, Json member, bool delegate, QList<Json> objects) {
    return EnterpriseHandoverDialog::open(std::move(config), std::move(member), std::move(objects), delegate, parent);
  };
  makers.formPreview = [](QWidget *parent, Json templateRow, Json config, QList<Json> objects) {
    // No preview function is passed here, unlike in the template section, which hands over the
    // page's own.
    return openFormTemplatePreview(parent, std::move(templateRow), std::move(config), std::move(objects), {}, std::nullopt);
  };
  // The responsibility browser titles its objects as the object pickers do.
  makers.objectLabels = [](const QList<Json> &objects) {
    // One index is built for the whole list and used for each title. The labels come back in the
    // order of the objects, so the caller can match them by position.
    const records::EnterprisePickerIndex index(objects);
    QList<std::pair<QString, QString>> labels;
    labels.reserve(objects.size());
    for (const Json &object : objects) labels.append({index.title(object), index.subtitle(object)});
    return labels;
  };
  makers.objectKey = [](const Json &object) { return records::dailyObjectKey(object); };
  // Nothing above takes effect before this call.
  members::setConfigurationSectionMakers(std::move(makers));
}

}  // namespace veltro::rules
