#include "account/screens/organization_workspace_gate.h"

#include "app_context.h"
#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "account/screens/account_routes.h"
#include "account/screens/account_screens_log.h"
#include "account/screens/organization_views.h"
#include "api/api_exception.h"
#include "account/widgets/account_texts.h"
#include "kit/action_row.h"
#include "kit/message_band.h"
#include "account/widgets/organization_form.h"
#include "account/widgets/organization_list_model.h"
#include "kit/model_row_view.h"
#include "kit/progress_ring.h"
#include "kit/after_next_frame.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/keyboard.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::account {

OrganizationWorkspaceGate::OrganizationWorkspaceGate(AppContext &context, QWidget *child, bool organizationOnly,
                                                     QWidget *parent)
    : QWidget(parent),
      m_context(context),
      m_auth(&context.auth()),
      m_child(child),
      m_organizationOnly(organizationOnly) {
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  m_pages = new QStackedWidget(this);
  root->addWidget(m_pages);

  if (!m_child) m_child = new QWidget();
  m_pages->addWidget(m_child);

  m_resolving = new QWidget(m_pages);
  m_resolving->setObjectName(QStringLiteral("organization-resolving"));
  m_resolving->setProperty(kit::kRoleProperty, QStringLiteral("page"));
  auto *resolvingLayout = new QVBoxLayout(m_resolving);
  resolvingLayout->addWidget(new kit::ProgressRing(40, m_resolving), 0, Qt::AlignCenter);
  m_pages->addWidget(m_resolving);

  // The chooser: a centred, scrollable column at most 560 wide.
  m_chooser = new QWidget(m_pages);
  m_chooser->setObjectName(QStringLiteral("organization-gate"));
  m_chooser->setProperty(kit::kRoleProperty, QStringLiteral("page"));
  auto *chooserLayout = new QVBoxLayout(m_chooser);
  chooserLayout->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new QScrollArea(m_chooser);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *canvas = new QWidget();
  canvas->setProperty(kit::kRoleProperty, QStringLiteral("page"));
  auto *canvasRows = new QVBoxLayout(canvas);
  canvasRows->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace32, kit::tokens::kSpace24,
                                 kit::tokens::kSpace32);
  // Anchored at the top, not centred: a band that appears grows the column downwards and nothing
  // the user aims at moves.
  auto *centreRow = new QHBoxLayout();
  centreRow->addStretch(1);
  auto *column = new QWidget(canvas);
  column->setObjectName(QStringLiteral("organization-gate-column"));
  column->setMaximumWidth(kit::tokens::kFormColumnMaxWidth);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto *columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(kit::tokens::kSpace16);
  columnLayout->addWidget(createOrganizationBadge(column), 0, Qt::AlignLeft);
  m_title = new QLabel(column);
  m_title->setObjectName(QStringLiteral("organization-gate-title"));
  kit::setTextStyle(m_title, kit::TextRole::HeadlineSmall);
  columnLayout->addWidget(m_title);
  m_hint = new QLabel(column);
  m_hint->setObjectName(QStringLiteral("organization-gate-hint"));
  m_hint->setWordWrap(true);
  kit::setTextStyle(m_hint, kit::TextRole::BodyMedium);
  kit::setTextColor(m_hint, QStringLiteral("onSurfaceVariant"));
  columnLayout->addWidget(m_hint);

  m_views = new QWidget(column);
  auto *viewsLayout = new QVBoxLayout(m_views);
  viewsLayout->setContentsMargins(0, 0, 0, 0);
  m_list = new QWidget(m_views);
  m_list->setObjectName(QStringLiteral("organization-list"));
  m_listLayout = new QVBoxLayout(m_list);
  m_listLayout->setContentsMargins(0, 0, 0, 0);
  m_listLayout->setSpacing(kit::tokens::kSpace12);
  m_tileModel = new OrganizationListModel(this);
  m_tiles = new kit::ModelRowView(m_tileModel, m_list);
  m_tiles->setObjectName(QStringLiteral("organization-options"));
  m_tiles->setSpacing(kit::tokens::kSpace12);
  m_tiles->setRowFactory([this](const QModelIndex &index, QWidget *parent) -> QWidget * {
    const OrganizationWorkspace &workspace = m_tileModel->entry(index.row()).workspace;
    kit::ActionRow *tile = createOrganizationTile(workspace, parent);
    tile->setObjectName(QStringLiteral("organization-option-") + workspace.contextId());
    // A tile keeps its context id for its life: rows are keyed by it.
    const QString contextId = workspace.contextId();
    connect(tile, &QAbstractButton::clicked, this, [this, contextId] {
      for (int row = 0; row < m_tileModel->rowCount(); ++row) {
        const OrganizationWorkspace &chosen = m_tileModel->entry(row).workspace;
        if (chosen.contextId() != contextId) continue;
        async::runDetached(lcAccountScreens, _selectOrganization(chosen));
        return;
      }
    });
    return tile;
  });
  m_tiles->setRowUpdater([](QWidget *row, const QModelIndex &index) {
    auto *tile = static_cast<kit::ActionRow *>(row);
    tile->setTitle(index.data().toString());
    tile->setEnabled(index.data(OrganizationListModel::InteractiveRole).toBool());
  });
  m_listLayout->addWidget(m_tiles);
  viewsLayout->addWidget(m_list);
  m_createForm = new OrganizationForm(QStringLiteral("organization-create"), createFormSpec(), m_views);
  m_joinForm = new OrganizationForm(QStringLiteral("organization-join"), joinFormSpec(), m_views);
  viewsLayout->addWidget(m_createForm);
  viewsLayout->addWidget(m_joinForm);
  // The account state is busy as soon as the call started: the forms follow at once, not at the
  // next refresh, so a second Enter delivered with the first sends nothing.
  connectOrganizationForms(
      this, m_createForm, m_joinForm,
      [this] {
        m_error.reset();
        setView(View::list);
      },
      [this](OrganizationFormAction action, QString text) {
        async::runDetached(lcAccountScreens, _submitForm(std::move(action), std::move(text)));
        refreshForms();
      },
      [this] { m_error.reset(); });
  columnLayout->addWidget(m_views);

  centreRow->addWidget(column, 100);
  centreRow->addStretch(1);
  canvasRows->addLayout(centreRow);
  canvasRows->addStretch(1);
  scroll->setWidget(canvas);
  chooserLayout->addWidget(scroll);
  m_pages->addWidget(m_chooser);

  if (AuthProvider *state = accountState()) {
    connect(&state->session(), &SessionState::changed, this, &OrganizationWorkspaceGate::scheduleRefresh);
    connect(&state->organizations(), &OrganizationWorkspaceState::changed, this, &OrganizationWorkspaceGate::scheduleRefresh);
  }
  setView(View::list);
}

OrganizationWorkspaceGate::~OrganizationWorkspaceGate() = default;

AuthProvider *OrganizationWorkspaceGate::accountState() const { return m_auth.data(); }

QWidget *OrganizationWorkspaceGate::currentPage() const { return m_pages->currentWidget(); }

void OrganizationWorkspaceGate::scheduleRefresh() {
  // Deferred and coalesced: the account state may notify from inside a click on a tile that the
  // refresh replaces.
  if (m_refreshScheduled) return;
  m_refreshScheduled = true;
  QTimer::singleShot(0, this, [this] {
    m_refreshScheduled = false;
    refresh();
  });
}

bool OrganizationWorkspaceGate::_hasValidCurrentOrganizationWorkspace() const {
  const AuthProvider *auth = accountState();
  if (!auth || !auth->isIdentityContextReady()) return false;
  const std::optional<OrganizationWorkspace> current = auth->currentOrganizationWorkspace();
  if (!current || !current->isValid() || !current->isAvailable()) return false;
  if (m_organizationOnly && current->isPersonal()) return false;
  if (!auth->userInfo()) return false;
  const std::optional<UserIdentityContext> context = auth->userInfo()->identityContextOrNull();
  if (!context) return false;
  return current->matchesIdentityContext(&*context);
}

bool OrganizationWorkspaceGate::_canEnterPersonalWhileLoading() const {
  const AuthProvider *auth = accountState();
  if (!auth || auth->hasLoadedOrganizationWorkspaces() || !auth->isLoadingOrganizationWorkspaces()) return false;
  const std::optional<OrganizationWorkspace> current = auth->currentOrganizationWorkspace();
  if (!current || !current->isPersonal()) return false;
  for (const UserIdentityContext &context : auth->availableIdentityContexts()) {
    if (context.isWorkContext()) return false;
  }
  return true;
}

void OrganizationWorkspaceGate::_syncEnteredWorkspaceState() {
  const AuthProvider *auth = accountState();
  if (!auth || auth->status() != AuthStatus::authenticated || !auth->sessionToken()) {
    m_enteredToken.reset();
    m_entered = false;
    return;
  }
  if (auth->sessionToken() != m_enteredToken) {
    m_enteredToken = auth->sessionToken();
    m_entered = false;
  }
  const std::optional<OrganizationWorkspace> current = auth->currentOrganizationWorkspace();
  const bool mayEnter = auth->hasLoadedOrganizationWorkspaces() || (current && !current->isPersonal()) ||
                        _canEnterPersonalWhileLoading();
  const bool valid = _hasValidCurrentOrganizationWorkspace();
  if (mayEnter && valid && !auth->requiresOrganizationChoice()) {
    m_entered = true;
    return;
  }
  if (!valid) m_entered = false;
}

void OrganizationWorkspaceGate::_ensureLoaded() {
  const AuthProvider *auth = accountState();
  if (!auth || !auth->isIdentityContextReady()) {
    m_autoLoadToken.reset();
    return;
  }
  if (auth->hasLoadedOrganizationWorkspaces() || auth->isLoadingOrganizationWorkspaces()) return;
  if (m_autoLoadToken && m_autoLoadToken == auth->sessionToken()) return;
  m_autoLoadToken = auth->sessionToken();
  const QString token = m_autoLoadToken.value_or(QString());
  kit::afterNextFrame(this, [this, token] { async::runDetached(lcAccountScreens, _runAutomaticLoad(token)); });
}

QCoro::Task<> OrganizationWorkspaceGate::_runAutomaticLoad(QString token) {
  const async::Guard self(this);
  const QPointer<AuthProvider> auth(accountState());
  if (!auth || !auth->isIdentityContextReady() || auth->sessionToken() != token) co_return;
  // Gates placed in the same frame all pass the check in _ensureLoaded before the first of them
  // starts its load; a later one must not start a second load, which would take the running
  // one's result away. It rebuilds when that load ends and checks again then.
  if (auth->hasLoadedOrganizationWorkspaces() || auth->isLoadingOrganizationWorkspaces()) {
    m_autoLoadToken.reset();
    co_return;
  }
  try {
    co_await auth->loadOrganizationWorkspaces(false);
  } catch (...) {
    // The load reports its failures through the account state; nothing reaches here normally.
  }
  if (!self || m_autoLoadToken != token) co_return;
  m_autoLoadToken.reset();
  scheduleRefresh();
}

void OrganizationWorkspaceGate::refresh() {
  _syncEnteredWorkspaceState();
  _ensureLoaded();
  const AuthProvider *auth = accountState();
  if (!auth || auth->status() != AuthStatus::authenticated || !auth->sessionToken()) {
    showPage(m_child);
    return;
  }
  if (m_view == View::list && m_entered && _hasValidCurrentOrganizationWorkspace() &&
      !auth->requiresOrganizationChoice()) {
    showPage(m_child);
    return;
  }
  if (m_view == View::list && !auth->hasLoadedOrganizationWorkspaces() &&
      auth->organizationWorkspaceError().value_or(QString()).isEmpty() && !m_error) {
    showPage(m_resolving);
    return;
  }
  rebuildList();
  refreshForms();
  showPage(m_chooser);
}

void OrganizationWorkspaceGate::showPage(QWidget *page) {
  m_pages->setCurrentWidget(page);
  // The page in place of another (the chooser after an account change, the workspace after a
  // choice) takes the focus that went away with what it replaced, once the old widgets are gone.
  QTimer::singleShot(0, this, [this] { kit::focusPageIfFocusLost(m_pages->currentWidget()); });
}

void OrganizationWorkspaceGate::setView(View view) {
  const bool changed = m_view != view;
  // A form the user was in gives the focus back to the action that opened it when it closes.
  const QWidget *focus = QApplication::focusWidget();
  const bool focusInForm = focus && (m_createForm->isAncestorOf(focus) || m_joinForm->isAncestorOf(focus));
  m_view = view;
  QWidget *shown = m_list;
  switch (view) {
    case View::create:
      m_title->setText(QStringLiteral("新建单位"));
      m_hint->setText(QStringLiteral("输入单位名称。"));
      shown = m_createForm;
      break;
    case View::join:
      m_title->setText(QStringLiteral("加入单位"));
      m_hint->setText(QStringLiteral("输入单位邀请码。"));
      shown = m_joinForm;
      break;
    case View::list:
    case View::members:
      m_title->setText(QStringLiteral("选择单位"));
      m_hint->setText(m_organizationOnly ? QStringLiteral("选择一个单位。") : QStringLiteral("选择一个单位，或进入个人空间。"));
      break;
  }
  // Shown first, then the others hidden: the focus never falls into a hidden view on the way.
  shown->show();
  for (QWidget *other : {m_list, static_cast<QWidget *>(m_createForm), static_cast<QWidget *>(m_joinForm)}) {
    if (other != shown) other->hide();
  }
  m_hint->show();
  if (shown != m_list) static_cast<OrganizationForm *>(shown)->focusInput();
  if (changed) fadeIn(m_views);
  // At once, not deferred: the list was last built for the form (with its error band in place of
  // the actions) and must not show that way, not even for one turn of the loop.
  refresh();
  if (changed && view == View::list && focusInForm && m_pages->currentWidget() == m_chooser) {
    kit::returnFocusToOpener(m_list, m_openerKey);
  }
}

void OrganizationWorkspaceGate::refreshForms() {
  const AuthProvider *auth = accountState();
  const bool busy = auth && auth->isLoadingOrganizationWorkspaces();
  for (OrganizationForm *form : {m_createForm, m_joinForm}) {
    form->setBusy(busy);
    form->setErrorText(m_error);
  }
}

void OrganizationWorkspaceGate::rebuildList() {
  // The status above the tiles and the actions below them are small and rebuilt whole; the tiles
  // change row by row. A control of theirs that had the focus hands it to its new self.
  QString focusedKey;
  if (const QWidget *focus = QApplication::focusWidget()) {
    for (const QPointer<QWidget> &section : {m_listStatus, m_listContent}) {
      if (section && section->isAncestorOf(focus)) focusedKey = focus->objectName();
    }
  }
  for (QPointer<QWidget> *part : {&m_listStatus, &m_listContent}) {
    if (!*part) continue;
    (*part)->hide();
    (*part)->deleteLater();
  }
  auto *status = new QWidget(m_list);
  m_listStatus = status;
  auto *column = new QVBoxLayout(status);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);
  const AuthProvider *auth = accountState();
  const bool busy = auth && auth->isLoadingOrganizationWorkspaces();

  // An organization-only gate never lets the user into the personal space, so its notice does not
  // say the user is there.
  const std::optional<QString> error = addOrganizationListStatus(
      column, status, auth, m_error,
      {QStringLiteral("organization-list-progress"), QStringLiteral("organization-notice"),
       QStringLiteral("organization-error"), QStringLiteral("organization-retry")},
      [this] { async::runDetached(lcAccountScreens, _reload()); }, m_formFailure, !m_organizationOnly);
  if (error) {
    auto *buttons = new QHBoxLayout();
    buttons->addWidget(createSwitchAccountButton(QStringLiteral("organization-error-switch-account"), status, busy));
    buttons->addStretch(1);
    column->addLayout(buttons);
  }

  m_listLayout->insertWidget(0, status);
  status->setVisible(column->count() > 0);

  QList<OrganizationListModel::Entry> entries;
  if (auth) {
    for (const OrganizationWorkspace &workspace : auth->organizationWorkspaces()) {
      if (!workspace.isAvailable() || (m_organizationOnly && workspace.isPersonal())) continue;
      // Only the personal space stays open while a load, join or create runs.
      entries.append({workspace, false, !busy || workspace.isPersonal()});
    }
  }
  m_tileModel->setEntries(entries);
  m_tiles->setVisible(!entries.isEmpty());
  const int tiles = static_cast<int>(entries.size());
  // "选择一个单位。" only where there is one to choose: without tiles the band below says what to do.
  if (m_view == View::list || m_view == View::members) m_hint->setVisible(tiles > 0);

  auto *content = new QWidget(m_list);
  m_listContent = content;
  column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);
  if (tiles == 0 && !error) {
    if (m_organizationOnly) {
      auto *band = new kit::MessageBand(kit::Icon::Building, QStringLiteral("还没有单位，可新建或使用邀请码加入。"), false, content);
      band->setObjectName(QStringLiteral("organization-empty"));
      column->addWidget(band);
      // An account without any organization is not stuck here: another account can be chosen.
      auto *row = new QHBoxLayout();
      row->addWidget(createSwitchAccountButton(QStringLiteral("organization-empty-switch-account"), content, busy));
      row->addStretch(1);
      column->addLayout(row);
    } else {
      auto *band = new kit::MessageBand(kit::Icon::CloudOff, QStringLiteral("暂时无法加载单位列表，请重试。"), true, content);
      band->setObjectName(QStringLiteral("organization-empty"));
      column->addWidget(band);
      auto *reload = createRefreshButton(kit::texts::reload(), QStringLiteral("organization-reload"), content);
      reload->setEnabled(!busy);
      connect(reload, &QPushButton::clicked, this, [this] { async::runDetached(lcAccountScreens, _reload()); });
      auto *row = new QHBoxLayout();
      row->addWidget(reload);
      row->addStretch(1);
      column->addLayout(row);
    }
  }

  if (!error) {
    const kit::ColorScheme &c = kit::Theme::current().colors();
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(kit::tokens::kSpace12);
    auto *create = new kit::Button(QStringLiteral("新建单位"), kit::ButtonVariant::Filled, content);
    create->setObjectName(QStringLiteral("organization-create-action"));
    create->setIcon(kit::lineIcon(kit::Icon::AddBusiness, c.onPrimary, kit::tokens::kButtonIconSize));
    create->setEnabled(!busy);
    connect(create, &QPushButton::clicked, this, [this] {
      m_error.reset();
      m_openerKey = QStringLiteral("organization-create-action");
      setView(View::create);
    });
    buttons->addWidget(create, 1);
    auto *join = new kit::Button(QStringLiteral("邀请码加入"), kit::ButtonVariant::Outlined, content);
    join->setObjectName(QStringLiteral("organization-join-action"));
    join->setIcon(kit::lineIcon(kit::Icon::MeetingRoom, c.primary, kit::tokens::kButtonIconSize));
    join->setEnabled(!busy);
    connect(join, &QPushButton::clicked, this, [this] {
      m_error.reset();
      m_openerKey = QStringLiteral("organization-join-action");
      setView(View::join);
    });
    buttons->addWidget(join, 1);
    column->addLayout(buttons);
    // The personal space (chosen in "切换工作区", or where a lost organization left the user) is
    // no way in here: as without any organization, another account can be chosen instead.
    const std::optional<OrganizationWorkspace> current = auth ? auth->currentOrganizationWorkspace() : std::nullopt;
    if (m_organizationOnly && tiles > 0 && current && current->isPersonal()) {
      auto *row = new QHBoxLayout();
      row->addWidget(createSwitchAccountButton(QStringLiteral("organization-personal-switch-account"), content, busy));
      row->addStretch(1);
      column->addLayout(row);
    }
  }
  m_listLayout->addWidget(content);
  content->setVisible(column->count() > 0);
  kit::setReadingTabOrder(m_list);
  if (!focusedKey.isEmpty()) kit::returnFocusToOpener(m_list, focusedKey);
}

QPushButton *OrganizationWorkspaceGate::createSwitchAccountButton(const QString &key, QWidget *parent, bool busy) {
  auto *button = new kit::Button(QStringLiteral("切换账号"), kit::ButtonVariant::Text, parent);
  button->setObjectName(key);
  button->setIcon(kit::lineIcon(kit::Icon::ManageAccounts, kit::Theme::current().colors().primary,
                                kit::tokens::kButtonIconSize));
  button->setEnabled(!busy);
  connect(button, &QPushButton::clicked, this,
          [this] { async::runDetached(lcAccountScreens, m_context.openScreen(routes::kAccountPanel, this)); });
  return button;
}

QCoro::Task<> OrganizationWorkspaceGate::_reload() {
  const QPointer<AuthProvider> auth(accountState());
  if (!auth) co_return;
  // "重试" leaves the gate's own error in place.
  m_formFailure.reset();  // a failed reload is the list's own failure
  co_await auth->loadOrganizationWorkspaces(true);
}

QCoro::Task<> OrganizationWorkspaceGate::_selectOrganization(OrganizationWorkspace workspace) {
  if (!workspace.isAvailable()) {
    m_error = QStringLiteral("这个单位已不可用，请重新选择或加入");
    scheduleRefresh();
    co_return;
  }
  if (m_organizationOnly && workspace.isPersonal()) {
    m_error = QStringLiteral("请选择一个单位");
    scheduleRefresh();
    co_return;
  }
  const async::Guard self(this);
  const QPointer<AuthProvider> auth(accountState());
  if (!auth) co_return;
  m_error.reset();
  scheduleRefresh();
  try {
    co_await auth->selectOrganizationWorkspace(workspace);
  } catch (const api::ApiException &) {
    if (!self) co_return;
    m_error = organizationErrorForUser(auth ? auth->organizationWorkspaceError() : std::nullopt,
                                       QStringLiteral("这个单位已不可用，请重新选择或加入"));
    scheduleRefresh();
    co_return;
  }
  if (!self) co_return;
  m_entered = _hasValidCurrentOrganizationWorkspace();
  setView(View::list);
}

QCoro::Task<> OrganizationWorkspaceGate::_submitForm(OrganizationFormAction action, QString input) {
  const QString value = input.trimmed();
  if (value.isEmpty()) {
    m_error = action.emptyText;
    scheduleRefresh();
    co_return;
  }
  const async::Guard self(this);
  const QPointer<AuthProvider> auth(accountState());
  if (!auth) co_return;
  m_error.reset();
  m_formFailure.reset();
  scheduleRefresh();
  try {
    co_await (auth.data()->*action.call)(value);
  } catch (const api::ApiException &) {
    if (!self) co_return;
    m_formFailure = auth ? auth->organizationWorkspaceError() : std::nullopt;
    m_error = organizationErrorForUser(m_formFailure, action.failureText);
    scheduleRefresh();
    co_return;
  }
  if (!self) co_return;
  m_entered = _hasValidCurrentOrganizationWorkspace();
  setView(View::list);
}

}  // namespace veltro::account
