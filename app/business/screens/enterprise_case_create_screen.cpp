/*
 * Builds the form for raising a business case, or a shorter device repair form when the inputs say
 * so, and keeps its widgets in step with a state object. Edits go from the controls into the
 * state; its changed signal brings them back through render(), which rebuilds only the variable
 * sections whose displayed key or count differs. Submit and draft share one save coroutine, and a
 * successful save closes the page with the created case as its result. The draft guard is told on
 * each render whether there are unsaved edits or a running save, and it also holds the local copy
 * of the typed text.
 */
#include "business/screens/enterprise_case_create_screen.h"

#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "business/widgets/business_detail_surface.h"
#include "business/screens/enterprise_record_screen.h"
#include "business/widgets/business_draft_guard.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/scaled_font.h"
#include "kit/app_dropdown.h"
#include "kit/app_inline_search.h"
#include "kit/button.h"
#include "kit/date_pickers.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::business {

Q_LOGGING_CATEGORY(lcCaseCreate, "veltro.business.case.create")

namespace {

// Widest the form column gets. On a wider page the expanding spacers on both sides of the body
// take the remaining width, so the column stays centred.
constexpr int kMaxBodyWidth = 760;

// A missing key and a JSON null both give an empty string, so callers can test isEmpty() without
// telling the two apart.
QString textAt(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// Makes a wrapping label, so long text grows downwards; this matters because the page has no
// horizontal scroll bar. An empty key leaves the label without an object name.
QLabel *line(const QString &key, const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  if (!key.isEmpty()) label->setObjectName(key);
  label->setWordWrap(true);
  return label;
}

// Empties a box that must already have a layout. Widgets are hidden at once but deleted later,
// since the rebuild may have been started by a signal of one of them, such as the remove button of
// a cited file. Without hide() they could stay visible until the event loop deletes them.
void clear(QWidget *box) {
  while (QLayoutItem *item = box->layout()->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    // Frees only the layout item; the widget it held is a child of the box and goes through
    // deleteLater() above.
    delete item;
  }
}

// Prefers "name" and falls back to "title", so a row with an empty name and the title "Pump check"
// shows as "Pump check". With neither, the result is empty.
QString templateName(const Json &row) {
  const QString name = textAt(row, "name");
  return name.isEmpty() ? textAt(row, "title") : name;
}

}  // namespace

EnterpriseCaseCreateScreen::EnterpriseCaseCreateScreen(EnterpriseCaseCreateInputs inputs, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("enterprise-case-create-screen"));
  // The inputs are moved into the state here, so everything below reads them through
  // m_state->inputs().
  m_state = new EnterpriseCaseCreateState(std::move(inputs), this);
  m_guard = new BusinessDraftGuard(this);
  // The guard can call this handler at a later time, so it holds a life token and skips save()
  // once the destructor has advanced m_life.
  m_guard->setSaveDraft([this, life = m_life.guard()]() -> QCoro::Task<> {
    if (life) co_await save(true);
  });
  const bool repair = m_state->inputs().deviceRepair;

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_bar = new shell::VeltroAppBar(this);
  m_bar->setTitle(repair ? QStringLiteral("设备报修") : QStringLiteral("发起事项"));
  layout->addWidget(m_bar);
  // This notice and the scroll area take the same stretch in the layout; render() shows exactly
  // one of them, depending on whether the identity is still current.
  m_notCurrent = new QLabel(QStringLiteral("当前身份已变化，请返回"), this);
  m_notCurrent->setObjectName(QStringLiteral("case-create-not-current"));
  m_notCurrent->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_notCurrent, 1);
  m_scroll = new QScrollArea(this);
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *frame = new EnterpriseRecordBodyFrame;
  auto *frameRow = new QHBoxLayout(frame);
  frameRow->setContentsMargins(0, 0, 0, 0);
  auto *body = new QWidget(frame);
  body->setMaximumWidth(kMaxBodyWidth);
  frameRow->addStretch(0);
  frameRow->addWidget(body, 1);
  frameRow->addStretch(0);
  m_list = new QVBoxLayout(body);
  m_list->setSpacing(kit::tokens::kSpace14);
  m_scroll->setWidget(frame);
  layout->addWidget(m_scroll, 1);

  if (m_state->inputs().suggestedFields) {
    m_list->addWidget(line(QStringLiteral("case-create-suggested"), QStringLiteral("AI建议 · 请核对对象、办理要求与负责流程后提交。"), body));
  }
  if (repair) {
    // In repair mode the device is fixed by the state's selection and shown as a heading. The
    // domain field, object picker and title are not created, so their members must be tested for
    // null elsewhere.
    const std::optional<Json> &selected = m_state->selected();
    // Takes the first of "objectName" and "name" that is not null; with no selection or neither
    // key, the heading says that the device is unavailable.
    const Json *name = selected ? json::firstNonNull(*selected, {"objectName", "name"}) : nullptr;
    auto *device = line(QStringLiteral("case-create-device"), name ? json::textOf(*name) : QStringLiteral("设备暂不可用"), body);
    const QFont large = kit::scaledFont(device->font(), 1.4);
    device->setFont(large);
    m_list->addWidget(device);
  } else {
    QList<kit::AppDropdownItem> domains;
    for (const records::EnterpriseDomain &domain : records::kEnterpriseDomains) {
      domains.append({QString::fromLatin1(domain.key), QString::fromUtf16(domain.label)});
    }
    m_domainField = new kit::AppDropdownButtonFormField(
        domains, [this](const QVariant &value) { m_state->setDomain(value.toString()); }, m_state->domain(), body);
    m_domainField->setObjectName(QStringLiteral("case-create-domain"));
    m_domainField->setDecoration({QStringLiteral("所属业务"), {}, {}});
    m_domainField->setExpanded(true);
    m_list->addWidget(m_domainField);
    m_objectBox = new QWidget(body);
    // The rebuild methods and clear() reach this box through layout(), so it needs a layout before
    // the first render. The workflow and cited boxes below are prepared the same way.
    new QVBoxLayout(m_objectBox);
    m_objectBox->layout()->setContentsMargins(0, 0, 0, 0);
    m_list->addWidget(m_objectBox);
    m_list->addWidget(line({}, QStringLiteral("事项名称"), body));
    m_title = new QLineEdit(m_state->title(), body);
    m_title->setObjectName(QStringLiteral("case-create-title"));
    m_title->setPlaceholderText(QStringLiteral("简短说明发现的问题或需要完成的工作"));
    m_title->setAccessibleName(QStringLiteral("事项名称"));
    connect(m_title, &QLineEdit::textChanged, m_state, &EnterpriseCaseCreateState::setTitle);
    m_list->addWidget(m_title);
  }
  const QString requirementsLabel = repair ? QStringLiteral("问题或处理情况") : QStringLiteral("实际情况与办理要求");
  m_list->addWidget(line({}, requirementsLabel, body));
  m_requirements = new QPlainTextEdit(m_state->requirements(), body);
  m_requirements->setObjectName(QStringLiteral("case-create-requirements"));
  m_requirements->setPlaceholderText(QStringLiteral("发现时间、实际现象、已有措施或需要补充的内容"));
  m_requirements->setAccessibleName(requirementsLabel);
  // Tab moves on to the next control instead of typing a tab character, which keeps the form
  // usable from the keyboard.
  m_requirements->setTabChangesFocus(true);
  const int lineHeight = m_requirements->fontMetrics().lineSpacing();
  // Height follows the font: the minimum is a line count for the mode times the line spacing plus
  // the frame padding.
  m_requirements->setMinimumHeight(lineHeight * (repair ? kit::tokens::kEnterpriseCaseCreateRepairLines
                                                        : kit::tokens::kEnterpriseCaseCreateRequirementLines) +
                                   kit::tokens::kTextEditFramePadding);
  // Caps the field at eight lines. With a line spacing of 20 that is 160 plus the padding; longer
  // text scrolls inside the field.
  m_requirements->setMaximumHeight(lineHeight * 8 + kit::tokens::kTextEditFramePadding);
  connect(m_requirements, &QPlainTextEdit::textChanged, this, [this] { m_state->setRequirements(m_requirements->toPlainText()); });
  m_list->addWidget(m_requirements);
  m_workflowBox = new QWidget(body);
  new QVBoxLayout(m_workflowBox);
  m_workflowBox->layout()->setContentsMargins(0, 0, 0, 0);
  m_list->addWidget(m_workflowBox);

  auto *buttons = new QWidget(body);
  auto *flow = new kit::FlowLayout(buttons, 8, 8);
  // The capture button exists only when the host supplied a way to capture evidence, so render()
  // checks m_capture before using it.
  if (m_state->inputs().captureEvidence) {
    m_capture = new kit::Button(QStringLiteral("拍照或语音补充"), kit::ButtonVariant::Text, buttons);
    m_capture->setObjectName(QStringLiteral("case-create-capture"));
    connect(m_capture, &QPushButton::clicked, this, [this] { async::runDetached(lcCaseCreate, m_state->capture()); });
    flow->addWidget(m_capture);
  }
  auto *cite = new kit::Button(QStringLiteral("引用已有证据"), kit::ButtonVariant::Text, buttons);
  cite->setObjectName(QStringLiteral("case-create-cite"));
  cite->setIcon(kit::lineIcon(kit::Icon::Attach, palette().color(QPalette::WindowText), 18));
  connect(cite, &QPushButton::clicked, this, [this] { async::runDetached(lcCaseCreate, m_state->cite()); });
  flow->addWidget(cite);
  m_due = new kit::Button(QStringLiteral("设置时限（选填）"), kit::ButtonVariant::Text, buttons);
  m_due->setObjectName(QStringLiteral("case-create-due"));
  m_due->setIcon(kit::lineIcon(kit::Icon::Calendar, palette().color(QPalette::WindowText), 18));
  connect(m_due, &QPushButton::clicked, this, [this] { async::runDetached(lcCaseCreate, pickDue()); });
  flow->addWidget(m_due);
  m_list->addWidget(buttons);
  m_citedBox = new QWidget(body);
  new QVBoxLayout(m_citedBox);
  m_citedBox->layout()->setContentsMargins(0, 0, 0, 0);
  m_list->addWidget(m_citedBox);
  auto *note = line({}, QStringLiteral("接收人按对象责任与流程确定；缺少承接人时保留事项并交由统筹安排。"), body);
  QPalette muted = note->palette();
  muted.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
  note->setPalette(muted);
  m_list->addWidget(note);
  m_error = line(QStringLiteral("case-create-error"), {}, body);
  QPalette error = m_error->palette();
  error.setColor(QPalette::WindowText, QColor(kit::tokens::kErrorInk));
  m_error->setPalette(error);
  m_list->addWidget(m_error);
  auto *actions = new QWidget(body);
  auto *actionFlow = new kit::FlowLayout(actions, 12, 12);
  m_submit = new kit::Button(QStringLiteral("提交上报"), kit::ButtonVariant::Filled, actions);
  m_submit->setObjectName(QStringLiteral("case-create-submit"));
  connect(m_submit, &QPushButton::clicked, this, [this] { async::runDetached(lcCaseCreate, save(false)); });
  actionFlow->addWidget(m_submit);
  m_draft = new kit::Button(kit::texts::saveDraft(), kit::ButtonVariant::Outlined, actions);
  m_draft->setObjectName(QStringLiteral("case-create-draft"));
  connect(m_draft, &QPushButton::clicked, this, [this] { async::runDetached(lcCaseCreate, save(true)); });
  actionFlow->addWidget(m_draft);
  m_list->addWidget(actions);
  m_list->addStretch(1);

  connect(m_state, &EnterpriseCaseCreateState::changed, this, &EnterpriseCaseCreateScreen::render);
  // render() returns at once until this is set, because it uses widgets such as m_due and m_submit
  // without null checks. It has to come after the last widget is made and before the first
  // render() below.
  m_built = true;
  // What is typed stays on this computer until the case is created.
  m_guard->setLocalCopy({m_state->localCopyKey(), [this] { return m_state->localCopy(); },
                         [this](const Json &copy) {
                           // The state is restored first and the fields are then filled from it.
                           // Each field is written only if its text differs, and m_title is tested
                           // because the repair form has none.
                           m_state->restoreLocalCopy(copy);
                           if (m_title && m_title->text() != m_state->title()) m_title->setText(m_state->title());
                           if (m_requirements->toPlainText() != m_state->requirements())
                             m_requirements->setPlainText(m_state->requirements());
                         },
                         [this] { return m_state->current(); }});
  // The first pass fills the object, workflow and cited boxes, which are still empty, and picks
  // the visible half of the page.
  render();
}

// Ends the generation held by the draft handler, so a call that comes after this does not touch
// the destroyed screen.
EnterpriseCaseCreateScreen::~EnterpriseCaseCreateScreen() { m_life.next(); }

// Runs the state's save for a draft (true) or a submission (false). An empty result leaves the
// page open with its contents, and any error text in the state is shown by render().
QCoro::Task<> EnterpriseCaseCreateScreen::save(bool draft) {
  const QPointer<EnterpriseCaseCreateScreen> self(this);
  const std::optional<work::EnterpriseCase> created = co_await m_state->save(draft);
  // The screen may have been deleted while the save was awaited, so self is tested before any
  // member is used.
  if (!self || !created) co_return;
  // The page goes without asking: the case exists now.
  m_guard->setDirty(false);
  // The caller receives the created case as compact JSON text.
  popBusinessPage(this, json::dumpCompactText(created->data()));
}

// Offers days from 365 before today to 3650 after it, opening on the current due day or on today
// if none is set. Cancelling the picker keeps the deadline as it was.
QCoro::Task<> EnterpriseCaseCreateScreen::pickDue() {
  const QPointer<EnterpriseCaseCreateScreen> self(this);
  const QDate today = QDate::currentDate();
  const QDate initial = m_state->due() ? m_state->due()->date() : today;
  const std::optional<QDate> day = co_await kit::showDatePicker(this, initial, today.addDays(-365), today.addDays(3650));
  if (!self || !day) co_return;
  m_state->setDueDay(*day);
}

// Replaces the object picker with one built from the state's current objects. Does nothing in
// repair mode, where the box was never created.
void EnterpriseCaseCreateScreen::rebuildObject() {
  if (!m_objectBox) return;
  clear(m_objectBox);
  EnterpriseObjectOptions options;
  // Each option is identified by objectKey(), the same function that gives the preselected value;
  // the picker hands a key back to selectObject(), so both sides must keep using it.
  for (const Json &row : m_state->objects()) options.append({EnterpriseCaseCreateState::objectKey(row), row});
  const std::optional<QString> value =
      m_state->selected() ? std::optional<QString>(EnterpriseCaseCreateState::objectKey(*m_state->selected())) : std::nullopt;
  auto *select = new EnterpriseObjectSelect(QStringLiteral("业务对象"), value, m_state->inputs().workbench.assets(), options,
                                            [this](const QString &key) { m_state->selectObject(key); }, {}, m_objectBox);
  select->setObjectName(QStringLiteral("case-create-object"));
  m_objectBox->layout()->addWidget(select);
  m_objectSelect = select;
}

// Shows one of three things: a plain line when a repair has exactly one workflow, a dropdown for
// any other non-empty list, or a configure button when there is none and the state allows
// configuring. Two workflows in a repair therefore give a dropdown, as does a single one outside
// repair.
void EnterpriseCaseCreateScreen::rebuildWorkflow() {
  clear(m_workflowBox);
  const QList<Json> workflows = m_state->applicableWorkflows();
  if (m_state->inputs().deviceRepair && workflows.size() == 1) {
    m_workflowBox->layout()->addWidget(
        line(QStringLiteral("case-create-workflow-line"), QStringLiteral("处理流程：") + templateName(workflows.first()), m_workflowBox));
  } else if (!workflows.isEmpty()) {
    QList<kit::AppDropdownItem> items;
    for (const Json &row : workflows) items.append({textAt(row, "id"), templateName(row)});
    // An invalid value from the field clears the template in the state, and a valid one is stored
    // as its id. With no template chosen the field starts on an empty string.
    auto *field = new kit::AppDropdownButtonFormField(
        items, [this](const QVariant &value) { m_state->setTemplateId(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt); },
        m_state->templateId() ? QVariant(*m_state->templateId()) : QVariant(QString()), m_workflowBox);
    field->setObjectName(QStringLiteral("case-create-workflow"));
    field->setDecoration({QStringLiteral("适用流程（选填）"), {}, {}});
    field->setExpanded(true);
    m_workflowBox->layout()->addWidget(field);
  }
  if (workflows.isEmpty() && m_state->canConfigure()) {
    auto *configure = new kit::Button(QStringLiteral("设置此设备的处理流程"), kit::ButtonVariant::Text, m_workflowBox);
    configure->setObjectName(QStringLiteral("case-create-configure"));
    configure->setIcon(kit::lineIcon(kit::Icon::Settings, palette().color(QPalette::WindowText), 18));
    connect(configure, &QPushButton::clicked, this, [this] { async::runDetached(lcCaseCreate, m_state->configureWorkflow()); });
    m_workflowBox->layout()->addWidget(configure);
  }
}

// Lists the cited files from scratch, one row each, with the file id in the object names so that a
// row and its remove button can be found by file.
void EnterpriseCaseCreateScreen::rebuildCited() {
  clear(m_citedBox);
  for (const archive::ArchiveMaterial &material : m_state->cited()) {
    auto *row = new QWidget(m_citedBox);
    row->setObjectName(QStringLiteral("case-create-cited-") + QString::number(material.fileId));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto *mark = new QLabel(row);
    mark->setPixmap(kit::lineIcon(kit::Icon::Description, palette().color(QPalette::WindowText), 18).pixmap(18, 18));
    rowLayout->addWidget(mark);
    rowLayout->addWidget(line({}, material.displayName, row), 1);
    auto *remove = new kit::Button(QString(), kit::ButtonVariant::Icon, row);
    remove->setObjectName(QStringLiteral("case-create-uncite-") + QString::number(material.fileId));
    remove->setIcon(kit::lineIcon(kit::Icon::Close, palette().color(QPalette::WindowText), 18));
    remove->setToolTip(QStringLiteral("移除引用"));
    remove->setAccessibleName(QStringLiteral("移除引用"));
    // The id is copied for the click handler, which runs long after the loop's material reference
    // has ended.
    const qint64 id = material.fileId;
    connect(remove, &QPushButton::clicked, this, [this, id] { m_state->removeCitation(id); });
    rowLayout->addWidget(remove);
    m_citedBox->layout()->addWidget(row);
  }
}

// Brings the widgets in line with the state after each change. Sections are compared with what was
// last shown, because rebuilding them every time would replace a picker or dropdown on each typed
// character.
void EnterpriseCaseCreateScreen::render() {
  if (!m_built) return;
  const bool current = m_state->current();
  m_notCurrent->setVisible(!current);
  m_scroll->setVisible(current);
  m_guard->setDirty(m_state->dirty());
  m_guard->setSaving(m_state->saving());
  const int padding = enterprisePadding(enterpriseMediaWidth(this));
  m_list->setContentsMargins(padding, padding, padding, padding);
  const QString object = m_state->selected() ? EnterpriseCaseCreateState::objectKey(*m_state->selected()) : QString();
  if (m_domainField && m_domainField->value().toString() != m_state->domain()) m_domainField->setInitialValue(m_state->domain());
  // Rebuilds the picker when the selection or domain moved, or when none has been made yet. In
  // repair mode the last test stays true, and the check of m_objectBox inside is what stops the
  // work.
  if (object != m_shownObject || m_state->domain() != m_shownDomain || !m_objectSelect) {
    if (m_objectBox) rebuildObject();
  }
  QStringList workflowIds;
  for (const Json &row : m_state->applicableWorkflows()) workflowIds << textAt(row, "id");
  // Joins everything the workflow section depends on here into one string. Workflows "a" and "b",
  // domain "waste", object "7" and no template give "a,b|waste|7|". The bars are present even when
  // every part is empty, so the key never equals an empty string.
  const QString workflowKey = workflowIds.join(QLatin1Char(',')) + QLatin1Char('|') + m_state->domain() + QLatin1Char('|') + object +
                              QLatin1Char('|') + m_state->templateId().value_or(QString());
  if (workflowKey != m_shownWorkflow) {
    m_shownWorkflow = workflowKey;
    rebuildWorkflow();
  }
  // Recorded only after the object check above has compared the old values; moving these two lines
  // up would hide every change of selection or domain.
  m_shownObject = object;
  m_shownDomain = m_state->domain();
  if (m_shownCited != m_state->cited().size()) {
    m_shownCited = static_cast<int>(m_state->cited().size());
    rebuildCited();
  }
  // Text typed by the user already matches the state, so it is not written again, which would
  // reset the cursor and undo history. When the state did change the text, the blocker keeps
  // setPlainText() from reporting it back as an edit.
  if (m_requirements->toPlainText() != m_state->requirements()) {
    QSignalBlocker block(m_requirements);
    m_requirements->setPlainText(m_state->requirements());
  }
  if (m_title && m_title->text() != m_state->title()) {
    QSignalBlocker block(m_title);
    m_title->setText(m_state->title());
  }
  // With a deadline set, the button shows the date in place of its prompt.
  m_due->setText(m_state->due() ? records::enterpriseDate(*m_state->due()) : QStringLiteral("设置时限（选填）"));
  m_error->setText(m_state->errorText().value_or(QString()));
  m_error->setVisible(m_state->errorText().has_value());
  // Disabling both save buttons while a save runs keeps a second click from starting another one.
  // This comes after the rebuild above, so a newly made object picker is disabled too.
  const bool saving = m_state->saving();
  if (m_objectSelect) m_objectSelect->setEnabled(!saving);
  if (m_capture) m_capture->setEnabled(!saving);
  m_submit->setEnabled(!saving);
  m_submit->setText(saving ? kit::texts::submitting() : QStringLiteral("提交上报"));
  m_draft->setEnabled(!saving);
}

void EnterpriseCaseCreateScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Laid out for the sheet the page is in, not the window.
  const int padding = enterprisePadding(enterpriseMediaWidth(this));
  // A resize does not change the state and so does not reach render(), which is why the margins
  // are worked out again here.
  m_list->setContentsMargins(padding, padding, padding, padding);
}

}  // namespace veltro::business
