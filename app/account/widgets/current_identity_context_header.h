#pragma once
// The one-line label naming the space the user works in ("个人档案", "共享资料" or the
// organization), which file pages put above their content. It follows the account state's user
// record only.

#include "account/models/user_info.h"
#include "kit/icons.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace veltro::account {
class AuthProvider;
}

namespace veltro::account {

struct CurrentIdentityContextHeaderLabel {
  QString text;
  kit::Icon icon = kit::Icon::Person;

  friend bool operator==(const CurrentIdentityContextHeaderLabel &, const CurrentIdentityContextHeaderLabel &) = default;
};

// The header's labels for a user record: empty or one entry.
[[nodiscard]] QList<CurrentIdentityContextHeaderLabel> currentIdentityContextHeaderLabelsForTesting(
    const std::optional<UserInfo> &userInfo);
[[nodiscard]] bool hasCurrentIdentityContextHeader(const std::optional<UserInfo> &userInfo);
// The first text that is not blank, trimmed; none when there is none.
[[nodiscard]] std::optional<QString> firstNonEmpty(std::initializer_list<std::optional<QString>> values);

// objectName "current-identity-context-header". Without a label it is hidden and takes no space.
class CurrentIdentityContextHeader : public QWidget {
  Q_OBJECT

 public:
  // Follows `auth`, which the page placing the header hands in from its context.
  explicit CurrentIdentityContextHeader(AuthProvider *auth, QWidget *parent = nullptr);

  [[nodiscard]] QString labelText() const;

 protected:
  void changeEvent(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void refresh();

  QPointer<AuthProvider> m_auth;
  std::optional<UserInfo> m_userInfo;
  bool m_hasRecord = false;
  bool m_hasLabel = false;
  QLabel *m_icon = nullptr;
  QLabel *m_text = nullptr;
};

}  // namespace veltro::account
