#include "screens/shell/account_views_bridge.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "providers/account/auth_provider.h"
#include "screens/account/account_panel.h"
#include "screens/account/account_routes.h"
#include "screens/account/connected_enterprise_home_screen.h"
#include "screens/account/enterprise_product_gate.h"
#include "screens/account/organization_workspace_gate.h"
#include "screens/shell/shell_routes.h"
#include "widgets/account/account_drawer.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/app_style.h"
#include "widgets/kit/modal_overlay.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/route.h"
#include "widgets/kit/theme.h"
#include "widgets/kit/tokens.h"
#include "widgets/shell/shell_log.h"

#include <QKeyEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

// The member messages shell stays a plain wrapper until its subsystem lands (it keeps the frame
// shown and owned).

namespace veltro::shell {

namespace {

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

QWidget *openAccountDrawer(AppContext &context, QWidget *from) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from, true) : nullptr;
  if (!navigator) navigator = context.navigator();
  if (!navigator) return nullptr;

  auto *overlay = new AccountDrawerOverlay(navigator);
  QPointer<AccountDrawerOverlay> guard(overlay);
  QPointer<QWidget> origin(from);
  const auto close = [guard] {
    if (guard) guard->close();
  };
  const account::AccountPanelSummary summary = account::accountPanelSummary(context.auth());
  account::AccountDrawerData data;
  data.title = QStringLiteral("VELTRO 企业版");
  data.name = summary.name;
  data.phone = summary.phone;
  data.unitName = summary.unitName;
  data.positionLabel = summary.positionLabel;
  data.canManageAccounts = true;
  data.onClose = close;
  AppContext *app = &context;
  data.onAccount = [close, app, origin, navigator = QPointer<kit::Navigator>(navigator)] {
    close();
    QWidget *from = origin ? origin.data() : navigator.data();
    if (from) async::runDetached(lcShell, app->openScreen(account::routes::kAccountPanel, from));
  };
  data.onSettings = [close, app, origin, navigator = QPointer<kit::Navigator>(navigator)] {
    close();
    QWidget *from = origin ? origin.data() : navigator.data();
    if (from) async::runDetached(lcShell, app->openScreen(routes::kSettings, from));
  };
  overlay->setContent(new account::AccountDrawer(std::move(data)));
  overlay->open();
  return overlay->findChild<account::AccountDrawer *>();
}

QWidget *makeOrganizationWorkspaceGate(AppContext &context, QWidget *child, bool organizationOnly) {
  return new account::OrganizationWorkspaceGate(context, child, organizationOnly);
}

QString enterpriseProductGateKey(const QString &sessionToken, const QString &unitId) {
  return account::EnterpriseProductGate::keyFor(sessionToken, unitId);
}

QWidget *makeEnterpriseProductGate(AppContext &context, const QString &sessionToken, const QString &unitId,
                                   const QString &unitName, QWidget *child, std::function<void()> onSwitchUnit) {
  return new account::EnterpriseProductGate(context, sessionToken, unitId, unitName, child, std::move(onSwitchUnit));
}

QWidget *makeConnectedEnterpriseHome(AppContext &context) {
  auto *frame = new QWidget;
  frame->setObjectName(QStringLiteral("enterprise-home-frame"));
  auto *column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *home = new account::ConnectedEnterpriseHomeScreen(context, frame);
  auto *entry = new QToolButton(frame);
  entry->setObjectName(QStringLiteral("enterprise-home-account-drawer"));
  entry->setToolTip(QStringLiteral("账户与设置"));
  entry->setAccessibleName(QStringLiteral("账户与设置"));
  entry->setProperty(kit::kVariantProperty, QStringLiteral("icon"));
  entry->setIcon(kit::lineIcon(kit::Icon::ManageAccounts, kit::Theme::current().colors().onSurfaceVariant));
  entry->setIconSize(QSize(24, 24));
  entry->setCursor(Qt::PointingHandCursor);
  auto *bar = new QHBoxLayout;
  bar->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, 0);
  bar->addWidget(entry);
  bar->addStretch(1);
  column->addLayout(bar);
  column->addWidget(home, 1);
  AppContext *app = &context;
  QObject::connect(entry, &QToolButton::clicked, home, [home, app] { openAccountDrawer(*app, home); });
  // Connected after the home's own listeners, so the home has switched its page by then.
  QObject::connect(&context.auth().session(), &account::SessionState::changed, entry, [entry, home] { followHome(entry, home); });
  QObject::connect(&context.auth().organizations(), &account::OrganizationWorkspaceState::changed, entry,
                   [entry, home] { followHome(entry, home); });
  followHome(entry, home);
  return frame;
}

QWidget *makeMemberMessagesShell(AppContext &context, QWidget *frame, kit::Navigator *) {
  QWidget *placed = context.place(routes::kMemberMessagesShell, frame);
  if (placed != frame) return placed;
  return wrap(QStringLiteral("member-messages-shell"), frame);
}

}  // namespace veltro::shell
