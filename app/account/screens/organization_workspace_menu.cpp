#include "account/screens/organization_workspace_menu.h"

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
#include "kit/fit_scroll_area.h"
#include "kit/group_card.h"
#include "kit/message_band.h"
#include "account/widgets/organization_form.h"
#include "account/widgets/organization_list_model.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/keyboard.h"
#include "kit/model_row_view.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::account {

namespace {

constexpr int kMenuMaxWidth = 560;

}  // namespace

OrganizationWorkspaceMenu::OrganizationWorkspaceMenu(AuthProvider *auth,
                                                     std::shared_ptr<std::optional<OrganizationWorkspace>> choice,
                                                     QWidget *parent)
    : QWidget(parent), m_auth(auth), m_choice(std::move(choice)) {
  setObjectName(QStringLiteral("organization-menu"));
  setMaximumWidth(kMenuMaxWidth);
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24);
  root->setSpacing(kit::tokens::kSpace16);

  // The section header: the title in a large semi-bold style.
  m_title = new QLabel(this);
  m_title->setObjectName(QStringLiteral("organization-menu-title"));
  kit::setTextStyle(m_title, kit::TextRole::TitleLarge);
  root->addWidget(m_title);

  auto *content = new QWidget();
  auto *contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  m_views = new QWidget(content);
  auto *viewsLayout = new QVBoxLayout(m_views);
  viewsLayout->setContentsMargins(0, 0, 0, 0);
  m_list = new QWidget(m_views);
  m_list->setObjectName(QStringLiteral("organization-menu-list"));
  m_listLayout = new QVBoxLayout(m_list);
  m_listLayout->setContentsMargins(0, 0, 0, 0);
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
  contentLayout->addWidget(m_views);
  auto *scroll = new kit::FitScrollArea(content, this);
  scroll->setHeightForWidthEnabled(true);  // the sheet is as tall as its list, up to 88 % of the window
  root->addWidget(scroll, 1);

  if (m_auth) {
    connect(&m_auth->session(), &SessionState::changed, this, &OrganizationWorkspaceMenu::scheduleRefresh);
    connect(&m_auth->organizations(), &OrganizationWorkspaceState::changed, this, &OrganizationWorkspaceMenu::scheduleRefresh);
  }
  setView(View::list);
  refresh();
}

QSize OrganizationWorkspaceMenu::sizeHint() const { return {kMenuMaxWidth, heightForWidth(kMenuMaxWidth)}; }

int OrganizationWorkspaceMenu::heightForWidth(int width) const {
  const int h = layout()->totalHeightForWidth(width);
  // At most 88 % of the window's height; the content scrolls beyond.
  const int limit = window() ? static_cast<int>(window()->height() * 0.88) : h;
  return limit > 0 ? std::min(h, limit) : h;
}

void OrganizationWorkspaceMenu::scheduleRefresh() {
  if (m_refreshScheduled || m_closed) return;
  m_refreshScheduled = true;
  QTimer::singleShot(0, this, [this] {
    m_refreshScheduled = false;
    refresh();
  });
}

void OrganizationWorkspaceMenu::setView(View view) {
  const bool changed = m_view != view;
  // A form the user was in gives the focus back to the action that opened it when it closes.
  const QWidget *focus = QApplication::focusWidget();
  const bool focusInForm = focus && (m_createForm->isAncestorOf(focus) || m_joinForm->isAncestorOf(focus));
  m_view = view;
  QWidget *shown = m_list;
  switch (view) {
    case View::list:
      m_title->setText(QStringLiteral("切换工作区"));
      break;
    case View::create:
      m_title->setText(QStringLiteral("新建单位"));
      shown = m_createForm;
      m_openerKey = QStringLiteral("organization-menu-create-action");
      break;
    case View::join:
      m_title->setText(QStringLiteral("加入单位"));
      shown = m_joinForm;
      m_openerKey = QStringLiteral("organization-menu-join-action");
      break;
  }
  // Shown first, then the others hidden: the focus never falls into a hidden view on the way.
  shown->show();
  for (QWidget *other : {m_list, static_cast<QWidget *>(m_createForm), static_cast<QWidget *>(m_joinForm)}) {
    if (other != shown) other->hide();
  }
  if (shown != m_list) static_cast<OrganizationForm *>(shown)->focusInput();
  if (changed) fadeIn(m_views);
  if (changed && view == View::list && focusInForm) kit::returnFocusToOpener(m_list, m_openerKey);
  scheduleRefresh();
}

void OrganizationWorkspaceMenu::refreshForms() {
  if (m_closed) return;
  const bool busy = m_auth && m_auth->isLoadingOrganizationWorkspaces();
  for (OrganizationForm *form : {m_createForm, m_joinForm}) {
    form->setBusy(busy);
    form->setErrorText(m_error);
  }
}

void OrganizationWorkspaceMenu::refresh() {
  refreshForms();
  rebuildList();
  // Rows made after the buttons below them still come first for Tab (and for the focus on open).
  kit::setReadingTabOrder(m_list);
  updateGeometry();
}

void OrganizationWorkspaceMenu::buildListParts() {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *status = new QWidget(m_list);
  m_statusLayout = new QVBoxLayout(status);
  m_statusLayout->setContentsMargins(0, 0, 0, 0);
  m_listLayout->setSpacing(kit::tokens::kSpace8);
  m_listLayout->addWidget(status);

  m_model = new OrganizationListModel(this);
  m_rows = new kit::ModelRowView(m_model, m_list);
  m_rows->setObjectName(QStringLiteral("organization-menu-rows"));
  m_rows->setSpacing(kit::tokens::kSpace8);
  m_rows->setRowFactory([this](const QModelIndex &index, QWidget *parent) {
    const QString contextId = index.data(OrganizationListModel::ContextIdRole).toString();
    auto *row = new kit::ActionRow(kit::Icon::Building, index.data().toString(), QString(), true, parent);
    row->setObjectName(QStringLiteral("organization-menu-option-") + contextId);
    connect(row, &QAbstractButton::clicked, this, [this, contextId] {
      for (int i = 0; i < m_model->rowCount(); ++i) {
        if (m_model->entry(i).workspace.contextId() == contextId) {
          _select(m_model->entry(i).workspace);
          return;
        }
      }
    });
    return row;
  });
  m_rows->setRowUpdater([c](QWidget *widget, const QModelIndex &index) {
    auto *row = static_cast<kit::ActionRow *>(widget);
    const bool checked = index.data(OrganizationListModel::CheckedRole).toBool();
    row->setTitle(index.data().toString());
    if (checked) {
      row->setIcon(kit::Icon::Check, c.primary);
      row->setTrailingIcon(std::nullopt);
    } else {
      row->setIcon(index.data(OrganizationListModel::PersonalRole).toBool() ? kit::Icon::Person : kit::Icon::Building);
      row->setTrailingIcon(kit::Icon::ArrowForward);
    }
    row->setInteractive(index.data(OrganizationListModel::InteractiveRole).toBool());
  });
  m_listLayout->addWidget(m_rows);

  kit::addDivider(m_listLayout);
  auto *buttons = new QHBoxLayout();
  buttons->setSpacing(kit::tokens::kSpace12);
  m_createAction = new kit::Button(QStringLiteral("新建单位"), kit::ButtonVariant::Outlined, m_list);
  m_createAction->setObjectName(QStringLiteral("organization-menu-create-action"));
  m_createAction->setIcon(kit::lineIcon(kit::Icon::AddBusiness, c.primary, kit::tokens::kButtonIconSize));
  connect(m_createAction, &QPushButton::clicked, this, [this] { setView(View::create); });
  buttons->addWidget(m_createAction, 1);
  m_joinAction = new kit::Button(QStringLiteral("邀请码加入"), kit::ButtonVariant::Outlined, m_list);
  m_joinAction->setObjectName(QStringLiteral("organization-menu-join-action"));
  m_joinAction->setIcon(kit::lineIcon(kit::Icon::MeetingRoom, c.primary, kit::tokens::kButtonIconSize));
  connect(m_joinAction, &QPushButton::clicked, this, [this] { setView(View::join); });
  buttons->addWidget(m_joinAction, 1);
  m_listLayout->addLayout(buttons);
}

void OrganizationWorkspaceMenu::rebuildList() {
  if (!m_model) buildListParts();
  if (m_listContent) {
    m_listContent->hide();
    m_listContent->deleteLater();
  }
  auto *content = new QWidget(m_statusLayout->parentWidget());
  m_listContent = content;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  const AuthProvider *auth = m_auth.data();
  const bool busy = auth && auth->isLoadingOrganizationWorkspaces();

  const std::optional<QString> error = addOrganizationListStatus(
      column, content, auth, m_error,
      {QStringLiteral("organization-menu-progress"), QStringLiteral("organization-menu-notice"),
       QStringLiteral("organization-menu-error"), QStringLiteral("organization-menu-retry")},
      [this] {
        m_error.reset();
        async::runDetached(lcAccountScreens, _reload());
      },
      m_formFailure);

  QList<OrganizationListModel::Entry> entries;
  const std::optional<OrganizationWorkspace> current = auth ? auth->currentOrganizationWorkspace() : std::nullopt;
  const QString currentContextId = auth ? auth->currentIdentityContextId().value_or(QString()).trimmed() : QString();
  if (auth) {
    for (const OrganizationWorkspace &workspace : auth->organizationWorkspaces()) {
      if (!workspace.isAvailable()) continue;
      // The workspace the user already works in cannot be chosen again.
      entries.append({workspace, current && current->contextId() == workspace.contextId(),
                      !busy && workspace.contextId() != currentContextId});
    }
  }
  if (entries.isEmpty() && !busy && !error) {
    auto *band = new kit::MessageBand(kit::Icon::CloudOff, QStringLiteral("暂时无法加载单位列表，请重试。"), true, content);
    band->setObjectName(QStringLiteral("organization-menu-empty"));
    column->addWidget(band);
    auto *reload = createRefreshButton(kit::texts::reload(), QStringLiteral("organization-menu-reload"), content);
    connect(reload, &QPushButton::clicked, this, [this] { async::runDetached(lcAccountScreens, _reload()); });
    auto *row = new QHBoxLayout();
    row->addWidget(reload);
    row->addStretch(1);
    column->addLayout(row);
  }
  m_model->setEntries(entries);
  m_createAction->setEnabled(!busy);
  m_joinAction->setEnabled(!busy);

  m_statusLayout->addWidget(content);
  content->setVisible(column->count() > 0);
}

void OrganizationWorkspaceMenu::close() {
  if (m_closed) return;
  m_closed = true;
  kit::BottomSheet::close(this);
}

void OrganizationWorkspaceMenu::_select(const OrganizationWorkspace &workspace) {
  if (m_closed) return;
  if (!workspace.isAvailable()) {
    m_error = QStringLiteral("这个单位已不可用，请重新选择或加入");
    scheduleRefresh();
    return;
  }
  *m_choice = workspace;
  close();
}

QCoro::Task<> OrganizationWorkspaceMenu::_reload() {
  const QPointer<AuthProvider> auth(m_auth);
  if (!auth) co_return;
  m_formFailure.reset();  // a failed reload is the list's own failure
  co_await auth->loadOrganizationWorkspaces(true);
}

QCoro::Task<> OrganizationWorkspaceMenu::_submitForm(OrganizationFormAction action, QString input) {
  const QString value = input.trimmed();
  if (value.isEmpty()) {
    m_error = action.emptyText;
    scheduleRefresh();
    co_return;
  }
  const async::Guard self(this);
  const QPointer<AuthProvider> auth(m_auth);
  if (!auth) co_return;
  m_error.reset();
  m_formFailure.reset();
  scheduleRefresh();
  // A join or create in flight holds the sheet open: Escape and a click outside wait for it.
  kit::setPopupBusy(this, true);
  try {
    co_await (auth.data()->*action.call)(value);
  } catch (const api::ApiException &) {
    if (!self || m_closed) co_return;
    kit::setPopupBusy(this, false);
    m_formFailure = auth ? auth->organizationWorkspaceError() : std::nullopt;
    m_error = organizationErrorForUser(m_formFailure, action.failureText);
    scheduleRefresh();
    co_return;
  }
  // The account state entered the new organization already: nothing is chosen afterwards.
  if (!self) co_return;
  kit::setPopupBusy(this, false);
  close();
}

QCoro::Task<> showOrganizationWorkspaceMenu(AppContext *context, QWidget *from) {
  if (!from) co_return;
  const QPointer<QWidget> page(from);
  const QPointer<AuthProvider> auth(&context->auth());
  if (!auth || !auth->hasUsableSession()) {
    const AuthStatus status = auth ? auth->status() : AuthStatus::unauthenticated;
    if (status == AuthStatus::unknown || status == AuthStatus::authenticating) {
      kit::showSnackBar(from, QStringLiteral("正在验证登录"));
      co_return;
    }
    co_await context->openScreen(routes::kSignIn, from);
    co_return;
  }

  auto choice = std::make_shared<std::optional<OrganizationWorkspace>>();
  auto *menu = new OrganizationWorkspaceMenu(auth, choice);
  kit::BottomSheetOptions options;
  options.objectName = QStringLiteral("organization-menu-sheet");
  options.routeName = QStringLiteral("organization-menu");
  options.accessibleName = QStringLiteral("切换工作区");
  options.maxHeightFactor = 0.88;
  options.useRootNavigator = true;
  co_await kit::BottomSheet::show(from, menu, options);
  if (!*choice || !auth) co_return;
  try {
    co_await auth->selectOrganizationWorkspace(**choice);
  } catch (const api::ApiException &) {
    if (page && auth) {
      kit::showSnackBar(page, organizationErrorForUser(auth->organizationWorkspaceError(),
                                                       QStringLiteral("暂时无法切换工作区，请重试")),
                        {.kind = kit::SnackBarKind::Error});
    }
  }
}

}  // namespace veltro::account
