#pragma once
// Small transitions of widgets that stay in their layouts: a cross-fade of one content replacing
// another, a panel fading and sliding in or out, and a column easing to its new height. Each is a
// no-op (the end state at once) while the kit's animations are off.

#include <QEasingCurve>
#include <QGraphicsEffect>

class QWidget;

namespace veltro::kit {

// Draws its widget at an opacity and moved down by an offset (negative: up), for fades and slides
// that leave the layout alone.
class FadeSlideEffect : public QGraphicsEffect {
  Q_OBJECT
 public:
  explicit FadeSlideEffect(QObject *parent = nullptr);
  [[nodiscard]] double opacity() const { return m_opacity; }
  [[nodiscard]] double offset() const { return m_offset; }
  void setState(double opacity, double offset);
  [[nodiscard]] QRectF boundingRectFor(const QRectF &rect) const override;

 protected:
  void draw(QPainter *painter) override;

 private:
  double m_opacity = 1;
  double m_offset = 0;
  double m_reach = 0;  // the largest offset so far, for the bounding rectangle
};

// `outgoing` (about to be removed; may be null) is pictured where it stands and fades out there
// while `incoming` (may be null) fades in, over `durationMs`.
void crossFade(QWidget *outgoing, QWidget *incoming, int durationMs);

// Shows `widget`, fading in while it slides down from `slide` of its height above its place.
void fadeSlideIn(QWidget *widget, int durationMs, double slide, const QEasingCurve &curve);

// Fades `widget` out while it slides up by `slide` of its height, then hides it. Showing it again
// meanwhile (fadeSlideIn) cancels the hiding.
void fadeSlideOut(QWidget *widget, int durationMs, double slide, const QEasingCurve &curve);

// Eases `widget`'s height from `fromHeight` to the height its layout asks for now, its content
// clipped meanwhile; the widget is free to follow its layout again afterwards.
void animateHeight(QWidget *widget, int fromHeight, int durationMs, const QEasingCurve &curve);

}  // namespace veltro::kit
