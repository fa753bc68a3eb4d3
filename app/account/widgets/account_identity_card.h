#pragma once
// The card of the current account: avatar, name and phone, the unit with the position, and the
// "切换单位／岗位" row. Compact (the account panel's list layout) or full (the account drawer).

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QGridLayout;
class QLabel;

namespace veltro::kit {
class ActionRow;
}  // namespace veltro::kit

namespace veltro::account {

class AccountAvatar;

struct AccountIdentityCardData {
  QString name;                              // "当前账户" when blank
  QString phone;                             // shown when not empty and not the display name
  std::optional<QString> unitName;           // none: no unit block; empty: "尚未选择单位"
  std::optional<QString> positionLabel;      // under the unit; none: nothing
  std::function<void()> onSwitchContext;     // empty: no "切换单位／岗位" row
  bool busy = false;                         // disables the switch row
  bool compact = true;
  bool signedIn = true;                      // false: the avatar shows a person glyph
};

// objectName "account-identity-card"; the switch row is "account-identity-switch-context".
class AccountIdentityCard : public QWidget {
  Q_OBJECT

 public:
  explicit AccountIdentityCard(AccountIdentityCardData data, QWidget *parent = nullptr);

  [[nodiscard]] const AccountIdentityCardData &data() const { return m_data; }
  [[nodiscard]] QString displayName() const;
  [[nodiscard]] QString phoneLine() const;
  [[nodiscard]] QString unitText() const;

  static constexpr int kWideLayoutWidth = 440;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void arrangeHeader(bool wide);

  AccountIdentityCardData m_data;
  QGridLayout *m_header = nullptr;
  AccountAvatar *m_avatar = nullptr;
  QLabel *m_badge = nullptr;
  QLabel *m_name = nullptr;
  QLabel *m_phone = nullptr;
  kit::ActionRow *m_switch = nullptr;
  std::optional<bool> m_wide;
};

}  // namespace veltro::account
