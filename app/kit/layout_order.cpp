#include "kit/layout_order.h"

#include <QLayout>
#include <QWidget>

namespace veltro::kit {

namespace {

bool walkLayout(QLayout *layout, const std::function<LayoutWalk(QWidget *)> &visit, bool strays) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem *item = layout->itemAt(i);
    if (QWidget *child = item->widget()) {
      if (!walkInLayoutOrder(child, visit, strays)) return false;
    } else if (QLayout *inner = item->layout()) {
      if (!walkLayout(inner, visit, strays)) return false;
    }
  }
  return true;
}

// Whether `layout` or a layout inside it holds `widget`.
bool holds(QLayout *layout, QWidget *widget) {
  if (layout->indexOf(widget) >= 0) return true;
  for (int i = 0; i < layout->count(); ++i) {
    if (QLayout *inner = layout->itemAt(i)->layout(); inner && holds(inner, widget)) return true;
  }
  return false;
}

}  // namespace

bool walkInLayoutOrder(QWidget *widget, const std::function<LayoutWalk(QWidget *)> &visit, bool strays) {
  switch (visit(widget)) {
    case LayoutWalk::Stop: return false;
    case LayoutWalk::Skip: return true;
    case LayoutWalk::Descend: break;
  }
  QLayout *layout = widget->layout();
  if (layout) {
    if (!walkLayout(layout, visit, strays)) return false;
    if (!strays) return true;
  }
  for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow() || (layout && holds(layout, child))) continue;
    if (!walkInLayoutOrder(child, visit, strays)) return false;
  }
  return true;
}

}  // namespace veltro::kit
