/*
 * Puts one record on one page in one of three forms that the record state names: an editing form,
 * a revision form or a read-only document. User input goes from a widget into the state; the
 * state's changed signal then runs refresh, which writes the state back into the widgets and
 * rebuilds a part when the key of what it shows differs. The state and the draft guard must exist
 * before the widgets are built, and the signals are connected after that. Work that waits, in
 * coroutines or timers, holds a life guard or a tracked pointer and checks it on resuming, since
 * the page may be gone.
 */
#include "business/screens/enterprise_record_screen.h"
#include "kit/scaled_font.h"
#include "kit/keyboard.h"

#include "records/controllers/enterprise_record_fields_state.h"
#include "foundation/async/guarded.h"
#include "foundation/text/date_time.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_form_values.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/business_draft_guard.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_record_document.h"
#include "business/widgets/enterprise_record_fields.h"
#include "business/widgets/enterprise_record_form_actions.h"
#include "business/widgets/enterprise_record_runtime.h"
#include "business/widgets/enterprise_record_type_icon.h"
#include "records/services/enterprise_operation_reports420_repository.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/operation_delivery420.h"
#include "records/widgets/government_report_html.h"
#include "kit/app_dropdown.h"
#include "kit/app_menu.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/app_inline_search.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/button.h"
#include "kit/date_pickers.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/fit_scroll_area.h"
#include "kit/form_errors.h"
#include "kit/form_field.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QApplication>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QScrollBar>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRecordPage, "veltro.business.recordScreen")

namespace veltro::business {

namespace {

using State = records::EnterpriseRecordScreenState;

// A missing key and a null value both come back as an empty string, so callers here test isEmpty()
// to learn that there is no value. For example {} and {"name": null} give the same result for
// "name".
QString textAt(const Json &map, const char *key) {
  const Json *value = json::find(map, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}


// The key becomes the object name by which the widget can be found again. The text can be selected
// with the mouse, so a user can copy an error or a title from the page.
QLabel *makeLabel(const QString &key, QWidget *parent, bool wrap = true) {
  auto *label = new QLabel(parent);
  label->setObjectName(key);
  label->setWordWrap(wrap);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The height follows the font instead of fixed pixels. With a line spacing of 20 and minLines 4
// the field is at least 80 plus the frame padding high, and at most 20 times (8 plus the extra
// lines) plus the same padding; longer text scrolls inside the field.
QPlainTextEdit *makeTextArea(const QString &key, const QString &placeholder, int minLines, QWidget *parent) {
  auto *edit = new QPlainTextEdit(parent);
  edit->setObjectName(key);
  edit->setPlaceholderText(placeholder);
  // Tab moves on to the next field instead of typing a tab character, so the form can be walked
  // through with the keyboard.
  edit->setTabChangesFocus(true);
  const int line = edit->fontMetrics().lineSpacing();
  edit->setMinimumHeight(line * minLines + kit::tokens::kTextEditFramePadding);
  edit->setMaximumHeight(line * (minLines * 2 + kit::tokens::kEnterpriseRecordEditExtraLines) +
                         kit::tokens::kTextEditFramePadding);
  return edit;
}

// The rounded box of the record summary panel, in the low surface-container colour.
class EnterpriseRecordSummaryBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const kit::ColorScheme &colors = kit::Theme::current().colors();
    painter.setPen(Qt::NoPen);
    // A colour scheme may leave the low container colour unset; the plain surface colour then
    // stands in, as an invalid colour would not paint the box as meant.
    painter.setBrush(colors.surfaceContainerLow.isValid() ? colors.surfaceContainerLow : colors.surface);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
  }
};

// Writes text from the state into an editor without disturbing someone who is typing. Equal text
// returns at once, so a refresh caused by a keystroke leaves the cursor and the undo history
// alone. When the text differs, the signals are blocked so that textChanged does not send the same
// text back into the state, and the cursor goes to the end.
void setPlainText(QPlainTextEdit *edit, const QString &text) {
  if (edit->toPlainText() == text) return;
  QSignalBlocker block(edit);
  edit->setPlainText(text);
  edit->moveCursor(QTextCursor::End);
}

}  // namespace

// Pairs of domain value and label, in the order in which the menus list them. The value is what
// the state works with, and "operations" is compared literally in several places of this page, so
// changing it here alone would break those branches. The table is built once on first use, and the
// returned reference stays valid while the program runs.
const QList<std::pair<QString, QString>> &enterpriseRecordDomains() {
  static const QList<std::pair<QString, QString>> table{
      {QStringLiteral("permits"), QStringLiteral("环保手续")},      {QStringLiteral("layout"), QStringLiteral("平面布置图")},
      {QStringLiteral("facilities"), QStringLiteral("环保设施")},   {QStringLiteral("operations"), QStringLiteral("运维管理")},
      {QStringLiteral("monitoring"), QStringLiteral("环境检测")},   {QStringLiteral("waste"), QStringLiteral("固废管理")},
      {QStringLiteral("disclosure"), QStringLiteral("信息公开")}};
  return table;
}

// Keeps the scroll area from giving the body less height than its layout needs. If the width-based
// height is 300 while the layout's minimum is 420 and its hint 380, the answer is 420. Without a
// layout the base answer is passed on, which is -1 in Qt when the height does not depend on the
// width.
int EnterpriseRecordBodyFrame::heightForWidth(int width) const {
  const int wanted = QWidget::heightForWidth(width);
  if (!layout()) return wanted;
  return qMax(wanted, qMax(layout()->totalMinimumSize().height(), layout()->totalSizeHint().height()));
}

EnterpriseRecordScreen::EnterpriseRecordScreen(EnterpriseRecordScreenSetup setup, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup)) {
  setObjectName(QStringLiteral("enterprise-record-screen"));
  // Made before any widget: buildEditing reads the fold state of the context tile and the run id
  // from it, and the title below asks it for the domain.
  m_state = new State(m_setup.inputs, this);
  m_guard = new BusinessDraftGuard(this);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_bar = new shell::VeltroAppBar(this);
  m_bar->setObjectName(QStringLiteral("record-screen-bar"));
  m_bar->setTitle(m_state->domain() == u"operations" ? QStringLiteral("填写运行记录") : QStringLiteral("填写业务记录"));
  layout->addWidget(m_bar);

  // Stands in for the page's content when the state is no longer current; refresh shows either
  // this line or the content. Both get a stretch of 1, so whichever is visible fills the space
  // between the bar and the actions.
  m_notCurrent = new QLabel(QString::fromUtf16(State::kNotCurrentText), this);
  m_notCurrent->setObjectName(QStringLiteral("record-not-current"));
  m_notCurrent->setAlignment(Qt::AlignCenter);
  m_notCurrent->setWordWrap(true);
  layout->addWidget(m_notCurrent, 1);

  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("record-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The body may grow up to its maximum width. The stretches on both sides have factor 0, so they
  // take space only once the body has reached that limit, and then share it, which keeps the body
  // centred in a wide window.
  auto *frame = new EnterpriseRecordBodyFrame;
  auto *frameRow = new QHBoxLayout(frame);
  frameRow->setContentsMargins(0, 0, 0, 0);
  m_body = new QWidget(frame);
  m_body->setObjectName(QStringLiteral("record-body"));
  m_body->setMaximumWidth(kMaxBodyWidth);
  frameRow->addStretch(0);
  frameRow->addWidget(m_body, 1);
  frameRow->addStretch(0);
  m_list = new QVBoxLayout(m_body);
  m_list->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24,
                             kit::tokens::kSpace24);
  m_list->setSpacing(0);
  m_scroll->setWidget(frame);
  layout->addWidget(m_scroll, 1);

  // Creates the whole editing form once, even if the record opens as a document. Later refreshes
  // show, hide and fill these widgets, so they can rely on the unconditional ones being there.
  buildEditing();
  setBarActions({});

  m_actions = new EnterpriseRecordFormActions({}, this);
  layout->addWidget(m_actions);

  // Connected after the form and the action bar exist, because refresh uses both without checking
  // for null. The direct call to refresh further down then draws the first state.
  connect(m_state, &State::changed, this, [this] { refresh(); });
  connect(&m_state->drafts(), &records::EnterpriseRecordDrafts::closeRequested, this,
          [this](const Json &reply) { closeWith(reply); });
  connect(&m_state->drafts(), &records::EnterpriseRecordDrafts::taskCompleted, this,
          [this](const Json &reply) { async::runDetached(lcRecordPage, showTaskCompleted(reply)); });
  // The drafts object has no access to widgets, so it asks by signal. The request is dropped when
  // the reason field is not on screen, for example when the filling is not by proxy.
  connect(&m_state->drafts(), &records::EnterpriseRecordDrafts::focusProxyReason, this, [this] {
    if (m_proxyReason && m_proxyReason->isVisible()) m_proxyReason->input()->setFocus(Qt::OtherFocusReason);
  });
  refresh();
  // Counts as unread only when the value is the boolean true; a missing key, a number or the text
  // "true" does not. The call is queued, so marking starts from the event loop after the
  // constructor has returned and the opener has the finished page.
  if (m_setup.inputs.record && json::find(*m_setup.inputs.record, "unread") &&
      json::find(*m_setup.inputs.record, "unread")->is_boolean() && json::find(*m_setup.inputs.record, "unread")->get<bool>()) {
    QMetaObject::invokeMethod(
        this, [this] { async::runDetached(lcRecordPage, m_state->revisions().markRead()); }, Qt::QueuedConnection);
  }
}

// Ending the life generation comes first, so guards already handed out to coroutines, timers and
// guard callbacks read as false before the state is closed. The reports repository exists only if
// a document was drawn with a service present, hence the check.
EnterpriseRecordScreen::~EnterpriseRecordScreen() {
  m_life.next();
  m_state->close();
  if (m_reports) m_reports->dispose();
}

// Lays out the editing form from top to bottom in the order the sections appear on screen. It
// decides what can exist; refreshEditing decides what is visible. Buttons that need a callback of
// the setup are created only when that callback is set, so m_linkAutomatic, m_configureTemplates,
// m_addEvidence and m_capture may stay null and have to be checked before use.
void EnterpriseRecordScreen::buildEditing() {
  m_editing = new QWidget(m_body);
  m_editing->setObjectName(QStringLiteral("record-editing"));
  auto *column = new QVBoxLayout(m_editing);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);

  // Everything above the run cycle: the first draft of a new record swaps part of it (see reserveTopRoom).
  m_top = new QWidget(m_editing);
  m_top->setObjectName(QStringLiteral("record-top"));
  // The room is measured once the top has a width; a screen opened in a sliding sheet gets it only
  // after its own first resize.
  m_top->installEventFilter(this);
  auto *top = new QVBoxLayout(m_top);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(column->spacing());
  // The top can be given more height than its rows need (see reserveTopRoom). Aligned to the top,
  // the surplus gathers below the rows instead of being spread between them, which would move
  // them.
  top->setAlignment(Qt::AlignTop);
  column->addWidget(m_top);

  m_heading = new QWidget(m_editing);
  m_heading->setObjectName(QStringLiteral("record-heading"));
  auto *headingColumn = new QVBoxLayout(m_heading);
  headingColumn->setContentsMargins(0, 0, 0, 0);
  headingColumn->setSpacing(kit::tokens::kSpace8);
  m_headingTitle = makeLabel(QStringLiteral("record-heading-title"), m_heading);
  QFont headline = kit::scaledFont(m_headingTitle->font(), 1.35);
  headline.setBold(true);
  m_headingTitle->setFont(headline);
  headingColumn->addWidget(m_headingTitle);
  auto *chip = new EnterpriseStatus(QStringLiteral("草稿 · 继续填写"), true, std::nullopt, m_heading);
  chip->setObjectName(QStringLiteral("record-draft-chip"));
  headingColumn->addWidget(chip, 0, Qt::AlignLeft);
  top->addWidget(m_heading);

  // The record context of a new business record: business category, object and the form to fill,
  // in a tile that folds once a form was chosen for the object.
  m_context = new QWidget;
  m_context->setObjectName(QStringLiteral("record-context-body"));
  auto *contextColumn = new QVBoxLayout(m_context);
  contextColumn->setContentsMargins(0, 0, 0, kit::tokens::kSpace12);
  contextColumn->setSpacing(kit::tokens::kSpace4);
  // 18 between the fields, each caption close above its field.
  auto addLabelled = [&](const QString &label, QWidget *field) {
    // The first field gets no space above it, since the column is still empty then; the later ones
    // are set apart from the field before them.
    if (contextColumn->count() > 0) contextColumn->addSpacing(14);
    auto *caption = new QLabel(label, m_context);
    contextColumn->addWidget(caption);
    contextColumn->addWidget(field);
  };
  m_domainChoice = new kit::AppDropdownButton(m_context);
  m_domainChoice->setObjectName(QStringLiteral("record-domain"));
  QList<kit::AppDropdownItem> domainItems;
  for (const auto &[value, label] : enterpriseRecordDomains()) domainItems.append({value, label});
  m_domainChoice->setItems(domainItems);
  // The choice goes to the state, not to other widgets. What depends on it, such as the objects
  // and the templates, is read back from the state by refreshContext.
  m_domainChoice->setOnChanged([this](const QVariant &value) { m_state->choice().chooseDomain(value.toString()); });
  addLabelled(QStringLiteral("业务类别"), m_domainChoice);
  // Has no caption of its own here: the object select that refreshContext puts into this holder is
  // given its label "记录对象" when it is made. The holder keeps the select's place in the column
  // while the select itself is replaced.
  m_objectHolder = new QWidget(m_context);
  auto *objectRow = new QVBoxLayout(m_objectHolder);
  objectRow->setContentsMargins(0, 0, 0, 0);
  contextColumn->addSpacing(14);
  contextColumn->addWidget(m_objectHolder);
  m_formChoice = new kit::AppDropdownButton(m_context);
  m_formChoice->setObjectName(QStringLiteral("record-form-choice"));
  m_formChoice->setOnChanged([this](const QVariant &value) { m_state->choice().chooseForm(value.toString()); });
  addLabelled(QStringLiteral("填写方式"), m_formChoice);
  m_contextTile = new EnterpriseFoldingTile(QStringLiteral("record-context"), m_context,
                                            m_state->context().contextExpanded(), 2, m_editing);
  // The fold state belongs to the state object, not to the tile. Folding by hand must therefore be
  // reported, or the next refreshContext would set the tile back to the old value.
  connect(m_contextTile, &EnterpriseFoldingTile::expandedChanged, this,
          [this](bool expanded) { m_state->context().setContextExpanded(expanded); });
  top->addWidget(m_contextTile);

  // A saved record's summary: its object, author and time, unfolded into its facts and date.
  m_summary = new EnterpriseRecordSummaryBox(m_editing);
  m_summary->setObjectName(QStringLiteral("record-summary"));
  auto *summaryColumn = new QVBoxLayout(m_summary);
  summaryColumn->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace4, kit::tokens::kSpace8,
                                    kit::tokens::kSpace4);
  auto *summaryBody = new QWidget;
  auto *summaryBodyColumn = new QVBoxLayout(summaryBody);
  summaryBodyColumn->setContentsMargins(kit::tokens::kSpace8, 0, kit::tokens::kSpace8, kit::tokens::kSpace8);
  summaryBodyColumn->setSpacing(kit::tokens::kSpace8);
  // Empty for now: refreshSummary puts the fact grid in and replaces it when the facts change. The
  // holder keeps the grid above the date button.
  m_summaryFacts = new QWidget(summaryBody);
  m_summaryFacts->setObjectName(QStringLiteral("record-summary-facts"));
  auto *factsColumn = new QVBoxLayout(m_summaryFacts);
  factsColumn->setContentsMargins(0, 0, 0, 0);
  summaryBodyColumn->addWidget(m_summaryFacts);
  // One of two date buttons for the same value. This one serves a saved record inside its summary,
  // m_date serves a record not saved yet; both lead to pickOccurredAt.
  m_summaryDate = new kit::Button(QString(), kit::ButtonVariant::Text, summaryBody);
  m_summaryDate->setObjectName(QStringLiteral("record-summary-date"));
  connect(m_summaryDate, &QPushButton::clicked, this, [this] { async::runDetached(lcRecordPage, pickOccurredAt()); });
  summaryBodyColumn->addWidget(m_summaryDate, 0, Qt::AlignLeft);
  m_summaryTile = new EnterpriseFoldingTile(QStringLiteral("record-summary-tile"), summaryBody, false, 0, m_summary);
  summaryColumn->addWidget(m_summaryTile);
  // Unfolding the summary moves the fields anyway; the room kept for the swap is no longer needed.
  connect(m_summaryTile, &EnterpriseFoldingTile::expandedChanged, this, [this] {
    // Returns without effect unless room is being held after a swap. The reserve and the minimum
    // height are therefore cleared here as well, for the case where the hold had ended or never
    // begun.
    releaseTopRoom();
    m_topReserve = 0;
    m_top->setMinimumHeight(0);
  });
  top->addWidget(m_summary);

  // The operating context of an operating record that is new or has a routine task: the device,
  // its form, the task and, for a proxy filling, its reason.
  m_operating = new QWidget(m_editing);
  m_operating->setObjectName(QStringLiteral("record-operating-context"));
  auto *operatingColumn = new QVBoxLayout(m_operating);
  operatingColumn->setContentsMargins(0, 0, 0, kit::tokens::kSpace16);
  operatingColumn->setSpacing(0);
  // Takes the device select, which refreshOperatingContext creates when the device may be chosen
  // and replaces when the list of devices changes.
  m_deviceHolder = new QWidget(m_operating);
  auto *deviceRow = new QVBoxLayout(m_deviceHolder);
  deviceRow->setContentsMargins(0, 0, 0, kit::tokens::kSpace8);
  operatingColumn->addWidget(m_deviceHolder);
  const auto addLine = [&](const QString &key, int above, kit::TextRole role) {
    QLabel *label = makeLabel(key, m_operating);
    label->setContentsMargins(0, above, 0, 0);
    label->setFont(kit::Theme::current().font(role));
    operatingColumn->addWidget(label);
    return label;
  };
  m_outOfScope = addLine(QStringLiteral("record-out-of-scope"), 0, kit::TextRole::BodyMedium);
  m_operatingTitle = addLine(QStringLiteral("record-operating-title"), 0, kit::TextRole::TitleLarge);
  m_operatingForm = addLine(QStringLiteral("record-operating-form"), 8, kit::TextRole::BodyMedium);
  m_taskLine = addLine(QStringLiteral("record-task-line"), 8, kit::TextRole::BodyMedium);
  m_taskResponsible = addLine(QStringLiteral("record-task-responsible"), 4, kit::TextRole::BodySmall);
  m_taskBlocked = addLine(QStringLiteral("record-task-blocked"), 4, kit::TextRole::BodyMedium);
  m_proxyReason = new kit::FormField(QStringLiteral("record-proxy-reason"), QStringLiteral("代填原因"), QString(), m_operating);
  m_proxyReason->setContentsMargins(0, kit::tokens::kSpace12, 0, 0);
  connect(m_proxyReason, &kit::FormField::edited, this,
          [this] { m_state->details().setProxyReason(m_proxyReason->text()); });
  operatingColumn->addWidget(m_proxyReason);
  top->addWidget(m_operating);

  // Holds the saved proxy reason as a read-only fact. It stays empty until refreshEditing first
  // has such a reason to show.
  m_proxyFactHolder = new QWidget(m_editing);
  auto *proxyColumn = new QVBoxLayout(m_proxyFactHolder);
  proxyColumn->setContentsMargins(0, 0, 0, 0);
  top->addWidget(m_proxyFactHolder);
  m_automaticSource = makeLabel(QStringLiteral("record-automatic-source"), m_editing);
  m_automaticSource->setFont(kit::Theme::current().font(kit::TextRole::BodySmall));
  m_automaticSource->setText(QStringLiteral("来源：自动采集 + 人工补充"));
  top->addWidget(m_automaticSource);

  m_date = new kit::Button(QString(), kit::ButtonVariant::Text, m_editing);
  m_date->setObjectName(QStringLiteral("record-date"));
  connect(m_date, &QPushButton::clicked, this, [this] { async::runDetached(lcRecordPage, pickOccurredAt()); });
  top->addWidget(m_date, 0, Qt::AlignLeft);

  m_linkedHolder = new QWidget(m_editing);
  auto *linkedColumn = new QVBoxLayout(m_linkedHolder);
  linkedColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_linkedHolder);

  // Without a picker there is nothing to link with, so the button is not created at all. When it
  // exists, refreshEditing still hides it while the state offers no link.
  if (m_setup.inputs.pickAutomatic) {
    m_linkAutomatic = new kit::Button(QStringLiteral("关联已有自动运行记录"), kit::ButtonVariant::Text, m_editing);
    m_linkAutomatic->setObjectName(QStringLiteral("record-link-automatic"));
    m_linkAutomatic->setIcon(kit::lineIcon(kit::Icon::Refresh, palette().color(QPalette::ButtonText), 18));
    connect(m_linkAutomatic, &QPushButton::clicked, this, [this] {
      async::runDetached(lcRecordPage, m_state->automaticLink().linkAutomatic(m_setup.inputs.pickAutomatic));
    });
    column->addWidget(m_linkAutomatic, 0, Qt::AlignLeft);
  }
  // The run cycle: a folding tile, open at first exactly when the record already names one.
  auto *runBody = new QWidget;
  auto *runColumn = new QVBoxLayout(runBody);
  runColumn->setContentsMargins(kit::tokens::kSpace8, 0, kit::tokens::kSpace8, kit::tokens::kSpace8);
  m_runId = new kit::FormField(QStringLiteral("record-run-id"), QString(), QStringLiteral("本次运行周期编号（已有时填写）"), runBody);
  m_runId->input()->setAccessibleName(QStringLiteral("本次运行周期编号"));
  // The tile's title names the field.
  if (auto *label = m_runId->findChild<QLabel *>(QStringLiteral("record-run-id-label"))) label->hide();
  // Stores the number on each edit. refreshEditing writes it back only when the field's text
  // differs from the state's, so this round trip does not move the cursor while typing.
  connect(m_runId, &kit::FormField::edited, this, [this] { m_state->details().setRunId(m_runId->text()); });
  runColumn->addWidget(m_runId);
  m_runCycle = new EnterpriseFoldingTile(QStringLiteral("record-run-cycle"), runBody,
                                         !m_state->details().runId().isEmpty(), 0, m_editing);
  m_runCycle->setTitle(QStringLiteral("运行周期（选填）"));
  column->addWidget(m_runCycle);

  m_runtimeHolder = new QWidget(m_editing);
  m_runtimeHolder->setObjectName(QStringLiteral("record-runtime-holder"));
  auto *runtimeColumn = new QVBoxLayout(m_runtimeHolder);
  runtimeColumn->setContentsMargins(0, kit::tokens::kSpace12, 0, 0);
  column->addWidget(m_runtimeHolder);

  m_hintBox = new QWidget(m_editing);
  auto *hintRow = new QVBoxLayout(m_hintBox);
  hintRow->setContentsMargins(0, 0, 0, 0);
  m_hint = makeLabel(QStringLiteral("record-template-hint"), m_hintBox);
  hintRow->addWidget(m_hint);
  if (m_setup.inputs.configureRecordTemplates) {
    m_configureTemplates = new kit::Button(QString(), kit::ButtonVariant::Text, m_hintBox);
    m_configureTemplates->setObjectName(QStringLiteral("record-configure-templates"));
    m_configureTemplates->setIcon(kit::lineIcon(kit::Icon::Settings, palette().color(QPalette::ButtonText), 18));
    connect(m_configureTemplates, &QPushButton::clicked, this,
            [this] { async::runDetached(lcRecordPage, m_state->choice().configureTemplates()); });
    hintRow->addWidget(m_configureTemplates, 0, Qt::AlignLeft);
  }
  column->addWidget(m_hintBox);

  // Gives the generated form fields a fixed place in the column. rebuildFields can throw away one
  // set of fields and add another without touching its neighbours.
  m_fieldsHolder = new QWidget(m_editing);
  m_fieldsHolder->setObjectName(QStringLiteral("record-fields-holder"));
  auto *fieldsColumn = new QVBoxLayout(m_fieldsHolder);
  fieldsColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_fieldsHolder);

  m_freeLabel = new QLabel(QStringLiteral("实际记录"), m_editing);
  column->addWidget(m_freeLabel);
  m_freeText = makeTextArea(QStringLiteral("record-free-text"), QStringLiteral("实际记录"), 4, m_editing);
  // This editor and the note below it write the same value of the state, the free text. That works
  // because they are not shown together: this one needs a record without a form, the note one with
  // a form.
  connect(m_freeText, &QPlainTextEdit::textChanged, this,
          [this] { m_state->details().setFreeText(m_freeText->toPlainText()); });
  column->addWidget(m_freeText);

  m_noteLabel = new QLabel(QStringLiteral("照片／语音补充说明"), m_editing);
  column->addWidget(m_noteLabel);
  m_note = makeTextArea(QStringLiteral("record-note"), QStringLiteral("照片／语音补充说明"), 2, m_editing);
  // Same target as the editor for the actual record: with a form the free text serves as the note
  // to photos and voice. Text entered here is what the other editor would show if the form went
  // away.
  connect(m_note, &QPlainTextEdit::textChanged, this,
          [this] { m_state->details().setFreeText(m_note->toPlainText()); });
  column->addWidget(m_note);

  m_savedContent = new QWidget(m_editing);
  m_savedContent->setObjectName(QStringLiteral("record-saved-content"));
  auto *savedColumn = new QVBoxLayout(m_savedContent);
  savedColumn->setContentsMargins(0, 0, 0, 0);
  savedColumn->setSpacing(kit::tokens::kSpace8);
  column->addWidget(m_savedContent);

  m_attachments = new QWidget(m_editing);
  m_attachmentRows = new QVBoxLayout(m_attachments);
  m_attachmentRows->setContentsMargins(0, 0, 0, 0);
  m_attachmentRows->setSpacing(kit::tokens::kSpace4);
  column->addWidget(m_attachments);

  auto *evidence = new QWidget(m_editing);
  auto *evidenceRow = new QHBoxLayout(evidence);
  evidenceRow->setContentsMargins(0, 0, 0, 0);
  evidenceRow->setSpacing(kit::tokens::kSpace8);
  m_showNote = new kit::Button(QStringLiteral("补充说明"), kit::ButtonVariant::Text, evidence);
  m_showNote->setObjectName(QStringLiteral("record-note-show"));
  connect(m_showNote, &QPushButton::clicked, this, [this] {
    // The note field is hidden until the state says that it is shown or that it has text, so the
    // state is told first and the focus follows.
    m_state->details().showNote();
    m_note->setFocus(Qt::OtherFocusReason);
  });
  evidenceRow->addWidget(m_showNote);
  // The pickers and the capture come from the host. A host that supplies none of them gets a row
  // with just the note button.
  if (m_setup.pickMaterials) {
    m_addEvidence = new kit::Button(QStringLiteral("添加照片或资料证据"), kit::ButtonVariant::Text, evidence);
    m_addEvidence->setObjectName(QStringLiteral("record-add-evidence"));
    connect(m_addEvidence, &QPushButton::clicked, this, [this] { async::runDetached(lcRecordPage, addEvidence()); });
    evidenceRow->addWidget(m_addEvidence);
  }
  if (m_setup.inputs.captureEvidence) {
    m_capture = new kit::Button(QStringLiteral("拍照或语音补充"), kit::ButtonVariant::Text, evidence);
    m_capture->setObjectName(QStringLiteral("record-capture"));
    m_capture->setIcon(kit::lineIcon(kit::Icon::Attach, palette().color(QPalette::ButtonText), 18));
    connect(m_capture, &QPushButton::clicked, this,
            [this] { async::runDetached(lcRecordPage, m_state->evidence().capture()); });
    evidenceRow->addWidget(m_capture);
  }
  evidenceRow->addStretch(1);
  column->addWidget(evidence);

  // Shows refusals that no field can take. When the refusal belongs to a field, refreshEditing
  // leaves this line hidden and the message stands at the field instead.
  m_error = makeLabel(QStringLiteral("record-error"), m_editing);
  m_error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kit::tokens::kErrorRed).name()));
  column->addWidget(m_error);
  m_refreshTask = new kit::Button(QStringLiteral("刷新任务"), kit::ButtonVariant::Text, m_editing);
  m_refreshTask->setObjectName(QStringLiteral("record-refresh-task"));
  m_refreshTask->hide();
  connect(m_refreshTask, &QPushButton::clicked, this,
          [this] { async::runDetached(lcRecordPage, m_state->routine().refreshRoutine()); });
  column->addWidget(m_refreshTask, 0, Qt::AlignLeft);
  // A widget supplied by the opener, placed below everything else of the form. Adding it to the
  // layout makes it a child of the editing widget, which then deletes it, so the opener must not
  // delete it a second time through its own pointer.
  if (m_setup.header) column->addWidget(m_setup.header);
  column->addStretch(1);
  m_list->addWidget(m_editing);
}

// Names what the form fields were built for: form key, form id, object key and linked automatic
// record, with -1 for no link. Form key k, form id f7, object key o3 and no link give k|f7|o3|-1.
// An empty result means there is no form. Whatever must lead to fresh fields has to be part of
// this text, as rebuildFields looks at nothing else.
QString EnterpriseRecordScreen::fieldsIdentity() const {
  const std::optional<Json> &form = m_state->formSnapshot();
  if (!form) return {};
  return QStringLiteral("%1|%2|%3|%4")
      .arg(m_state->formKey())
      .arg(textAt(*form, "id"), m_state->selectedObject() ? State::objectKey(*m_state->selectedObject()) : QString())
      .arg(m_state->automaticLink().linkedAutomaticId().value_or(-1));
}

// Keeps the present fields while they stand for the same form, object and link, so what was typed
// and the focus survive the many refreshes. The second half of the test covers the widget itself:
// with a form named but no widget present it goes on to build one, and with neither it returns.
void EnterpriseRecordScreen::rebuildFields() {
  const QString identity = fieldsIdentity();
  if (identity == m_fieldsIdentity && (m_fields != nullptr) == !identity.isEmpty()) return;
  m_fieldsIdentity = identity;
  if (m_fields) {
    // The state holds a pointer into the fields widget, so it is detached before the widget goes.
    // deleteLater keeps the widget alive until control is back in the event loop, which lets a
    // signal from one of its own controls that led here finish first.
    m_state->setFormRenderer(nullptr);
    m_fields->hide();
    m_fields->deleteLater();
    m_fields = nullptr;
  }
  if (identity.isEmpty()) return;
  EnterpriseRecordFields::Parameters parameters;
  const Json *fields = json::find(*m_state->formSnapshot(), "fields");
  parameters.fields = Json::array();
  // A form without "fields" hands an empty value to enterpriseRows, and the parameter stays an
  // array in either case, possibly with no elements.
  for (const Json &row : records::enterpriseRows(fields ? *fields : Json())) parameters.fields.push_back(row);
  parameters.initialValues = m_state->formInitialValues();
  // Defaults are asked for only while the record has not been saved. Once there is a record its
  // own values stand, and a field left blank is not to be taken for one not yet filled.
  parameters.applyDefaults = !m_state->currentRecord().has_value();
  parameters.actor = m_state->inputs().workbench.actor();
  parameters.createdAt = m_state->details().createdAt();
  parameters.editableFieldIds = m_state->editableFieldIds();
  EnterpriseRecordFieldsOptions options;
  options.clock = m_setup.inputs.clock;
  if (m_setup.pickMaterials) {
    // Holds its own copy of the picker and does not refer to the page. A cancelled pick returns no
    // value, which is different from a confirmed pick of nothing: that returns an empty array.
    // From each material just "fileId" and "name" are taken, with null where one is missing.
    options.onPickAttachments = [pick = m_setup.pickMaterials]() -> QCoro::Task<std::optional<Json>> {
      const std::optional<QList<Json>> chosen = co_await pick();
      if (!chosen) co_return std::nullopt;
      Json files = Json::array();
      for (const Json &material : *chosen)
        files.push_back(Json{{"fileId", json::find(material, "fileId") ? *json::find(material, "fileId") : Json()},
                             {"name", json::find(material, "name") ? *json::find(material, "name") : Json()}});
      co_return std::optional<Json>(std::move(files));
    };
  }
  m_fields = new EnterpriseRecordFields(std::move(parameters), std::move(options), m_fieldsHolder);
  m_fields->setObjectName(QStringLiteral("record-fields"));
  m_fieldsHolder->layout()->addWidget(m_fields);
  // From here on the state reaches the typed values through this object. It must be set again
  // after each rebuild, since the former pointer was cleared together with the old widget.
  m_state->setFormRenderer(&m_fields->state());
}

// Used for saves the user asked for. The flag is set before the save starts because a refusal can
// already arrive during the call, and the refresh it causes uses the flag up to point at the
// field. If there is no refused field afterwards, the flag stays only while a save or draft is
// under way: a later answer from the service is then still pointed at, while a finished save
// leaves nothing behind for the autosave.
void EnterpriseRecordScreen::saveAsked(const QString &status) {
  m_pointAtRefusal = true;
  async::runDetached(lcRecordPage, m_state->drafts().save(status));
  // Nothing refused it: a later refusal of the autosave only marks its field.
  if (!m_state->errorField()) m_pointAtRefusal = m_state->drafts().isSaving() || m_state->drafts().draftInFlight();
}

// Brings the whole page in line with the state and is run for each change of it, so it must be
// cheap and repeatable: calling it twice in a row changes nothing the second time. After closeWith
// it does nothing, otherwise it would mark the guard dirty again while the page is being popped.
void EnterpriseRecordScreen::refresh() {
  if (m_closing) return;
  const bool current = m_state->isCurrent();
  const State::Form form = m_state->form();
  m_notCurrent->setVisible(!current);
  m_scroll->setVisible(current);
  // What is typed stays on this computer until the service confirms it.
  m_guard->setLocalCopy({current ? m_state->drafts().localCopyKey() : QString(),
                         [this] { return m_state->drafts().localCopy(); },
                         [this](const Json &copy) { m_state->drafts().restoreLocalCopy(copy); },
                         [this] { return m_state->isCurrent(); }});
  m_guard->setDirty(m_state->drafts().unsaved());
  m_guard->setSaving(m_state->drafts().isSaving());
  const bool editable = form == State::Form::Editing;
  // Three things have to hold for saving: the editing form is shown, an operating record has its
  // form, and the routine task is not blocked. The same answer governs the buttons of the action
  // bar and the draft offer of the leave guard, so they cannot disagree.
  const bool canSave = editable && !m_state->missingOperatingForm() && !m_state->routine().taskBlocked();
  if (canSave) {
    // The function is stored in the guard and may be called much later, so it carries a life
    // guard. It sets the refusal flag itself, as it goes to the drafts directly and not through
    // saveAsked, but the user has asked for this save too.
    m_guard->setSaveDraft([this, life = m_life.guard()]() -> QCoro::Task<> {
      if (!life) co_return;
      m_pointAtRefusal = true;
      co_await m_state->drafts().save(QStringLiteral("draft"));
    });
  } else {
    m_guard->setSaveDraft({});
  }
  if (editable) {
    // Leaving waits for the drafts to be ready. If the page has already ended, the answer is true,
    // so that a dead page does not hold the navigation back.
    m_guard->setBeforeLeave([this, life = m_life.guard()]() -> QCoro::Task<bool> {
      if (!life) co_return true;
      co_return co_await m_state->drafts().prepareClose();
    });
  } else {
    m_guard->setBeforeLeave({});
  }
  if (m_refreshButton) m_refreshButton->setEnabled(!m_state->isBusy() && !m_state->drafts().isSaving());
  if (editable) {
    m_bar->setTitle(m_state->domain() == u"operations" ? QStringLiteral("填写运行记录") : QStringLiteral("填写业务记录"));
    leaveDocument();
    m_editing->show();
    refreshEditing();
  } else {
    m_editing->hide();
    // Outside the editing form its fields are dropped, not just hidden. This must come before
    // refreshRevision, which registers its own renderer with the state; the other way round the
    // null would wipe that out. Clearing the identity makes a later return to editing build new
    // fields from the state's values.
    if (m_fields) {
      m_state->setFormRenderer(nullptr);
      m_fields->deleteLater();
      m_fields = nullptr;
      m_fieldsIdentity.clear();
    }
    if (form == State::Form::Revision) {
      m_bar->setTitle(QStringLiteral("修订记录"));
      leaveDocument();
      refreshRevision();
    } else {
      // On the way from a revision to the document the revision form is dropped along with its
      // renderer. The pointers to its fields and its error line are cleared too, since those
      // widgets are its children and go with it. The next revision starts with a new form.
      if (m_revision) {
        m_state->setFormRenderer(nullptr);
        m_revision->deleteLater();
        m_revision = nullptr;
        m_revisionFields = nullptr;
        m_revisionError = nullptr;
      }
      refreshDocument();
    }
  }
  const bool revising = form == State::Form::Revision;
  // Starts without callbacks on each refresh and sets one only when its action is allowed right
  // now. In the editing form, saving a draft is withheld while the state is busy, submitting while
  // a save is running; in a revision there is no draft at all.
  EnterpriseRecordFormActions::Parameters bar;
  bar.saving = m_state->drafts().isSaving();
  bar.statusText = editable ? m_state->drafts().draftStatus() : std::nullopt;
  if (revising) {
    // Only the boolean true asks for approval. It changes the wording of the button alone: the
    // status sent is "submitted" in both cases.
    const bool approval = m_state->currentRecord() && json::find(*m_state->currentRecord(), "revisionRequiresApproval") &&
                          json::find(*m_state->currentRecord(), "revisionRequiresApproval")->is_boolean() &&
                          json::find(*m_state->currentRecord(), "revisionRequiresApproval")->get<bool>();
    bar.showSaveDraft = false;
    bar.submitLabel = approval ? QStringLiteral("提交修订申请") : QStringLiteral("保存修订");
    if (!m_state->drafts().isSaving()) bar.onSubmit = [this] { saveAsked(QStringLiteral("submitted")); };
    // Comes after the general rules above and replaces them for a revision: that branch has just
    // cleared the leave check because the form is not the editing one, yet a revision also has
    // typed text to look after before the page goes.
    m_guard->setSaveDraft({});
    m_guard->setBeforeLeave([this, life = m_life.guard()]() -> QCoro::Task<bool> {
      if (!life) co_return true;
      co_return co_await m_state->drafts().prepareClose();
    });
  }
  if (canSave && !m_state->isBusy()) bar.onSaveDraft = [this] { saveAsked(QStringLiteral("draft")); };
  if (canSave && !m_state->drafts().isSaving()) bar.onSubmit = [this] { saveAsked(QStringLiteral("submitted")); };
  if (m_state->drafts().draftFailed())
    bar.onStatusTap = [this] { async::runDetached(lcRecordPage, m_state->drafts().flushDraft()); };
  m_actions->setParameters(std::move(bar));
  m_actions->setVisible(editable || revising);
  // Keeps clicks off the form during a save without disabling its fields. Disabling the focused
  // field would take the focus from it, and the user would have to find the place again
  // afterwards.
  m_body->setAttribute(Qt::WA_TransparentForMouseEvents, m_state->drafts().isSaving());
}

// Fills the editing form section by section. Sections that are costly or hold user input compare
// what they show with what the state wants and leave matching widgets alone. The order matters in
// two places: the room of the top is measured after its sections have settled, and the error is
// placed after the fields have been rebuilt.
void EnterpriseRecordScreen::refreshEditing() {
  const std::optional<Json> &record = m_state->currentRecord();
  const std::optional<Json> &form = m_state->formSnapshot();
  const std::optional<Json> &object = m_state->selectedObject();
  const bool operating = m_setup.inputs.operating;
  const bool hasTask = m_state->routine().routineTask().has_value();

  // Shown for a saved record, except an operating record with a routine task: there the operating
  // section stays in place after the save and names the form itself.
  m_heading->setVisible(record && !(operating && hasTask));
  if (record) m_headingTitle->setText(form && !textAt(*form, "name").isEmpty() ? textAt(*form, "name") : QStringLiteral("日常记录"));

  refreshContext();
  refreshSummary();
  refreshOperatingContext();
  const QString savedProxy = record ? textAt(*record, "proxyReason") : QString();
  // A saved proxy reason as a fact, drawn again only when it changed.
  const bool proxyFact = !(operating && m_state->routine().proxy()) && !savedProxy.isEmpty();
  // While the proxy reason can still be edited in the operating section, that field shows it and
  // this fact stays away. Otherwise a reason stored in the record appears here, so it is not shown
  // twice.
  m_proxyFactHolder->setVisible(proxyFact);
  if (proxyFact && savedProxy != m_proxyFactShown) {
    m_proxyFactShown = savedProxy;
    if (m_proxyFact) m_proxyFact->deleteLater();
    m_proxyFact = new EnterpriseFact(QStringLiteral("代填原因"), savedProxy, m_proxyFactHolder);
    m_proxyFact->setObjectName(QStringLiteral("record-proxy-fact"));
    m_proxyFactHolder->layout()->addWidget(m_proxyFact);
  }
  m_automaticSource->setVisible(m_state->automaticLink().linkedAutomaticId().has_value());

  // Only for a record that has not been saved and whose date no task fixes. After the first save
  // the same date is found in the summary.
  m_date->setVisible(!record && !(operating && hasTask));
  m_date->setText(QStringLiteral("发生时间 · ") + m_state->document().occurredAtText());
  // Must follow the sections above: it measures the heading and summary, and it counts the proxy
  // fact and the source line according to whether they have just been hidden.
  reserveTopRoom();
  refreshLinked();
  const bool operationsDomain = m_state->domain() == u"operations";
  // The run cycle belongs to the operations domain and gives way to a linked automatic record. On
  // a page opened for operating records it appears only if the record already has a run id; on the
  // general page it appears without one too, so the number can be entered.
  m_runCycle->setVisible(operationsDomain && !m_state->automaticLink().linkedAutomaticId() &&
                         (!operating || !m_state->details().runId().isEmpty()));
  if (m_linkAutomatic) {
    m_linkAutomatic->setVisible(m_state->automaticLink().offersAutomaticLink());
    m_linkAutomatic->setEnabled(!m_state->isBusy());
  }
  // Written only on a difference. Setting the same text again would put the cursor at the end in
  // the middle of typing.
  if (m_runId->text() != m_state->details().runId()) m_runId->setText(m_state->details().runId());
  refreshRuntime();

  // Needs a chosen object. The general page shows the hint when that object has no templates, the
  // operating page when its form is missing; in the first case the user can still write free text,
  // in the second saving is held back as well.
  const bool hint = object && ((!operating && m_state->choice().templates().isEmpty()) ||
                               (operating && m_state->missingOperatingForm()));
  m_hintBox->setVisible(hint);
  if (hint) {
    // Those who may configure get the button, others the sentence about whom to ask; the two are
    // not shown together. Without the configuring callback there is no button, and the sentence is
    // shown to everyone.
    const bool configure = m_configureTemplates && m_state->choice().canConfigure();
    m_hint->setVisible(!configure);
    if (m_configureTemplates) {
      m_configureTemplates->setVisible(configure);
      m_configureTemplates->setText(operating ? QStringLiteral("设置此设备的运行表") : QStringLiteral("设置此对象的填写模板"));
    }
    m_hint->setText(operating ? QStringLiteral("请联系此设备负责人或单位管理员设置运行表。")
                              : QStringLiteral("暂无专用模板，可直接记录；如需模板，请联系本对象负责人或单位管理员。"));
  }

  rebuildFields();
  // The free text editor serves records without a form. A new operating record without a form is
  // left out: it shows the hint about its missing form instead. A saved operating record without a
  // form does show its text.
  const bool freeText = !form && !(operating && !record);
  m_freeLabel->setVisible(freeText);
  m_freeText->setVisible(freeText);
  if (freeText) setPlainText(m_freeText, m_state->details().freeText());
  // With a form, either the note field or the button that opens it is visible. Text in the note is
  // enough to show the field, so a saved note cannot be overlooked behind the button.
  const bool note = form && (!m_state->details().freeText().isEmpty() || m_state->details().noteShown());
  m_noteLabel->setVisible(note);
  m_note->setVisible(note);
  if (note) setPlainText(m_note, m_state->details().freeText());
  m_showNote->setVisible(form && !m_state->details().noteShown() && m_state->details().freeText().isEmpty());
  refreshSavedContent();

  // The compact JSON text serves as the key of the list. The buttons are made again only when an
  // attachment was added, removed or altered, not for each typed character.
  const QString shown = json::dumpCompactText(m_state->evidence().attachments());
  if (shown != m_attachmentsShown) {
    m_attachmentsShown = shown;
    // Deleting a layout item does not delete its widget, so the button is released separately.
    // deleteLater is used because the refresh may have been started by a click on one of these
    // buttons.
    while (QLayoutItem *item = m_attachmentRows->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    int index = 0;
    for (const Json &row : m_state->evidence().attachments()) {
      const QString name = textAt(row, "name").isEmpty() ? QStringLiteral("证据原件") : textAt(row, "name");
      auto *button = new kit::Button(name, kit::ButtonVariant::Text, m_attachments);
      button->setObjectName(QStringLiteral("record-attachment-%1").arg(index++));
      // Without a way to open material the buttons still list the names, but a click on them does
      // nothing.
      if (m_setup.openMaterial) {
        connect(button, &QPushButton::clicked, this, [this, row] { async::runDetached(lcRecordPage, m_setup.openMaterial(row)); });
      }
      m_attachmentRows->addWidget(button, 0, Qt::AlignLeft);
    }
  }
  m_attachments->setVisible(!m_state->evidence().attachments().empty());

  const std::optional<QString> &error = m_state->errorText();
  // A refusal about one field is shown at that field, which is scrolled into view and focused.
  QWidget *refusedControl =
      m_fields ? m_fields->showFieldError(error ? m_state->errorField() : std::nullopt, error.value_or(QString())) : nullptr;
  // showFieldError returns the control that took the message, or null if the refusal names no
  // field or the form has no such control. In the null case the message falls back to the line
  // below the form, so it is not lost.
  const bool atField = refusedControl != nullptr;
  // The suffix makes the place part of the comparison and is not displayed. If the same message
  // moves from the line to a field, "X" becomes "X#field" and counts as new.
  const QString shownError = error ? *error + (atField ? QStringLiteral("#field") : QString()) : QString();
  // True only on the first refresh with this message at this place. Later refreshes with the same
  // error do not scroll, so the user can move about the form while the error still stands.
  const bool newError = error.has_value() && shownError != m_shownError;
  m_shownError = shownError;
  m_error->setVisible(error.has_value() && !atField);
  m_error->setText(atField ? QString() : error.value_or(QString()));
  if (atField && (newError || m_pointAtRefusal)) {
    // Marked while typing; pointed at (scrolled to and focused) when a save the user asked for is refused.
    if (std::exchange(m_pointAtRefusal, false)) kit::revealAndFocus(refusedControl);
  } else if (newError) {
    // The line sits under the fields, often below the fold, while the button that was pressed is in
    // the bottom bar: a refusal nobody sees looks like a dead button.
    QTimer::singleShot(0, m_scroll, [scroll = QPointer<QScrollArea>(m_scroll), target = QPointer<QLabel>(m_error)] {
      // Runs one turn of the event loop later, when the line shown by this refresh has its place
      // in the layout. By then the page may have been closed or the error cleared, which the
      // checks catch. A margin of 16 keeps the line off the edge.
      if (scroll && target && target->isVisible()) scroll->ensureWidgetVisible(target, 0, 16);
    });
  }
  // Offered for one situation only: a routine task whose draft met a conflict, while its error is
  // still displayed. Reading the task again is the way forward then.
  m_refreshTask->setVisible(m_state->routine().routineTask().has_value() && m_state->drafts().conflict() &&
                            error.has_value());
  m_refreshTask->setEnabled(!m_state->isBusy());
  if (m_capture) m_capture->setEnabled(!m_state->isBusy());
}

// The first draft of a new record trades the record context (or the device section) and the date row
// for the heading and the summary. The top keeps the taller of both from the start, and keeps it over
// the swap, so a field does not slide away under the pointer between two clicks.
void EnterpriseRecordScreen::reserveTopRoom() {
  // Works in steps. With a routine task nothing is reserved. Without a record it works out how
  // tall the heading and summary will be and notes the present height. On the first refresh with a
  // record it holds the larger of both. If the summary form needs 180 and the top was 240 high,
  // the minimum is 180 at first, becomes 240 at the swap and drops to 0 when the room is released.
  const bool hasRecord = m_state->currentRecord().has_value();
  if (m_setup.inputs.operating && m_state->routine().routineTask()) {
    // A routine task keeps the operating section on both sides of the swap.
    m_topReserve = 0;
  } else if (!hasRecord) {
    // Measured at the width the top has; before the first layout there is nothing to keep yet.
    const int width = m_top->width();
    // Returns without touching the earlier reserve. The measurement is made up for later: showing
    // the top and resizing the page both schedule another call.
    if (!m_top->isVisible() || width <= 0) return;
    const auto height = [width](QWidget *widget) {
      // A hidden widget is not polished until shown, and its layouts keep the hints from before the
      // last change of a child's visibility.
      widget->ensurePolished();
      for (QLayout *inner : widget->findChildren<QLayout *>()) inner->invalidate();
      const int hint = widget->sizeHint().height();
      // For wrapping text the hint can be too small, as it assumes a comfortable width. The height
      // at the real width is taken when it is larger.
      return widget->hasHeightForWidth() ? qMax(hint, widget->heightForWidth(width)) : hint;
    };
    // What the record form will show, measured with the texts it will carry.
    const std::optional<Json> &form = m_state->formSnapshot();
    // The heading is still hidden here. It gets the same text that refreshEditing will give it
    // after the save, since a long name may wrap to a second line and must be measured that way.
    m_headingTitle->setText(form && !textAt(*form, "name").isEmpty() ? textAt(*form, "name") : QStringLiteral("日常记录"));
    m_summaryTile->setTitle(m_state->document().summaryTitle());
    m_summaryTile->setSubtitle(m_state->document().summarySubtitle());
    const int spacing = m_top->layout()->spacing();
    // The summary opens folded: its box holds only the tile's header then (the body may still be
    // counted by the hints while it folds).
    const QMargins box = m_summary->layout()->contentsMargins();
    // The header's own hint is compared with the sum of its parts, and the larger one counts. With
    // margins of 8 above and below, a title of 20, a gap of 2 and a subtitle of 18, the sum is 56.
    // The sum is used only when the subtitle is not hidden.
    int header = height(m_summaryTile->header());
    auto *titleLabel = m_summaryTile->findChild<QLabel *>(QStringLiteral("record-summary-tile-title"));
    auto *subtitleLabel = m_summaryTile->findChild<QLabel *>(QStringLiteral("record-summary-tile-subtitle"));
    if (titleLabel && subtitleLabel && !subtitleLabel->isHidden()) {
      const QMargins inner = m_summaryTile->header()->layout()->contentsMargins();
      header = qMax(header, inner.top() + inner.bottom() + height(titleLabel) + 2 + height(subtitleLabel));
    }
    const int summary = m_summaryTile->isExpanded() ? height(m_summary) : header + box.top() + box.bottom();
    int after = height(m_heading) + spacing + summary;
    // These two can be there before and after the swap, so they add to the height only when not
    // hidden. isHidden is asked instead of isVisible because the latter is also false when merely
    // a parent is hidden.
    for (QWidget *common : {m_proxyFactHolder, static_cast<QWidget *>(m_automaticSource)}) {
      if (!common->isHidden()) after += spacing + height(common);
    }
    m_topReserve = after;
    m_swapPending = true;
    // The height before the save has to be noted now: when the record arrives, the sections have
    // already been switched and the old height can no longer be measured.
    m_topBefore = m_top->height();
  } else if (m_swapPending) {
    // The swap itself: keep at least the height the new record's top last had, but only while the
    // pointer may still be on its way to a field: the next key or scroll gives the room back, so
    // no blank band stays above the fields.
    m_swapPending = false;
    // Done once per swap, as the pending mark was cleared just before. Taking the larger value
    // means the fields below move neither up nor down at that moment.
    m_topReserve = qMax(m_topReserve, m_topBefore);
    // The filter goes on the whole application because the next key or wheel event is sent to
    // whichever widget has the focus or lies under the pointer, not to this page. The flag keeps
    // it from being installed twice.
    if (!m_holdingRoom) {
      m_holdingRoom = true;
      qApp->installEventFilter(this);
    }
  }
  // With a record, the room kept over the swap stays until the user unfolds the summary.
  m_top->setMinimumHeight(m_topReserve);
}

void EnterpriseRecordScreen::refreshContext() {
  const std::optional<Json> &object = m_state->selectedObject();
  const std::optional<Json> &form = m_state->formSnapshot();
  // This tile is for choosing what a new record is about. After the first save the summary takes
  // its place, and operating records have a section of their own.
  const bool shown = !m_state->currentRecord() && !m_setup.inputs.operating;
  m_contextTile->setVisible(shown);
  if (!shown) return;
  m_contextTile->setTitle(m_state->context().contextTitle(), m_state->context().contextTooltip());
  m_contextTile->setExpanded(m_state->context().contextExpanded());
  m_domainChoice->setValue(m_state->domain());
  // The domain is fixed while an automatic record is linked, because that link belongs to the
  // record as it is now classified.
  m_domainChoice->setEnabled(!m_state->automaticLink().linkedAutomaticId());
  const QList<Json> objects = m_state->choice().objects();
  // Domain and object keys in list order, for example d|a|b. A further object or another order
  // gives a different key and a new select; a mere change of the selection does not, and then the
  // existing select is just told the new id. An open or focused select is thus not torn away by
  // unrelated refreshes.
  QString optionsKey = m_state->domain();
  for (const Json &row : objects) optionsKey += QLatin1Char('|') + State::objectKey(row);
  const std::optional<QString> selected = object ? std::optional<QString>(State::objectKey(*object)) : std::nullopt;
  EnterpriseObjectOptions options;
  for (const Json &row : objects) options.append({State::objectKey(row), row});
  if (!m_objectSelect || optionsKey != m_objectOptionsKey) {
    m_objectOptionsKey = optionsKey;
    if (m_objectSelect) m_objectSelect->deleteLater();
    m_objectSelect = new EnterpriseObjectSelect(
        QStringLiteral("记录对象"), selected, m_state->inputs().workbench.assets(), options,
        [this](const QString &key) { m_state->choice().chooseObject(key); }, {}, m_objectHolder);
    m_objectSelect->setObjectName(QStringLiteral("record-object"));
    m_objectHolder->layout()->addWidget(m_objectSelect);
  } else {
    m_objectSelect->setSelectedId(selected);
  }
  // The first entry has an empty id and stands for filling in by hand. It matches the empty value
  // set below when there is no form, so the list shows this choice as selected.
  QList<kit::AppDropdownItem> formItems{{QString(), QStringLiteral("直接手填")}};
  for (const Json &entry : m_state->choice().templates()) {
    QString name = textAt(entry, "name");
    // The name falls back to the template's title, and a version that is missing or not a number
    // is shown as 1.
    if (name.isEmpty()) name = textAt(entry, "title");
    const Json *version = json::find(entry, "version");
    formItems.append({textAt(entry, "id"), name + QStringLiteral(" · 第%1版").arg(version && version->is_number() ? json::toInt(*version, 1) : 1)});
  }
  m_formChoice->setItems(formItems);
  m_formChoice->setValue(form ? textAt(*form, "id") : QString());
}

void EnterpriseRecordScreen::refreshSummary() {
  const std::optional<Json> &record = m_state->currentRecord();
  const std::optional<work::EnterpriseRoutineTask> &task = m_state->routine().routineTask();
  // Also shown for a record with a routine task if the page was not opened for operating records.
  // That is why the date row further down still has to deal with a task.
  const bool shown = record && (!m_setup.inputs.operating || !task);
  m_summary->setVisible(shown);
  if (!shown) return;
  m_summaryTile->setTitle(m_state->document().summaryTitle());
  m_summaryTile->setSubtitle(m_state->document().summarySubtitle());
  const QList<std::pair<QString, QString>> facts = m_state->document().summaryFacts();
  QStringList identity;
  for (const auto &[label, value] : facts) identity << label << value;
  // Joined with the unit separator, a control character not expected in visible text. Joined
  // without it, the pairs "ab", "c" and "a", "bc" would look the same and a changed grid would be
  // missed.
  const QString key = identity.join(QChar(0x1F));
  if (!m_summaryGrid || key != m_summaryFactsShown) {
    m_summaryFactsShown = key;
    if (m_summaryGrid) {
      m_summaryGrid->hide();
      m_summaryGrid->deleteLater();
    }
    // Relates the actual font size to a base of 14 pixels: a font of 21 pixels gives 1.5.
    // QFontInfo is asked because QFont itself reports -1 as its pixel size when the size was set
    // in points.
    const qreal scale = QFontInfo(font()).pixelSize() / 14.0;
    m_summaryGrid = new EnterpriseFactGrid(facts, scale, m_summaryFacts);
    m_summaryGrid->setObjectName(QStringLiteral("record-summary-grid"));
    m_summaryFacts->layout()->addWidget(m_summaryGrid);
  }
  // The record date row of a saved record: a routine task fixes the date.
  if (task) {
    m_summaryDate->setText(QStringLiteral("任务日期 · ") + task->occurredDate());
    m_summaryDate->setEnabled(false);
  } else {
    m_summaryDate->setText(QStringLiteral("发生时间 · ") + m_state->document().occurredAtText());
    m_summaryDate->setEnabled(true);
  }
}

// The state works out which lines apply and returns them as optional texts; this method only puts
// them on screen. A line without a value is hidden, so no empty gap remains for it.
void EnterpriseRecordScreen::refreshOperatingContext() {
  const bool shown = m_state->context().showsOperatingContext();
  m_operating->setVisible(shown);
  if (!shown) return;
  const records::EnterpriseOperatingContext context = m_state->context().operatingContext();
  m_deviceHolder->setVisible(context.deviceChoice);
  if (context.deviceChoice) {
    const QList<Json> objects = m_state->choice().objects();
    // Compared like the key of the record object in refreshContext, but without the domain: the
    // list of devices alone decides whether a new select is needed.
    QString optionsKey;
    for (const Json &row : objects) optionsKey += QLatin1Char('|') + State::objectKey(row);
    const std::optional<Json> &object = m_state->selectedObject();
    const std::optional<QString> selected = object ? std::optional<QString>(State::objectKey(*object)) : std::nullopt;
    if (!m_deviceSelect || optionsKey != m_deviceOptionsKey) {
      m_deviceOptionsKey = optionsKey;
      if (m_deviceSelect) m_deviceSelect->deleteLater();
      EnterpriseObjectOptions options;
      for (const Json &row : objects) options.append({State::objectKey(row), row});
      m_deviceSelect = new EnterpriseObjectSelect(
          QStringLiteral("选择运行设备"), selected, m_state->inputs().workbench.assets(), options,
          [this](const QString &key) { m_state->choice().chooseOperatingObject(key); }, {}, m_deviceHolder);
      m_deviceSelect->setObjectName(QStringLiteral("record-device"));
      m_deviceHolder->layout()->addWidget(m_deviceSelect);
    } else {
      m_deviceSelect->setSelectedId(selected);
    }
  }
  m_outOfScope->setVisible(context.outOfScope);
  m_outOfScope->setText(QString::fromUtf16(records::EnterpriseRecordContext::kOutOfScopeText));
  // A text is set only when it differs, which spares the label a new layout and keeps a selection
  // the user has made in it.
  const auto show = [](QLabel *label, const std::optional<QString> &text) {
    label->setVisible(text.has_value());
    if (text && label->text() != *text) label->setText(*text);
  };
  show(m_operatingTitle, context.title);
  show(m_operatingForm, context.formLine);
  show(m_taskLine, context.taskLine);
  show(m_taskResponsible, context.responsible);
  show(m_taskBlocked, context.blocked);
  m_proxyReason->setVisible(context.proxyReason);
  if (m_proxyReason->text() != m_state->details().proxyReason())
    m_proxyReason->setText(m_state->details().proxyReason());
}

void EnterpriseRecordScreen::refreshLinked() {
  const std::optional<qint64> id = m_state->automaticLink().linkedAutomaticId();
  const bool shown = m_state->domain() == u"operations" && id.has_value();
  m_linkedHolder->setVisible(shown);
  const Json &summary = m_state->automaticLink().linkedAutomaticSummary();
  // The id and the whole summary form the key, so the tile is also redrawn when the same automatic
  // record goes on, for example when it ends or its completeness changes. With no link the key is
  // empty and the old tile is removed.
  const QString identity = shown ? QString::number(*id) + QLatin1Char('|') + json::dumpCompactText(summary) : QString();
  if (identity == m_linkedShown) return;
  m_linkedShown = identity;
  // Read before the old tile goes, so a tile the user has unfolded stays open when new data
  // replaces it. The first tile starts folded.
  const bool wasExpanded = m_linkedTile && m_linkedTile->isExpanded();
  if (m_linkedTile) {
    m_linkedTile->hide();
    m_linkedTile->deleteLater();
    m_linkedTile = nullptr;
  }
  if (!shown) return;
  auto *body = new QWidget;
  auto *row = new QHBoxLayout(body);
  row->setContentsMargins(kit::tokens::kSpace8, 0, kit::tokens::kSpace8, kit::tokens::kSpace8);
  row->setSpacing(kit::tokens::kSpace24);
  row->addWidget(new EnterpriseFact(QStringLiteral("开始时间"), records::enterpriseDate(json::find(summary, "startedAt")), body), 1);
  // A record still running has no end time, or a null one. The start then stands alone instead of
  // beside an empty fact.
  if (const Json *ended = json::find(summary, "endedAt"); ended && !ended->is_null()) {
    row->addWidget(new EnterpriseFact(QStringLiteral("结束时间"), records::enterpriseDate(ended), body), 1);
  }
  m_linkedTile = new EnterpriseFoldingTile(QStringLiteral("record-linked"), body, wasExpanded, 2, m_linkedHolder);
  const QString title = textAt(summary, "title");
  m_linkedTile->setTitle(title.isEmpty() ? QStringLiteral("已关联自动运行记录") : title);
  // Only "running" reads as being recorded and only "complete" as complete; any other value, a
  // missing one too, reads as ended or as having gaps. A running and complete record gives "设备采集 ·
  // 记录中 · 采集完整".
  m_linkedTile->setSubtitle(QStringLiteral("设备采集 · ") +
                            (textAt(summary, "recordStatus") == u"running" ? QStringLiteral("记录中") : QStringLiteral("已结束")) +
                            QStringLiteral(" · ") +
                            (textAt(summary, "dataCompleteness") == u"complete" ? QStringLiteral("采集完整") : QStringLiteral("存在缺测")));
  m_linkedHolder->layout()->addWidget(m_linkedTile);
}

void EnterpriseRecordScreen::refreshRuntime() {
  const std::optional<Json> &object = m_state->selectedObject();
  const bool shown = m_state->domain() == u"operations" && object.has_value();
  // A fresh card for another object or another local calendar day; otherwise the card keeps its load.
  const QString key = shown ? State::objectKey(*object) + QLatin1Char('|') +
                                  m_state->details().occurredAt().date().toString(Qt::ISODate)
                            : QString();
  m_runtimeHolder->setVisible(shown);
  // Moving the time from 08:00 to 09:00 on the same day leaves the key alone, so the card keeps
  // what it has loaded. Another day or another object makes a new one. The second half of the test
  // covers the case where the card is to appear or go.
  if (key == m_runtimeKey && (m_runtime != nullptr) == shown) return;
  m_runtimeKey = key;
  if (m_runtime) {
    m_runtime->hide();
    m_runtime->deleteLater();
    m_runtime = nullptr;
  }
  if (!shown) return;
  EnterpriseRecordRuntime::Input input;
  input.service = m_setup.inputs.service;
  input.assets = m_state->inputs().workbench.assets();
  input.object = *object;
  input.date = m_state->details().occurredAt();
  input.isCurrent = m_setup.inputs.isCurrent;
  input.clock = m_setup.inputs.clock;
  m_runtime = new EnterpriseRecordRuntime(std::move(input), m_runtimeHolder);
  m_runtimeHolder->layout()->addWidget(m_runtime);
}

void EnterpriseRecordScreen::refreshSavedContent() {
  // Only a free-text record that is already saved holds values beside its text.
  const bool shown = m_state->currentRecord() && !m_state->formSnapshot();
  m_savedContent->setVisible(shown);
  const records::EnterpriseSavedContent content =
      shown ? m_state->document().savedContent() : records::EnterpriseSavedContent{};
  QStringList identity;
  for (const records::EnterpriseSavedFact &fact : content.facts) identity << fact.label << fact.value;
  // Separates the two lists in the key. Without it, a text moving from the facts to the recognised
  // texts could leave the key unchanged.
  identity << QStringLiteral("|ai|");
  for (const records::EnterpriseSavedFact &fact : content.aiTexts) identity << fact.value;
  const QString key = identity.join(QChar(0x1F));
  if (key == m_savedContentShown) return;
  m_savedContentShown = key;
  QLayout *column = m_savedContent->layout();
  // Everything is removed and made again, which is acceptable because this section holds no input.
  // The fold state of the recognised text lives in the page, so it outlasts the redraw.
  while (QLayoutItem *item = column->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  int index = 0;
  for (const records::EnterpriseSavedFact &fact : content.facts) {
    auto *row = new EnterpriseFact(fact.label, fact.value, m_savedContent);
    row->setObjectName(QStringLiteral("record-saved-fact-%1").arg(index++));
    column->addWidget(row);
  }
  // Without recognised text the section with its toggle is left out entirely, not shown as an
  // empty fold.
  if (content.aiTexts.isEmpty()) return;
  auto *section = new QWidget(m_savedContent);
  section->setObjectName(QStringLiteral("record-saved-ai"));
  auto *sectionColumn = new QVBoxLayout(section);
  sectionColumn->setContentsMargins(0, 0, 0, 0);
  sectionColumn->setSpacing(kit::tokens::kSpace8);
  auto *toggle = new kit::Button(QStringLiteral("AI 识别原文（未经人工核实）"), kit::ButtonVariant::Text, section);
  toggle->setObjectName(QStringLiteral("record-saved-ai-toggle"));
  toggle->setIcon(kit::lineIcon(m_aiUnfolded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore,
                                kit::Theme::current().colors().primary, 18));
  sectionColumn->addWidget(toggle, 0, Qt::AlignLeft);
  auto *body = new QWidget(section);
  body->setObjectName(QStringLiteral("record-saved-ai-body"));
  auto *bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(kit::tokens::kSpace8);
  index = 0;
  for (const records::EnterpriseSavedFact &fact : content.aiTexts) {
    auto *row = new EnterpriseFact(fact.label, fact.value, body);
    row->setObjectName(QStringLiteral("record-saved-ai-%1").arg(index++));
    bodyColumn->addWidget(row);
  }
  body->setVisible(m_aiUnfolded);
  // The connection is bound to the body. When the section is rebuilt and the body deleted, the
  // connection ends with it, so the captured pointers are not used afterwards; body and toggle
  // belong to the same section and go together.
  connect(toggle, &QPushButton::clicked, body, [this, body, toggle] {
    // The folded state lasts while the page lives, across redraws of the view.
    m_aiUnfolded = !m_aiUnfolded;
    body->setVisible(m_aiUnfolded);
    toggle->setIcon(kit::lineIcon(m_aiUnfolded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore,
                                  kit::Theme::current().colors().primary, 18));
  });
  sectionColumn->addWidget(body);
  column->addWidget(section);
}

// Drops the document view and resets everything that described it. The view and the top area are
// its children, so their pointers must be cleared with it. With the identity gone, the next
// refreshDocument draws from scratch. The empty action list at the end takes the document's
// buttons off the bar and lets the form's refresh button return. Without a document it does
// nothing.
void EnterpriseRecordScreen::leaveDocument() {
  if (!m_document) return;
  m_document->deleteLater();
  m_document = nullptr;
  m_reportView = nullptr;
  m_documentTop = nullptr;
  m_documentIdentity.clear();
  m_documentRecordId.clear();
  m_menuOpen = false;
  setBarActions({});
}

void EnterpriseRecordScreen::setBarActions(QList<QWidget *> actions) {
  // The bar deletes what it held, so the editing form's refresh button is made again for it; the
  // document has no form to refresh.
  m_refreshButton = nullptr;
  // An empty list is the sign for the editing or revision form. The document passes at least its
  // export actions, so the form's refresh button is not added there.
  if (m_setup.refresh && actions.isEmpty()) {
    m_refreshButton = new kit::Button(QStringLiteral("刷新运行表"), kit::ButtonVariant::Text, m_bar);
    m_refreshButton->setObjectName(QStringLiteral("record-refresh"));
    m_refreshButton->setToolTip(QStringLiteral("刷新运行表"));
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { async::runDetached(lcRecordPage, runRefresh()); });
    m_refreshButton->setEnabled(!m_state->isBusy() && !m_state->drafts().isSaving());
    actions.append(m_refreshButton);
  }
  m_bar->setActions(actions);
}

// Works on two levels. The page with its HTML view is built once per record id, and new text of
// the same record is loaded into the existing view. The area above it and the bar's actions are
// rebuilt when the identity text computed below changes. A refresh that alters neither ends early.
void EnterpriseRecordScreen::refreshDocument() {
  const Json record = m_state->currentRecord().value_or(Json::object());
  const std::optional<Json> pending = m_state->revisions().pendingRevision();
  const QString html = m_state->document().documentHtml();
  const QString recordId = textAt(record, "id");
  // The document fills the page below the bar: the body's scroll area gives way to it.
  m_scroll->hide();
  if (!m_document || recordId != m_documentRecordId) {
    // Called before the new id is stored, because it clears that id. In the other order the
    // document would be rebuilt on each refresh.
    leaveDocument();
    m_documentRecordId = recordId;
    m_document = new QWidget(this);
    m_document->setObjectName(QStringLiteral("record-document-page"));
    auto *column = new QVBoxLayout(m_document);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *holder = new QWidget(m_document);
    holder->setObjectName(QStringLiteral("formal-record-document"));
    auto *holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    // A new view per record; the same record's new text reloads in place.
    m_reportView = new records::GovernmentReportHtml(html, !m_menuOpen, holder);
    holderColumn->addWidget(m_reportView);
    column->addWidget(holder, 1);
    // The constructor installed a QVBoxLayout on the page, which makes the cast valid. The
    // document goes directly after the scroll area and so stays above the action bar.
    auto *page = static_cast<QVBoxLayout *>(layout());
    page->insertWidget(page->indexOf(m_scroll) + 1, m_document, 1);
    // The bar's title: the record's kind icon and "运行记录" (for every record), the text may shrink.
    auto *title = new QWidget;
    title->setObjectName(QStringLiteral("record-document-title"));
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(kit::tokens::kSpace8);
    titleRow->addWidget(new EnterpriseRecordTypeIcon(record, 24, title), 0, Qt::AlignVCenter);
    auto *titleText = new QLabel(QStringLiteral("运行记录"), title);
    titleText->setObjectName(QStringLiteral("app-bar-title"));
    QFont titleFont = kit::Theme::current().font(kit::TextRole::TitleLarge);
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::DemiBold);
    titleText->setFont(titleFont);
    // A minimum of 0 together with the ignored size policy lets the title give up its width when
    // the bar is narrow, instead of pushing the buttons out.
    titleText->setMinimumWidth(0);
    titleText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(titleText, 1);
    m_bar->setTitleWidget(title);
  } else if (m_reportView->html() != html) {
    m_reportView->setHtml(html);
  }
  m_document->setVisible(m_state->isCurrent());

  // The rights too: the workbench's copy of a record comes without them, and the server's copy of
  // the same revision brings "编辑本记录" and the review buttons.
  QString rights;
  // One digit per right in a fixed order. For example 101 means that the record may be revised,
  // the revision may not be reviewed, and a supplement can be made.
  for (const bool right : {m_state->revisions().canReviseRecord(), m_state->revisions().canReviewRevision(),
                           m_state->supplementObject().has_value()})
    rights += right ? u'1' : u'0';
  // Collects whatever the top area and the bar depend on. The busy mark is included because the
  // review buttons are enabled or disabled when they are made, and the HTML because the export
  // actions receive a copy of it. Anything new shown in these two places has to be added here, or
  // it will not be updated.
  const QString identity = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                               .arg(textAt(record, "revision"), textAt(record, "status"),
                                    pending ? json::dumpCompactText(*pending) : QString(),
                                    m_state->isBusy() ? QStringLiteral("b") : QString(),
                                    m_state->errorText().value_or(QString()), rights, html);
  if (identity == m_documentIdentity) return;
  m_documentIdentity = identity;

  // The pending revision and a review failure, above the document.
  auto *top = new QWidget;
  auto *topColumn = new QVBoxLayout(top);
  topColumn->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace12, kit::tokens::kSpace24, 0);
  if (pending) topColumn->addWidget(pendingSection(*pending));
  // Beside the review buttons when they are there, else above the document.
  const bool besideButtons = pending && m_state->revisions().canReviewRevision();
  if (const std::optional<QString> &error = m_state->errorText(); error && !besideButtons) {
    auto *label = makeLabel(QStringLiteral("record-error"), top);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kit::tokens::kErrorRed).name()));
    label->setText(*error);
    topColumn->addWidget(label);
    // In view where the decision was made, also when the section above it went away.
    QTimer::singleShot(0, label, [label] { kit::reveal(label); });
  }
  // As tall as what it holds (the section unfolds), at most 280, scrolling beyond that.
  const bool hasTop = pending || m_state->errorText();
  // Later: the click that changed the record may come from a button inside it.
  if (m_documentTop) {
    m_documentTop->hide();
    m_documentTop->deleteLater();
  }
  // Made again with its new content and put at the top of the document page. It is hidden when
  // there is neither a pending revision nor an error, so it leaves no gap above the document.
  m_documentTop = new kit::FitScrollArea(top, m_document);
  m_documentTop->setObjectName(QStringLiteral("record-document-top"));
  m_documentTop->setFrameShape(QFrame::NoFrame);
  m_documentTop->setMaximumHeight(kit::tokens::kEnterpriseRecordDocumentTopMaxHeight);
  static_cast<QVBoxLayout *>(m_document->layout())->insertWidget(0, m_documentTop);
  m_documentTop->setVisible(hasTop);

  // The bar: the edit menu when there is something to start, then export, print and share.
  QList<QWidget *> actions;
  // A revision waiting for a decision blocks a second one, while a supplement is a separate record
  // and stays possible. Without either entry the button is left out, so it does not open an empty
  // menu.
  if ((m_state->revisions().canReviseRecord() && !pending) || m_state->supplementObject()) {
    // Its entries are worked out when it opens: the record may have changed meanwhile.
    auto *menu = new kit::AppPopupMenuButton(m_bar);
    menu->setObjectName(QStringLiteral("record-edit-menu"));
    menu->setIcon(kit::Icon::Edit);
    menu->setIconColor(kit::Theme::current().colors().primary);
    menu->setPadding(QMargins(8, 8, 8, 8));
    menu->setTooltip(QStringLiteral("编辑或补充记录"));
    menu->setItemBuilder([this] {
      QList<kit::AppPopupMenuEntry> entries;
      if (m_state->revisions().canReviseRecord() && !m_state->revisions().pendingRevision()) {
        entries.append(kit::AppPopupMenuEntry::item(QStringLiteral("edit"), QStringLiteral("编辑本记录"), std::nullopt,
                                                    QStringLiteral("record-edit")));
      }
      if (m_state->supplementObject()) {
        entries.append(kit::AppPopupMenuEntry::item(QStringLiteral("supplement"), QStringLiteral("另建补充记录"), std::nullopt,
                                                    QStringLiteral("record-supplement")));
      }
      return entries;
    });
    connect(menu, &kit::AppPopupMenuButton::openChanged, this, [this](bool open) {
      // While the menu is open the document takes no pointer input.
      m_menuOpen = open;
      if (m_reportView) m_reportView->setAttribute(Qt::WA_TransparentForMouseEvents, open);
    });
    connect(menu, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
      if (value.toString() == u"edit") {
        m_state->revisions().beginRevision();
      } else {
        async::runDetached(lcRecordPage, openSupplementRecord());
      }
    });
    actions.append(menu);
  }
  // Created the first time a document is drawn and kept for later ones. Without a service it stays
  // null, and the actions below are handed that null pointer.
  if (!m_reports && m_setup.inputs.service) {
    // One repository for the page, on the service's credentials, closed with the page.
    const work::EnterpriseWorkService &service = *m_setup.inputs.service;
    work::EnterpriseOperationReports420Repository::Config config;
    config.baseUrl = service.baseUrl();
    config.contextId = service.contextId();
    config.enterpriseId = service.enterpriseId();
    config.token = service.token();
    m_reports = std::make_shared<records::EnterpriseOperationReports420Repository>(config);
  }
  actions.append(new OperationDocumentActions420(m_reports, record, html, QStringLiteral("records"),
                                                 m_setup.inputs.isCurrent, {}, m_bar));
  setBarActions(actions);
}

// Builds the revision form on the first call and afterwards only updates the error. The typed
// values and the reason therefore stay in their widgets for the whole revision; refresh drops the
// form when the page turns to the document.
void EnterpriseRecordScreen::refreshRevision() {
  if (!m_revision) {
    m_revision = new QWidget(m_body);
    m_revision->setObjectName(QStringLiteral("record-revision"));
    m_revision->setMaximumWidth(kit::tokens::kReadingColumnMaxWidth);
    auto *column = new QVBoxLayout(m_revision);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::tokens::kSpace8);
    auto *title = makeLabel(QStringLiteral("record-revision-title"), m_revision);
    QFont large = title->font();
    large.setBold(true);
    title->setFont(large);
    title->setText(m_state->title());
    column->addWidget(title);
    auto *line = makeLabel(QStringLiteral("record-revision-object"), m_revision);
    line->setText((m_state->selectedObject() ? textAt(*m_state->selectedObject(), "objectName") : QString()) +
                  QStringLiteral(" · ") + m_state->document().occurredAtText());
    column->addWidget(line);
    column->addSpacing(12);
    if (m_state->formSnapshot()) {
      EnterpriseRecordFields::Parameters parameters;
      parameters.fields = m_state->revisions().revisionFields();
      parameters.initialValues = m_state->savedValues();
      // A generated record passes its saved values a second time as the generated ones. The fields
      // can then tell what the generator supplied from what the reviser enters.
      if (m_state->generated()) parameters.generatedValues = m_state->savedValues();
      parameters.actor = m_state->inputs().workbench.actor();
      parameters.createdAt = m_state->details().createdAt();
      parameters.editableFieldIds = m_state->editableFieldIds();
      EnterpriseRecordFieldsOptions options;
      options.clock = m_setup.inputs.clock;
      m_revisionFields = new EnterpriseRecordFields(std::move(parameters), std::move(options), m_revision);
      m_revisionFields->setObjectName(QStringLiteral("record-revision-fields"));
      column->addWidget(m_revisionFields);
      m_state->setFormRenderer(&m_revisionFields->state());
    } else {
      column->addWidget(new QLabel(QStringLiteral("实际记录"), m_revision));
      auto *text = makeTextArea(QStringLiteral("record-revision-text"), QStringLiteral("实际记录"), 3, m_revision);
      // The text is set before the signal is connected, so filling the editor is not taken for an
      // edit by the user.
      setPlainText(text, m_state->details().freeText());
      connect(text, &QPlainTextEdit::textChanged, this,
              [this, text] { m_state->details().setFreeText(text->toPlainText()); });
      column->addWidget(text);
    }
    column->addWidget(new QLabel(QStringLiteral("修订原因"), m_revision));
    auto *reason = makeTextArea(QStringLiteral("record-revision-reason"), QStringLiteral("修订原因（选填）"), 2, m_revision);
    connect(reason, &QPlainTextEdit::textChanged, this,
            [this, reason] { m_state->revisions().setRevisionReason(reason->toPlainText()); });
    column->addWidget(reason);
    m_revisionError = makeLabel(QStringLiteral("record-error"), m_revision);
    m_revisionError->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kit::tokens::kErrorRed).name()));
    column->addWidget(m_revisionError);
    column->addStretch(1);
    m_list->addWidget(m_revision, 0, Qt::AlignHCenter);
    // A widget added with a centring alignment gets just its preferred width, which would leave
    // the fields narrow. The minimum widens it: a body of 900 with a padding of 24 on each side
    // allows 852, limited by the cap. On a very narrow body the result is 0, not a negative
    // number.
    m_revision->setMinimumWidth(
        qMin(kit::tokens::kEnterpriseRecordRevisionMinWidthCap, qMax(0, m_body->width() - 2 * m_padding)));
  }
  // As in the record form: a refusal of one field stands at that field; one the user asked for is
  // pointed at (the field focused, or the line brought into view).
  const std::optional<QString> &error = m_state->errorText();
  QWidget *refused = m_revisionFields ? m_revisionFields->showFieldError(error ? m_state->errorField() : std::nullopt,
                                                                         error.value_or(QString()))
                                      : nullptr;
  m_revisionError->setVisible(error.has_value() && !refused);
  m_revisionError->setText(refused ? QString() : error.value_or(QString()));
  // The flag is used up only when there is an error to point at. A refresh that comes between the
  // click and the refusal leaves it standing for the answer.
  if (error && std::exchange(m_pointAtRefusal, false)) {
    if (refused) {
      kit::revealAndFocus(refused);
    } else {
      kit::reveal(m_revisionError);
    }
  }
}

// Builds the section anew each time the document's top is redrawn, so what must last lives in the
// page: whether it is unfolded, and which decision was pressed last. The caller places the
// returned widget in a layout, which takes ownership.
QWidget *EnterpriseRecordScreen::pendingSection(const Json &pending) {
  auto *section = new QWidget;
  section->setObjectName(QStringLiteral("record-pending-revision"));
  auto *column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace8);
  auto *toggle = new kit::Button(QStringLiteral("待审批修订 · ") + textAt(pending, "actorName") + QStringLiteral(" · ") + textAt(pending, "reason"),
                                 kit::ButtonVariant::Tonal, section);
  toggle->setObjectName(QStringLiteral("record-pending-toggle"));
  column->addWidget(toggle);
  auto *body = new QWidget(section);
  auto *bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  // Starts from a copy of the saved values and lays the revised ones over it, so the reader sees
  // the record as it would be after approval. Saved a=1, b=2 with a revision b=3 shows a=1, b=3. A
  // revision without an object of values leaves the saved ones as they are.
  Json values = m_state->savedValues();
  if (const Json *revised = json::find(pending, "values"); revised && revised->is_object()) {
    for (auto it = revised->begin(); it != revised->end(); ++it) values[it.key()] = it.value();
  }
  Json fields = m_state->formSnapshot() && json::find(*m_state->formSnapshot(), "fields") ? *json::find(*m_state->formSnapshot(), "fields")
                                                                                          : Json::array();
  auto *card = new EnterpriseRecordDocument(QStringLiteral("待审批内容"), {}, {{QStringLiteral("状态"), QStringLiteral("尚未生效")}}, fields, values, body);
  card->setObjectName(QStringLiteral("record-pending-document"));
  bodyColumn->addWidget(card);
  if (m_state->revisions().canReviewRevision()) {
    auto *row = new QHBoxLayout;
    row->setSpacing(kit::tokens::kSpace12);
    auto *reject = new kit::Button(QStringLiteral("退回修订"), kit::ButtonVariant::Outlined, body);
    reject->setObjectName(QStringLiteral("record-review-reject"));
    auto *approve = new kit::Button(QStringLiteral("通过修订"), kit::ButtonVariant::Filled, body);
    approve->setObjectName(QStringLiteral("record-review-approve"));
    // Fixed at the time of building. The enabled state follows later because the busy mark is part
    // of the document's identity and leads to a rebuild.
    reject->setEnabled(!m_state->isBusy());
    approve->setEnabled(!m_state->isBusy());
    connect(reject, &QPushButton::clicked, this, [this] { async::runDetached(lcRecordPage, review(QStringLiteral("reject"))); });
    connect(approve, &QPushButton::clicked, this, [this] { async::runDetached(lcRecordPage, review(QStringLiteral("approve"))); });
    row->addWidget(reject);
    row->addWidget(approve);
    row->addStretch(1);
    bodyColumn->addLayout(row);
    // A decision that did not go through says why right under its buttons, the section open.
    if (const std::optional<QString> &error = m_state->errorText()) {
      // Must be set before the body's visibility is decided below, otherwise the error would be
      // placed in a folded section.
      m_pendingUnfolded = true;
      QLabel *line = kit::makeErrorLine(QStringLiteral("record-review-error"), body);
      bodyColumn->addWidget(line);
      kit::Button *pressed = m_reviewDecision == u"reject" ? reject : approve;
      // The section is not yet part of the page at this point, so the message is shown one turn of
      // the event loop later. The timer is bound to the line and is dropped if another redraw
      // deletes it first; the text is copied because the state's error may change in between.
      QTimer::singleShot(0, line, [line, pressed = QPointer<kit::Button>(pressed), text = *error] {
        kit::showDecisionError(pressed, line, text);
      });
    }
  }
  body->setVisible(m_pendingUnfolded);
  connect(toggle, &QPushButton::clicked, body, [this, body] {
    m_pendingUnfolded = !m_pendingUnfolded;
    body->setVisible(m_pendingUnfolded);
  });
  column->addWidget(body);
  return section;
}

QCoro::Task<> EnterpriseRecordScreen::openSupplementRecord() {
  const std::optional<Json> object = m_state->supplementObject();
  // The offer was drawn earlier, so both conditions are checked again at the click.
  if (!object || !m_state->isCurrent()) co_return;
  // A new operating record of the same object; the generated record itself stays as it is.
  EnterpriseRecordScreenSetup setup;
  setup.inputs.service = m_setup.inputs.service;
  setup.inputs.workbench = m_setup.inputs.workbench;
  setup.inputs.isCurrent = m_setup.inputs.isCurrent;
  setup.inputs.onSaved = m_setup.inputs.onSaved;
  setup.inputs.clock = m_setup.inputs.clock;
  setup.inputs.object = *object;
  // No record is passed on, which makes this a new one with the object already chosen. The
  // capture, template and automatic-link callbacks are not handed over, so buildEditing leaves
  // those buttons out on that page. onSaved goes along, so the opener hears of the supplement as
  // it does of this record.
  setup.inputs.operating = true;
  setup.inputs.readOnly = false;
  setup.pickMaterials = m_setup.pickMaterials;
  setup.openMaterial = m_setup.openMaterial;
  co_await openBusinessDetailSurface(this, [setup] { return new EnterpriseRecordScreen(setup); });
}

// Asks for the basis of the decision in a dialog and then sends both. Each wait is followed by a
// check of the life guard, since the page can be closed while the dialog is open or the request is
// running. The page does not redraw here: the outcome reaches it through the state.
QCoro::Task<> EnterpriseRecordScreen::review(QString decision) {
  const async::Guard life = m_life.guard();
  auto *field = new QPlainTextEdit;
  field->setObjectName(QStringLiteral("record-review-basis"));
  field->setPlaceholderText(QStringLiteral("核实依据"));
  field->setTabChangesFocus(true);
  field->setMinimumHeight(field->fontMetrics().lineSpacing() * 2 + kit::tokens::kTextEditFramePadding);
  // The basis of a decision that did not go through is offered again.
  field->setPlainText(m_reviewBasis);
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("record-review-dialog"));
  dialog->setTitle(decision == u"approve" ? QStringLiteral("通过修订") : QStringLiteral("退回修订"));
  dialog->setContent(field);
  dialog->addAction(QStringLiteral("取消"), QStringLiteral("record-review-cancel"), QDialog::Rejected);
  QPushButton *confirm = dialog->addAction(QStringLiteral("确认"), QStringLiteral("record-review-confirm"), QDialog::Accepted, QStringLiteral("filled"));
  confirm->setEnabled(false);
  connect(field, &QPlainTextEdit::textChanged, confirm, [field, confirm] { confirm->setEnabled(!field->toPlainText().trimmed().isEmpty()); });
  // The editor belongs to the dialog and may be deleted along with it. The tracked pointer turns
  // null in that case, and the method ends instead of reading from a deleted widget.
  const QPointer<QPlainTextEdit> alive(field);
  const int result = co_await kit::DialogHost::exec(dialog);
  if (!life || result != QDialog::Accepted || !alive) co_return;
  const QString basis = alive->toPlainText();
  // Kept before the request goes out. If it fails, the next dialog starts with this text, and
  // pendingSection uses the decision to find the button the error belongs to. The basis is cleared
  // only after a success.
  m_reviewBasis = basis;
  m_reviewDecision = decision;
  co_await m_state->revisions().reviewRevision(decision, basis);
  if (!life || m_state->errorText()) co_return;
  m_reviewBasis.clear();
  // The section goes with the decided revision: say that the decision went through.
  kit::showSnackBar(this, decision == u"approve" ? QStringLiteral("修订已通过") : QStringLiteral("修订已退回"));
}

void EnterpriseRecordScreen::closeWith(const Json &reply) {
  // Set first, because from here on refresh must not run again: it would read unsaved changes from
  // the state and undo the two lines below, and the guard could then stop the page from closing.
  m_closing = true;
  m_guard->setDirty(false);
  m_guard->setSaving(false);
  // The opener receives the saved record (its JSON text), whether the page sits in the business
  // detail surface or on a plain navigator.
  popBusinessPage(this, QVariant::fromValue(json::dumpCompactText(reply)));
}

// The result of the dialog is not looked at: however it is closed, the task is finished and the
// page returns with the reply. The checks after the wait keep it from popping a page that was
// closed, or whose identity changed, in the meantime.
QCoro::Task<> EnterpriseRecordScreen::showTaskCompleted(Json reply) {
  const async::Guard life = m_life.guard();
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("record-task-completed"));
  dialog->setTitle(QStringLiteral("任务已完成"));
  dialog->setMessage(QStringLiteral("此周期已有提交记录，记录已按审批隐藏，完成事实仍保留。"));
  dialog->addAction(QStringLiteral("返回待办"), QStringLiteral("record-task-completed-back"), QDialog::Accepted, QStringLiteral("filled"));
  co_await kit::DialogHost::exec(dialog);
  if (!life || !m_state->isOpen() || !m_state->isCurrent()) co_return;
  closeWith(reply);
}

QCoro::Task<> EnterpriseRecordScreen::addEvidence() {
  if (!m_setup.pickMaterials) co_return;
  const async::Guard life = m_life.guard();
  // No value means the pick was cancelled and nothing is added. The identity is checked after the
  // wait as well, so material picked under one identity does not end up in a record after a
  // switch.
  const std::optional<QList<Json>> chosen = co_await m_setup.pickMaterials();
  if (!life || !chosen || !m_state->isCurrent()) co_return;
  m_state->evidence().addAttachments(*chosen);
}

QCoro::Task<> EnterpriseRecordScreen::pickOccurredAt() {
  // The date of a routine task comes from the task, so there is nothing to pick even if the call
  // comes from an enabled button.
  if (m_state->routine().routineTask()) co_return;
  const async::Guard life = m_life.guard();
  // Picked as the business zone's wall time, as every record list shows it.
  const QDateTime at = time::toUtc8(m_state->details().occurredAt());
  // The last selectable day is tomorrow in UTC+8. At 17:00 UTC on 1 May it is already 01:00 on 2
  // May there, so the picker goes up to 3 May.
  const QDate last = time::todayUtc8(QDateTime::currentDateTimeUtc()).addDays(1);
  const std::optional<QDate> day = co_await kit::showDatePicker(this, at.date(), QDate(1990, 1, 1), last);
  if (!life || !day) co_return;
  // Starts from the hour and minute of the present value, without its seconds. Cancelling here
  // also discards the day picked before: the state is changed only when both answers are there, so
  // no half-changed time is stored.
  const std::optional<QTime> clock = co_await kit::showTimePicker(this, QTime(at.time().hour(), at.time().minute()));
  if (!life || !clock) co_return;
  m_state->details().setOccurredAt(time::fromUtc8(*day, QTime(clock->hour(), clock->minute())));
}

QCoro::Task<> EnterpriseRecordScreen::runRefresh() {
  if (!m_setup.refresh || m_state->isBusy() || m_state->drafts().isSaving()) co_return;
  const async::Guard life = m_life.guard();
  // What was typed is saved before the form is read again. If the saved sequence still trails the
  // requested one, for example 4 against 5, the last change has not been stored and the refresh is
  // not carried out.
  co_await m_state->drafts().flushDraft();
  if (!life || !m_state->isCurrent() || m_state->drafts().savedSequence() < m_state->drafts().requestedSequence())
    co_return;
  co_await m_setup.refresh();
}

void EnterpriseRecordScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Narrow pages get smaller margins: 599 pixels give 16, 600 give 24. The value is kept in
  // m_padding, which spares the layout new margins on each resize step and is also used for the
  // width of the revision form.
  const int padding = width() >= 600 ? 24 : 16;
  if (padding != m_padding) {
    m_padding = padding;
    m_list->setContentsMargins(padding, padding, padding, padding);
  }
  // Wrapping texts make the room to keep depend on the width.
  if (m_editing && m_editing->isVisible()) QTimer::singleShot(0, this, [this, life = m_life.guard()] {
      if (life) reserveTopRoom();
    });
}

// Ends the hold after a swap and takes the application-wide filter off again, which would
// otherwise see each event of the program for the rest of the page's life. Without a hold it
// returns at once, so it may be called at any time.
void EnterpriseRecordScreen::releaseTopRoom() {
  if (!m_holdingRoom) return;
  m_holdingRoom = false;
  qApp->removeEventFilter(this);
  m_topReserve = 0;
  if (m_top) m_top->setMinimumHeight(0);
}

// Serves two installations: one on the top section for as long as the form exists, and one on the
// whole application while room is held. It passes on the base class's answer in each case, so it
// watches the events and does not swallow them.
bool EnterpriseRecordScreen::eventFilter(QObject *watched, QEvent *event) {
  if (m_holdingRoom && (event->type() == QEvent::KeyPress || event->type() == QEvent::Wheel)) {
    // The key or the wheel still reaches its widget; the layout follows afterwards.
    auto *widget = qobject_cast<QWidget *>(watched);
    // The application filter also sees events of other windows and pages. Only those meant for a
    // widget inside this page count as the user having moved on.
    if (widget && isAncestorOf(widget)) releaseTopRoom();
  }
  // When the top is first shown it may not have its final width yet, so measuring waits one turn
  // of the event loop. With a record already saved there is no swap ahead and nothing to measure.
  if (watched == m_top && event->type() == QEvent::Show && !m_state->currentRecord()) {
    QTimer::singleShot(0, this, [this, life = m_life.guard()] {
      if (life) reserveTopRoom();
    });
  }
  return QWidget::eventFilter(watched, event);
}

// Reached when the focused child has not used the key itself. The platform's save shortcut stores
// a draft, and returning without the base call keeps the key from travelling on to the parent
// widget. The refusal flag is not set here, unlike in saveAsked.
void EnterpriseRecordScreen::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Save)) {
    async::runDetached(lcRecordPage, m_state->drafts().save(QStringLiteral("draft")));
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace veltro::business
