#pragma once
// The one focus ring of the application: a rounded ring in the theme's primary colour drawn around
// the control that got the focus from the keyboard (Tab, Shift+Tab, a pop-up opening). The styles'
// own focus rectangles are switched off (FocusRingStyle), so every control shows the same ring.
// Text inputs show their focus by their border and get no ring.
// The same application-wide watcher presses a focused button on Enter and, when Escape reaches the
// window untaken, the page's back control (see setBackControl).

#include <QPointer>
#include <QProxyStyle>
#include <QWidget>

namespace veltro::kit {

class FocusRing : public QWidget {
  Q_OBJECT

 public:
  // Installs the ring for the whole application (once; later calls do nothing).
  static void install();
  // The control the ring surrounds, null when hidden (for tests).
  [[nodiscard]] static QWidget *currentTarget();
  // Whether the keyboard, rather than the pointer, was used last: a list that rings its current
  // row itself shows it only then, as this ring does.
  [[nodiscard]] static bool keyboardInUse();
  // Marks a control that shows its focus itself (a list ringing its current row): it gets no ring.
  static void setShowsOwnFocus(QWidget *control);

  // Made by the application's focus watcher, one per window.
  explicit FocusRing(QWidget *window);
  // Surrounds `target` (null: hides).
  void follow(QWidget *target);
  [[nodiscard]] QWidget *target() const { return m_target; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void place();
  void release();

  QPointer<QWidget> m_target;
  QList<QPointer<QWidget>> m_watched;
};

// Draws no focus rectangle of its own: the FocusRing is the one ring.
class FocusRingStyle : public QProxyStyle {
  Q_OBJECT

 public:
  using QProxyStyle::QProxyStyle;
  using QProxyStyle::polish;
  // A scroll area takes no focus: its controls do, and Tab scrolls them into view (a ring around a
  // whole page or panel says nothing).
  void polish(QWidget *widget) override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};

}  // namespace veltro::kit
