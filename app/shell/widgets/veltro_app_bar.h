#pragma once
// The shared top bar of pages: an optional leading view (a back button on pushed pages), the title
// and round action buttons.

#include "shell/widgets/shell_icons.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVariantAnimation;

namespace veltro::shell {

// A round tonal icon button, 48 by 48 px. While busy it shows a progress circle and cannot be
// pressed; without a press action it is disabled.
class AppBarActionButton : public QAbstractButton {
  Q_OBJECT

 public:
  AppBarActionButton(ShellIcon icon, const QString &tooltip, std::function<void()> onPressed = {},
                     QWidget *parent = nullptr);

  void setBusy(bool busy);
  [[nodiscard]] bool isBusy() const { return m_busy; }
  void setOnPressed(std::function<void()> onPressed);
  [[nodiscard]] bool hasAction() const { return static_cast<bool>(m_onPressed); }
  [[nodiscard]] QSize sizeHint() const override { return QSize(48, 48); }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  void refreshEnabled();

  ShellIcon m_icon;
  std::function<void()> m_onPressed;
  bool m_busy = false;
  bool m_hovered = false;
  qreal m_spin = 0;
  QPointer<QVariantAnimation> m_spinner;
};

// The back button of the bar: an arrow, "返回", and the nearest navigator's back step (a pop, if
// allowed, or the back action of a surface).
class AppBarBackActionButton : public AppBarActionButton {
  Q_OBJECT

 public:
  explicit AppBarBackActionButton(QWidget *parent = nullptr);
};

// Puts a plain view on the 48 px tonal circle of the bar.
class AppBarCircle : public QWidget {
  Q_OBJECT

 public:
  explicit AppBarCircle(QWidget *child, QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *event) override;
};

class VeltroAppBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 56;

  explicit VeltroAppBar(QWidget *parent = nullptr);
  ~VeltroAppBar() override;

  // A text title in the title-large style at 20 px, weight 600, or any view.
  void setTitle(const QString &title);
  void setTitleWidget(QWidget *title);
  [[nodiscard]] QString titleText() const;
  // Actions in order; empty placeholder boxes (a plain QWidget without children) are dropped,
  // plain icon buttons go on a circle. The bar takes ownership.
  void setActions(const QList<QWidget *> &actions);
  void setLeading(QWidget *leading);
  // None: a back button when the page is not the first of its navigator (and leading is implied).
  void setShowBackButton(std::optional<bool> show);
  void setAutomaticallyImplyLeading(bool imply);
  void setScrolledUnderElevation(double elevation) { m_scrolledUnderElevation = elevation; }

  [[nodiscard]] QWidget *leadingWidget() const { return m_leadingShown; }
  [[nodiscard]] QWidget *actionArea() const { return m_actionArea; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void rebuild();
  [[nodiscard]] bool impliesBack() const;

  QHBoxLayout *m_row = nullptr;
  QWidget *m_leadingArea = nullptr;
  QPointer<QWidget> m_leading;
  QPointer<QWidget> m_leadingShown;
  QPointer<AppBarBackActionButton> m_implicitBack;
  QWidget *m_titleHolder = nullptr;
  QPointer<QWidget> m_title;
  QWidget *m_actionArea = nullptr;
  std::optional<bool> m_showBackButton;
  bool m_implyLeading = true;
  double m_scrolledUnderElevation = 0.8;
  QMetaObject::Connection m_historyConnection;
};

}  // namespace veltro::shell
