/*
 * Strokes each glyph as a path laid out in fractions of a centred square, so one drawing serves
 * every size; the icon function runs the same painting into a transparent pixmap.
 */
#include "kit/glyphs.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace veltro::kit {

void paintGlyph(QPainter &painter, const QRectF &rect, Glyph glyph, const QColor &color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = std::min(rect.width(), rect.height());
  const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
  QPen pen(color, std::max<qreal>(1.5, side / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  QPainterPath path;
  switch (glyph) {
    case Glyph::Check:
      path.moveTo(box.left() + side * 0.18, box.top() + side * 0.52);
      path.lineTo(box.left() + side * 0.40, box.top() + side * 0.74);
      path.lineTo(box.left() + side * 0.82, box.top() + side * 0.28);
      break;
    case Glyph::Close:
      path.moveTo(box.left() + side * 0.25, box.top() + side * 0.25);
      path.lineTo(box.left() + side * 0.75, box.top() + side * 0.75);
      path.moveTo(box.left() + side * 0.75, box.top() + side * 0.25);
      path.lineTo(box.left() + side * 0.25, box.top() + side * 0.75);
      break;
  }
  painter.drawPath(path);
  painter.restore();
}

QIcon glyphIcon(Glyph glyph, const QColor &color, int size) {
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  // The pixmap holds device pixels while the painter works in logical ones: size 20 at ratio 2 is
  // 40 by 40 pixels, still drawn as 20 by 20.
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintGlyph(painter, QRectF(0, 0, size, size), glyph, color);
  // Painting ends before the icon takes the pixmap, which must not have an active painter when it
  // is shared.
  painter.end();
  return QIcon(pixmap);
}

}  // namespace veltro::kit
