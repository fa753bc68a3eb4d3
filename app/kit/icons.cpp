/*
 * Paints line glyphs as strokes on a 24 by 24 grid and turns them into icons with a normal and a
 * disabled form. A request goes through lineIcon, which answers from a cache keyed by glyph,
 * colour and size; on a miss it wraps paintLineIcon in a lambda and hands that to paintedIcon,
 * which runs it once per density and mode. The small draw helpers work in grid units and rely on
 * the transform, pen and brush that paintLineIcon has set before calling them. The cache is the
 * only state kept between calls.
 */
#include "kit/icons.h"

#include "kit/tokens.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace veltro::kit {

namespace {

// Both barbs start at the tip and run 6 units back from it, so they open at 45 degrees. With the
// tip at (4, 12) and pointsLeft true they end at (10, 6) and (10, 18). The shaft is left to the
// caller.
void drawArrowHead(QPainter &p, QPointF tip, bool pointsLeft) {
  const qreal dx = pointsLeft ? 6 : -6;
  p.drawLine(tip, tip + QPointF(dx, -6));
  p.drawLine(tip, tip + QPointF(dx, 6));
}

void drawEye(QPainter &p) {
  QPainterPath eye;
  eye.moveTo(2, 12);
  // A quadratic curve gets only halfway to its control point: with the control at y 2 the upper
  // lid peaks at y 7, and the lower one mirrors it at y 17. The iris of radius 3.2 therefore stays
  // 1.8 units clear of both lids.
  eye.quadTo(12, 2, 22, 12);
  eye.quadTo(12, 22, 2, 12);
  p.drawPath(eye);
  p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
}

void drawBuilding(QPainter &p) {
  // The tall block and the lower wing share the wall at x 14 and the ground line at y 21 (4 + 17
  // and 10 + 11), so moving one means moving the other.
  p.drawRect(QRectF(4, 4, 10, 17));
  p.drawRect(QRectF(14, 10, 6, 11));
  for (qreal y : {8.0, 12.0, 16.0}) {
    p.drawLine(QPointF(7, y), QPointF(8, y));
    p.drawLine(QPointF(10, y), QPointF(11, y));
  }
  p.drawLine(QPointF(17, 14), QPointF(17, 14.5));
  p.drawLine(QPointF(17, 17.5), QPointF(17, 18));
}

void drawPerson(QPainter &p) {
  p.drawEllipse(QPointF(12, 8), 4, 4);
  QPainterPath body;
  body.moveTo(4, 21);
  // The curve tops out near y 16.1, well under the head, which ends at y 12. The path is left
  // open, so no line closes the shoulders at the bottom.
  body.cubicTo(4, 14.5, 20, 14.5, 20, 21);
  p.drawPath(body);
}

void drawCircularArrow(QPainter &p) {
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This one
  // runs from 60 to 340 degrees and leaves a gap of 80 on the right.
  p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
  // The point where the arc starts, about (16, 5.07), for the arrow strokes to meet it. The sine
  // is subtracted because y grows downwards here while arc angles count upwards. Changing the
  // arc's box or its 60 degrees means changing this too.
  const QPointF end(12 + 8 * std::cos(60 * M_PI / 180.0), 12 - 8 * std::sin(60 * M_PI / 180.0));
  p.drawLine(end, end + QPointF(0.5, -5));
  p.drawLine(end, end + QPointF(5, 0.5));
}

void drawGear(QPainter &p) {
  p.drawEllipse(QPointF(12, 12), 3, 3);
  p.drawEllipse(QPointF(12, 12), 7, 7);
  // Eight teeth 45 degrees apart, each from the rim at radius 7 out to 9.5.
  for (int i = 0; i < 8; ++i) {
    const qreal a = i * M_PI / 4;
    p.drawLine(QPointF(12 + 7 * std::cos(a), 12 + 7 * std::sin(a)), QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)));
  }
}

}  // namespace

// Maps the grid onto `rect`, so a rect that is not square stretches the glyph and its strokes
// alike. The caller's painter state is saved first and restored at the end, which is why the cases
// leave by break and not by return.
void paintLineIcon(QPainter &painter, const QRectF &rect, Icon icon, const QColor &color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Moving before scaling keeps the rect's corner in the caller's units. For a 48 unit square at
  // (10, 20) the grid centre (12, 12) lands on (34, 44).
  painter.translate(rect.topLeft());
  painter.scale(rect.width() / 24.0, rect.height() / 24.0);
  // The width is in grid units and scales with the glyph: 1.8 at size 24, 3.6 at size 48. The
  // round cap also makes a single drawPoint show as a round dot, which the exclamation marks and
  // the door knob depend on.
  QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  // A brush left on the painter by the caller would fill the closed shapes.
  painter.setBrush(Qt::NoBrush);
  QPainter &p = painter;

  // There is no default case: a new enumerator without a case here draws nothing, and compilers
  // that check enum switches can point it out.
  switch (icon) {
    case Icon::Building:
      drawBuilding(p);
      break;
    case Icon::Business:
      p.drawRoundedRect(QRectF(3, 8, 18, 12), 2, 2);
      p.drawRoundedRect(QRectF(8.5, 4, 7, 4), 1, 1);
      p.drawLine(QPointF(3, 13), QPointF(21, 13));
      p.drawLine(QPointF(12, 12), QPointF(12, 14.5));
      break;
    case Icon::Person:
      drawPerson(p);
      break;
    case Icon::Info:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
      p.drawPoint(QPointF(12, 7.8));
      break;
    case Icon::Check:
      p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)}));
      break;
    case Icon::CheckCircle:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawPolyline(QPolygonF({QPointF(8, 12.2), QPointF(11, 15.2), QPointF(16.5, 9)}));
      break;
    case Icon::Refresh:
      drawCircularArrow(p);
      break;
    case Icon::CloudOff: {
      QPainterPath cloud;
      cloud.moveTo(7, 18);
      cloud.cubicTo(2, 18, 2, 11, 7, 11);
      cloud.cubicTo(8, 5, 17, 5, 17.5, 11);
      cloud.cubicTo(22, 11, 22, 18, 17, 18);
      cloud.closeSubpath();
      p.drawPath(cloud);
      p.drawLine(QPointF(4, 4), QPointF(20, 21));
      break;
    }
    case Icon::AddBusiness:
      drawBuilding(p);
      // The plus spans y 2 to 8, just above the building's lower wing, whose roof is at y 10.
      p.drawLine(QPointF(19, 2), QPointF(19, 8));
      p.drawLine(QPointF(16, 5), QPointF(22, 5));
      break;
    case Icon::MeetingRoom:
      p.drawRect(QRectF(6, 3, 10, 18));
      p.drawLine(QPointF(3, 21), QPointF(21, 21));
      p.drawLine(QPointF(16, 7), QPointF(19, 7));
      p.drawLine(QPointF(19, 7), QPointF(19, 21));
      p.drawPoint(QPointF(13, 12));
      break;
    case Icon::ArrowBack:
      p.drawLine(QPointF(4, 12), QPointF(20, 12));
      drawArrowHead(p, QPointF(4, 12), true);
      break;
    case Icon::ArrowForward:
      p.drawLine(QPointF(4, 12), QPointF(20, 12));
      drawArrowHead(p, QPointF(20, 12), false);
      break;
    case Icon::ChevronRight:
      p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
      break;
    case Icon::Visibility:
      drawEye(p);
      break;
    case Icon::VisibilityOff:
      drawEye(p);
      p.drawLine(QPointF(4, 4), QPointF(20, 20));
      break;
    case Icon::Swap:
      p.drawLine(QPointF(4, 8), QPointF(19, 8));
      drawArrowHead(p, QPointF(20, 8), false);
      p.drawLine(QPointF(5, 16), QPointF(20, 16));
      drawArrowHead(p, QPointF(4, 16), true);
      break;
    case Icon::ManageAccounts:
      p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
      {
        QPainterPath body;
        body.moveTo(2.5, 20);
        body.cubicTo(2.5, 14, 13, 13.5, 14.5, 16);
        p.drawPath(body);
      }
      p.drawEllipse(QPointF(18, 18), 2, 2);
      // Six teeth 60 degrees apart; the farthest reaches x 21.8, still inside the grid.
      for (int i = 0; i < 6; ++i) {
        const qreal a = i * M_PI / 3;
        p.drawLine(QPointF(18 + 2.5 * std::cos(a), 18 + 2.5 * std::sin(a)),
                   QPointF(18 + 3.8 * std::cos(a), 18 + 3.8 * std::sin(a)));
      }
      break;
    case Icon::Settings:
      drawGear(p);
      break;
    case Icon::FolderShared: {
      QPainterPath folder;
      folder.moveTo(2.5, 19);
      folder.lineTo(2.5, 5);
      folder.lineTo(9, 5);
      folder.lineTo(11, 7.5);
      folder.lineTo(21.5, 7.5);
      folder.lineTo(21.5, 19);
      folder.closeSubpath();
      p.drawPath(folder);
      p.drawEllipse(QPointF(15, 11.5), 1.8, 1.8);
      p.drawArc(QRectF(11.5, 14, 7, 6), 0, 180 * 16);
      break;
    }
    case Icon::Login:
      p.drawPolyline(QPolygonF({QPointF(13, 3.5), QPointF(20, 3.5), QPointF(20, 20.5), QPointF(13, 20.5)}));
      p.drawLine(QPointF(3, 12), QPointF(15, 12));
      drawArrowHead(p, QPointF(15, 12), false);
      break;
    case Icon::Close:
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
    case Icon::MoreVert:
      // The dots are filled, not stroked, so this case swaps pen and brush; the final restore
      // undoes it.
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      for (qreal y : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(12, y), 2.0, 2.0);
      break;
    case Icon::ExpandMore:
      p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
      break;
    case Icon::ExpandLess:
      p.drawPolyline(QPolygonF({QPointF(7, 14), QPointF(12, 9), QPointF(17, 14)}));
      break;
    case Icon::Search:
      p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
      // The handle starts just outside the lens, whose rim crosses the diagonal at about 14.7.
      p.drawLine(QPointF(15, 15), QPointF(20, 20));
      break;
    case Icon::Calendar:
      p.drawRoundedRect(QRectF(4, 6, 16, 14), 2, 2);
      p.drawLine(QPointF(4, 10), QPointF(20, 10));
      p.drawLine(QPointF(8, 4), QPointF(8, 7));
      p.drawLine(QPointF(16, 4), QPointF(16, 7));
      break;
    case Icon::Clock:
      p.drawEllipse(QPointF(12, 12), 8, 8);
      p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
      break;
    case Icon::Attach:
      // One bent wire: each half circle ends exactly where the next straight piece begins, for
      // example at (15, 16) and (9, 16) for the first. Moving one piece breaks the joint with its
      // neighbours.
      p.drawPolyline(QPolygonF({QPointF(15, 7), QPointF(15, 16)}));
      p.drawArc(QRectF(9, 13, 6, 6), 180 * 16, 180 * 16);
      p.drawLine(QPointF(9, 16), QPointF(9, 6));
      p.drawArc(QRectF(9, 3, 8, 6), 0, 180 * 16);
      p.drawLine(QPointF(17, 6), QPointF(17, 17));
      p.drawArc(QRectF(7, 12, 10, 10), 180 * 16, 180 * 16);
      break;
    case Icon::Add:
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case Icon::Download:
      p.drawLine(QPointF(12, 4), QPointF(12, 15));
      p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
      p.drawLine(QPointF(5, 19), QPointF(19, 19));
      break;
    case Icon::Print:
      p.drawRect(QRectF(7, 4, 10, 5));
      p.drawRoundedRect(QRectF(4, 9, 16, 8), 2, 2);
      p.drawRect(QRectF(7, 14, 10, 6));
      break;
    case Icon::Share:
      p.drawEllipse(QPointF(17, 6), 2.5, 2.5);
      p.drawEllipse(QPointF(7, 12), 2.5, 2.5);
      p.drawEllipse(QPointF(17, 18), 2.5, 2.5);
      p.drawLine(QPointF(9.2, 10.8), QPointF(14.8, 7.2));
      p.drawLine(QPointF(9.2, 13.2), QPointF(14.8, 16.8));
      break;
    case Icon::Lock:
      p.drawRoundedRect(QRectF(5, 11, 14, 9), 2, 2);
      // The upper half of the ellipse ends at y 10; the two short lines carry the shackle down to
      // the body at y 11.
      p.drawArc(QRectF(8, 5, 8, 10), 0, 180 * 16);
      p.drawLine(QPointF(8, 10), QPointF(8, 11));
      p.drawLine(QPointF(16, 10), QPointF(16, 11));
      break;
    case Icon::Description:
      // A single stroke goes round the page back to (14, 3), then draws the folded corner through
      // (14, 7) to (18, 7).
      p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(6, 3), QPointF(6, 21), QPointF(18, 21), QPointF(18, 7), QPointF(14, 3), QPointF(14, 7), QPointF(18, 7)}));
      p.drawLine(QPointF(9, 12), QPointF(15, 12));
      p.drawLine(QPointF(9, 16), QPointF(15, 16));
      break;
    case Icon::Edit:
      p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(5, 15.5), QPointF(15.5, 5), QPointF(19, 8.5), QPointF(8.5, 19)}));
      p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
      break;
    case Icon::Restore:
      // Turning back: the arrow runs anticlockwise round the face and ends on the left, pointing down.
      p.drawArc(QRectF(5, 4, 16, 16), 180 * 16, -300 * 16);
      p.drawPolyline(QPolygonF({QPointF(2, 10), QPointF(5, 13), QPointF(8, 10)}));
      p.drawPolyline(QPolygonF({QPointF(13, 8), QPointF(13, 12), QPointF(16, 14)}));
      break;
    case Icon::Delete:
      p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
      p.drawPolyline(QPolygonF({QPointF(9.5, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(14.5, 6.5)}));
      p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6.5)}));
      p.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
      p.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
      break;
    case Icon::Send:
      p.drawPolygon(QPolygonF({QPointF(3, 4), QPointF(21, 12), QPointF(3, 20), QPointF(6, 12)}));
      p.drawLine(QPointF(6, 12), QPointF(12, 12));
      break;
    case Icon::LinkOff:
      // Two rounded halves of a link, apart, and the stroke across.
      p.drawPolyline(QPolygonF({QPointF(10, 8), QPointF(7, 8)}));
      p.drawArc(QRectF(3, 8, 8, 8), 90 * 16, 180 * 16);
      p.drawLine(QPointF(7, 16), QPointF(10, 16));
      p.drawLine(QPointF(14, 8), QPointF(17, 8));
      // The negative span runs clockwise from the top, giving the right half where the other arc
      // gives the left.
      p.drawArc(QRectF(13, 8, 8, 8), 90 * 16, -180 * 16);
      p.drawLine(QPointF(17, 16), QPointF(14, 16));
      p.drawLine(QPointF(4, 4), QPointF(20, 20));
      break;
    case Icon::FolderOff: {
      QPainterPath folder;
      folder.moveTo(2.5, 19);
      folder.lineTo(2.5, 5);
      folder.lineTo(9, 5);
      folder.lineTo(11, 7.5);
      folder.lineTo(21.5, 7.5);
      folder.lineTo(21.5, 19);
      folder.closeSubpath();
      p.drawPath(folder);
      p.drawLine(QPointF(3, 3), QPointF(21, 21));
      break;
    }
    case Icon::Hourglass:
      p.drawLine(QPointF(6, 3.5), QPointF(18, 3.5));
      p.drawLine(QPointF(6, 20.5), QPointF(18, 20.5));
      p.drawPolyline(QPolygonF({QPointF(7.5, 3.5), QPointF(7.5, 7), QPointF(12, 12), QPointF(7.5, 17), QPointF(7.5, 20.5)}));
      p.drawPolyline(QPolygonF({QPointF(16.5, 3.5), QPointF(16.5, 7), QPointF(12, 12), QPointF(16.5, 17), QPointF(16.5, 20.5)}));
      break;
    case Icon::Upload:
      p.drawLine(QPointF(12, 15), QPointF(12, 4));
      p.drawPolyline(QPolygonF({QPointF(7, 9), QPointF(12, 4), QPointF(17, 9)}));
      p.drawLine(QPointF(5, 19), QPointF(19, 19));
      break;
    case Icon::FilterList:
      p.drawLine(QPointF(4, 7), QPointF(20, 7));
      p.drawLine(QPointF(7, 12), QPointF(17, 12));
      p.drawLine(QPointF(10, 17), QPointF(14, 17));
      break;
    case Icon::Warning: {
      QPainterPath triangle;
      triangle.moveTo(12, 3.5);
      triangle.lineTo(21, 19.5);
      triangle.lineTo(3, 19.5);
      triangle.closeSubpath();
      p.drawPath(triangle);
      p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
      p.drawPoint(QPointF(12, 16.8));
      break;
    }
    case Icon::Error:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
      p.drawPoint(QPointF(12, 16.2));
      break;
  }
  painter.restore();
}

// Calls `paint` four times, for two densities and two modes, so it must draw the same glyph each
// time. An empty function throws std::bad_function_call.
QIcon paintedIcon(const IconPainter &paint, const QColor &color, int size) {
  QColor disabled = color;
  // Replaces the colour's own alpha and does not multiply it; red, green and blue stay as they
  // are.
  disabled.setAlpha(kit::tokens::kDisabledAlpha);
  QIcon result;
  // Both densities, so the icon stays sharp when the window moves to another screen.
  for (const qreal ratio : {1.0, 2.0}) {
    for (const auto &[mode, c] : {std::pair{QIcon::Normal, color}, std::pair{QIcon::Disabled, disabled}}) {
      QPixmap pixmap(QSize(size, size) * ratio);
      // Set before the painter opens, so `paint` works in logical pixels at both densities: size
      // 24 gives pixmaps of 24 and 48 pixels, both drawn in a 24 unit square.
      pixmap.setDevicePixelRatio(ratio);
      // A new pixmap's contents are undefined; without this, leftovers could show around the
      // strokes.
      pixmap.fill(Qt::transparent);
      QPainter painter(&pixmap);
      paint(painter, QRectF(0, 0, size, size), c);
      // Painting has to be finished before the icon takes its copy of the pixmap.
      painter.end();
      result.addPixmap(pixmap, mode);
    }
  }
  return result;
}

QIcon lineIcon(Icon icon, const QColor &color, int size) {
  // Pages make the same few icons over and over (a row of a long list each): each is painted once
  // per colour and size. Icons are made on the window's thread only.
  // Kept for the program's life (never destroyed, so no pixmap outlives the application object).
  static auto &painted = *new QHash<QString, QIcon>;
  // The colour enters with its alpha, so two opacities of one colour are separate entries.
  // Icon::Info in opaque black at size 24 gives "3|4278190080|24"; the bars keep neighbouring
  // numbers from running together.
  const QString key = QStringLiteral("%1|%2|%3").arg(int(icon)).arg(color.rgba()).arg(size);
  if (const auto found = painted.constFind(key); found != painted.cend()) return *found;
  // The limit is checked before inserting, so the cache holds 1024 entries at most. It is emptied
  // as a whole, with no order of use kept; icons already handed out share their data by reference
  // count and stay valid.
  if (painted.size() >= 1024) painted.clear();
  QIcon made = paintedIcon([icon](QPainter &p, const QRectF &r, const QColor &c) { paintLineIcon(p, r, icon, c); }, color,
                           size);
  painted.insert(key, made);
  return made;
}

}  // namespace veltro::kit
