#include "screens/shell/account_views_bridge.h"

#include "foundation/async/guarded.h"
#include "providers/account/auth_provider.h"
#include "screens/account/account_panel.h"
#include "screens/account/connected_enterprise_home_screen.h"
#include "screens/account/enterprise_product_gate.h"
#include "screens/account/login_dialog.h"
#include "screens/account/organization_workspace_gate.h"
#include "screens/account/organization_workspace_menu.h"
#include "widgets/account/account_drawer.h"
#include "widgets/account/account_icons.h"
#include "widgets/account/account_scope.h"
#include "widgets/kit/app_style.h"
#include "widgets/kit/modal_overlay.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/route.h"
#include "widgets/kit/theme.h"
#include "widgets/kit/tokens.h"

#include <QKeyEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

// The account views come from the account screens, the update host from the update screens; the
// member messages shell stays a plain wrapper until its subsystem lands (it keeps the frame shown
// and owned).

namespace veltro::shell {

namespace {

ShellPlacements &placements() {
  static ShellPlacements value;
  return value;
}

QWidget *wrap(const QString &objectName, QWidget *child) {
  auto *box = new QWidget;
  box->setObjectName(objectName);
  auto *layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child) layout->addWidget(child);
  return box;
}

// The drawer at the start edge of the navigator over a scrim, as a pop-up route of that navigator;
// a click on the scrim, Esc or the navigator's back closes it.
class AccountDrawerOverlay : public kit::ModalOverlay {
 public:
  explicit AccountDrawerOverlay(kit::Navigator *navigator)
      : kit::ModalOverlay(navigator, Placement::Start), m_navigator(navigator) {
    setObjectName(QStringLiteral("account-drawer-overlay"));
    connect(this, &kit::ModalOverlay::barrierClicked, this, &AccountDrawerOverlay::close);
  }

  void open() {
    QPointer<AccountDrawerOverlay> self(this);
    m_route = m_navigator->pushPopup(kit::RouteSettings{QStringLiteral("account-drawer"), {}, {}, {}}, this,
                                     [self](const QVariant &) {
                                       if (self) self->dispose();
                                     });
    kit::ModalOverlay::open();
  }

  // Closed from inside (a row, the close button, the scrim, Esc).
  void close() {
    if (m_closing) return;
    if (m_navigator && m_route) m_navigator->finishPopup(m_route);
    dispose();
  }

 protected:
  void keyPressEvent(QKeyEvent *event) override {
    if (event->matches(QKeySequence::Cancel)) {
      close();
      return;
    }
    kit::ModalOverlay::keyPressEvent(event);
  }

 private:
  void dispose() {
    if (m_closing) return;
    m_closing = true;
    hide();
    deleteLater();
  }

  QPointer<kit::Navigator> m_navigator;
  QPointer<kit::Route> m_route;
  bool m_closing = false;
};

// Shows the drawer's entry only while the home shows a workspace.
void followHome(QToolButton *entry, account::ConnectedEnterpriseHomeScreen *home) {
  entry->setVisible(home->workspace() && home->currentPage() == home->workspace());
}

}  // namespace

QWidget *openAccountDrawer(QWidget *from, account::AuthProvider *auth) {
  if (!auth && from) auth = account::authProviderOf(from);
  kit::Navigator *navigator = from ? kit::Navigator::of(from, true) : nullptr;
  if (!navigator) navigator = kit::Navigator::root();
  if (!navigator || !auth) return nullptr;

  auto *overlay = new AccountDrawerOverlay(navigator);
  QPointer<AccountDrawerOverlay> guard(overlay);
  QPointer<QWidget> origin(from);
  QPointer<account::AuthProvider> state(auth);
  const auto close = [guard] {
    if (guard) guard->close();
  };
  const account::AccountPanelSummary summary = account::accountPanelSummary(*auth);
  account::AccountDrawerData data;
  data.title = QStringLiteral("VELTRO 企业版");
  data.name = summary.name;
  data.phone = summary.phone;
  data.unitName = summary.unitName;
  data.positionLabel = summary.positionLabel;
  data.canManageAccounts = true;
  data.onClose = close;
  data.onAccount = [close, origin, navigator = QPointer<kit::Navigator>(navigator)] {
    close();
    QWidget *context = origin ? origin.data() : navigator.data();
    if (context) async::runDetached(account::showAccountPanel(context));
  };
  data.onSettings = [close, origin] {
    close();
    if (placements().openSettings) placements().openSettings(origin);
  };
  overlay->setContent(new account::AccountDrawer(std::move(data)));
  overlay->open();
  return overlay->findChild<account::AccountDrawer *>();
}

QCoro::Task<> showLoginDialog(QWidget *context) { return account::showLoginDialog(context); }

QCoro::Task<> showOrganizationWorkspaceMenu(QWidget *context) {
  return account::showOrganizationWorkspaceMenu(context);
}

QWidget *makeOrganizationWorkspaceGate(QWidget *child, bool organizationOnly, account::AuthProvider *auth) {
  return new account::OrganizationWorkspaceGate(child, organizationOnly, auth);
}

QString enterpriseProductGateKey(const QString &sessionToken, const QString &unitId) {
  return account::EnterpriseProductGate::keyFor(sessionToken, unitId);
}

QWidget *makeEnterpriseProductGate(const QString &sessionToken, const QString &unitId, const QString &unitName,
                                   QWidget *child, std::function<void()> onSwitchUnit) {
  return new account::EnterpriseProductGate(sessionToken, unitId, unitName, child, std::move(onSwitchUnit));
}

QWidget *makeConnectedEnterpriseHome(account::AuthProvider *auth) {
  auto *frame = new QWidget;
  frame->setObjectName(QStringLiteral("enterprise-home-frame"));
  auto *column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *home = new account::ConnectedEnterpriseHomeScreen(auth, frame);
  auto *entry = new QToolButton(frame);
  entry->setObjectName(QStringLiteral("enterprise-home-account-drawer"));
  entry->setToolTip(QStringLiteral("账户与设置"));
  entry->setAccessibleName(QStringLiteral("账户与设置"));
  entry->setProperty(kit::kVariantProperty, QStringLiteral("icon"));
  entry->setIcon(account::accountIcon(account::AccountIcon::ManageAccounts, kit::Theme::current().colors().onSurfaceVariant));
  entry->setIconSize(QSize(24, 24));
  entry->setCursor(Qt::PointingHandCursor);
  auto *bar = new QHBoxLayout;
  bar->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, 0);
  bar->addWidget(entry);
  bar->addStretch(1);
  column->addLayout(bar);
  column->addWidget(home, 1);
  QPointer<account::AuthProvider> state(auth);
  QObject::connect(entry, &QToolButton::clicked, home, [home, state] { openAccountDrawer(home, state.data()); });
  if (account::AuthProvider *followed = auth ? auth : account::authProviderOf(home)) {
    // Connected after the home's own listener, so the home has switched its page by then.
    QObject::connect(&followed->session(), &account::SessionState::changed, entry, [entry, home] { followHome(entry, home); });
    QObject::connect(&followed->organizations(), &account::OrganizationWorkspaceState::changed, entry,
                     [entry, home] { followHome(entry, home); });
  }
  followHome(entry, home);
  return frame;
}

void setShellPlacements(ShellPlacements value) { placements() = std::move(value); }

QWidget *makeProductUpdateHost(QWidget *child) {
  return placements().updateHost ? placements().updateHost(child) : child;
}

QWidget *makeMemberMessagesShell(QWidget *frame, kit::Navigator *) {
  return wrap(QStringLiteral("member-messages-shell"), frame);
}

}  // namespace veltro::shell
