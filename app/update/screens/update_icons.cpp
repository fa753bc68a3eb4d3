#include "update/screens/update_icons.h"

#include "kit/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace veltro::update::update_ui {

void paintUpdateIcon(QPainter &painter, const QRectF &area, UpdateIcon icon, const QColor &color) {
  const qreal side = qMin(area.width(), area.height());
  const QRectF r(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
  const qreal u = side / 24.0;  // drawn on a 24-unit grid
  auto p = [&](qreal x, qreal y) { return QPointF(r.left() + x * u, r.top() + y * u); };
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, qMax<qreal>(1.0, 1.8 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (icon) {
    case UpdateIcon::Palette: {
      QPainterPath path;
      path.moveTo(p(12, 3));
      path.cubicTo(p(6.5, 3), p(3, 7), p(3, 12));
      path.cubicTo(p(3, 17), p(7, 21), p(12, 21));
      path.cubicTo(p(13.5, 21), p(14, 19.5), p(13.2, 18.4));
      path.cubicTo(p(12.4, 17.2), p(13.2, 15.5), p(14.8, 15.5));
      path.lineTo(p(17, 15.5));
      path.cubicTo(p(19.5, 15.5), p(21, 13.8), p(21, 11.5));
      path.cubicTo(p(21, 6.8), p(17, 3), p(12, 3));
      painter.drawPath(path);
      painter.setBrush(color);
      painter.setPen(Qt::NoPen);
      for (const QPointF &dot : {p(7.5, 11.5), p(9.5, 7.5), p(14.5, 7.5), p(17, 11)}) painter.drawEllipse(dot, 1.3 * u, 1.3 * u);
      break;
    }
    case UpdateIcon::SystemUpdate:
      painter.drawRoundedRect(QRectF(p(6, 2), p(18, 22)), 2 * u, 2 * u);
      painter.drawLine(p(12, 7), p(12, 15));
      painter.drawPolyline(QPolygonF{p(8.5, 11.5), p(12, 15), p(15.5, 11.5)});
      break;
    case UpdateIcon::History:
      painter.drawArc(QRectF(p(4, 4), p(20, 20)), 150 * 16, -300 * 16);
      painter.drawPolyline(QPolygonF{p(2.5, 8), p(5, 11), p(8, 8.5)});
      painter.drawPolyline(QPolygonF{p(12, 8), p(12, 12), p(15, 14)});
      break;
    case UpdateIcon::Info:
      painter.drawEllipse(QRectF(p(3, 3), p(21, 21)));
      painter.drawLine(p(12, 11), p(12, 17));
      painter.setBrush(color);
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(p(12, 7.5), 1.2 * u, 1.2 * u);
      break;
    case UpdateIcon::CloudOff: {
      QPainterPath cloud;
      cloud.moveTo(p(7, 18));
      cloud.cubicTo(p(4, 18), p(2.5, 15.5), p(3.5, 13.2));
      cloud.cubicTo(p(4.3, 11.5), p(6, 10.8), p(7, 11));
      cloud.cubicTo(p(7.8, 7.5), p(10.5, 5.5), p(13.5, 6));
      cloud.cubicTo(p(16, 6.5), p(17.6, 8.5), p(18, 10.5));
      cloud.cubicTo(p(20.5, 11), p(21.8, 13.5), p(21, 15.8));
      cloud.cubicTo(p(20.6, 17), p(19.6, 17.8), p(18.5, 18));
      cloud.closeSubpath();
      painter.drawPath(cloud);
      painter.drawLine(p(3, 3), p(21, 21));
      break;
    }
    case UpdateIcon::ChevronRight:
      painter.drawPolyline(QPolygonF{p(9, 6), p(15, 12), p(9, 18)});
      break;
    case UpdateIcon::LightMode:
      painter.drawEllipse(p(12, 12), 4 * u, 4 * u);
      for (int i = 0; i < 8; ++i) {
        const qreal a = qDegreesToRadians(45.0 * i);
        painter.drawLine(p(12 + 7 * qCos(a), 12 + 7 * qSin(a)), p(12 + 9.5 * qCos(a), 12 + 9.5 * qSin(a)));
      }
      break;
    case UpdateIcon::Check:
      painter.drawPolyline(QPolygonF{p(5, 12.5), p(10, 17.5), p(19, 7)});
      break;
  }
  painter.restore();
}

QIcon updateIcon(UpdateIcon icon, const QColor &color, int size) {
  return kit::paintedIcon(
      [icon](QPainter &p, const QRectF &r, const QColor &c) { paintUpdateIcon(p, r, icon, c); }, color, size);
}

UpdateIconView::UpdateIconView(UpdateIcon icon, const QColor &color, const QColor &background, int side, int iconSize,
                               QWidget *parent)
    : QWidget(parent), m_icon(icon), m_color(color), m_background(background), m_iconSize(iconSize) {
  setFixedSize(side, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void UpdateIconView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (m_background.isValid() && m_background.alpha() > 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(rect(), 10, 10);
  }
  if (m_rotation != 0) {
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_rotation);
    painter.translate(-width() / 2.0, -height() / 2.0);
  }
  const QRectF iconRect((width() - m_iconSize) / 2.0, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
  paintUpdateIcon(painter, iconRect, m_icon, m_color);
}

void UpdateIconView::setRotation(int degrees) {
  m_rotation = degrees;
  update();
}

}  // namespace veltro::update::update_ui
