#include "shell/screens/product_home_screen.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "account/screens/account_routes.h"
#include "shell/screens/account_views_bridge.h"
#include "shell/screens/enterprise_welcome_screen.h"
#include "shell/screens/shell_routes.h"
#include "shell/widgets/shell_log.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace veltro::shell {

ProductHomeInputs ProductHomeInputs::of(const account::AuthProvider &auth) {
  ProductHomeInputs inputs;
  inputs.status = auth.status();
  inputs.hasUsableSession = auth.hasUsableSession();
  inputs.isIdentityContextReady = auth.isIdentityContextReady();
  inputs.hasLoadedOrganizationWorkspaces = auth.hasLoadedOrganizationWorkspaces();
  inputs.isLoadingOrganizationWorkspaces = auth.isLoadingOrganizationWorkspaces();
  inputs.currentWorkspace = auth.currentOrganizationWorkspace();
  inputs.sessionToken = auth.sessionToken().value_or(QString());
  return inputs;
}

QString ProductHomeView::contentKey() const {
  if (!signedIn) return QStringLiteral("welcome");
  return (productGate ? QStringLiteral("gate:") + gateKey : QStringLiteral("home")) +
         (updateHost ? QStringLiteral("|update-host") : QString());
}

ProductHomeView decideProductHome(const ProductHomeInputs &inputs) {
  ProductHomeView view;
  if (!inputs.hasUsableSession) {
    view.restoring = inputs.status == account::AuthStatus::unknown || inputs.status == account::AuthStatus::authenticating;
    return view;
  }
  view.signedIn = true;
  const std::optional<account::OrganizationWorkspace> &workspace = inputs.currentWorkspace;
  if (workspace && !workspace->isPersonal()) {
    view.productGate = true;
    view.unitId = workspace->id();
    view.unitName = workspace->name();
    view.gateKey = shell::enterpriseProductGateKey(inputs.sessionToken, workspace->id());
  }
  // No update check runs before the workspace is settled.
  view.updateHost = inputs.isIdentityContextReady && inputs.hasLoadedOrganizationWorkspaces &&
                    !inputs.isLoadingOrganizationWorkspaces;
  return view;
}

ProductHomeScreen::ProductHomeScreen(AppContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_auth(&context.auth()) {
  setObjectName(QStringLiteral("product-home"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_stack = new QStackedWidget(this);
  layout->addWidget(m_stack);
  account::AuthProvider *auth = m_auth;
  if (auth) {
    connect(&auth->session(), &account::SessionState::changed, this, &ProductHomeScreen::rebuild);
    connect(&auth->organizations(), &account::OrganizationWorkspaceState::changed, this, &ProductHomeScreen::rebuild);
  }
  rebuild();
}

void ProductHomeScreen::rebuild() {
  // Making a home can change the account state again (the gate's and the update host's first
  // reads); a nested pass would add its content beside this one's.
  if (m_rebuilding) {
    m_rebuildAgain = true;
    return;
  }
  m_rebuilding = true;
  do {
    m_rebuildAgain = false;
    rebuildOnce();
  } while (m_rebuildAgain);
  m_rebuilding = false;
}

void ProductHomeScreen::rebuildOnce() {
  const ProductHomeInputs inputs = m_auth ? ProductHomeInputs::of(*m_auth) : ProductHomeInputs();
  ProductHomeView view = decideProductHome(inputs);
  // A join, a create or a forced reload of the list runs over a settled workspace: the home and
  // whatever is open over it (the account panel, the organization sheet with the user's input)
  // stay, instead of being rebuilt without the update host and rebuilt again afterwards.
  if (!view.updateHost && m_view.updateHost && view.signedIn && m_view.signedIn && inputs.isIdentityContextReady &&
      view.productGate == m_view.productGate && view.gateKey == m_view.gateKey && m_settledToken == inputs.sessionToken) {
    view.updateHost = true;
  }
  if (view.updateHost) m_settledToken = inputs.sessionToken;
  m_view = view;
  const QString key = view.contentKey();

  if (!view.signedIn) {
    if (m_gate) {
      m_stack->removeWidget(m_gate);
      m_gate->deleteLater();
      m_gate = nullptr;
      m_content = nullptr;
      m_contentHolder = nullptr;
    }
    if (!m_welcome) {
      QPointer<ProductHomeScreen> self(this);
      AppContext *context = &m_context;
      m_welcome = new EnterpriseWelcomeScreen(
          [self, context] {
            if (self) async::runDetached(lcShell, context->openScreen(account::routes::kSignIn, self));
          },
          view.restoring, AppEdition::enterprise);
      m_stack->addWidget(m_welcome);
    }
    m_welcome->setRestoring(view.restoring);
    // A saved sign-in that could not be checked (no service, no credential store) is kept: the
    // page says so and checks it again on "重试" instead of asking for the password.
    std::optional<QString> notice;
    if (m_auth && m_auth->status() == account::AuthStatus::unauthenticated && m_auth->errorMessage() &&
        (*m_auth->errorMessage() == u"暂时无法验证登录，请重试" || *m_auth->errorMessage() == u"无法读取安全登录信息，请重试")) {
      notice = m_auth->errorMessage();
    }
    QPointer<account::AuthProvider> auth = m_auth;
    m_welcome->setNotice(notice, [auth] {
      if (auth) async::runDetached(lcShell, auth->tryAutoLogin());
    });
    m_stack->setCurrentWidget(m_welcome);
    m_contentKey = key;
    return;
  }

  if (m_welcome) {
    m_stack->removeWidget(m_welcome);
    m_welcome->deleteLater();
    m_welcome = nullptr;
  }
  if (!m_gate) {
    // The gate keeps its own state across changes of what it guards; the content is swapped
    // inside a holder the gate owns.
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("product-home-content"));
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_contentHolder = holder;
    m_gate = shell::makeOrganizationWorkspaceGate(m_context, holder, true);
    m_stack->addWidget(m_gate);
    m_contentKey.clear();
  }
  m_stack->setCurrentWidget(m_gate);
  if (key == m_contentKey && m_content) return;
  // Only the update host arrives (the workspace list settled): the content moves into it as it is,
  // so the enterprise product gate inside keeps the readiness read it began (one per sign-in).
  if (view.updateHost && m_content && m_contentHolder && key == m_contentKey + QStringLiteral("|update-host")) {
    m_contentKey = key;
    m_contentHolder->layout()->removeWidget(m_content);
    m_content = m_context.place(routes::kUpdateHost, m_content);
    m_contentHolder->layout()->addWidget(m_content);
    return;
  }
  m_contentKey = key;
  if (m_content) {
    m_content->hide();
    m_content->deleteLater();
  }
  QWidget *content = shell::makeConnectedEnterpriseHome(m_context);
  if (view.productGate) {
    QPointer<ProductHomeScreen> self(this);
    AppContext *context = &m_context;
    const auto switchUnit = [self, context] {
      if (self) async::runDetached(lcShell, context->openScreen(account::routes::kOrganizationMenu, self));
    };
    content = shell::makeEnterpriseProductGate(m_context, inputs.sessionToken, view.unitId, view.unitName, content,
                                               switchUnit);
  }
  if (view.updateHost) content = m_context.place(routes::kUpdateHost, content);
  m_content = content;
  if (!m_contentHolder) return;
  // The holder shows one home: whatever an earlier content left in it goes now.
  QLayout *holder = m_contentHolder->layout();
  for (int i = holder->count() - 1; i >= 0; --i) {
    QWidget *left = holder->itemAt(i)->widget();
    if (!left || left == content) continue;
    holder->removeWidget(left);
    left->hide();
    left->deleteLater();
  }
  holder->addWidget(content);
}

}  // namespace veltro::shell
