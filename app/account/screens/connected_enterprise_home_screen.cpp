/*
 * Switches a stack between a choose page, a signed-out page and a running workspace. One method,
 * refresh(), makes that decision: the constructor runs it once, and the change signals of the
 * session and the organizations run it again. It reads the account state afresh each time, so the
 * signals need to carry no data. A key of token, context and workspace tells whether the frame on
 * show still fits: an equal key keeps it running, a different one has dropWorkspace() remove it
 * before a new frame is added. The buttons only open other screens and never change the page
 * themselves.
 */
#include "account/screens/connected_enterprise_home_screen.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "account/screens/account_routes.h"
#include "account/screens/account_screens_log.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantMap>
#include <QVBoxLayout>

namespace veltro::account {

namespace {

// Centres the content vertically between two equal stretches. The caller fills the inner layout it
// gets through column, and has to add the returned page to the stack itself.
QWidget *centredPage(const QString &name, QWidget *parent, QVBoxLayout **column) {
  auto *page = new QWidget(parent);
  page->setObjectName(name);
  page->setProperty(kit::kRoleProperty, QStringLiteral("page"));
  auto *rows = new QVBoxLayout(page);
  rows->addStretch(1);
  *column = new QVBoxLayout();
  (*column)->setSpacing(kit::tokens::kSpace16);
  rows->addLayout(*column);
  rows->addStretch(1);
  return page;
}

}  // namespace

// The key must be put together exactly as in refresh(): "t1", "c7" and "w3" give "t1:c7:w3" in
// both places. If the two differed, each refresh would replace a workspace that still fits.
EnterpriseWorkspaceFrame::EnterpriseWorkspaceFrame(AppContext &context, QString sessionToken, QString contextId,
                                                   QString workspaceId, QString workspaceName, QWidget *parent)
    : QWidget(parent),
      m_key(sessionToken + u':' + contextId + u':' + workspaceId),
      m_workspaceName(std::move(workspaceName)) {
  setObjectName(QStringLiteral("enterprise-workspace-frame"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The name comes from the member because its parameter was moved from above; the token and the
  // ids were only copied into the key and still hold their values.
  const QVariantMap arguments{{QStringLiteral("token"), sessionToken},
                              {QStringLiteral("contextId"), contextId},
                              {QStringLiteral("workspaceId"), workspaceId},
                              {QStringLiteral("workspaceName"), m_workspaceName}};
  m_page = context.createPage(routes::kEnterpriseWorkspacePage, this, arguments);
  if (m_page) column->addWidget(m_page);
}

ConnectedEnterpriseHomeScreen::ConnectedEnterpriseHomeScreen(AppContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_auth(&context.auth()) {
  setObjectName(QStringLiteral("connected-enterprise-home"));
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  m_pages = new QStackedWidget(this);
  root->addWidget(m_pages);

  QVBoxLayout *column = nullptr;
  m_choose = centredPage(QStringLiteral("enterprise-home-choose"), m_pages, &column);
  auto *prompt = new QLabel(QStringLiteral("请选择要进入的企业"), m_choose);
  prompt->setAlignment(Qt::AlignCenter);
  kit::setTextStyle(prompt, kit::TextRole::TitleMedium);
  column->addWidget(prompt);
  auto *choose = new QPushButton(QStringLiteral("选择单位"), m_choose);
  choose->setObjectName(QStringLiteral("enterprise-home-choose-unit"));
  choose->setProperty(kit::kVariantProperty, QStringLiteral("filled"));
  connect(choose, &QPushButton::clicked, this,
          [this] { async::runDetached(lcAccountScreens, m_context.openScreen(routes::kOrganizationMenu, this)); });
  column->addWidget(choose, 0, Qt::AlignHCenter);
  m_pages->addWidget(m_choose);

  m_signedOut = centredPage(QStringLiteral("enterprise-home-signed-out"), m_pages, &column);
  auto *login = new QPushButton(QStringLiteral("登录企业工作台"), m_signedOut);
  login->setObjectName(QStringLiteral("enterprise-home-login"));
  login->setProperty(kit::kVariantProperty, QStringLiteral("filled"));
  connect(login, &QPushButton::clicked, this,
          [this] { async::runDetached(lcAccountScreens, m_context.openScreen(routes::kSignIn, this)); });
  column->addWidget(login, 0, Qt::AlignHCenter);
  m_pages->addWidget(m_signedOut);

  if (AuthProvider *state = accountState()) {
    connect(&state->session(), &SessionState::changed, this, &ConnectedEnterpriseHomeScreen::refresh);
    connect(&state->organizations(), &OrganizationWorkspaceState::changed, this, &ConnectedEnterpriseHomeScreen::refresh);
  }
  // The signals report later changes only, so the present state is read once here.
  refresh();
}

AuthProvider *ConnectedEnterpriseHomeScreen::accountState() const { return m_auth.data(); }

QWidget *ConnectedEnterpriseHomeScreen::currentPage() const { return m_pages->currentWidget(); }

void ConnectedEnterpriseHomeScreen::dropWorkspace() {
  // Signed out, another unit or another identity: the workspace and its services end. Deleted
  // from the event loop, as the change may come from a control inside it.
  if (!m_workspace) return;
  // Taking a page out of the stack does not delete it, so it is hidden until the event loop does.
  // The pointer is cleared at once, which lets refresh() add a new frame in the same call.
  m_pages->removeWidget(m_workspace);
  m_workspace->hide();
  m_workspace->deleteLater();
  m_workspace = nullptr;
}

void ConnectedEnterpriseHomeScreen::refresh() {
  // A page in place of another takes the focus that went away with it, once the old widgets are gone.
  QTimer::singleShot(0, this, [this] { kit::focusPageIfFocusLost(m_pages->currentWidget()); });
  AuthProvider *auth = accountState();
  if (!auth || !auth->hasUsableSession()) {
    // The page is switched before the workspace goes, so the stack need not pick a page itself
    // when its current one is removed.
    m_pages->setCurrentWidget(m_signedOut);
    dropWorkspace();
    return;
  }
  const std::optional<OrganizationWorkspace> workspace = auth->currentOrganizationWorkspace();
  // A missing or blank id counts as none: "  " is trimmed to "" and leads to the choose page.
  const QString contextId = auth->currentIdentityContextId().value_or(QString()).trimmed();
  const bool inWorkspace = auth->isIdentityContextReady() && workspace && !workspace->id().isEmpty() &&
                           workspace->id() != u"personal" && !contextId.isEmpty();
  if (!inWorkspace) {
    m_pages->setCurrentWidget(m_choose);
    dropWorkspace();
    return;
  }
  const QString token = auth->sessionToken().value_or(QString());
  const QString key = token + u':' + contextId + u':' + workspace->id();
  // The name is not part of the key, so a new name for the same three values keeps the running
  // workspace.
  if (!m_workspace || m_workspace->key() != key) {
    // Another token, context or workspace: a fresh workspace, nothing carried over.
    dropWorkspace();
    m_workspace = new EnterpriseWorkspaceFrame(m_context, token, contextId, workspace->id(), workspace->name(), m_pages);
    m_pages->addWidget(m_workspace);
  }
  m_pages->setCurrentWidget(m_workspace);
}

}  // namespace veltro::account
