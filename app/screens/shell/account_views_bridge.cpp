#include "screens/shell/account_views_bridge.h"

#include "providers/auth_provider.h"
#include "widgets/kit/dialog.h"
#include "widgets/kit/dialog_host.h"
#include "widgets/kit/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// Placeholders until the account, update and member views are wired in: each keeps the contract
// the home page relies on (the child is shown and owned, the element keys exist).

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

QCoro::Task<> notice(QWidget *context, QString objectName, QString title, QString message) {
  if (!context) co_return;
  auto *dialog = new kit::Dialog(context);
  dialog->setObjectName(objectName);
  dialog->setTitle(title);
  dialog->setMessage(message);
  dialog->addAction(QStringLiteral("知道了"), objectName + QStringLiteral("-close"), QDialog::Accepted,
                    QStringLiteral("filled"));
  kit::DialogOptions options;
  options.routeName = objectName;
  co_await kit::DialogHost::exec(dialog, options);
}

}  // namespace

QCoro::Task<> showLoginDialog(QWidget *context) {
  co_await notice(context, QStringLiteral("login-dialog"), QStringLiteral("登录企业工作台"),
                  QStringLiteral("登录窗口正在接入，请稍后再试。"));
}

QCoro::Task<> showOrganizationWorkspaceMenu(QWidget *context) {
  co_await notice(context, QStringLiteral("organization-menu"), QStringLiteral("选择单位"),
                  QStringLiteral("单位菜单正在接入，请稍后再试。"));
}

QWidget *makeOrganizationWorkspaceGate(QWidget *child, bool organizationOnly, AuthProvider *) {
  QWidget *gate = wrap(QStringLiteral("organization-gate"), child);
  gate->setProperty("organizationOnly", organizationOnly);
  return gate;
}

QString enterpriseProductGateKey(const QString &sessionToken, const QString &unitId) {
  return sessionToken + QLatin1Char(':') + unitId;
}

QWidget *makeEnterpriseProductGate(const QString &sessionToken, const QString &unitId, const QString &unitName,
                                   QWidget *child, std::function<void()>) {
  QWidget *gate = wrap(QStringLiteral("enterprise-product-gate"), child);
  gate->setProperty("gateKey", enterpriseProductGateKey(sessionToken, unitId));
  gate->setProperty("unitName", unitName);
  return gate;
}

QWidget *makeConnectedEnterpriseHome(AuthProvider *auth) {
  auto *home = new QWidget;
  home->setObjectName(QStringLiteral("connected-enterprise-home"));
  auto *layout = new QVBoxLayout(home);
  auto *label = new QLabel(home);
  label->setAlignment(Qt::AlignCenter);
  const bool signedIn = auth && auth->hasUsableSession();
  label->setText(signedIn ? QStringLiteral("企业工作台") : QStringLiteral("登录企业工作台"));
  layout->addWidget(label);
  return home;
}

QWidget *makeProductUpdateHost(QWidget *child) { return wrap(QStringLiteral("product-update-host"), child); }

QWidget *makeMemberMessagesShell(QWidget *frame, kit::Navigator *) {
  return wrap(QStringLiteral("member-messages-shell"), frame);
}

}  // namespace veltro::shell
