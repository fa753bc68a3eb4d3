#pragma once
// The desktop header of the enterprise workspace: the account button at the left (avatar letter,
// title, subtitle, chevron), the page's commands and the organization unit's name at the right.

#include "shell/widgets/shell_icons.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;

namespace veltro::shell {

// One command of the header: a flat button with icon and label, or an icon button whose tooltip
// is the label.
class WindowsHeaderCommand : public QAbstractButton {
  Q_OBJECT

 public:
  WindowsHeaderCommand(const QString &label, ShellIcon icon, std::function<void()> onPressed, bool showLabel,
                       QWidget *parent = nullptr);

  void setShowLabel(bool showLabel);
  [[nodiscard]] bool showsLabel() const { return m_showLabel; }
  [[nodiscard]] QString label() const { return m_label; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  QString m_label;
  ShellIcon m_icon;
  std::function<void()> m_onPressed;
  bool m_showLabel;
  bool m_hovered = false;
};

class WindowsBusinessHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBarHeight = 64;

  WindowsBusinessHeader(const QString &title, const QString &subtitle, const QString &unitName,
                        const QString &accountTooltip, std::function<void()> onAccountPressed,
                        const QList<QWidget *> &commands, QWidget *parent = nullptr);

  // The first user-perceived character of the shown title ("当前账户" when blank).
  [[nodiscard]] static QString avatarLetter(const QString &title);
  [[nodiscard]] static QString shownTitle(const QString &title);

  [[nodiscard]] bool isCompact() const { return m_compact; }
  [[nodiscard]] QAbstractButton *accountButton() const { return m_account; }
  [[nodiscard]] QSize sizeHint() const override { return QSize(QWidget::sizeHint().width(), kBarHeight + 1); }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void applyWidth(int width);

  QAbstractButton *m_account = nullptr;
  QLabel *m_unit = nullptr;
  QFrame *m_divider = nullptr;
  QHBoxLayout *m_row = nullptr;
  QHBoxLayout *m_commands = nullptr;
  QWidget *m_dividerBox = nullptr;
  bool m_compact = false;
  bool m_hasCommands = false;
};

}  // namespace veltro::shell
