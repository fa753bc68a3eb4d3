/*
 * Draws the member icons as vector shapes on a 24-unit grid that scales to the rect asked for.
 * paintMemberIcon sets one pen for the whole icon and then draws the chosen shape, with Grid
 * turning its coordinates into painter positions. memberIcon wraps that painting in a callback for
 * kit::paintedIcon, so a QIcon and a direct paint share the same drawing. Nothing is kept between
 * calls.
 */
#include "members/widgets/member_icons.h"

#include "kit/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace veltro::members {

namespace {

// Points of a 24-unit grid, scaled into the rect.
struct Grid {
  QRectF r;
  // In a 48-pixel rect, p(12, 6) is 24 right and 12 down from the rect's top left.
  [[nodiscard]] QPointF p(qreal x, qreal y) const { return {r.left() + x * r.width() / 24.0, r.top() + y * r.height() / 24.0}; }
  // Lengths scale by width alone, so circles stay round in a rect that isn't square, while
  // positions stretch with it. Square rects keep the two in step.
  [[nodiscard]] qreal s(qreal v) const { return v * r.width() / 24.0; }
  [[nodiscard]] QRectF rect(qreal x, qreal y, qreal w, qreal h) const { return {p(x, y), QSizeF(s(w), s(h))}; }
};

// A four-pointed star, traced clockwise from the top tip. It is filled, so the pen set by
// paintMemberIcon has no effect on it.
void sparkle(QPainter &painter, const QPointF &centre, qreal size, const QColor &color) {
  QPainterPath path;
  const qreal h = size / 2;
  // How far the curves' control points sit from the centre on each axis; less makes thinner arms.
  // At size 14 the tips are 7 out and the controls 1.68.
  const qreal k = size * 0.12;
  path.moveTo(centre.x(), centre.y() - h);
  path.quadTo(centre.x() + k, centre.y() - k, centre.x() + h, centre.y());
  path.quadTo(centre.x() + k, centre.y() + k, centre.x(), centre.y() + h);
  path.quadTo(centre.x() - k, centre.y() + k, centre.x() - h, centre.y());
  path.quadTo(centre.x() - k, centre.y() - k, centre.x(), centre.y() - h);
  painter.fillPath(path, color);
}

}  // namespace

void paintMemberIcon(QPainter &painter, const QRectF &rect, MemberIcon icon, const QColor &color) {
  // Pen, brush and render hint are put back by the restore at the end, so a case must leave the
  // switch with break, not return.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const Grid g{rect};
  // The stroke is 1.8 units but at least 1.2: a 24-pixel icon gets 1.8, and below 16 pixels the
  // minimum takes over so that lines don't fade.
  QPen pen(color, std::max<qreal>(1.2, g.s(1.8)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  // Closed shapes stay outlines; a brush left set by the caller would fill them.
  painter.setBrush(Qt::NoBrush);
  switch (icon) {
    case MemberIcon::Phone:
    case MemberIcon::CallEnd: {
      QPainterPath path;
      if (icon == MemberIcon::Phone) {
        path.moveTo(g.p(6, 3));
        path.lineTo(g.p(9, 3));
        path.lineTo(g.p(10.5, 7.5));
        path.lineTo(g.p(8.5, 9.5));
        path.cubicTo(g.p(9.8, 12.2), g.p(11.8, 14.2), g.p(14.5, 15.5));
        path.lineTo(g.p(16.5, 13.5));
        path.lineTo(g.p(21, 15));
        path.lineTo(g.p(21, 18));
        path.cubicTo(g.p(21, 19.7), g.p(19.7, 21), g.p(18, 21));
        path.cubicTo(g.p(10, 20.5), g.p(3.5, 14), g.p(3, 6));
        // Ends at the starting point, so the outline needs no closeSubpath.
        path.cubicTo(g.p(3, 4.3), g.p(4.3, 3), g.p(6, 3));
      } else {
        // The handset mirrors around x = 12, so each point has a partner whose x adds up to 24;
        // move both together.
        path.moveTo(g.p(3, 14));
        path.cubicTo(g.p(8, 9), g.p(16, 9), g.p(21, 14));
        path.lineTo(g.p(18.5, 16.5));
        path.lineTo(g.p(15.5, 14.5));
        path.lineTo(g.p(15.5, 12.5));
        path.cubicTo(g.p(13, 11.7), g.p(11, 11.7), g.p(8.5, 12.5));
        path.lineTo(g.p(8.5, 14.5));
        path.lineTo(g.p(5.5, 16.5));
        path.closeSubpath();
      }
      painter.drawPath(path);
      break;
    }
    case MemberIcon::Videocam:
    case MemberIcon::VideocamOff:
      painter.drawRoundedRect(g.rect(2.5, 6, 13, 12), g.s(2), g.s(2));
      // The lens starts at x 15.5, where the body ends (2.5 + 13).
      painter.drawPolygon(QPolygonF({g.p(15.5, 10.5), g.p(21.5, 7), g.p(21.5, 17), g.p(15.5, 13.5)}));
      // The struck-out variant is the same shape with a slash drawn last, on top.
      if (icon == MemberIcon::VideocamOff) painter.drawLine(g.p(3, 3), g.p(21, 21));
      break;
    case MemberIcon::Headphones:
      // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock, so this is
      // the upper half. Its ends lie at y 12, where the ear cups begin.
      painter.drawArc(g.rect(3.5, 3.5, 17, 17), 0, 180 * 16);
      painter.drawRoundedRect(g.rect(3.5, 12, 4, 8), g.s(1.5), g.s(1.5));
      painter.drawRoundedRect(g.rect(16.5, 12, 4, 8), g.s(1.5), g.s(1.5));
      break;
    case MemberIcon::Tune:
      painter.drawLine(g.p(3, 6), g.p(21, 6));
      painter.drawLine(g.p(3, 12), g.p(21, 12));
      painter.drawLine(g.p(3, 18), g.p(21, 18));
      // Each knob is 4 units high and centred on its line, as in 4 + 2 = 6.
      painter.drawEllipse(g.rect(13, 4, 4, 4));
      painter.drawEllipse(g.rect(6, 10, 4, 4));
      painter.drawEllipse(g.rect(14, 16, 4, 4));
      break;
    case MemberIcon::Person:
      painter.drawEllipse(g.rect(8, 3, 8, 8));
      // The arc's box reaches y 27, below the grid, but the upper half drawn stops at its middle,
      // y 20.
      painter.drawArc(g.rect(4, 13, 16, 14), 0, 180 * 16);
      break;
    case MemberIcon::Desktop:
      painter.drawRoundedRect(g.rect(2.5, 3.5, 19, 13), g.s(1.5), g.s(1.5));
      painter.drawLine(g.p(12, 16.5), g.p(12, 20.5));
      painter.drawLine(g.p(8, 20.5), g.p(16, 20.5));
      break;
    case MemberIcon::Smartphone:
      painter.drawRoundedRect(g.rect(6.5, 2, 11, 20), g.s(2), g.s(2));
      painter.drawLine(g.p(10.5, 18.5), g.p(13.5, 18.5));
      break;
    case MemberIcon::Globe:
      painter.drawEllipse(g.rect(3, 3, 18, 18));
      painter.drawEllipse(g.rect(8, 3, 8, 18));
      painter.drawLine(g.p(3, 12), g.p(21, 12));
      break;
    case MemberIcon::PersonOff:
      painter.drawEllipse(g.rect(8.5, 3.5, 7, 7));
      painter.drawArc(g.rect(4.5, 13.5, 15, 12), 0, 180 * 16);
      painter.drawLine(g.p(3, 3), g.p(21, 21));
      break;
    case MemberIcon::Folder: {
      QPainterPath path;
      path.moveTo(g.p(2.5, 6));
      path.lineTo(g.p(9, 6));
      path.lineTo(g.p(11, 8));
      path.lineTo(g.p(21.5, 8));
      path.lineTo(g.p(21.5, 19));
      path.lineTo(g.p(2.5, 19));
      path.closeSubpath();
      painter.drawPath(path);
      break;
    }
    case MemberIcon::Send:
      // The last point, at (6, 12), is the notch in the tail; the fold line starts from it.
      painter.drawPolygon(QPolygonF({g.p(3, 4), g.p(21, 12), g.p(3, 20), g.p(6, 12)}));
      painter.drawLine(g.p(6, 12), g.p(13, 12));
      break;
    case MemberIcon::Plus:
      painter.drawLine(g.p(12, 5), g.p(12, 19));
      painter.drawLine(g.p(5, 12), g.p(19, 12));
      break;
    case MemberIcon::Keyboard:
      painter.drawRoundedRect(g.rect(2.5, 6, 19, 12), g.s(2), g.s(2));
      // The round cap turns each point into a dot as wide as the pen, at x 6.5, 10, 13.5 and 17.
      for (int i = 0; i < 4; ++i) painter.drawPoint(g.p(6.5 + i * 3.5, 10));
      painter.drawLine(g.p(8, 14.5), g.p(16, 14.5));
      break;
    case MemberIcon::Sparkle:
      sparkle(painter, g.p(10, 13), g.s(14), color);
      sparkle(painter, g.p(18, 6), g.s(7), color);
      break;
    case MemberIcon::ChatBubble: {
      QPainterPath path;
      path.addRoundedRect(g.rect(3, 4, 18, 13), g.s(3), g.s(3));
      // Starts a second subpath on the bubble's bottom edge (4 + 13 = 17). It stays open because
      // that edge already closes the tail's top.
      path.moveTo(g.p(7, 17));
      path.lineTo(g.p(7, 21));
      path.lineTo(g.p(11.5, 17));
      painter.drawPath(path);
      break;
    }
    case MemberIcon::Image:
      painter.drawRoundedRect(g.rect(3, 4, 18, 16), g.s(2), g.s(2));
      painter.drawEllipse(g.rect(7, 7.5, 3, 3));
      painter.drawPolyline(QPolygonF({g.p(3.5, 18), g.p(9, 13), g.p(13, 16.5), g.p(16, 13.5), g.p(20.5, 18)}));
      break;
    case MemberIcon::Document: {
      QPainterPath path;
      path.moveTo(g.p(6, 2.5));
      path.lineTo(g.p(14, 2.5));
      path.lineTo(g.p(19, 7.5));
      path.lineTo(g.p(19, 21.5));
      path.lineTo(g.p(6, 21.5));
      path.closeSubpath();
      painter.drawPath(path);
      // The fold joins both ends of the cut corner, so these points must match the outline's.
      painter.drawPolyline(QPolygonF({g.p(14, 2.5), g.p(14, 7.5), g.p(19, 7.5)}));
      painter.drawLine(g.p(9, 12.5), g.p(16, 12.5));
      painter.drawLine(g.p(9, 16.5), g.p(16, 16.5));
      break;
    }
    case MemberIcon::GroupAdd:
      painter.drawEllipse(g.rect(5, 4, 6, 6));
      painter.drawArc(g.rect(1.5, 12.5, 13, 11), 0, 180 * 16);
      painter.drawEllipse(g.rect(12, 5, 5, 5));
      painter.drawLine(g.p(19, 13), g.p(19, 21));
      painter.drawLine(g.p(15, 17), g.p(23, 17));
      break;
    case MemberIcon::EyeOff: {
      QPainterPath eye;
      eye.moveTo(g.p(2, 12));
      // A quadratic curve gets halfway to its control point: the lids peak at y 7.5 and 16.5,
      // leaving room for the pupil from 9 to 15.
      eye.quadTo(g.p(12, 3), g.p(22, 12));
      eye.quadTo(g.p(12, 21), g.p(2, 12));
      painter.drawPath(eye);
      painter.drawEllipse(g.rect(9, 9, 6, 6));
      painter.drawLine(g.p(3, 3), g.p(21, 21));
      break;
    }
    case MemberIcon::Mic:
    case MemberIcon::MicOff:
      painter.drawRoundedRect(g.rect(9, 2.5, 6, 11), g.s(3), g.s(3));
      // Starting at 180 degrees and turning 180 more gives the lower half, whose lowest point, y
      // 18, is where the stem begins.
      painter.drawArc(g.rect(5.5, 6, 13, 12), 180 * 16, 180 * 16);
      painter.drawLine(g.p(12, 18), g.p(12, 21.5));
      if (icon == MemberIcon::MicOff) painter.drawLine(g.p(3.5, 3.5), g.p(20.5, 20.5));
      break;
    case MemberIcon::CameraSwitch:
      painter.drawRoundedRect(g.rect(2.5, 6, 19, 14), g.s(2), g.s(2));
      painter.drawLine(g.p(9, 6), g.p(10, 3.5));
      painter.drawLine(g.p(10, 3.5), g.p(14, 3.5));
      painter.drawLine(g.p(14, 3.5), g.p(15, 6));
      // The two arcs cover 30 to 180 and 210 to 360 degrees, leaving two opposite gaps of 30
      // degrees.
      painter.drawArc(g.rect(8, 9.5, 8, 7), 30 * 16, 150 * 16);
      painter.drawArc(g.rect(8, 9.5, 8, 7), 210 * 16, 150 * 16);
      break;
    case MemberIcon::Speaker:
      painter.drawPolygon(QPolygonF({g.p(3, 9), g.p(7, 9), g.p(12, 4.5), g.p(12, 19.5), g.p(7, 15), g.p(3, 15)}));
      // From -60 to 60 degrees the waves open to the right; both boxes are centred on y 12, level
      // with the cone.
      painter.drawArc(g.rect(10, 7, 8, 10), -60 * 16, 120 * 16);
      painter.drawArc(g.rect(10, 3.5, 12, 17), -60 * 16, 120 * 16);
      break;
  }
  painter.restore();
}

QIcon memberIcon(MemberIcon icon, const QColor &color, int size) {
  // The icon is captured by value, so the callback can outlive this call. The colour comes in as
  // an argument, leaving kit::paintedIcon to choose the one painted.
  return kit::paintedIcon([icon](QPainter &p, const QRectF &r, const QColor &c) { paintMemberIcon(p, r, icon, c); },
                          color, size);
}

}  // namespace veltro::members
