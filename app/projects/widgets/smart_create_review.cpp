/*
 * Shows a proposal's fields in a dialog, lets the user change them when the proposal is editable,
 * and hands back the changed proposal. The dialog keeps three lists in step by index: the field
 * records as received, their current texts and their controls. Edits go into the texts, except for
 * monitoring requirements, which live in a model of their own. The field records stay as received,
 * and smartReviewResult merges them with the edits on saving. The kind field's current text
 * decides which other fields are visible. reviewSmartProposal runs the dialog and parses the JSON
 * text it finishes with.
 */
#include "projects/widgets/smart_create_review.h"

#include "foundation/async/guarded.h"
#include "foundation/text/date_time.h"
#include "business/models/enterprise_monitoring_requirements_model.h"
#include "business/widgets/enterprise_monitoring_requirements.h"
#include "kit/app_dropdown.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/date_pickers.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/form_field.h"
#include "kit/icons.h"
#include "kit/tokens.h"
#include "projects/widgets/project_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

Q_LOGGING_CATEGORY(lcSmartReview, "veltro.projects.review")

namespace veltro::projects {

namespace {

// Flattens a value into the text form the dialog edits: absent or null becomes empty, and an array
// such as ["a", "b"] becomes "a、b".
QString valueText(const Json *value) {
  if (value == nullptr || value->is_null()) return {};
  if (value->is_array()) {
    QStringList parts;
    for (const Json &part : *value) parts.append(json::textOf(part));
    return parts.join(QStringLiteral("、"));
  }
  return json::textOf(*value);
}

// Reads joined ids back into a list, dropping empty parts and repeats but keeping the order:
// "a、、b、a" gives a, b.
QStringList chipIds(const QString &text) {
  QStringList ids;
  for (const QString &part : text.split(QStringLiteral("、"))) {
    if (!part.isEmpty() && !ids.contains(part)) ids.append(part);
  }
  return ids;
}

}  // namespace

// Ties some fields to one kind: "requirements" shows only for a monitoring plan, and "planId",
// "metrics", "sampledAt" and "issuedAt" only for a monitoring report. Other keys are visible for
// any kind, and without a kind everything is.
bool smartFieldVisible(const QString &key, const std::optional<QString> &kind) {
  if (!kind) return true;
  if (key == u"requirements") return *kind == u"monitoring_plan";
  if (key == u"planId" || key == u"metrics" || key == u"sampledAt" || key == u"issuedAt") return *kind == u"monitoring_report";
  return true;
}

// Starts from a copy of the proposal and replaces only each field's "value", so other entries of
// the proposal and its fields pass through untouched. Fields hidden by the current kind are
// included too.
Json smartReviewResult(const Json &proposal, const QList<Json> &fields, const QStringList &texts, const QList<Json> &requirements) {
  Json out = proposal;
  Json list = Json::array();
  for (int i = 0; i < fields.size(); ++i) {
    Json field = fields.at(i);
    const QString key = textAt(field, "key");
    // The received value decides the shape of the new one: a field that came as an array goes back
    // as an array, split from its text.
    const Json *received = json::find(fields.at(i), "value");
    if (key == u"requirements") {
      Json value = Json::array();
      for (const Json &requirement : requirements) value.push_back(requirement);
      field["value"] = value;
    } else if (received != nullptr && received->is_array()) {
      Json value = Json::array();
      for (const QString &part : splitListText(texts.value(i), false)) value.push_back(json::str(part));
      field["value"] = value;
    } else {
      // value(i) gives an empty text when there are fewer texts than fields, where at(i) would be
      // out of range.
      field["value"] = json::str(texts.value(i));
    }
    list.push_back(field);
  }
  out["fields"] = list;
  return out;
}

SmartProjectReviewDialog::SmartProjectReviewDialog(Json proposal, SmartChoices choices, OpenMaterial openMaterial, QWidget *parent)
    : kit::Dialog(parent), m_proposal(std::move(proposal)), m_choices(std::move(choices)), m_openMaterial(std::move(openMaterial)) {
  setObjectName(QStringLiteral("smart-review-dialog"));
  const Json *editable = json::find(m_proposal, "editable");
  // Only a literal true makes the dialog editable; a missing entry, a number or the text "true"
  // leaves it read-only.
  m_editable = editable != nullptr && editable->is_boolean() && editable->get<bool>();
  m_fields = mapRows(json::find(m_proposal, "fields"));
  QList<Json> requirements;
  for (const Json &field : m_fields) {
    const QString key = textAt(field, "key");
    // Requirements still get an empty entry, since m_texts must have exactly one text per field
    // for the indexes to match.
    m_texts.append(key == u"requirements" ? QString() : valueText(json::find(field, "value")));
    if (key == u"requirements") requirements.append(mapRows(json::find(field, "value")));
  }
  m_requirements = new business::EnterpriseMonitoringRequirementsModel(this);
  // The model and the texts must be filled before the loop below, because control() reads both.
  m_requirements->setRequirements(requirements);
  setTitle(smartProposalName(m_proposal));
  auto *scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_body = new QWidget;
  m_column = new QVBoxLayout(m_body);
  m_column->setContentsMargins(0, 0, kit::tokens::kSpace8, 0);
  m_column->setSpacing(kit::tokens::kSpace10);
  scroll->setWidget(m_body);
  scroll->setMinimumWidth(kit::tokens::kSmartCreateReviewScrollMinWidth);
  for (int i = 0; i < m_fields.size(); ++i) {
    QWidget *box = control(i);
    m_controls.append(box);
    m_column->addWidget(box);
  }
  m_column->addStretch(1);
  // A short proposal gets a scroll area tall enough for its whole body; a long one stops at the
  // cap and scrolls.
  scroll->setMinimumHeight(qMin(kit::tokens::kSmartCreateReviewScrollMinHeightCap,
                                m_body->sizeHint().height() + kit::tokens::kScrollHintSlack));
  setContent(scroll);
  addAction(kit::texts::close(), QStringLiteral("smart-review-close"), QDialog::Rejected);
  if (m_editable) {
    QPushButton *save = addButton(QStringLiteral("保存修改"), QStringLiteral("smart-review-save"), QStringLiteral("filled"));
    // The dialog's value is text, so the result travels as compact JSON and reviewSmartProposal
    // parses it again. It is taken at the click, with the edits made up to then.
    connect(save, &QPushButton::clicked, this, [this] { kit::DialogHost::finish(this, QString::fromUtf8(json::dumpCompact(result()))); });
  }
  // Applies the kind-dependent visibility once all controls exist.
  render();
}

// Reads the edited text rather than the received value, so a change of kind takes effect at once.
// No value means the proposal has no kind field, which differs from a kind that is empty.
std::optional<QString> SmartProjectReviewDialog::kind() const {
  for (int i = 0; i < m_fields.size(); ++i) {
    if (textAt(m_fields.at(i), "key") == u"kind") return m_texts.at(i);
  }
  return std::nullopt;
}

// Options sent with the field itself win over the choices given for its key; with neither, the
// table is empty.
ChoiceTable SmartProjectReviewDialog::tableOf(const Json &field) const {
  const QList<Json> options = mapRows(json::find(field, "options"));
  if (!options.isEmpty()) {
    ChoiceTable table;
    for (const Json &option : options) table.append({textAt(option, "value"), textAt(option, "label")});
    return table;
  }
  return m_choices.value(textAt(field, "key"));
}

bool SmartProjectReviewDialog::fieldShown(int index) const {
  return index >= 0 && index < m_fields.size() && smartFieldVisible(textAt(m_fields.at(index), "key"), kind());
}

Json SmartProjectReviewDialog::result() const {
  return smartReviewResult(m_proposal, m_fields, m_texts, m_requirements->requirements());
}

// Only shows or hides. A hidden field keeps its control and text, so switching the kind back
// brings its content back.
void SmartProjectReviewDialog::render() {
  for (int i = 0; i < m_controls.size(); ++i) m_controls.at(i)->setVisible(fieldShown(i));
}

// Builds the label, input and source buttons for one field. The key and the presence of a choice
// table select one of four inputs: requirements view, object chips, free text or date, and
// dropdown. The handlers capture the index, which stays valid because the field and text lists are
// not resized after construction.
QWidget *SmartProjectReviewDialog::control(int index) {
  const Json &field = m_fields.at(index);
  const QString key = textAt(field, "key");
  const QString label = textAt(field, "label");
  const QString issue = textAt(field, "issue");
  const QString name = QStringLiteral("smart-field-%1").arg(index);
  auto *box = new QWidget(m_body);
  auto *layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace4);
  const ChoiceTable table = m_choices.contains(key) || !mapRows(json::find(field, "options")).isEmpty() ? tableOf(field) : ChoiceTable();
  // True also for a key that is present in the choices with an empty table. Such a field becomes a
  // dropdown without items, not a free text input.
  const bool hasTable = m_choices.contains(key) || !mapRows(json::find(field, "options")).isEmpty();
  if (key == u"requirements") {
    QList<Json> objects;
    for (const auto &[id, title] : m_choices.value(QStringLiteral("objectIds"))) objects.append(Json{{"id", json::str(id)}, {"name", json::str(title)}});
    business::EnterpriseMonitoringRequirements::Options options;
    options.objects = objects;
    options.rows = objects;
    options.editable = m_editable;
    // Lets the view ask whether this dialog still exists; the guarded pointer turns null when it
    // is destroyed.
    options.isCurrent = [self = QPointer<SmartProjectReviewDialog>(this)] { return !self.isNull(); };
    auto *view = new business::EnterpriseMonitoringRequirements(m_requirements, options, box);
    view->setObjectName(name);
    layout->addWidget(view);
  } else if (key == u"objectIds" && hasTable) {
    layout->addWidget(new QLabel(label.isEmpty() ? QStringLiteral("监测对象") : label, box));
    auto *chips = new QWidget(box);
    chips->setObjectName(name);
    new kit::FlowLayout(chips, 8, 8);
    layout->addWidget(chips);
    // The function that rebuilds the chips sits behind a shared pointer so that the handlers it
    // creates can call it again.
    auto fill = std::make_shared<std::function<void()>>();
    *fill = [this, index, chips, table, fill, name] {
      // takeAt gives up only the layout item, so the widget has to be removed separately.
      // Detaching it at once keeps an old chip from being found by name next to its replacement
      // while its deletion is pending.
      while (QLayoutItem *item = chips->layout()->takeAt(0)) {
        if (QWidget *w = item->widget()) {
          w->hide();
          w->setParent(nullptr);
          w->deleteLater();
        }
        delete item;
      }
      const QStringList ids = chipIds(m_texts.at(index));
      for (const QString &id : ids) {
        // An id that is not in the table is still shown, under a general label, so the link is not
        // lost unnoticed and can be removed.
        QString shown = QStringLiteral("原关联对象");
        for (const auto &[value, title] : table) {
          if (value == id) shown = title;
        }
        auto *chip = new kit::Chip(m_editable ? kit::Chip::Kind::Input : kit::Chip::Kind::Action, shown, chips);
        chip->setObjectName(QStringLiteral("smart-chip-%1-%2").arg(index).arg(id));
        if (m_editable) {
          chip->setDeletable(true);
          connect(chip, &kit::Chip::deleteRequested, this, [this, index, id, fill] {
            // Starts from the current text, not from the ids known when the chip was made.
            // Removing b from "a、b、c" leaves "a、c".
            QStringList now = chipIds(m_texts.at(index));
            now.removeAll(id);
            m_texts[index] = now.join(QStringLiteral("、"));
            // Rebuilding removes the chip that is sending this signal, so it is queued until the
            // handler has returned.
            QMetaObject::invokeMethod(this, [fill] { (*fill)(); }, Qt::QueuedConnection);
          });
        }
        chips->layout()->addWidget(chip);
      }
      if (m_editable) {
        QList<kit::AppDropdownItem> rest;
        for (const auto &[value, title] : table) {
          // Offers just the objects not yet chosen. The rebuild after each change keeps this list
          // and the chips complementary.
          if (!ids.contains(value)) rest.append({value, title});
        }
        auto *add = new kit::AppDropdownButtonFormField(rest, [this, index, fill](const QVariant &chosen) {
          QStringList now = chipIds(m_texts.at(index));
          if (!now.contains(chosen.toString())) now.append(chosen.toString());
          m_texts[index] = now.join(QStringLiteral("、"));
          QMetaObject::invokeMethod(this, [fill] { (*fill)(); }, Qt::QueuedConnection);
        }, QVariant(), chips);
        add->setObjectName(QStringLiteral("smart-add-%1").arg(index));
        add->setDecoration({QStringLiteral("添加监测对象"), {}, {}});
        add->setMinimumWidth(kit::tokens::kSmartCreateReviewAddMinWidth);
        chips->layout()->addWidget(add);
      }
    };
    (*fill)();
  } else if (!hasTable) {
    const bool date = key == u"sampledAt" || key == u"issuedAt";
    if (date) {
      auto *input = new kit::FormField(name, label.isEmpty() ? QStringLiteral("项目内容") : label, {}, box);
      input->setText(m_texts.at(index));
      // The date can be changed only through the picker, so a newly chosen one is always stored as
      // yyyy-MM-dd.
      input->input()->setReadOnly(true);
      auto *pick = new QToolButton;
      pick->setObjectName(name + QStringLiteral("-pick"));
      pick->setIcon(kit::lineIcon(kit::Icon::Calendar, palette().color(QPalette::WindowText), 18));
      pick->setAutoRaise(true);
      pick->setEnabled(m_editable);
      pick->setAccessibleName(QStringLiteral("选择日期"));
      input->addTrailing(pick);
      connect(pick, &QToolButton::clicked, this, [this, index, input] {
        // The coroutine lambda captures nothing and takes its values as parameters. Parameters are
        // copied into the coroutine's frame, while captures would vanish with the lambda object at
        // the first suspension.
        async::runDetached(lcSmartReview, [](QPointer<SmartProjectReviewDialog> self, int index, QPointer<kit::FormField> input) -> QCoro::Task<> {
          const std::optional<QDateTime> read = time::parseIsoUtc8(self->m_texts.at(index));
          // The preselected day is a UTC+8 day, also when the text is missing.
          const QDate initial = time::todayUtc8(read ? *read : QDateTime::currentDateTimeUtc());
          const std::optional<QDate> day = co_await kit::showDatePicker(self, initial, QDate(1900, 1, 1), QDate(2100, 1, 1));
          // The dialog may have been destroyed while the picker was open, and a cancelled picker
          // returns no day. Either way nothing is written.
          if (!self || !day) co_return;
          self->m_texts[index] = day->toString(QStringLiteral("yyyy-MM-dd"));
          // The input is guarded separately from the dialog; the stored text is updated even if
          // the input is gone.
          if (input) input->setText(self->m_texts.at(index));
        }(this, index, input));
      });
      layout->addWidget(input);
    } else {
      layout->addWidget(new QLabel(label.isEmpty() ? QStringLiteral("项目内容") : label, box));
      auto *input = new QPlainTextEdit(m_texts.at(index), box);
      input->setObjectName(name);
      input->setReadOnly(!m_editable);
      input->setTabChangesFocus(true);
      fitTextLines(input, 1, 4);
      // Connected after the initial text is in place, so building the control does not count as an
      // edit.
      connect(input, &QPlainTextEdit::textChanged, this, [this, index, input] {
        m_texts[index] = input->toPlainText();
        // Here the kind is typed freely, so visibility is checked again on each change.
        if (textAt(m_fields.at(index), "key") == u"kind") render();
      });
      layout->addWidget(input);
    }
    if (!issue.isEmpty()) layout->addWidget(projectNote(issue));
  } else {
    QList<kit::AppDropdownItem> items;
    bool known = false;
    for (const auto &[value, title] : table) {
      items.append({value, title});
      // Notes whether the current text is one of the choices. If not, the dropdown starts without
      // a selection, but m_texts keeps the received text, and saving returns it unless the user
      // picks something.
      known = known || value == m_texts.at(index);
    }
    auto *select = new kit::AppDropdownButtonFormField(items, [this, index](const QVariant &chosen) {
      m_texts[index] = chosen.toString();
      // The field changed may be the kind, so visibility is refreshed after any choice.
      render();
    }, known ? QVariant(m_texts.at(index)) : QVariant(), box);
    select->setObjectName(name);
    select->setDecoration({label, {}, issue});
    select->setExpanded(true);
    select->setEnabled(m_editable);
    layout->addWidget(select);
  }
  // Sources.
  const Json *sources = json::find(field, "sources");
  if (sources != nullptr && sources->is_array()) {
    // Counts the buttons made. Entries that are not objects are skipped without using a number, so
    // the names run on without gaps: "smart-source-2-0", "smart-source-2-1".
    int m = 0;
    auto *row = new QWidget(box);
    auto *flow = new kit::FlowLayout(row, 6, 4);
    for (const Json &source : *sources) {
      if (!source.is_object()) continue;
      QString text = textAt(source, "name");
      if (text.isEmpty()) text = QStringLiteral("依据原件");
      if (json::find(source, "page") != nullptr) text += QStringLiteral(" · 第") + textAt(source, "page") + QStringLiteral("页");
      auto *button = projectTextButton(text, QStringLiteral("smart-source-%1-%2").arg(index).arg(m++),
                                       kit::lineIcon(kit::Icon::Description, palette().color(QPalette::WindowText), 16));
      const Json *fileId = json::find(source, "fileId");
      // A source can be opened only if its "fileId" is accepted by fileIdOf and is not a string;
      // otherwise the button still names the source but stays disabled.
      button->setEnabled(fileId != nullptr && fileIdOf(*fileId).has_value() && !fileId->is_string());
      // The source is captured by value, because the loop's reference does not outlive this
      // function's pass over it.
      connect(button, &QPushButton::clicked, this, [this, source] {
        if (m_openMaterial) async::runDetached(lcSmartReview, m_openMaterial(archive::ArchiveMaterial::fromJson(source)));
      });
      flow->addWidget(button);
    }
    // Without any button the empty row would still take up spacing in the layout, so it is
    // dropped.
    if (m > 0) layout->addWidget(row);
    else delete row;
  }
  return box;
}

// Shows the dialog and waits for its value. An invalid or empty value, text that does not parse
// and JSON that is not an object all give no result, so the caller cannot tell these cases apart.
// The arguments are taken by value and moved into the dialog.
QCoro::Task<std::optional<Json>> reviewSmartProposal(QWidget *context, Json proposal, SmartChoices choices, OpenMaterial openMaterial) {
  auto *dialog = new SmartProjectReviewDialog(std::move(proposal), std::move(choices), std::move(openMaterial), context);
  const QVariant value = co_await kit::DialogHost::execForValue(dialog);
  if (!value.isValid() || value.toString().isEmpty()) co_return std::nullopt;
  const std::optional<Json> parsed = json::tryParse(value.toString().toUtf8());
  if (!parsed || !parsed->is_object()) co_return std::nullopt;
  co_return *parsed;
}

}  // namespace veltro::projects
