/*
 * Draws status glyphs as vector strokes scaled to a given rectangle, and uses that one drawing
 * both for a QIcon and for the mark on a chip. A status string passes through two lookups in
 * monitoring, one for the shape and one for the colour, so an icon and a chip with the same status
 * agree. The card, the empty box and the chip paint themselves entirely and read the kit theme's
 * colours at each paint, so none of them stores a theme colour. Their setters store values and
 * request a repaint.
 */
#include "devices/widgets/device_view_elements.h"

#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QPainter>
#include <QPainterPath>

namespace veltro::devices {

using monitoring::AiDeviceStatusIcon;

// Works in fractions of the shorter side, on a square centred in the rectangle, so a glyph keeps
// its proportions when the space is wide or tall. The painter is saved first and restored last,
// which leaves the caller's pen, brush and render hints as they were.
void paintStatusGlyph(QPainter &p, const QRectF &rect, AiDeviceStatusIcon icon, const QColor &color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(rect.width(), rect.height());
  const QRectF r(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
  // The stroke is a tenth of the side but at least 1.2: a side of 14 gives 1.4, while a side of 10
  // would give 1.0 and is raised to 1.2.
  const double w = std::max(1.2, s / 10);
  p.setPen(QPen(color, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  // Half of a stroke falls outside its path, so the inset keeps outlines within the square.
  const QRectF inner = r.adjusted(w, w, -w, -w);
  switch (icon) {
    case AiDeviceStatusIcon::warningTriangle: {
      QPainterPath tri;
      tri.moveTo(inner.center().x(), inner.top());
      tri.lineTo(inner.right(), inner.bottom());
      tri.lineTo(inner.left(), inner.bottom());
      tri.closeSubpath();
      p.drawPath(tri);
      p.drawLine(QPointF(inner.center().x(), inner.top() + s * 0.35), QPointF(inner.center().x(), inner.top() + s * 0.6));
      // With a round cap a single point comes out as a dot as wide as the stroke.
      p.drawPoint(QPointF(inner.center().x(), inner.bottom() - s * 0.15));
      break;
    }
    case AiDeviceStatusIcon::checkCircle:
      p.drawEllipse(inner);
      p.drawPolyline(QPolygonF({QPointF(r.left() + s * 0.3, r.top() + s * 0.52), QPointF(r.left() + s * 0.45, r.top() + s * 0.66),
                                QPointF(r.left() + s * 0.72, r.top() + s * 0.38)}));
      break;
    case AiDeviceStatusIcon::errorCircle:
      p.drawEllipse(inner);
      p.drawLine(QPointF(r.center().x(), r.top() + s * 0.28), QPointF(r.center().x(), r.top() + s * 0.56));
      p.drawPoint(QPointF(r.center().x(), r.top() + s * 0.7));
      break;
    case AiDeviceStatusIcon::pauseCircle:
      p.drawEllipse(inner);
      p.drawLine(QPointF(r.left() + s * 0.4, r.top() + s * 0.34), QPointF(r.left() + s * 0.4, r.top() + s * 0.66));
      p.drawLine(QPointF(r.left() + s * 0.6, r.top() + s * 0.34), QPointF(r.left() + s * 0.6, r.top() + s * 0.66));
      break;
    case AiDeviceStatusIcon::helpCircle: {
      p.drawEllipse(inner);
      QPainterPath q;
      q.moveTo(r.left() + s * 0.38, r.top() + s * 0.4);
      // The first curve goes up over the top to the right side, the second comes back to the
      // centre line and ends above the dot.
      q.cubicTo(r.left() + s * 0.38, r.top() + s * 0.22, r.left() + s * 0.64, r.top() + s * 0.22, r.left() + s * 0.62,
                r.top() + s * 0.42);
      q.cubicTo(r.left() + s * 0.6, r.top() + s * 0.52, r.center().x(), r.top() + s * 0.5, r.center().x(), r.top() + s * 0.6);
      p.drawPath(q);
      p.drawPoint(QPointF(r.center().x(), r.top() + s * 0.74));
      break;
    }
  }
  p.restore();
}

QIcon statusIcon(const QString &status, int size) {
  const AiDeviceStatusIcon glyph = monitoring::aiDeviceStatusIcon(status);
  // The glyph is captured by value, so the painting function holds no reference to this call's
  // locals.
  return kit::paintedIcon([glyph](QPainter &p, const QRectF &rect, const QColor &color) { paintStatusGlyph(p, rect, glyph, color); },
                          QColor::fromRgba(monitoring::aiDeviceStatusColor(status)), size);
}

// ---- card ----

DeviceCard::DeviceCard(QWidget *parent) : QFrame(parent) {}

// A border left out of the call is an invalid colour, which paintEvent replaces with the theme's
// outline. Setting a fill alone therefore also drops an earlier border.
void DeviceCard::setTint(const QColor &fill, const QColor &border) {
  m_fill = fill;
  m_border = border;
  update();
}

void DeviceCard::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  p.setPen(QPen(m_border.isValid() ? m_border : colors.outlineVariant, 1));
  p.setBrush(m_fill.isValid() ? m_fill : colors.surfaceContainerLowest);
  // The half pixel on each side keeps the 1 px line whole: at a width of 100 the path runs from
  // 0.5 to 99.5 and the line covers 0 to 100.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---- empty box ----

EmptyBox::EmptyBox(const QString &text, QWidget *parent) : QLabel(text, parent) {
  setAlignment(Qt::AlignCenter);
  // Still needed although paintEvent draws the text itself, because QLabel derives its size hint
  // and height for width from it.
  setWordWrap(true);
  setMinimumHeight(kit::tokens::kDeviceEmptyBoxMinHeight);
  setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace12, kit::tokens::kSpace12, kit::tokens::kSpace12);
}

void EmptyBox::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  p.setPen(QPen(colors.outlineVariant, 1));
  p.setBrush(colors.surfaceContainerLow);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  QFont f = font();
  f.setWeight(QFont::DemiBold);
  p.setFont(f);
  p.setPen(colors.onSurfaceVariant);
  // QLabel's own painting is not called, so the text is drawn as plain characters, inside the
  // margins set in the constructor.
  p.drawText(contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, text());
}

// ---- chip ----

namespace {
// Taken from tokens and not from the theme, so a selected chip looks the same under each colour
// scheme.
const QColor kSelectedBorder = QColor(kit::tokens::kDeviceViewElementsSelectedBorder);
const QColor kSelectedLabel = QColor(kit::tokens::kDeviceViewElementsSelectedLabel);
const QColor kSelectedFill = QColor(kit::tokens::kDeviceViewElementsSelectedFill);
}  // namespace

DeviceChip::DeviceChip(const QString &text, const QString &status, QWidget *parent)
    : QAbstractButton(parent), m_status(status) {
  setText(text);
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

void DeviceChip::setStatus(const QString &status) {
  if (status == m_status) return;
  m_status = status;
  update();
}

void DeviceChip::setSelected(bool selected) {
  if (selected == m_selected) return;
  m_selected = selected;
  setProperty("selected", selected);
  // The bold label of a selected chip is wider, so the size hint changes and the layout has to ask
  // for it again.
  updateGeometry();
  update();
}

// Glyph 14, gap 6, text and 24 for the sides: a 60 px text asks for 104. paintEvent takes 42 of
// that for everything but the label, which leaves 62, so the text is not shortened at this width.
QSize DeviceChip::sizeHint() const {
  QFont f = font();
  f.setBold(m_selected);
  const QFontMetrics metrics(f);
  return {14 + 6 + metrics.horizontalAdvance(text()) + 24, std::max(32, metrics.height() + 12)};
}

void DeviceChip::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(m_selected ? kSelectedBorder : colors.outline, 1));
  p.setBrush(m_selected ? kSelectedFill : colors.surface);
  // Its focus is the kit's ring around it: a mark of its own here would be a second ring.
  p.drawRoundedRect(box, 8, 8);
  const QRectF glyph(12, (height() - 14) / 2.0, 14, 14);
  paintStatusGlyph(p, glyph, monitoring::aiDeviceStatusIcon(m_status),
                   QColor::fromRgba(monitoring::aiDeviceStatusColor(m_status)));
  QFont f = font();
  // Must be the weight sizeHint measured with, or the label could be elided at its own preferred
  // width.
  f.setBold(m_selected);
  p.setFont(f);
  p.setPen(m_selected ? kSelectedLabel : colors.onSurface);
  const QRectF label(glyph.right() + 6, 0, width() - glyph.right() - 6 - 10, height());
  p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(text(), Qt::ElideRight, int(label.width())));
}

}  // namespace veltro::devices
