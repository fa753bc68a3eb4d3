#include "screens/shell/account_views_bridge.h"

#include "providers/auth_provider.h"
#include "screens/account/connected_enterprise_home_screen.h"
#include "screens/account/enterprise_product_gate.h"
#include "screens/account/login_dialog.h"
#include "screens/account/organization_workspace_gate.h"
#include "screens/account/organization_workspace_menu.h"
#include "widgets/kit/navigator.h"

#include <QVBoxLayout>

// The account views come from the account screens; the update host and the member messages shell
// stay plain wrappers until their subsystems land (each keeps the child shown and owned).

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

}  // namespace

QCoro::Task<> showLoginDialog(QWidget *context) { return account::showLoginDialog(context); }

QCoro::Task<> showOrganizationWorkspaceMenu(QWidget *context) {
  return account::showOrganizationWorkspaceMenu(context);
}

QWidget *makeOrganizationWorkspaceGate(QWidget *child, bool organizationOnly, AuthProvider *auth) {
  return new account::OrganizationWorkspaceGate(child, organizationOnly, auth);
}

QString enterpriseProductGateKey(const QString &sessionToken, const QString &unitId) {
  return account::EnterpriseProductGate::keyFor(sessionToken, unitId);
}

QWidget *makeEnterpriseProductGate(const QString &sessionToken, const QString &unitId, const QString &unitName,
                                   QWidget *child, std::function<void()> onSwitchUnit) {
  return new account::EnterpriseProductGate(sessionToken, unitId, unitName, child, std::move(onSwitchUnit));
}

QWidget *makeConnectedEnterpriseHome(AuthProvider *auth) { return new account::ConnectedEnterpriseHomeScreen(auth); }

QWidget *makeProductUpdateHost(QWidget *child) { return wrap(QStringLiteral("product-update-host"), child); }

QWidget *makeMemberMessagesShell(QWidget *frame, kit::Navigator *) {
  return wrap(QStringLiteral("member-messages-shell"), frame);
}

}  // namespace veltro::shell
