#include "kit/link_button.h"

#include "kit/theme.h"
#include "kit/tokens.h"

#include <QPainter>

#include <algorithm>

namespace veltro::kit {

namespace {
// Room on each side for the ring (its gap and its stroke), and between the ring and the text.
constexpr int kRingRoom = 2 + tokens::kFocusRingWidth;
constexpr int kTextRoom = 3;
constexpr qreal kCorner = 4;
}  // namespace

LinkButton::LinkButton(const QString &text, QWidget *parent) : QAbstractButton(parent) {
  setText(text);
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

QSize LinkButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 2 * (kRingRoom + kTextRoom), std::max(metrics.height() + 2 * kRingRoom, 24)};
}

RingOutline LinkButton::focusRingOutline() const {
  const QRectF text = QRectF(rect()).adjusted(kRingRoom, kRingRoom, -kRingRoom, -kRingRoom);
  return {text, kCorner, kCorner, kCorner, kCorner};
}

void LinkButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QFont f = font();
  // The focus shows as the ring; the underline answers the pointer only.
  f.setUnderline(underMouse());
  painter.setFont(f);
  painter.setPen(kit::Theme::current().colors().primary);
  painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace veltro::kit
