#pragma once
// The one focus ring of the application: a ring in the theme's primary colour drawn around the
// control that got the focus from the keyboard (Tab, Shift+Tab, a pop-up opening). The styles' own
// focus rectangles are switched off (FocusRingStyle) and no control paints a focus mark of its own,
// so every control shows the same ring and a mouse click shows none. Text inputs show their focus
// by their border and get no ring.
// The ring follows the control's outline at a small gap (a pill is ringed as a pill, a check box
// around its box) and stays a little inside the surface that holds the control (the window, a
// dialog, an app bar, a scrolled view where it hides content), so it never touches an edge.
// The same application-wide watcher presses a focused button on Enter and, when Escape reaches the
// window untaken, the page's back control (see setBackControl).

#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QRectF>
#include <QWidget>

namespace veltro::kit {

// The outline the ring follows, in the control's coordinates: a rectangle with its own radius at
// each corner (a segment of a row is round at its outer end only).
struct RingOutline {
  QRectF rect;
  qreal topLeft = 0;
  qreal topRight = 0;
  qreal bottomRight = 0;
  qreal bottomLeft = 0;
};

// A control whose outline is not its rectangle with its style's corners (a check box's box, an
// inline link, one segment of a row) names its own.
class FocusRingShape {
 public:
  virtual ~FocusRingShape() = default;
  [[nodiscard]] virtual RingOutline focusRingOutline() const = 0;
};

class FocusRing : public QWidget {
  Q_OBJECT

 public:
  // Installs the ring for the whole application (once; later calls do nothing).
  static void install();
  // The control the ring surrounds, null when hidden (for tests).
  [[nodiscard]] static QWidget *currentTarget();
  // The line the ring is drawn along, in the coordinates of the target's window; empty when hidden.
  [[nodiscard]] static QPainterPath currentPath();
  // The outline of `control` the ring follows: its own (FocusRingShape), else its rectangle with
  // the corners its style gives it.
  [[nodiscard]] static RingOutline outlineOf(const QWidget *control);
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
  QPainterPath m_path;  // in the window's coordinates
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
