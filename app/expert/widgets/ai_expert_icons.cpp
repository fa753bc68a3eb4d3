/*
 * Draws the expert screen's glyphs as QPainter strokes in unit coordinates, so one set of numbers
 * serves every icon size, and fades widgets in with an opacity effect. An icon request captures
 * the glyph in a closure and passes it to the kit, which calls back into paint() with the
 * rectangle and colour to use. The fade is independent of the icons: it installs a temporary
 * effect, animates it from 0 to 1 and takes it off again. Neither part keeps state between calls.
 */
#include "expert/widgets/ai_expert_icons.h"

#include "kit/app_style.h"
#include "kit/icons.h"

#include <QPainter>
#include <QGraphicsOpacityEffect>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace veltro::expert {

namespace {

// Positions are fractions of the rectangle's width on both axes, so r is taken to be square; in a
// 20 px square, at(0.5, 0.2) is 10 px right and 4 px down. The pen, brush and antialiasing hint
// stay set on the painter afterwards.
void paint(QPainter &p, const QRectF &r, AiExpertGlyph glyph, const QColor &c) {
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = r.width();
  // Strokes grow with the icon but never get thinner than 1.4: at 19 px the width is 19 / 13 =
  // 1.46, at 16 px it would be 1.23 and the floor applies.
  QPen pen(c, std::max(1.4, s / 13.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const auto at = [&](qreal x, qreal y) { return QPointF(r.left() + x * s, r.top() + y * s); };
  switch (glyph) {
    case AiExpertGlyph::Back:
      p.drawLine(at(0.2, 0.5), at(0.82, 0.5));
      p.drawPolyline(QList<QPointF>{at(0.45, 0.25), at(0.2, 0.5), at(0.45, 0.75)});
      break;
    case AiExpertGlyph::History:
      // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. The arc starts
      // at 200 degrees and sweeps 290, ending at 130, which leaves a 70 degree gap on the left for
      // the arrow head drawn next.
      p.drawArc(QRectF(at(0.18, 0.18), at(0.84, 0.84)), 200 * 16, 290 * 16);
      p.drawPolyline(QList<QPointF>{at(0.14, 0.34), at(0.2, 0.5), at(0.34, 0.42)});
      p.drawPolyline(QList<QPointF>{at(0.51, 0.32), at(0.51, 0.52), at(0.65, 0.62)});
      break;
    case AiExpertGlyph::AddComment: {
      QPainterPath bubble;
      bubble.addRoundedRect(QRectF(at(0.14, 0.16), at(0.86, 0.7)), s * 0.1, s * 0.1);
      p.drawPath(bubble);
      p.drawPolyline(QList<QPointF>{at(0.3, 0.7), at(0.26, 0.86), at(0.46, 0.7)});
      p.drawLine(at(0.5, 0.3), at(0.5, 0.56));
      p.drawLine(at(0.37, 0.43), at(0.63, 0.43));
      break;
    }
    case AiExpertGlyph::Send:
      p.drawLine(at(0.5, 0.8), at(0.5, 0.22));
      p.drawPolyline(QList<QPointF>{at(0.26, 0.44), at(0.5, 0.2), at(0.74, 0.44)});
      break;
    case AiExpertGlyph::Stop:
      p.setBrush(c);
      p.drawRoundedRect(QRectF(at(0.3, 0.3), at(0.7, 0.7)), s * 0.06, s * 0.06);
      break;
    case AiExpertGlyph::Copy:
      p.drawRoundedRect(QRectF(at(0.34, 0.3), at(0.8, 0.84)), s * 0.06, s * 0.06);
      p.drawPolyline(QList<QPointF>{at(0.2, 0.66), at(0.2, 0.16), at(0.62, 0.16)});
      break;
    case AiExpertGlyph::BookmarkAdd:
    case AiExpertGlyph::BookmarkAdded: {
      p.drawPolygon(QList<QPointF>{at(0.26, 0.14), at(0.74, 0.14), at(0.74, 0.86), at(0.5, 0.68), at(0.26, 0.86)});
      // Both bookmark states share the outline above, so switching between them changes just the
      // mark inside: a plus or a tick.
      if (glyph == AiExpertGlyph::BookmarkAdd) {
        p.drawLine(at(0.5, 0.3), at(0.5, 0.52));
        p.drawLine(at(0.39, 0.41), at(0.61, 0.41));
      } else {
        p.drawPolyline(QList<QPointF>{at(0.38, 0.42), at(0.47, 0.51), at(0.63, 0.33)});
      }
      break;
    }
    case AiExpertGlyph::Hourglass:
      p.drawLine(at(0.28, 0.14), at(0.72, 0.14));
      p.drawLine(at(0.28, 0.86), at(0.72, 0.86));
      p.drawPolyline(QList<QPointF>{at(0.32, 0.14), at(0.5, 0.5), at(0.68, 0.14)});
      p.drawPolyline(QList<QPointF>{at(0.32, 0.86), at(0.5, 0.5), at(0.68, 0.86)});
      break;
    case AiExpertGlyph::EditNote:
      p.drawLine(at(0.16, 0.26), at(0.6, 0.26));
      p.drawLine(at(0.16, 0.44), at(0.5, 0.44));
      p.drawLine(at(0.16, 0.62), at(0.34, 0.62));
      p.drawLine(at(0.46, 0.84), at(0.84, 0.46));
      p.drawLine(at(0.42, 0.88), at(0.46, 0.84));
      break;
    case AiExpertGlyph::TaskDone:
      p.drawEllipse(QRectF(at(0.14, 0.14), at(0.86, 0.86)));
      p.drawPolyline(QList<QPointF>{at(0.32, 0.5), at(0.45, 0.63), at(0.68, 0.38)});
      break;
    case AiExpertGlyph::LightBulb:
      p.drawEllipse(QRectF(at(0.28, 0.12), at(0.72, 0.58)));
      p.drawLine(at(0.4, 0.7), at(0.6, 0.7));
      p.drawLine(at(0.42, 0.84), at(0.58, 0.84));
      break;
    case AiExpertGlyph::OpenFolder:
      p.drawPolyline(QList<QPointF>{at(0.12, 0.78), at(0.12, 0.22), at(0.38, 0.22), at(0.46, 0.32), at(0.8, 0.32),
                                    at(0.8, 0.44)});
      p.drawPolygon(QList<QPointF>{at(0.12, 0.78), at(0.26, 0.44), at(0.9, 0.44), at(0.76, 0.78)});
      break;
    case AiExpertGlyph::Verified:
      p.drawEllipse(QRectF(at(0.14, 0.14), at(0.86, 0.86)));
      p.drawPolyline(QList<QPointF>{at(0.33, 0.5), at(0.46, 0.62), at(0.68, 0.38)});
      break;
    case AiExpertGlyph::Warning:
      p.drawPolygon(QList<QPointF>{at(0.5, 0.14), at(0.88, 0.82), at(0.12, 0.82)});
      p.drawLine(at(0.5, 0.38), at(0.5, 0.58));
      // With the round cap set above, a single point comes out as a dot as wide as the pen.
      p.drawPoint(at(0.5, 0.7));
      break;
    case AiExpertGlyph::Search:
      kit::paintLineIcon(p, r, kit::Icon::Search, c);
      break;
  }
}

}  // namespace

QIcon aiExpertIcon(AiExpertGlyph glyph, const QColor &color, int size) {
  return kit::paintedIcon([glyph](QPainter &p, const QRectF &r, const QColor &c) { paint(p, r, glyph, c); }, color, size);
}

void aiExpertFadeIn(QWidget *widget, int durationMs) {
  // With animations off no effect is installed at all, so the widget simply stays as it is, fully
  // drawn.
  if (!widget || !kit::animationsEnabled()) return;
  auto *effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(0.0);
  widget->setGraphicsEffect(effect);
  // The animation is a child of the widget, so a widget destroyed in mid-fade takes it along.
  auto *fade = new QPropertyAnimation(effect, "opacity", widget);
  fade->setDuration(durationMs);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  fade->setEasingCurve(QEasingCurve::OutCubic);
  QPointer<QWidget> target(widget);
  QObject::connect(fade, &QPropertyAnimation::finished, widget, [target] {
    if (target) target->setGraphicsEffect(nullptr);
  });
  // The animation deletes itself when it stops; otherwise finished ones would pile up as children
  // of the widget.
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace veltro::expert
