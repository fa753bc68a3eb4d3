/*
 * Builds the account views and the member messages shell for the rest of the shell code, which
 * sees them only as plain QWidget pointers. The gates receive the child they surround, and most
 * functions simply pass their arguments to one account class. makeMemberMessagesShell() differs:
 * it first lets the context place a widget for the route and falls back to a plain wrapper.
 */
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

// The box has no parent, so the caller has to place it. Adding the child to the layout makes the
// box its parent; a null child leaves the box empty.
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

QWidget *makeConnectedEnterpriseHome(AppContext &context) { return new account::ConnectedEnterpriseHomeScreen(context); }

QWidget *makeMemberMessagesShell(AppContext &context, QWidget *frame, kit::Navigator *) {
  QWidget *placed = context.place(routes::kMemberMessagesShell, frame);
  // Getting the same frame back means that nothing was put around it. The wrapper then carries the
  // object name that MemberMessagesShell also sets, so a lookup by that name works in both cases.
  if (placed != frame) return placed;
  return wrap(QStringLiteral("member-messages-shell"), frame);
}

}  // namespace veltro::shell
