// The workflow panel of the work session screen.

#include "work/widgets/work_workflow_panel.h"

#include "work/models/work_session_display.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/streaming_text_view.h"
#include "kit/tokens.h"
#include "work/widgets/work_session_lists.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::work {

namespace {

// Shows the steps of a workflow as a column of cards and keeps the cards in step with the inputs
// it is given. setInputs stores the new inputs, then creates, reuses or drops cards by key. Form
// and table widgets live on across calls and are updated in place, while other step content is
// built anew by plainComponent, with findings for the checked items. Those builders read m_inputs,
// so it has to be assigned before they run. User actions leave through the callbacks in m_actions.
// The small helpers here read step JSON and yield nullptr, an empty object or a fallback text when
// a value is missing.
const Json *field(const Json &object, const char *key) { return object.is_object() ? json::find(object, key) : nullptr; }

// Hands back a copy, and an empty object when "parameters" is absent or not an object, so callers
// can look up names without testing its type first.
Json parametersOf(const Json &step) {
  const Json *parameters = field(step, "parameters");
  return parameters != nullptr && parameters->is_object() ? *parameters : Json::object();
}

// "title" is tried before "name", and a null value counts as absent: {"title": null, "name": "A"}
// gives "A". A value that is not a string, such as a number, is shown through json::textOf.
QString stepTitle(const Json &step) {
  for (const char *key : {"title", "name"}) {
    if (const Json *value = field(step, key); value != nullptr && !value->is_null()) {
      return value->is_string() ? json::qstr(value->get<std::string>()) : json::textOf(*value);
    }
  }
  return QStringLiteral("工作步骤");
}

QLabel *textLabel(const QString &text, QWidget *parent, const QString &name = {}) {
  auto *label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// An empty parameter is treated like a missing one, so a step can replace the built-in wording but
// cannot blank it.
QString parameterText(const Json &step, const char *key, const QString &fallback) {
  const QString text = workText(parametersOf(step), key);
  return text.isEmpty() ? fallback : text;
}

}  // namespace

WorkWorkflowPanel::WorkWorkflowPanel(WorkWorkflowActions actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)) {
  setObjectName(QStringLiteral("work-workflow-panel"));
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(kit::tokens::kSpace12);
}

// The panel id is part of the key, so step "s1" of panel "p1" is "p1:s1" and never shares a card,
// form or table with "p2:s1". A change of panel id therefore drops the old cards at the end of
// setInputs.
QString WorkWorkflowPanel::stepKey(const Json &step) const { return m_inputs.panelId + u':' + workText(step, "id"); }

// Looks only under the current panel id; null when that step has no form.
WorkProjectForm *WorkWorkflowPanel::projectForm(const QString &stepId) const {
  return m_forms.value(m_inputs.panelId + u':' + stepId).data();
}

WorkDataTable *WorkWorkflowPanel::dataTable(const QString &stepId) const {
  return m_tables.value(m_inputs.panelId + u':' + stepId).data();
}

// Runs in three passes: bring the card of each step up to date, remove the cards whose steps are
// gone, then put the frames in step order. `order` collects the keys in the first pass and drives
// the other two.
void WorkWorkflowPanel::setInputs(const WorkWorkflowInputs &inputs) {
  m_inputs = inputs;
  QStringList order;
  for (const Json &step : m_inputs.steps) {
    const QString key = stepKey(step);
    // Of several steps with the same id only the first is shown; a second one would otherwise
    // overwrite the same card.
    if (order.contains(key)) continue;
    order << key;
    const QString kind = workText(step, "component");
    Card &card = m_cards[key];
    // A new key has no frame yet, and a changed component cannot reuse the old content, so both
    // cases build a fresh frame with its title.
    if (card.frame == nullptr || card.kind != kind) {
      // deleteLater leaves the frame alive until control is back in the event loop, so a call that
      // started from a widget inside it can still return. The content is a child of the frame and
      // goes with it.
      if (card.frame) card.frame->deleteLater();
      auto *frame = new QFrame(this);
      frame->setObjectName(QStringLiteral("work-step:") + key);
      kit::setStyleRole(frame, QStringLiteral("card"));
      card.frame = frame;
      card.body = new QVBoxLayout(frame);
      card.body->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                                    kit::tokens::kSpace12);
      card.body->setSpacing(kit::tokens::kSpace8);
      auto *title = new QLabel(frame);
      title->setObjectName(QStringLiteral("work-step-title"));
      kit::setTextStyle(title, kit::TextRole::TitleMedium);
      card.body->addWidget(title);
      card.kind = kind;
      // The old content is already on its way out with its frame; clearing the pointer keeps the
      // branches below from treating it as content of the new one.
      card.content = nullptr;
    }
    // Relies on the title label being the first item of the body layout; anything inserted above
    // it would break this cast.
    static_cast<QLabel *>(card.body->itemAt(0)->widget())->setText(stepTitle(step));
    const bool allowed = m_inputs.enabled && !m_inputs.running;
    const QString stepId = workText(step, "id");
    if (kind == u"project_form") {
      Json values = Json::object();
      if (const Json *saved = field(m_inputs.formValues, stepId.toStdString().c_str()); saved && saved->is_object()) {
        values = *saved;
      }
      // An existing form is updated instead of rebuilt, which keeps the widget and its state
      // through a refresh.
      WorkProjectForm *form = m_forms.value(key);
      if (!form) {
        // The callback is copied into the form's handler together with the step id, so the handler
        // does not depend on the loop's variables once this call has returned.
        const auto dirty = m_actions.onFormDirty;
        form = new WorkProjectForm(step, values, m_inputs.formRevision, allowed, m_actions.onSaveForm,
                                   [dirty, stepId](bool d) {
                                     if (dirty) dirty(stepId, d);
                                   },
                                   card.frame);
        m_forms.insert(key, form);
        if (card.content) card.content->deleteLater();
        card.content = form;
        card.body->addWidget(form);
      } else {
        form->update(step, values, m_inputs.formRevision, allowed);
      }
      continue;
    }
    // The table is shown only when no run is active and a table is available; otherwise a
    // data_table step falls through to a text from plainComponent.
    if (kind == u"data_table" && !m_inputs.running && m_inputs.hasTable) {
      WorkDataTable *table = m_tables.value(key);
      if (!table) {
        // m_inputs.enabled is enough here, because this branch is not reached during a run.
        table = new WorkDataTable(step, m_inputs.files, m_actions.loadTable, m_inputs.enabled, card.frame);
        m_tables.insert(key, table);
        if (card.content) card.content->deleteLater();
        card.content = table;
        card.body->addWidget(table);
      } else {
        table->update(step, m_inputs.files, m_inputs.enabled);
        table->show();
        // After a run the content is still the waiting text, which has to go now that the table is
        // visible again.
        if (card.content && card.content != table) card.content->deleteLater();
        card.content = table;
      }
      continue;
    }
    if (kind == u"data_table") {
      // Hidden, not deleted: the same table comes back through the update branch above once the
      // run has ended.
      if (WorkDataTable *table = m_tables.value(key)) table->hide();
    }
    // The hidden table may still be the current content and must survive; any other content is
    // replaced on every call, since plainComponent always builds a new widget.
    if (card.content && card.content != m_tables.value(key).data()) card.content->deleteLater();
    card.content = plainComponent(step, kind, card.frame);
    card.body->addWidget(card.content);
  }
  // Steps that went, in order; the rest keep their places.
  for (auto it = m_cards.begin(); it != m_cards.end();) {
    if (!order.contains(it.key())) {
      if (it->frame) it->frame->deleteLater();
      // The form and table are children of the frame being deleted, so their entries are dropped
      // along with the card.
      m_forms.remove(it.key());
      m_tables.remove(it.key());
      it = m_cards.erase(it);
    } else {
      ++it;
    }
  }
  if (order != m_order) {
    // All frames are taken out first, so that adding them again appends them in the new order: A,
    // B becomes B, A without a frame being listed twice.
    for (const QString &key : order) m_column->removeWidget(m_cards[key].frame);
    for (const QString &key : order) m_column->addWidget(m_cards[key].frame);
    m_order = order;
  }
}

// Builds throwaway content from the current inputs. Nothing in the widgets outlives the next
// setInputs, so state worth keeping, such as an open section, has to be stored under a key.
QWidget *WorkWorkflowPanel::plainComponent(const Json &step, const QString &kind, QWidget *parent) {
  auto *box = new QWidget(parent);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace6);
  const bool allowed = m_inputs.enabled && !m_inputs.running;
  // Without a result this is a null JSON value, for which field() returns nullptr, so the branches
  // below take their "nothing yet" paths.
  const Json result = m_inputs.result.value_or(Json());
  if (kind == u"data_table") {
    column->addWidget(textLabel(m_inputs.running ? QStringLiteral("处理完成后显示本次表格")
                                                 : QStringLiteral("当前工作设备不支持在线表格，请下载成果"),
                                box, QStringLiteral("work-step-text")));
  } else if (kind == u"materials") {
    if (m_inputs.materials.isEmpty()) {
      column->addWidget(textLabel(parameterText(step, "emptyState", QStringLiteral("尚未选择材料")), box,
                                  QStringLiteral("work-step-text")));
    }
    for (const QString &material : m_inputs.materials) column->addWidget(textLabel(material, box));
    auto *pick = new kit::Button(parameterText(step, "actionLabel", QStringLiteral("选择材料")),
                                 kit::ButtonVariant::Outlined, box);
    pick->setObjectName(QStringLiteral("work-step-pick"));
    pick->setEnabled(allowed);
    connect(pick, &QPushButton::clicked, this, [this] {
      if (m_actions.onPickMaterials) m_actions.onPickMaterials();
    });
    column->addWidget(pick, 0, Qt::AlignLeft);
  } else if (kind == u"ai") {
    const QString summary = workText(result, "summary");
    const Json *findingsList = field(result, "findings");
    if (!summary.isEmpty()) {
      column->addWidget(textLabel(summary, box, QStringLiteral("work-step-summary")));
      if (findingsList != nullptr && findingsList->is_array() && !findingsList->empty()) {
        auto *expander = new WorkExpander(QStringLiteral("问题与材料依据"), m_inputs.panelId + u':' + workText(step, "id") +
                                                                             QStringLiteral(":findings"),
                                          box);
        expander->body()->addWidget(findings(step, expander->bodyWidget()));
        column->addWidget(expander);
      }
    } else if (!m_inputs.running && m_inputs.finalText && !m_inputs.finalText->trimmed().isEmpty()) {
      auto *markdown = new kit::StreamingTextView(box);
      markdown->setObjectName(QStringLiteral("work-step-final"));
      markdown->setText(*m_inputs.finalText);
      column->addWidget(markdown);
    } else {
      column->addWidget(textLabel(m_inputs.running
                                      ? kit::texts::processing()
                                      : parameterText(step, "emptyState", QStringLiteral("尚未形成处理结果")),
                                  box, QStringLiteral("work-step-text")));
    }
  } else if (kind == u"confirmation") {
    const Json *missing = field(result, "missing_materials");
    // A missing list and an empty one mean different things: the first says no conclusion has been
    // reached, the second that the check named nothing to add.
    if (missing == nullptr || !missing->is_array()) {
      column->addWidget(textLabel(QStringLiteral("尚未形成补充材料结论"), box, QStringLiteral("work-step-text")));
    } else if (missing->empty()) {
      column->addWidget(textLabel(QStringLiteral("本次核查未列出必要补充项"), box, QStringLiteral("work-step-text")));
    } else {
      for (const Json &item : *missing) {
        column->addWidget(textLabel(QStringLiteral("• ") + (item.is_string() ? json::qstr(item.get<std::string>()) : json::textOf(item)), box));
      }
      auto *add = new kit::Button(QStringLiteral("＋ ") + parameterText(step, "actionLabel", QStringLiteral("补充材料")),
                                  kit::ButtonVariant::Outlined, box);
      add->setObjectName(QStringLiteral("work-step-pick"));
      add->setEnabled(allowed);
      connect(add, &QPushButton::clicked, this, [this] {
        if (m_actions.onPickMaterials) m_actions.onPickMaterials();
      });
      column->addWidget(add, 0, Qt::AlignLeft);
    }
  } else if (kind == u"issues" || kind == u"evidence") {
    column->addWidget(findings(step, box));
  } else if (kind == u"delivery") {
    auto *list = new WorkFileList(box);
    list->setObjectName(QStringLiteral("work-step-deliverables"));
    QList<WorkFileEntry> entries;
    for (const Json &file : m_inputs.files) {
      const QString path = workFilePath(file);
      // Only files under outputs/ that are not JSON count as deliverables: "outputs/a.docx" is
      // listed, "outputs/a.json" and "notes/a.docx" are not.
      if (!path.startsWith(u"outputs/") || path.endsWith(u".json")) continue;
      WorkFileEntry entry;
      entry.key = path;
      entry.file = file;
      entry.title = workText(file, "name").isEmpty() ? workLastSegment(path) : workText(file, "name");
      // With no canPreview callback the row offers no preview button.
      entry.previewButton = m_actions.canPreview && m_actions.canPreview(file);
      entry.enabled = m_inputs.enabled;
      entries.append(entry);
    }
    if (entries.isEmpty()) {
      column->addWidget(textLabel(QStringLiteral("尚无可查看的成果文件"), box, QStringLiteral("work-step-text")));
    }
    list->files()->setEntries(entries);
    list->setVisible(!entries.isEmpty());
    connect(list, &WorkFileList::action, this, [this, list](const QString &key, const QString &what) {
      // The row is looked up by key at the time of the press, not captured when the list is built,
      // and a key that is no longer listed is ignored.
      const int row = list->files()->rowOf(key);
      if (row < 0) return;
      const Json file = list->files()->entry(row).file;
      if (what == u"download" && m_actions.onDownload) m_actions.onDownload(file);
      if (what == u"preview" && m_actions.onPreview) m_actions.onPreview(file);
    });
    column->addWidget(list);
  } else {
    column->addWidget(textLabel(QStringLiteral("当前APP尚不支持此组件，请使用已支持的版本。"), box,
                                QStringLiteral("work-step-text")));
  }
  return box;
}

// Used on its own for issues and evidence steps and inside the expander of an ai step. As with
// missing materials, no list and an empty list give different texts.
QWidget *WorkWorkflowPanel::findings(const Json &step, QWidget *parent) {
  auto *box = new QWidget(parent);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  const Json result = m_inputs.result.value_or(Json());
  const Json *list = field(result, "findings");
  if (list == nullptr || !list->is_array()) {
    column->addWidget(textLabel(QStringLiteral("尚未形成可核对的事项"), box, QStringLiteral("work-step-text")));
    return box;
  }
  if (list->empty()) {
    column->addWidget(textLabel(QStringLiteral("在本次核查范围内未列出问题"), box, QStringLiteral("work-step-text")));
    return box;
  }
  int position = 0;
  for (const Json &finding : *list) {
    // Skipped entries use up no number: for an object, a string and an object, the two sections
    // get ":finding:0" and ":finding:1".
    if (!finding.is_object()) continue;
    const QString subject = workText(finding, "subject");
    auto *item = new WorkExpander(subject.isEmpty() ? QStringLiteral("核对事项") : subject,
                                  m_inputs.panelId + u':' + workText(step, "id") + QStringLiteral(":finding:") +
                                      QString::number(position++),
                                  box);
    item->setSubtitle(workText(finding, "conclusion"));
    if (const Json *evidence = field(finding, "evidence"); evidence != nullptr && evidence->is_array()) {
      for (const Json &proof : *evidence) {
        if (!proof.is_object()) continue;
        item->body()->addWidget(textLabel(workText(proof, "quote"), item->bodyWidget()));
        auto *where = textLabel(workText(proof, "file") + QStringLiteral(" · ") + workText(proof, "locator"), item->bodyWidget());
        kit::setTextStyle(where, kit::TextRole::BodySmall);
        item->body()->addWidget(where);
      }
    }
    const QString followUp = workText(finding, "follow_up");
    if (!followUp.isEmpty()) item->body()->addWidget(textLabel(QStringLiteral("下一步：") + followUp, item->bodyWidget()));
    column->addWidget(item);
  }
  return box;
}

}  // namespace veltro::work
