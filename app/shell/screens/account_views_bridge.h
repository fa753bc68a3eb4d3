#pragma once
// Where the shell places the account views (organization workspace gate, enterprise product gate,
// enterprise home with the account drawer) and the member messages shell. The account dialogs,
// the settings page and the update host are not placed here: the shell opens them by name through
// the context (account/screens/account_routes.h, shell/screens/shell_routes.h).

#include <QString>

#include <functional>

class QWidget;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class Navigator;
}

namespace veltro::shell {

// The organization workspace gate around `child` (it takes the child).
[[nodiscard]] QWidget *makeOrganizationWorkspaceGate(AppContext &context, QWidget *child, bool organizationOnly);
// The enterprise product gate of one workspace around `child` (it takes the child).
[[nodiscard]] QWidget *makeEnterpriseProductGate(AppContext &context, const QString &sessionToken,
                                                 const QString &unitId, const QString &unitName, QWidget *child,
                                                 std::function<void()> onSwitchUnit);
// The key the home page gives the product gate: the token, a colon and the workspace id.
[[nodiscard]] QString enterpriseProductGateKey(const QString &sessionToken, const QString &unitId);
// The enterprise home that follows the account state by itself (its workspace has its own header
// and account drawer).
[[nodiscard]] QWidget *makeConnectedEnterpriseHome(AppContext &context);
// The members area's shell around the window frame (it takes the frame), or null when the
// composition root placed none.
[[nodiscard]] QWidget *placeMemberMessagesShell(AppContext &context, QWidget *frame);

}  // namespace veltro::shell
