/*
 * Builds and runs the archive page, with materials, processing tasks and results in one column and
 * an assistant panel beside or below it. Clicks go to the EnvironmentalArchiveWorkspaceState,
 * whose changed signal calls refresh(); that sets texts and visibility and turns the state's data
 * into ArchiveRowEntry rows for five models. Row clicks come back through onRowAction() as a key
 * and an action, which it matches to an entry and a request. The models must exist before the
 * frame is built, and the three functions that fill the sections need a loaded overview.
 */
#include "archive/screens/environmental_archive_workspace_screen.h"


#include "files/screens/files_routes.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "account/providers/auth_provider.h"
#include "files/screens/managed_file_actions.h"
#include "shell/screens/shell_routes.h"
#include "archive/services/environmental_archive_repository.h"
#include "files/services/file_service.h"
#include "archive/widgets/archive_rows.h"
#include "kit/app_inline_search.h"
#include "kit/app_lifecycle.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/confirm_dialog.h"
#include "kit/model_row_view.h"
#include "kit/navigator.h"
#include "kit/progress_ring.h"
#include "kit/retry_row.h"
#include "foundation/text/shared_texts.h"
#include "kit/route.h"
#include "kit/segmented_button.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

VELTRO_DECLARE_LOG_AREA(lcArchivePage)
VELTRO_LOG_AREA(lcArchivePage, "ArchivePage")

namespace veltro::archive {

namespace {

using Kind = ArchiveRowEntry::Kind;

// The Ignored horizontal policy keeps a long text from asking for its full line width, so the
// label takes what the layout gives it and wraps. The content area has no horizontal scroll bar,
// and a label that insisted on its width would run past the edge.
QLabel *mutedLabel(const QString &text, const QString &key, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(key);
  label->setWordWrap(true);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setMinimumWidth(kit::tokens::kEnvironmentalArchiveWorkspaceLabelMinWidth);
  kit::setTextStyle(label, kit::TextRole::BodyMedium);
  kit::setTextColor(label, QStringLiteral("onSurfaceVariant"));
  return label;
}

kit::Button *textButton(const QString &text, const QString &key, const QString &tooltip, QWidget *parent) {
  auto *button = new kit::Button(text, kit::ButtonVariant::Text, parent);
  button->setObjectName(key);
  if (!tooltip.isEmpty()) button->setToolTip(tooltip);
  return button;
}

kit::ModelRowView *rowView(ArchiveRowModel *model, const QString &key, ArchiveRowHandler handler, QWidget *parent) {
  auto *view = new kit::ModelRowView(model, parent);
  view->setObjectName(key);
  // Construction and filling are separate: the factory picks the widget by the entry's kind, the
  // updater presents the entry at the index it is given. Both capture the raw model pointer, so
  // the model has to live as long as the view uses them. The updater's unchecked cast holds
  // because the factory makes nothing but ArchiveRowWidget.
  view->setRowFactory([model, handler](const QModelIndex &index, QWidget *rowParent) -> QWidget * {
    return new ArchiveRowWidget(model->entry(index.row()).kind, handler, rowParent);
  });
  view->setRowUpdater([model](QWidget *row, const QModelIndex &index) {
    static_cast<ArchiveRowWidget *>(row)->present(model->entry(index.row()));
  });
  return view;
}

QString directoryStripText(const ArchiveDirectoryTask &task, bool canRetry) {
  // A task that is neither completed nor failed gets its stage label. canRetry changes just the
  // advice after a failure: those who may reorganize are pointed to the retry button, others to a
  // member with the permission.
  if (task.isCompleted()) return task.completionSummary();
  if (task.isFailed()) {
    return task.failureSummary() + QLatin1Char(' ') +
           (canRetry ? QStringLiteral("点击“重试”重新整理目录。")
                     : QStringLiteral("当前身份无法整理目录，请联系有权限的成员处理。"));
  }
  return task.stageLabel();
}

}  // namespace

EnvironmentalArchiveWorkspaceScreen::EnvironmentalArchiveWorkspaceScreen(
    AppContext &context, std::shared_ptr<ApiEnvironmentalArchiveRepository> repository,
    EnvironmentalArchiveWorkspaceState::UploadOperation upload, QWidget *parent)
    : QWidget(parent), m_context(context), m_repository(std::move(repository)) {
  setObjectName(QStringLiteral("environmental-archive-workspace"));
  kit::setStyleRole(this, QStringLiteral("page"));
  m_state = new EnvironmentalArchiveWorkspaceState(context.auth(), context.activity(), *m_repository,
                                                   std::move(upload), this);
  // The models come before buildFrame(), which hands their pointers to the row views. The signals
  // are connected before attach(), so that what the state reports from there on reaches the page,
  // and the closing refresh() fills the widgets from what the state already holds.
  m_materialModel = new ArchiveRowModel(this);
  m_taskModel = new ArchiveRowModel(this);
  m_conclusionModel = new ArchiveRowModel(this);
  m_issueModel = new ArchiveRowModel(this);
  m_historyModel = new ArchiveRowModel(this);
  buildFrame();
  connect(m_state, &EnvironmentalArchiveWorkspaceState::changed, this, &EnvironmentalArchiveWorkspaceScreen::refresh);
  connect(m_state, &EnvironmentalArchiveWorkspaceState::searchTextReset, this,
          [this](const QString &text) { m_search->setText(text); });
  connect(m_state, &EnvironmentalArchiveWorkspaceState::notice, this,
          [this](const QString &text) { kit::showSnackBar(this, text); });
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, this,
          [this](kit::AppLifecycle::State state) {
            if (state == kit::AppLifecycle::State::Resumed) m_state->onResumed();
          });
  // Alt+Left as a shortcut: the lists under the focus take a plain key press of Left for themselves.
  auto *up = new QShortcut(QKeySequence(Qt::AltModifier | Qt::Key_Left), this);
  // Limits the shortcut to a focus within this page, so it does not act for other widgets of the
  // window.
  up->setContext(Qt::WidgetWithChildrenShortcut);
  connect(up, &QShortcut::activated, this, [this] { goBack(); });
  m_state->attach();
  refresh();
}

// m_state is also a child of this widget, but the base class deletes its children after the
// members of this class, m_repository among them, have been destroyed. Deleting it by hand puts it
// ahead of them.
EnvironmentalArchiveWorkspaceScreen::~EnvironmentalArchiveWorkspaceScreen() {
  // The state goes first: its requests resume into a dead guard, never into half-destroyed views.
  delete m_state;
  m_state = nullptr;
}

// Ends as soon as the page is pushed; nothing here waits for the page to be closed. If from is
// gone or has no navigator, the context's navigator is used, and without that one no page is
// created.
QCoro::Task<> EnvironmentalArchiveWorkspaceScreen::open(AppContext *context, QPointer<QWidget> from, QVariant) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  if (!navigator) co_return;
  auto repository = std::make_shared<ApiEnvironmentalArchiveRepository>(context->auth());
  // The upload entry opens the intelligent upload page and completes when it was closed.
  auto upload = [context, from]() -> QCoro::Task<> {
    return context->openScreen(QString::fromUtf16(files::routes::kIntelligentUpload), from);
  };
  auto *page = new EnvironmentalArchiveWorkspaceScreen(*context, repository, upload);
  navigator->push(page, kit::RouteSettings{QString::fromUtf16(kArchiveWorkspaceRoute), {}, {}, {}});
}

// ---- frame ----

void EnvironmentalArchiveWorkspaceScreen::buildFrame() {
  // Creates the widgets once and leaves it to refresh() to decide which of them show. The order of
  // the addWidget() calls on column is the order from top to bottom.
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  m_bar = new shell::VeltroAppBar(this);
  m_bar->setTitle(QStringLiteral("环保档案"));
  m_assistantToggle = new kit::Button(QStringLiteral("档案助手"), kit::ButtonVariant::Text, m_bar);
  m_assistantToggle->setObjectName(QStringLiteral("archive-work-collapse"));
  m_assistantToggle->setMinimumHeight(kit::tokens::kButtonLargeHeight);
  connect(m_assistantToggle, &QPushButton::clicked, this,
          [this] { m_state->setAssistantCollapsed(!m_state->assistantCollapsed()); });
  m_dialogue = textButton(QStringLiteral("业务交流"), QStringLiteral("archive-open-dialogue"),
                          QStringLiteral("展开业务交流"), m_bar);
  connect(m_dialogue, &QPushButton::clicked, this, [this] {
    async::runDetached(lcArchivePage,
                       m_context.openScreen(shell::routes::kBusinessDialogue, this, m_state->_archiveDialogueArguments()));
  });
  m_upload = textButton(QStringLiteral("＋ 上传"), QStringLiteral("archive-upload"), QStringLiteral("上传资料"), m_bar);
  connect(m_upload, &QPushButton::clicked, this,
          [this] { async::runDetached(lcArchivePage, m_state->_openUpload()); });
  // Text buttons side by side, not the bar's icon circles.
  auto *actions = new QWidget(m_bar);
  actions->setObjectName(QStringLiteral("archive-app-bar-actions"));
  auto *actionLine = new QHBoxLayout(actions);
  actionLine->setContentsMargins(0, 0, 0, 0);
  actionLine->setSpacing(kit::tokens::kSpace4);
  for (QWidget *button : {static_cast<QWidget *>(m_assistantToggle), static_cast<QWidget *>(m_dialogue),
                          static_cast<QWidget *>(m_upload)}) {
    button->setParent(actions);
    actionLine->addWidget(button);
  }
  m_bar->setActions({actions});
  root->addWidget(m_bar);

  auto *split = new QWidget(this);
  // A plain QBoxLayout, because refreshSplit() turns its direction with the width of the page.
  m_split = new QBoxLayout(QBoxLayout::LeftToRight, split);
  m_split->setContentsMargins(0, 0, 0, 0);
  m_split->setSpacing(0);
  root->addWidget(split, 1);

  m_scroll = new QScrollArea(split);
  m_scroll->setObjectName(QStringLiteral("archive-content-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *host = new QWidget(m_scroll);
  auto *centre = new QHBoxLayout(host);
  centre->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                             kit::tokens::kSpace24);
  auto *body = new QWidget(host);
  body->setObjectName(QStringLiteral("archive-body"));
  body->setMaximumWidth(kBodyMaxWidth);
  centre->addWidget(body, 1);
  m_scroll->setWidget(host);
  m_split->addWidget(m_scroll, 1);

  m_panel = new QFrame(split);
  m_panel->setObjectName(QStringLiteral("archive-inline-work"));
  kit::setStyleRole(m_panel, QStringLiteral("card"));
  auto *panelColumn = new QVBoxLayout(m_panel);
  panelColumn->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                                  kit::tokens::kSpace12);
  auto *panelTitle = new QLabel(QStringLiteral("档案助手"), m_panel);
  kit::setTextStyle(panelTitle, kit::TextRole::TitleMedium);
  panelColumn->addWidget(panelTitle);
  m_panelGoal = mutedLabel(QString(), QStringLiteral("archive-inline-work-goal"), m_panel);
  m_panelGoal->setTextInteractionFlags(Qt::TextSelectableByMouse);
  panelColumn->addWidget(m_panelGoal);
  // The work session screen in archive mode, when the composition root provides it; the goal
  // label stands in without it.
  m_workPanel = m_context.createPage(QString::fromUtf16(kArchiveWorkPanelPage), m_panel);
  // The title and the goal label are hidden, not deleted, because refresh() goes on writing to
  // m_panelGoal in both cases. Without the page the stretch keeps the goal label at the top.
  if (m_workPanel) {
    panelTitle->hide();
    m_panelGoal->hide();
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->addWidget(m_workPanel, 1);
  } else {
    panelColumn->addStretch(1);
  }
  m_split->addWidget(m_panel);

  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);

  // The application's own menu, as every other menu of the page.
  m_selector = new kit::AppPopupMenuButton(body);
  m_selector->setObjectName(QStringLiteral("environmental-archive-workspace-selector"));
  m_selector->setTooltip(QStringLiteral("切换档案工作区"));
  m_selector->setAccessibleName(QStringLiteral("档案工作区"));
  m_selectorLabel = new QLabel(m_selector);
  m_selectorLabel->setObjectName(QStringLiteral("environmental-archive-workspace-label"));
  m_selector->setChild(m_selectorLabel);
  m_selector->setMinimumHeight(kit::tokens::kEnvironmentalArchiveWorkspaceSelectorMinHeight);
  // The value of an item is its position in workspaceEntries(), not an id. The check mark goes to
  // the entry of the same organization; personal spaces are matched by isPersonal() on both sides.
  m_selector->setItemBuilder([this] {
    QList<kit::AppPopupMenuEntry> items;
    const account::OrganizationWorkspace selected = m_state->selectedWorkspace();
    const QList<account::OrganizationWorkspace> entries = m_state->workspaceEntries();
    for (int i = 0; i < entries.size(); ++i) {
      const account::OrganizationWorkspace &entry = entries.at(i);
      items << kit::AppPopupMenuEntry::checkedItem(
          i, entry.isSameOrganization(selected) || (entry.isPersonal() && selected.isPersonal()),
          EnvironmentalArchiveWorkspaceState::workspaceLabel(entry), std::nullopt,
          QStringLiteral("environmental-archive-workspace-") + entry.contextId());
    }
    return items;
  });
  connect(m_selector, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    // The entries are read anew, since the list may have changed while the menu was open, and the
    // position is tested against the present length: with three entries 0 to 2 are taken and 3 is
    // dropped.
    const QList<account::OrganizationWorkspace> entries = m_state->workspaceEntries();
    const int at = value.toInt();
    if (at >= 0 && at < entries.size()) async::runDetached(lcArchivePage, m_state->_selectWorkspace(entries.at(at)));
  });
  column->addWidget(m_selector, 0, Qt::AlignLeft);

  m_loadingBox = new QWidget(body);
  m_loadingBox->setObjectName(QStringLiteral("archive-loading"));
  m_loadingBox->setFixedHeight(kit::tokens::kEnvironmentalArchiveWorkspaceLoadingBoxHeight);
  auto *ringLine = new QHBoxLayout(m_loadingBox);
  ringLine->addWidget(new kit::ProgressRing(32, m_loadingBox), 0, Qt::AlignCenter);
  column->addWidget(m_loadingBox);

  m_sections = new kit::SegmentedButton(body);
  m_sections->setObjectName(QStringLiteral("environmental-archive-sections"));
  m_sections->setShowSelectedIcon(false);
  // The segment ids are the section numbers as text. The handler below turns them back with
  // toInt() and refresh() selects by QString::number(), so these ids and the comparisons with 0, 1
  // and 2 in refresh() must change together.
  m_sections->setSegments({{QStringLiteral("0"), QStringLiteral("资料"), {}, {}, true},
                           {QStringLiteral("1"), QStringLiteral("处理任务"), {}, {}, true},
                           {QStringLiteral("2"), QStringLiteral("结果"), {}, {}, true}});
  connect(m_sections, &kit::SegmentedButton::selectionChanged, this,
          [this](const QStringList &selected) { m_state->setSection(selected.value(0).toInt()); });
  column->addWidget(m_sections, 0, Qt::AlignLeft);

  m_search = new kit::AppInlineSearch(
      QStringLiteral("搜索文件、项目、设备、时间或结论"), [this](const QString &text) { m_state->setSearchText(text); },
      body);
  m_search->setObjectName(QStringLiteral("environmental_archive_search"));
  m_search->setOnSubmitted([this](const QString &) { async::runDetached(lcArchivePage, m_state->_search()); });
  m_search->setOnClear([this] { m_state->clearSearch(); });
  column->addWidget(m_search);

  // This card shows errors while content is on screen and leaves it to the state's retry() what to
  // repeat; the two cards below call _loadOverview() directly.
  m_errorCard = new kit::RetryRow(QStringLiteral("archive-error-card"), body);
  connect(m_errorCard, &kit::RetryRow::retryRequested, this, [this] { m_state->retry(); });
  column->addWidget(m_errorCard);
  // The first load's failure and the wait for an update both read the overview again.
  const auto messageCard = [&](const QString &key) {
    // key names the parts as well: archive-pending gives archive-pending-message,
    // archive-pending-action and archive-pending-title. The outer lambda captures by reference and
    // is used within this function alone; the inner one outlives the function and so captures just
    // this.
    auto *card = new kit::RetryRow({.band = key,
                                    .text = key + QStringLiteral("-message"),
                                    .retry = key + QStringLiteral("-action"),
                                    .title = key + QStringLiteral("-title")},
                                   body);
    connect(card, &kit::RetryRow::retryRequested, this,
            [this] { async::runDetached(lcArchivePage, m_state->_loadOverview()); });
    column->addWidget(card);
    return card;
  };
  m_loadErrorCard = messageCard(QStringLiteral("archive-load-error"));
  m_loadErrorCard->setRetryText(kit::texts::reload());
  m_pendingCard = messageCard(QStringLiteral("archive-pending"));

  m_searchProgress = new QProgressBar(body);
  m_searchProgress->setObjectName(QStringLiteral("archive-searching"));
  // Equal minimum and maximum make Qt draw a busy indicator instead of a percentage.
  m_searchProgress->setRange(0, 0);
  m_searchProgress->setTextVisible(false);
  m_searchProgress->setFixedHeight(kit::tokens::kLinearProgressSlimHeight);
  column->addWidget(m_searchProgress);

  // All three sections are built up front and switched by visibility, so refresh() can fill them
  // whichever one is selected.
  m_materials = buildMaterials(body);
  m_tasks = buildTasks(body);
  m_results = buildResults(body);
  column->addWidget(m_materials);
  column->addWidget(m_tasks);
  column->addWidget(m_results);
  column->addStretch(1);
}

// Directories, files and search results share one list here. refreshMaterials() fills it and shows
// the navigation line or the results title to match.
QWidget *EnvironmentalArchiveWorkspaceScreen::buildMaterials(QWidget *parent) {
  auto *box = new QWidget(parent);
  box->setObjectName(QStringLiteral("archive-materials"));
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);

  auto *chips = new QHBoxLayout;
  m_allFiles = new kit::Chip(kit::Chip::Kind::Choice, QStringLiteral("全部文件"), box);
  m_allFiles->setObjectName(QStringLiteral("archive-all-files"));
  m_byDirectory = new kit::Chip(kit::Chip::Kind::Choice, QStringLiteral("按业务目录"), box);
  m_byDirectory->setObjectName(QStringLiteral("archive-by-directory"));
  connect(m_allFiles, &QAbstractButton::clicked, this, [this] { m_state->chooseAllFiles(); });
  connect(m_byDirectory, &QAbstractButton::clicked, this, [this] { m_state->chooseBrowseByDirectory(); });
  chips->addWidget(m_allFiles);
  chips->addWidget(m_byDirectory);
  chips->addStretch(1);
  column->addLayout(chips);

  m_resultsTitle = new QLabel(box);
  m_resultsTitle->setObjectName(QStringLiteral("archive-results-title"));
  kit::setTextStyle(m_resultsTitle, kit::TextRole::TitleSmall);
  column->addWidget(m_resultsTitle);

  m_navigation = new QWidget(box);
  auto *nav = new QHBoxLayout(m_navigation);
  nav->setContentsMargins(0, 0, 0, 0);
  m_back = textButton(QStringLiteral("↑"), QStringLiteral("archive-directory-back"), QStringLiteral("返回上级"),
                      m_navigation);
  connect(m_back, &QPushButton::clicked, this, [this] { m_state->_leaveDirectoryLevel(); });
  nav->addWidget(m_back);
  m_crumbScroll = new QScrollArea(m_navigation);
  m_crumbScroll->setObjectName(QStringLiteral("archive-breadcrumb-scroll"));
  m_crumbScroll->setFrameShape(QFrame::NoFrame);
  m_crumbScroll->setWidgetResizable(true);
  // Both scroll bars are off, so a long path offers no bar to drag; refreshBreadcrumb() scrolls to
  // its end.
  m_crumbScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_crumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_crumbScroll->setFixedHeight(kit::tokens::kEnvironmentalArchiveWorkspaceCrumbScrollHeight);
  auto *crumbHost = new QWidget(m_crumbScroll);
  m_crumbs = new QHBoxLayout(crumbHost);
  m_crumbs->setContentsMargins(0, 0, 0, 0);
  m_crumbs->setSpacing(kit::tokens::kSpace2);
  m_crumbScroll->setWidget(crumbHost);
  nav->addWidget(m_crumbScroll, 1);
  m_count = mutedLabel(QString(), QStringLiteral("archive-directory-count"), m_navigation);
  // mutedLabel() prepares a label for long, wrapping text. The count stands next to a crumb area
  // with stretch 1, which would take the space from a label with the Ignored policy, so these
  // three lines undo that setup and keep the text on one line.
  m_count->setWordWrap(false);
  m_count->setMinimumWidth(0);
  m_count->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  nav->addWidget(m_count);
  m_checkTicked = textButton(QStringLiteral("检查所选"), QStringLiteral("archive-check-ticked"),
                             QStringLiteral("检查所选资料"), m_navigation);
  connect(m_checkTicked, &QPushButton::clicked, this, [this] {
    // One local set supplies both iterators; begin() and end() from two separate calls could
    // belong to two different sets. The ids come in the order of QSet, which is unspecified.
    const QSet<qint64> ticked = m_state->filesTickedForCheck();
    async::runDetached(lcArchivePage, m_state->_requestMaterialReview(QList<qint64>(ticked.begin(), ticked.end())));
  });
  nav->addWidget(m_checkTicked);
  m_reorganize = textButton(QStringLiteral("重新整理"), QStringLiteral("reorganize-archive-directory"),
                            QStringLiteral("重新整理目录"), m_navigation);
  // Shared by the button and by the retry of the directory task, so both hand over the same
  // question. The state gets it as a callback and may ask after the screen has gone; self is null
  // then and the answer is no.
  const auto reorganize = [this] {
    QPointer<EnvironmentalArchiveWorkspaceScreen> self(this);
    async::runDetached(lcArchivePage, m_state->_reorganizeDirectory([self]() -> QCoro::Task<bool> {
      if (!self) co_return false;
      co_return co_await kit::showConfirmDialog(
          self, {.title = QStringLiteral("重新整理目录"),
                 .message = QStringLiteral("AI将重新理解当前全部档案并优化逻辑目录，原始文件不会移动或删除。"),
                 .confirmLabel = QStringLiteral("开始整理"),
                 .objectName = QStringLiteral("archive-reorganize-confirm")});
    }));
  };
  connect(m_reorganize, &QPushButton::clicked, this, reorganize);
  nav->addWidget(m_reorganize);
  m_manager = textButton(QStringLiteral("选用"), QStringLiteral("environmental-archive-manager-primary"),
                         QStringLiteral("选用当前目录资料"), m_navigation);
  connect(m_manager, &QPushButton::clicked, this, [this] {
    if (const auto view = m_state->_selectedLogicalView())
      async::runDetached(lcArchivePage, m_state->_openArchiveManager(std::nullopt, *view));
  });
  nav->addWidget(m_manager);
  column->addWidget(m_navigation);

  // The directory task: its stage while it runs, its failure with "重试" when it failed.
  m_directoryTask = new kit::RetryRow(QStringLiteral("archive-directory-task"), box);
  connect(m_directoryTask, &kit::RetryRow::retryRequested, this, reorganize);
  column->addWidget(m_directoryTask);

  m_columns = new QWidget(box);
  m_columns->setObjectName(QStringLiteral("archive-columns"));
  auto *header = new QHBoxLayout(m_columns);
  header->setContentsMargins(kit::tokens::kSpace12 + kit::tokens::kSpace36 + kit::tokens::kSpace12, 0,
                             kit::tokens::kSpace8, 0);
  // The name takes the free width while size and time are fixed, so those two columns keep their
  // place at the right when the page grows.
  auto *name = mutedLabel(QStringLiteral("名称"), QStringLiteral("archive-column-name"), m_columns);
  header->addWidget(name, 1);
  auto *size = mutedLabel(QStringLiteral("大小"), QStringLiteral("archive-column-size"), m_columns);
  size->setFixedWidth(kit::tokens::kEnvironmentalArchiveWorkspaceSizeWidth);
  size->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  header->addWidget(size);
  header->addSpacing(20);
  auto *time = mutedLabel(QStringLiteral("修改时间"), QStringLiteral("archive-column-time"), m_columns);
  time->setFixedWidth(kit::tokens::kEnvironmentalArchiveWorkspaceTimeWidth);
  time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  header->addWidget(time);
  header->addSpacing(96);
  column->addWidget(m_columns);

  // Directories and files come by the thousand: painted rows, not a widget per row.
  m_rows = new ArchiveFileList(m_materialModel,
                               [this](const QString &key, const QString &action) { onRowAction(key, action); }, box);
  m_rows->setObjectName(QStringLiteral("archive-material-rows"));
  m_rows->setAccessibleName(QStringLiteral("资料"));
  column->addWidget(m_rows);
  m_filesLoading = mutedLabel(QString(), QStringLiteral("archive-files-loading"), box);
  column->addWidget(m_filesLoading);
  m_empty = mutedLabel(QString(), QStringLiteral("archive-materials-empty"), box);
  column->addWidget(m_empty);
  m_loadMore = textButton(QStringLiteral("加载更多文件"), QStringLiteral("archive-load-more"), {}, box);
  connect(m_loadMore, &QPushButton::clicked, this,
          [this] { async::runDetached(lcArchivePage, m_state->_loadMoreFiles()); });
  column->addWidget(m_loadMore, 0, Qt::AlignHCenter);
  return box;
}

QWidget *EnvironmentalArchiveWorkspaceScreen::buildTasks(QWidget *parent) {
  auto *box = new QWidget(parent);
  box->setObjectName(QStringLiteral("archive-tasks"));
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  // One handler serves the three lists. It can tell their rows apart by key alone, because the
  // keys carry different prefixes.
  const auto handler = [this](const QString &key, const QString &action) { onRowAction(key, action); };
  const auto title = [box](const QString &key) {
    auto *label = new QLabel(box);
    label->setObjectName(key);
    kit::setTextStyle(label, kit::TextRole::TitleSmall);
    return label;
  };
  m_taskStrip = mutedLabel(QString(), QStringLiteral("archive-tasks-directory"), box);
  column->addWidget(m_taskStrip);
  m_currentTitle = title(QStringLiteral("archive-tasks-current-title"));
  column->addWidget(m_currentTitle);
  column->addWidget(rowView(m_taskModel, QStringLiteral("archive-task-rows"), handler, box));
  auto *issueHeader = new QHBoxLayout;
  m_issuesTitle = title(QStringLiteral("archive-issues-title"));
  issueHeader->addWidget(m_issuesTitle, 1);
  m_issuesToggle = textButton(QString(), QStringLiteral("archive-issues-toggle"), {}, box);
  connect(m_issuesToggle, &QPushButton::clicked, this,
          [this] { m_state->setIssuesExpanded(!m_state->issuesExpanded()); });
  issueHeader->addWidget(m_issuesToggle);
  column->addLayout(issueHeader);
  column->addWidget(rowView(m_issueModel, QStringLiteral("archive-issue-rows"), handler, box));
  m_issuesMore = textButton(QStringLiteral("加载更多问题"), QStringLiteral("archive-issues-more"), {}, box);
  connect(m_issuesMore, &QPushButton::clicked, this,
          [this] { async::runDetached(lcArchivePage, m_state->_loadMoreIssues()); });
  column->addWidget(m_issuesMore, 0, Qt::AlignHCenter);
  m_historyTitle = title(QStringLiteral("archive-tasks-history-title"));
  column->addWidget(m_historyTitle);
  column->addWidget(rowView(m_historyModel, QStringLiteral("archive-history-rows"), handler, box));
  m_tasksEmpty = mutedLabel(QStringLiteral("暂无处理任务"), QStringLiteral("archive-tasks-empty"), box);
  m_tasksEmpty->setAlignment(Qt::AlignCenter);
  column->addWidget(m_tasksEmpty);
  return box;
}

QWidget *EnvironmentalArchiveWorkspaceScreen::buildResults(QWidget *parent) {
  auto *box = new QWidget(parent);
  box->setObjectName(QStringLiteral("archive-results"));
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  auto *history = new kit::Button(QStringLiteral("查看历史问答与成果"), kit::ButtonVariant::Outlined, box);
  history->setObjectName(QStringLiteral("environmental-archive-history"));
  connect(history, &QPushButton::clicked, this, [this] {
    // The counter lives in the screen and the state knows nothing of it, so refresh() is called by
    // hand: with the assistant already open the state might report no change. A step from 3 to 4
    // makes the request map differ from the last one, and the work panel gets it even when goal
    // and files are the same.
    ++m_workHistoryRequest;
    m_state->setAssistantCollapsed(false);
    refresh();
  });
  column->addWidget(history, 0, Qt::AlignLeft);
  auto *title = new QLabel(QStringLiteral("档案结论"), box);
  kit::setTextStyle(title, kit::TextRole::TitleSmall);
  column->addWidget(title);
  column->addWidget(rowView(m_conclusionModel, QStringLiteral("archive-conclusion-rows"),
                            [this](const QString &key, const QString &action) { onRowAction(key, action); }, box));
  m_conclusionsEmpty = mutedLabel(QStringLiteral("暂无档案结论，可选择资料开始档案任务"),
                                  QStringLiteral("archive-conclusions-empty"), box);
  column->addWidget(m_conclusionsEmpty);
  return box;
}

// ---- following the state ----

void EnvironmentalArchiveWorkspaceScreen::refresh() {
  // Derives the whole page afresh from the state and keeps no record of what changed. It runs on
  // the changed signal, from showEvent(), from the history button and at the end of the
  // constructor. The null test covers a call after the destructor has removed the state.
  if (!m_state) return;
  const EnvironmentalArchiveWorkspaceState &s = *m_state;
  const bool write = s._canWriteArchive();
  m_assistantToggle->setText(s.assistantCollapsed() ? QStringLiteral("档案助手") : QStringLiteral("收起助手"));
  m_dialogue->setEnabled(write);
  m_upload->setEnabled(write && !s.switchingWorkspace() && !s.uploading());
  refreshSelector();

  // First load, its failure and content exclude each other. Without an overview, loading wins over
  // an old error: the ring shows and no error card does. Once there is an overview, a reload or an
  // error leaves it on screen, and the error goes to m_errorCard instead of m_loadErrorCard.
  const bool firstLoad = s.loading() && !s.overview();
  const bool loadFailed = !firstLoad && s.errorText() && !s.overview();
  const bool content = !firstLoad && !loadFailed;
  const int section = s.section();
  m_loadingBox->setVisible(firstLoad);
  m_loadErrorCard->showError(loadFailed ? *s.errorText() : QString(), QStringLiteral("档案暂时无法加载"));
  m_sections->setVisible(content);
  m_sections->setSelected({QString::number(section)});
  m_search->setVisible(content && section == EnvironmentalArchiveWorkspaceState::kSectionMaterials);
  m_errorCard->showError(content ? s.errorText().value_or(QString()) : QString());
  m_searchProgress->setVisible(content && section == 0 && s.searching());
  // With a snapshot shown, tasks and results give way to the pending card, which carries the error
  // text or, without one, a note that the update is under way. Section 0, the materials, is exempt
  // and goes on showing its list.
  const bool waiting = content && section != 0 && s.snapshotShown();
  m_pendingCard->showNotice(waiting ? s.errorText().value_or(QStringLiteral("正在更新档案信息")) : QString(),
                            QStringLiteral("档案信息待更新"));
  m_materials->setVisible(content && section == 0 && s.overview());
  m_tasks->setVisible(content && !waiting && section == 1 && s.overview());
  m_results->setVisible(content && !waiting && section == 2 && s.overview());
  // The three functions dereference the overview, so they stand behind this test. They run for
  // hidden sections too, which lets a switch of section find its rows ready. Without an overview
  // the models are emptied, or entryOf() would still find rows of data that is gone.
  if (s.overview()) {
    refreshMaterials();
    refreshTasks();
    refreshResults();
  } else {
    m_materialModel->setEntries({});
    m_taskModel->setEntries({});
    m_issueModel->setEntries({});
    m_historyModel->setEntries({});
    m_conclusionModel->setEntries({});
  }

  m_panel->setVisible(!s.assistantCollapsed());
  m_panelGoal->setText(s.dialogueGoal().value_or(QStringLiteral("选择资料后可在这里询问档案助手。")));
  if (m_workPanel) {
    // The work panel is created by name, so data reaches it as a property holding a map. The text
    // on the source page and directory goes along when there is a dialogue goal and is left empty
    // otherwise.
    QVariantList ids;
    for (qint64 id : s.dialogueFileIds()) ids << id;
    QStringList directory = s.breadcrumbLabels();
    const QString context = QStringLiteral("来源页面：环保档案") +
                            (directory.isEmpty() ? QString() : QStringLiteral("\n当前目录：") + directory.join(QStringLiteral(" / ")));
    const QVariantMap request{{QStringLiteral("prompt"), s.dialogueGoal().value_or(QString())},
                              {QStringLiteral("context"), s.dialogueGoal() ? context : QString()},
                              {QStringLiteral("fileIds"), ids},
                              {QStringLiteral("historyRequest"), m_workHistoryRequest}};
    // refresh() also runs for changes that have nothing to do with the request; the comparison
    // keeps setProperty() to real differences.
    if (m_workPanel->property("workRequest").toMap() != request) m_workPanel->setProperty("workRequest", request);
  }
  // The constructor calls refresh() before open() has pushed the page, so there may be no route
  // yet; the refresh() from showEvent() makes up for it.
  if (kit::Route *route = kit::Route::of(this)) {
    // In the materials section with a directory open, popping is refused and the handler goes to
    // _leaveDirectoryLevel() instead. In the other sections an open directory does not hold the
    // page back.
    route->setCanPop(s.directoryPath().isEmpty() || section != 0);
    route->setPopRefusedHandler([self = QPointer(this)] {
      if (self && self->m_state) self->m_state->_leaveDirectoryLevel();
    });
  }
}

void EnvironmentalArchiveWorkspaceScreen::refreshSelector() {
  const EnvironmentalArchiveWorkspaceState &s = *m_state;
  const account::OrganizationWorkspace selected = s.selectedWorkspace();
  const QString label = EnvironmentalArchiveWorkspaceState::workspaceLabel(selected);
  // During a switch the label gets a leading mark and the menu is off, so no second workspace can
  // be picked from it before the first switch has ended. The accessible description takes the
  // label without the marks.
  m_selectorLabel->setText((s.switchingWorkspace() ? QStringLiteral("… ") : QString()) + label + QStringLiteral(" ▾"));
  m_selector->setAccessibleDescription(label);
  m_selector->setMenuEnabled(!s.switchingWorkspace());
}

void EnvironmentalArchiveWorkspaceScreen::refreshBreadcrumb() {
  // The root is put in front of the state's labels, so crumb 0 is the root and crumb i the i-th
  // level below it. With two levels open there are crumbs 0 to 2; crumb 2, where the user is, is
  // disabled and semi-bold.
  const QStringList labels = QStringList{QStringLiteral("业务目录")} + m_state->breadcrumbLabels();
  // Without this return, any refresh() would rebuild the crumbs and scroll the line back to its
  // end.
  if (labels == m_crumbLabels) return;
  m_crumbLabels = labels;
  // takeAt() hands over the layout item but leaves its widget alone, so both are deleted. The
  // stretch at the end has no widget, and deleting null does nothing.
  while (QLayoutItem *item = m_crumbs->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  QWidget *host = m_crumbScroll->widget();
  // A crumb may take the line's width less 16, held between 72 and 260: a line of 200 gives 184,
  // one of 60 gives 72 and one of 900 gives 260. The text is elided to 24 less, so 160 in the
  // first case, while tooltip and accessible name keep the full label.
  const int maxWidth = std::clamp(m_crumbScroll->width() - 16, 72, 260);
  for (int i = 0; i < labels.size(); ++i) {
    if (i > 0) m_crumbs->addWidget(new QLabel(QStringLiteral("›"), host));
    const bool last = i == labels.size() - 1;
    auto *crumb = new kit::Button(QString(), kit::ButtonVariant::Text, host);
    crumb->setObjectName(QStringLiteral("archive-breadcrumb-%1").arg(i));
    crumb->setText(crumb->fontMetrics().elidedText(labels.at(i), Qt::ElideRight, maxWidth - 24));
    crumb->setAccessibleName(labels.at(i));
    crumb->setToolTip(labels.at(i));
    crumb->setMaximumWidth(maxWidth);
    crumb->setEnabled(!last);
    if (last) {
      QFont font = crumb->font();
      font.setWeight(QFont::DemiBold);
      crumb->setFont(font);
    }
    connect(crumb, &QPushButton::clicked, this, [this, i] { m_state->chooseCrumb(i); });
    m_crumbs->addWidget(crumb);
  }
  m_crumbs->addStretch(1);
  // The newest crumb stays in view.
  QTimer::singleShot(0, m_crumbScroll, [scroll = m_crumbScroll] {
    // Read when the timer fires, because the bar's maximum is out of date until the layout has
    // taken in the new crumbs. The scroll area is the timer's context, so the call is dropped if
    // it is deleted first.
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
  });
}

void EnvironmentalArchiveWorkspaceScreen::refreshMaterials() {
  // Called by refresh() and resizeEvent(), both after a test for the overview; the directory task
  // below is read from it without another test.
  const EnvironmentalArchiveWorkspaceState &s = *m_state;
  const bool write = s._canReorganizeDirectory();
  // Search results need a text that is more than spaces and a page of files. While there is no
  // page, directory mode keeps its directories in view. Once results replace them, the directory
  // chip stays selected, since the chips follow browseByDirectory() alone.
  const bool searchResults = !s.searchText().trimmed().isEmpty() && s.filePage();
  const bool byDirectory = s.browseByDirectory() && !searchResults;
  m_allFiles->setSelected(!s.browseByDirectory());
  m_byDirectory->setSelected(s.browseByDirectory());
  const bool insideDirectory = !s.directoryPath().isEmpty();
  const std::optional<ArchiveDirectoryTask> &task = s.overview()->directoryTask;
  const bool taskActive = task && task->isActive();

  QList<ArchiveRowEntry> rows;
  QList<ArchiveMaterial> files;
  // Directory rows are appended before file rows and so stand above them. Outside directory mode
  // the files come from filePage(); without a page the list is empty and counts as loading further
  // down.
  if (byDirectory) {
    for (const ArchiveLogicalView &view : s.listedDirectories()) {
      ArchiveRowEntry row;
      row.key = QStringLiteral("archive-directory-") + view.viewId;
      row.kind = Kind::directory;
      row.title = view.title;
      row.view = view;
      rows.append(row);
    }
    files = s.listedFiles();
  } else if (s.filePage()) {
    files = s.filePage()->items;
  }
  for (const ArchiveMaterial &material : files) {
    ArchiveRowEntry row;
    row.key = QStringLiteral("archive-file-%1").arg(material.fileId);
    row.kind = Kind::material;
    row.title = material.displayName;
    row.material = material;
    // Both are offered in directory mode to those who may reorganize. A running review request
    // takes checkable away but leaves tickable, so files can still be ticked meanwhile.
    row.tickable = byDirectory && write;
    row.ticked = s.filesTickedForCheck().contains(material.fileId);
    row.checkable = byDirectory && write && !s.requestingReview();
    rows.append(row);
  }
  m_materialModel->setRows(rows);

  m_resultsTitle->setVisible(!byDirectory);
  if (!byDirectory) {
    m_resultsTitle->setText((searchResults ? QStringLiteral("搜索结果") : QStringLiteral("全部文件")) +
                            (s.filePage() ? QStringLiteral("  %1").arg(s.filePage()->total) : QString()));
  }
  m_navigation->setVisible(byDirectory || insideDirectory);
  refreshBreadcrumb();
  m_back->setVisible(insideDirectory);
  // Inside a directory the label gives that directory's count; otherwise, also when
  // currentDirectory() has nothing, it gives the number of top-level directories.
  if (const auto current = s.currentDirectory(); current && insideDirectory) {
    m_count->setText(QStringLiteral("%1份").arg(current->count));
  } else {
    m_count->setText(QStringLiteral("%1个目录").arg(s.topLevelViews().size()));
  }
  m_count->setVisible(byDirectory);
  // Reorganizing is offered at the top level and m_manager inside a directory, so the two buttons
  // do not show together.
  m_reorganize->setVisible(byDirectory && !insideDirectory);
  m_reorganize->setEnabled(write && !taskActive && !s.reorganizing());
  m_reorganize->setText(taskActive || s.reorganizing() ? QStringLiteral("整理中") : QStringLiteral("重新整理"));
  m_manager->setVisible(insideDirectory);
  m_manager->setEnabled(!s.switchingWorkspace());
  m_checkTicked->setVisible(byDirectory && !s.filesTickedForCheck().isEmpty());
  m_checkTicked->setEnabled(write && !s.requestingReview());

  // The strip is for a running or failed task in directory mode; a completed one clears it here,
  // while refreshTasks() still shows its summary. A failure appears as an error, a running task as
  // a notice.
  const bool showStrip = byDirectory && task && (taskActive || task->isFailed());
  if (!showStrip) {
    m_directoryTask->clear();
  } else if (task->isFailed()) {
    m_directoryTask->showError(directoryStripText(*task, write));
  } else {
    m_directoryTask->showNotice(directoryStripText(*task, write));
  }
  // Retry asks for the reorganization again, so it takes both a failure and the permission;
  // without the permission the text already sends the user to someone who has it.
  m_directoryTask->retryButton()->setVisible(showStrip && task->isFailed() && write);

  // The panel's width is taken off when it stands beside the content, and the rest is held to
  // kBodyMaxWidth before the scroll bar's width comes off. The figure is computed from the page,
  // because the size of m_columns itself is settled by a later layout pass.
  const int panel = width() >= kSplitWidth && !s.assistantCollapsed() ? kPanelWidth : 0;
  const int available = std::min(width() - panel, kBodyMaxWidth + 32) - 32 - m_scroll->verticalScrollBar()->sizeHint().width();
  m_columns->setVisible(available >= ArchiveRowWidget::kWideWidth && !rows.isEmpty());
  // In directory mode loading means that a search runs inside a directory with no files so far, in
  // the other mode that there is no page yet. It holds back the empty text below, so the user is
  // not told that there is nothing while an answer is due.
  const bool loadingFiles = (byDirectory && insideDirectory && s.searching() && files.isEmpty()) ||
                            (!byDirectory && !s.filePage());
  m_filesLoading->setVisible(loadingFiles);
  m_filesLoading->setText(byDirectory ? QStringLiteral("正在加载资料") : QStringLiteral("正在加载文件"));
  QString empty;
  if (rows.isEmpty() && !loadingFiles) {
    if (byDirectory) {
      empty = QStringLiteral("尚未整理业务目录，已上传文件可在“全部文件”查看。");
    } else {
      empty = s.searchText().trimmed().isEmpty() ? QStringLiteral("暂无文件，可直接上传使用，无需先整理目录。")
                                                 : QStringLiteral("没有找到相关资料");
    }
  }
  m_empty->setText(empty);
  m_empty->setVisible(!empty.isEmpty());
  const bool more = !byDirectory && s.filePage() && s.filePage()->hasMore;
  m_loadMore->setVisible(more);
  m_loadMore->setEnabled(!s.loadingMoreFiles());
  m_loadMore->setText(s.loadingMoreFiles() ? QStringLiteral("正在加载") : QStringLiteral("加载更多文件"));
}

void EnvironmentalArchiveWorkspaceScreen::refreshTasks() {
  const EnvironmentalArchiveWorkspaceState &s = *m_state;
  // The group is part of the key, so a task listed under both headings gets two keys: task 7
  // becomes archive-task-current-7 and archive-task-history-7. entryOf() stops at the first match
  // across the models, and equal keys would let one row answer for the other. The bare id goes
  // into row.id for onRowAction().
  const auto taskRow = [&](const ArchiveProcessingTask &task, const QString &group) {
    ArchiveRowEntry row;
    row.key = QStringLiteral("archive-task-") + group + QLatin1Char('-') + task.taskId;
    row.kind = Kind::task;
    row.id = task.taskId;
    row.title = task.title.isEmpty() ? QStringLiteral("资料处理") : task.title;
    row.subtitle = EnvironmentalArchiveWorkspaceState::taskStatusText(task);
    row.detail = s.taskRecoveryDetail(task);
    row.busy = task.state == ArchiveProcessingState::processing || task.state == ArchiveProcessingState::uploading ||
               task.state == ArchiveProcessingState::recovering;
    // While a retry is being submitted the button stays in place but is disabled, so this row
    // cannot submit it a second time.
    if (s.taskHasRetry(task)) {
      const bool retrying = s.tasksBeingRetried().contains(task.taskId);
      row.buttons.append({QStringLiteral("retry"),
                          retrying ? QStringLiteral("提交中") : EnvironmentalArchiveWorkspaceState::taskActionLabel(task),
                          !retrying});
    }
    return row;
  };
  QList<ArchiveRowEntry> current;
  for (const ArchiveProcessingTask &task : s.currentTasks()) current.append(taskRow(task, QStringLiteral("current")));
  QList<ArchiveRowEntry> history;
  for (const ArchiveProcessingTask &task : s.historyTasks()) history.append(taskRow(task, QStringLiteral("history")));
  m_taskModel->setEntries(current);
  m_historyModel->setEntries(history);

  const QList<ArchiveIssue> issues = s.visibleIssues();
  const bool canDecide = s._canReorganizeDirectory();
  const bool canWrite = s._canWriteArchive();
  QList<ArchiveRowEntry> issueRows;
  for (const ArchiveIssue &issue : issues) {
    // Collapsed, the list ends after two rows, before a third is built. That is why the toggle
    // below appears from three issues on, or when more can be loaded. With 5 issues loaded, none
    // left to load and no openIssueTotal(), 2 rows show and the toggle reads 5.
    if (!s.issuesExpanded() && issueRows.size() == 2) break;
    const bool updating = s.issuesBeingUpdated().contains(issue.issueId);
    ArchiveRowEntry row;
    row.key = QStringLiteral("archive-issue-") + issue.issueId;
    row.kind = Kind::issue;
    row.id = issue.issueId;
    row.title = issue.displayTitle();
    row.subtitle = issue.displayFileName();
    row.detail = QStringLiteral("问题：") + issue.displayDetail();
    QStringList notes;
    // Without a review the issue gets its impact and at most one button, and that takes a file id
    // above 0. Missing integrity offers the repair to those who may write; other types, and the
    // same type without that permission, offer the handling entry. The type is compared trimmed
    // and in lower case, so INTEGRITY_MISSING matches too.
    if (!issue.review) {
      notes.append(QStringLiteral("影响：") + issue.displayImpact());
      if (issue.fileId.value_or(0) > 0) {
        if (issue.issueType.trimmed().toLower() == u"integrity_missing" && canWrite) {
          row.buttons.append({QStringLiteral("repair"), updating ? QStringLiteral("正在校验") : QStringLiteral("重新校验"),
                              !updating});
        } else {
          row.buttons.append({QStringLiteral("open"), QStringLiteral("打开处理入口"), true});
        }
      }
    } else {
      const QString state = issue.reviewState();
      // Staleness is tested before the review state, because a conclusion about changed material
      // is out of date whatever its state says. States other than the two named read as a problem
      // found.
      notes.append(issue.isStale()                    ? QStringLiteral("资料已变化，旧结论待更新")
                   : state == u"unreadable"           ? QStringLiteral("未能检查")
                   : state == u"needs_verification" ? QStringLiteral("待核实")
                                                      : QStringLiteral("已发现问题"));
      notes.append(QStringLiteral("建议：") + issue.reviewSuggestion());
      const QList<ArchiveEvidenceAnchor> anchors = issue.reviewEvidence();
      // The index in the action is the link back to the anchor: for evidence-1, onRowAction() cuts
      // off the nine characters of the prefix and takes the second entry of reviewEvidence(). An
      // anchor without an excerpt gets a button but no note, so the notes can be fewer than the
      // buttons.
      for (qsizetype i = 0; i < anchors.size(); ++i) {
        if (!anchors.at(i).excerpt.isEmpty()) notes.append(QStringLiteral("依据：") + anchors.at(i).excerpt);
        row.buttons.append({QStringLiteral("evidence-%1").arg(i),
                            anchors.at(i).label + QStringLiteral(" · ") + anchors.at(i).locator.displayPosition(), true});
      }
      // Resolving and dismissing ask for the permission to reorganize the directory, not for the
      // write permission that the repair above needs.
      if (canDecide) {
        row.buttons.append({QStringLiteral("resolve"), QStringLiteral("标记已处理"), !updating});
        row.buttons.append({QStringLiteral("dismiss"), QStringLiteral("暂不处理"), !updating});
      }
    }
    row.note = notes.join(QLatin1Char('\n'));
    issueRows.append(row);
  }
  m_issueModel->setEntries(issueRows);
  // The total from the state comes first, and the number of loaded issues stands in without it, so
  // the title is not tied to the rows shown.
  const qint64 total = s.openIssueTotal().value_or(issues.size());
  const bool showIssues = !issues.isEmpty() || s.moreIssuesAvailable();
  m_issuesTitle->setVisible(showIssues);
  m_issuesTitle->setText(QStringLiteral("资料问题  %1").arg(total));
  const bool toggle = issues.size() >= 3 || s.moreIssuesAvailable();
  m_issuesToggle->setVisible(showIssues && toggle);
  m_issuesToggle->setText(s.issuesExpanded() ? QStringLiteral("收起")
                                             : (s.moreIssuesAvailable() ? QStringLiteral("展开") : QStringLiteral("展开全部")) +
                                                   QStringLiteral(" (%1个)").arg(total));
  m_issuesMore->setVisible(s.issuesExpanded() && s.moreIssuesAvailable());
  m_issuesMore->setEnabled(!s.loadingMoreIssues());
  // The same button serves for the next page and, after a page error, for another try; a click
  // calls _loadMoreIssues() either way.
  m_issuesMore->setText(s.loadingMoreIssues() ? QStringLiteral("正在加载")
                        : s.issuePageError()  ? QStringLiteral("重试加载问题")
                                              : QStringLiteral("加载更多问题"));

  m_currentTitle->setVisible(!current.isEmpty());
  m_currentTitle->setText(QStringLiteral("进行中与待处理  %1").arg(current.size()));
  m_historyTitle->setVisible(!history.isEmpty());
  m_historyTitle->setText(QStringLiteral("历史任务  %1").arg(history.size()));
  const std::optional<ArchiveDirectoryTask> &task = s.overview()->directoryTask;
  // A task without a status counts as no task. The empty text below needs tasks, history, issues
  // and this strip all to be missing.
  const bool strip = task && !task->status.isEmpty();
  m_taskStrip->setVisible(strip);
  if (strip) m_taskStrip->setText(directoryStripText(*task, s._canReorganizeDirectory()));
  m_tasksEmpty->setVisible(current.isEmpty() && history.isEmpty() && !showIssues && !strip);
}

void EnvironmentalArchiveWorkspaceScreen::refreshResults() {
  // Conclusions are identified by position: key and id both hold the index, and onRowAction()
  // reads the same index from the overview. The rows must therefore keep the order of
  // overview()->conclusions; sorting or filtering here would make a click open the evidence of
  // another one.
  QList<ArchiveRowEntry> rows;
  const QList<ArchiveConclusion> &conclusions = m_state->overview()->conclusions;
  for (qsizetype i = 0; i < conclusions.size(); ++i) {
    const ArchiveConclusion &conclusion = conclusions.at(i);
    ArchiveRowEntry row;
    row.key = QStringLiteral("archive-conclusion-%1").arg(i);
    row.kind = Kind::conclusion;
    row.id = QString::number(i);
    row.title = conclusion.title;
    row.subtitle = conclusion.summary;
    if (!conclusion.fileName.isEmpty()) row.note = QStringLiteral("依据：") + conclusion.fileName;
    const bool opening = m_state->evidenceFilesOpening().contains(conclusion.fileId.value_or(0));
    row.buttons.append({QStringLiteral("evidence"), opening ? QStringLiteral("正在打开…") : QStringLiteral("查看依据"),
                        !opening});
    rows.append(row);
  }
  m_conclusionModel->setEntries(rows);
  m_conclusionsEmpty->setVisible(rows.isEmpty());
}

void EnvironmentalArchiveWorkspaceScreen::refreshSplit() {
  // From kSplitWidth on, the panel is a column of exactly kPanelWidth beside the content. Below
  // that it lies under the content with its height capped at 44 per cent of the page, 440 at a
  // height of 1000, unless the floor is larger. Both branches set minimum and maximum, because
  // limits left from the other layout would stay in force, and an old maximum width would keep the
  // panel narrow.
  const bool wide = width() >= kSplitWidth;
  m_split->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  if (wide) {
    m_panel->setMinimumSize(kPanelWidth, 0);
    m_panel->setMaximumSize(kPanelWidth, QWIDGETSIZE_MAX);
  } else {
    m_panel->setMinimumSize(0, 0);
    m_panel->setMaximumSize(
        QWIDGETSIZE_MAX, std::max(kit::tokens::kEnvironmentalArchiveWorkspacePanelMaxSizeFloor, int(height() * 0.44)));
  }
}

void EnvironmentalArchiveWorkspaceScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  refreshSplit();
  // The column heads in the materials depend on the page's width, so they are worked out again. A
  // resize can come before the overview has loaded, and refreshMaterials() dereferences it, hence
  // the test.
  if (m_state && m_state->overview()) refreshMaterials();
}

void EnvironmentalArchiveWorkspaceScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  refreshSplit();
  refresh();
}

void EnvironmentalArchiveWorkspaceScreen::goBack() {
  // False from handleBack() ends the step here and leaves the page open; true passes it on to the
  // navigator. Escape and Alt+Left both come this way.
  if (!m_state->handleBack()) return;
  if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->maybePop();
}

void EnvironmentalArchiveWorkspaceScreen::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F5) {
    async::runDetached(lcArchivePage, m_state->_loadOverview());
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    goBack();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- row actions ----

const ArchiveRowEntry *EnvironmentalArchiveWorkspaceScreen::entryOf(const QString &key) const {
  // The first model that knows the key wins, so keys must differ across all five. The pointer
  // leads into the model and holds until its rows are replaced; null means that the row has gone.
  for (const ArchiveRowModel *model : {m_materialModel, m_taskModel, m_issueModel, m_historyModel, m_conclusionModel}) {
    const int row = model->rowOf(key);
    if (row >= 0) return &model->entry(row);
  }
  return nullptr;
}

void EnvironmentalArchiveWorkspaceScreen::onRowAction(const QString &key, const QString &action) {
  const ArchiveRowEntry *found = entryOf(key);
  if (!found) return;
  // A copy, because a call below can change the state at once, and its changed signal then
  // replaces the rows while the entry is still in use. toggleTicked(), for one, is a plain call
  // and not a detached task.
  const ArchiveRowEntry entry = *found;
  switch (entry.kind) {
    case Kind::directory:
      m_state->_openDirectory(entry.view);
      return;
    case Kind::material:
      if (action == u"open") {
        async::runDetached(lcArchivePage,
                           openMaterial(entry.material,
                                        entry.material.evidence.isEmpty()
                                            ? std::nullopt
                                            : std::optional(entry.material.evidence.first().locator)));
      } else if (action == u"download") {
        async::runDetached(lcArchivePage, downloadMaterial(entry.material));
      } else if (action == u"ask") {
        async::runDetached(lcArchivePage, m_state->_openArchiveManager(entry.material, std::nullopt));
      } else if (action == u"check") {
        async::runDetached(lcArchivePage, m_state->_requestMaterialReview({entry.material.fileId}));
      } else if (action == u"tick") {
        m_state->toggleTicked(entry.material.fileId);
      }
      return;
    case Kind::task:
      // The row holds just the id, and the task is looked up in the present overview. If it has
      // left the overview since the row was built, the click does nothing. The action is not
      // looked at, since refreshTasks() gives a task row no button but retry.
      for (const ArchiveProcessingTask &task : m_state->overview()->processingTasks) {
        if (task.taskId == entry.id) {
          async::runDetached(lcArchivePage, m_state->_retry(task));
          return;
        }
      }
      return;
    case Kind::issue:
      // Looked up by id in visibleIssues(), the list the rows were made from, so the request works
      // on the issue as it is now. The loop ends with the first match, whether or not the action
      // was known.
      for (const ArchiveIssue &issue : m_state->visibleIssues()) {
        if (issue.issueId != entry.id) continue;
        if (action == u"repair") {
          async::runDetached(lcArchivePage, m_state->_repairIntegrityIssue(issue));
        } else if (action == u"resolve" || action == u"dismiss") {
          // The action is passed on as it stands, so the button ids resolve and dismiss set in
          // refreshTasks() are also the values the state receives.
          async::runDetached(lcArchivePage, m_state->_updateReviewIssue(issue, action));
        } else if (action == u"open") {
          async::runDetached(lcArchivePage,
                             m_state->_openArchiveManager(
                                 issue.material(), std::nullopt, QStringLiteral("处理") + issue.displayTitle(),
                                 {QStringLiteral("需要处理：") + issue.displayTitle() + QStringLiteral("；") +
                                  issue.displayDetail()},
                                 {issue.fileId.value_or(0), issue.relatedFileId.value_or(0)}));
        } else if (action.startsWith(u"evidence-")) {
          const QList<ArchiveEvidenceAnchor> anchors = issue.reviewEvidence();
          const qsizetype i = action.mid(9).toLongLong();
          // The review may have fewer anchors than when the button was drawn, so the index is
          // tested again. An anchor without a positive file id opens nothing.
          if (i < anchors.size() && anchors.at(i).locator.fileId > 0)
            openEvidence(anchors.at(i).locator.fileId, anchors.at(i).locator);
        }
        return;
      }
      return;
    case Kind::conclusion: {
      const ArchiveConclusion conclusion = m_state->overview()->conclusions.value(entry.id.toInt());
      // With a file, the first evidence, if there is one, sets the place to open. Without a file
      // there is nothing to preview, and the conclusion's title and summary go to the archive
      // manager to be checked there.
      if (conclusion.fileId.value_or(0) > 0) {
        openEvidence(*conclusion.fileId,
                     conclusion.evidence.isEmpty() ? std::nullopt : std::optional(conclusion.evidence.first()));
      } else {
        async::runDetached(lcArchivePage,
                           m_state->_openArchiveManager(std::nullopt, std::nullopt, {},
                                                        {QStringLiteral("需要核对：") + conclusion.title +
                                                         QStringLiteral("；") + conclusion.summary}));
      }
      return;
    }
  }
}

void EnvironmentalArchiveWorkspaceScreen::openEvidence(qint64 fileId, std::optional<EvidenceLocator> locator) {
  // The state is given the file id and a callback, and supplies the context id with which the
  // callback reads the file's record. The material made there carries nothing but the id, which
  // openMaterial() tests; the rest comes from the record passed as row.
  QPointer<EnvironmentalArchiveWorkspaceScreen> self(this);
  async::runDetached(lcArchivePage, m_state->_openEvidenceFile(fileId, [self, fileId, locator](QString contextId)
                                                                          -> QCoro::Task<> {
    if (!self) co_return;
    net::RequestScope scope;
    files::FileService service(self->m_context.auth(), scope);
    const files::FileListItem row = co_await service.getFileDetail(fileId, contextId);
    // The screen may have been closed during the request, so self is tested again before it is
    // used.
    if (!self) co_return;
    ArchiveMaterial material;
    material.fileId = fileId;
    co_await self->openMaterial(material, locator, row);
  }));
}

QCoro::Task<> EnvironmentalArchiveWorkspaceScreen::openMaterial(ArchiveMaterial material,
                                                               std::optional<EvidenceLocator> locator,
                                                               std::optional<files::FileListItem> row) {
  // A row, when given, takes the place of the list item made from the material. Without a positive
  // file id nothing is opened, not even when a row is there.
  if (material.fileId <= 0) co_return;
  files::ManagedFileActions::PreviewOptions options;
  if (locator) {
    files::PreviewEvidenceTarget target;
    target.pageNumber = locator->pageNumber;
    // A region that is not normalized is left out, and the target keeps its page, position and
    // excerpt. The rectangle is built from two corners: (0.1, 0.2) and (0.5, 0.6) give a width and
    // a height of 0.4.
    if (locator->ocrRegion && locator->ocrRegion->normalized) {
      const EvidenceOcrRegion &r = *locator->ocrRegion;
      target.normalizedRegion = QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
    }
    target.displayPosition = locator->displayPosition();
    target.excerpt = locator->excerpt;
    // An absent status compares unequal to a filled optional, so the flag is set for this one
    // status alone.
    target.unverifiedOcr = locator->locationStatus == std::optional<QString>(QStringLiteral("unverified_ocr"));
    options.evidence = target;
  }
  const QString contextId = m_context.auth().currentIdentityContextId().value_or(QString()).trimmed();
  co_await files::ManagedFileActions::openPreview(m_context, this, row ? *row : material.fileListItem(), contextId,
                                                  m_context.auth().sessionToken(), std::move(options));
}

QCoro::Task<> EnvironmentalArchiveWorkspaceScreen::downloadMaterial(ArchiveMaterial material) {
  // The material is taken by value, so the coroutine keeps its own copy while the row that started
  // the download may be replaced. Without a context the id is passed as an empty string.
  const QString contextId = m_state->_contextId().value_or(QString());
  co_await files::ManagedFileActions::downloadFile(m_context, this, material.fileListItem(), contextId,
                                                   m_context.auth().sessionToken());
}

}  // namespace veltro::archive
