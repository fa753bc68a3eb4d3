#pragma once
// The window frame: the application's own 36 px title bar above the page. Left to right: the drag
// region with the window title, minimise, maximise or restore, and the close-or-back button, which
// shows "返回" while a pop-up or a detail surface can be closed first (and for a moment after the
// last one closed under the pointer).

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class QVariantAnimation;

namespace veltro::kit {
class Navigator;
}

namespace veltro::shell {

class DesktopWindowChrome;

// One button of the title bar: square corners, a painted icon and a hover highlight.
class TitleBarButton : public QAbstractButton {
  Q_OBJECT

 public:
  TitleBarButton(const QString &objectName, QSize size, int iconSize, QWidget *parent = nullptr);

  // `icon` is a ShellIcon; animated when it changes and `animate` is set.
  void setLook(int icon, const QColor &iconColor, const QColor &hoverColor, const QString &label, bool animate);
  [[nodiscard]] int iconKind() const { return m_icon; }
  [[nodiscard]] bool isHovered() const { return m_hovered; }
  [[nodiscard]] QSize sizeHint() const override { return m_size; }
  // When the last press happened, in the input events' own milliseconds.
  [[nodiscard]] quint64 pressTimestamp() const { return m_pressTimestamp; }

 Q_SIGNALS:
  // The pointer left the button.
  void left();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

 private:
  QSize m_size;
  int m_iconSize;
  int m_icon = -1;
  QColor m_iconColor;
  QColor m_hoverColor;
  bool m_hovered = false;
  quint64 m_pressTimestamp = 0;
  qreal m_progress = 1.0;
  QPointer<QVariantAnimation> m_animation;
};

// The window title: one line, cut with an ellipsis when the title bar is narrower than the text.
class TitleText : public QLabel {
  Q_OBJECT

 public:
  explicit TitleText(const QString &text, QWidget *parent = nullptr);

  // The text as drawn at the current width.
  [[nodiscard]] QString shownText() const;
  [[nodiscard]] QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent *event) override;
};

// The free part of the title bar: dragging it moves the window, a double click maximises it.
class TitleDragRegion : public QWidget {
  Q_OBJECT

 public:
  explicit TitleDragRegion(QWidget *parent = nullptr);

 Q_SIGNALS:
  void dragStarted();
  void doubleClicked();

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

 private:
  QPoint m_pressPos;
  bool m_pressed = false;
};

class DesktopWindowFrame : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTitleBarHeight = 36;
  // How long the close-or-back button stays "返回" after a back step under the pointer.
  static constexpr std::chrono::milliseconds kBackHold{600};
  // The window title; the host program finds a running instance's window by it.
  static constexpr char16_t kWindowTitle[] = u"澄溪环保AI 企业版";

  // Takes the page (usually the root navigator); `chrome` is the application's window chrome client.
  DesktopWindowFrame(kit::Navigator *navigator, QWidget *page, DesktopWindowChrome &chrome, QWidget *parent = nullptr);
  ~DesktopWindowFrame() override;

  [[nodiscard]] DesktopWindowChrome &chrome() const;
  [[nodiscard]] QWidget *titleBar() const { return m_titleBar; }
  [[nodiscard]] QWidget *page() const { return m_page; }

 private:
  void refresh(bool animate);
  void releaseBackHold();

  QPointer<DesktopWindowChrome> m_chrome;
  QPointer<kit::Navigator> m_navigator;
  QWidget *m_titleBar = nullptr;
  QWidget *m_page = nullptr;
  QLabel *m_title = nullptr;
  TitleBarButton *m_minimize = nullptr;
  TitleBarButton *m_maximize = nullptr;
  TitleBarButton *m_closeOrBack = nullptr;
  QTimer m_backHold;
  bool m_holdingBack = false;
  // The press that last went back, while the pointer stayed on the button since.
  std::optional<quint64> m_backPressAt;
  bool m_backUnderWay = false;  // that press's step has not changed the chrome yet
  bool m_couldGoBack = false;  // canGoBack as the button last showed it
};

}  // namespace veltro::shell
