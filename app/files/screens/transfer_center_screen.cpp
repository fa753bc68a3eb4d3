/*
 * Shows downloads, uploads and local files as one keyed list with tabs, filters, a search and
 * action buttons laid over the rows. User input goes to TransferCenterState; its changed signal
 * brings control back to render(), which redraws the chips, the banner, the rows and the empty
 * text from that state. TransferRowModel takes over either a whole new list or just the rebuilt
 * rows. The buttons are not part of the delegate: two frames on the list's viewport follow the
 * current and the hovered row, and placeActions() has to run whenever rows, scroll position, size
 * or hover change. Their clicks pass through runAction() or go to the state directly.
 */
#include "files/screens/transfer_center_screen.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "foundation/json/json.h"
#include "foundation/log/logging.h"
#include "account/providers/auth_provider.h"
#include "files/screens/files_routes.h"
#include "files/screens/in_app_file_preview_page.h"
#include "files/services/download_transfer_service.h"
#include "files/services/system_file_open_io.h"
#include "files/widgets/file_row_delegate.h"
#include "kit/app_inline_search.h"
#include "kit/app_menu.h"
#include "kit/button.h"
#include "kit/retry_row.h"
#include "kit/chip.h"
#include "kit/icons.h"
#include "kit/list_view.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QFrame>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

VELTRO_DECLARE_LOG_AREA(lcTransferPage)
VELTRO_LOG_AREA(lcTransferPage, "TransferPage")

namespace veltro::files {

namespace rows = file_rows;

namespace {

// The names serve twice: as the end of a button's object name and as part of the signature by
// which placeStrip() decides whether to rebuild. Two actions with the same name would therefore
// look alike to it.
QString actionName(TransferAction action) {
  switch (action) {
    case TransferAction::openSource: return QStringLiteral("open-source");
    case TransferAction::pause: return QStringLiteral("pause");
    case TransferAction::resume: return QStringLiteral("resume");
    case TransferAction::retry: return QStringLiteral("retry");
    case TransferAction::open: return QStringLiteral("open");
    case TransferAction::menu: return QStringLiteral("menu");
    case TransferAction::retryUpload: return QStringLiteral("retry-upload");
    case TransferAction::retryProcessing: return QStringLiteral("retry-processing");
  }
  return {};
}

}  // namespace

// ---- rows ----

TransferRowModel::TransferRowModel(QObject *parent)
    : kit::KeyedListModel<TransferRow>([](const TransferRow &row) { return row.key; }, parent) {}

// Translates a row into the roles that the row delegate and Qt's views ask for; roles not handled
// here go to the base model. An index that is invalid, has a parent or belongs to another model
// gives an empty value.
QVariant TransferRowModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TransferRow &row = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return row.name;
    case Qt::ToolTipRole: {
      QString tip = row.location.isEmpty() ? row.name : row.name + QLatin1Char('\n') + row.location;
      if (!row.receivedTime.isEmpty()) tip += QLatin1Char('\n') + row.receivedTime;
      return tip;
    }
    case Qt::AccessibleTextRole:
      return row.name + QStringLiteral("，") + row.status;
    // Empty parts are removed before joining, so no separator is left over: status "A", an empty
    // detail and error "B" give "A · B".
    case rows::SubtitleRole: {
      QStringList parts{row.status, row.detail};
      if (!row.error.isEmpty()) parts << row.error;
      parts.removeAll(QString());
      return parts.join(QStringLiteral(" · "));
    }
    case rows::LeadingRole:
      return static_cast<int>(rows::Leading::fileBadge);
    case rows::IconNameRole:
      // A blank icon name falls back to the file name as the source for the badge.
      return row.iconName.trimmed().isEmpty() ? row.name : row.iconName;
    case rows::TrailingRole:
      return static_cast<int>(row.showProgress ? rows::Trailing::progress : rows::Trailing::badge);
    case rows::ProgressRole:
      // A row without a progress value reports -1.0, which cannot be mixed up with a transfer that
      // stands at 0.
      return row.progress.value_or(-1.0);
    case rows::BadgeRole:
      return row.speed;
    case rows::EmphasisRole:
      return row.failed ? 1 : 0;
    default:
      return kit::KeyedListModel<TransferRow>::data(index, role);
  }
}

// When the set of keys differs, the whole list is handed to setEntries(). Otherwise just the
// rebuilt rows are replaced in place, so a progress report of one transfer leaves the other rows
// alone. A key the model does not hold is passed over.
void TransferRowModel::update(const TransferRowCache::Update &update) {
  if (!update.sameKeys) {
    setEntries(update.rows);
    return;
  }
  for (const TransferRow &row : update.rebuilt) {
    const int at = rowOf(row.key);
    if (at >= 0) replaceEntry(at, row);
  }
}

// Compares two states of one row and names the roles whose values differ. A field that data()
// newly uses for a role needs a test here as well.
QList<int> TransferRowModel::rolesChanged(const TransferRow &before, const TransferRow &after) const {
  // A progress report changes the bar, the speed and the detail; only the texts measure again.
  QList<int> roles;
  if (before.progress != after.progress || before.showProgress != after.showProgress) roles << rows::ProgressRole << rows::TrailingRole;
  if (before.speed != after.speed) roles << rows::BadgeRole;
  if (before.status != after.status || before.detail != after.detail || before.error != after.error)
    roles << rows::SubtitleRole << Qt::AccessibleTextRole;
  if (before.name != after.name || before.location != after.location) roles << Qt::DisplayRole << Qt::ToolTipRole;
  if (before.failed != after.failed) roles << rows::EmphasisRole;
  // In Qt an empty role list in dataChanged stands for all roles. Naming one unused role keeps a
  // change of the actions alone from looking like a change of everything.
  if (roles.isEmpty()) roles << Qt::UserRole;  // the row's actions
  return roles;
}

// ---- the page ----

TransferCenterScreen::TransferCenterScreen(AppContext &context, QWidget *parent) : QWidget(parent), m_context(context) {
  setObjectName(QStringLiteral("transfer-center-screen"));
  // The order matters: buildFrame() gives m_rows to the list and its callbacks use m_state, so
  // both come first. The signals are connected once the widgets exist, because render() touches
  // nearly all of them.
  m_state = new TransferCenterState({context.auth(), context.transfers(), context.uploads()}, this);
  m_rows = new TransferRowModel(this);
  buildFrame();
  connect(m_state, &TransferCenterState::changed, this, &TransferCenterScreen::render);
  connect(m_state, &TransferCenterState::notice, this, [this](const QString &text) {
    if (isVisible()) kit::showSnackBar(this, text);
  });
  // The snack bar's action holds a guarded pointer to the state and the id, not the page, so
  // pressing it after the page is gone does nothing.
  connect(m_state, &TransferCenterState::programBlocked, this, [this](const QString &id) {
    if (!isVisible()) return;
    kit::showSnackBar(this, programBlockedText(),
                      {.actionLabel = QStringLiteral("打开所在位置"),
                       .onAction = [state = QPointer<TransferCenterState>(m_state), id] {
                         if (state) async::runDetached(lcTransferPage, state->reveal(id));
                       }});
  });
  // The state changes the search text itself here. Without the blocker the line edit would
  // announce the new text as if the user had typed it.
  connect(m_state, &TransferCenterState::searchReset, this, [this](const QString &text) {
    const QSignalBlocker block(m_search->lineEdit());
    m_search->setText(text);
  });
  render();
}

TransferCenterScreen::~TransferCenterScreen() = default;

// Looks for the navigator around the calling widget first and falls back to the application's own;
// with neither, no page is created. The guarded pointer covers a caller that was destroyed before
// this runs.
QCoro::Task<> TransferCenterScreen::open(AppContext *context, QPointer<QWidget> from, QVariant) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context->navigator();
  if (!navigator) co_return;
  co_await navigator->pushForResult(new TransferCenterScreen(*context),
                                    kit::RouteSettings{QString::fromUtf16(routes::kTransferCenter), {}, {}, {}});
}

// Builds the widgets once; what they show is filled in by render(). The list and the empty text
// both take the remaining height of the column, and render() keeps one of them hidden.
void TransferCenterScreen::buildFrame() {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  m_bar = new shell::VeltroAppBar(this);
  m_bar->setObjectName(QStringLiteral("transfer-center-app-bar"));
  m_bar->setTitle(QStringLiteral("传输与本地文件"));
  m_refresh = new kit::Button(QStringLiteral("刷新列表"), kit::ButtonVariant::Text, m_bar);
  m_refresh->setObjectName(QStringLiteral("transfer-center-refresh"));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, c.primary, 18));
  m_refresh->setToolTip(QStringLiteral("刷新列表"));
  connect(m_refresh, &QPushButton::clicked, this, [this] { async::runDetached(lcTransferPage, m_state->_refresh()); });
  auto *actions = new QWidget(m_bar);
  auto *actionLine = new QHBoxLayout(actions);
  actionLine->setContentsMargins(0, 0, 0, 0);
  m_refresh->setParent(actions);
  actionLine->addWidget(m_refresh);
  m_bar->setActions({actions});
  root->addWidget(m_bar);

  auto *body = new QWidget(this);
  body->setObjectName(QStringLiteral("transfer-center-body"));
  body->setMaximumWidth(kit::tokens::kTransferCenterBodyMaxWidth);
  body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace8);
  auto *centre = new QHBoxLayout();
  // The body takes the width up to its maximum. What is left beyond that is shared by the two side
  // spacers, which keeps the body centred in a wide window.
  centre->addStretch(0);
  centre->addWidget(body, 1);
  centre->addStretch(0);
  root->addLayout(centre, 1);

  // The tabs' line, a divider, then the search's own line in the narrow form (placeHeader).
  m_body = body;
  m_column = column;
  // From here on events of the body reach eventFilter() while the list is not yet built. That is
  // why its branch for the body comes first and returns before m_list is used.
  body->installEventFilter(this);
  m_tabLine = new QHBoxLayout();
  m_tabLine->setSpacing(kit::tokens::kSpace8);
  const QList<std::pair<QString, QString>> tabs{{QStringLiteral("transfer-tab-downloads"), kit::texts::download()},
                                                {QStringLiteral("transfer-tab-uploads"), QStringLiteral("上传")},
                                                {QStringLiteral("transfer-tab-local"), QStringLiteral("本地文件")}};
  // The position in this list is the tab number given to setTab() and compared with tab() in
  // renderChips(), so the order here has to match the numbering of TransferCenterState.
  for (int i = 0; i < tabs.size(); ++i) {
    auto *tab = new kit::Chip(kit::Chip::Kind::Choice, tabs.at(i).second, body);
    tab->setObjectName(tabs.at(i).first);
    tab->setAccessibleName(tabs.at(i).second);
    connect(tab, &kit::Chip::clicked, this, [this, i] { m_state->setTab(i); });
    m_tabLine->addWidget(tab);
    m_tabs << tab;
  }
  m_search = new kit::AppInlineSearch(QStringLiteral("搜索文件名"), [this](const QString &text) { m_state->setSearch(text); }, body);
  m_search->setObjectName(QStringLiteral("transfer-center-search"));
  m_search->setOnClear([this] { m_state->setSearch(QString()); });
  column->addLayout(m_tabLine);
  m_headerDivider = new QFrame(body);
  m_headerDivider->setObjectName(QStringLiteral("transfer-center-header-divider"));
  m_headerDivider->setFrameShape(QFrame::HLine);
  m_headerDivider->setFixedHeight(kit::tokens::kDividerThickness);
  m_headerDivider->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(c.outlineVariant.name()));
  column->addWidget(m_headerDivider);
  m_searchLine = new QHBoxLayout();
  m_searchLine->setContentsMargins(0, 0, 0, 0);
  column->addLayout(m_searchLine);
  // Starts in the wide form so that the tabs and the search have a place at once; the body's
  // resize events then choose the form that fits.
  placeHeader(true);

  m_filterBox = new QWidget(body);
  m_filterLine = new QHBoxLayout(m_filterBox);
  m_filterLine->setContentsMargins(0, 0, 0, 0);
  m_filterLine->setSpacing(kit::tokens::kSpace8);
  column->addWidget(m_filterBox);

  m_banner = new kit::RetryRow(QStringLiteral("transfer-center-banner"), body);
  connect(m_banner, &kit::RetryRow::retryRequested, this,
          [this] { async::runDetached(lcTransferPage, m_state->_refresh()); });
  column->addWidget(m_banner);

  m_list = new kit::ListView(body);
  m_list->setObjectName(QStringLiteral("transfer-center-list"));
  m_list->setAccessibleName(QStringLiteral("传输"));
  m_list->setItemDelegate(new FileRowDelegate(m_list));
  m_list->setModel(m_rows);
  m_list->installEventFilter(this);
  m_list->viewport()->installEventFilter(this);
  // Connected after setModel(), because a Qt view gets a new selection model together with its
  // model and a connection to the earlier one would no longer fire.
  connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { placeActions(); });
  // The strips are placed at a row's rectangle and do not scroll with the content by themselves,
  // so each scroll step places them again.
  connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeActions(); });
  column->addWidget(m_list, 1);
  // A click on a row only makes it current; what it does is on its buttons.
  m_list->viewport()->setMouseTracking(true);
  // Both frames are children of the viewport, so the rectangles from visualRect() can be used
  // without conversion. The filled background hides the row's own text and badge beneath the
  // buttons.
  for (auto [strip, name] : {std::pair{&m_current, "transfer-row-actions"}, std::pair{&m_hovered, "transfer-hover-actions"}}) {
    strip->frame = new QFrame(m_list->viewport());
    strip->frame->setObjectName(QString::fromLatin1(name));
    strip->frame->setAutoFillBackground(true);
    strip->frame->hide();
    strip->line = new QHBoxLayout(strip->frame);
    strip->line->setContentsMargins(kit::tokens::kSpace4, 0, kit::tokens::kSpace4, 0);
    strip->line->setSpacing(kit::tokens::kSpace4);
  }

  m_empty = new QWidget(body);
  m_empty->setObjectName(QStringLiteral("transfer-center-empty"));
  auto *emptyColumn = new QVBoxLayout(m_empty);
  emptyColumn->addStretch(1);
  m_emptyTitle = new QLabel(m_empty);
  m_emptyTitle->setObjectName(QStringLiteral("transfer-center-empty-title"));
  m_emptyTitle->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(m_emptyTitle);
  m_emptySubtitle = new QLabel(m_empty);
  m_emptySubtitle->setObjectName(QStringLiteral("transfer-center-empty-subtitle"));
  m_emptySubtitle->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(m_emptySubtitle);
  emptyColumn->addStretch(1);
  column->addWidget(m_empty, 1);
}

// Moves the same widgets between two layouts instead of creating them anew, so the search text and
// the selected tab survive. The stored form makes repeated calls during a resize cheap; it is
// optional so that the first call always lays out. Deleting a layout item does not delete its
// widget, which stays a child of the body.
void TransferCenterScreen::placeHeader(bool wide) {
  if (m_wideHeader == std::optional<bool>(wide)) return;
  m_wideHeader = wide;
  // Take the tabs and the search out, then lay them out for the form.
  while (QLayoutItem *item = m_tabLine->takeAt(0)) delete item;
  while (QLayoutItem *item = m_searchLine->takeAt(0)) delete item;
  for (kit::Chip *tab : std::as_const(m_tabs)) {
    tab->setSizePolicy(wide ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_tabLine->addWidget(tab, wide ? 0 : 1);
  }
  if (wide) {
    // Equal minimum and maximum fix the width. The narrow form has to lift both limits again, or
    // the search could not fill its own line.
    m_search->setMinimumWidth(kWideSearchWidth);
    m_search->setMaximumWidth(kWideSearchWidth);
    m_tabLine->addStretch(1);
    m_tabLine->addWidget(m_search);
  } else {
    m_search->setMinimumWidth(0);
    m_search->setMaximumWidth(QWIDGETSIZE_MAX);
    m_searchLine->addWidget(m_search, 1);
  }
  const int side = wide ? kit::tokens::kSpace24 : kit::tokens::kSpace12;
  m_column->setContentsMargins(side, kit::tokens::kSpace8, side, kit::tokens::kSpace12);
  m_body->setProperty("headerForm", wide ? QStringLiteral("wide") : QStringLiteral("narrow"));
}

// Runs each time the page is shown, not once per page, so attach() can be called repeatedly.
void TransferCenterScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  m_state->attach();
}

// Brings the chips in line with the state. Signals are blocked while the selection is set, so that
// drawing the state does not feed back into it.
void TransferCenterScreen::renderChips() {
  for (int i = 0; i < m_tabs.size(); ++i) {
    const QSignalBlocker block(m_tabs.at(i));
    m_tabs.at(i)->setSelected(i == m_state->tab());
  }
  // Filter chips are rebuilt for another tab only. render() also runs for changes such as
  // progress, and a rebuild there would destroy a chip while it is being clicked. Deleting the
  // chips takes their items out of the layout; the loop then removes what remains, the trailing
  // stretch.
  if (m_filtersForTab != m_state->tab()) {
    m_filtersForTab = m_state->tab();
    qDeleteAll(m_filters);
    m_filters.clear();
    while (QLayoutItem *item = m_filterLine->takeAt(0)) delete item;
    const QStringList labels = TransferCenterState::filterLabels(m_state->tab());
    for (int i = 0; i < labels.size(); ++i) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Choice, labels.at(i), m_filterBox);
      chip->setObjectName(QStringLiteral("transfer-filter-%1").arg(i));
      chip->setAccessibleName(labels.at(i));
      connect(chip, &kit::Chip::clicked, this, [this, i] { m_state->setFilter(i); });
      m_filterLine->addWidget(chip);
      m_filters << chip;
    }
    m_filterLine->addStretch(1);
  }
  for (int i = 0; i < m_filters.size(); ++i) {
    const QSignalBlocker block(m_filters.at(i));
    m_filters.at(i)->setSelected(i == m_state->filter());
  }
}

// The single place where the state reaches the widgets; it can run at any time and as often as
// needed. The rows are updated before their number decides between the list and the empty text,
// and placeActions() comes last because it depends on the rows and on the list being visible.
void TransferCenterScreen::render() {
  renderChips();
  m_refresh->setBusy(m_state->refreshing());
  const std::optional<QString> banner = m_state->bannerText();
  m_banner->showError(banner.value_or(QString()));
  // Signed out, the rows are cleared as well as hidden, so no transfer of the earlier session
  // stays in the model. placeActions() then finds no visible list and hides both strips.
  if (!m_state->signedIn()) {
    m_rows->setEntries({});
    m_list->setVisible(false);
    m_empty->setVisible(true);
    m_emptyTitle->setText(QStringLiteral("登录后查看传输和本地文件"));
    m_emptySubtitle->setVisible(false);
    placeActions();
    return;
  }
  // The state is told how many rows the model holds at present, which is 0 after the signed-out
  // branch has cleared it.
  m_rows->update(m_state->rowUpdate(m_rows->rowCount()));
  const bool anything = m_rows->rowCount() > 0;
  m_list->setVisible(anything);
  m_empty->setVisible(!anything);
  m_emptyTitle->setText(m_state->emptyTitle());
  m_emptySubtitle->setVisible(m_state->tab() == TransferCenterState::kLocalFiles);
  m_emptySubtitle->setText(QStringLiteral("下载或预览过的文件会显示在这里"));
  placeActions();
}

std::optional<TransferRow> TransferCenterScreen::currentRow() const { return rowOfKey(m_list->currentKey()); }

// Returns a copy, so the caller can keep the row while the model changes. A key that is not in the
// model gives no value, which placeStrip() takes as "hide".
std::optional<TransferRow> TransferCenterScreen::rowOfKey(const QString &key) const {
  const int at = m_rows->rowOf(key);
  if (at < 0) return std::nullopt;
  return m_rows->entry(at);
}

// Fills and places both strips. If the pointer is over the current row, its second strip is
// dropped, so the same buttons do not appear twice on one row.
void TransferCenterScreen::placeActions() {
  const std::optional<TransferRow> current = currentRow();
  placeStrip(m_current, current);
  std::optional<TransferRow> hovered = rowOfKey(m_hoverKey);
  if (hovered && current && hovered->key == current->key) hovered.reset();
  placeStrip(m_hovered, hovered);
  // Tab goes from the list to the current row's buttons.
  QWidget *previous = m_list;
  for (QAbstractButton *button : m_current.frame->findChildren<QAbstractButton *>()) {
    // Replaced buttons are hidden at once but remain children of the frame until their deferred
    // deletion, so findChildren() still returns them. The visibility test keeps them out of the
    // tab chain, which for two buttons runs list, first, second.
    if (!button->isVisibleTo(m_current.frame) || button->focusPolicy() == Qt::NoFocus) continue;
    QWidget::setTabOrder(previous, button);
    previous = button;
  }
}

// Decides which actions the row offers, rebuilds the buttons if they differ from those in the
// strip, then moves the strip to the row. Without a row, an action or a visible list it only hides
// the frame; the buttons and their signature are kept and reused if the same row returns.
void TransferCenterScreen::placeStrip(ActionStrip &strip, const std::optional<TransferRow> &row) {
  QList<TransferAction> shown;
  if (row) {
    for (TransferAction action : row->actions) {
      // "返回来源工作" only where the composition can open a work session.
      if (action != TransferAction::openSource || m_context.hasScreen(QString::fromUtf16(routes::kWorkSource))) shown << action;
    }
  }
  if (!row || shown.isEmpty() || !m_list->isVisible()) {
    strip.frame->hide();
    return;
  }
  // The signature lists the row's key, label, two enabled flags and actions, for example
  // "k1|Retry|1|0|retry-upload". Progress and speed are left out on purpose of stability: while
  // they change, the buttons stay and a press in progress is not lost. Whatever else alters a
  // button's look has to go in here.
  QStringList signature{row->key, row->actionLabel, row->actionEnabled ? QStringLiteral("1") : QStringLiteral("0"),
                        row->menuEnabled ? QStringLiteral("1") : QStringLiteral("0")};
  for (TransferAction action : shown) signature << actionName(action);
  const QString wanted = signature.join(QLatin1Char('|'));
  if (wanted != strip.shows) {
    strip.shows = wanted;
    while (QLayoutItem *item = strip.line->takeAt(0)) {
      // The button pressed may be the one replaced: it goes once its click has returned.
      if (QWidget *widget = item->widget()) {
        widget->hide();
        widget->deleteLater();
      }
      delete item;
    }
    // The click handlers outlive this call, so they hold their own copy of the row. It may be
    // older than the model's row by the time of a click, and runAction() therefore reads nothing
    // but its id.
    const TransferRow target = *row;
    for (TransferAction action : shown) {
      if (action == TransferAction::menu) {
        auto *menu = new kit::AppPopupMenuButton(strip.frame);
        menu->setObjectName(QStringLiteral("transfer-action-menu"));
        menu->setTooltip(kit::texts::moreActions());
        menu->setMenuEnabled(target.menuEnabled);
        const bool cache = target.isCache;
        menu->setItemBuilder([cache] {
          QList<kit::AppPopupMenuEntry> entries{kit::AppPopupMenuEntry::item(QStringLiteral("external"), QStringLiteral("使用外部应用打开"),
                                                                             std::nullopt, QStringLiteral("transfer-menu-external"))};
          if (cache)
            entries << kit::AppPopupMenuEntry::item(QStringLiteral("save"), QStringLiteral("保存到本机"), std::nullopt,
                                                    QStringLiteral("transfer-menu-save"));
          entries << kit::AppPopupMenuEntry::item(QStringLiteral("reveal"), QStringLiteral("打开所在位置"), std::nullopt,
                                                  QStringLiteral("transfer-menu-reveal"));
          return entries;
        });
        connect(menu, &kit::AppPopupMenuButton::selected, this, [this, id = target.id](const QVariant &value) {
          if (value.toString() == u"external") async::runDetached(lcTransferPage, m_state->openExternally(id));
          if (value.toString() == u"save") async::runDetached(lcTransferPage, m_state->_saveLocal(id));
          if (value.toString() == u"reveal") async::runDetached(lcTransferPage, m_state->reveal(id));
        });
        strip.line->addWidget(menu);
        continue;
      }
      // The last branch serves retryUpload and retryProcessing, whose wording comes with the row;
      // menu was handled above.
      const QString label = action == TransferAction::openSource ? QStringLiteral("返回来源工作")
                            : action == TransferAction::pause    ? QStringLiteral("暂停")
                            : action == TransferAction::resume   ? QStringLiteral("继续")
                            : action == TransferAction::retry    ? kit::texts::retry()
                            : action == TransferAction::open     ? kit::texts::open()
                                                                 : target.actionLabel;
      const bool text = action == TransferAction::pause || action == TransferAction::openSource;
      auto *button = new kit::Button(label, text ? kit::ButtonVariant::Text : kit::ButtonVariant::Tonal, strip.frame);
      button->setObjectName(QStringLiteral("transfer-action-") + actionName(action));
      button->setSize(kit::ButtonSize::Small);
      // Only retryProcessing can appear disabled; the other buttons ignore actionEnabled.
      button->setEnabled(action != TransferAction::retryProcessing || target.actionEnabled);
      connect(button, &QPushButton::clicked, this, [this, target, action] { runAction(target, action); });
      strip.line->addWidget(button);
    }
  }
  // The strip ends 4 px before the row's right edge and is centred on its height. With the right
  // edge at 599, a centre at 60 and a strip of 120 by 32, it goes to x 475 and y 44.
  const QRect rect = m_list->visualRect(m_rows->index(m_rows->rowOf(row->key)));
  const QSize size = strip.frame->sizeHint();
  strip.frame->setGeometry(rect.right() - size.width() - 4, rect.center().y() - size.height() / 2, size.width(), size.height());
  strip.frame->show();
  strip.frame->raise();
}

// Starts the action as a detached task and returns at once; results come back through the state's
// signals. Resume and retry are the same call. The menu needs nothing here, as its entries call
// the state themselves.
void TransferCenterScreen::runAction(const TransferRow &row, TransferAction action) {
  switch (action) {
    case TransferAction::pause:
      async::runDetached(lcTransferPage, m_state->pause(row.id));
      return;
    case TransferAction::resume:
    case TransferAction::retry:
      async::runDetached(lcTransferPage, m_state->resume(row.id));
      return;
    case TransferAction::open: {
      DownloadTransferService *downloads = m_context.transfers();
      if (!downloads) return;
      // The download is looked up again by id, because the row is a snapshot; if it has left the
      // list, the click does nothing. The task is copied into the lambda, and the loop is left
      // right after the start, since the list may change once the coroutine runs.
      for (const DownloadTransferTask &task : downloads->tasks()) {
        if (task.id == row.id) {
          async::runDetached(lcTransferPage, m_state->_act([this, task, self = QPointer<TransferCenterScreen>(this)]() -> QCoro::Task<bool> {
            // Checks that the page still exists at the moment the lambda runs, before `this` is
            // used.
            if (!self) co_return true;
            co_await _openLocalPreview(task);
            co_return true;
          }));
          return;
        }
      }
      return;
    }
    case TransferAction::retryUpload:
      async::runDetached(lcTransferPage, m_state->retryUpload(row.id));
      return;
    case TransferAction::retryProcessing:
      // Here the row's id has to be a decimal number; toLongLong() turns other text into 0.
      async::runDetached(lcTransferPage, m_state->retryProcessing(row.id.toLongLong()));
      return;
    case TransferAction::openSource: {
      DownloadTransferService *downloads = m_context.transfers();
      if (!downloads) return;
      for (const DownloadTransferTask &task : downloads->tasks()) {
        // A download without a business source is skipped. The source travels to the work screen
        // as compact JSON text.
        if (task.id == row.id && task.businessSource) {
          async::runDetached(lcTransferPage, m_context.openScreen(QString::fromUtf16(routes::kWorkSource), this,
                                                                  json::dumpCompactText(*task.businessSource)));
          return;
        }
      }
      return;
    }
    case TransferAction::menu:
      return;
  }
}

// Opens a downloaded file in the preview page, reading its content from the local copy. The task
// is a by-value parameter, so it stays valid across the suspension. The page's callbacks keep the
// download's id and not the task, so each use asks the service for the file as it is then.
QCoro::Task<> TransferCenterScreen::_openLocalPreview(DownloadTransferTask task) {
  account::AuthProvider &auth = m_context.auth();
  const QString contextId = auth.currentIdentityContextId().value_or(QString()).trimmed();
  kit::Navigator *navigator = kit::Navigator::of(this);
  // A preview needs a usable session, a ready identity context with a non-blank id and a
  // navigator. If one is lacking, the same message appears and no page is pushed.
  if (!auth.hasUsableSession() || !auth.isIdentityContextReady() || contextId.isEmpty() || !navigator) {
    kit::showSnackBar(this, QStringLiteral("身份已失效，请重新进入工作区"));
    co_return;
  }
  DownloadTransferService *downloads = m_context.transfers();
  InAppFilePreviewArguments arguments;
  arguments.file.id = task.fileId;
  arguments.file.name = task.fileName;
  arguments.file.size = task.receivedBytes;
  arguments.file.documentValidity = DocumentValidity::longTermDefault();
  arguments.file.archiveReady = true;
  arguments.sessionToken = auth.sessionToken();
  arguments.contextId = contextId;
  const QString id = task.id;
  // The URL is ignored: the bytes come from the download service by id. Without that service the
  // loader throws, so the preview gets an error and not an empty file.
  arguments.previewBytesLoader = [downloads, id](QUrl) -> QCoro::Task<QByteArray> {
    if (!downloads) throw DownloadTransferError(QStringLiteral("本地文件不可用"));
    co_return co_await downloads->readBytes(id);
  };
  const QPointer<TransferCenterState> state(m_state);
  arguments.downloadAction = [state, id]() -> QCoro::Task<> {
    if (state) co_await state->_saveLocal(id);
  };
  // Either name is enough: a file also counts as a program if just its stored path looks
  // executable and the displayed name does not.
  const bool program = isExecutableFileName(task.fileName) || (task.localPath && isExecutableFileName(*task.localPath));
  arguments.openWithOtherAppAction = [downloads, id, program]() -> QCoro::Task<ExternalFileOpenResult> {
    // A program is never handed to open(). The result is "blocked" with the local path, or with an
    // empty path if none is known.
    if (program) {
      const std::optional<QString> path = downloads ? co_await downloads->localPathFor(id) : std::nullopt;
      co_return ExternalFileOpenResult{ExternalFileOpenStatus::blocked, path.value_or(QString())};
    }
    // The service's plain false, as well as a missing service, is reported as noApplication; no
    // finer reason is passed on.
    const bool opened = downloads && co_await downloads->open(id);
    co_return ExternalFileOpenResult{opened ? ExternalFileOpenStatus::opened : ExternalFileOpenStatus::noApplication};
  };
  co_await navigator->pushForResult(new InAppFilePreviewPage(m_context, std::move(arguments)),
                                    kit::RouteSettings{QStringLiteral("files.preview"), {}, {}, {}});
}

// Watches three widgets: the body for its width, the viewport for size and pointer, the list for
// the Menu key. Apart from that key, events are only observed and go on to their widget.
bool TransferCenterScreen::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_body) {
    if (event->type() == QEvent::Resize) placeHeader(m_body->width() >= kWideHeaderWidth);
    return QWidget::eventFilter(watched, event);
  }
  if (watched == m_list->viewport()) {
    if (event->type() == QEvent::Resize) placeActions();
    // Turns the pointer position into a row key, empty when it leaves. The strips are placed again
    // only when the key differs from the stored one, so moving within one row costs no layout
    // work.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) {
      const QString key = event->type() == QEvent::Leave
                              ? QString()
                              : m_list->keyOfRow(m_list->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).row());
      // Leaving the viewport for the strip itself keeps the hovered row's buttons.
      const bool intoStrip = event->type() == QEvent::Leave && m_hovered.frame->underMouse();
      if (key != m_hoverKey && !intoStrip) {
        m_hoverKey = key;
        placeActions();
      }
    }
  }
  // Opens the menu of the current row, not of the hovered one. The key is consumed even if that
  // row has no menu.
  if (watched == m_list && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Menu) {
    if (auto *menu = m_current.frame->findChild<kit::AppPopupMenuButton *>(); menu && m_current.frame->isVisible())
      async::runDetached(lcTransferPage, menu->showMenu());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// F5 does the same as the refresh button; other keys go on to the base class.
void TransferCenterScreen::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F5) {
    async::runDetached(lcTransferPage, m_state->_refresh());
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace veltro::files
