/*
 * Draws a check box by hand from the theme's colours and measures it to match. boxRect places the
 * box for painting, hover and the focus ring alike, and kRingRoom keeps space around it inside the
 * widget.
 */
#include "kit/check_box.h"

#include "kit/glyphs.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QPainter>

#include <algorithm>

namespace veltro::kit {

namespace {
// Room around the box for the focus ring: it runs a gap away from the box's edge.
constexpr int kRingRoom = tokens::kFocusRingWidth + 1;
constexpr qreal kBoxCorner = 3;
}  // namespace

CheckBox::CheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent) {
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

QRect CheckBox::boxRect() const {
  const int size = tokens::kCheckBoxSize;
  return QRect(kRingRoom, (height() - size) / 2, size, size);
}

QSize CheckBox::sizeHint() const {
  ensurePolished();
  const QFontMetrics fm = fontMetrics();
  // The gap counts only with a label, so a bare box stays compact.
  const int textWidth = text().isEmpty() ? 0 : tokens::kCheckBoxGap + fm.horizontalAdvance(text());
  const int height = std::max(fm.height(), tokens::kCheckBoxSize + 2 * kRingRoom);
  return QSize(2 * kRingRoom + tokens::kCheckBoxSize + textWidth + 2, height);
}

// The whole widget takes the click, the label and empty space included, not only the area the
// style reports.
bool CheckBox::hitButton(const QPoint &pos) const { return rect().contains(pos); }

RingOutline CheckBox::focusRingOutline() const {
  // The same inset as the box in paintEvent; the two must change together or the ring leaves the
  // painted edge.
  const QRectF box = QRectF(boxRect()).adjusted(1, 1, -1, -1);
  return {box, kBoxCorner, kBoxCorner, kBoxCorner, kBoxCorner};
}

void CheckBox::paintEvent(QPaintEvent *) {
  const ColorScheme &c = Theme::current().colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(boxRect()).adjusted(1, 1, -1, -1);
  const bool on = isChecked();
  const QColor accent = isEnabled() ? c.primary : withAlpha(c.onSurface, tokens::kDisabledAlpha);
  if (underMouse() && isEnabled()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(c.primary, tokens::kHoverAlpha));
    // Grows by the ring room, so the hover fill reaches the widget's left edge at x = 0 and no
    // further.
    painter.drawRoundedRect(QRectF(boxRect()).adjusted(-kRingRoom, -kRingRoom, kRingRoom, kRingRoom), 6, 6);
  }
  if (on) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawRoundedRect(box, kBoxCorner, kBoxCorner);
    paintGlyph(painter, box.adjusted(1, 1, -1, -1), Glyph::Check, isEnabled() ? c.onPrimary : c.surface);
  } else {
    painter.setPen(QPen(isEnabled() ? c.onSurfaceVariant : accent, 2));
    painter.setBrush(Qt::NoBrush);
    // A 2 px pen is centred on its path. The path lies 1.5 px inside boxRect, so the stroke covers
    // 0.5 to 2.5 px from its edge and stays within it.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kBoxCorner, kBoxCorner);
  }
  if (!text().isEmpty()) {
    // right() is the last pixel of the box, so + 1 gives its outer edge before the gap.
    const int x = boxRect().right() + 1 + tokens::kCheckBoxGap;
    painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, width() - x));
  }
}

}  // namespace veltro::kit
