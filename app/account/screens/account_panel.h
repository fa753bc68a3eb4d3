#pragma once
// The account panel: who is signed in, in which unit and position; the other saved accounts to
// switch to; adding an account, signing an expired one in again, signing out, and the change of
// unit or position. A pop-up (showAccountPanel) or embedded in the account drawer.
//
// Element keys: "account-panel" (the pop-up), "account-panel-close", "account-identity-card",
// "account-identity-switch-context", "account-panel-switch-heading",
// "account-panel-account-<phone>", "account-panel-error", "account-panel-add",
// "account-panel-logout".

#include "account/widgets/account_identity_card.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class ModelRowView;
}
namespace veltro::account {
class AuthProvider;
class SavedAccountListModel;
class UserInfo;
}  // namespace veltro::account

namespace veltro::account {

// What the panel shows for the current account, derived from the account state.
struct AccountPanelSummary {
  bool signedIn = false;
  QString name;
  QString phone;
  std::optional<QString> unitName;
  std::optional<QString> positionLabel;
};

[[nodiscard]] AccountPanelSummary accountPanelSummary(const AuthProvider &auth);

class AccountPanel : public QWidget {
  Q_OBJECT

 public:
  explicit AccountPanel(AppContext &context, bool inDrawer, QWidget *parent = nullptr);
  ~AccountPanel() override;

  [[nodiscard]] bool inDrawer() const { return m_inDrawer; }
  // The other saved accounts, one row each.
  [[nodiscard]] SavedAccountListModel *accountsModel() const { return m_accounts; }
  [[nodiscard]] bool isAdding() const { return m_adding; }
  [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_error; }
  // The text of the error line (the panel's own error, else the account state's).
  [[nodiscard]] std::optional<QString> errorLine() const;
  // In the drawer: what closes the drawer after an account change.
  void setCloseDrawer(std::function<void()> closeDrawer) { m_closeDrawer = std::move(closeDrawer); }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  [[nodiscard]] AuthProvider *accountState() const;
  void scheduleRebuild();
  void rebuild();
  [[nodiscard]] bool isBusy() const;

  QCoro::Task<> _start();
  QCoro::Task<> _changeContext();
  QCoro::Task<> _switch(QString phone);
  QCoro::Task<> _add(std::optional<QString> phone);
  QCoro::Task<> _logout();
  void _closeAfterAccountChange();

  AppContext &m_context;
  bool m_inDrawer;
  QPointer<AuthProvider> m_auth;
  bool m_adding = false;
  bool m_rebuildScheduled = false;
  std::optional<QString> m_error;
  std::function<void()> m_closeDrawer;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_bodyLayout = nullptr;
  QLabel *m_switchHeading = nullptr;
  SavedAccountListModel *m_accounts = nullptr;
  kit::ModelRowView *m_accountRows = nullptr;
  // The small parts rebuilt whole: the identity card above the accounts, the error and actions below.
  QPointer<QWidget> m_card;
  QPointer<QWidget> m_tail;
};

// Opens the account panel of the application's account state: at the window's top left (360 wide)
// on windows at least 700 wide, else as a bottom sheet. Completes when it closed
// (routes::kAccountPanel).
QCoro::Task<> showAccountPanel(AppContext *context, QWidget *from);

}  // namespace veltro::account
