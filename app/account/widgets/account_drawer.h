#pragma once
// The side drawer of the enterprise home: the product title, the account's identity card (or the
// embedded account panel) and a settings row. It shows what its caller gives it and only calls the
// caller's actions.
//
// Element keys: "account-drawer", "account-drawer-close", "enterprise-drawer-account",
// "enterprise-drawer-settings".

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace veltro::account {

struct AccountDrawerData {
  QString title;  // the enterprise home passes "VELTRO 企业版"
  QString name;
  QString phone;
  std::optional<QString> unitName;
  std::optional<QString> positionLabel;
  std::function<void()> onClose;
  std::function<void()> onAccount;
  std::function<void()> onSettings;
  // An embedded account panel (AccountPanel with inDrawer on) replaces the card and the account
  // row; the drawer takes ownership.
  QWidget *accountPanel = nullptr;
  bool canManageAccounts = false;
};

// The title as shown: its first "VELTRO" becomes "澄溪环保AI".
[[nodiscard]] QString drawerDisplayTitle(const QString &title);
// The window width less 32, kept between 0 and 360.
[[nodiscard]] int accountDrawerWidth(int windowWidth);

// The drawer's header: logo, the title set word by word, and the close button "关闭侧栏".
class AccountPanelHeader : public QWidget {
  Q_OBJECT

 public:
  AccountPanelHeader(const QString &title, const QString &closeTooltip, std::function<void()> onClose,
                     QWidget *parent = nullptr);
};

// A rounded row: settings icon, "设置", chevron.
class AccountSettingsRow : public QWidget {
  Q_OBJECT

 public:
  AccountSettingsRow(const QString &rowKey, std::function<void()> onTap, QWidget *parent = nullptr);
};

class AccountDrawer : public QWidget {
  Q_OBJECT

 public:
  explicit AccountDrawer(AccountDrawerData data, QWidget *parent = nullptr);

 protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void followWindowWidth();

  AccountDrawerData m_data;
};

}  // namespace veltro::account
