#include "kit/fit_scroll_area.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace veltro::kit {

FitScrollArea::FitScrollArea(QWidget *content, QWidget *parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  viewport()->setAutoFillBackground(false);
  // Its controls take the focus, not the area (a ring around a whole panel says nothing); Tab
  // still scrolls the focused control into view.
  setFocusPolicy(Qt::NoFocus);
  setWidget(content);
  // After setWidget, which turns the fill on: the content sits on its dialog's or sheet's surface.
  content->setAutoFillBackground(false);
  content->installEventFilter(this);
}

int FitScrollArea::neededHeight(int width) const {
  const QWidget *content = widget();
  if (!content) return 0;
  if (!content->hasHeightForWidth()) return content->sizeHint().height();
  // Measured as if the scroll bar took its strip: once QScrollArea has shown the bar it keeps it
  // until the content fits at that narrower width, where wrapping text is taller.
  const int narrow = std::max(0, width - verticalScrollBar()->sizeHint().width());
  return content->heightForWidth(narrow);
}

QSize FitScrollArea::sizeHint() const {
  const QWidget *content = widget();
  if (!content) return QScrollArea::sizeHint();
  const QSize hint = content->sizeHint();
  // Once laid out, the height at the width it really has: text wraps there, not at the hint's. A
  // wrapping label's own hint guesses a narrower width and more lines: it would leave a gap under
  // the content, so content that wraps is measured by its width alone.
  const int width = isVisible() && this->width() > 0 ? this->width() : hint.width();
  if (content->hasHeightForWidth()) return {hint.width(), neededHeight(width)};
  return {hint.width(), std::max(neededHeight(width), hint.height())};
}

QSize FitScrollArea::minimumSizeHint() const { return {0, 0}; }

bool FitScrollArea::hasHeightForWidth() const { return m_heightForWidth && widget() != nullptr; }

void FitScrollArea::setHeightForWidthEnabled(bool enabled) {
  m_heightForWidth = enabled;
  updateGeometry();
}

int FitScrollArea::heightForWidth(int width) const { return neededHeight(width); }

bool FitScrollArea::eventFilter(QObject *watched, QEvent *event) {
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace veltro::kit
