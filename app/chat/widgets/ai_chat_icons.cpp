/*
 * Draws the chat's icons as vector shapes and puts them to use in two ways. paintAiChatIcon maps a
 * 24 by 24 grid onto the caller's rectangle, so one set of coordinates serves different sizes.
 * aiChatIcon runs it twice into pixmaps, in full colour and dimmed, for widgets that take a QIcon.
 * AiChatRoundButton keeps an icon, two colours and a hover flag; its setters and its enter and
 * leave events change that state and ask for a repaint, and paintEvent works out the look from it
 * together with the enabled, pressed and focus state.
 */
#include "chat/widgets/ai_chat_icons.h"

#include "kit/focus_ring.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyleOptionFocusRect>

#include <cmath>

namespace veltro::chat {

namespace {

void strokeCircle(QPainter &p, QPointF centre, double r) { p.drawEllipse(centre, r, r); }

}  // namespace

// Each case has to leave the switch by break: a return would skip the restore() that gives the
// caller back its pen, brush, hints and transform.
void paintAiChatIcon(QPainter &p, const QRectF &rect, AiChatIcon icon, const QColor &color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(rect.topLeft());
  p.scale(rect.width() / 24.0, rect.height() / 24.0);
  // The width is in grid units and scales with the icon: in a 20-pixel rectangle it comes to 1.8 *
  // 20 / 24 = 1.5 pixels.
  QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Switches from outlines to solid shapes for the rest of the case; nothing switches back, so
  // strokes have to be drawn before the call.
  const auto fill = [&] {
    p.setBrush(color);
    p.setPen(Qt::NoPen);
  };
  // There is no default, so a compiler that checks enum switches can point out a new icon without
  // a case; at run time such a value would draw nothing.
  switch (icon) {
    case AiChatIcon::Add:
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case AiChatIcon::Send:
      p.drawLine(QPointF(12, 19), QPointF(12, 5));
      p.drawPolyline(QPolygonF({QPointF(6, 11), QPointF(12, 5), QPointF(18, 11)}));
      break;
    case AiChatIcon::Stop:
      fill();
      p.drawRoundedRect(QRectF(7, 7, 10, 10), 1.5, 1.5);
      break;
    case AiChatIcon::Mic:
      p.drawRoundedRect(QRectF(9, 3.5, 6, 11), 3, 3);
      // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock: starting at
      // 180 and running 180 further passes through the bottom, which gives the cradle under the
      // capsule.
      p.drawArc(QRectF(5.5, 6, 13, 12), 180 * 16, 180 * 16);
      p.drawLine(QPointF(12, 18), QPointF(12, 21));
      break;
    case AiChatIcon::Hourglass:
      p.drawLine(QPointF(7, 4), QPointF(17, 4));
      p.drawLine(QPointF(7, 20), QPointF(17, 20));
      p.drawPolyline(QPolygonF({QPointF(8, 4), QPointF(16, 20)}));
      p.drawPolyline(QPolygonF({QPointF(16, 4), QPointF(8, 20)}));
      break;
    case AiChatIcon::Tune:
      for (int i = 0; i < 3; ++i) {
        // Rows at 6, 12 and 18 with knobs at x = 9, 15 and 9; the knobs are hollow, so the row's
        // line shows through them.
        const double y = 6 + i * 6;
        p.drawLine(QPointF(4, y), QPointF(20, y));
        strokeCircle(p, QPointF(i == 1 ? 15 : 9, y), 2);
      }
      break;
    case AiChatIcon::Copy:
      p.drawRoundedRect(QRectF(8, 8, 11, 12), 2, 2);
      p.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(5, 5), QPointF(15, 5)}));
      break;
    case AiChatIcon::BookmarkAdd:
    case AiChatIcon::BookmarkAdded:
      p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(18, 4), QPointF(18, 20), QPointF(12, 16), QPointF(6, 20)}));
      if (icon == AiChatIcon::BookmarkAdded) {
        p.drawPolyline(QPolygonF({QPointF(9, 10), QPointF(11.5, 12.5), QPointF(15.5, 8)}));
      } else {
        p.drawLine(QPointF(12, 7.5), QPointF(12, 12.5));
        p.drawLine(QPointF(9.5, 10), QPointF(14.5, 10));
      }
      break;
    case AiChatIcon::EditNote:
      p.drawLine(QPointF(4, 7), QPointF(13, 7));
      p.drawLine(QPointF(4, 12), QPointF(10, 12));
      p.drawLine(QPointF(4, 17), QPointF(8, 17));
      p.drawLine(QPointF(12, 19), QPointF(19, 12));
      break;
    case AiChatIcon::TaskAlt:
    case AiChatIcon::CheckCircle:
      strokeCircle(p, QPointF(12, 12), 8.5);
      p.drawPolyline(QPolygonF({QPointF(8, 12.5), QPointF(11, 15.5), QPointF(16.5, 9)}));
      break;
    case AiChatIcon::Edit:
      p.drawPolygon(QPolygonF({QPointF(5, 19), QPointF(6, 15), QPointF(16, 5), QPointF(19, 8), QPointF(9, 18)}));
      break;
    case AiChatIcon::Branch:
      strokeCircle(p, QPointF(7, 5.5), 2);
      strokeCircle(p, QPointF(7, 18.5), 2);
      strokeCircle(p, QPointF(17, 8), 2);
      p.drawLine(QPointF(7, 7.5), QPointF(7, 16.5));
      p.drawPolyline(QPolygonF({QPointF(17, 10), QPointF(17, 12), QPointF(8.5, 16)}));
      break;
    case AiChatIcon::Menu:
      for (double y : {7.0, 12.0, 17.0}) p.drawLine(QPointF(4, y), QPointF(20, y));
      break;
    case AiChatIcon::MoreHoriz:
      fill();
      for (double x : {6.0, 12.0, 18.0}) strokeCircle(p, QPointF(x, 12), 1.8);
      break;
    case AiChatIcon::ArrowDown:
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawPolyline(QPolygonF({QPointF(6, 13), QPointF(12, 19), QPointF(18, 13)}));
      break;
    case AiChatIcon::Image:
      p.drawRoundedRect(QRectF(4, 5, 16, 14), 2, 2);
      p.drawPolyline(QPolygonF({QPointF(5, 17), QPointF(10, 12), QPointF(13, 15), QPointF(15, 13), QPointF(19, 17)}));
      strokeCircle(p, QPointF(15.5, 9), 1.3);
      break;
    case AiChatIcon::AttachFile: {
      QPainterPath path;
      path.moveTo(16, 8);
      path.lineTo(16, 16);
      // arcTo takes plain degrees, unlike drawArc, and a negative sweep runs clockwise: this one
      // goes from (16, 16) through the bottom to (8, 16), where the next line begins.
      path.arcTo(QRectF(8, 12, 8, 8), 0, -180);
      path.lineTo(8, 6);
      path.arcTo(QRectF(8, 3, 6, 6), 180, -180);
      path.lineTo(14, 15);
      p.drawPath(path);
      break;
    }
    case AiChatIcon::Cloud:
    case AiChatIcon::CloudUpload: {
      QPainterPath path;
      path.moveTo(7, 18);
      path.arcTo(QRectF(3, 10, 8, 8), 270, -180);
      // arcTo draws a straight line from the current point to the arc's start, which bridges the
      // small gaps between the three puffs. The last arc ends at (17.5, 18), and closing the path
      // draws the flat base back to (7, 18).
      path.arcTo(QRectF(7, 5, 10, 10), 160, -150);
      path.arcTo(QRectF(14, 10, 7, 8), 90, -180);
      path.closeSubpath();
      p.drawPath(path);
      if (icon == AiChatIcon::CloudUpload) {
        p.drawLine(QPointF(12, 16), QPointF(12, 11));
        p.drawPolyline(QPolygonF({QPointF(10, 13), QPointF(12, 11), QPointF(14, 13)}));
      }
      break;
    }
    case AiChatIcon::Book:
      p.drawRoundedRect(QRectF(5, 4, 14, 16), 1.5, 1.5);
      p.drawLine(QPointF(9, 4), QPointF(9, 20));
      break;
    case AiChatIcon::Checklist:
      p.drawPolyline(QPolygonF({QPointF(4, 7), QPointF(5.5, 8.5), QPointF(8, 6)}));
      p.drawPolyline(QPolygonF({QPointF(4, 15), QPointF(5.5, 16.5), QPointF(8, 14)}));
      p.drawLine(QPointF(11, 7.5), QPointF(20, 7.5));
      p.drawLine(QPointF(11, 15.5), QPointF(20, 15.5));
      break;
    case AiChatIcon::Close:
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
    case AiChatIcon::Refresh:
    case AiChatIcon::Autorenew:
    case AiChatIcon::Sync:
      // Runs from 30 to 300 degrees and leaves a quarter open at the lower right; the arrowhead's
      // corner sits by the 30 degree end, near (18, 8.5).
      p.drawArc(QRectF(5, 5, 14, 14), 30 * 16, 270 * 16);
      p.drawPolyline(QPolygonF({QPointF(18.5, 4.5), QPointF(18.5, 9), QPointF(14, 9)}));
      break;
    case AiChatIcon::Eye:
      p.drawEllipse(QRectF(3, 7, 18, 10));
      strokeCircle(p, QPointF(12, 12), 2.5);
      break;
    case AiChatIcon::Schedule:
      strokeCircle(p, QPointF(12, 12), 8.5);
      p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
      break;
    case AiChatIcon::ErrorOutline:
      strokeCircle(p, QPointF(12, 12), 8.5);
      p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
      // With the round cap a point comes out as a dot as wide as the pen.
      p.drawPoint(QPointF(12, 16.5));
      break;
    case AiChatIcon::Table:
      p.drawRect(QRectF(4, 5, 16, 14));
      p.drawLine(QPointF(4, 10), QPointF(20, 10));
      p.drawLine(QPointF(10, 5), QPointF(10, 19));
      break;
    case AiChatIcon::Pdf:
    case AiChatIcon::Document:
    case AiChatIcon::Summary:
      p.drawPolygon(QPolygonF({QPointF(6, 3.5), QPointF(14, 3.5), QPointF(18, 7.5), QPointF(18, 20.5), QPointF(6, 20.5)}));
      p.drawLine(QPointF(9, 11), QPointF(15, 11));
      p.drawLine(QPointF(9, 15), QPointF(15, 15));
      break;
    case AiChatIcon::Lock:
      p.drawRoundedRect(QRectF(5.5, 10.5, 13, 9.5), 2, 2);
      p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
      break;
    case AiChatIcon::Keyboard:
      p.drawRoundedRect(QRectF(3, 6, 18, 12), 2, 2);
      p.drawLine(QPointF(7, 14.5), QPointF(17, 14.5));
      for (double x : {7.0, 10.0, 13.0, 16.0}) p.drawPoint(QPointF(x, 10));
      break;
    case AiChatIcon::Wave:
      for (int i = 0; i < 5; ++i) {
        const double h = (i == 2 ? 12 : (i % 2 ? 8 : 4));
        p.drawLine(QPointF(5 + i * 3.5, 12 - h / 2), QPointF(5 + i * 3.5, 12 + h / 2));
      }
      break;
    case AiChatIcon::Sparkle:
      p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(14, 10), QPointF(21, 12), QPointF(14, 14), QPointF(12, 21),
                               QPointF(10, 14), QPointF(3, 12), QPointF(10, 10)}));
      break;
    case AiChatIcon::Insights:
    case AiChatIcon::Analytics:
      p.drawPolyline(QPolygonF({QPointF(4, 17), QPointF(9, 11), QPointF(13, 14), QPointF(20, 6)}));
      strokeCircle(p, QPointF(9, 11), 1.5);
      strokeCircle(p, QPointF(13, 14), 1.5);
      break;
    case AiChatIcon::Sensors:
      strokeCircle(p, QPointF(12, 12), 2);
      // Two arcs on one circle, 120 to 240 degrees on the left and -60 to 60 on the right, leave
      // gaps of 60 degrees at top and bottom.
      p.drawArc(QRectF(6, 6, 12, 12), 120 * 16, 120 * 16);
      p.drawArc(QRectF(6, 6, 12, 12), -60 * 16, 120 * 16);
      break;
    case AiChatIcon::Search:
      strokeCircle(p, QPointF(10.5, 10.5), 5.5);
      p.drawLine(QPointF(14.5, 14.5), QPointF(19.5, 19.5));
      break;
    case AiChatIcon::FactCheck:
      p.drawRoundedRect(QRectF(3.5, 5, 17, 14), 2, 2);
      p.drawPolyline(QPolygonF({QPointF(7, 12), QPointF(9.5, 14.5), QPointF(14, 9.5)}));
      break;
    case AiChatIcon::Slideshow:
      p.drawRoundedRect(QRectF(4, 5, 16, 14), 2, 2);
      fill();
      p.drawPolygon(QPolygonF({QPointF(10, 9), QPointF(15, 12), QPointF(10, 15)}));
      break;
  }
  p.restore();
}

QIcon aiChatIcon(AiChatIcon icon, const QColor &color, int size) {
  // Without an application object the ratio is 1; otherwise it is the highest of the screens. A
  // size of 20 at ratio 1.5 gives 30 by 30 device pixels, while painting stays in logical units.
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixmap is copied into the icon.
    QPainter painter(&pixmap);
    paintAiChatIcon(painter, QRectF(0, 0, size, size), icon, color);
  }
  QIcon out(pixmap);
  // size() is already in device pixels, so the ratio is not multiplied in again.
  QPixmap disabled(pixmap.size());
  disabled.setDevicePixelRatio(ratio);
  disabled.fill(Qt::transparent);
  {
    QPainter painter(&disabled);
    QColor dim = color;
    // Replaces the colour's own alpha instead of scaling it, so a translucent colour also ends up
    // at 0.38.
    dim.setAlphaF(0.38);
    paintAiChatIcon(painter, QRectF(0, 0, size, size), icon, dim);
  }
  // Given for the Disabled mode so that Qt shows this picture and does not derive a greyed one
  // from the normal pixmap.
  out.addPixmap(disabled, QIcon::Disabled);
  return out;
}

AiChatRoundButton::AiChatRoundButton(AiChatIcon icon, const QString &tooltip, QWidget *parent, int diameter, int target,
                                     int iconSize)
    : QAbstractButton(parent),
      m_icon(icon),
      m_foreground(QColor::fromRgba(kAiChatAccent)),
      m_background(QColor::fromRgba(kAiChatAccentSurface)),
      m_diameter(diameter),
      m_target(target),
      m_iconSize(iconSize) {
  setToolTip(tooltip);
  // The button has no text to be read out, so the name is set here; it is copied once and does not
  // follow a later setToolTip().
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // The whole square takes clicks, not just the circle, because QAbstractButton's hit test covers
  // the widget's rectangle.
  setFixedSize(target, target);
}

void AiChatRoundButton::setGlyph(AiChatIcon icon) {
  if (icon == m_icon) return;
  m_icon = icon;
  update();
}

void AiChatRoundButton::setColors(const QColor &foreground, const QColor &background) {
  m_foreground = foreground;
  m_background = background;
  update();
}

QSize AiChatRoundButton::sizeHint() const { return {m_target, m_target}; }

void AiChatRoundButton::enterEvent(QEnterEvent *event) {
  m_hover = true;
  update();
  QAbstractButton::enterEvent(event);
}

void AiChatRoundButton::leaveEvent(QEvent *event) {
  m_hover = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void AiChatRoundButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Centred in the target: with the default 44 and 36 the circle starts at 4, and a 17-pixel icon
  // at 22 - 8.5 = 13.5.
  const QRectF circle((width() - m_diameter) / 2.0, (height() - m_diameter) / 2.0, m_diameter, m_diameter);
  QColor background = m_background;
  QColor foreground = m_foreground;
  // Disabled is tested first, so the greys win over the set colours and over a hover flag that is
  // still true.
  if (!isEnabled()) {
    foreground = QColor::fromRgba(kAiChatInactive);
    foreground.setAlphaF(0.72);
    background = QColor::fromRgba(kAiChatInactive);
    background.setAlphaF(0.08);
  } else if (m_hover || isDown()) {
    background = background.darker(isDown() ? 112 : 106);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  p.drawEllipse(circle);
  // Its focus shows only after keyboard input, never after a click.
  if (hasFocus() && kit::FocusRing::keyboardInUse()) {
    p.setPen(QPen(QColor::fromRgba(kAiChatAccent), 2));
    p.setBrush(Qt::NoBrush);
    // Drawn one pixel in because the 2-pixel pen straddles its path: the ring's outer edge then
    // meets the circle's edge and is not cut off even when the diameter equals the target.
    p.drawEllipse(circle.adjusted(1, 1, -1, -1));
  }
  const QRectF glyph(circle.center().x() - m_iconSize / 2.0, circle.center().y() - m_iconSize / 2.0, m_iconSize, m_iconSize);
  paintAiChatIcon(p, glyph, m_icon, foreground);
}

}  // namespace veltro::chat
