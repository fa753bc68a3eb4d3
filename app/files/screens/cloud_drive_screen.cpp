/*
 * Builds the cloud drive page and keeps it in step with a CloudDriveState, which holds the
 * folders, files, path, search and progress that the page shows. Each `changed` signal of the
 * state runs render(), which turns the state into row entries for the list model and sets the
 * controls, the progress bar and the placeholder views. Input goes the other way: simple steps
 * call the state directly, while operations that need a name, a target folder or a confirmation
 * run as detached coroutines that ask first and then await the state. Those coroutines outlive the
 * click that began them, so they keep copies of the row's item and test a QPointer to the page
 * after a question before they touch members again.
 */
#include "files/screens/cloud_drive_screen.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "account/providers/auth_provider.h"
#include "files/screens/files_routes.h"
#include "files/screens/managed_file_actions.h"
#include "files/utils/file_texts.h"
#include "files/widgets/file_list_panel.h"
#include "files/widgets/file_row_delegate.h"
#include "files/screens/transfer_center_button.h"
#include "kit/app_inline_search.h"
#include "kit/app_lifecycle.h"
#include "kit/app_menu.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/confirm_dialog.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/list_view.h"
#include "kit/navigator.h"
#include "kit/progress_ring.h"
#include "kit/route.h"
#include "kit/snack_bar.h"
#include "kit/state_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"
#include "kit/file_dialogs.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include "foundation/text/shared_texts.h"

// Passed to every runDetached() call of this page, so the detached operations share one log area.
VELTRO_DECLARE_LOG_AREA(lcCloudDrivePage)
VELTRO_LOG_AREA(lcCloudDrivePage, "CloudDrivePage")

namespace veltro::files {

namespace rows = file_rows;

namespace {

// Takes the first time that is present, in the order updated, file date, created. The test is for
// presence, not for content: an updatedAt that holds an empty text still wins over the other two.
// With none of them the result is an empty text, which rows() leaves out of the narrow subtitle.
QString shownTime(const CloudFileItem &file) {
  const std::optional<QString> time = file.updatedAt ? file.updatedAt : (file.fileDate ? file.fileDate : file.createdAt);
  return time ? _compactCloudDate(*time) : QString();
}

// The rows of the folder chooser.
struct ChooserRow {
  QString key;
  QString title;
  QString subtitle;
  // 0 stands for the drive's root. Folder rows carry their own id, and this is the value the
  // chooser sheet hands back.
  qint64 id = 0;
  friend bool operator==(const ChooserRow &, const ChooserRow &) = default;
};

class ChooserModel : public kit::KeyedListModel<ChooserRow> {
 public:
  // Rows are identified by key and not by position, so a key from an activation can still be
  // looked up after the filter has changed the list.
  ChooserModel(QObject *parent) : kit::KeyedListModel<ChooserRow>([](const ChooserRow &r) { return r.key; }, parent) {}
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override {
    // checkIndex also rejects an index of another model, one past the last row and one with a
    // parent, so entry() is asked for an existing row.
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const ChooserRow &row = entry(index.row());
    switch (role) {
      case Qt::DisplayRole:
        return row.title;
      case rows::SubtitleRole:
        return row.subtitle;
      case rows::LeadingRole:
        return static_cast<int>(rows::Leading::folder);
      case rows::TrailingRole:
        return static_cast<int>(rows::Trailing::none);
      // Roles that this model does not answer itself go to the base model. The same holds for
      // CloudDriveRowModel below.
      default:
        return kit::KeyedListModel<ChooserRow>::data(index, role);
    }
  }
};

}  // namespace

// The first two marks exclude each other, and a conversation file takes precedence; the other two
// are added independently. A conversation file that is also an AI result and temporary gives three
// marks in this order: "对话文件", "AI 成果", "会话保留".
QStringList cloudFileMarkers(const CloudFileItem &file) {
  QStringList out;
  if (file.isConversationFile()) {
    out << QStringLiteral("对话文件");
  } else if (file.originatedFromConversation()) {
    out << QStringLiteral("来自对话");
  }
  if (file.isAiResult()) out << QStringLiteral("AI 成果");
  if (file.isTemporary()) out << QStringLiteral("会话保留");
  return out;
}

// ---- rows ----

CloudDriveRowModel::CloudDriveRowModel(QObject *parent)
    : kit::KeyedListModel<CloudDriveRow>([](const CloudDriveRow &row) { return row.key; }, parent) {}

QVariant CloudDriveRowModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const CloudDriveRow &row = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return row.title;
    case rows::SubtitleRole:
      return row.subtitle;
    case rows::LeadingRole:
      return static_cast<int>(row.folder ? rows::Leading::folder : rows::Leading::fileBadge);
    case rows::IconNameRole:
      return row.title;
    // The delegate draws nothing at the end of the row, because the row's menu or restore button
    // is a real widget that the panel places there.
    case rows::TrailingRole:
      return static_cast<int>(rows::Trailing::none);
    case rows::ColumnsRole:
      return row.columns;
    default:
      return kit::KeyedListModel<CloudDriveRow>::data(index, role);
  }
}

// Compares the texts that data() returns, so a row whose subtitle alone changed reports one role.
// `folder` needs no comparison: the key prefixes of folders and files differ, so two rows with the
// same key are of the same kind. A new shown field needs its line here as well as in data().
QList<int> CloudDriveRowModel::rolesChanged(const CloudDriveRow &before, const CloudDriveRow &after) const {
  QList<int> roles;
  if (before.title != after.title) roles << Qt::DisplayRole << Qt::ToolTipRole << rows::IconNameRole;
  if (before.subtitle != after.subtitle) roles << rows::SubtitleRole;
  if (before.columns != after.columns) roles << rows::ColumnsRole;
  // In Qt an empty role list on a data change means that every role may have changed. Naming
  // UserRole keeps a change of the hidden item apart from that.
  if (roles.isEmpty()) roles << Qt::UserRole;  // the item behind the row changed
  return roles;
}

// ---- the page ----

CloudDriveScreen::CloudDriveScreen(AppContext &context, bool startWithUpload, QWidget *parent)
    : QWidget(parent), m_context(context) {
  setObjectName(QStringLiteral("cloud-drive-screen"));
  // The state and the row model have to exist before buildFrame(), which hands the model to the
  // list panel and connects widgets to the state.
  m_state = new CloudDriveState(context.auth(), context.clock(), startWithUpload, this);
  m_rows = new CloudDriveRowModel(this);
  buildFrame();
  // Connected after buildFrame(), because render() touches nearly every widget created there.
  connect(m_state, &CloudDriveState::changed, this, &CloudDriveScreen::render);
  connect(m_state, &CloudDriveState::searchTextReset, this, [this](const QString &text) {
    // Silences the line edit while the state writes its own text into it. Otherwise the change
    // would come back through _onQueryChanged as if the user had typed it.
    const QSignalBlocker block(m_search->lineEdit());
    m_search->setText(text);
  });
  connect(m_state, &CloudDriveState::notice, this, [this](const QString &text, bool failure) {
    // A notice that arrives while the page is hidden is dropped; it is not kept for the next show.
    if (isVisible()) kit::showSnackBar(this, text, {.kind = failure ? kit::SnackBarKind::Error : kit::SnackBarKind::Success});
  });
  // The state can ask for the file picker too. It takes the same path as the upload button, so
  // both end in uploadFiles().
  connect(m_state, &CloudDriveState::uploadRequested, this,
          [this] { async::runDetached(lcCloudDrivePage, _pickAndUploadFiles()); });
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, this, [this](kit::AppLifecycle::State state) {
    // A hidden page ignores the return of the application to the foreground; its next showEvent
    // calls attach() instead.
    if (state == kit::AppLifecycle::State::Resumed && isVisible()) m_state->onResumed();
  });
  // Shows the initial state without waiting for a first `changed` signal.
  render();
}

CloudDriveScreen::~CloudDriveScreen() = default;

// Runs once, from the constructor. It creates the widgets and their connections; whatever depends
// on the state is set by render(), and whatever depends on the page's width by resizeEvent().
void CloudDriveScreen::buildFrame() {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  m_bar = new shell::VeltroAppBar(this);
  m_bar->setObjectName(QStringLiteral("cloud-drive-app-bar"));
  m_bar->setTitle(QStringLiteral("云盘"));
  m_upload = new kit::Button(QStringLiteral("上传文件"), kit::ButtonVariant::Filled, m_bar);
  m_upload->setObjectName(QStringLiteral("cloud-drive-upload"));
  connect(m_upload, &QPushButton::clicked, this, [this] { async::runDetached(lcCloudDrivePage, _pickAndUploadFiles()); });
  m_more = new kit::AppPopupMenuButton(m_bar);
  m_more->setObjectName(QStringLiteral("cloud-drive-more"));
  m_more->setTooltip(QStringLiteral("更多云盘操作"));
  // trash() is read when the builder runs, not when the page is built, so the entry that opens the
  // trash is missing while the trash is already open. Refresh is offered in both views.
  m_more->setItemBuilder([this] {
    QList<kit::AppPopupMenuEntry> entries{kit::AppPopupMenuEntry::item(
        QStringLiteral("refresh"), kit::texts::refresh(), kit::Icon::Refresh, QStringLiteral("cloud-drive-refresh"))};
    if (!m_state->trash()) {
      entries << kit::AppPopupMenuEntry::item(QStringLiteral("trash"), QStringLiteral("回收站"), std::nullopt,
                                              QStringLiteral("cloud-drive-trash"));
    }
    return entries;
  });
  connect(m_more, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    if (value.toString() == u"refresh") m_state->_refresh();
    if (value.toString() == u"trash") m_state->_openTrash();
  });
  // Side by side in one holder, not each in the bar's icon circle.
  auto *actions = new QWidget(m_bar);
  actions->setObjectName(QStringLiteral("cloud-drive-app-bar-actions"));
  auto *actionLine = new QHBoxLayout(actions);
  actionLine->setContentsMargins(0, 0, 0, 0);
  actionLine->setSpacing(kit::tokens::kSpace4);
  m_upload->setParent(actions);
  actionLine->addWidget(m_upload);
  // The button is added only when the application has the transfer centre screen registered, so
  // there is no button without a target.
  if (m_context.hasScreen(QString::fromUtf16(routes::kTransferCenter))) {
    actionLine->addWidget(new TransferCenterButton(m_context, false, QStringLiteral("传输与本地文件"), actions));
  }
  m_more->setParent(actions);
  actionLine->addWidget(m_more);
  m_bar->setActions({actions});
  // The bar creates its back button itself, so it is looked up by object name. If the bar has
  // none, the tooltip is skipped.
  if (auto *back = m_bar->findChild<QAbstractButton *>(QStringLiteral("app-bar-back"))) back->setToolTip(QStringLiteral("返回文件页"));
  root->addWidget(m_bar);

  m_body = new QWidget(this);
  m_body->setObjectName(QStringLiteral("cloud-drive-body"));
  m_body->setMaximumWidth(kBodyMaxWidth);
  auto *column = new QVBoxLayout(m_body);
  column->setSpacing(kit::tokens::kSpace8);
  m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // At most 1180 wide, centred: the room beyond goes to the sides.
  auto *centre = new QHBoxLayout();
  centre->addStretch(0);
  centre->addWidget(m_body, 1);
  centre->addStretch(0);
  root->addLayout(centre, 1);

  auto *nav = new QHBoxLayout();
  m_up = new kit::Button(QString(), kit::ButtonVariant::Icon, m_body);
  m_up->setObjectName(QStringLiteral("cloud-drive-up"));
  m_up->setIcon(kit::lineIcon(kit::Icon::ArrowBack, c.onSurface, 20));
  m_up->setToolTip(QStringLiteral("返回上一级"));
  m_up->setAccessibleName(QStringLiteral("返回上一级"));
  connect(m_up, &QPushButton::clicked, this, [this] {
    // _navigateUp() returns false when there is no level left to go up to, and then the page
    // itself is closed. Alt+Left in keyPressEvent() follows the same rule.
    if (!m_state->_navigateUp()) closePage();
  });
  nav->addWidget(m_up);
  m_crumbScroll = new QScrollArea(m_body);
  m_crumbScroll->setObjectName(QStringLiteral("file-manager-breadcrumb-scroll"));
  m_crumbScroll->setFrameShape(QFrame::NoFrame);
  m_crumbScroll->setWidgetResizable(true);
  m_crumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_crumbScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_crumbs = new QWidget(m_crumbScroll);
  m_crumbLine = new QHBoxLayout(m_crumbs);
  m_crumbLine->setContentsMargins(0, 0, 0, 0);
  m_crumbLine->setSpacing(kit::tokens::kSpace2);
  m_crumbScroll->setWidget(m_crumbs);
  // With both scroll bars off, the fixed height keeps a deep path on one line. renderBreadcrumb()
  // moves the strip to its far end.
  m_crumbScroll->setFixedHeight(kit::tokens::kButtonMinHeight + kit::tokens::kCloudDriveCrumbScrollHeightExtra);
  nav->addWidget(m_crumbScroll, 1);
  column->addLayout(nav);

  auto *searchRow = new QHBoxLayout();
  m_search = new kit::AppInlineSearch(QStringLiteral("搜索云盘文件"), [this](const QString &text) { m_state->_onQueryChanged(text); },
                                      m_body);
  m_search->setObjectName(QStringLiteral("cloud-drive-search"));
  // The submitted text is not passed on, because each change of the field has already reached the
  // state through _onQueryChanged.
  m_search->setOnSubmitted([this](const QString &) { m_state->submitSearch(); });
  m_search->setOnClear([this] { m_state->_clearSearch(); });
  searchRow->addWidget(m_search, 1);
  m_newFolder = new kit::Button(QStringLiteral("新建文件夹"), kit::ButtonVariant::Outlined, m_body);
  m_newFolder->setObjectName(QStringLiteral("cloud-drive-new-folder"));
  m_newFolder->setToolTip(QStringLiteral("新建文件夹"));
  connect(m_newFolder, &QPushButton::clicked, this, [this] { async::runDetached(lcCloudDrivePage, _createFolder()); });
  searchRow->addWidget(m_newFolder);
  column->addLayout(searchRow);

  auto *panel = new QFrame(m_body);
  panel->setObjectName(QStringLiteral("cloud-drive-panel"));
  panel->setProperty("kitRole", QStringLiteral("card"));
  auto *panelColumn = new QVBoxLayout(panel);
  panelColumn->setContentsMargins(kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4);
  panelColumn->setSpacing(0);
  m_progress = new QProgressBar(panel);
  m_progress->setObjectName(QStringLiteral("cloud-drive-progress"));
  // An equal minimum and maximum of 0 makes Qt show a busy bar without a value. render() switches
  // to a real range while an upload reports its progress.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  panelColumn->addWidget(m_progress);

  m_panel = new FileListPanel(QStringLiteral("cloud-drive"), m_rows, panel);
  m_list = m_panel->list();
  m_delegate = m_panel->delegate();
  m_columns = new QWidget;
  m_columns->setObjectName(QStringLiteral("cloud-drive-columns"));
  auto *columnLine = new QHBoxLayout(m_columns);
  // The right margin follows the list's rows (alignColumns), so the labels stand over the values.
  columnLine->setContentsMargins(kit::tokens::kSpace16 + kit::tokens::kCloudDriveColumnLineMarginExtra,
                                 kit::tokens::kSpace4, kit::tokens::kSpace16, kit::tokens::kSpace4);
  columnLine->setSpacing(0);
  // A width of 0 marks the name column, which takes the remaining room. The other widths are the
  // delegate's own constants, so labels and row values are laid out from the same numbers. The
  // size column is recognised below by its width, so kSizeColumn and kTimeColumn have to stay
  // different: with equal widths the time label would be right-aligned too and get a gap after it.
  for (const auto &[text, width, name] :
       QList<std::tuple<QString, int, const char *>>{{QStringLiteral("名称"), 0, "cloud-drive-column-name"},
                                                     {QStringLiteral("大小"), FileRowDelegate::kSizeColumn, "cloud-drive-column-size"},
                                                     {QStringLiteral("更新时间"), FileRowDelegate::kTimeColumn, "cloud-drive-column-time"}}) {
    auto *label = new QLabel(text, m_columns);
    label->setObjectName(QString::fromLatin1(name));
    label->setProperty("textRole", QStringLiteral("labelSmall"));
    if (width > 0) {
      label->setFixedWidth(width);
      label->setAlignment(width == FileRowDelegate::kSizeColumn ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
      columnLine->addWidget(label);
      if (width == FileRowDelegate::kSizeColumn) columnLine->addSpacing(FileRowDelegate::kColumnGap);
    } else {
      columnLine->addWidget(label, 1);
    }
  }
  // The header has to sit in the panel before the first render(), because alignColumns() maps
  // positions into the header's parent widget.
  m_panel->setHeader(m_columns);
  connect(m_panel->states(), &kit::StateView::retryRequested, this, [this] { m_state->_refresh(); });
  // render() names an action for the empty view only while a search is active, so the action
  // always means clearing that search.
  connect(m_panel->states(), &kit::StateView::emptyActionRequested, this, [this] { m_state->_clearSearch(); });
  m_list->setAccessibleName(QStringLiteral("云盘文件"));
  // The list offers no context menu of its own; row actions are reached through the row button and
  // the keys handled in eventFilter().
  m_list->setContextMenuPolicy(Qt::NoContextMenu);
  // F2 and Delete on the rows.
  m_list->installEventFilter(this);
  connect(m_list, &kit::ListView::rowActivated, this, &CloudDriveScreen::activate);
  // The row texts depend on wide(), so they have to be rebuilt when it changes. The zero timer
  // moves that out of the signal, which comes while the panel is still handling its own change of
  // size, and `this` as context drops the call if the page goes away first.
  connect(m_panel, &FileListPanel::wideChanged, this, [this] { QTimer::singleShot(0, this, [this] { render(); }); });
  // The viewport also changes its width when a scroll bar comes or goes, which shifts the time
  // column of the rows and not the header.
  connect(m_panel, &FileListPanel::viewportResized, this, [this] { alignColumns(); });
  panelColumn->addWidget(m_panel, 1);

  // The menu of the current row, one button that follows it.
  m_rowMenu = m_panel->rowMenu();
  // Gives an empty menu without a current row, in the trash and for a system folder. Folders have
  // no preview, download or copy. The first argument of each entry is the action id that
  // runRowAction() compares, so both places have to change together.
  m_rowMenu->setItemBuilder([this] {
    QList<kit::AppPopupMenuEntry> entries;
    const CloudDriveRow *row = currentRow();
    if (!row || m_state->trash()) return entries;
    if (row->folder) {
      if (row->folderItem.isSystem) return entries;
      entries << kit::AppPopupMenuEntry::item(QStringLiteral("rename"), QStringLiteral("重命名"), std::nullopt, QStringLiteral("cloud-menu-rename"))
              << kit::AppPopupMenuEntry::item(QStringLiteral("move"), QStringLiteral("移动"), std::nullopt, QStringLiteral("cloud-menu-move"))
              << kit::AppPopupMenuEntry::item(QStringLiteral("delete"), QStringLiteral("移入回收站"), std::nullopt, QStringLiteral("cloud-menu-delete"));
      return entries;
    }
    entries << kit::AppPopupMenuEntry::item(QStringLiteral("preview"), kit::texts::preview(), kit::Icon::Visibility,
                                            QStringLiteral("cloud-menu-preview"))
            << kit::AppPopupMenuEntry::item(QStringLiteral("download"), kit::texts::download(), std::nullopt,
                                            QStringLiteral("cloud-menu-download"))
            << kit::AppPopupMenuEntry::item(QStringLiteral("rename"), QStringLiteral("重命名"), std::nullopt,
                                            QStringLiteral("cloud-menu-rename"))
            << kit::AppPopupMenuEntry::item(QStringLiteral("move"), QStringLiteral("移动"), std::nullopt,
                                            QStringLiteral("cloud-menu-move"))
            << kit::AppPopupMenuEntry::item(QStringLiteral("copy"), kit::texts::copy(), std::nullopt,
                                            QStringLiteral("cloud-menu-copy"))
            << kit::AppPopupMenuEntry::item(QStringLiteral("delete"), QStringLiteral("移入回收站"), std::nullopt,
                                            QStringLiteral("cloud-menu-delete"));
    return entries;
  });
  connect(m_rowMenu, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) { runRowAction(value.toString()); });
  m_rowRestore = new kit::Button(kit::texts::restore(), kit::ButtonVariant::Text, m_list->viewport());
  m_rowRestore->setObjectName(QStringLiteral("cloud-drive-row-restore"));
  m_panel->addRowButton(m_rowRestore);
  // Chooses the one button for the current row: restore in the trash, the menu elsewhere, none for
  // a system folder or without a current row. The enabled state is set here too, from busy() at
  // that moment, so render() calls placeRowButtons() at its end.
  m_panel->setRowButtonChooser([this]() -> QWidget * {
    const CloudDriveRow *row = currentRow();
    if (!row || (row->folder && row->folderItem.isSystem)) return nullptr;
    m_rowMenu->setTooltip(row->folder ? QStringLiteral("文件夹操作") : QStringLiteral("文件操作"));
    m_rowMenu->setMenuEnabled(!m_state->busy());
    m_rowRestore->setEnabled(!m_state->busy());
    return m_state->trash() ? static_cast<QWidget *>(m_rowRestore) : static_cast<QWidget *>(m_rowMenu);
  });
  connect(m_rowRestore, &QPushButton::clicked, this, [this] { runRowAction(QStringLiteral("restore")); });

  connect(m_panel->loadMore(), &QPushButton::clicked, this,
          [this] { async::runDetached(lcCloudDrivePage, m_state->_loadMore()); });
  column->addWidget(panel, 1);
}

void CloudDriveScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Runs on every show, also when the page comes back after being hidden, so attach() has to bear
  // repeated calls.
  m_state->attach();
}

void CloudDriveScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // This width test concerns the page's margins and the short button text. Whether rows use
  // columns is decided separately by the panel's wide(). In the narrow form the button shows just
  // "＋", while its tooltip keeps the full name.
  const bool wideBody = width() >= kWideBody;
  m_body->layout()->setContentsMargins(wideBody ? kit::tokens::kSpace24 : kit::tokens::kSpace12, kit::tokens::kSpace8,
                                       wideBody ? kit::tokens::kSpace24 : kit::tokens::kSpace12, kit::tokens::kSpace12);
  m_newFolder->setText(wideBody ? QStringLiteral("新建文件夹") : QStringLiteral("＋"));
  m_panel->placeRowButtons();
}

// Folders come first, then files, each in the order the state gives. Folder rows leave subtitle
// and columns empty. The layout of the file texts depends on wide(), so the result is valid for
// the panel's present width only.
QList<CloudDriveRow> CloudDriveScreen::rows() const {
  QList<CloudDriveRow> out;
  for (const CloudFolderItem &folder : m_state->_visibleFolders()) {
    CloudDriveRow row;
    row.folder = true;
    // A folder with id 12 gets "cloud-folder-12". One without an id uses its system key instead,
    // so a system folder can still be told apart from the others. Keys must be unique, because
    // currentRow() and activate() find rows by them.
    row.key = QStringLiteral("cloud-folder-") + (folder.id ? QString::number(*folder.id) : folder.systemKey.value_or(QString()));
    row.title = folder.name;
    row.folderItem = folder;
    out << row;
  }
  for (const CloudFileItem &file : m_state->files()) {
    CloudDriveRow row;
    row.key = QStringLiteral("cloud-file-") + QString::number(file.id);
    row.title = file.name;
    row.fileItem = file;
    const QStringList markers = cloudFileMarkers(file);
    const QString size = fileSizeText(file.size);
    const QString time = shownTime(file);
    // In the wide form size and time stand in their own columns, and the subtitle holds the marks
    // and the folder name. In the narrow form there are no columns, so size and date move into the
    // subtitle before the marks and the folder name is left out.
    if (m_panel->wide()) {
      QStringList second = markers;
      if (file.folderName && !file.folderName->isEmpty()) second << *file.folderName;
      row.subtitle = second.join(QStringLiteral(" · "));
      row.columns = QStringList{size, time};
    } else {
      QStringList second;
      if (!size.isEmpty()) second << size;
      // Keeps the part before the first space, so the clock time is cut off where the text has a
      // date followed by a time. A text without a space stays whole.
      if (!time.isEmpty()) second << time.section(QLatin1Char(' '), 0, 0);
      second << markers;
      row.subtitle = second.join(QStringLiteral(" · "));
    }
    out << row;
  }
  return out;
}

// Sets the whole page from the state each time and keeps no record of what changed, so it may be
// called at any moment and repeatedly. New entries go in before the columns are aligned and the
// row button is placed, since both depend on the rows and on the scroll bar.
void CloudDriveScreen::render() {
  const CloudDriveState &s = *m_state;
  const bool busy = s.busy();
  const bool canAdd = s._canAdd();
  m_upload->setVisible(canAdd);
  m_upload->setEnabled(!busy);
  m_more->setMenuEnabled(!busy);
  // Hidden at the root of the drive, where there is no level above; shown in the trash even though
  // its folder path may be empty.
  m_up->setVisible(s.trash() || !s.folderPath().isEmpty());
  m_up->setEnabled(!busy);
  m_newFolder->setVisible(canAdd);
  m_newFolder->setEnabled(!busy);
  m_search->lineEdit()->setPlaceholderText(s.trash()                    ? QStringLiteral("搜索回收站")
                                           : !s.folderPath().isEmpty() ? QStringLiteral("搜索当前目录")
                                                                        : QStringLiteral("搜索云盘文件"));
  renderBreadcrumb();

  const QList<CloudDriveRow> entries = rows();
  m_rows->setEntries(entries);
  const bool anything = !entries.isEmpty();
  m_columns->setVisible(m_panel->wide());
  alignColumns();
  m_progress->setVisible(busy || s.refreshing());
  // An upload fills the bar by the bytes sent; anything else runs it without a value.
  if (const std::optional<double> sent = s.uploadProgress(); sent && busy) {
    const int percent = int(std::floor(*sent * 100));
    m_progress->setRange(0, 1000);
    m_progress->setValue(int(std::lround(*sent * 1000)));
    m_progress->setToolTip(QStringLiteral("正在上传 %1%").arg(percent));
    m_progress->setAccessibleName(QStringLiteral("正在上传 %1%").arg(percent));
  } else {
    // Goes back to the busy form and clears the texts, so that the percentage of a finished upload
    // does not stay on the bar.
    m_progress->setRange(0, 0);
    m_progress->setToolTip(QString());
    m_progress->setAccessibleName(QString());
  }
  kit::StateView &states = *m_panel->states();
  // A search text of blanks alone does not count as a search.
  const bool searching = !s.searchText().trimmed().isEmpty();
  // With rows on the page, loading and errors are shown beside them and the rows stay. Without
  // rows the views exclude each other, and an error goes before loading, so a failed load is still
  // visible when a new one is running.
  if (anything) {
    states.showContent();
    states.setRefreshing(s.loading());
    if (s.errorText()) {
      states.showContentError(*s.errorText());
    } else {
      states.clearContentError();
    }
  } else if (s.errorText()) {
    states.showError(*s.errorText());
  } else if (s.loading()) {
    states.showLoading();
  } else {
    // In the trash the text is the same with or without a search; only the icon and the action to
    // clear the search follow `searching`.
    states.showEmpty(s.trash() ? QStringLiteral("回收站为空")
                               : (searching ? QStringLiteral("未找到相关内容") : QStringLiteral("暂无文件")),
                     searching ? kit::Icon::Search : kit::Icon::FolderShared,
                     searching ? kit::texts::clearSearch() : QString());
  }
  // Footer: the load-more button.
  const bool more = s.hasMore() || s.loadingMore();
  // With 50 files loaded of 120 the button reads "继续加载（50/120）". When the total is not above the
  // number loaded, the plain text is used, since the count would say nothing useful.
  m_panel->showLoadMore(
      !s.loading() && anything && more, !s.loadingMore() && !s.refreshing(), s.loadingMore(), s.loadMoreFailed(),
      s.files().size() < s.total() ? QStringLiteral("继续加载（%1/%2）").arg(s.files().size()).arg(s.total())
                                   : kit::texts::loadMore());
  m_panel->placeRowButtons();
}

void CloudDriveScreen::renderBreadcrumb() {
  const QStringList segments = m_state->breadcrumbSegments();
  // render() runs on every change of the state, mostly with the same path. Returning here keeps
  // the existing buttons, their focus and the scroll position the user has chosen.
  if (segments == m_shownCrumbs) return;
  m_shownCrumbs = segments;
  // takeAt() gives up the layout item but does not delete the widget in it, so both are deleted.
  // The trailing stretch has no widget, and deleting null does nothing.
  while (QLayoutItem *item = m_crumbLine->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const kit::ColorScheme &c = kit::Theme::current().colors();
  // Limits one crumb to between 72 and 260 pixels. A page 200 wide gives 184, one 800 wide gives
  // 260, and one 60 wide gives 72.
  const int widest = std::clamp(width() - 16, 72, 260);
  for (int i = 0; i < segments.size(); ++i) {
    if (i > 0) {
      auto *chevron = new QLabel(m_crumbs);
      chevron->setPixmap(kit::lineIcon(kit::Icon::ChevronRight, c.onSurfaceVariant, 16).pixmap(16, 16));
      m_crumbLine->addWidget(chevron);
    }
    const bool last = i == segments.size() - 1;
    auto *crumb = new kit::Button(QString(), kit::ButtonVariant::Text, m_crumbs);
    crumb->setObjectName(QStringLiteral("file-manager-breadcrumb-%1").arg(i));
    // The text is shortened to 24 pixels less than the button's maximum width. The full name stays
    // in the tooltip and the accessible name.
    crumb->setText(crumb->fontMetrics().elidedText(segments.at(i), Qt::ElideRight, widest - 24));
    crumb->setToolTip(segments.at(i));
    crumb->setAccessibleName(segments.at(i));
    crumb->setMaximumWidth(widest);
    if (last) {
      // Not clickable, in the normal text colour (a disabled button would grey it).
      QFont font = crumb->font();
      font.setWeight(QFont::DemiBold);
      crumb->setFont(font);
      crumb->setFocusPolicy(Qt::NoFocus);
      crumb->setCursor(Qt::ArrowCursor);
      crumb->setAccessibleDescription(QStringLiteral("当前位置"));
      crumb->setProperty("veltro.current", true);
    } else {
      connect(crumb, &QPushButton::clicked, this, [this, i] {
        // The crumbs are not disabled by render() while an operation runs, so busy() is tested at
        // the click.
        if (m_state->busy()) return;
        // The index of a crumb is its depth, with the root at 0: a click on the third crumb goes
        // to depth 2. In the trash a crumb leads to depth 0 whatever its index.
        m_state->_navigateToDepth(m_state->trash() ? 0 : i);
      });
    }
    m_crumbLine->addWidget(crumb);
  }
  // Keeps the crumbs at the left. It has to be added on each rebuild, because the loop above
  // removed it with the rest.
  m_crumbLine->addStretch(1);
  // The current folder in view: jump to the far end once laid out.
  QTimer::singleShot(0, this, [this] { m_crumbScroll->horizontalScrollBar()->setValue(m_crumbScroll->horizontalScrollBar()->maximum()); });
}

// Points into the model's own entries, so the result holds only until the next setEntries().
// Callers that wait or change the state have to copy the row first. Null when nothing is current
// or the key is no longer in the list.
const CloudDriveRow *CloudDriveScreen::currentRow() const {
  const int row = m_rows->rowOf(m_list->currentKey());
  return row >= 0 ? &m_rows->entry(row) : nullptr;
}

void CloudDriveScreen::activate(const QString &key) {
  if (m_state->busy()) return;
  const int at = m_rows->rowOf(key);
  if (at < 0) return;
  // A copy, because opening a folder changes the state, and the render() that follows replaces the
  // model's entries.
  const CloudDriveRow row = m_rows->entry(at);
  // Items in the trash are neither opened nor previewed; their one action is the restore button.
  if (m_state->trash()) return;
  if (row.folder) {
    m_state->_openFolder(row.folderItem);
  } else {
    async::runDetached(lcCloudDrivePage, _handleFileAction(row.fileItem, CloudFileAction::preview));
  }
}

// The common entry for the row menu, the restore button and the F2 and Delete keys. It acts on the
// current row at this moment and does nothing without one.
void CloudDriveScreen::runRowAction(const QString &action) {
  const CloudDriveRow *found = currentRow();
  if (!found) return;
  // Copied because the operation goes on after this method returns, and a render() in between may
  // replace the entries.
  const CloudDriveRow row = *found;
  if (row.folder) {
    // "delete" has no branch of its own: any id not listed ends as remove, for folders here and
    // for files below. A new menu action therefore needs its branch in these chains before it is
    // offered.
    const CloudFolderAction kind = action == u"rename"    ? CloudFolderAction::rename
                                    : action == u"move"    ? CloudFolderAction::move
                                    : action == u"restore" ? CloudFolderAction::restore
                                                           : CloudFolderAction::remove;
    async::runDetached(lcCloudDrivePage, _handleFolderAction(row.folderItem, kind));
    return;
  }
  const CloudFileAction kind = action == u"preview"    ? CloudFileAction::preview
                                : action == u"download" ? CloudFileAction::download
                                : action == u"rename"   ? CloudFileAction::rename
                                : action == u"move"     ? CloudFileAction::move
                                : action == u"copy"     ? CloudFileAction::copy
                                : action == u"restore"  ? CloudFileAction::restore
                                                        : CloudFileAction::remove;
  async::runDetached(lcCloudDrivePage, _handleFileAction(row.fileItem, kind));
}

void CloudDriveScreen::alignColumns() {
  // The time column ends where the rows' does, whatever the list's frame and scroll bar take.
  QWidget *viewport = m_list->viewport();
  // Asks the delegate where the time column lies in a row as wide as the viewport; the height of 1
  // does not matter here.
  const QRect time = m_delegate->timeColumn(QRect(0, 0, viewport->width(), 1));
  // mapTo() gives the position in the coordinates of the header's parent, the same system that
  // geometry() of the header uses, so the two can be subtracted. If the header ends at 799 and the
  // time column at 771, the right margin becomes 28. A scroll bar narrows the viewport, and the
  // margin grows by the same amount.
  const int end = viewport->mapTo(m_columns->parentWidget(), QPoint(time.right(), 0)).x();
  const int right = std::max(0, m_columns->geometry().right() - end);
  QMargins margins = m_columns->layout()->contentsMargins();
  // render() and each viewport resize come through here, so an unchanged margin must not start
  // another layout pass.
  if (margins.right() == right) return;
  margins.setRight(right);
  m_columns->layout()->setContentsMargins(margins);
}

bool CloudDriveScreen::eventFilter(QObject *watched, QEvent *event) {
  // Sees the key before the list does, and returning true keeps the list from handling it as well.
  // In the trash both keys go on to the list, since nothing there can be renamed or removed again.
  if (watched == m_list && event->type() == QEvent::KeyPress && !m_state->trash()) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_F2 || key == Qt::Key_Delete) {
      runRowAction(key == Qt::Key_F2 ? QStringLiteral("rename") : QStringLiteral("delete"));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CloudDriveScreen::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F5) {
    m_state->_refresh();
    return;
  }
  // Only Alt alone matches, not Alt with a further modifier. While the state is busy the key is
  // consumed without effect: busy() is tested first, so the page neither moves up nor closes.
  if (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier) {
    if (!m_state->busy() && !m_state->_navigateUp()) closePage();
    return;
  }
  // Escape goes one level up as long as the state does not allow leaving. Once mayLeave() is true
  // the key is passed on, so that whatever holds the page can act on it.
  if (event->key() == Qt::Key_Escape && !m_state->mayLeave()) {
    m_state->_navigateUp();
    return;
  }
  QWidget::keyPressEvent(event);
}

// A close callback, when set, replaces the navigator. With neither of them the call does nothing.
void CloudDriveScreen::closePage() {
  if (m_close) {
    m_close();
    return;
  }
  if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->pop();
}

// ---- questions and operations ----

QCoro::Task<std::optional<QString>> CloudDriveScreen::_askForName(QString confirmLabel, QString title, QString initialValue) {
  // The page may be destroyed while the dialog is open. The pointer then reads null, and the code
  // after co_await tests it before it goes on.
  const QPointer<CloudDriveScreen> self(this);
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("cloud-name-dialog"));
  dialog->setTitle(title);
  auto *field = new QLineEdit(dialog);
  field->setObjectName(QStringLiteral("cloud-name-field"));
  field->setAccessibleName(QStringLiteral("名称"));
  field->setPlaceholderText(QStringLiteral("名称"));
  // The limit of 160 characters holds for the initial value too: a longer one is cut when it is
  // set.
  field->setMaxLength(160);
  field->setText(initialValue);
  field->selectAll();
  dialog->setContent(field);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("cloud-name-cancel"), QDialog::Rejected);
  // Unlike cancel, this button is added without a result code. The `accept` function below decides
  // whether the dialog closes.
  QPushButton *confirm = dialog->addButton(confirmLabel, QStringLiteral("cloud-name-confirm"), QStringLiteral("filled"));
  // Holds the result outside the dialog, because the field may already be gone when the coroutine
  // continues. The connected functions share it through their own copies.
  auto name = std::make_shared<QString>();
  const auto accept = [dialog, field, name] {
    const QString text = field->text().trimmed();
    if (text.isEmpty()) return;  // stays open
    *name = text;
    dialog->accept();
  };
  connect(confirm, &QPushButton::clicked, dialog, accept);
  connect(field, &QLineEdit::returnPressed, dialog, accept);
  const int code = co_await kit::DialogHost::exec(dialog);
  // A vanished page, a cancelled dialog and a missing name all give nullopt, so callers have one
  // case to test and an accepted name is never blank.
  if (!self || code != QDialog::Accepted || name->isEmpty()) co_return std::nullopt;
  co_return *name;
}

// Asks for a target folder and returns its id, 0 for the root or nullopt when the sheet is
// dismissed. Callers have to test the optional and not the number, because 0 is a valid choice.
// The list is taken from the state once, on opening, and does not follow later changes.
QCoro::Task<std::optional<qint64>> CloudDriveScreen::_chooseFolder(QString title, std::optional<qint64> excludedFolderId,
                                                                  QList<qint64> excludedFolderIds) {
  const QList<CloudFolderItem> candidates = m_state->chooserCandidates(excludedFolderId, excludedFolderIds);
  QList<std::pair<CloudFolderItem, QString>> entries;
  for (const CloudFolderItem &folder : candidates) entries.append({folder, m_state->_folderDisplayPath(folder)});

  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("cloud-folder-chooser"));
  content->setMaximumWidth(kit::tokens::kSheetMaxWidth);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace16, kit::tokens::kSpace16);
  auto *header = new QHBoxLayout();
  auto *titleLabel = new QLabel(title, content);
  titleLabel->setProperty("textRole", QStringLiteral("titleLarge"));
  header->addWidget(titleLabel, 1);
  QToolButton *close = kit::makeCloseButton(QStringLiteral("cloud-folder-chooser-close"), kit::texts::close(), content);
  QObject::connect(close, &QToolButton::clicked, content, [content] { kit::BottomSheet::close(content); });
  header->addWidget(close);
  column->addLayout(header);
  auto *model = new ChooserModel(content);
  auto *list = new kit::ListView(content);
  list->setObjectName(QStringLiteral("cloud-folder-chooser-list"));
  list->setAccessibleName(QStringLiteral("目标目录"));
  list->setItemDelegate(new FileRowDelegate(list));
  list->setModel(model);
  auto *none = new QLabel(QStringLiteral("未找到相关目录"), content);
  none->setObjectName(QStringLiteral("cloud-folder-chooser-none"));
  none->setAlignment(Qt::AlignCenter);
  // Fills the list, at first without a query and then for each change of the search text. The
  // query is compared with the whole display path and not just the name, so typing a parent's name
  // also finds the folders below it. The root row is offered only without a query.
  const auto filter = [model, list, none, entries](const QString &text) {
    const QString q = text.trimmed().toLower();
    QList<ChooserRow> rowsShown;
    if (q.isEmpty()) rowsShown << ChooserRow{QStringLiteral("cloud-folder-choice-0"), QStringLiteral("云盘根目录"), {}, 0};
    for (const auto &[folder, path] : entries) {
      if (!q.isEmpty() && !path.toLower().contains(q)) continue;
      // Relies on every candidate having an id. The path becomes the subtitle only when it
      // contains " / ", that is for nested folders; for a top-level folder it would just repeat
      // the title.
      rowsShown << ChooserRow{QStringLiteral("cloud-folder-choice-%1").arg(*folder.id), folder.name,
                              path.contains(QStringLiteral(" / ")) ? path : QString(), *folder.id};
    }
    model->setEntries(rowsShown);
    list->setVisible(!rowsShown.isEmpty());
    none->setVisible(rowsShown.isEmpty());
    // Each row counts 56 pixels, so three rows ask for 168 plus the fixed extra, up to the
    // maximum. Beyond that the list scrolls inside the sheet.
    list->setFixedHeight(
        std::min<int>(static_cast<int>(rowsShown.size()) * 56 + kit::tokens::kCloudDriveListHeightExtra,
                      kit::tokens::kCloudDriveListMaxHeight));
  };
  // Eight folders still get no search field, nine do. The root row is not counted.
  if (entries.size() > 8) {
    auto *search = new kit::AppInlineSearch(QStringLiteral("搜索目标目录"), filter, content);
    search->setObjectName(QStringLiteral("cloud-folder-chooser-search"));
    column->addWidget(search);
  }
  column->addWidget(list);
  column->addWidget(none);
  filter(QString());
  QObject::connect(list, &kit::ListView::rowActivated, content, [content, model](const QString &key) {
    // The key is looked up again in the rows shown now; one that the filter has removed gives no
    // row and leaves the sheet open.
    const int row = model->rowOf(key);
    if (row >= 0) kit::BottomSheet::close(content, model->entry(row).id);
  });
  const QPointer<CloudDriveScreen> self(this);
  kit::BottomSheetOptions options;
  options.showDragHandle = true;
  options.objectName = QStringLiteral("cloud-folder-chooser-sheet");
  options.accessibleName = title;
  const QVariant chosen = co_await kit::BottomSheet::show(this, content, options);
  // The close button passes no value, so an invalid variant means dismissed. That keeps it apart
  // from a chosen root, which arrives as a valid 0.
  if (!self || !chosen.isValid()) co_return std::nullopt;
  co_return chosen.toLongLong();
}

// The item is taken by value, because the coroutine keeps using it after the row it came from may
// have been replaced. Branches that ask something first test the page and the answer and stop
// quietly when either is missing; restore asks nothing.
QCoro::Task<> CloudDriveScreen::_handleFileAction(CloudFileItem file, CloudFileAction action) {
  const QPointer<CloudDriveScreen> self(this);
  const QPointer<QWidget> from(this);
  account::AuthProvider &auth = m_context.auth();
  // Context and session token are read at the start of the action. Preview and download receive
  // them; the other actions go through m_state, which works without them.
  const QString contextId = auth.currentIdentityContextId().value_or(QString()).trimmed();
  switch (action) {
    case CloudFileAction::preview:
      co_await ManagedFileActions::openPreview(m_context, from, file.fileListItem(), contextId, auth.sessionToken());
      co_return;
    case CloudFileAction::download:
      co_await ManagedFileActions::downloadFile(m_context, from, file.fileListItem(), contextId, auth.sessionToken());
      co_return;
    case CloudFileAction::rename: {
      const std::optional<QString> name = co_await _askForName(kit::texts::save(), QStringLiteral("重命名"), file.name);
      if (!self || !name) co_return;
      co_await m_state->renameFile(file, *name);
      co_return;
    }
    case CloudFileAction::move: {
      // The file's present folder is passed as an exclusion, since moving it there would change
      // nothing. A copy below passes none, so the same folder can be chosen.
      const std::optional<qint64> target = co_await _chooseFolder(QStringLiteral("移动到"), file.folderId);
      if (!self || !target) co_return;
      co_await m_state->moveFile(file, *target);
      co_return;
    }
    case CloudFileAction::copy: {
      const std::optional<qint64> target = co_await _chooseFolder(QStringLiteral("复制到"));
      if (!self || !target) co_return;
      co_await m_state->copyFile(file, *target);
      co_return;
    }
    case CloudFileAction::remove: {
      const bool yes = co_await kit::showConfirmDialog(
          this, {.title = QStringLiteral("移入回收站"),
                 .message = QStringLiteral("确定移入回收站？\n") + file.name,
                 .confirmLabel = QStringLiteral("移入"),
                 .destructive = true,
                 .objectName = QStringLiteral("cloud-trash-dialog")});
      if (!self || !yes) co_return;
      co_await m_state->deleteFile(file);
      co_return;
    }
    case CloudFileAction::restore:
      co_await m_state->restoreFile(file);
      co_return;
  }
}

QCoro::Task<> CloudDriveScreen::_handleFolderAction(CloudFolderItem folder, CloudFolderAction action) {
  // F2 and Delete come here without passing the row menu, which offers nothing for system folders,
  // so the rule is enforced again at this point. The test for an id also has to stay ahead of the
  // uses of *folder.id below.
  if (folder.isSystem || !folder.id) co_return;
  const QPointer<CloudDriveScreen> self(this);
  switch (action) {
    case CloudFolderAction::rename: {
      const std::optional<QString> name =
          co_await _askForName(kit::texts::save(), QStringLiteral("重命名文件夹"), folder.name);
      if (!self || !name) co_return;
      co_await m_state->renameFolder(folder, *name);
      co_return;
    }
    case CloudFolderAction::move: {
      // A folder cannot be moved into itself or below itself, because it would then be cut off
      // from the root. If folder 5 holds 7 and 7 holds 9, none of the three is a valid target, so
      // the subtree goes along with the folder's own id as exclusions.
      const QList<qint64> subtree = cloudFolderSubtreeIds(m_state->folders(), *folder.id);
      const std::optional<qint64> target = co_await _chooseFolder(QStringLiteral("移动文件夹到"), folder.id, subtree);
      if (!self || !target) co_return;
      co_await m_state->moveFolder(folder, *target);
      co_return;
    }
    case CloudFolderAction::remove: {
      const bool yes = co_await kit::showConfirmDialog(
          this, {.title = QStringLiteral("移入回收站"),
                 .message = QStringLiteral("“%1”及其中的子文件夹和文件将一起移入回收站。").arg(folder.name),
                 .confirmLabel = QStringLiteral("移入"),
                 .destructive = true,
                 .objectName = QStringLiteral("cloud-trash-dialog")});
      if (!self || !yes) co_return;
      co_await m_state->deleteFolder(folder);
      co_return;
    }
    case CloudFolderAction::restore:
      co_await m_state->restoreFolder(folder);
      co_return;
  }
}

QCoro::Task<> CloudDriveScreen::_createFolder() {
  const QPointer<CloudDriveScreen> self(this);
  const std::optional<QString> name = co_await _askForName(QStringLiteral("创建"), QStringLiteral("新建文件夹"));
  if (!self || !name) co_return;
  // Only the name is asked for and passed; the folder in which it is created is left to the state.
  co_await m_state->createFolder(*name);
}

QCoro::Task<> CloudDriveScreen::_pickAndUploadFiles() {
  const QPointer<CloudDriveScreen> self(this);
  // A picker function, when set, takes the place of the file dialog. Neither is awaited, so the
  // paths are there when the call returns. The page is still tested afterwards, because events can
  // be handled while a dialog is open.
  const QStringList paths = m_filePicker ? m_filePicker() : kit::chooseFilesNow(this, {.title = QStringLiteral("上传文件"),
                                                                                  .purpose = QStringLiteral("drive-upload"),
                                                                                  .mode = QFileDialog::ExistingFiles});
  if (!self || paths.isEmpty()) co_return;
  QList<PickedFile> files;
  // The whole selection is turned into one list first, so that the state receives it as a single
  // upload and not file by file.
  for (const QString &path : paths) files << PickedFile::fromPath(path);
  co_await m_state->uploadFiles(files);
}

}  // namespace veltro::files
