/*
 * Draws a three-quarter arc whose start angle an endless animation turns while the widget is
 * shown. Showing starts the animation and hiding stops it, so a hidden ring causes no repaints.
 * The two button helpers put such a ring inside a push button and swap it with the text.
 */
#include "kit/progress_ring.h"

#include "kit/app_style.h"
#include "kit/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>
#include "foundation/text/shared_texts.h"

namespace veltro::kit {

ProgressRing::ProgressRing(int diameter, QWidget *parent, const QColor &color) : QWidget(parent), m_color(color) {
  setObjectName(QStringLiteral("progress-ring"));
  setFixedSize(diameter, diameter);
  // Lets a click on the ring reach the button beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(kit::texts::loading());
}

void ProgressRing::setColor(const QColor &color) {
  m_color = color;
  update();
}

void ProgressRing::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // With animations off the angle does not advance and the ring is a still arc.
  if (!kit::animationsEnabled() || m_animation) return;
  m_animation = new QVariantAnimation(this);
  m_animation->setStartValue(0.0);
  m_animation->setEndValue(360.0);
  m_animation->setDuration(1000);
  m_animation->setLoopCount(-1);
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    m_angle = value.toReal();
    update();
  });
  m_animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ProgressRing::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  if (m_animation) m_animation->stop();
}

void ProgressRing::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The stroke grows with the ring but stays at least 2: a width of 18 gives 2, and 36 gives 4.
  const qreal stroke = std::max(2.0, width() / 9.0);
  QPen pen(m_color.isValid() ? m_color : kit::Theme::current().colors().primary, stroke, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
  // Qt counts arcs in sixteenths of a degree, anticlockwise when positive. The negated angle makes
  // the ring turn clockwise: at 90 degrees it starts at -1440, and the span is 4320.
  painter.drawArc(box, static_cast<int>(-m_angle * 16), 270 * 16);
}

ProgressRing *addBusyRing(QPushButton *button, const QColor &color) {
  auto *ring = new ProgressRing(18, button, color);
  auto *centre = new QHBoxLayout(button);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(ring, 0, Qt::AlignCenter);
  ring->hide();
  return ring;
}

void setButtonBusy(QPushButton *button, ProgressRing *ring, bool busy, const QString &text) {
  ring->setVisible(busy);
  button->setText(busy ? QString() : text);
  // The name stays on the button while its text is empty, so a screen reader can still announce
  // it.
  button->setAccessibleName(text);
}

}  // namespace veltro::kit
