/*
 * Animates widgets by painting them differently through a graphics effect, or by fixing their
 * height step by step. The fades and slides install a FadeSlideEffect on the widget and let run()
 * drive its state; dropEffectAfter takes the effect off again at the end. The animation is a child
 * of the effect, and a widget has one effect at a time, so starting a new transition deletes the
 * old effect together with its animation. crossFade has to be called while the outgoing widget is
 * still visible in its parent, since it photographs it there.
 */
#include "kit/transitions.h"

#include "kit/app_style.h"

#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <cmath>

namespace veltro::kit {

namespace {

// The picture of a widget that is gone, fading out where it stood; it takes no input.
class FadingPicture : public QWidget {
 public:
  FadingPicture(const QPixmap &picture, QWidget *parent) : QWidget(parent), m_picture(picture) {
    setObjectName(QStringLiteral("kit-fading-picture"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }
  void setOpacity(double opacity) {
    m_opacity = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(0, 0, m_picture);
  }

 private:
  QPixmap m_picture;
  double m_opacity = 1;
};

// Runs `step` from 0 to 1 over the duration; the animation belongs to `owner` and ends with it.
QVariantAnimation *run(QObject *owner, int durationMs, const QEasingCurve &curve, std::function<void(double)> step) {
  // The owner is both the parent of the animation and the context of the connection, so a step
  // that captures the owner as a raw pointer cannot run after it is gone.
  auto *animation = new QVariantAnimation(owner);
  animation->setDuration(durationMs);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setEasingCurve(curve);
  QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                   [step = std::move(step)](const QVariant &value) { step(value.toDouble()); });
  // The animation deletes itself when it stops, so the returned pointer is for connecting to
  // finished right away and not for keeping.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  return animation;
}

// Removes the effect once the animation is over, unless a newer one replaced it. Later, outside
// the animation's own signal, since removing the effect deletes the animation.
void dropEffectAfter(QVariantAnimation *animation, QWidget *widget, FadeSlideEffect *effect,
                     std::function<void(QWidget *)> then = {}) {
  QPointer<FadeSlideEffect> guarded(effect);
  QPointer<QWidget> target(widget);
  QObject::connect(animation, &QVariantAnimation::finished, widget, [guarded, target, then] {
    QMetaObject::invokeMethod(target, [guarded, target, then] {
      // A transition started before this queued call arrives has deleted the effect, which leaves
      // guarded null; its widget must then be neither hidden nor stripped of the new effect.
      if (!target || !guarded || target->graphicsEffect() != guarded) return;
      // The extra step runs while the effect is still on: a widget faded out is hidden at opacity
      // 0 and does not flash up at full opacity.
      if (then) then(target);
      target->setGraphicsEffect(nullptr);
    }, Qt::QueuedConnection);
  });
}

}  // namespace

FadeSlideEffect::FadeSlideEffect(QObject *parent) : QGraphicsEffect(parent) {}

void FadeSlideEffect::setState(double opacity, double offset) {
  m_opacity = opacity;
  m_offset = offset;
  // The reach only grows, so the bounding rectangle does not change at every step. An offset of
  // -50 on a widget 200 high makes it span -50 to 250; without that room the moved picture would
  // be cut off.
  if (std::fabs(offset) > m_reach) {
    m_reach = std::fabs(offset);
    updateBoundingRect();
  }
  update();
}

QRectF FadeSlideEffect::boundingRectFor(const QRectF &rect) const { return rect.adjusted(0, -m_reach, 0, m_reach); }

void FadeSlideEffect::draw(QPainter *painter) {
  if (m_opacity <= 0) return;
  QPoint origin;
  const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
  painter->save();
  // Multiplied, so an opacity already set on the painter still counts.
  painter->setOpacity(painter->opacity() * m_opacity);
  painter->drawPixmap(QPointF(origin) + QPointF(0, m_offset), picture);
  painter->restore();
}

void crossFade(QWidget *outgoing, QWidget *incoming, int durationMs) {
  if (!animationsEnabled()) return;
  if (outgoing && outgoing->isVisible() && outgoing->parentWidget() && !outgoing->size().isEmpty()) {
    // The picture is a sibling laid over the parent's content and outside its layout, so the
    // outgoing widget can be removed while its picture fades.
    auto *picture = new FadingPicture(outgoing->grab(), outgoing->parentWidget());
    picture->setGeometry(outgoing->geometry());
    picture->show();
    picture->raise();
    QVariantAnimation *fade = run(picture, durationMs, QEasingCurve::Linear, [picture](double t) { picture->setOpacity(1 - t); });
    // deleteLater, because the signal comes from an animation that is itself a child of the
    // picture.
    QObject::connect(fade, &QVariantAnimation::finished, picture, &QObject::deleteLater);
  }
  if (incoming) {
    auto *effect = new FadeSlideEffect(incoming);
    // Set before the effect is installed, so the incoming widget is not painted once at full
    // opacity.
    effect->setState(0, 0);
    incoming->setGraphicsEffect(effect);
    QVariantAnimation *fade = run(effect, durationMs, QEasingCurve::Linear, [effect](double t) { effect->setState(t, 0); });
    dropEffectAfter(fade, incoming, effect);
  }
}

void fadeSlideIn(QWidget *widget, int durationMs, double slide, const QEasingCurve &curve) {
  if (!widget) return;
  widget->show();
  if (!animationsEnabled()) {
    // Taking the effect off also cancels a fade-out still running, which would otherwise hide the
    // widget later. Effects of other kinds are left alone.
    if (qobject_cast<FadeSlideEffect *>(widget->graphicsEffect())) widget->setGraphicsEffect(nullptr);
    return;
  }
  auto *effect = new FadeSlideEffect(widget);
  // The height is read at every step, so the slide follows a widget that is laid out anew
  // meanwhile. With height 200 and slide 0.25 the widget starts 50 above its place, and at t = 0.4
  // it is 30 above it with opacity 0.4.
  const auto distance = [widget, slide] { return slide * widget->height(); };
  effect->setState(0, -distance());
  widget->setGraphicsEffect(effect);
  QVariantAnimation *motion =
      run(effect, durationMs, curve, [effect, distance](double t) { effect->setState(t, -(1 - t) * distance()); });
  dropEffectAfter(motion, widget, effect);
}

void fadeSlideOut(QWidget *widget, int durationMs, double slide, const QEasingCurve &curve) {
  if (!widget) return;
  if (!animationsEnabled() || !widget->isVisible()) {
    widget->hide();
    if (qobject_cast<FadeSlideEffect *>(widget->graphicsEffect())) widget->setGraphicsEffect(nullptr);
    return;
  }
  auto *effect = new FadeSlideEffect(widget);
  const auto distance = [widget, slide] { return slide * widget->height(); };
  widget->setGraphicsEffect(effect);
  QVariantAnimation *motion =
      run(effect, durationMs, curve, [effect, distance](double t) { effect->setState(1 - t, -t * distance()); });
  dropEffectAfter(motion, widget, effect, [](QWidget *target) { target->hide(); });
}

void animateHeight(QWidget *widget, int fromHeight, int durationMs, const QEasingCurve &curve) {
  if (!widget || !animationsEnabled()) return;
  // A widget with wrapping content needs the height for its present width; the size hint alone may
  // assume another width.
  const int to = widget->hasHeightForWidth() && widget->width() > 0 ? widget->heightForWidth(widget->width())
                                                                     : widget->sizeHint().height();
  if (fromHeight < 0 || to < 0 || fromHeight == to) return;
  // setFixedHeight overwrites both limits, so they are read before the first call and put back
  // when the animation finishes.
  const int minimum = widget->minimumHeight();
  const int maximum = widget->maximumHeight();
  widget->setFixedHeight(fromHeight);
  QPointer<QWidget> target(widget);
  QVariantAnimation *motion = run(widget, durationMs, curve, [target, fromHeight, to](double t) {
    // From 100 to 180, t = 0.5 gives 140.
    if (target) target->setFixedHeight(int(std::lround(fromHeight + (to - fromHeight) * t)));
  });
  QObject::connect(motion, &QVariantAnimation::finished, widget, [target, minimum, maximum] {
    if (!target) return;
    target->setMinimumHeight(minimum);
    target->setMaximumHeight(maximum);
  });
}

}  // namespace veltro::kit
