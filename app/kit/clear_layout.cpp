/*
 * Empties a layout recursively, detaching its widgets at once and deleting them from the event
 * loop.
 */
#include "clear_layout.h"

#include <QLayout>
#include <QWidget>

namespace veltro::kit {

void discardWidget(QWidget *widget) {
  if (!widget) return;
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

void clearLayout(QLayout *layout) {
  if (!layout) return;
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *widget = item->widget()) discardWidget(widget);
    if (QLayout *inner = item->layout()) clearLayout(inner);
    // A nested layout is its own item, so this deletes it, emptied by then.
    delete item;
  }
}

}  // namespace veltro::kit
