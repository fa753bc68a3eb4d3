/*
 * Measures the current page alone and asks for a new layout when another page is shown or a width
 * change may alter its height.
 */
#include "kit/shown_page_stack.h"

#include <QResizeEvent>
#include <QWidgetItem>

#include <algorithm>

namespace veltro::kit {

ShownPageStack::ShownPageStack(QWidget *parent) : QStackedWidget(parent) {
  connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

void ShownPageStack::resizeEvent(QResizeEvent *event) {
  QStackedWidget::resizeEvent(event);
  // A page whose height follows its width asks again at the new width.
  if (event->oldSize().width() != width() && currentWidget() && currentWidget()->hasHeightForWidth()) updateGeometry();
}

QSize ShownPageStack::shown(bool minimum) const {
  QWidget *page = currentWidget();
  if (!page) return {0, 0};
  const QWidgetItem item(page);
  QSize size = minimum ? item.minimumSize() : item.sizeHint();
  // The stack reports no height for width, so the page's height at the present width goes into the
  // hint; before any width is set, the plain hint stands.
  if (item.hasHeightForWidth() && width() > 0) size.setHeight(std::max(size.height(), item.heightForWidth(width())));
  return size;
}

}  // namespace veltro::kit
