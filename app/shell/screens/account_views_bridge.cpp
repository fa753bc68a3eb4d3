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
  if (placed != frame) return placed;
  return wrap(QStringLiteral("member-messages-shell"), frame);
}

}  // namespace veltro::shell
