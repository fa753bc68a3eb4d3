/*
 * Builds the page for one case: its facts, steps and history, plus an area where a single action
 * form can be open at a time. EnterpriseCaseState holds the data and the typed entries; form
 * widgets are seeded from it and write edits back through its setters, and its changed signal
 * leads to render(). render() refreshes the simple parts on each call, but rebuilds the case
 * content or the action area when a remembered copy of what was shown no longer matches, which
 * keeps focus and cursor steady during typing. Code that runs later, such as click handlers and
 * next-frame callbacks, asks the state again before acting where the page may have moved on.
 */
#include "business/screens/enterprise_case_screen.h"

#include "records/controllers/enterprise_record_fields_state.h"
#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"
#include "business/screens/enterprise_record_screen.h"
#include "business/widgets/business_draft_guard.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_record_fields.h"
#include "kit/after_next_frame.h"
#include "kit/app_dropdown.h"
#include "kit/button.h"
#include "kit/clear_layout.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"
#include "kit/scaled_font.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::business {

// Shared by the detached coroutines started from this page and by the warnings about rows or forms
// that could not be read.
Q_LOGGING_CATEGORY(lcCasePage, "veltro.business.case.screen")

namespace {

// This limit includes the page padding, because the padding is set as margins on the layout inside
// the body.
constexpr int kMaxBodyWidth = 960;
constexpr QRgb kNoticeColor = 0xFF006B65;

// A missing key and a JSON null both give an empty string, so callers can use isEmpty() as the
// single test for "not given" and chain fallbacks on it.
QString textAt(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// An empty key leaves the label without an object name. Word wrap matters here because the page
// has no horizontal scroll bar, so a long value has to grow downwards.
QLabel *makeLabel(const QString &key, const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  if (!key.isEmpty()) label->setObjectName(key);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The text is set before the caller connects textChanged, so seeding the box does not write back
// into the state. The height stays between minLines and maxLines: with a line spacing of 20 and
// limits of 3 and 8, it ranges from 60 to 160 pixels plus the frame padding, and longer text
// scrolls inside the box.
QPlainTextEdit *makeTextArea(const QString &key, const QString &label, const QString &text, int minLines, int maxLines,
                             QWidget *parent) {
  auto *edit = new QPlainTextEdit(parent);
  edit->setObjectName(key);
  edit->setPlaceholderText(label);
  edit->setAccessibleName(label);
  // Without this, Tab would insert a tab character and keyboard users could not move on to the
  // next field.
  edit->setTabChangesFocus(true);
  edit->setPlainText(text);
  const int line = edit->fontMetrics().lineSpacing();
  edit->setMinimumHeight(line * minLines + kit::tokens::kTextEditFramePadding);
  edit->setMaximumHeight(line * maxLines + kit::tokens::kTextEditFramePadding);
  return edit;
}

// Puts a caption above the field and makes the new box its parent, so the field is deleted
// together with the box when the form is cleared.
QWidget *captioned(const QString &caption, QWidget *field, QWidget *parent) {
  auto *box = new QWidget(parent);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace4);
  column->addWidget(makeLabel({}, caption, box));
  field->setParent(box);
  column->addWidget(field);
  return box;
}

}  // namespace

// Builds the permanent skeleton once. The boxes created here live as long as the page, while their
// contents are cleared and refilled by rebuildCase() and rebuildActions(). The signals are
// connected and a first render() is done before start(), so no change reported by the state during
// start() is missed.
EnterpriseCaseScreen::EnterpriseCaseScreen(EnterpriseCaseScreenSetup setup, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup)) {
  setObjectName(QStringLiteral("enterprise-case-screen"));
  m_state = new EnterpriseCaseState(m_setup.inputs, this);
  m_guard = new BusinessDraftGuard(this);
  // Local entries are flushed before the page is left, and the result of the flush is the answer
  // given to the guard. If the life guard has lapsed, the answer is true without touching m_state,
  // which may be gone by then.
  m_guard->setBeforeLeave([this, life = m_life.guard()]() -> QCoro::Task<bool> {
    if (!life) co_return true;
    co_return co_await m_state->flushLocal();
  });

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_bar = new shell::VeltroAppBar(this);
  m_bar->setObjectName(QStringLiteral("case-bar"));
  m_refresh = new kit::Button(QString(), kit::ButtonVariant::Icon, m_bar);
  m_refresh->setObjectName(QStringLiteral("case-refresh"));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, palette().color(QPalette::WindowText), 20));
  m_refresh->setToolTip(QStringLiteral("刷新事项"));
  m_refresh->setAccessibleName(QStringLiteral("刷新事项"));
  connect(m_refresh, &QPushButton::clicked, this, [this] { async::runDetached(lcCasePage, m_state->reload()); });
  m_bar->setActions({m_refresh});
  layout->addWidget(m_bar);

  // This label and the scroll area both take the free height with stretch 1. render() shows one
  // and hides the other, so they do not share the space.
  m_notCurrent = new QLabel(QString::fromUtf16(EnterpriseCaseState::kNotCurrentText), this);
  m_notCurrent->setObjectName(QStringLiteral("case-not-current"));
  m_notCurrent->setAlignment(Qt::AlignCenter);
  m_notCurrent->setWordWrap(true);
  m_notCurrent->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24,
                                   kit::tokens::kSpace24);
  layout->addWidget(m_notCurrent, 1);

  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("case-scroll"));
  // The content follows the viewport width, which together with the disabled horizontal bar makes
  // labels and flow rows wrap instead of being cut off.
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *frame = new EnterpriseRecordBodyFrame;
  auto *frameRow = new QHBoxLayout(frame);
  frameRow->setContentsMargins(0, 0, 0, 0);
  auto *body = new QWidget(frame);
  body->setObjectName(QStringLiteral("case-body"));
  body->setMaximumWidth(kMaxBodyWidth);
  // The zero stretches centre the body. It takes the width first because it has stretch 1, and
  // once it reaches its maximum the rest is split between the two sides: at 1200 pixels, the 240
  // left over become about 120 on each side.
  frameRow->addStretch(0);
  frameRow->addWidget(body, 1);
  frameRow->addStretch(0);
  m_list = new QVBoxLayout(body);
  m_list->setSpacing(kit::tokens::kSpace12);
  m_scroll->setWidget(frame);
  layout->addWidget(m_scroll, 1);

  m_retryDraft = new kit::Button(QStringLiteral("重试保存草稿"), kit::ButtonVariant::Text, body);
  m_retryDraft->setObjectName(QStringLiteral("case-retry-draft"));
  // The lambda captures nothing and takes the page as a QPointer parameter, because parameters are
  // copied into the coroutine frame, while captures would stay in the temporary closure. The null
  // test covers a page deleted before the body runs.
  connect(m_retryDraft, &QPushButton::clicked, this, [this] { async::runDetached(lcCasePage, [](QPointer<EnterpriseCaseScreen> self) -> QCoro::Task<> {
    if (self) (void)co_await self->m_state->flushLocal();
  }(this)); });
  m_list->addWidget(m_retryDraft, 0, Qt::AlignLeft);
  // The order of the addWidget calls on m_list fixes the order on the page. Refilling a box later
  // does not move it, so the content can be rebuilt without working out positions again.
  m_caseBox = new QWidget(body);
  m_caseBox->setObjectName(QStringLiteral("case-content"));
  auto *caseLayout = new QVBoxLayout(m_caseBox);
  caseLayout->setContentsMargins(0, 0, 0, 0);
  caseLayout->setSpacing(kit::tokens::kSpace12);
  m_list->addWidget(m_caseBox);
  m_restored = makeLabel(QStringLiteral("case-restored"), QString::fromUtf16(EnterpriseCaseState::kRestoredText), body);
  m_list->addWidget(m_restored);
  m_notice = makeLabel(QStringLiteral("case-notice"), {}, body);
  {
    QPalette notice = m_notice->palette();
    notice.setColor(QPalette::WindowText, QColor::fromRgba(kNoticeColor));
    m_notice->setPalette(notice);
  }
  m_list->addWidget(m_notice);
  m_error = makeLabel(QStringLiteral("case-error"), {}, body);
  {
    QPalette error = m_error->palette();
    error.setColor(QPalette::WindowText, QColor(kit::tokens::kErrorInk));
    m_error->setPalette(error);
  }
  m_list->addWidget(m_error);
  m_actionBox = new QWidget(body);
  m_actionBox->setObjectName(QStringLiteral("case-action-area"));
  auto *actionLayout = new QVBoxLayout(m_actionBox);
  actionLayout->setContentsMargins(0, 0, 0, 0);
  m_list->addWidget(m_actionBox);
  // History has a box of its own, although rebuildCase() fills it together with the case content,
  // so that the action area can sit between the two.
  m_historyBox = new QWidget(body);
  auto *historyLayout = new QVBoxLayout(m_historyBox);
  historyLayout->setContentsMargins(0, 0, 0, 0);
  m_list->addWidget(m_historyBox);
  m_list->addStretch(1);

  connect(m_state, &EnterpriseCaseState::changed, this, &EnterpriseCaseScreen::render);
  // Scrolling waits for the next frame because the form has to be created by render() and laid out
  // before its position is known. By then the form may have been closed or replaced by another, so
  // the action is compared again.
  connect(m_state, &EnterpriseCaseState::formOpened, this, [this](const QString &action) {
    kit::afterNextFrame(this, [this, action] {
      if (!m_state->current() || m_state->openAction() != action) return;
      if (QWidget *form = findChild<QWidget *>(QStringLiteral("case-form"))) m_scroll->ensureWidgetVisible(form, 0, 0);
    });
  });
  // The optional hook is handed the render callback, so that current() is read again and the page
  // switches between content and the "not current" text when the hook fires it.
  if (m_setup.identity) m_setup.identity(this, [this] { render(); });
  render();
  m_state->start();
}

// The life generation moves on first, so that guards handed out earlier stop their coroutines from
// using this page. m_scroll can still be read here because child widgets are deleted later, in the
// QWidget destructor. The key must match the one rebuildCase() restores from: "case-" plus the id.
EnterpriseCaseScreen::~EnterpriseCaseScreen() {
  m_life.next();
  const QString id = m_state->caseData().data().is_object() ? textAt(m_state->caseData().data(), "id") : QString();
  kit::ViewStateStore::shared().saveScrollPosition(m_scroll, QStringLiteral("case-") + id);
}

// Gathers what the discussion needs from the current state at the moment of the click: a key for
// the case, a title, the context rows, the files and whether a result may be kept.
EnterpriseCaseScreenSetup::Discussion EnterpriseCaseScreen::discussion() const {
  const work::EnterpriseCase &item = m_state->caseData();
  EnterpriseCaseScreenSetup::Discussion discussion;
  discussion.businessKey = QStringLiteral("case:") + item.id();
  discussion.title = item.title() + QStringLiteral(" · 办理交流");
  discussion.context = Json{{"来源页面", "我的工作 → 事项办理"},
                            {"对象", json::str(m_setup.inputs.objectName)},
                            {"目标", json::str(item.requirements())},
                            {"当前事项", item.data()}};
  QList<qint64> ids;
  // Keeps ids positive and unique in the order found, with the case attachments first. An
  // attachment without an id arrives as 0 and is dropped. With attachments 12, none and 15 and
  // picked files 15 and 18, the list becomes 12, 15, 18.
  const auto add = [&ids](qint64 id) {
    if (id > 0 && !ids.contains(id)) ids << id;
  };
  for (const Json &row : item.attachments()) add(EnterpriseCaseState::attachmentFileId(row).value_or(0));
  for (const archive::ArchiveMaterial &material : m_state->pickedEvidence()) add(material.fileId);
  discussion.fileIds = ids;
  discussion.retainLabel = QStringLiteral("加入本事项办理草稿");
  // A result can be kept only where the case still accepts work from this user, which means that
  // submitting or saving a draft is allowed.
  discussion.canRetain = item.allows(QStringLiteral("submit")) || item.allows(QStringLiteral("save_draft"));
  return discussion;
}

// Brings the page in line with the state and may be called at any time, also when nothing has
// changed. The order matters: guard and bar come before the early return for a page that is not
// current, and the busy handling comes last so that it also reaches buttons that were just built.
void EnterpriseCaseScreen::render() {
  const bool current = m_state->current();
  bool terminal = false;
  try {
    terminal = m_state->caseData().terminal();
  } catch (...) {
  }
  m_notCurrent->setVisible(!current);
  m_scroll->setVisible(current);
  // The guard is updated even when the page is not current, because leaving is still decided from
  // these flags then.
  m_guard->setDirty(m_state->unsavedChanges());
  m_guard->setSaving(m_state->busy());
  // The draft handler follows the permission in the current case row. Where save_draft is not
  // allowed, the handler is emptied, so an earlier one does not stay in place after the case has
  // changed.
  if (m_state->caseData().allows(QStringLiteral("save_draft"))) {
    m_guard->setSaveDraft([this, life = m_life.guard()]() -> QCoro::Task<> {
      if (life) co_await m_state->execute(QStringLiteral("save_draft"));
    });
  } else {
    m_guard->setSaveDraft({});
  }
  m_refresh->setEnabled(!m_state->busy() && current);
  // The bar: one title, or the case and its object while a form is open.
  if (m_state->openAction()) {
    auto *title = new QWidget;
    auto *column = new QVBoxLayout(title);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *first = new QLabel(title);
    first->setObjectName(QStringLiteral("case-bar-title"));
    // Both lines are cut to 480 pixels so that a long name cannot stretch the bar. They are
    // measured with the page font; the second line is drawn at 0.85 of its label's size.
    first->setText(fontMetrics().elidedText(m_state->caseData().title(), Qt::ElideRight, 480));
    column->addWidget(first);
    auto *second = new QLabel(title);
    QFont small = second->font();
    small = kit::scaledFont(small, 0.85);
    second->setFont(small);
    second->setText(fontMetrics().elidedText(m_state->contextObjectName(), Qt::ElideRight, 480));
    column->addWidget(second);
    m_bar->setTitleWidget(title);
  } else {
    m_bar->setTitle(QStringLiteral("事项办理"));
  }
  // The built content and the remembered copies are left alone while hidden. When the page is
  // current again, the comparisons below decide whether anything has to be rebuilt.
  if (!current) return;
  const int padding = enterprisePadding(enterpriseMediaWidth(this));
  m_list->setContentsMargins(padding, padding, padding, padding);
  m_retryDraft->setVisible(m_state->localSaveFailed());
  m_restored->setVisible(m_state->restored());
  m_notice->setText(m_state->noticeText().value_or(QString()));
  m_notice->setVisible(m_state->noticeText().has_value());
  m_error->setText(m_state->errorText().value_or(QString()));
  m_error->setVisible(m_state->errorText().has_value());
  // The whole row is compared as text, so a change in any field of the case leads to a rebuild
  // without a list of fields to maintain here.
  const QString shown = json::dumpCompactText(m_state->caseData().data());
  const int names = static_cast<int>(m_state->resolvedNames().size());
  const bool caseChanged = shown != m_shownCase;
  // Names are resolved separately from the case row and can arrive later. A different count means
  // that people shown so far may now have a name, so the content is built again although the row
  // is the same.
  if (caseChanged || names != m_shownNames) {
    m_shownCase = shown;
    m_shownNames = names;
    // This has to run before m_shownOnce is set below, because rebuildCase() uses that flag to
    // restore the scroll position on the first showing only.
    rebuildCase();
  }
  // The action area also depends on the case row, since the permitted actions come from it.
  // m_shownOnce forces the first build: with no form open, openAction() equals the initial
  // m_shownAction and the comparison alone might see no difference.
  if (caseChanged || m_state->openAction() != m_shownAction || !m_shownOnce) {
    m_shownAction = m_state->openAction();
    m_shownOnce = true;
    rebuildActions();
  } else if (m_evidenceList && m_shownEvidence != m_state->pickedEvidence().size()) {
    // Only the list: the form's own entries stay as typed.
    fillEvidence();
  }
  // These are QPointers because a rebuild deletes the controls they refer to. Running after
  // rebuildActions() matters, since new buttons start enabled and would accept clicks while an
  // action is under way.
  for (const QPointer<QWidget> &control : m_busyControls) {
    if (control) control->setEnabled(!m_state->busy());
  }
  // The send button is changed in place rather than rebuilt, so the form around it keeps its focus
  // while the label switches to the submitting text and back.
  if (auto *send = findChild<kit::Button *>(QStringLiteral("case-send")); send && m_state->openAction()) {
    send->setText(m_state->busy() ? kit::texts::submitting()
                                  : EnterpriseCaseState::actionLabel(*m_state->openAction()));
  }
  // This button is created by rebuildCase(), while m_busyControls is cleared by rebuildActions().
  // Listing it there would lose it whenever only the action area is rebuilt, so it is looked up by
  // name.
  if (auto *discuss = findChild<QWidget *>(QStringLiteral("case-discuss"))) discuss->setEnabled(!m_state->busy());
  Q_UNUSED(terminal);
}

// Makes a button for one attachment row. Without a usable file id it still shows the name, but is
// disabled and has no click handler.
QWidget *EnterpriseCaseScreen::fileRow(const Json &row, QWidget *parent) {
  const std::optional<qint64> id = EnterpriseCaseState::attachmentFileId(row);
  auto *button = new kit::Button(m_state->fileName(row), kit::ButtonVariant::Text, parent);
  button->setObjectName(QStringLiteral("case-file-") + (id ? QString::number(*id) : QStringLiteral("none")));
  button->setIcon(kit::lineIcon(kit::Icon::Description, palette().color(QPalette::WindowText), 18));
  button->setEnabled(id.has_value());
  if (id) {
    button->setToolTip(QStringLiteral("打开附件"));
    // The row is captured by value, because callers pass rows from local copies that end with the
    // build. The material is looked up at click time, and if none is found nothing opens.
    connect(button, &QPushButton::clicked, this, [this, row] {
      if (!m_state->current() || !m_setup.openMaterial) return;
      if (const std::optional<archive::ArchiveMaterial> material = m_state->fileMaterial(row)) m_setup.openMaterial(*material);
    });
  }
  return button;
}

// Clears and refills the case box and the history box from the current row. Rows are read inside
// the try, so one unreadable value ends the build at that point with the earlier widgets in place.
void EnterpriseCaseScreen::rebuildCase() {
  auto *layout = static_cast<QVBoxLayout *>(m_caseBox->layout());
  kit::clearLayout(layout);
  kit::clearLayout(m_historyBox->layout());
  // A copy of the case is used for the whole build, so the rows read below belong to one version
  // of it.
  const work::EnterpriseCase item = m_state->caseData();
  try {
    const bool terminal = item.terminal();
    auto *title = makeLabel(QStringLiteral("case-title"), item.title(), m_caseBox);
    QFont headline = kit::Theme::current().font(kit::TextRole::HeadlineSmall);
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);

    auto *chips = new QWidget(m_caseBox);
    auto *flow = new kit::FlowLayout(chips, 8, 8);
    // The button needs both a writable page and a discussion hook. A read-only page leaves it out
    // even when the hook is set.
    if (!m_setup.inputs.readOnly && m_setup.discuss) {
      auto *discuss = new kit::Button(QStringLiteral("办理交流与AI成果"), kit::ButtonVariant::Text, chips);
      discuss->setObjectName(QStringLiteral("case-discuss"));
      connect(discuss, &QPushButton::clicked, this, [this] {
        // The state is asked again on the click, since it may have changed since the button was
        // built.
        if (!m_state->current() || m_state->busy()) return;
        async::runDetached(lcCasePage, m_setup.discuss(discussion(), m_state));
      });
      flow->addWidget(discuss);
    }
    const QString state = item.state();
    // These three states get the warning look; other states are shown as a normal chip.
    const bool warning = state == u"waiting" || state == u"needs_coordination" || state == u"returned";
    auto *status = new EnterpriseStatus(item.statusLabel(), warning, std::nullopt, chips);
    status->setObjectName(QStringLiteral("case-status"));
    flow->addWidget(status);
    // Delivery is of interest only while work goes on, so an ended case shows just its status.
    if (!terminal) {
      auto *delivery = new EnterpriseStatus(item.deliveryLabel(), false, std::nullopt, chips);
      delivery->setObjectName(QStringLiteral("case-delivery"));
      flow->addWidget(delivery);
    }
    layout->addWidget(chips);

    auto *facts = new QWidget;
    auto *factColumn = new QVBoxLayout(facts);
    factColumn->setContentsMargins(0, 0, 0, 0);
    factColumn->setSpacing(kit::tokens::kSpace8);
    factColumn->addWidget(new EnterpriseFact(QStringLiteral("业务对象"), EnterpriseCaseState::domainLabel(item.domain()) +
                                                                         QStringLiteral(" · ") + m_setup.inputs.objectName));
    factColumn->addWidget(new EnterpriseFact(QStringLiteral("原问题与办理要求"), item.requirements()));
    if (!item.sourceId().isEmpty()) factColumn->addWidget(new EnterpriseFact(QStringLiteral("来源记录"), m_state->sourceTitle()));
    auto *people = new QWidget;
    auto *peopleFlow = new kit::FlowLayout(people, 24, 8);
    peopleFlow->addWidget(new EnterpriseFact(QStringLiteral("提出人"), m_state->person(item.reporterUserId())));
    peopleFlow->addWidget(new EnterpriseFact(QStringLiteral("统筹人"), m_state->person(item.coordinatorUserId())));
    // The assignee in the row is not shown once the case has ended, because nobody is handling it
    // any more.
    peopleFlow->addWidget(new EnterpriseFact(QStringLiteral("当前办理人"),
                                             terminal ? QStringLiteral("已结束") : m_state->person(item.assigneeUserId())));
    peopleFlow->addWidget(new EnterpriseFact(QStringLiteral("审核人"), m_state->person(item.reviewerUserId())));
    factColumn->addWidget(people);
    if (const std::optional<QString> due = item.dueAt()) {
      factColumn->addWidget(new EnterpriseFact(QStringLiteral("要求完成时间"), records::enterpriseDate(json::str(*due))));
    }
    for (const Json &row : item.attachments()) factColumn->addWidget(fileRow(row, facts), 0, Qt::AlignLeft);
    auto *section = new EnterpriseSection(QStringLiteral("当前事项"), facts);
    section->setObjectName(QStringLiteral("case-current"));
    layout->addWidget(section);

    int index = 0;
    // A step often repeats the requirements of the case, and these are already shown above. Both
    // texts are trimmed before the comparison, so "Check the pump " and "Check the pump" count as
    // equal and the step does not show them a second time. The untrimmed text is what gets
    // displayed.
    const QString caseRequirements = item.requirements().trimmed();
    for (const Json &step : item.steps()) {
      auto *stepBody = new QWidget;
      auto *stepColumn = new QVBoxLayout(stepBody);
      stepColumn->setContentsMargins(0, 0, 0, 0);
      stepColumn->setSpacing(kit::tokens::kSpace8);
      const QString requirements = textAt(step, "requirements").trimmed();
      if (!requirements.isEmpty() && requirements != caseRequirements) {
        stepColumn->addWidget(makeLabel(QStringLiteral("case-step-requirements"), textAt(step, "requirements"), stepBody));
      }
      // A step can hold several submissions. Each gets a divider, its result, time, form values
      // and files, and the reviews of the step follow after the last one.
      for (const Json &submission : work::enterpriseRows(json::find(step, "submissions"))) {
        auto *divider = new QFrame(stepBody);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setFixedHeight(kit::tokens::kEnterpriseCaseDividerHeight);
        QPalette rule = divider->palette();
        // A plain QFrame line is drawn in the WindowText colour, so the divider is tinted through
        // that role.
        rule.setColor(QPalette::WindowText, palette().color(QPalette::Mid));
        divider->setPalette(rule);
        stepColumn->addWidget(divider);
        stepColumn->addWidget(new EnterpriseFact(QStringLiteral("实际结果 · ") + textAt(submission, "actorName"),
                                                 textAt(submission, "result")));
        auto *when = makeLabel({}, records::enterpriseDate(json::find(submission, "submittedAt")), stepBody);
        QPalette grey = when->palette();
        grey.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
        when->setPalette(grey);
        stepColumn->addWidget(when);
        // Form values are optional, and anything other than an object is passed over. The keys are
        // field identifiers, so the label for each is looked up through the step the values belong
        // to.
        if (const Json *values = json::find(submission, "values"); values && values->is_object()) {
          for (auto it = values->begin(); it != values->end(); ++it) {
            stepColumn->addWidget(new EnterpriseFact(EnterpriseCaseState::fieldLabel(step, QString::fromStdString(it.key())),
                                                     EnterpriseCaseState::valueText(it.value())));
          }
        }
        for (const Json &row : work::enterpriseRows(json::find(submission, "attachments"))) stepColumn->addWidget(fileRow(row, stepBody), 0, Qt::AlignLeft);
      }
      for (const Json &review : work::enterpriseRows(json::find(step, "reviews"))) {
        stepColumn->addWidget(new EnterpriseFact(QStringLiteral("审核 · ") + textAt(review, "actorName"), textAt(review, "reason")));
      }
      QString stepTitle = textAt(step, "title");
      if (stepTitle.isEmpty()) stepTitle = QStringLiteral("办理步骤");
      const std::optional<qint64> assignee = json::integerValue(json::find(step, "assigneeUserId"));
      auto *stepSection = new EnterpriseSection(stepTitle, stepBody,
                                                EnterpriseCaseState::stepStateLabel(textAt(step, "state")) +
                                                    QStringLiteral(" · ") + m_state->person(assignee.value_or(0)));
      // Sections are numbered from 0 in display order, so the first step is "case-step-0".
      stepSection->setObjectName(QStringLiteral("case-step-%1").arg(index++));
      layout->addWidget(stepSection);
    }

    // History, newest first, behind a toggle kept per case.
    const QString historyKey = QStringLiteral("case-history-") + item.id();
    // The choice lives in the view state store rather than in the page, so it survives both the
    // rebuild and a later visit. History starts collapsed when nothing is stored.
    const bool expanded = kit::ViewStateStore::shared().isExpanded(historyKey, false);
    auto *historyBody = new QWidget;
    auto *historyColumn = new QVBoxLayout(historyBody);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    auto *toggle = new kit::Button(expanded ? kit::texts::collapse() : kit::texts::expand(), kit::ButtonVariant::Text);
    toggle->setObjectName(QStringLiteral("case-history-toggle"));
    // rebuildCase() is called directly because the case row has not changed, so render() would
    // compare equal and leave the old history in place.
    connect(toggle, &QPushButton::clicked, this, [this, historyKey] {
      kit::ViewStateStore::shared().setExpanded(historyKey, !kit::ViewStateStore::shared().isExpanded(historyKey, false));
      rebuildCase();
    });
    // The entries are built only when expanded, which keeps a long history from costing widgets
    // nobody looks at.
    if (expanded) {
      // The rows of the history model, newest first.
      for (const CaseHistoryModel::Row &entry : m_state->historyModel()->rows()) {
        auto *line = new QWidget(historyBody);
        line->setObjectName(QStringLiteral("case-history-entry"));
        auto *lineColumn = new QVBoxLayout(line);
        lineColumn->setContentsMargins(0, kit::tokens::kSpace4, 0, kit::tokens::kSpace4);
        lineColumn->setSpacing(kit::tokens::kSpace2);
        auto *head = makeLabel({}, entry.title, line);
        QFont strong = head->font();
        strong.setBold(true);
        head->setFont(strong);
        lineColumn->addWidget(head);
        lineColumn->addWidget(makeLabel({}, entry.subtitle, line));
        historyColumn->addWidget(line);
      }
    }
    auto *history = new EnterpriseSection(QStringLiteral("完整处理记录"), historyBody, std::nullopt, toggle);
    history->setObjectName(QStringLiteral("case-history"));
    // Added as the last step of the try. If an earlier row cannot be read, the history box stays
    // empty, since it was cleared at the start.
    m_historyBox->layout()->addWidget(history);
  } catch (const std::exception &error) {
    // A malformed row shows the fixed reload text; what is on screen so far stays.
    qCWarning(lcCasePage) << "case row unreadable:" << error.what();
    layout->addWidget(makeLabel(QStringLiteral("case-unreadable"), QString::fromUtf16(EnterpriseCaseState::kReloadFailedText),
                                m_caseBox));
  }
  // The position is restored on the first showing only, as later rebuilds must not pull the user
  // back to an old place. It waits a frame because the scroll range is not known until the new
  // content is laid out.
  if (!m_shownOnce) {
    const QString id = textAt(item.data(), "id");
    kit::afterNextFrame(this, [this, id] {
      kit::ViewStateStore::shared().restoreScrollPosition(m_scroll, QStringLiteral("case-") + id);
    });
  }
}

// Builds a dropdown of the participants, in which a choice is reported as a user id and a cleared
// choice as nullopt. Participants without an integer userId are left out, since they could not be
// sent as a choice.
QWidget *EnterpriseCaseScreen::personPicker(const QString &key, const QString &label, std::optional<qint64> value,
                                            std::function<void(std::optional<qint64>)> change, QWidget *parent) {
  QList<kit::AppDropdownItem> items;
  for (const Json &participant : m_setup.inputs.participants) {
    const std::optional<qint64> id = json::integerValue(json::find(participant, "userId"));
    if (!id) continue;
    items.append({QVariant::fromValue(*id), textAt(participant, "name")});
  }
  // The current value is wrapped as a qint64 just like the item values, so the two have the same
  // type when the field looks for the selected entry.
  auto *field = new kit::AppDropdownButtonFormField(
      items, [change](const QVariant &chosen) { change(chosen.isValid() ? std::optional<qint64>(chosen.toLongLong()) : std::nullopt); },
      value ? QVariant::fromValue(*value) : QVariant(), parent);
  field->setObjectName(key);
  field->setDecoration({label, {}, {}});
  field->setExpanded(true);
  return field;
}

// Used by the result form and by the review part of the reason form. The review flag changes only
// the wording of the pick button; both uses show the same picked files.
QWidget *EnterpriseCaseScreen::evidenceBlock(QWidget *parent, bool review) {
  auto *box = new QWidget(parent);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace4);
  auto *buttons = new QWidget(box);
  auto *flow = new kit::FlowLayout(buttons, 8, 8);
  if (m_setup.inputs.captureEvidence) {
    auto *capture = new kit::Button(QStringLiteral("拍照或语音补充"), kit::ButtonVariant::Text, buttons);
    capture->setObjectName(QStringLiteral("case-capture"));
    connect(capture, &QPushButton::clicked, this, [this] { async::runDetached(lcCasePage, m_state->captureEvidence()); });
    // Capturing is locked while an action runs. The pick button is kept out of this list on
    // purpose, so render() does not disable it.
    m_busyControls << capture;
    flow->addWidget(capture);
  }
  const Json snapshot = m_state->snapshot();
  const Json *required = json::find(snapshot, "attachmentsRequired");
  // Only a JSON true marks evidence as required. The type is tested before get<bool>(), which
  // throws on a value of another type such as 1 or a string.
  const bool must = required && required->is_boolean() && required->get<bool>();
  const QString noun = review ? QStringLiteral("添加审核证据") : QStringLiteral("添加办理证据");
  auto *pick = new kit::Button(must ? noun + QStringLiteral("（必需）") : noun, kit::ButtonVariant::Text, buttons);
  pick->setObjectName(QStringLiteral("case-pick-evidence"));
  pick->setIcon(kit::lineIcon(kit::Icon::Attach, palette().color(QPalette::WindowText), 18));
  // Evidence may still be picked while an action is on its way.
  connect(pick, &QPushButton::clicked, this, [this] { async::runDetached(lcCasePage, m_state->pickEvidence()); });
  flow->addWidget(pick);
  column->addWidget(buttons);
  auto *list = new QWidget(box);
  auto *listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(list);
  // Remembered so that render() can refill just this list when files are added, without rebuilding
  // the form and disturbing the field being edited.
  m_evidenceList = list;
  fillEvidence();
  return box;
}

// Refills the list of picked files. It does nothing when no form with evidence is open, because
// rebuildActions() resets the list pointer first.
void EnterpriseCaseScreen::fillEvidence() {
  if (!m_evidenceList) return;
  kit::clearLayout(m_evidenceList->layout());
  for (const archive::ArchiveMaterial &material : m_state->pickedEvidence()) {
    // Picked files are put into the same fileId and name shape as stored attachments, so fileRow()
    // serves both. The name it sets is then replaced: file 7 becomes "case-evidence-7" instead of
    // "case-file-7", which keeps it apart from a case attachment with the same id.
    QWidget *row = fileRow(Json{{"fileId", material.fileId}, {"name", json::str(material.displayName)}}, m_evidenceList);
    row->setObjectName(QStringLiteral("case-evidence-") + QString::number(material.fileId));
    static_cast<QVBoxLayout *>(m_evidenceList->layout())->addWidget(row, 0, Qt::AlignLeft);
  }
  // render() compares this count with the number of picked files to decide whether the list needs
  // filling again.
  m_shownEvidence = static_cast<int>(m_state->pickedEvidence().size());
}

// Adds the parts taken from the form snapshot: a heading with name and version, then the record
// fields if the state wants them. buildReasonForm() calls it too, for actions with a review part.
void EnterpriseCaseScreen::buildResultForm(QVBoxLayout *form) {
  QWidget *parent = form->parentWidget();
  const Json snapshot = m_state->snapshot();
  if (!snapshot.empty()) {
    // The version falls back from "version" to "revision" and then to "1". A snapshot with only
    // revision 4 is therefore headed as version 4, and one with neither as version 1.
    QString version = textAt(snapshot, "version");
    if (version.isEmpty()) version = textAt(snapshot, "revision");
    if (version.isEmpty()) version = QStringLiteral("1");
    QString name = textAt(snapshot, "name");
    if (name.isEmpty()) name = QStringLiteral("办理表单");
    form->addWidget(makeLabel(QStringLiteral("case-form-snapshot"), name + QStringLiteral(" · 版本 ") + version, parent));
  }
  if (m_state->showsRecordForm()) {
    records::EnterpriseRecordFieldsParameters parameters;
    parameters.fields = Json(work::enterpriseRows(json::find(snapshot, "fields")));
    parameters.initialValues = m_state->initialFormValues();
    EnterpriseRecordFieldsOptions options;
    options.clock = m_setup.inputs.clock;
    if (m_setup.inputs.pickMaterials) {
      // The picker is copied into the handler, so the handler does not reach through the page. A
      // nullopt from the picker is passed on as nullopt, while a finished choice with no files
      // gives an empty array, which keeps the two cases distinct for the fields.
      options.onPickAttachments = [pick = m_setup.inputs.pickMaterials]() -> QCoro::Task<std::optional<Json>> {
        const std::optional<QList<archive::ArchiveMaterial>> chosen = co_await pick();
        if (!chosen) co_return std::nullopt;
        Json files = Json::array();
        for (const archive::ArchiveMaterial &material : *chosen)
          files.push_back(Json{{"fileId", material.fileId}, {"name", json::str(material.displayName)}});
        co_return std::optional<Json>(std::move(files));
      };
    }
    m_fields = new EnterpriseRecordFields(std::move(parameters), std::move(options), parent);
    m_fields->setObjectName(QStringLiteral("case-record-fields"));
    form->addWidget(m_fields);
    // The state now points into a widget of this form. rebuildActions() has to withdraw the
    // pointer before it clears the form.
    m_state->setRecordForm(&m_fields->state());
  }
}

// Fields for assigning work. They start from the values held in the state and write each edit
// straight back, so a rebuild after a case change brings the entries back.
void EnterpriseCaseScreen::buildAssignmentForm(QVBoxLayout *form) {
  QWidget *parent = form->parentWidget();
  // Only a new step needs a name of its own; the other assignment actions leave the field out.
  if (m_state->openAction() == u"add_step") {
    auto *name = new QLineEdit(m_state->stepTitleText(), parent);
    name->setObjectName(QStringLiteral("case-step-name"));
    name->setAccessibleName(QStringLiteral("办理项名称"));
    connect(name, &QLineEdit::textChanged, m_state, &EnterpriseCaseState::setStepTitleText);
    form->addWidget(captioned(QStringLiteral("办理项名称"), name, parent));
  }
  form->addWidget(personPicker(QStringLiteral("case-assignee"), QStringLiteral("办理人"), m_state->assigneeUserId(),
                               [this](std::optional<qint64> id) { m_state->setAssigneeUserId(id); }, parent));
  form->addWidget(personPicker(QStringLiteral("case-reviewer"), QStringLiteral("结果审核人"), m_state->reviewerUserId(),
                               [this](std::optional<qint64> id) { m_state->setReviewerUserId(id); }, parent));
  auto *requirements = makeTextArea(QStringLiteral("case-requirements"), QStringLiteral("办理要求"),
                                    m_state->requirementsText(), 3, 6, parent);
  connect(requirements, &QPlainTextEdit::textChanged, this,
          [this, requirements] { m_state->setRequirementsText(requirements->toPlainText()); });
  form->addWidget(captioned(QStringLiteral("办理要求"), requirements, parent));
  QList<kit::AppDropdownItem> templates;
  for (const Json &row : m_setup.inputs.formTemplates) {
    QString name = textAt(row, "name");
    // Templates may carry their label in "name" or in "title"; the first one that is not empty is
    // used.
    if (name.isEmpty()) name = textAt(row, "title");
    templates.append({textAt(row, "id"), name});
  }
  // The template is optional. Clearing the choice stores nullopt rather than an empty id, so "no
  // form" stays distinct from a chosen one.
  auto *choice = new kit::AppDropdownButtonFormField(
      templates,
      [this](const QVariant &value) {
        m_state->setFormTemplateId(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
      },
      m_state->formTemplateId() ? QVariant(*m_state->formTemplateId()) : QVariant(), parent);
  choice->setObjectName(QStringLiteral("case-form-template"));
  choice->setDecoration({QStringLiteral("结果表单（选填）"), {}, {}});
  choice->setExpanded(true);
  form->addWidget(choice);
}

// Handles the actions that are neither result nor assignment forms. A reason box is always the
// last part, with handover people, an approval note or a review form placed above it as the action
// requires.
void EnterpriseCaseScreen::buildReasonForm(QVBoxLayout *form) {
  QWidget *parent = form->parentWidget();
  const QString action = m_state->openAction().value_or(QString());
  if (action == u"handover") {
    form->addWidget(personPicker(QStringLiteral("case-from"), QStringLiteral("原责任人"), m_state->fromUserId(),
                                 [this](std::optional<qint64> id) { m_state->setFromUserId(id); }, parent));
    form->addWidget(personPicker(QStringLiteral("case-to"), QStringLiteral("新承接人"), m_state->toUserId(),
                                 [this](std::optional<qint64> id) { m_state->setToUserId(id); }, parent));
  }
  if (action == u"approve") {
    form->addWidget(makeLabel({}, QStringLiteral("核对本页实际结果与证据后，记录本次判断。办理与审核分别留痕。"), parent));
  }
  // Review actions reuse the result form and the evidence block, so a reviewer can fill in fields
  // and attach files before giving the reason.
  if (m_state->hasReviewPart()) {
    const Json snapshot = m_state->snapshot();
    if (!snapshot.empty()) {
      QString name = textAt(snapshot, "name");
      auto *heading = makeLabel({}, name.isEmpty() ? QStringLiteral("审核表单") : name, parent);
      QFont semi = heading->font();
      semi.setWeight(QFont::DemiBold);
      heading->setFont(semi);
      form->addWidget(heading);
    }
    buildResultForm(form);
    form->addWidget(evidenceBlock(parent, true));
  }
  // Approval asks for the grounds of the judgement, while the other actions ask for the cause and
  // what should happen next. The same text serves as caption, placeholder and accessible name.
  const QString label = action == u"approve" ? QStringLiteral("核实依据与审核判断") : QStringLiteral("原因及下一步要求");
  auto *reason = makeTextArea(QStringLiteral("case-reason"), label, m_state->reasonText(), 3, 8, parent);
  connect(reason, &QPlainTextEdit::textChanged, this, [this, reason] { m_state->setReasonText(reason->toPlainText()); });
  form->addWidget(captioned(label, reason, parent));
}

// Replaces the action area with either a row of action buttons or the one open form. Typed entries
// are not lost, because they live in the state and seed the new widgets.
void EnterpriseCaseScreen::rebuildActions() {
  // This must come before clearLayout(), as the state holds a pointer into the record fields that
  // are about to be deleted.
  m_state->setRecordForm(nullptr);
  m_busyControls.clear();
  m_evidenceList = nullptr;
  // No list size equals -1, so the count cannot be taken for that of an earlier form before
  // fillEvidence() sets it.
  m_shownEvidence = -1;
  QLayout *layout = m_actionBox->layout();
  kit::clearLayout(layout);
  bool terminal = false;
  try {
    terminal = m_state->caseData().terminal();
  } catch (...) {
    return;
  }
  const std::optional<QString> open = m_state->openAction();
  if (!open) {
    // A read-only page and an ended case offer no actions, so the area stays empty.
    if (m_setup.inputs.readOnly || terminal) return;
    QStringList actions;
    try {
      actions = m_state->rowActions();
    } catch (...) {
      return;
    }
    if (actions.isEmpty()) return;
    auto *row = new QWidget(m_actionBox);
    row->setObjectName(QStringLiteral("case-actions"));
    auto *flow = new kit::FlowLayout(row, 10, 10);
    for (const QString &action : actions) {
      auto *button = new kit::Button(EnterpriseCaseState::actionLabel(action),
                                     EnterpriseCaseState::filledButton(action) ? kit::ButtonVariant::Filled
                                                                               : kit::ButtonVariant::Outlined,
                                     row);
      button->setObjectName(QStringLiteral("case-action-") + action);
      connect(button, &QPushButton::clicked, this, [this, action] {
        // These three need no further input and run at once. The other actions first open a form,
        // which is sent by the button inside it.
        if (action == u"receive" || action == u"start" || action == u"report") {
          async::runDetached(lcCasePage, m_state->execute(action));
        } else {
          m_state->openActionForm(action);
        }
      });
      m_busyControls << button;
      flow->addWidget(button);
    }
    layout->addWidget(row);
    return;
  }
  const QString action = *open;
  auto *body = new QWidget;
  auto *form = new QVBoxLayout(body);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(kit::tokens::kSpace12);
  // If part of a form cannot be read, the failure is logged and the buttons below are still added,
  // so the form can be closed again.
  try {
    if (EnterpriseCaseState::formOf(action) == EnterpriseCaseState::FormKind::Result) {
      buildResultForm(form);
      auto *result = makeTextArea(QStringLiteral("case-result"), QStringLiteral("实际办理结果"), m_state->resultText(), 3, 8, body);
      result->setToolTip(QStringLiteral("做了什么、结果怎样、还有什么需要协调"));
      connect(result, &QPlainTextEdit::textChanged, this, [this, result] { m_state->setResultText(result->toPlainText()); });
      form->addWidget(captioned(QStringLiteral("实际办理结果"), result, body));
      // The stored value is the English identifier, and the visible text is only its label.
      // Rewording a label is harmless, but changing an identifier changes what the state receives.
      auto *outcome = new kit::AppDropdownButtonFormField(
          {{QStringLiteral("resolved"), QStringLiteral("已处理，提交核实")},
           {QStringLiteral("needs_repair"), QStringLiteral("已查明，仍需维修")},
           {QStringLiteral("cannot_handle"), QStringLiteral("无法处理，交回协调")}},
          [this](const QVariant &value) { m_state->setOutcome(value.toString()); }, m_state->outcome(), body);
      outcome->setObjectName(QStringLiteral("case-outcome"));
      outcome->setDecoration({QStringLiteral("本次结果"), {}, {}});
      outcome->setExpanded(true);
      form->addWidget(outcome);
      form->addWidget(evidenceBlock(body, false));
      const std::optional<Json> step = m_state->caseData().currentStep();
      // The reviewer of the current step takes precedence over that of the case. With step
      // reviewer 7 and case reviewer 3, person 7 is shown; without a step or without its own
      // reviewer, it is person 3.
      const std::optional<qint64> stepReviewer = step ? json::integerValue(json::find(*step, "reviewerUserId")) : std::nullopt;
      form->addWidget(new EnterpriseFact(QStringLiteral("结果交给"),
                                         m_state->person(stepReviewer.value_or(m_state->caseData().reviewerUserId()))));
    } else if (EnterpriseCaseState::formOf(action) == EnterpriseCaseState::FormKind::Assignment) {
      buildAssignmentForm(form);
    } else {
      buildReasonForm(form);
    }
  } catch (const std::exception &error) {
    qCWarning(lcCasePage) << "case form unreadable:" << error.what();
  }
  auto *buttons = new QWidget(body);
  auto *flow = new kit::FlowLayout(buttons, 12, 12);
  auto *send = new kit::Button(EnterpriseCaseState::actionLabel(action), kit::ButtonVariant::Filled, buttons);
  send->setObjectName(QStringLiteral("case-send"));
  connect(send, &QPushButton::clicked, this, [this] {
    // The action is read from the state at the click rather than captured, so nothing is sent once
    // the form has been closed.
    if (m_state->openAction()) async::runDetached(lcCasePage, m_state->execute(*m_state->openAction()));
  });
  m_busyControls << send;
  flow->addWidget(send);
  // A draft holds a result not yet submitted, so the button appears only on the submit form and
  // only where the case allows saving.
  if (action == u"submit" && m_state->caseData().allows(QStringLiteral("save_draft"))) {
    auto *draft = new kit::Button(kit::texts::saveDraft(), kit::ButtonVariant::Text, buttons);
    draft->setObjectName(QStringLiteral("case-save-draft"));
    connect(draft, &QPushButton::clicked, this,
            [this] { async::runDetached(lcCasePage, m_state->execute(QStringLiteral("save_draft"))); });
    m_busyControls << draft;
    flow->addWidget(draft);
  }
  auto *collapse = new kit::Button(kit::texts::collapse(), kit::ButtonVariant::Text, buttons);
  collapse->setObjectName(QStringLiteral("case-collapse"));
  // The page itself changes nothing here. The action buttons return when render() finds that no
  // action is open any more.
  connect(collapse, &QPushButton::clicked, m_state, &EnterpriseCaseState::closeForm);
  m_busyControls << collapse;
  flow->addWidget(collapse);
  form->addWidget(buttons);
  auto *section = new EnterpriseSection(EnterpriseCaseState::actionLabel(action), body);
  // The formOpened handler in the constructor finds the form by this name in order to scroll to
  // it, so both places have to be changed together.
  section->setObjectName(QStringLiteral("case-form"));
  layout->addWidget(section);
}

void EnterpriseCaseScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Laid out for the sheet the page is in, not the window.
  const int padding = enterprisePadding(enterpriseMediaWidth(this));
  m_list->setContentsMargins(padding, padding, padding, padding);
}

}  // namespace veltro::business
