/*
 * Sizes and paints a text-only button that is underlined while the pointer is over it or it has
 * the focus.
 */
#include "widgets/kit/link_button.h"

#include "widgets/kit/theme.h"

#include <QPainter>

namespace veltro::kit {

LinkButton::LinkButton(const QString &text, QWidget *parent) : QAbstractButton(parent) {
  setText(text);
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

QSize LinkButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // A text 40 wide and 15 high gives 44 x 24: the height never falls below 24.
  return {metrics.horizontalAdvance(text()) + 4, std::max(metrics.height() + 4, 24)};
}

void LinkButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QFont f = font();
  f.setUnderline(underMouse() || hasFocus());
  painter.setFont(f);
  painter.setPen(kit::Theme::current().colors().primary);
  painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace veltro::kit
