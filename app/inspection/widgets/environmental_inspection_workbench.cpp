/*
 * Builds one page for working through the inspection stages: a header, notices, a stage list or
 * dropdown, and a content column for the selected stage. The widgets are made once in the
 * constructor, apart from a device area added on first need, and after that mostly change text and
 * visibility. User actions go to the shared InspectionWorkbenchState, whose changed signal leads
 * to refresh() and then refreshContent(), which read the state back into the widgets. Reports,
 * monitoring details and the file picker open as coroutines, so the identity and lifetime of the
 * page matter around each suspension. The initial load must start after the widgets and
 * connections exist.
 */
#include "inspection/widgets/environmental_inspection_workbench.h"

#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "archive/widgets/inspection_archive_picker.h"
#include "business/widgets/business_archive_picker.h"
#include "business/widgets/business_detail_surface.h"
#include "files/services/authenticated_file_download_service.h"
#include "inspection/widgets/inspection_business_section.h"
#include "inspection/widgets/inspection_node_views.h"
#include "inspection/widgets/inspection_report_page.h"
#include "business/widgets/enterprise_monitoring_detail.h"
#include "business/widgets/enterprise_monitoring_workspace.h"
#include "business/widgets/enterprise_runtime_board.h"
#include "inspection/widgets/inspection_view_parts.h"
#include "kit/retry_row.h"
#include "kit/confirm_dialog.h"
#include "kit/app_dropdown.h"
#include "kit/app_lifecycle.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/message_band.h"
#include "kit/model_row_view.h"
#include "kit/segmented_button.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"
#include "foundation/text/shared_texts.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace veltro::inspection {

namespace {

// One entry of the navigation panel: the position and title, the subtitle; the selected one
// highlighted. Pressing it selects the node.
class NavigationRow : public QFrame {
 public:
  // The row starts blank and holds no entry data. The view's row updater fills it through
  // present(), so constructing a row without that call leaves it with empty labels and an empty
  // key.
  NavigationRow(std::function<void(const QString &)> select, QWidget *parent)
      : QFrame(parent), m_select(std::move(select)) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kit::tokens::kInspectionNavigationRowMinHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12,
                               kit::tokens::kSpace8);
    column->setSpacing(kit::tokens::kSpace2);
    m_title = inspectionLabel(this, QString(), kit::TextRole::TitleSmall);
    m_subtitle = inspectionLabel(this, QString(), kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
  }
  // Sets everything that depends on the entry, the key included, so that a click after an update
  // selects the node now shown and not the one shown before.
  void present(const InspectionNavigationEntry &entry) {
    m_key = entry.key;
    setObjectName(QStringLiteral("inspection-stage-") + entry.key);
    m_title->setText(entry.title);
    m_subtitle->setText(entry.subtitle);
    QFont font = m_title->font();
    font.setBold(entry.selected);
    m_title->setFont(font);
    const kit::ColorScheme &colors = kit::Theme::current().colors();
    // The selector is built from objectName(), so the object name has to be set earlier in this
    // method. An unselected entry gets an empty style sheet, which removes the highlight left from
    // a time when the row was selected.
    setStyleSheet(entry.selected ? QStringLiteral("NavigationRow, QFrame#%1 { background: %2; border-radius: 12px; }")
                                       .arg(objectName(), colors.primaryContainer.name())
                                 : QString());
    setAccessibleName(entry.title + u' ' + entry.subtitle);
  }

 protected:
  // Selection happens on release and needs the pointer to be still inside the row, so a press can
  // be cancelled by dragging away before letting go. Other buttons and releases outside the row go
  // to the base class.
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      m_select(m_key);
      return;
    }
    QFrame::mouseReleaseEvent(event);
  }

 private:
  std::function<void(const QString &)> m_select;
  QString m_key;
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
};

}  // namespace

// ---- navigation ----

InspectionNavigationModel::InspectionNavigationModel(QObject *parent)
    : KeyedListModel<InspectionNavigationEntry>([](const InspectionNavigationEntry &e) { return e.key; }, parent) {}

// An invalid index gives an empty QVariant. The subtitle doubles as the tooltip and the title as
// the accessible text. Roles not handled here fall through to KeyedListModel, so keep the default
// branch when adding a role.
QVariant InspectionNavigationModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const InspectionNavigationEntry &e = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return e.title;
    case SubtitleRole:
    case Qt::ToolTipRole:
      return e.subtitle;
    case SelectedRole:
      return e.selected;
    default:
      return KeyedListModel::data(index, role);
  }
}

// Turns the workbench state into plain rows for the navigation model. The result is a fresh list
// in node order, and refresh() hands it over whole, so nothing here keeps data between calls.
QList<InspectionNavigationEntry> inspectionNavigationEntries(const InspectionWorkbenchState &state) {
  QList<InspectionNavigationEntry> entries;
  const QList<InspectionNode> nodes = state.nodes();
  for (int i = 0; i < nodes.size(); ++i) {
    const InspectionNode &node = nodes.at(i);
    InspectionNavigationEntry entry;
    entry.key = node.key;
    entry.position = i + 1;
    // The node title is inserted by the last arg() call, so a percent marker inside a title is not
    // replaced by a later one. The first node, at index 0, gives "1", two spaces and its title.
    entry.title = QStringLiteral("%1  %2").arg(i + 1).arg(node.title());
    entry.selected = node.key == state.selectedKey();
    // The order of these cases matters. Permission comes first, so a node the account may not view
    // shows no counts. The missing overview comes next, so data still being read is not reported
    // as empty.
    if (!state.canViewNode(node.key)) {
      entry.subtitle = QStringLiteral("需负责人权限");
    } else if (!state.overview()) {
      entry.subtitle = QStringLiteral("正在读取资料");
    } else if (state.inputs().limitedScope && node.businessFacts.isEmpty() && node.materials.isEmpty()) {
      // This text needs both lists to be empty and the scope to be limited. With full scope, an
      // empty node falls through to the counts below instead.
      entry.subtitle = QStringLiteral("岗位范围内暂无可见资料");
    } else {
      // The first number comes from countedFacts() and not from the size of businessFacts, so the
      // two may be computed by different rules. A node with 3 counted facts and 2 materials reads
      // "3项业务条目 · 2份原件".
      entry.subtitle = QStringLiteral("%1项业务条目 · %2份原件")
                           .arg(InspectionWorkbenchState::countedFacts(node))
                           .arg(node.materials.size());
    }
    entries.append(entry);
  }
  return entries;
}

// ---- page ----

EnvironmentalInspectionWorkbench::EnvironmentalInspectionWorkbench(InspectionWorkbenchInputs inputs,
                                                                   async::Clock &clock, Callbacks callbacks,
                                                                   QWidget *sitePlan, QWidget *projectTimeline,
                                                                   QWidget *parent)
    : QWidget(parent),
      m_state(std::make_unique<InspectionWorkbenchState>(std::move(inputs), clock)),
      m_callbacks(std::move(callbacks)),
      m_sitePlan(sitePlan),
      m_projectTimeline(projectTimeline) {
  setObjectName(QStringLiteral("inspection-workbench"));
  // F5 reloads wherever the focus is inside the page.
  auto *reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
  // The default shortcut context covers the whole window. This one limits F5 to the page and its
  // children, so focus elsewhere in the same window does not trigger a reload here.
  reload->setContext(Qt::WidgetWithChildrenShortcut);
  connect(reload, &QShortcut::activated, this, [this] { m_state->load(); });
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The order of the two pages is fixed by the addWidget() calls below: index 0 is the working
  // page and index 1 the notice that the work identity has changed. refresh() switches by these
  // numbers.
  m_root = new QStackedWidget(this);
  outer->addWidget(m_root);

  m_scroll = new QScrollArea;
  m_scroll->setObjectName(QStringLiteral("inspection-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  // The context id is part of the storage key, so the scroll position remembered for one context
  // is not applied to another.
  kit::ViewStateStore::shared().bindScrollPosition(
      m_scroll, QStringLiteral("inspection-workbench/") + m_state->inputs().contextId);
  auto *holder = new QWidget;
  auto *holderLine = new QHBoxLayout(holder);
  holderLine->setContentsMargins(0, 0, 0, 0);
  m_column = new QWidget(holder);
  m_column->setMaximumWidth(kMaxContentWidth);
  // The top alignment keeps the column at the upper edge when its content is shorter than the
  // viewport, instead of stretching it over the full height.
  holderLine->addWidget(m_column, 1, Qt::AlignTop);
  m_scroll->setWidget(holder);
  m_root->addWidget(m_scroll);
  QLabel *lost = inspectionLabel(nullptr, QStringLiteral("inspection-identity-lost"), kit::TextRole::BodyLarge,
                                 QStringLiteral("onSurfaceVariant"));
  lost->setText(QStringLiteral("工作身份已切换，请重新打开"));
  lost->setAlignment(Qt::AlignCenter);
  m_root->addWidget(lost);

  auto *column = new QVBoxLayout(m_column);
  column->setSpacing(kit::tokens::kSpace8);

  // Header.
  auto *header = new QWidget(m_column);
  auto *headerLine = new QHBoxLayout(header);
  headerLine->setContentsMargins(0, 0, 0, 0);
  auto *titles = new QVBoxLayout;
  titles->setSpacing(kit::tokens::kSpace2);
  m_title = inspectionLabel(header, QStringLiteral("inspection-title"), kit::TextRole::HeadlineSmall);
  m_title->setText(m_state->inputs().selfCheck ? QStringLiteral("资料自查与修正") : QStringLiteral("环保迎检"));
  QFont titleFont = m_title->font();
  titleFont.setPixelSize(25);
  titleFont.setBold(true);
  m_title->setFont(titleFont);
  m_scope = inspectionLabel(header, QStringLiteral("inspection-scope"), kit::TextRole::BodyMedium,
                            QStringLiteral("onSurfaceVariant"));
  m_scope->setText(m_state->inputs().limitedScope ? QStringLiteral("全部期间 · 我的岗位授权范围")
                                                  : QStringLiteral("全部期间 · 全企业"));
  titles->addWidget(m_title);
  titles->addWidget(m_scope);
  headerLine->addLayout(titles, 1);
  m_refresh = new kit::Button(QString(), kit::ButtonVariant::Tonal, header);
  m_refresh->setObjectName(QStringLiteral("inspection-refresh"));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, kit::Theme::current().colors().onSecondaryContainer, 20));
  m_refresh->setToolTip(QStringLiteral("刷新核查状态"));
  m_refresh->setAccessibleName(QStringLiteral("刷新核查状态"));
  connect(m_refresh, &QPushButton::clicked, this, [this] { m_state->load(); });
  headerLine->addWidget(m_refresh, 0, Qt::AlignTop);
  m_report = new kit::Button(QStringLiteral("核查汇总"), kit::ButtonVariant::Outlined, header);
  m_report->setObjectName(QStringLiteral("inspection-report"));
  // _showReport() is a coroutine and a clicked handler cannot await it, so it is started detached.
  // It checks for itself that the identity is current and an overview exists.
  connect(m_report, &QPushButton::clicked, this, [this] { async::runDetached(_showReport()); });
  headerLine->addWidget(m_report, 0, Qt::AlignTop);
  m_more = new kit::AppPopupMenuButton(header);
  m_more->setObjectName(QStringLiteral("inspection-more"));
  m_more->setIcon(kit::Icon::MoreVert);
  m_more->setTooltip(QStringLiteral("更多迎检操作"));
  // The builder reads the state when it is called, so the entries follow the loading state at that
  // time. The report entry exists in self-check mode alone and is enabled under the same condition
  // as the header's report button, an overview being present.
  m_more->setItemBuilder([this] {
    kit::AppPopupMenuEntry refresh =
        kit::AppPopupMenuEntry::item(QStringLiteral("refresh"), QStringLiteral("刷新核查状态"), kit::Icon::Refresh,
                                     QStringLiteral("inspection-more-refresh"));
    refresh.enabled = !m_state->loading();
    QList<kit::AppPopupMenuEntry> entries;
    if (m_state->inputs().selfCheck) {
      kit::AppPopupMenuEntry report = kit::AppPopupMenuEntry::item(QStringLiteral("report"), QStringLiteral("核查汇总"),
                                                                   kit::Icon::Description,
                                                                   QStringLiteral("inspection-more-report"));
      report.enabled = m_state->overview().has_value();
      entries << report;
    }
    entries << refresh;
    return entries;
  });
  // Both checks compare the value given to the item when it was built, so these strings must stay
  // equal to the first arguments in the item builder above.
  connect(m_more, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    if (value.toString() == u"refresh") m_state->load();
    if (value.toString() == u"report") async::runDetached(_showReport());
  });
  headerLine->addWidget(m_more, 0, Qt::AlignTop);
  column->addWidget(header);

  // Notices.
  m_scopeNotice = new kit::MessageBand(kit::Icon::Info, QString(), false, m_column);
  m_scopeNotice->setObjectName(QStringLiteral("inspection-scope-notice"));
  column->addWidget(m_scopeNotice);
  // The text of this band is fixed here. refresh() just decides whether it shows, which needs
  // self-check mode as well as a failed save of the selection.
  m_saveNotice = new kit::MessageBand(kit::Icon::Info, InspectionWorkbenchState::kSaveFailedText, true, m_column);
  m_saveNotice->setObjectName(QStringLiteral("inspection-save-notice"));
  auto *saveRetry = new kit::Button(QStringLiteral("重试保存"), kit::ButtonVariant::Text, m_saveNotice);
  saveRetry->setObjectName(QStringLiteral("inspection-save-retry"));
  connect(saveRetry, &QPushButton::clicked, this, [this] { m_state->_saveSelection(); });
  m_saveNotice->addTrailing(saveRetry);
  column->addWidget(m_saveNotice);
  auto *loadNotice = new kit::RetryRow(QStringLiteral("inspection-load-notice"), m_column, kit::Icon::CloudOff);
  loadNotice->retryButton()->setObjectName(QStringLiteral("inspection-load-retry"));
  connect(loadNotice, &kit::RetryRow::retryRequested, this, [this] { m_state->load(); });
  // The error text is set once, before the row is ever shown. Later refreshes toggle its
  // visibility and leave the text alone.
  loadNotice->showError(InspectionWorkbenchState::kLoadFailedText);
  m_loadNotice = loadNotice;
  column->addWidget(m_loadNotice);
  m_reportNotice = new kit::MessageBand(kit::Icon::Info,
                                        QStringLiteral("综合报告生成未完成，可重新生成；各环节成果不受影响。"), false,
                                        m_column);
  m_reportNotice->setObjectName(QStringLiteral("inspection-report-failed"));
  kit::setTextColor(m_reportNotice, QStringLiteral("tertiary"));
  column->addWidget(m_reportNotice);
  auto *progress = new QProgressBar(m_column);
  progress->setObjectName(QStringLiteral("inspection-loading"));
  // Equal minimum and maximum of zero make QProgressBar show a busy animation instead of a
  // percentage, as the load reports no measurable progress here.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  m_progress = progress;
  column->addWidget(m_progress);

  // Navigation and content, side by side or one below the other.
  m_body = new QWidget(m_column);
  column->addSpacing(4);
  // m_body has no layout at this point. relayout() installs a horizontal or a vertical one
  // depending on the page width, and replaces it when the width crosses the limit.
  column->addWidget(m_body);
  m_navigationModel = new InspectionNavigationModel(this);
  m_panel = new QFrame(m_body);
  m_panel->setObjectName(QStringLiteral("inspection-navigation"));
  m_panel->setFixedWidth(kNavigationWidth);
  auto *panelColumn = new QVBoxLayout(m_panel);
  panelColumn->setContentsMargins(0, 0, 0, 0);
  m_navigation = new kit::ModelRowView(m_navigationModel, m_panel);
  m_navigation->setObjectName(QStringLiteral("inspection-navigation-list"));
  // Row creation and row content are split: the factory makes an empty row with its click handler,
  // and the updater below fills it. The key arrives with the click, so the handler does not depend
  // on the row's position.
  m_navigation->setRowFactory([this](const QModelIndex &, QWidget *parent) -> QWidget * {
    return new NavigationRow([this](const QString &key) { m_state->selectNode(key); }, parent);
  });
  // The cast relies on the factory above returning a NavigationRow for every index. A factory that
  // made other widgets for some rows would break it.
  m_navigation->setRowUpdater([this](QWidget *row, const QModelIndex &index) {
    static_cast<NavigationRow *>(row)->present(m_navigationModel->entry(index.row()));
  });
  // Activation reported by the view itself takes the same route as a mouse click on a row, so both
  // end in selectNode() and the refresh that follows a change.
  connect(m_navigation, &kit::ModelRowView::rowActivated, this,
          [this](const QString &key) { m_state->selectNode(key); });
  panelColumn->addWidget(m_navigation);
  panelColumn->addStretch(1);
  QList<kit::AppDropdownItem> items;
  // The dropdown is filled from the fixed key list and placeholder titles, so it needs no loaded
  // overview. Index 2 gives "3/7" and the title. The 7 is written into the text, so it has to
  // change together with the number of keys.
  for (int i = 0; i < archive::inspectionNodeKeys().size(); ++i) {
    const QString key = archive::inspectionNodeKeys().at(i);
    items.append({key, QStringLiteral("%1/7  %2").arg(i + 1).arg(InspectionNode::placeholder(key).title())});
  }
  m_selector = new kit::AppDropdownButtonFormField(
      items, [this](const QVariant &value) { m_state->selectNode(value.toString()); }, m_state->selectedKey(), m_body);
  m_selector->setObjectName(QStringLiteral("inspection-stage-selector"));
  m_selector->setDecoration({QStringLiteral("检查环节"), {}, {}});
  m_selector->setExpanded(true);

  m_content = new QWidget(m_body);
  m_content->setObjectName(QStringLiteral("inspection-content"));
  auto *content = new QVBoxLayout(m_content);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(kit::tokens::kSpace12);
  m_nodeTitle = inspectionLabel(m_content, QStringLiteral("inspection-node-title"), kit::TextRole::HeadlineSmall);
  QFont nodeFont = m_nodeTitle->font();
  nodeFont.setPixelSize(24);
  nodeFont.setBold(true);
  m_nodeTitle->setFont(nodeFont);
  content->addWidget(m_nodeTitle);
  m_reportStage = inspectionLabel(m_content, QStringLiteral("inspection-report-stage"), kit::TextRole::BodyMedium,
                                  QStringLiteral("onSurfaceVariant"));
  content->addWidget(m_reportStage);
  if (m_sitePlan) {
    // The site plan is supplied by the caller and may be null. Reparenting makes this page its
    // owner, and it stays hidden until refreshContent() finds the layout node open.
    m_sitePlan->setParent(m_content);
    m_sitePlan->hide();
    content->addWidget(m_sitePlan);
  }
  m_permitEntry = new kit::Button(m_state->inputs().selfCheck ? QStringLiteral("排污许可自查")
                                                             : QStringLiteral("排污许可迎检"),
                                  kit::ButtonVariant::Tonal, m_content);
  m_permitEntry->setObjectName(QStringLiteral("permit-check-entry"));
  m_permitEntry->setIcon(kit::lineIcon(kit::Icon::Description, kit::Theme::current().colors().onSecondaryContainer, 18));
  connect(m_permitEntry, &QPushButton::clicked, this, [this] {
    if (m_callbacks.openPermitCheck) m_callbacks.openPermitCheck();
  });
  content->addWidget(m_permitEntry, 0, Qt::AlignLeft);
  // These actions are handed to the materials section. Choosing files is available in any case,
  // while uploading depends on whether the caller gave a callback for it.
  InspectionMaterialsSection::Actions actions;
  actions.openMaterial = m_callbacks.openMaterial;
  actions.chooseFiles = [this](const InspectionNode &node) { async::runDetached(_chooseFiles(node)); };
  // Without an upload callback the action stays unset, so the section receives an empty function
  // rather than one that does nothing.
  if (m_callbacks.upload) {
    actions.upload = [this] {
      QPointer<EnvironmentalInspectionWorkbench> self(this);
      // The pointer is passed as a parameter because parameters are copied into the coroutine
      // frame. Captures would live in the lambda object, a temporary that is gone once the
      // coroutine has suspended.
      async::runDetached([](QPointer<EnvironmentalInspectionWorkbench> self) -> QCoro::Task<> {
        co_await self->m_callbacks.upload();
        // The upload may outlast the page. If the page was destroyed or hidden, or the identity
        // changed meanwhile, the reload is skipped. Testing self first is what makes the two calls
        // after it valid.
        if (!self || !self->isVisible() || !self->m_state->isCurrent()) co_return;
        co_await self->m_state->_load();
      }(self));
    };
  }
  m_materials = new InspectionMaterialsSection(*m_state, std::move(actions), m_content);
  m_materials->setObjectName(QStringLiteral("inspection-materials-view"));
  content->addWidget(m_materials);
  if (m_projectTimeline) {
    // Handled like the site plan: optional, owned by this page from here on, and hidden until the
    // procedures node is selected and may be viewed.
    m_projectTimeline->setParent(m_content);
    m_projectTimeline->hide();
    content->addWidget(m_projectTimeline);
  }
  m_summary = new InspectionSummaryCard(m_content);
  content->addWidget(m_summary);
  m_mode = new kit::SegmentedButton(
      {{QStringLiteral("business"), QStringLiteral("业务与证据"), {}, {}, true},
       {QStringLiteral("ai"), QStringLiteral("AI自查"), {}, {}, true}},
      false, m_content);
  m_mode->setObjectName(QStringLiteral("inspection-content-mode"));
  connect(m_mode, &kit::SegmentedButton::selectionChanged, this, [this](const QStringList &selected) {
    // An empty selection is ignored, so the mode keeps its value. Otherwise the first key decides:
    // "ai" turns the AI mode on, and "business" turns it off.
    if (!selected.isEmpty()) m_state->setAiMode(selected.first() == u"ai");
  });
  content->addWidget(m_mode, 0, Qt::AlignLeft);

  m_permission = new QFrame(m_content);
  m_permission->setObjectName(QStringLiteral("inspection-permission"));
  auto *permission = new QVBoxLayout(m_permission);
  m_permissionTitle =
      inspectionLabel(m_permission, QStringLiteral("inspection-permission-title"), kit::TextRole::TitleMedium);
  permission->addWidget(m_permissionTitle);
  QLabel *permissionText = inspectionLabel(m_permission, QStringLiteral("inspection-permission-text"),
                                           kit::TextRole::BodyMedium, QStringLiteral("onSurfaceVariant"));
  permissionText->setText(QStringLiteral("当前岗位无权查看此环节的企业资料，请切换负责人账户。"));
  permission->addWidget(permissionText);
  // The button is created only if the caller can switch accounts, which is why its handler calls
  // the callback without testing it again.
  if (m_callbacks.switchAccount) {
    auto *switchAccount = new kit::Button(QStringLiteral("切换账户"), kit::ButtonVariant::Outlined, m_permission);
    switchAccount->setObjectName(QStringLiteral("inspection-switch-account"));
    connect(switchAccount, &QPushButton::clicked, this, [this] { m_callbacks.switchAccount(); });
    permission->addWidget(switchAccount, 0, Qt::AlignLeft);
  }
  content->addWidget(m_permission);

  // The identity is tested at the moment of the click and not when the section is built, because
  // the work identity can change while the page stays open. The same holds for references below.
  const auto openMaterial = [this](const ArchiveMaterial &material) {
    if (m_state->isCurrent() && m_callbacks.openMaterial) m_callbacks.openMaterial(material);
  };
  const auto openReference = [this](const Json &ref) {
    if (m_state->isCurrent() && m_callbacks.openReference) m_callbacks.openReference(ref);
  };
  m_results = new InspectionResultsSection(*m_state, m_content);
  if (m_callbacks.discuss) m_results->setDiscuss(m_callbacks.discuss);
  InspectionResultsSection::Actions resultActions;
  resultActions.openMaterial = openMaterial;
  resultActions.openReference = openReference;
  // Outside self-check mode the arrange action stays unset, even if the caller supplied one.
  if (m_state->inputs().selfCheck) resultActions.arrange = m_callbacks.arrange;
  m_results->setActions(std::move(resultActions));
  content->addWidget(m_results);
  InspectionBusinessSection::Actions businessActions;
  businessActions.openMaterial = openMaterial;
  businessActions.openReference = openReference;
  businessActions.maintain = m_callbacks.maintain;
  businessActions.canMaintain = m_callbacks.canMaintain;
  m_business = new InspectionBusinessSection(*m_state, std::move(businessActions), m_content);
  content->addWidget(m_business);
  // The workspace starts without entries and is filled by refreshContent() when the monitoring
  // node is shown in business mode. Choosing an entry opens its detail surface through a detached
  // coroutine.
  m_monitoring = new business::EnterpriseMonitoringWorkspace({}, nullptr, [this](const Json &entry) {
    async::runDetached(_openMonitoringEntry(entry));
  }, m_content);
  m_monitoring->setObjectName(QStringLiteral("inspection-monitoring"));
  content->addWidget(m_monitoring);
  // The layout is kept because refreshContent() later inserts the device area into it, at a place
  // that is found from m_nodeSection.
  m_contentLayout = content;
  m_nodeSection = new QFrame(m_content);
  m_nodeSection->setObjectName(QStringLiteral("inspection-node-section"));
  auto *section = new QVBoxLayout(m_nodeSection);
  m_sectionTitle =
      inspectionLabel(m_nodeSection, QStringLiteral("inspection-node-section-title"), kit::TextRole::TitleMedium);
  m_sectionText = inspectionLabel(m_nodeSection, QStringLiteral("inspection-node-section-text"),
                                  kit::TextRole::BodyMedium, QStringLiteral("onSurfaceVariant"));
  section->addWidget(m_sectionTitle);
  section->addWidget(m_sectionText);
  content->addWidget(m_nodeSection);
  content->addStretch(1);

  m_aiNote = inspectionLabel(m_column, QStringLiteral("inspection-ai-note"), kit::TextRole::BodySmall,
                             QStringLiteral("onSurfaceVariant"));
  m_aiNote->setText(QStringLiteral("AI辅助自查 · 缺资料不等于违规"));
  column->addSpacing(12);
  column->addWidget(m_aiNote);
  column->addStretch(1);

  // This is the single route from the state to the widgets. Handlers on this page change the state
  // and rely on this signal, instead of updating widgets themselves.
  connect(m_state.get(), &InspectionWorkbenchState::changed, this, &EnvironmentalInspectionWorkbench::refresh);
  connect(m_state.get(), &InspectionWorkbenchState::message, this, [this](const QString &text) {
    if (m_state->isCurrent()) kit::showSnackBar(this, text);
  });
  // The state asks its yes or no questions through this function and awaits the answer, so the
  // dialog gets this page as its parent while the state itself handles no widget.
  m_state->setConfirm([this](QString title, QString text, QString confirmLabel) -> QCoro::Task<bool> {
    kit::ConfirmDialogOptions options;
    options.title = title;
    options.message = text;
    options.confirmLabel = confirmLabel;
    options.objectName = QStringLiteral("inspection-precise-confirm");
    return kit::showConfirmDialog(this, options);
  });
  // Resumed counts as foreground and any other lifecycle state as background.
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, this,
          [this](kit::AppLifecycle::State state) { m_state->setForeground(state == kit::AppLifecycle::State::Resumed); });
  relayout();
  refresh();
  // Loading starts last, when the changed signal is connected and every widget that refresh()
  // touches exists. Started earlier, a change reported during the first steps could be missed or
  // could reach null pointers.
  async::runDetached(m_state->_restoreAndLoad());
}

// Defined here, where InspectionWorkbenchState is a complete type, because destroying the
// unique_ptr that holds the state requires that.
EnvironmentalInspectionWorkbench::~EnvironmentalInspectionWorkbench() = default;

// Measures the whole page and not the content column, whose width is capped. A width exactly equal
// to the limit counts as wide.
bool EnvironmentalInspectionWorkbench::isWide() const { return width() >= kWideWidth; }

// Arranges the body for the current width. m_laidOut lets the first call through whatever
// m_wideApplied holds; after that the work is repeated only when the page changes between wide and
// narrow.
void EnvironmentalInspectionWorkbench::relayout() {
  const bool wide = isWide();
  if (m_laidOut && wide == m_wideApplied) return;
  m_laidOut = true;
  m_wideApplied = wide;
  // A widget can hold one layout at a time, so the old one must go before the new one is
  // installed. Deleting a layout leaves its widgets alive as children of m_body. On the first call
  // there is none, and deleting null does nothing.
  delete m_body->layout();
  const int padding = wide ? 24 : 14;
  m_column->layout()->setContentsMargins(padding, padding, padding, padding);
  if (wide) {
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::tokens::kSpace24);
    row->addWidget(m_panel, 0, Qt::AlignTop);
    row->addWidget(m_content, 1);
    // The selector is in no layout in this arrangement but is still a child of m_body, so it has
    // to be hidden or it would be painted over the other widgets. The narrow branch does the same
    // with the panel.
    m_selector->hide();
    m_panel->show();
  } else {
    auto *stack = new QVBoxLayout(m_body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kit::tokens::kSpace20);
    stack->addWidget(m_selector);
    stack->addWidget(m_content);
    m_panel->hide();
    m_selector->show();
  }
  const bool wideHeader = width() >= kHeaderWideWidth;
  m_refresh->setVisible(wideHeader);
  m_more->setVisible(!wideHeader);
  // Some visibility depends on the arrangement, such as the node title, which refreshContent()
  // shows in the wide form alone. A change of arrangement therefore needs a full refresh.
  refresh();
}

void EnvironmentalInspectionWorkbench::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  relayout();
  // The header has its own width limit, apart from the one for the body. relayout() returns early
  // while the body arrangement is unchanged, so the header buttons are updated here on every
  // resize.
  const bool wideHeader = width() >= kHeaderWideWidth;
  m_refresh->setVisible(wideHeader);
  m_report->setVisible(wideHeader && m_state->inputs().selfCheck);
  m_more->setVisible(!wideHeader);
}

// Copies the state into the header, notices and navigation, then passes on to refreshContent(). It
// may be called at any time after construction and as often as needed, since it derives everything
// from the present state.
void EnvironmentalInspectionWorkbench::refresh() {
  const InspectionWorkbenchState &state = *m_state;
  const bool current = state.isCurrent();
  m_root->setCurrentIndex(current ? 0 : 1);
  // With a changed identity the notice page is in front, and nothing further is read from the
  // state. The hidden working page keeps what it showed last.
  if (!current) return;
  const InspectionNode selected = state.node(state.selectedKey());
  // Two separate reasons block the content: access denied for the page as a whole, or no right to
  // view the selected node. Either one replaces the scope notice with the permission panel in the
  // content.
  const bool blocked = state.accessDenied() || !state.canViewNode(selected.key);
  const bool selfCheck = state.inputs().selfCheck;

  m_refresh->setEnabled(!state.loading());
  m_report->setVisible(selfCheck && width() >= kHeaderWideWidth);
  m_report->setEnabled(state.overview().has_value());
  // The limited scope takes precedence. An account with limited scope that also cannot manage gets
  // the first text, not both; the second text is for accounts with full scope that cannot manage.
  if (!blocked && state.inputs().limitedScope) {
    m_scopeNotice->setMessage(kit::Icon::Info,
                              QStringLiteral("当前账户仅查看岗位授权范围；查看全企业完整迎检请切换负责人账户。"), false);
    m_scopeNotice->show();
  } else if (!blocked && !state.inputs().canManage) {
    m_scopeNotice->setMessage(
        kit::Icon::Info,
        QStringLiteral("当前账户可查看授权范围内的资料与成果。发起核查或管理全企业迎检，请切换负责人账户。"), false);
    m_scopeNotice->show();
  } else {
    m_scopeNotice->hide();
  }
  m_saveNotice->setVisible(selfCheck && state.selectionSaveFailed());
  // A blocked page hides the load error, since the permission panel already tells the user what to
  // do and a retry would not change the rights.
  m_loadNotice->setVisible(state.loadFailed() && !blocked);
  m_reportNotice->setVisible(state.overview() && state.overview()->report.state == u"failed");
  // The busy bar is for the first load. During a reload the earlier overview stays readable, and
  // the disabled refresh button is the sign that loading is under way.
  m_progress->setVisible(state.loading() && !state.overview());

  m_navigationModel->setEntries(inspectionNavigationEntries(state));
  // Selecting in the dropdown comes back here through the changed signal. Comparing first avoids
  // setting a value the dropdown already has, while a choice made in the navigation panel is still
  // copied over.
  if (m_selector->value().toString() != state.selectedKey()) m_selector->setInitialValue(state.selectedKey());
  m_aiNote->setVisible(state.aiMode());
  refreshContent();
}

// Decides which sections the selected node shows. With access and an overview, the monitoring node
// shows the results section in AI mode and the monitoring workspace in business mode. Nodes other
// than monitoring, facilities and operations show the business section in place of that workspace.
void EnvironmentalInspectionWorkbench::refreshContent() {
  const InspectionWorkbenchState &state = *m_state;
  const QString key = state.selectedKey();
  const InspectionNode selected = state.node(key);
  const bool blocked = state.accessDenied() || !state.canViewNode(key);
  // These two nodes are built around devices. They leave out the materials, summary, results and
  // business sections, and show the device area instead.
  const bool facilitiesOrOperations = key == u"facilities" || key == u"operations";

  m_nodeTitle->setText(selected.title());
  // In the narrow arrangement the dropdown already carries the title of the selected node, so the
  // heading would repeat it.
  m_nodeTitle->setVisible(isWide());
  if (m_sitePlan) {
    // Kept in the page once opened, so it keeps its own state while other nodes are shown.
    m_sitePlan->setVisible(!blocked && state.layoutOpened() && key == u"layout");
  }
  m_permission->setVisible(blocked);
  m_permissionTitle->setText(selected.title());
  const bool open = !blocked;
  const std::optional<InspectionOverview> &overview = state.overview();
  // The report counts as busy here only with a stage label, because the text below is built around
  // that label.
  const bool reportBusy = overview && overview->report.busy() && !overview->report.stageLabel().isEmpty();
  m_reportStage->setVisible(open && !facilitiesOrOperations && reportBusy);
  if (reportBusy) {
    m_reportStage->setText(QStringLiteral("综合报告：%1。可先查看各环节结果。").arg(overview->report.stageLabel()));
  }
  m_permitEntry->setVisible(open && key == u"procedures" && static_cast<bool>(m_callbacks.openPermitCheck));
  m_mode->setVisible(open && state.inputs().selfCheck);
  m_mode->setSelected({state.aiMode() ? QStringLiteral("ai") : QStringLiteral("business")});
  m_materials->setVisible(open && overview && !facilitiesOrOperations);
  // The materials section gets the node whenever an overview exists, even while it is hidden. The
  // results and business sections are filled only when they are shown.
  if (overview) m_materials->present(selected);
  if (m_projectTimeline) m_projectTimeline->setVisible(open && key == u"procedures");
  m_summary->setVisible(open && !state.inputs().selfCheck && !facilitiesOrOperations);
  m_summary->present(selected);
  const bool results = open && overview && state.aiMode() && !facilitiesOrOperations;
  m_results->setVisible(results);
  if (results) m_results->present(selected);
  // The monitoring node is excluded because it has a workspace of its own. The results section and
  // the business section need opposite values of aiMode(), so they are not shown together.
  const bool business = open && overview && !state.aiMode() && !facilitiesOrOperations && key != u"monitoring";
  m_business->setVisible(business);
  if (business) m_business->present(selected);
  const bool monitoring = open && overview && !state.aiMode() && key == u"monitoring";
  m_monitoring->setVisible(monitoring);
  if (monitoring) m_monitoring->setEntries(inspectionMonitoringEntries(state.entryPage(key).matches()));
  // The outlets and devices of the facilities and operations nodes, made when first needed.
  const bool devices = open && facilitiesOrOperations;
  // Runs once, on the first visit to either device node. From then on m_devices is non-null,
  // holding either the board or the plain label for an empty list, and later calls change just its
  // visibility.
  if (devices && !m_devices) {
    if (m_callbacks.assetRuntimeItems.isEmpty()) {
      QLabel *none = inspectionLabel(m_content, QStringLiteral("inspection-devices-empty"), kit::TextRole::BodyMedium,
                                     QStringLiteral("onSurfaceVariant"));
      none->setText(QStringLiteral("暂无可查看的设备"));
      m_devices = none;
    } else {
      business::EnterpriseRuntimeBoard::Input input;
      input.enterpriseMode = false;
      input.showTrends = key == u"operations";
      input.inScrollingPage = true;
      input.assets = m_callbacks.assets;
      input.service = m_callbacks.workService;
      input.isCurrent = [this] { return m_state->isCurrent(); };
      // The handler keeps its own copy of the list, taken when the board is made, so requests are
      // built from the same assets that the board was given. QList shares its data, so the copy is
      // cheap.
      const QList<Json> assets = m_callbacks.assets;
      input.onOpenObject = [this, assets](const QString &id, const QList<Json> &items) {
        // The identity and the callback are checked when an object is opened, as the board can
        // outlive the identity it was created under.
        if (!m_state->isCurrent() || !m_callbacks.openLayoutObject) return;
        m_callbacks.openLayoutObject(inspectionLayoutObjectRequest(assets, id, items));
      };
      m_devices = new business::EnterpriseRuntimeBoard(std::move(input), m_content);
    }
    m_devices->setObjectName(QStringLiteral("inspection-devices"));
    // Inserting at the index of m_nodeSection puts the device area directly before it. If the
    // section were at index 9, the area would take 9 and the section would move to 10; appending
    // would place it after the stretch.
    m_contentLayout->insertWidget(m_contentLayout->indexOf(m_nodeSection), m_devices);
  }
  if (m_devices) m_devices->setVisible(devices);
  // Stands in for the other sections while they have nothing to show. On the procedures node
  // without an overview, all four flags are false and the loading or failure text appears; on a
  // device node the device area takes its place.
  m_nodeSection->setVisible(open && !results && !business && !monitoring && !devices);
  if (!overview) {
    m_sectionTitle->setText(QStringLiteral("业务资料"));
    m_sectionText->setText(state.loadFailed() ? QStringLiteral("资料尚未加载，请重试。")
                                              : QStringLiteral("正在读取当前范围的业务资料与原件…"));
  } else {
    m_sectionTitle->setText(state.aiMode() ? QStringLiteral("AI自查结果") : QStringLiteral("业务与证据"));
    QString text = QStringLiteral("核查状态：%1").arg(selected.stateLabel());
    if (!selected.stageLabel().isEmpty()) text += QStringLiteral(" · ") + selected.stageLabel();
    text += QStringLiteral("\n%1项业务条目 · %2份原件")
                .arg(InspectionWorkbenchState::countedFacts(selected))
                .arg(selected.materials.size());
    if (selected.error) text += u'\n' + *selected.error;
    m_sectionText->setText(text);
  }
}

// Opens the report on a surface of its own. Without a current identity or a loaded overview it
// ends at once, so callers need not check beforehand.
QCoro::Task<> EnvironmentalInspectionWorkbench::_showReport() {
  if (!m_state->isCurrent() || !m_state->overview()) co_return;
  QPointer<InspectionWorkbenchState> state(m_state.get());
  auto share = m_callbacks.shareReport;
  co_await business::openBusinessDetailSurface(this, [state, share]() -> QWidget * {
    // The builder holds a guarded pointer to the state and a copy of the share callback, but not
    // this page. If the state is gone when the builder runs, an empty widget is returned instead
    // of a page that refers to it.
    if (!state) return new QWidget;
    return new InspectionReportPage(*state, share, [](QByteArray bytes, QString name) {
      return files::savePublicFileBytesToPath(std::move(bytes), std::move(name));
    });
  });
}

// Takes the entry by value, so that it lives in the coroutine frame and stays valid after the
// handler that started it has returned.
QCoro::Task<> EnvironmentalInspectionWorkbench::_openMonitoringEntry(Json m) {
  if (!m_state->isCurrent()) co_return;
  const QString key = QStringLiteral("monitoring");
  // Finds the source entry that belongs to the displayed one. If there is none, an empty object
  // takes its place, and the attachments and note are then derived from that object, while the
  // detail itself still uses m.
  const std::optional<Json> source = inspectionMonitoringSource(m_state->entryPage(key).matches(), m);
  const Json entry = source.value_or(Json::object());
  const QList<ArchiveMaterial> attachments =
      inspectionFactAttachments(m_state->nodes(), m_state->node(key), entry);
  const QHash<QString, QString> names = inspectionObjectNames(m_callbacks.assetRuntimeItems);
  // Any kind other than "monitoring_plan" is treated as a report. The flag selects the object
  // name, the title and the detail widget together.
  const bool plan = json::toText(json::find(m, "kind")) == u"monitoring_plan";
  const QString note = inspectionMonitoringNote(entry);
  QPointer<EnvironmentalInspectionWorkbench> self(this);
  // The handler below needs the page before it exists. Both lambdas share this slot: the builder
  // fills it when it creates the page, and the guarded pointer inside turns null when the page is
  // destroyed.
  auto page = std::make_shared<QPointer<QWidget>>();
  // Opening an attachment first closes the plan or report page, then shows the file.
  auto open = [self, page](const ArchiveMaterial &material) {
    if (!self || !self->m_state->isCurrent()) return;
    // The slot is empty if the page was not built or has been destroyed, and then there is nothing
    // to close.
    if (*page) business::popBusinessPage(*page);
    if (self->m_callbacks.openMaterial) self->m_callbacks.openMaterial(material);
  };
  co_await business::openBusinessDetailSurface(this, [=]() -> QWidget * {
    auto *holder = new QWidget;
    holder->setObjectName(plan ? QStringLiteral("inspection-monitoring-plan") : QStringLiteral("inspection-monitoring-report"));
    holder->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(holder);
    auto *barLine = new QHBoxLayout(bar);
    barLine->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace6, kit::tokens::kSpace16,
                                kit::tokens::kSpace6);
    auto *back = new kit::Button(QString(), kit::ButtonVariant::Text, bar);
    back->setObjectName(QStringLiteral("inspection-monitoring-back"));
    back->setIcon(kit::lineIcon(kit::Icon::ArrowBack, kit::Theme::current().colors().onSurface, 20));
    back->setToolTip(kit::texts::back());
    back->setAccessibleName(kit::texts::back());
    // This self is the detail page and hides the outer one, which is the workbench. The guard
    // covers a click that arrives when the page is already gone.
    QPointer<QWidget> self(holder);
    QObject::connect(back, &QPushButton::clicked, holder, [self] {
      if (self) business::popBusinessPage(self);
    });
    barLine->addWidget(back);
    QLabel *title = inspectionLabel(bar, QStringLiteral("inspection-monitoring-title"), kit::TextRole::TitleLarge);
    title->setText(plan ? QStringLiteral("检测计划") : QStringLiteral("检测报告"));
    barLine->addWidget(title, 1);
    column->addWidget(bar);
    auto *scroll = new QScrollArea(holder);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, kit::tokens::kSpace16);
    // The two detail classes are different types, and the conditional operator needs a common one.
    // Casting the first to QWidget lets the second convert to it implicitly.
    QWidget *detail = plan ? static_cast<QWidget *>(new business::EnterpriseMonitoringPlanDetail(m, names))
                           : new business::EnterpriseMonitoringReportDetail(m, names, nullptr, note);
    bodyColumn->addWidget(detail);
    bodyColumn->addWidget(new InspectionAttachmentList(attachments, open));
    bodyColumn->addStretch(1);
    // The body is handed over after its layout has been filled, and the scroll area becomes its
    // owner, which is why it was created without a parent.
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    *page = holder;
    return holder;
  });
}

// Lets the user pick the materials for one node and stores the result in the state. The node is
// taken by value, since its key is still needed after the picker has closed.
QCoro::Task<> EnvironmentalInspectionWorkbench::_chooseFiles(InspectionNode node) {
  // The context id is copied at the start and compared with the present one in stillCurrent, so a
  // picker opened for one context can tell that the page has moved to another.
  const QString contextId = m_state->inputs().contextId;
  QPointer<EnvironmentalInspectionWorkbench> self(this);
  // True while this page is shown, current and on the context the chooser was opened for.
  auto stillCurrent = [self, contextId] {
    return self && self->isVisible() && self->m_state->isCurrent() && self->m_state->inputs().contextId == contextId;
  };
  archive::InspectionArchivePickerOptions options;
  options.contextId = contextId;
  options.isCurrent = stillCurrent;
  // The picker opens with the materials now in effect for the node, so the user edits the existing
  // choice instead of starting from nothing.
  options.initialSelection = m_state->effectiveMaterials(node);
  options.maxSelection = 100;
  options.title = node.title() + QStringLiteral("核查资料");
  const std::optional<QList<ArchiveMaterial>> chosen = co_await business::pickArchiveMaterialsInSurface(
      this, m_state->inputs().repository, m_state->inputs().account, std::move(options), m_callbacks.openMaterial);
  // No value means that no choice was made, and the stored selection stays as it is. An empty list
  // is a value, so it gets past this test and is stored as the new selection.
  if (!chosen) co_return;
  self->m_state->setChosenMaterials(node.key, *chosen);
}

}  // namespace veltro::inspection
