/*
 * Reports the content's size as the scroll area's own, so the layout around it gives the full
 * height when there is room.
 */
#include "widgets/account/fit_scroll_area.h"

#include <QEvent>
#include <QScrollBar>

namespace veltro::account {

FitScrollArea::FitScrollArea(QWidget *content, QWidget *parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  setWidget(content);
  content->installEventFilter(this);
}

QSize FitScrollArea::sizeHint() const {
  const QWidget *content = widget();
  if (!content) return QScrollArea::sizeHint();
  const QSize hint = content->sizeHint();
  // Wrapping content is measured at its preferred width; the larger of both heights is used below,
  // so neither is cut.
  const int h = content->hasHeightForWidth() ? content->heightForWidth(hint.width()) : hint.height();
  return {hint.width(), std::max(h, hint.height())};
}

// A zero minimum lets the host shrink the area below its content, which is when scrolling begins.
QSize FitScrollArea::minimumSizeHint() const { return {0, 0}; }

bool FitScrollArea::hasHeightForWidth() const { return widget() != nullptr; }

int FitScrollArea::heightForWidth(int width) const {
  const QWidget *content = widget();
  if (!content) return 0;
  if (content->hasHeightForWidth()) return content->heightForWidth(width);
  return content->sizeHint().height();
}

bool FitScrollArea::eventFilter(QObject *watched, QEvent *event) {
  // The content posts LayoutRequest when its layout changes; updateGeometry() makes the outer
  // layout ask for the size again.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace veltro::account
