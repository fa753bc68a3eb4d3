/*
 * Draws the history icons as line strokes instead of loading image files. Each shape is laid out
 * in fractions of the target rectangle's width, so one set of coordinates serves different sizes.
 * historyIcon wraps the drawing in a callable for the kit, which supplies painter, rectangle and
 * colour.
 */
#include "work/widgets/history_icons.h"

#include "kit/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace veltro::work {

namespace {

// The lid spans 0.18 to 0.38 of the height and the body starts at 0.38, so both share an edge. Pen
// and brush come from the caller.
void drawBox(QPainter &p, const QRectF &r) {
  const qreal s = r.width();
  // A box with a lid: the archive.
  p.drawRoundedRect(QRectF(r.left() + s * 0.12, r.top() + s * 0.18, s * 0.76, s * 0.2), 1.5, 1.5);
  p.drawRoundedRect(QRectF(r.left() + s * 0.18, r.top() + s * 0.38, s * 0.64, s * 0.46), 1.5, 1.5);
}

// The stroke is a twelfth of the width but at least 1.5: 20 gives about 1.67, and below 18 the
// floor applies.
void paint(QPainter &p, const QRectF &r, const QColor &c, HistoryIcon icon) {
  const qreal s = r.width();
  p.setPen(QPen(c, std::max<qreal>(1.5, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  // Both axes scale by the width, so the proportions hold for a square rectangle.
  const auto at = [&](qreal x, qreal y) { return QPointF(r.left() + s * x, r.top() + s * y); };
  switch (icon) {
    case HistoryIcon::SelectAll:
      p.drawRoundedRect(QRectF(at(0.14, 0.14), at(0.86, 0.86)), 2, 2);
      p.drawPolyline(QPolygonF({at(0.3, 0.52), at(0.45, 0.66), at(0.72, 0.36)}));
      break;
    case HistoryIcon::Archive:
      drawBox(p, r);
      p.drawLine(at(0.5, 0.48), at(0.5, 0.72));
      p.drawPolyline(QPolygonF({at(0.4, 0.62), at(0.5, 0.72), at(0.6, 0.62)}));
      break;
    case HistoryIcon::Unarchive:
      drawBox(p, r);
      p.drawLine(at(0.5, 0.48), at(0.5, 0.72));
      p.drawPolyline(QPolygonF({at(0.4, 0.58), at(0.5, 0.48), at(0.6, 0.58)}));
      break;
    case HistoryIcon::History:
      // Qt counts arc angles in sixteenths of a degree. The arc starts at 200 degrees and runs 320
      // clockwise, leaving a 40 degree gap at the lower left near the arrowhead.
      p.drawArc(QRectF(at(0.16, 0.16), at(0.84, 0.84)), 200 * 16, -320 * 16);
      p.drawPolyline(QPolygonF({at(0.5, 0.32), at(0.5, 0.52), at(0.64, 0.6)}));
      p.drawPolyline(QPolygonF({at(0.12, 0.44), at(0.18, 0.56), at(0.3, 0.5)}));
      break;
    case HistoryIcon::Checklist:
      p.drawPolyline(QPolygonF({at(0.12, 0.3), at(0.2, 0.38), at(0.32, 0.24)}));
      p.drawPolyline(QPolygonF({at(0.12, 0.66), at(0.2, 0.74), at(0.32, 0.6)}));
      p.drawLine(at(0.44, 0.32), at(0.88, 0.32));
      p.drawLine(at(0.44, 0.68), at(0.88, 0.68));
      break;
    case HistoryIcon::ChatBubble: {
      QPainterPath bubble;
      bubble.addRoundedRect(QRectF(at(0.12, 0.16), at(0.88, 0.7)), s * 0.12, s * 0.12);
      p.drawPath(bubble);
      p.drawPolyline(QPolygonF({at(0.3, 0.7), at(0.26, 0.86), at(0.46, 0.7)}));
      break;
    }
    case HistoryIcon::Work:
      p.drawRoundedRect(QRectF(at(0.12, 0.3), at(0.88, 0.82)), 2, 2);
      p.drawRoundedRect(QRectF(at(0.36, 0.16), at(0.64, 0.3)), 1.5, 1.5);
      p.drawLine(at(0.12, 0.5), at(0.88, 0.5));
      break;
    case HistoryIcon::Edit:
      p.drawLine(at(0.22, 0.78), at(0.76, 0.24));
      p.drawLine(at(0.16, 0.84), at(0.36, 0.84));
      break;
  }
}

}  // namespace

QIcon historyIcon(HistoryIcon icon, const QColor &color, int size) {
  // The icon kind is captured by value, so the callable does not depend on this call's stack.
  return kit::paintedIcon([icon](QPainter &p, const QRectF &r, const QColor &c) { paint(p, r, c, icon); }, color, size);
}

}  // namespace veltro::work
