/*
 * Draws the node views of the workbench: a titled panel used as a frame, the summary card, the
 * attachments and the AI review result. The owner calls present() with a node; the attachments and
 * result sections keep a copy of it, and their button handlers act on that copy until the next
 * call. Review requests and file choices go through the shared InspectionWorkbenchState, while
 * opening, uploading and arranging leave through callbacks that may be absent. The result details
 * are expensive and hold opened tiles, so they are rebuilt when result, node or actions change and
 * not on each refresh.
 */
#include "inspection/widgets/inspection_node_views.h"

#include "foundation/async/guarded.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/elided_label.h"
#include "kit/icons.h"
#include "kit/model_row_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"
#include "inspection/widgets/inspection_view_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::inspection {

namespace {

// The single source of a material's identity: file 42 gives "inspection-material-42". The model
// keys its rows with it, the row uses it as object name and passes it back on a click, and the
// section looks the row up by it, so these uses have to stay in step.
QString materialKey(const ArchiveMaterial &material) {
  return QStringLiteral("inspection-material-%1").arg(material.fileId);
}

// One source file: a document icon, the name on at most two lines, an open icon; pressing it opens.
class MaterialRow : public QFrame {
 public:
  MaterialRow(std::function<void(const QString &)> open, QWidget *parent) : QFrame(parent), m_open(std::move(open)) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kit::tokens::kInspectionMaterialRowMinHeight);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(kit::tokens::kSpace4, kit::tokens::kSpace6, kit::tokens::kSpace4, kit::tokens::kSpace6);
    line->setSpacing(kit::tokens::kSpace10);
    const QColor tint = kit::Theme::current().colors().onSurfaceVariant;
    auto *icon = new QLabel(this);
    icon->setPixmap(kit::lineIcon(kit::Icon::Description, tint, 20).pixmap(20, 20));
    line->addWidget(icon);
    m_name = new kit::ElidedLabel(2, this);
    kit::setTextStyle(m_name, kit::TextRole::BodyMedium);
    // An ignored width hint lets the row shrink below the length of a long file name; the name is
    // then shortened to two lines instead of widening the page.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(m_name, 1);
    auto *chevron = new QLabel(this);
    chevron->setPixmap(kit::lineIcon(kit::Icon::ChevronRight, tint, 20).pixmap(20, 20));
    line->addWidget(chevron);
  }
  // Can be called repeatedly on the same row. Key and name are set together, so a click opens the
  // file whose name is visible. The accessible name carries the full text even when the label
  // shortens it.
  void present(const QString &key, const ArchiveMaterial &material) {
    m_key = key;
    setObjectName(key);
    m_name->setFullText(material.displayName);
    setAccessibleName(material.displayName);
  }

 protected:
  // Acts on release, and just when the pointer is still inside the row, so a press can be called
  // off by dragging away. Other buttons and releases outside go to the base class.
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      m_open(m_key);
      return;
    }
    QFrame::mouseReleaseEvent(event);
  }

 private:
  std::function<void(const QString &)> m_open;
  QString m_key;
  kit::ElidedLabel *m_name = nullptr;
};

}  // namespace

// ---- section ----

InspectionSection::InspectionSection(const QString &key, const QString &title, QWidget *body, QWidget *action,
                                     QWidget *parent)
    : QFrame(parent), m_body(body) {
  // The key does double duty as object name and as the id in the style sheet selector below, so it
  // has to be a valid selector id, like "inspection-results-section". The body is required; the
  // action at the right end of the header may be null.
  setObjectName(key);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const QColor background = colors.surfaceContainerLowest.isValid() ? colors.surfaceContainerLowest : colors.surface;
  // Bound to the object name so that the labels and dividers inside, which are QFrames as well, do
  // not pick up the panel's background. When the theme has no valid lowest container colour, the
  // plain surface colour steps in.
  setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 20px; }").arg(key, background.name()));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *header = new QWidget(this);
  auto *headerLine = new QHBoxLayout(header);
  headerLine->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace12,
                                 kit::tokens::kSpace8);
  m_title = inspectionLabel(header, key + QStringLiteral("-title"), kit::TextRole::TitleMedium);
  QFont font = m_title->font();
  font.setPointSize(17);
  font.setBold(true);
  m_title->setFont(font);
  m_title->setText(title);
  // The stretch gives the title the spare width and pushes the action to the right edge.
  headerLine->addWidget(m_title, 1);
  if (action) {
    // From here the header owns the action, so a caller may create it without a parent. The
    // results section does that with its status label.
    action->setParent(header);
    headerLine->addWidget(action);
  }
  column->addWidget(header);
  auto *divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  column->addWidget(divider);
  auto *holder = new QWidget(this);
  auto *holderColumn = new QVBoxLayout(holder);
  holderColumn->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                                   kit::tokens::kSpace16);
  // The body moves into the padded holder and is deleted with this section. A caller may keep
  // pointers to widgets inside it for as long as the section lives.
  body->setParent(holder);
  holderColumn->addWidget(body);
  column->addWidget(holder);
}

void InspectionSection::setTitle(const QString &title) { m_title->setText(title); }

// ---- summary ----

InspectionSummaryCard::InspectionSummaryCard(QWidget *parent) : QFrame(parent) {
  setObjectName(QStringLiteral("inspection-summary"));
  auto *line = new QHBoxLayout(this);
  line->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16, kit::tokens::kSpace12);
  line->setSpacing(kit::tokens::kSpace12);
  m_icon = new QLabel(this);
  line->addWidget(m_icon);
  auto *column = new QVBoxLayout;
  column->setSpacing(kit::tokens::kSpace2);
  m_title = inspectionLabel(this, QStringLiteral("inspection-summary-title"), kit::TextRole::TitleSmall);
  m_subtitle = inspectionLabel(this, QStringLiteral("inspection-summary-subtitle"), kit::TextRole::BodySmall,
                               QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_title);
  column->addWidget(m_subtitle);
  line->addLayout(column, 1);
}

void InspectionSummaryCard::present(const InspectionNode &node) {
  // The wording and the choice of icon both come from this one call, so icon and text cannot
  // disagree. A refresh replaces the whole content; the card keeps no copy of the node.
  const InspectionSummaryTexts texts = inspectionSummaryTexts(node);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  m_icon->setPixmap(kit::lineIcon(texts.clean ? kit::Icon::CheckCircle : kit::Icon::Description,
                                  texts.clean ? colors.primary : colors.onSurfaceVariant, 24)
                        .pixmap(24, 24));
  // Makes the chosen look readable as a property, since a pixmap cannot easily be told apart from
  // outside.
  m_icon->setProperty("clean", texts.clean);
  m_title->setText(texts.title);
  m_subtitle->setText(texts.subtitle);
  // An empty subtitle is hidden rather than left blank, so it takes no line in the card.
  m_subtitle->setVisible(!texts.subtitle.isEmpty());
}

// ---- materials ----

InspectionMaterialModel::InspectionMaterialModel(QObject *parent)
    : KeyedListModel<ArchiveMaterial>(materialKey, parent) {}

// Display and accessible text are both the file name, which lets a screen reader announce the row
// as it appears. Indexes that are invalid or belong to another model give an empty value.
QVariant InspectionMaterialModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return entry(index.row()).displayName;
  return KeyedListModel::data(index, role);
}

InspectionMaterialsSection::InspectionMaterialsSection(InspectionWorkbenchState &state, Actions actions,
                                                       QWidget *parent)
    : QFrame(parent), m_state(state), m_actions(std::move(actions)) {
  // Created without a parent and filled first; the InspectionSection at the end of the constructor
  // adopts it together with its contents.
  auto *body = new QWidget;
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace4);
  m_empty = inspectionLabel(body, QStringLiteral("inspection-materials-empty"), kit::TextRole::BodyMedium,
                            QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_empty);
  m_model = new InspectionMaterialModel(this);
  m_rows = new kit::ModelRowView(m_model, body);
  m_rows->setObjectName(QStringLiteral("inspection-materials"));
  // Shared by the mouse click of a row and the activation signal of the view. The material is
  // looked up by key at the moment of the click, so a file that has left the list meanwhile gives
  // row -1 and nothing opens. The same holds when the state is no longer current or no opener was
  // supplied.
  auto open = [this](const QString &key) {
    const int row = m_model->rowOf(key);
    if (row < 0 || !m_state.isCurrent() || !m_actions.openMaterial) return;
    m_actions.openMaterial(m_model->entry(row));
  };
  m_rows->setRowFactory([open](const QModelIndex &, QWidget *parent) -> QWidget * { return new MaterialRow(open, parent); });
  // The cast depends on the factory above creating MaterialRow and nothing else. The material is
  // read from the model on each update, so the row keeps just its key and name.
  m_rows->setRowUpdater([this](QWidget *row, const QModelIndex &index) {
    const ArchiveMaterial &material = m_model->entry(index.row());
    static_cast<MaterialRow *>(row)->present(materialKey(material), material);
  });
  connect(m_rows, &kit::ModelRowView::rowActivated, this, open);
  column->addWidget(m_rows);
  m_requirementsToggle = new kit::Button(QStringLiteral("核查要点"), kit::ButtonVariant::Text, body);
  m_requirementsToggle->setObjectName(QStringLiteral("inspection-requirements"));
  // Toggles from what is on screen. The click can come only from a visible button, so a hidden
  // text here means collapsed and not a hidden parent.
  connect(m_requirementsToggle, &QPushButton::clicked, this,
          [this] { setRequirementsOpen(!m_requirements->isVisible()); });
  column->addWidget(m_requirementsToggle, 0, Qt::AlignLeft);
  m_requirements = inspectionLabel(body, QStringLiteral("inspection-requirements-text"), kit::TextRole::BodyMedium,
                                   QStringLiteral("onSurfaceVariant"));
  QFont small = m_requirements->font();
  small.setPointSize(13);
  m_requirements->setFont(small);
  column->addWidget(m_requirements);

  m_buttons = new QWidget(body);
  auto *buttons = new QHBoxLayout(m_buttons);
  buttons->setContentsMargins(0, kit::tokens::kSpace8, 0, 0);
  buttons->setSpacing(kit::tokens::kSpace8);
  m_choose = new kit::Button(QStringLiteral("选择档案"), kit::ButtonVariant::Tonal, m_buttons);
  m_choose->setObjectName(QStringLiteral("inspection-choose-files"));
  // Hands over the node as it was at the last present(), not the one at the time the button was
  // made.
  connect(m_choose, &QPushButton::clicked, this, [this] {
    if (m_actions.chooseFiles) m_actions.chooseFiles(m_node);
  });
  buttons->addWidget(m_choose);
  m_upload = new kit::Button(QStringLiteral("上传资料"), kit::ButtonVariant::Outlined, m_buttons);
  m_upload->setObjectName(QStringLiteral("inspection-upload"));
  connect(m_upload, &QPushButton::clicked, this, [this] {
    if (m_actions.upload) m_actions.upload();
  });
  buttons->addWidget(m_upload);
  m_restore = new kit::Button(QStringLiteral("恢复自动关联"), kit::ButtonVariant::Text, m_buttons);
  m_restore->setObjectName(QStringLiteral("inspection-restore-auto"));
  // Drops the user's own selection for this node in the state. This section does not update
  // itself; the restored list appears with the next present().
  connect(m_restore, &QPushButton::clicked, this, [this] { m_state.clearChosenMaterials(m_node.key); });
  buttons->addWidget(m_restore);
  buttons->addStretch(1);
  column->addWidget(m_buttons);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new InspectionSection(QStringLiteral("inspection-materials-section"), QStringLiteral("附件"), body));
}

// The path for a user's click: shows or hides the text, turns the arrow and stores the choice. The
// storage key contains context and node, for example "inspection/c1/n1/requirements", so opening
// the points of one node leaves other nodes and contexts closed. present() has to build the same
// key to find it again.
void InspectionMaterialsSection::setRequirementsOpen(bool open) {
  m_requirements->setVisible(open);
  m_requirementsToggle->setIcon(kit::lineIcon(open ? kit::Icon::ExpandLess : kit::Icon::ExpandMore,
                                              kit::Theme::current().colors().primary, 18));
  kit::ViewStateStore::shared().setExpanded(
      QStringLiteral("inspection/%1/%2/requirements").arg(m_state.inputs().contextId, m_node.key), open);
}

void InspectionMaterialsSection::present(const InspectionNode &node) {
  // Copied before anything else, because the button handlers and setRequirementsOpen() take the
  // node from here.
  m_node = node;
  const bool selfCheck = m_state.inputs().selfCheck;
  const QList<ArchiveMaterial> visible = m_state.visibleMaterials(node);
  m_model->setEntries(visible);
  m_empty->setText(selfCheck ? QStringLiteral("当前范围暂无关联原件，可选择已有档案。") : QStringLiteral("暂无关联附件"));
  // List and hint exclude each other: with no visible material the hint takes the place of the
  // rows.
  m_empty->setVisible(visible.isEmpty());
  m_rows->setVisible(!visible.isEmpty());
  QStringList lines;
  for (const QString &requirement : node.requirements) lines << QStringLiteral("·  ") + requirement;
  m_requirements->setText(lines.join(u'\n'));
  m_requirementsToggle->setVisible(!node.requirements.isEmpty());
  // Reads the remembered choice, closed by default, and applies it directly. Going through
  // setRequirementsOpen() would also write to the store on each refresh. A node without
  // requirements keeps text and toggle hidden whatever was stored.
  const bool open = kit::ViewStateStore::shared().isExpanded(
      QStringLiteral("inspection/%1/%2/requirements").arg(m_state.inputs().contextId, node.key), false);
  m_requirements->setVisible(open && !node.requirements.isEmpty());
  m_requirementsToggle->setIcon(kit::lineIcon(open ? kit::Icon::ExpandLess : kit::Icon::ExpandMore,
                                              kit::Theme::current().colors().primary, 18));
  // Hides the whole button row outside the self-check page. The two lines below matter just within
  // it: upload needs a callback, and restoring needs a choice made by the user for this node.
  m_buttons->setVisible(selfCheck);
  m_upload->setVisible(static_cast<bool>(m_actions.upload));
  m_restore->setVisible(m_state.chosenMaterials().contains(node.key));
}

// ---- results ----

namespace {

// Accepts strings alone; a missing key, a number or null gives an empty text. Callers below treat
// empty as "not there", so a malformed field leaves its widget out or brings in a default.
QString textOf(const Json &object, const char *key) {
  const Json *value = json::find(object, key);
  return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}


// Keeps order and duplicates. present() turns the lists into sets before comparing them.
QList<qint64> idsOf(const QList<ArchiveMaterial> &materials) {
  QList<qint64> ids;
  for (const ArchiveMaterial &m : materials) ids.append(m.fileId);
  return ids;
}

}  // namespace

// Text of the review button while work is under way; the first match wins. A request still being
// submitted comes before the node's own state, which may not reflect the click yet. Next comes the
// queue, then a named stage, then the general wording: a node that is neither starting nor queued
// and has no stage label reads "核查中".
QString InspectionResultsSection::progressLabel(const InspectionWorkbenchState &state, const InspectionNode &node) {
  if (state.isStarting(node.key)) return kit::texts::submitting();
  if (node.state == u"queued") return QStringLiteral("等待核查");
  if (!node.stageLabel().isEmpty()) return node.stageLabel();
  return QStringLiteral("核查中");
}

InspectionResultsSection::InspectionResultsSection(InspectionWorkbenchState &state, QWidget *parent)
    : QFrame(parent), m_state(state) {
  setObjectName(QStringLiteral("inspection-results"));
  auto *body = new QWidget;
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  m_banner = inspectionLabel(body, QStringLiteral("inspection-results-progress"), kit::TextRole::BodyMedium);
  m_changed =
      inspectionLabel(body, QStringLiteral("inspection-results-changed"), kit::TextRole::BodyMedium, kWarningAmber);
  // The wording is fixed; present() decides whether the line shows.
  m_changed->setText(QStringLiteral("所选资料已调整。以下为上次结果，请重新核查。"));
  m_failure =
      inspectionLabel(body, QStringLiteral("inspection-results-failed"), kit::TextRole::BodyMedium, kWarningAmber);
  m_empty = inspectionLabel(body, QStringLiteral("inspection-results-empty"), kit::TextRole::TitleMedium,
                            QStringLiteral("onSurfaceVariant"));
  m_empty->setAlignment(Qt::AlignCenter);
  auto *headingRow = new QWidget(body);
  auto *headingLine = new QHBoxLayout(headingRow);
  headingLine->setContentsMargins(0, 0, 0, 0);
  headingLine->setSpacing(kit::tokens::kSpace8);
  m_headingIcon = new QLabel(headingRow);
  m_headingIcon->setObjectName(QStringLiteral("inspection-results-heading-icon"));
  headingLine->addWidget(m_headingIcon);
  m_heading = inspectionLabel(headingRow, QStringLiteral("inspection-results-heading"), kit::TextRole::TitleMedium);
  QFont headingFont = m_heading->font();
  headingFont.setPointSize(17);
  headingFont.setBold(true);
  m_heading->setFont(headingFont);
  headingLine->addWidget(m_heading, 1);
  m_counts = inspectionLabel(body, QStringLiteral("inspection-results-counts"), kit::TextRole::BodySmall,
                             QStringLiteral("onSurfaceVariant"));
  m_findings = new QWidget(body);
  m_findings->setObjectName(QStringLiteral("inspection-results-findings"));
  // The container for everything rebuildDetails() makes. It is emptied as a whole, so widgets
  // meant to survive a new result belong in the outer column instead.
  m_findingsLayout = new QVBoxLayout(m_findings);
  m_findingsLayout->setContentsMargins(0, 0, 0, 0);
  m_findingsLayout->setSpacing(kit::tokens::kSpace6);
  // Adds the lines in their order on screen. The casts give the braced list one element type,
  // which the loop needs because the members are of different widget classes.
  for (QWidget *w : {static_cast<QWidget *>(m_banner), static_cast<QWidget *>(m_changed),
                     static_cast<QWidget *>(m_failure), static_cast<QWidget *>(m_empty), headingRow,
                     static_cast<QWidget *>(m_counts), m_findings}) {
    column->addWidget(w);
  }
  m_review = new kit::Button(QStringLiteral("开始AI核查"), kit::ButtonVariant::Filled, body);
  m_review->setObjectName(QStringLiteral("inspection-review"));
  // Starts the review without waiting for it. Progress comes back through the state and a later
  // present(), which also disables the button, so the handler has nothing to restore.
  connect(m_review, &QPushButton::clicked, this, [this] { async::runDetached(m_state._review(m_node)); });
  column->addWidget(m_review, 0, Qt::AlignLeft);
  m_discuss = new kit::Button(QStringLiteral("补充资料 / 继续交流"), kit::ButtonVariant::Text, body);
  m_discuss->setObjectName(QStringLiteral("inspection-business-dialogue"));
  // Hidden until setDiscuss() supplies a callback; present() changes whether it is enabled but not
  // whether it is visible.
  m_discuss->setVisible(false);
  connect(m_discuss, &QPushButton::clicked, this, [this] {
    if (m_onDiscuss) m_onDiscuss(m_node);
  });
  column->addWidget(m_discuss, 0, Qt::AlignLeft);
  m_note = inspectionLabel(body, QStringLiteral("inspection-results-note"), kit::TextRole::BodySmall,
                           QStringLiteral("onSurfaceVariant"));
  m_note->setText(QStringLiteral("当前账户可查看授权范围内的成果。发起核查请切换负责人账户。"));
  column->addWidget(m_note);
  // Made without a parent because the InspectionSection below puts it into its header. Without
  // word wrap the short state label stays on one line beside the title, which takes the remaining
  // width.
  m_status = inspectionLabel(nullptr, QStringLiteral("inspection-results-status"), kit::TextRole::BodySmall);
  m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  m_status->setWordWrap(false);
  m_section = new InspectionSection(QStringLiteral("inspection-results-section"), QStringLiteral("AI核查成果"), body,
                                    m_status);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(m_section);
}

// Brings the fixed widgets up to date on each call, and the details just when they differ from
// what is shown. A node can have an earlier result and be busy at once: banner and old findings
// are then visible together, while the button shows progress and is disabled.
void InspectionResultsSection::present(const InspectionNode &node) {
  m_node = node;
  const InspectionWorkbenchState &state = m_state;
  // isStarting covers the time in which the request is being submitted and the node itself may not
  // report as busy yet.
  const bool busy = node.busy() || state.isStarting(node.key);
  // An empty object replaces a missing result, so the lookups below need no null check. Whether a
  // result exists is still asked of node.result, not of this copy.
  const Json result = node.result.value_or(Json::object());
  m_section->setTitle(inspectionResultIsPrecise(node) ? QStringLiteral("精准核查结果") : QStringLiteral("AI核查成果"));
  // Amber marks the states that ask something of the user: outdated, lacking material or failed.
  // The other states are grey.
  const bool warn = node.stale || node.state == u"needs_material" || node.state == u"failed" || node.state == u"stale";
  m_status->setText(node.stateLabel());
  m_status->setStyleSheet(QStringLiteral("color: %1;").arg(warn ? kWarningAmber : kMutedGrey));
  m_status->setProperty("warning", warn);

  m_banner->setVisible(busy);
  // Same order of cases as progressLabel(), with longer sentences. The text is set even while the
  // banner is hidden, which has no visible effect.
  if (state.isStarting(node.key)) {
    m_banner->setText(QStringLiteral("正在提交核查请求。"));
  } else if (node.state == u"queued") {
    m_banner->setText(QStringLiteral("已排队，尚未开始核查，无需重复提交。"));
  } else if (!node.stageLabel().isEmpty()) {
    m_banner->setText(node.title() + QStringLiteral("：") + node.stageLabel() + QStringLiteral("。可先查看其他环节。"));
  } else {
    m_banner->setText(QStringLiteral("正在核对原件与关联资料，可先查看其他环节。"));
  }
  const QList<qint64> chosenIds = idsOf(state.effectiveMaterials(node));
  const QList<qint64> serverIds = idsOf(node.materials);
  // Compares as sets, so order and repeats do not count: chosen 3, 1 against 1, 3 from the server
  // is no difference, while chosen 1 alone is one. Without an own choice for the node the answer
  // is false at once. The notice speaks of the previous result and therefore also needs one to
  // exist.
  const bool choiceDiffers = state.chosenMaterials().contains(node.key) &&
                             QSet<qint64>(chosenIds.begin(), chosenIds.end()) != QSet<qint64>(serverIds.begin(), serverIds.end());
  m_changed->setVisible(choiceDiffers && node.result.has_value());
  m_failure->setVisible(node.state == u"failed");
  // The server's message is used when it has content; a missing or empty one gives way to the
  // general sentence.
  m_failure->setText(node.error && !node.error->isEmpty() ? *node.error
                                                          : QStringLiteral("本次核查未完成，资料仍在，可重新核查。"));
  // Shown when there is neither a result nor a running review. The text depends on the effective
  // materials: with none it asks for material, otherwise it says that the review can start. After
  // a failed first review it appears together with the failure line.
  m_empty->setVisible(!node.result && !busy);
  m_empty->setText(state.effectiveMaterials(node).isEmpty() ? QStringLiteral("待补充核查资料")
                                                            : QStringLiteral("资料已就绪，可直接核查"));
  const bool hasResult = node.result.has_value();
  // Heading and icon share a row widget, so hiding the parent hides both.
  m_heading->parentWidget()->setVisible(hasResult);
  m_counts->setVisible(hasResult);
  m_findings->setVisible(hasResult);
  if (hasResult) {
    // Two values have their own heading. Anything else, a missing assessment included, is read as
    // "more evidence needed", so an unknown value is never shown as a good outcome.
    const QString assessment = textOf(result, "assessment");
    const bool clean = assessment == u"no_obvious_issue";
    m_heading->setText(clean                        ? QStringLiteral("已核资料未发现明显问题")
                       : assessment == u"issues_found" ? QStringLiteral("有事项需要核实")
                                                       : QStringLiteral("还需补充证据"));
    m_headingIcon->setPixmap(kit::lineIcon(clean ? kit::Icon::CheckCircle : kit::Icon::Info,
                                           QColor(clean ? kSuccessTeal : kAttentionOrange), 22)
                                 .pixmap(22, 22));
    m_headingIcon->setProperty("clean", clean);
    // Counts what the list helpers return for each field. Presence is checked with find() first,
    // because the result is const and reading an absent key with [] is not permitted there; an
    // absent list is passed on as null.
    m_counts->setText(QStringLiteral("已核实 %1 项 · 待核实 %2 项 · 待补材料 %3 项")
                          .arg(archive::inspectionRows(json::find(result, "facts") ? result["facts"] : Json()).size())
                          .arg(archive::inspectionRows(json::find(result, "findings") ? result["findings"] : Json()).size())
                          .arg(archive::inspectionTexts(json::find(result, "missingMaterials") ? result["missingMaterials"] : Json())
                                   .size()));
    // Rebuilt once per result (and node), so opened tiles and the scroll position stay.
    if (result != m_shownResult || node.key != m_shownKey) {
      // The node key is compared as well as the result, since two nodes can hold equal results
      // while object names, tile keys and links depend on the node. Both values are stored before
      // the rebuild, so the next call with the same data skips it.
      m_shownResult = result;
      m_shownKey = node.key;
      rebuildDetails(result);
    }
  }
  // Three cases: busy shows the progress, an existing result offers a repeat, otherwise the first
  // review is offered.
  m_review->setText(busy ? progressLabel(state, node) : hasResult ? QStringLiteral("重新核查") : QStringLiteral("开始AI核查"));
  // Needs an idle node, a loaded overview and the right to manage. The busy test keeps a second
  // click from submitting the same review again.
  m_review->setEnabled(!busy && state.overview().has_value() && state.inputs().canManage);
  // Also while the node is busy: more material can be talked over during a review.
  m_discuss->setEnabled(state.overview().has_value() && state.inputs().canManage);
  m_note->setVisible(!state.inputs().canManage);
}

// Stores the callbacks and forgets the result on show. The details were built with the old
// callbacks, and the arrange buttons exist just when that callback does, so the next present() has
// to build them anew. Until then the old widgets stay.
void InspectionResultsSection::setActions(Actions actions) {
  m_actions = std::move(actions);
  m_shownResult = Json();
}

// Builds the findings, the missing materials and the collapsed tiles from one result. It takes the
// node key from m_node, so present() must have stored the node before. The lambdas that capture by
// reference are used within this call; handlers that live longer copy what they need.
void InspectionResultsSection::rebuildDetails(const Json &result) {
  // Removes the previous details completely, widget and layout item, since takeAt() alone would
  // leave the widgets in the container.
  while (QLayoutItem *item = m_findingsLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QString contextId = m_state.inputs().contextId;
  const QString key = m_node.key;
  const QString selectedKey = m_state.selectedKey();
  // Gives a null value for an absent list, so the blocks below can pass it to the list helpers
  // without a check of their own.
  auto listOf = [&result](const char *name) {
    const Json *value = json::find(result, name);
    return value ? *value : Json();
  };
  auto divider = [this] {
    auto *line = new QFrame(m_findings);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    m_findingsLayout->addWidget(line);
  };
  // Adds one view per reference and numbers them from 0 under the owner's name, for example
  // "inspection-finding-0-ref-1" for the second one of the first finding.
  auto addReferences = [this](QVBoxLayout *into, QWidget *parent, const Json &item, const QString &name) {
    int i = 0;
    for (const Json &ref : archive::inspectionRows(json::find(item, "refs") ? item["refs"] : Json()))
      into->addWidget(new InspectionReferenceView(name + QStringLiteral("-ref-") + QString::number(i++), ref,
                                                  m_actions.openMaterial, parent));
  };
  // The whole result serves as the context in which the links find their labels. The helper can
  // return null, and then no widget is added.
  auto addLinks = [&](QVBoxLayout *into, QWidget *parent, const Json &item, const QString &name) {
    const Json *refs = json::find(item, "businessRefs");
    if (QWidget *links = inspectionObjectLinks(name + QStringLiteral("-links"), refs ? *refs : Json::array(), result,
                                               selectedKey, m_actions.openReference, parent))
      into->addWidget(links);
  };
  auto column = [](QWidget *w) {
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kit::tokens::kSpace6);
    return layout;
  };

  int index = 0;
  for (const Json &finding : archive::inspectionRows(listOf("findings"))) {
    // Numbered by position, and the tile key below uses the same number. The first finding of a
    // new result therefore has the same key as the first one of the old result for this node.
    const QString name = QStringLiteral("inspection-finding-%1").arg(index);
    divider();
    auto *block = new QWidget(m_findings);
    block->setObjectName(name + QStringLiteral("-block"));
    QVBoxLayout *blockColumn = column(block);
    const QString title = textOf(finding, "title");
    QLabel *heading = inspectionLabel(block, name, kit::TextRole::TitleSmall);
    QFont font = heading->font();
    font.setPointSize(15);
    font.setBold(true);
    heading->setFont(font);
    // A finding without a title still gets a heading, so its block can be recognised and its
    // button has something to refer to.
    heading->setText(title.isEmpty() ? QStringLiteral("待核实事项") : title);
    blockColumn->addWidget(heading);
    const QString summary = textOf(finding, "summary");
    const QString suggestion = textOf(finding, "suggestion");
    // The short form, cut to two lines. The full text is in the tile below, so nothing is lost by
    // shortening it.
    if (!summary.isEmpty()) {
      auto *brief = new kit::ElidedLabel(2, block);
      brief->setObjectName(name + QStringLiteral("-summary"));
      kit::setTextStyle(brief, kit::TextRole::BodyMedium);
      brief->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      brief->setFullText(summary);
      blockColumn->addWidget(brief);
    }
    // A suggestion alone is enough for a tile: the finding then has no short text, but its details
    // can be opened. With neither text there is no tile.
    if (!summary.isEmpty() || !suggestion.isEmpty()) {
      auto *detail = new QWidget;
      QVBoxLayout *detailColumn = column(detail);
      if (!summary.isEmpty()) {
        QLabel *full = inspectionLabel(detail, name + QStringLiteral("-detail"), kit::TextRole::BodyMedium);
        full->setTextFormat(Qt::PlainText);
        full->setText(summary);
        full->setTextInteractionFlags(Qt::TextSelectableByMouse);
        detailColumn->addWidget(full);
      }
      if (!suggestion.isEmpty()) {
        QLabel *advice =
            inspectionLabel(detail, name + QStringLiteral("-suggestion"), kit::TextRole::BodyMedium, kSuggestionTeal);
        advice->setTextFormat(Qt::PlainText);
        advice->setText(QStringLiteral("建议：") + suggestion);
        detailColumn->addWidget(advice);
      }
      // The key joins context, node, the word "finding" and the index, which keeps it apart from
      // the tiles of other nodes and from the "checks" or "facts" tiles of this one.
      blockColumn->addWidget(new InspectionTile(name + QStringLiteral("-tile"), QStringLiteral("核查详情"),
                                                inspectionTileKey({QStringLiteral("inspection"), contextId, key,
                                                                   QStringLiteral("finding"), QString::number(index)}),
                                                detail, block));
    }
    addReferences(blockColumn, block, finding, name);
    addLinks(blockColumn, block, finding, name);
    if (m_actions.arrange) {
      auto *arrange = new kit::Button(QStringLiteral("安排处理"), kit::ButtonVariant::Outlined, block);
      arrange->setObjectName(name + QStringLiteral("-arrange"));
      // Callback, node key and finding are copied into the handler. The loop's finding is a
      // reference that ends with this call, and m_node may hold another node by the time of the
      // click. The handler then asks whether the state is still current before it acts.
      const auto act = m_actions.arrange;
      const Json item = finding;
      connect(arrange, &QPushButton::clicked, this, [this, act, key, item] {
        if (m_state.isCurrent()) act(key, item);
      });
      blockColumn->addWidget(arrange, 0, Qt::AlignLeft);
    }
    m_findingsLayout->addWidget(block);
    ++index;
  }
  // Heading, divider and list appear together or not at all. The entries become one label with a
  // bullet line each.
  const QStringList missing = archive::inspectionTexts(listOf("missingMaterials"));
  if (!missing.isEmpty()) {
    divider();
    auto *heading = inspectionLabel(m_findings, QStringLiteral("inspection-missing-title"), kit::TextRole::TitleSmall);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    heading->setText(QStringLiteral("待补材料"));
    m_findingsLayout->addWidget(heading);
    auto *lines = inspectionLabel(m_findings, QStringLiteral("inspection-missing"), kit::TextRole::BodyMedium);
    QStringList bullets;
    for (const QString &text : missing) bullets << QStringLiteral("· ") + text;
    lines->setTextFormat(Qt::PlainText);
    lines->setText(bullets.join(u'\n'));
    m_findingsLayout->addWidget(lines);
  }
  // The collapsed tiles: checks, business facts used, verified facts, and the explanation.
  auto tile = [&](const QString &part, const QString &title, const QString &name, QWidget *body) {
    // The part name goes into the key and separates the tiles of one node, for example "checks"
    // from "facts". The body is created without a parent and passed on to the tile.
    m_findingsLayout->addWidget(new InspectionTile(name, title, inspectionTileKey({QStringLiteral("inspection"), contextId, key, part}),
                                                   body, m_findings));
  };
  if (const QList<Json> checks = archive::inspectionRows(listOf("checks")); !checks.isEmpty()) {
    auto *body = new QWidget;
    QVBoxLayout *bodyColumn = column(body);
    int i = 0;
    for (const Json &check : checks) {
      const QString name = QStringLiteral("inspection-check-%1").arg(i++);
      // Just the state "covered" earns the check mark. A different or missing state shows the
      // amber icon, so an unclear check is not taken for a fulfilled one.
      const bool covered = textOf(check, "state") == u"covered";
      auto *row = new QWidget(body);
      auto *line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      auto *icon = new QLabel(row);
      icon->setObjectName(name + QStringLiteral("-icon"));
      icon->setProperty("covered", covered);
      icon->setPixmap(kit::lineIcon(covered ? kit::Icon::CheckCircle : kit::Icon::Info,
                                    QColor(covered ? kSuccessTeal : kWarningAmber), 18)
                          .pixmap(18, 18));
      line->addWidget(icon, 0, Qt::AlignTop);
      QLabel *requirement = inspectionLabel(row, name, kit::TextRole::LabelLarge);
      requirement->setTextFormat(Qt::PlainText);
      requirement->setText(textOf(check, "requirement"));
      line->addWidget(requirement, 1);
      bodyColumn->addWidget(row);
      // The explanation is optional; without it the references follow the requirement directly.
      if (const QString detail = textOf(check, "detail"); !detail.isEmpty()) {
        QLabel *text = inspectionLabel(body, name + QStringLiteral("-detail"), kit::TextRole::BodyMedium);
        text->setTextFormat(Qt::PlainText);
        text->setText(detail);
        bodyColumn->addWidget(text);
      }
      addReferences(bodyColumn, body, check, name);
    }
    tile(QStringLiteral("checks"), QStringLiteral("逐项核查结果"), QStringLiteral("inspection-results-checks"), body);
  }
  // The records and matters the review drew on. Unlike the verified facts further down, these also
  // carry links to business objects, so addLinks() runs before the references.
  if (const QList<Json> facts = archive::inspectionRows(listOf("businessFacts")); !facts.isEmpty()) {
    auto *body = new QWidget;
    QVBoxLayout *bodyColumn = column(body);
    int i = 0;
    for (const Json &fact : facts) {
      const QString name = QStringLiteral("inspection-used-fact-%1").arg(i++);
      QLabel *text = inspectionLabel(body, name, kit::TextRole::BodyMedium);
      text->setTextFormat(Qt::PlainText);
      text->setText(textOf(fact, "text"));
      bodyColumn->addWidget(text);
      addLinks(bodyColumn, body, fact, name);
      addReferences(bodyColumn, body, fact, name);
    }
    tile(QStringLiteral("business-facts"), QStringLiteral("日常记录与事项依据"), QStringLiteral("inspection-results-business-facts"),
         body);
  }
  // Facts confirmed from the material, with their references. This is the list that present()
  // counts as verified, so the number there and the lines here come from the same field.
  if (const QList<Json> facts = archive::inspectionRows(listOf("facts")); !facts.isEmpty()) {
    auto *body = new QWidget;
    QVBoxLayout *bodyColumn = column(body);
    int i = 0;
    for (const Json &fact : facts) {
      const QString name = QStringLiteral("inspection-verified-%1").arg(i++);
      QLabel *text = inspectionLabel(body, name, kit::TextRole::BodyMedium);
      text->setTextFormat(Qt::PlainText);
      text->setText(textOf(fact, "text"));
      bodyColumn->addWidget(text);
      addReferences(bodyColumn, body, fact, name);
    }
    tile(QStringLiteral("facts"), QStringLiteral("已核实内容与依据"), QStringLiteral("inspection-results-facts"), body);
  }
  // Added without a condition, so a result with no findings, checks or facts still has one tile.
  // The summary may be empty, and the limitations follow it as smaller lines.
  auto *explanation = new QWidget;
  QVBoxLayout *explanationColumn = column(explanation);
  QLabel *summary =
      inspectionLabel(explanation, QStringLiteral("inspection-results-explanation"), kit::TextRole::BodyMedium);
  summary->setTextFormat(Qt::PlainText);
  summary->setText(textOf(result, "summary"));
  summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  explanationColumn->addWidget(summary);
  for (const QString &limit : archive::inspectionTexts(listOf("limitations"))) {
    QLabel *line =
        inspectionLabel(explanation, QString(), kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
    line->setTextFormat(Qt::PlainText);
    line->setText(limit);
    explanationColumn->addWidget(line);
  }
  tile(QStringLiteral("explanation"), QStringLiteral("核查说明与范围"), QStringLiteral("inspection-results-explanation-tile"),
       explanation);
}

// The button's visibility follows the callback, so passing an empty function hides it again.
// Whether it can be pressed is decided in present(), from the overview and the right to manage.
void InspectionResultsSection::setDiscuss(std::function<void(const InspectionNode &)> discuss) {
  m_onDiscuss = std::move(discuss);
  m_discuss->setVisible(static_cast<bool>(m_onDiscuss));
}

}  // namespace veltro::inspection
