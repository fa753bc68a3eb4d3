/*
 * Builds the account views for the shell and returns them as plain QWidget pointers, so callers
 * need only this bridge's header and not the account classes. Each gate receives the child widget
 * it surrounds, and the home screen needs nothing but the context. The member messages shell
 * differs: it is looked up through the context by name and may be absent.
 */
#include "shell/screens/account_views_bridge.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "account/screens/account_panel.h"
#include "account/screens/account_routes.h"
#include "account/screens/connected_enterprise_home_screen.h"
#include "account/screens/enterprise_product_gate.h"
#include "account/screens/organization_workspace_gate.h"
#include "shell/screens/shell_routes.h"
#include "account/widgets/account_drawer.h"
#include "kit/icons.h"
#include "kit/app_style.h"
#include "kit/modal_overlay.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/shell_log.h"

#include <QKeyEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::shell {

QWidget *makeOrganizationWorkspaceGate(AppContext &context, QWidget *child, bool organizationOnly) {
  return new account::OrganizationWorkspaceGate(context, child, organizationOnly);
}

QString enterpriseProductGateKey(const QString &sessionToken, const QString &unitId) {
  // The gate class builds the key itself, so the shell and the gate cannot drift apart in its
  // format.
  return account::EnterpriseProductGate::keyFor(sessionToken, unitId);
}

QWidget *makeEnterpriseProductGate(AppContext &context, const QString &sessionToken, const QString &unitId,
                                   const QString &unitName, QWidget *child, std::function<void()> onSwitchUnit) {
  return new account::EnterpriseProductGate(context, sessionToken, unitId, unitName, child, std::move(onSwitchUnit));
}

QWidget *makeConnectedEnterpriseHome(AppContext &context) { return new account::ConnectedEnterpriseHomeScreen(context); }

QWidget *placeMemberMessagesShell(AppContext &context, QWidget *frame) {
  QWidget *placed = context.place(routes::kMemberMessagesShell, frame);
  // Getting the same frame back means nothing was wrapped around it. Null tells the caller so, and
  // the caller goes on using its own frame.
  return placed != frame ? placed : nullptr;
}

}  // namespace veltro::shell
