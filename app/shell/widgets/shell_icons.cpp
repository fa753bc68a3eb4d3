/*
 * Draws line icons as vector strokes and packs them into QIcons. paintShellIcon moves and scales
 * the painter so that the largest centred square of the target becomes a 24-unit grid, and
 * drawOnGrid then strokes the shape in grid units, so line widths grow with the icon. shellIcon
 * sends the same drawing into two transparent pixmaps, one per scale, and returns them as one
 * icon. Nothing is kept between calls, and paintShellIcon restores the caller's painter state when
 * it is done.
 */
#include "shell/widgets/shell_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace veltro::shell {

namespace {

// Icons are designed on a 24 x 24 grid.
void drawOnGrid(QPainter &p, ShellIcon icon, const QColor &color) {
  // Widths are in grid units: in an 18 px icon the scale is 18 / 24 = 0.75, so this pen comes out
  // 1.5 px wide. Cases that need another look replace it before they draw.
  QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  // Keeps rectangles, ellipses and polygons as outlines; a brush left on the painter by the caller
  // would fill them.
  p.setBrush(Qt::NoBrush);
  // There is no default case, so a value without a branch draws nothing.
  switch (icon) {
    case ShellIcon::Minimize:
      // Flat caps end the bar exactly at x 5 and 19; round ones would add half the pen width at
      // each end.
      p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case ShellIcon::Maximize:
      p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
      p.drawRect(QRectF(5.5, 5.5, 13, 13));
      break;
    case ShellIcon::Restore:
      p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
      p.drawRect(QRectF(5, 8.5, 10.5, 10.5));
      // The rear square is an open line that starts on the top edge of the front one and ends on
      // its right edge, so no stroke crosses the front square.
      p.drawPolyline(QPolygonF({QPointF(8.5, 8.5), QPointF(8.5, 5), QPointF(19, 5), QPointF(19, 15.5), QPointF(15.5, 15.5)}));
      break;
    case ShellIcon::Close:
      p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
    case ShellIcon::Back:
      p.drawLine(QPointF(19, 12), QPointF(5, 12));
      p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
      break;
    case ShellIcon::Forward:
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      p.drawPolyline(QPolygonF({QPointF(13, 6), QPointF(19, 12), QPointF(13, 18)}));
      break;
    case ShellIcon::MoreVert:
      // The dots are filled, so the pen is off; the 2-unit pen would grow their radius from 2 to
      // 3.
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      for (double y : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(12, y), 2.0, 2.0);
      break;
    case ShellIcon::ExpandMore:
      p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
      break;
    case ShellIcon::Check:
      p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7.5)}));
      break;
    case ShellIcon::Search:
      p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
      p.drawLine(QPointF(15, 15), QPointF(20, 20));
      break;
    case ShellIcon::ArrowUp:
      p.drawLine(QPointF(12, 19), QPointF(12, 5));
      p.drawPolyline(QPolygonF({QPointF(6, 11), QPointF(12, 5), QPointF(18, 11)}));
      break;
    case ShellIcon::FolderOpen:
      p.drawPolyline(QPolygonF({QPointF(3, 18), QPointF(3, 5), QPointF(9, 5), QPointF(11, 7), QPointF(19, 7), QPointF(19, 10)}));
      p.drawPolygon(QPolygonF({QPointF(3, 18), QPointF(6, 10), QPointF(22, 10), QPointF(19, 18)}));
      break;
    case ShellIcon::Group:
      p.drawEllipse(QPointF(9, 8), 3, 3);
      // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock, so 0 to
      // 180 * 16 is the upper half of the ellipse.
      p.drawArc(QRectF(3, 13, 12, 10), 0, 180 * 16);
      p.drawEllipse(QPointF(16.5, 9), 2.5, 2.5);
      // The span of 150 degrees stops the arc short on its left, next to the first figure.
      p.drawArc(QRectF(13, 14, 9, 8), 0, 150 * 16);
      break;
    case ShellIcon::FactCheck:
      p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
      p.drawPolyline(QPolygonF({QPointF(6, 11), QPointF(8, 13), QPointF(11, 9)}));
      p.drawLine(QPointF(13, 10), QPointF(18, 10));
      p.drawLine(QPointF(6, 16), QPointF(18, 16));
      break;
    case ShellIcon::NoteEdit:
      p.drawPolyline(QPolygonF({QPointF(12, 20), QPointF(4, 20), QPointF(4, 4), QPointF(16, 4), QPointF(16, 9)}));
      p.drawLine(QPointF(7, 8), QPointF(13, 8));
      p.drawLine(QPointF(7, 12), QPointF(11, 12));
      p.drawLine(QPointF(13, 19), QPointF(20, 12));
      p.drawLine(QPointF(13, 19), QPointF(12.5, 20.5));
      break;
    case ShellIcon::TopicFolder:
      p.drawPolygon(QPolygonF({QPointF(3, 6), QPointF(9, 6), QPointF(11, 8), QPointF(21, 8), QPointF(21, 19), QPointF(3, 19)}));
      p.drawLine(QPointF(10, 12), QPointF(16, 12));
      p.drawLine(QPointF(10, 15.5), QPointF(14, 15.5));
      break;
    case ShellIcon::Article:
      p.drawRoundedRect(QRectF(4, 3, 16, 18), 2, 2);
      // The last line is shorter, ending at x 13 instead of 16. The exact comparison works because
      // y is taken unchanged from the list.
      for (double y : {8.0, 12.0, 16.0}) p.drawLine(QPointF(8, y), QPointF(y == 16.0 ? 13 : 16, y));
      break;
    case ShellIcon::Business:
      p.drawPolyline(QPolygonF({QPointF(3, 21), QPointF(3, 4), QPointF(12, 4), QPointF(12, 21)}));
      p.drawPolyline(QPolygonF({QPointF(12, 9), QPointF(21, 9), QPointF(21, 21)}));
      p.drawLine(QPointF(2, 21), QPointF(22, 21));
      for (double y : {8.0, 12.0, 16.0}) p.drawLine(QPointF(6, y), QPointF(9, y));
      p.drawLine(QPointF(15, 13), QPointF(18, 13));
      p.drawLine(QPointF(15, 17), QPointF(18, 17));
      break;
    case ShellIcon::AccountTree:
      p.drawRect(QRectF(3, 3, 6, 5));
      p.drawRect(QRectF(15, 9, 6, 5));
      p.drawRect(QRectF(15, 16, 6, 5));
      // The trunk turns at y 18.5, the middle of the lower box (16 + 2.5); the branch below sits
      // at 11.5, the middle of the upper one (9 + 2.5).
      p.drawPolyline(QPolygonF({QPointF(6, 8), QPointF(6, 18.5), QPointF(15, 18.5)}));
      p.drawLine(QPointF(6, 11.5), QPointF(15, 11.5));
      break;
    case ShellIcon::SupportAgent:
      p.drawEllipse(QPointF(12, 11), 5, 5.5);
      p.drawArc(QRectF(4, 3, 16, 16), 0, 180 * 16);
      p.drawLine(QPointF(4, 11), QPointF(4, 14));
      p.drawLine(QPointF(20, 11), QPointF(20, 14));
      p.drawPolyline(QPolygonF({QPointF(20, 14), QPointF(20, 17), QPointF(14, 17)}));
      p.drawArc(QRectF(5, 17, 14, 8), 30 * 16, 120 * 16);
      break;
    case ShellIcon::Hourglass:
      p.drawLine(QPointF(6, 3), QPointF(18, 3));
      p.drawLine(QPointF(6, 21), QPointF(18, 21));
      p.drawPolyline(QPolygonF({QPointF(7, 3), QPointF(7, 7), QPointF(12, 12), QPointF(7, 17), QPointF(7, 21)}));
      p.drawPolyline(QPolygonF({QPointF(17, 3), QPointF(17, 7), QPointF(12, 12), QPointF(17, 17), QPointF(17, 21)}));
      break;
    case ShellIcon::Download:
      p.drawLine(QPointF(12, 4), QPointF(12, 15));
      p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
      p.drawLine(QPointF(5, 19), QPointF(19, 19));
      break;
    case ShellIcon::Swap:
      p.drawLine(QPointF(4, 8), QPointF(19, 8));
      p.drawPolyline(QPolygonF({QPointF(16, 5), QPointF(19, 8), QPointF(16, 11)}));
      p.drawLine(QPointF(5, 16), QPointF(20, 16));
      p.drawPolyline(QPolygonF({QPointF(8, 13), QPointF(5, 16), QPointF(8, 19)}));
      break;
    case ShellIcon::OpenInNew:
      p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 13)}));
      p.drawLine(QPointF(11, 13), QPointF(19, 5));
      p.drawPolyline(QPolygonF({QPointF(14, 5), QPointF(19, 5), QPointF(19, 10)}));
      break;
  }
}

}  // namespace

void paintShellIcon(QPainter &painter, const QRectF &rect, ShellIcon icon, const QColor &color) {
  const qreal side = std::min(rect.width(), rect.height());
  // Returns before save(), so an empty rectangle neither draws nor leaves an unmatched save
  // behind.
  if (side <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The move comes before the scaling because it is in the caller's units. For a 40 x 20 rectangle
  // at 0,0 the side is 20 and the origin 10,0; the grid centre 12,12 then lands on 20,10, the
  // centre of the rectangle.
  painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
  painter.scale(side / 24.0, side / 24.0);
  drawOnGrid(painter, icon, color);
  painter.restore();
}

QIcon shellIcon(ShellIcon icon, const QColor &color, int size) {
  QIcon result;
  // A size of 18 gives pixmaps of 18 and 36 device pixels, so the icon stays sharp on screens with
  // a pixel ratio of 2.
  for (int scale : {1, 2}) {
    QPixmap pixmap(size * scale, size * scale);
    // Set before painting starts: the painter then works in logical pixels, and the same size x
    // size rectangle fills both pixmaps.
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap has undefined content, so it has to be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintShellIcon(painter, QRectF(0, 0, size, size), icon, color);
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    result.addPixmap(pixmap);
  }
  return result;
}

}  // namespace veltro::shell
