#pragma once
// Where the shell places the account views (sign-in dialog, organization workspace gate and menu,
// enterprise product gate, enterprise home), the member messages shell and the update host. Each
// is one function, so that wiring in the real view touches only its body.

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace veltro::account {
class AuthProvider;
}

namespace veltro::kit {
class Navigator;
}

namespace veltro::shell {

// The sign-in dialog over `context`.
QCoro::Task<> showLoginDialog(QWidget *context);
// The organization menu, opened from `context`.
QCoro::Task<> showOrganizationWorkspaceMenu(QWidget *context);
// The organization workspace gate around `child` (it takes the child).
[[nodiscard]] QWidget *makeOrganizationWorkspaceGate(QWidget *child, bool organizationOnly, account::AuthProvider *auth);
// The enterprise product gate of one workspace around `child` (it takes the child).
[[nodiscard]] QWidget *makeEnterpriseProductGate(const QString &sessionToken, const QString &unitId,
                                                 const QString &unitName, QWidget *child,
                                                 std::function<void()> onSwitchUnit);
// The key the home page gives the product gate: the token, a colon and the workspace id.
[[nodiscard]] QString enterpriseProductGateKey(const QString &sessionToken, const QString &unitId);
// The enterprise home that follows the account state by itself, with the account drawer's entry
// ("enterprise-home-account-drawer") above it while signed in.
[[nodiscard]] QWidget *makeConnectedEnterpriseHome(account::AuthProvider *auth);
// The enterprise home's account drawer over the window ("account-drawer"), a pop-up route of the
// root navigator. Its rows close it first: "enterprise-drawer-account" then opens the account panel,
// "enterprise-drawer-settings" the settings page. Null without a navigator or account state.
QWidget *openAccountDrawer(QWidget *from, account::AuthProvider *auth);
// What the shell places from the areas above it (the update area's host and settings page). The
// composition root sets them at start; without them the home page shows its content bare and the
// drawer's settings row only closes the drawer.
struct ShellPlacements {
  std::function<QWidget *(QWidget *child)> updateHost;
  std::function<bool(QWidget *from)> openSettings;
};
void setShellPlacements(ShellPlacements placements);
// The update host around the home page's content (it takes the child).
[[nodiscard]] QWidget *makeProductUpdateHost(QWidget *child);
// The member messages shell around the window frame (it takes the frame).
[[nodiscard]] QWidget *makeMemberMessagesShell(QWidget *frame, kit::Navigator *navigator);

}  // namespace veltro::shell
