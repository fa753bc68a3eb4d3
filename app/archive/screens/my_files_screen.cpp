/*
 * Builds and drives the page that lists a user's cloud and archive files with search, scope chips,
 * filters, totals and row actions. MyFilesState holds the data and announces changes; render()
 * then redraws the whole page from it, while clicks and typing go back to the state and never
 * change the shown rows directly. Rows pass from the state through myFileRows or showMyFileRows,
 * which turn items into display texts, into MyFileRowModel and the list panel. Dialogs and sheets
 * are coroutines started detached, so the page can be gone when they resume; they hold a QPointer
 * to it and test that before touching members again.
 */
#include "archive/screens/my_files_screen.h"

#include "app_context.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "account/providers/auth_provider.h"
#include "account/screens/account_routes.h"
#include "files/screens/files_routes.h"
#include "files/screens/managed_file_actions.h"
#include "files/screens/transfer_center_button.h"
#include "files/utils/file_texts.h"
#include "files/widgets/file_list_panel.h"
#include "files/widgets/file_row_delegate.h"
#include "kit/content_room_area.h"
#include "kit/app_inline_search.h"
#include "kit/app_lifecycle.h"
#include "kit/app_menu.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/confirm_dialog.h"
#include "kit/icons.h"
#include "kit/list_view.h"
#include "kit/progress_ring.h"
#include "kit/snack_bar.h"
#include "kit/state_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

VELTRO_DECLARE_LOG_AREA(lcMyFilesPage)
VELTRO_LOG_AREA(lcMyFilesPage, "MyFilesPage")

namespace veltro::archive {

using files::FileSpaceKind;
using files::UnifiedFileItem;
namespace rows = files::file_rows;

namespace {

// Swaps the ISO separator for a space so that callers can cut the text by position or at the
// space: "2024-05-01T08:30:00" becomes "2024-05-01 08:30:00". Only the first T is replaced, a text
// without one is returned as it is, and a missing date gives an empty string, which the row
// builder later drops.
QString displayDate(const UnifiedFileItem &item) {
  QString text = _sortDateText(item).value_or(QString());
  const qsizetype t = text.indexOf(QLatin1Char('T'));
  if (t >= 0) text[t] = QLatin1Char(' ');
  return text;
}

// Each entry carries its key as item data, and currentData() hands that key back when the filters
// are applied, so labels can be reworded freely while keys can't. findData returns -1 for a value
// that is not in the list; the max turns that into 0, the first entry, which is "全部" in the filter
// sheet.
QComboBox *optionBox(const QString &name, const QList<std::pair<QString, QString>> &options, const QString &value,
                     QWidget *parent) {
  auto *box = new QComboBox(parent);
  box->setObjectName(name);
  for (const auto &[key, label] : options) box->addItem(label, key);
  box->setCurrentIndex(std::max(0, box->findData(value)));
  return box;
}

// The first name that is not blank wins, in the order display name, name, phone number. Trimming
// happens before the test, so a display name made of spaces is passed over instead of showing as
// an empty row.
QString accountName(const account::UserInfo &user) {
  for (const QString &text : {user.displayName(), user.name(), user.phonenum()}) {
    if (!text.trimmed().isEmpty()) return text.trimmed();
  }
  return QStringLiteral("用户");
}

// A context without content counts as no context at all. The personal check comes before the
// candidates, so a personal workspace reads "个人" even when the user record still carries an
// organization name. Otherwise the first name that is not blank is taken, the active combination
// before the organizations, and "个人" is again the answer when all are blank.
QString workspaceName(const account::UserInfo &user) {
  const std::optional<account::UserIdentityContext> context =
      user.identityContext().hasContent() ? std::optional(user.identityContext()) : std::nullopt;
  if (context && context->isPersonalWorkspace()) return QStringLiteral("个人");
  QStringList candidates{user.activeCombinationName(), user.activeOrganizationName(), user.organizationDisplayName()};
  if (context) candidates << context->organizationName() << context->displayName();
  for (const QString &text : candidates) {
    if (!text.trimmed().isEmpty()) return text.trimmed();
  }
  return QStringLiteral("个人");
}

}  // namespace

// ---- rows ----

MyFileRowModel::MyFileRowModel(QObject *parent)
    : kit::KeyedListModel<MyFileRow>([](const MyFileRow &row) { return row.key; }, parent) {}

// An invalid index, one outside the model or one with a parent gets an empty QVariant before
// entry() is reached, so entry() sees only existing rows. Roles not handled here fall through to
// the keyed base model.
QVariant MyFileRowModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const MyFileRow &row = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return row.title;
    case rows::SubtitleRole:
      return row.subtitle;
    case rows::LeadingRole:
      return static_cast<int>(rows::Leading::fileBadge);
    case rows::IconNameRole:
      return row.title;
    // The trailing kind is derived from the badge text, so the two roles change together. Narrow
    // rows leave the badge empty and therefore have no trailing part.
    case rows::TrailingRole:
      return static_cast<int>(row.badge.isEmpty() ? rows::Trailing::none : rows::Trailing::badge);
    case rows::BadgeRole:
      return row.badge;
    default:
      return kit::KeyedListModel<MyFileRow>::data(index, role);
  }
}

// Lists the roles a view has to read again for a replaced row. Each field brings along the roles
// that data() derives from it: the title also feeds the tooltip and the icon name, the badge also
// decides the trailing kind. A new role computed from one of these fields has to be added here
// too, or views may keep its old value.
QList<int> MyFileRowModel::rolesChanged(const MyFileRow &before, const MyFileRow &after) const {
  QList<int> roles;
  if (before.title != after.title) roles << Qt::DisplayRole << Qt::ToolTipRole << rows::IconNameRole;
  if (before.subtitle != after.subtitle) roles << rows::SubtitleRole;
  if (before.badge != after.badge) roles << rows::BadgeRole << rows::TrailingRole;
  // Reached when no visible text differs, for instance when only the item behind the row changed.
  // Qt reads an empty role list in dataChanged as "everything changed", so one neutral role is
  // named instead.
  if (roles.isEmpty()) roles << Qt::UserRole;
  return roles;
}

namespace {

// Decides whether a cached row may be used again. Kind, cloud item and archive item must all
// agree; the key alone is not enough, because a file can keep its key while its name, size or
// status changes.
bool sameFile(const UnifiedFileItem &a, const UnifiedFileItem &b) {
  return a.kind() == b.kind() && a.cloudItem() == b.cloudItem() && a.archiveItem() == b.archiveItem();
}

}  // namespace

// Insertion has to come first, because the row numbers in replaced count positions in the finished
// list. Example: A, B, C becomes A, X, B, C with B updated, so inserted is row 1 and replaced is
// row 2. Replacing before inserting would overwrite C, which still sits at row 2 then.
void MyFileRowModel::applyFurtherPage(const QList<qsizetype> &rows, const QList<MyFileRow> &inserted,
                                      const QList<std::pair<qsizetype, MyFileRow>> &replaced) {
  insertEntries(rows, inserted);
  for (const auto &[row, entry] : replaced) replaceEntry(static_cast<int>(row), entry);
}

namespace {

// Composes all texts of one row in advance, so the model only hands out strings. A wide row puts
// size and time into the badge at the right and the folder name into the subtitle; a narrow row
// has no badge and starts its subtitle with size and day. The wide flag is thus part of the
// result, and a row made for one width must not be shown at the other.
MyFileRow makeMyFileRow(const UnifiedFileItem &item, QString key, bool wide) {
    MyFileRow row;
    row.key = std::move(key);
    // Held through a shared pointer to const, so copies of the row in the cache and in the model
    // share one item, and a row action can still read the full file from it later.
    row.item = std::make_shared<const UnifiedFileItem>(item);
    const files::FileListItem file = item.fileListItem();
    row.title = file.name;
    const QString space = item.kind() == FileSpaceKind::cloud ? QStringLiteral("云盘") : QStringLiteral("环保档案");
    const QString status = item.archiveItem() ? _archiveStatusLabel(item.archiveItem()->markdownStatus) : QString();
    const QString conversation = item.cloudItem() && item.cloudItem()->isConversationFile() ? QStringLiteral("对话文件") : QString();
    const QString aiResult = item.cloudItem() && item.cloudItem()->isAiResult() ? QStringLiteral("AI 成果") : QString();
    const QString size = files::fileSizeText(file.size.value_or(0));
    const QString date = displayDate(item);
    QStringList parts;
    if (wide) {
      parts << space << status << conversation << aiResult
            << (item.cloudItem() ? item.cloudItem()->folderName.value_or(QString()) : QString());
      // The first 16 characters keep the minutes and drop the seconds: "2024-05-01 08:30:00"
      // becomes "2024-05-01 08:30". The narrow branch cuts at the space instead and keeps
      // "2024-05-01".
      QStringList badge{size, date.left(16)};
      badge.removeAll(QString());
      row.badge = badge.join(QStringLiteral("    "));
    } else {
      parts << size << date.section(QLatin1Char(' '), 0, 0) << space << status << conversation << aiResult;
    }
    // QString() compares equal to every empty string, null or not, so this removes all absent
    // parts at once and the join leaves no doubled separators.
    parts.removeAll(QString());
    row.subtitle = parts.join(QStringLiteral(" · "));
    return row;
}

}  // namespace

// Makes one row per item in the same order, reusing a cached row when key and file content both
// match. Passing no cache is allowed and builds every row anew.
QList<MyFileRow> myFileRows(const QList<UnifiedFileItem> &items, bool wide, MyFileRowCache *cache) {
  QList<MyFileRow> out;
  out.reserve(items.size());
  if (cache) {
    // Cached rows are dropped when the width class changes, since their texts differ, and when the
    // cache has far outgrown the list. With 100 items the limit is 2 * 100 + 256 = 456, so the
    // 457th entry leads to a clear on the next call. This happens before the loop, which then
    // fills the cache again with the current rows.
    if (cache->wide != wide || cache->rows.size() > 2 * items.size() + 256) cache->rows.clear();
    cache->wide = wide;
  }
  for (const UnifiedFileItem &item : items) {
    QString key = QStringLiteral("my-file-") + _unifiedFileKey(item);
    if (cache) {
      const auto found = cache->rows.constFind(key);
      if (found != cache->rows.cend() && found->item && sameFile(*found->item, item)) {
        out << *found;
        continue;
      }
    }
    MyFileRow row = makeMyFileRow(item, std::move(key), wide);
    // The row is copied into the cache before it is moved to the output; the other way round the
    // cache would receive an emptied row.
    if (cache) cache->rows.insert(row.key, row);
    out << std::move(row);
  }
  return out;
}

// Updates the model the cheap way when a further page merely added or replaced rows, and through a
// full setEntries otherwise. The merge describes only the difference to what the model shows now,
// so the caller must pass one that starts from exactly that state, or null.
void showMyFileRows(MyFileRowModel &model, const QList<UnifiedFileItem> &items, bool wide, MyFileRowCache &cache,
                    const FurtherPageMerge *merge) {
  // The short path needs a merge that was not re-sorted, rows cached for the same width, and a
  // count that adds up: 200 shown rows plus 50 inserted must give 250 items. With 249 items the
  // merge does not describe this list, and everything is set anew through the cache.
  if (!merge || merge->sorted || cache.wide != wide ||
      model.rowCount() + merge->inserted.size() != items.size()) {
    model.setEntries(myFileRows(items, wide, &cache));
    return;
  }
  // Builds the row afresh without asking the cache, because these positions are known to be new or
  // changed. Storing the result keeps the cache current, so a later full pass finds it.
  const auto rowAt = [&](qsizetype at) {
    MyFileRow row = makeMyFileRow(items.at(at), QStringLiteral("my-file-") + _unifiedFileKey(items.at(at)), wide);
    cache.rows.insert(row.key, row);
    return row;
  };
  QList<MyFileRow> inserted;
  inserted.reserve(merge->inserted.size());
  for (const qsizetype at : merge->inserted) inserted << rowAt(at);
  QList<std::pair<qsizetype, MyFileRow>> replaced;
  for (const qsizetype at : merge->replaced) replaced.emplace_back(at, rowAt(at));
  model.applyFurtherPage(merge->inserted, inserted, replaced);
}

// ---- the page ----

MyFilesScreen::MyFilesScreen(AppContext &context, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_context(context), m_callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("my-files-screen"));
  // The state and the row model must exist before buildFrame(), which hands the model to the list
  // panel and sets up handlers that call the state. The signals are connected after it, since
  // render() writes to widgets that buildFrame() creates.
  m_state = new MyFilesState(context.auth(), context.clock(), this);
  m_rows = new MyFileRowModel(this);
  buildFrame();
  connect(m_state, &MyFilesState::changed, this, &MyFilesScreen::render);
  // The state itself replaces the search text here. The line edit's signals are blocked meanwhile,
  // so that the new text is not announced as typing and sent back to the state as another query.
  connect(m_state, &MyFilesState::searchTextReset, this, [this](const QString &text) {
    const QSignalBlocker block(m_search->lineEdit());
    m_search->setText(text);
  });
  connect(&context.auth(), &account::AuthProvider::changed, this, &MyFilesScreen::render);
  // A return to the foreground matters only while the page is on screen; a hidden page gets its
  // turn in showEvent() instead.
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, this, [this](kit::AppLifecycle::State state) {
    if (state == kit::AppLifecycle::State::Resumed && isVisible()) m_state->onResumed();
  });
  // Gives the labels, the chips and the list their first content without waiting for a signal.
  render();
}

MyFilesScreen::~MyFilesScreen() = default;

// Creates the widgets once and connects them; texts and visibility that depend on data are left to
// render(). The rows model goes into the panel here, and the handlers reach m_state only when they
// run.
void MyFilesScreen::buildFrame() {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  m_bar = new shell::VeltroAppBar(this);
  m_bar->setObjectName(QStringLiteral("my-files-app-bar"));
  m_bar->setTitle(QStringLiteral("文件"));
  auto *actions = new QWidget(m_bar);
  auto *actionLine = new QHBoxLayout(actions);
  actionLine->setContentsMargins(0, 0, 0, 0);
  actionLine->setSpacing(kit::tokens::kSpace4);
  auto *upload = new kit::Button(QStringLiteral("上传文件"), kit::ButtonVariant::Filled, actions);
  upload->setObjectName(QStringLiteral("my-files-upload"));
  connect(upload, &QPushButton::clicked, this, [this] {
    // Uploading asks for a usable session, not merely for a known user. Without one the click
    // leads to the sign-in, and the upload choice is not taken up again by itself afterwards.
    if (m_context.auth().hasUsableSession()) {
      async::runDetached(lcMyFilesPage, _chooseUploadTarget());
    } else {
      async::runDetached(lcMyFilesPage, _openLoginDialog());
    }
  });
  actionLine->addWidget(upload);
  m_more = new kit::AppPopupMenuButton(actions);
  m_more->setObjectName(QStringLiteral("my-files-more"));
  m_more->setTooltip(QStringLiteral("更多文件操作"));
  // The entries come from a builder, so the second label follows the user known when it runs. It
  // tests userInfo() rather than the session: a user whose session is no longer usable still
  // reaches the details sheet, which offers signing in again.
  m_more->setItemBuilder([this] {
    const bool user = m_context.auth().userInfo().has_value();
    return QList<kit::AppPopupMenuEntry>{
        kit::AppPopupMenuEntry::item(QStringLiteral("refresh"), kit::texts::refresh(), kit::Icon::Refresh,
                                     QStringLiteral("my-files-refresh")),
        kit::AppPopupMenuEntry::item(QStringLiteral("account"),
                                     user ? QStringLiteral("个人信息") : QStringLiteral("登录"), kit::Icon::Person,
                                     QStringLiteral("my-files-account-details"))};
  });
  connect(m_more, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    if (value.toString() == u"refresh") {
      m_state->reload();
    } else if (m_context.auth().userInfo()) {
      async::runDetached(lcMyFilesPage, _showAccountDetails());
    } else {
      async::runDetached(lcMyFilesPage, _openLoginDialog());
    }
  });
  actionLine->addWidget(m_more);
  m_bar->setActions({actions});
  root->addWidget(m_bar);

  // Below the app bar everything scrolls as one page when the window is low, so the list keeps its
  // room (the list is given to the area once it exists).
  auto *page = new QWidget(this);
  page->setObjectName(QStringLiteral("my-files-page"));
  m_body = new QWidget(page);
  m_body->setObjectName(QStringLiteral("my-files-body"));
  m_body->setMaximumWidth(kit::tokens::kMyFilesBodyMaxWidth);
  m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto *column = new QVBoxLayout(m_body);
  column->setSpacing(kit::tokens::kSpace8);
  auto *centre = new QHBoxLayout(page);
  centre->setContentsMargins(0, 0, 0, 0);
  // The body takes all the width until it reaches its maximum; only then do the two zero stretches
  // share the rest and centre it. A page 200 pixels wider than the maximum leaves 100 on each
  // side.
  centre->addStretch(0);
  centre->addWidget(m_body, 1);
  centre->addStretch(0);

  m_spaces = new QWidget(m_body);
  m_spaces->setObjectName(QStringLiteral("my-files-spaces"));
  m_spaces->setMaximumWidth(kit::tokens::kFormColumnMaxWidth);
  auto *spaces = new QHBoxLayout(m_spaces);
  spaces->setContentsMargins(0, 0, 0, 0);
  for (const auto &[name, label] : QList<std::pair<QString, QString>>{
           {QStringLiteral("my-files-cloud-drive"), QStringLiteral("云盘")},
           {QStringLiteral("my-files-environmental-archive"), QStringLiteral("环保档案")}}) {
    auto *entry = new kit::Button(label, kit::ButtonVariant::Tonal, m_spaces);
    entry->setObjectName(name);
    entry->setSize(kit::ButtonSize::Large);
    entry->setIcon(kit::lineIcon(name.endsWith(u"drive") ? kit::Icon::FolderShared : kit::Icon::Business,
                                 c.onSecondaryContainer, 20));
    // The end of the object name decides both the icon and the callback. Renaming the "drive"
    // entry would turn it into a second archive button.
    const bool cloud = name.endsWith(u"drive");
    connect(entry, &QPushButton::clicked, this, [this, cloud] {
      async::runDetached(lcMyFilesPage,
                         _openFileSpace(cloud ? m_callbacks.openCloudDrive : m_callbacks.openEnvironmentalArchive));
    });
    spaces->addWidget(entry, 1);
  }
  column->addWidget(m_spaces);

  auto *overview = new QHBoxLayout();
  for (const auto &[name, label] : QList<std::pair<QString, QString>>{
           {QStringLiteral("my-files-total-count"), QStringLiteral("文件")},
           {QStringLiteral("my-files-total-size"), QStringLiteral("总大小")}}) {
    auto *caption = new QLabel(label, m_body);
    caption->setProperty("textRole", QStringLiteral("labelMedium"));
    overview->addWidget(caption);
    auto *value = new QLabel(QStringLiteral("—"), m_body);
    value->setObjectName(name);
    value->setProperty("textRole", QStringLiteral("titleMedium"));
    overview->addWidget(value);
    // The same naming trick: the value label whose name ends in "count" becomes m_totalCount, the
    // other one m_totalSize. render() writes to both, so both have to be assigned here.
    overview->addSpacing(kit::tokens::kSpace24);
    (name.endsWith(u"count") ? m_totalCount : m_totalSize) = value;
  }
  overview->addStretch(1);
  // The button appears only when the composition root has registered the transfer page; otherwise
  // it would lead nowhere.
  if (m_context.hasScreen(QString::fromUtf16(files::routes::kTransferCenter))) {
    auto *transfers = new files::TransferCenterButton(m_context, false, QStringLiteral("传输与本地文件"), m_body);
    transfers->setObjectName(QStringLiteral("my-files-transfer-center"));
    overview->addWidget(transfers);
  }
  column->addLayout(overview);

  m_summaryStatus = new QWidget(m_body);
  m_summaryStatus->setObjectName(QStringLiteral("my-files-summary-status"));
  auto *statusLine = new QHBoxLayout(m_summaryStatus);
  statusLine->setContentsMargins(0, 0, 0, 0);
  m_summaryStatusText = new QLabel(m_summaryStatus);
  m_summaryStatusText->setObjectName(QStringLiteral("my-files-summary-status-text"));
  m_summaryStatusText->setWordWrap(true);
  statusLine->addWidget(m_summaryStatusText, 1);
  auto *retrySummary = new kit::Button(QStringLiteral("重试统计"), kit::ButtonVariant::Text, m_summaryStatus);
  retrySummary->setObjectName(QStringLiteral("my-files-summary-retry"));
  connect(retrySummary, &QPushButton::clicked, this, [this] { m_state->reload(); });
  statusLine->addWidget(retrySummary);
  column->addWidget(m_summaryStatus);

  auto *card = new QFrame(m_body);
  card->setObjectName(QStringLiteral("my-files-card"));
  card->setProperty("kitRole", QStringLiteral("card"));
  auto *cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16, kit::tokens::kSpace8);
  m_heading = new QLabel(card);
  m_heading->setObjectName(QStringLiteral("my-files-heading"));
  m_heading->setProperty("textRole", QStringLiteral("titleMedium"));
  cardColumn->addWidget(m_heading);
  m_count = new QLabel(card);
  m_count->setObjectName(QStringLiteral("my-files-count"));
  m_count->setProperty("textRole", QStringLiteral("bodySmall"));
  cardColumn->addWidget(m_count);

  auto *searchRow = new QHBoxLayout();
  m_search = new kit::AppInlineSearch(QStringLiteral("搜索文件名称或内容"), [this](const QString &text) { m_state->_onQueryChanged(text); },
                                      card);
  m_search->setObjectName(QStringLiteral("my-files-search"));
  // The submitted text is ignored because the state already has it from _onQueryChanged;
  // submitting only tells the state to act on the text it holds.
  m_search->setOnSubmitted([this](const QString &) { m_state->submitSearch(); });
  m_search->setOnClear([this] { m_state->_clearSearch(); });
  searchRow->addWidget(m_search, 1);
  m_filter = new kit::Button(QStringLiteral("筛选"), kit::ButtonVariant::Outlined, card);
  m_filter->setObjectName(QStringLiteral("my-files-filter"));
  m_filter->setToolTip(QStringLiteral("筛选"));
  connect(m_filter, &QPushButton::clicked, this, [this] { async::runDetached(lcMyFilesPage, _showFilters()); });
  searchRow->addWidget(m_filter);
  cardColumn->addLayout(searchRow);

  auto *chips = new QHBoxLayout();
  chips->setSpacing(kit::tokens::kSpace8);
  const QList<std::pair<QString, QString>> chipNames{{QStringLiteral("my-files-scope-all"), QStringLiteral("全部")},
                                                     {QStringLiteral("my-files-scope-archive"), QStringLiteral("档案文件")},
                                                     {QStringLiteral("my-files-scope-cloud"), QStringLiteral("云盘文件")},
                                                     {QStringLiteral("my-files-scope-conversation"), QStringLiteral("对话文件")}};
  // The chip's position is its meaning: index i picks scopes[i] on a click and selected[i] in
  // render(). The order all, archive, cloud, conversation has to stay the same in the three
  // places. Conversation files are a filter and not a scope, so that chip passes nullopt.
  for (int i = 0; i < chipNames.size(); ++i) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Filter, chipNames.at(i).second, card);
    chip->setObjectName(chipNames.at(i).first);
    chip->setAccessibleName(chipNames.at(i).second);
    connect(chip, &kit::Chip::clicked, this, [this, i] {
      static const std::optional<FileSearchScope> scopes[] = {FileSearchScope::all, FileSearchScope::environmentalArchive,
                                                               FileSearchScope::cloud, std::nullopt};
      m_state->chooseScopeChip(scopes[i]);
    });
    chips->addWidget(chip);
    m_chips << chip;
  }
  chips->addStretch(1);
  cardColumn->addLayout(chips);

  m_filterLine = new QWidget(card);
  m_filterLine->setObjectName(QStringLiteral("my-files-filter-line"));
  auto *filterLine = new QHBoxLayout(m_filterLine);
  filterLine->setContentsMargins(0, 0, 0, 0);
  m_filterDescription = new QLabel(m_filterLine);
  m_filterDescription->setObjectName(QStringLiteral("my-files-filter-description"));
  m_filterDescription->setWordWrap(true);
  filterLine->addWidget(m_filterDescription, 1);
  auto *clearFilters = new kit::Button(QStringLiteral("清除筛选"), kit::ButtonVariant::Text, m_filterLine);
  clearFilters->setObjectName(QStringLiteral("my-files-clear-filters"));
  connect(clearFilters, &QPushButton::clicked, this, [this] { m_state->clearFilters(); });
  filterLine->addWidget(clearFilters);
  cardColumn->addWidget(m_filterLine);

  m_panel = new files::FileListPanel(QStringLiteral("my-files"), m_rows, card);
  m_list = m_panel->list();
  m_columns = new QWidget;
  m_columns->setObjectName(QStringLiteral("my-files-columns"));
  auto *columnLine = new QHBoxLayout(m_columns);
  columnLine->setContentsMargins(kit::tokens::kMyFilesColumnLineMarginLeft, 0, kit::tokens::kSpace16, 0);
  auto *nameColumn = new QLabel(QStringLiteral("名称"), m_columns);
  columnLine->addWidget(nameColumn, 1);
  auto *sizeColumn = new QLabel(QStringLiteral("大小 · 更新时间"), m_columns);
  columnLine->addWidget(sizeColumn);
  for (QLabel *label : {nameColumn, sizeColumn}) label->setProperty("textRole", QStringLiteral("labelSmall"));
  m_panel->setHeader(m_columns);
  connect(m_panel->states(), &kit::StateView::retryRequested, this, [this] { m_state->reload(); });
  // The empty state shows an action only for a search without hits, where render() gives it the
  // "clear search" label, so clearing the search is the one thing this signal can mean.
  connect(m_panel->states(), &kit::StateView::emptyActionRequested, this, [this] { m_state->_clearSearch(); });

  m_list->setAccessibleName(QStringLiteral("文件"));
  // Every row has its name and a subtitle line: one height, measured once, so a further page that
  // lands among the rows does not measure thousands of rows again.
  m_list->setUniformItemSizes(true);
  connect(m_list, &kit::ListView::rowActivated, this,
          [this](const QString &key) { runRowAction(key, MyFileRowAction::preview); });
  // The width class decides the row texts, so a change needs a new render. It is put off to the
  // next turn of the event loop, so that the rows are not replaced while the panel is still busy
  // with the change that raised the signal. With this as the context object the call is dropped if
  // the page is destroyed first.
  connect(m_panel, &files::FileListPanel::wideChanged, this,
          [this] { QTimer::singleShot(0, this, [this] { render(); }); });
  cardColumn->addWidget(m_panel, 1);
  root->addWidget(new kit::ContentRoomArea(page, m_list, this), 1);
  m_rowMenu = m_panel->rowMenu();
  m_rowMenu->setTooltip(QStringLiteral("文件操作"));
  m_rowMenu->setItemBuilder([] {
    return QList<kit::AppPopupMenuEntry>{
        kit::AppPopupMenuEntry::item(QStringLiteral("preview"), kit::texts::preview(), kit::Icon::Visibility,
                                     QStringLiteral("my-files-row-preview")),
        kit::AppPopupMenuEntry::item(QStringLiteral("download"), kit::texts::download(), std::nullopt,
                                     QStringLiteral("my-files-row-download"))};
  });
  // One menu serves all rows. It does not know its row, so the selected handler below takes the
  // list's current key to find the file. Any value other than "download" counts as a preview.
  m_panel->setRowButtonChooser([this] { return m_rowMenu; });
  connect(m_rowMenu, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    runRowAction(m_list->currentKey(), value.toString() == u"download" ? MyFileRowAction::download : MyFileRowAction::preview);
  });
  connect(m_panel->loadMore(), &QPushButton::clicked, this,
          [this] { async::runDetached(lcMyFilesPage, m_state->_loadMore()); });
  column->addWidget(card, 1);
}

// Qt sends a show event on every showing, not just the first, so attach() is called repeatedly
// during the life of the page.
void MyFilesScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  m_state->attach();
}

// Writes the complete state into the widgets on each call, so callers need not say what changed.
// It runs for state and account changes and for a new width class of the panel. Only the rows are
// guarded by a revision, because rebuilding them is the costly part.
void MyFilesScreen::render() {
  const MyFilesState &s = *m_state;
  // Two widths are in play: the page width governs the margins and the count line, while the
  // panel's own wide() governs the row texts and the column header.
  const bool widePage = width() >= kWidePage;
  m_body->layout()->setContentsMargins(widePage ? kit::tokens::kSpace24 : kit::tokens::kSpace12, kit::tokens::kSpace8,
                                       widePage ? kit::tokens::kSpace24 : kit::tokens::kSpace12, kit::tokens::kSpace12);
  const std::optional<MyFilesSummary> &summary = s.summary();
  m_totalCount->setText(summary ? QString::number(summary->totalFiles) : QStringLiteral("—"));
  m_totalSize->setText(summary ? (summary->totalBytes == 0 ? QStringLiteral("0 B") : files::fileSizeText(summary->totalBytes))
                               : QStringLiteral("—"));
  // The status line appears only when loading is over and there are still no totals. Its text
  // prefers the error of the summary, then the error of the list, then a general sentence.
  m_summaryStatus->setVisible(!summary && !s.loading());
  m_summaryStatusText->setText(s.summaryErrorText().value_or(s.errorText().value_or(QStringLiteral("文件统计暂不可用，请重试"))));

  const bool query = !s.searchText().trimmed().isEmpty();
  m_heading->setText(query ? QStringLiteral("搜索结果") : QStringLiteral("最近文件"));
  const qint64 n = s.rows().size();
  const qint64 total = s.total();
  m_count->setVisible(widePage && !s.loading() && !s.errorText());
  // With 50 of 120 files loaded this reads "已显示 50 / 120 项"; once all are there it reads "120
  // 项文件".
  m_count->setText(n < total ? QStringLiteral("已显示 %1 / %2 项").arg(n).arg(total) : QStringLiteral("%1 项文件").arg(n));
  const int active = s.filters()->activeCount();
  m_filter->setText(active > 0 ? QStringLiteral("筛选 %1").arg(active) : QStringLiteral("筛选"));
  const bool conversation = s.filters()->conversationOnly;
  // The conversation filter outranks the scope, so at most one chip is lit: with scope "all" and
  // conversationOnly set, only the fourth is. The order matches the chips built in buildFrame().
  const bool selected[] = {s.scope() == FileSearchScope::all && !conversation,
                           s.scope() == FileSearchScope::environmentalArchive && !conversation,
                           s.scope() == FileSearchScope::cloud && !conversation, conversation};
  for (int i = 0; i < m_chips.size(); ++i) {
    // Selecting a chip from here must not count as a click by the user, so its signals are held
    // back for the assignment.
    const QSignalBlocker block(m_chips.at(i));
    m_chips.at(i)->setSelected(selected[i]);
  }
  m_filterLine->setVisible(active > 0);
  m_filterDescription->setText(s.filters()->description());

  // The model is touched only when the rows or the width class differ from what was last shown; a
  // new error text or a loading flag leaves the list alone. A merge is asked for only if rows were
  // shown before at the same width, since a new width changes every text. Null leads to a full
  // pass.
  if (m_shownRevision != s.rowsRevision() || m_shownWide != m_panel->wide()) {
    const FurtherPageMerge *merge =
        m_shownRevision && m_shownWide == m_panel->wide() ? s.mergeSince(*m_shownRevision) : nullptr;
    showMyFileRows(*m_rows, s.rows(), m_panel->wide(), m_rowCache, merge);
    // Remembered after the rows are in the model, so that the next mergeSince() starts from
    // exactly what the list shows.
    m_shownRevision = s.rowsRevision();
    m_shownWide = m_panel->wide();
  }
  const bool anything = !s.rows().isEmpty();
  m_columns->setVisible(m_panel->wide());
  kit::StateView &states = *m_panel->states();
  // The order of the cases is the rule: loading wins over everything, existing rows win over an
  // error, and an error wins over "no files". A failed refresh therefore keeps the rows and adds
  // the error to them, while a failed first load fills the area with it. The empty case differs by
  // query, because only a search can be cleared.
  if (s.loading()) {
    states.showLoading();
  } else if (anything) {
    states.showContent();
    if (s.errorText()) {
      states.showContentError(*s.errorText());
    } else {
      states.clearContentError();
    }
  } else if (s.errorText()) {
    states.showError(*s.errorText());
  } else if (query) {
    states.showEmpty(QStringLiteral("未找到相关文件"), kit::Icon::Search, kit::texts::clearSearch());
  } else {
    states.showEmpty(QStringLiteral("暂无文件"));
  }
  // The button stays while a further page is on its way, even if hasMore() is false at that
  // moment, and it is absent without rows, where the state view already speaks for the list.
  m_panel->showLoadMore(!s.loading() && anything && (s.hasMore() || s.loadingMore()), !s.loadingMore(), s.loadingMore(),
                        s.loadMoreFailed(), kit::texts::loadMore());
  m_panel->placeRowButtons();
}

// The row is looked up by key at the moment of the action, because a refresh may have moved or
// removed it since the menu opened. A key that is gone, or an empty one, gives a negative row and
// the action quietly ends. The identity context and the session token are read now as well, so
// they belong to the current account.
void MyFilesScreen::runRowAction(const QString &key, MyFileRowAction action) {
  const int row = m_rows->rowOf(key);
  if (row < 0) return;
  const files::FileListItem file = m_rows->entry(row).item->fileListItem();
  account::AuthProvider &auth = m_context.auth();
  const QString contextId = auth.currentIdentityContextId().value_or(QString()).trimmed();
  const QPointer<QWidget> from(this);
  if (action == MyFileRowAction::download) {
    async::runDetached(lcMyFilesPage, files::ManagedFileActions::downloadFile(m_context, from, file, contextId, auth.sessionToken()));
  } else {
    async::runDetached(lcMyFilesPage, files::ManagedFileActions::openPreview(m_context, from, file, contextId, auth.sessionToken()));
  }
}

// F5 is used up here; other keys go on to the base class, which lets them travel to the parent.
void MyFilesScreen::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F5) {
    m_state->reload();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The callback is taken by value, so it lives in the coroutine frame until open() has finished,
// even if the page and its m_callbacks are destroyed meanwhile. An empty callback ends the call at
// once. The state is told afterwards, and only if the page still exists, because files may have
// changed in the other space.
QCoro::Task<> MyFilesScreen::_openFileSpace(Callback open) {
  if (!open) co_return;
  const QPointer<MyFilesScreen> self(this);
  co_await open();
  if (!self) co_return;
  co_await m_state->afterFileSpace();
}

QCoro::Task<> MyFilesScreen::_chooseUploadTarget() {
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("my-files-upload-target"));
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace16, kit::tokens::kSpace16);
  auto *title = new QLabel(QStringLiteral("上传到"), content);
  title->setProperty("textRole", QStringLiteral("titleMedium"));
  column->addWidget(title);
  for (const auto &[name, label, value] : QList<std::tuple<QString, QString, int>>{
           {QStringLiteral("my-files-upload-to-archive"), QStringLiteral("交给环保档案 AI 整理"), 0},
           {QStringLiteral("my-files-upload-to-cloud"), QStringLiteral("保存到云盘"), 1}}) {
    auto *entry = new kit::Button(label, kit::ButtonVariant::Tonal, content);
    entry->setObjectName(name);
    entry->setSize(kit::ButtonSize::Large);
    // The chosen number travels as the result of the sheet: 0 for the archive, 1 for the cloud
    // drive. With content as the context object the connection ends together with the sheet.
    QObject::connect(entry, &QPushButton::clicked, content, [content, value] { kit::BottomSheet::close(content, value); });
    column->addWidget(entry);
  }
  const QPointer<MyFilesScreen> self(this);
  kit::BottomSheetOptions options;
  options.showDragHandle = true;
  options.objectName = QStringLiteral("my-files-upload-target-sheet");
  options.accessibleName = QStringLiteral("上传到");
  const QVariant chosen = co_await kit::BottomSheet::show(this, content, options);
  // The validity test has to precede toInt(): a dismissed sheet gives an invalid QVariant, whose
  // toInt() is 0 and would start an archive upload nobody chose.
  if (!self || !chosen.isValid()) co_return;
  co_await _openFileSpace(chosen.toInt() == 0 ? m_callbacks.uploadToArchive : m_callbacks.openCloudDriveForUpload);
}

// Fills a sheet from the current filters and gives the state a new filter object at the end; the
// current one is only read. Nothing reaches the state while the sheet is open, so dismissing it
// leaves the filters as they were.
QCoro::Task<> MyFilesScreen::_showFilters() {
  const MyFileFiltersPtr current = m_state->filters();
  const FileSearchScope scope = m_state->scope();
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("my-files-filter-sheet-content"));
  content->setMaximumWidth(kit::tokens::kMyFilesContentMaxWidth);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace4, kit::tokens::kSpace20, kit::tokens::kSpace20);
  auto *header = new QHBoxLayout();
  auto *title = new QLabel(QStringLiteral("筛选"), content);
  title->setProperty("textRole", QStringLiteral("titleMedium"));
  header->addWidget(title, 1);
  auto *clear = new kit::Button(kit::texts::clear(), kit::ButtonVariant::Text, content);
  clear->setObjectName(QStringLiteral("my-files-filter-clear"));
  header->addWidget(clear);
  column->addLayout(header);
  auto *enterprise = new QLineEdit(current->enterprise, content);
  enterprise->setObjectName(QStringLiteral("my-files-filter-enterprise"));
  enterprise->setPlaceholderText(QStringLiteral("企业"));
  auto *validity = optionBox(QStringLiteral("my-files-filter-validity"),
                             {{"", "全部"}, {"long_term", "长期有效"}, {"effective", "有效"}, {"expired", "已到期"},
                              {"repealed", "已废止"}, {"draft", "草稿"}, {"manual_review", "待确认"}, {"unknown", "未知"}},
                             current->validityStatus, content);
  // Enterprise and validity are offered unless the scope is cloud only, and the file type, origin
  // and conversation fields unless it is archive only. The controls are created in both cases,
  // because the apply handler reads all of them.
  if (scope != FileSearchScope::cloud) {
    column->addWidget(new QLabel(QStringLiteral("企业"), content));
    column->addWidget(enterprise);
    column->addWidget(new QLabel(QStringLiteral("有效期"), content));
    column->addWidget(validity);
  }
  auto *fileType = optionBox(QStringLiteral("my-files-filter-file-type"),
                             {{"", "全部"}, {"document", "文档"}, {"presentation", "演示文稿"}, {"spreadsheet", "表格"},
                              {"pdf", "PDF"}, {"image", "图片"}, {"archive", "压缩包"}, {"text", "文本"}},
                             current->fileType, content);
  auto *origin = optionBox(QStringLiteral("my-files-filter-origin"),
                           {{"", "全部"}, {"cloud_upload", "云盘上传"}, {"chat_upload", "对话上传"}, {"ai_result", "AI 成果"}},
                           current->originType, content);
  auto *conversation = new QCheckBox(QStringLiteral("对话文件"), content);
  conversation->setObjectName(QStringLiteral("my-files-filter-conversation"));
  conversation->setChecked(current->conversationOnly);
  auto *conversationQuery = new QLineEdit(current->conversationQuery, content);
  conversationQuery->setObjectName(QStringLiteral("my-files-filter-conversation-query"));
  conversationQuery->setPlaceholderText(QStringLiteral("会话"));
  auto *question = new QLineEdit(current->question, content);
  question->setObjectName(QStringLiteral("my-files-filter-question"));
  question->setPlaceholderText(QStringLiteral("提问"));
  auto *resultType = optionBox(QStringLiteral("my-files-filter-result-type"),
                               {{"", "全部"}, {"document", "文档"}, {"presentation", "演示文稿"}, {"spreadsheet", "表格"},
                                {"image", "图片与图表"}},
                               current->resultType, content);
  if (scope != FileSearchScope::environmentalArchive) {
    auto *types = new QHBoxLayout();
    auto *typeColumn = new QVBoxLayout();
    typeColumn->addWidget(new QLabel(QStringLiteral("文件类型"), content));
    typeColumn->addWidget(fileType);
    auto *originColumn = new QVBoxLayout();
    originColumn->addWidget(new QLabel(QStringLiteral("来源"), content));
    originColumn->addWidget(origin);
    types->addLayout(typeColumn, 1);
    types->addLayout(originColumn, 1);
    column->addLayout(types);
    column->addWidget(conversation);
    column->addWidget(conversationQuery);
    column->addWidget(question);
    column->addWidget(resultType);
    const auto follow = [conversationQuery, question, resultType](bool on) {
      conversationQuery->setVisible(on);
      question->setVisible(on);
      resultType->setVisible(on);
    };
    // toggled fires only on a change, so the starting visibility of the three conversation fields
    // has to be set by hand once.
    follow(current->conversationOnly);
    QObject::connect(conversation, &QCheckBox::toggled, content, follow);
  }
  // 时间: two days; "清除时间" removes the range.
  auto range = std::make_shared<std::optional<MyFilesDateRange>>(current->createdRange);
  auto *timeLine = new QHBoxLayout();
  auto *timeLabel = new QLabel(QStringLiteral("时间：") + _formatDateRangeLabel(*range), content);
  timeLabel->setObjectName(QStringLiteral("my-files-filter-time-label"));
  timeLine->addWidget(timeLabel, 1);
  // Without a range the edits merely suggest the last 30 days: on 2024-05-31 the start shows
  // 2024-05-01. The range itself stays empty until a date is changed, because the edits are
  // connected only after they have been filled and given their limits. Applying at once therefore
  // adds no time limit.
  auto *start = new QDateEdit(range->value_or(MyFilesDateRange{QDate::currentDate().addDays(-30), QDate::currentDate()}).start, content);
  start->setObjectName(QStringLiteral("my-files-filter-start"));
  auto *end = new QDateEdit(range->value_or(MyFilesDateRange{QDate::currentDate().addDays(-30), QDate::currentDate()}).end, content);
  end->setObjectName(QStringLiteral("my-files-filter-end"));
  for (QDateEdit *edit : {start, end}) {
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    edit->setMinimumDate(QDate(2000, 1, 1));
    edit->setMaximumDate(QDate::currentDate().addDays(3650));
    timeLine->addWidget(edit);
  }
  auto *clearTime = new kit::Button(QStringLiteral("清除时间"), kit::ButtonVariant::Text, content);
  clearTime->setObjectName(QStringLiteral("my-files-filter-clear-time"));
  timeLine->addWidget(clearTime);
  column->addLayout(timeLine);
  const auto showRange = [range, timeLabel] { timeLabel->setText(QStringLiteral("时间：") + _formatDateRangeLabel(*range)); };
  // Changing either edit takes over both dates, sorted, so start never lies after end in the
  // range: a start of 2024-05-20 and an end of 2024-05-10 give 10 to 20 May. The edits keep what
  // was entered; only the label shows the sorted pair.
  const auto takeRange = [range, start, end, showRange] {
    *range = MyFilesDateRange{std::min(start->date(), end->date()), std::max(start->date(), end->date())};
    showRange();
  };
  QObject::connect(start, &QDateEdit::dateChanged, content, takeRange);
  QObject::connect(end, &QDateEdit::dateChanged, content, takeRange);
  QObject::connect(clearTime, &QPushButton::clicked, content, [range, showRange] {
    range->reset();
    showRange();
  });
  auto *apply = new kit::Button(QStringLiteral("应用"), kit::ButtonVariant::Filled, content);
  apply->setObjectName(QStringLiteral("my-files-filter-apply"));
  column->addWidget(apply);

  // Tells the coroutine what was decided: null means dismissed, anything else is the filter set to
  // use. It is shared because the handlers fill it while the coroutine is suspended.
  auto result = std::make_shared<MyFileFiltersPtr>();
  // Clearing takes effect at once and closes the sheet, with no need to press apply. The result is
  // written before close(), since the waiting coroutine may read it as soon as the sheet ends.
  QObject::connect(clear, &QPushButton::clicked, content, [content, result] {
    *result = MyFileFilters::empty();
    kit::BottomSheet::close(content, true);
  });
  QObject::connect(apply, &QPushButton::clicked, content,
                   [=] {
                     auto filters = std::make_shared<MyFileFilters>();
                     filters->enterprise = enterprise->text().trimmed();
                     filters->validityStatus = validity->currentData().toString();
                     filters->fileType = fileType->currentData().toString();
                     filters->originType = origin->currentData().toString();
                     filters->conversationOnly = conversation->isChecked();
                     filters->conversationQuery = conversationQuery->text().trimmed();
                     filters->question = question->text().trimmed();
                     filters->resultType = resultType->currentData().toString();
                     filters->createdRange = *range;
                     *result = filters;
                     kit::BottomSheet::close(content, true);
                   });
  const QPointer<MyFilesScreen> self(this);
  kit::BottomSheetOptions options;
  options.showDragHandle = true;
  options.maxHeightFactor = 1.0;
  options.objectName = QStringLiteral("my-files-filter-sheet");
  options.accessibleName = QStringLiteral("筛选");
  co_await kit::BottomSheet::show(this, content, options);
  // The return value of the sheet is not needed: a dismissed sheet left the result null, and then
  // the state is not touched and no new query is caused from here.
  if (!self || !*result) co_return;
  m_state->setFilters(*result);
}

// Shows the account as it was when the sheet opened; user, session and status are read once and
// not followed. The buttons only close the sheet with a word, and the sign-in or sign-out begins
// after it has gone, so no dialog is stacked on it.
QCoro::Task<> MyFilesScreen::_showAccountDetails() {
  account::AuthProvider &auth = m_context.auth();
  if (!auth.userInfo()) co_return;
  const account::UserInfo user = *auth.userInfo();
  const bool usable = auth.hasUsableSession();
  const bool verifying = auth.status() == account::AuthStatus::unknown || auth.status() == account::AuthStatus::authenticating;
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("my-files-account-sheet"));
  content->setMaximumWidth(kit::tokens::kFormColumnMaxWidth);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace4, kit::tokens::kSpace20, kit::tokens::kSpace20);
  auto *title = new QLabel(QStringLiteral("个人信息"), content);
  title->setProperty("textRole", QStringLiteral("titleMedium"));
  column->addWidget(title);
  QList<std::pair<QString, QString>> rowsShown{{QStringLiteral("姓名"), accountName(user)},
                                               {QStringLiteral("手机号"), user.phonenum().trimmed()},
                                               {QStringLiteral("当前空间"), workspaceName(user)}};
  // The account type is the one row left out when blank; the others stay and show a dash. Being
  // last, it does not shift the numbers in the object names of the rows before it.
  if (!user.accountTierLabel().trimmed().isEmpty()) rowsShown << std::pair{QStringLiteral("账户类型"), user.accountTierLabel().trimmed()};
  for (int i = 0; i < rowsShown.size(); ++i) {
    auto *line = new QHBoxLayout();
    auto *label = new QLabel(rowsShown.at(i).first, content);
    label->setFixedWidth(kit::tokens::kMyFilesLabelWidth);
    line->addWidget(label);
    auto *value = new QLabel(rowsShown.at(i).second.isEmpty() ? QStringLiteral("—") : rowsShown.at(i).second, content);
    value->setObjectName(QStringLiteral("my-files-account-row-%1").arg(i));
    value->setWordWrap(true);
    line->addWidget(value, 1);
    column->addLayout(line);
  }
  // Three cases lead here or past it: while the login is being verified the banner only says so,
  // without a button; an unusable session gets the "sign in again" button; a usable and verified
  // one has no banner. The sign-out button below depends on the usable session alone.
  if (verifying || !usable) {
    auto *banner = new QHBoxLayout();
    auto *text = new QLabel(verifying ? QStringLiteral("正在验证登录") : kit::texts::signedOut(), content);
    text->setObjectName(QStringLiteral("my-files-account-status"));
    banner->addWidget(text, 1);
    if (!verifying) {
      auto *again = new kit::Button(QStringLiteral("重新登录"), kit::ButtonVariant::Text, content);
      again->setObjectName(QStringLiteral("my-files-account-sign-in"));
      QObject::connect(again, &QPushButton::clicked, content, [content] { kit::BottomSheet::close(content, QStringLiteral("signIn")); });
      banner->addWidget(again);
    }
    column->addLayout(banner);
  }
  if (usable) {
    auto *logout = new kit::Button(QStringLiteral("退出登录"), kit::ButtonVariant::Danger, content);
    logout->setObjectName(QStringLiteral("my-files-account-sheet-logout"));
    QObject::connect(logout, &QPushButton::clicked, content, [content] { kit::BottomSheet::close(content, QStringLiteral("signOut")); });
    column->addWidget(logout);
  }
  const QPointer<MyFilesScreen> self(this);
  kit::BottomSheetOptions options;
  options.showDragHandle = true;
  options.maxHeightFactor = 1.0;
  options.objectName = QStringLiteral("my-files-account-sheet-panel");
  options.accessibleName = QStringLiteral("个人信息");
  const QVariant chosen = co_await kit::BottomSheet::show(this, content, options);
  if (!self) co_return;
  // A dismissed sheet gives an invalid QVariant, whose text is empty and matches neither word, so
  // nothing follows.
  if (chosen.toString() == u"signIn") co_await _openLoginDialog();
  if (chosen.toString() == u"signOut") co_await _confirmLogout();
}

// Signing out takes two consents: the user's in the dialog, then that of the running activities.
// Both are awaited, and the page is checked after each, because it may close during either wait.
QCoro::Task<> MyFilesScreen::_confirmLogout() {
  const QPointer<MyFilesScreen> self(this);
  const bool yes = co_await kit::showConfirmDialog(this, {.title = QStringLiteral("退出登录"),
                                                          .message = QStringLiteral("确定退出当前账户吗？"),
                                                          .confirmLabel = QStringLiteral("退出"),
                                                          .destructive = true,
                                                          .objectName = QStringLiteral("my-files-logout-dialog")});
  if (!self || !yes) co_return;
  // Running uploads, unsaved forms and calls get their say before the account goes.
  bool allowed = false;
  // An exception while asking counts as a refusal, so an account is never left on an unclear
  // answer. The user then sees the same message as for a plain no.
  try {
    allowed = co_await m_context.activity().prepareForIdentityChange();
  } catch (...) {
    allowed = false;
  }
  if (!self) co_return;
  if (!allowed) {
    kit::showSnackBar(this, QStringLiteral("请先保存当前内容，完成上传、任务或通话后再切换账号"), {.kind = kit::SnackBarKind::Error});
    co_return;
  }
  co_await m_context.auth().logout();
}

QCoro::Task<> MyFilesScreen::_openLoginDialog() {
  // Asked again here because time may have passed since the caller looked, for instance while a
  // sheet was open; with a usable session there is nothing to sign in to.
  if (m_context.auth().hasUsableSession()) co_return;
  co_await m_context.openScreen(account::routes::kSignIn, this);
}

}  // namespace veltro::archive
