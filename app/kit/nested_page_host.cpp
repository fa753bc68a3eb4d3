/*
 * Walks the parent chain, starting above the view itself, and tells the first NestedPageHost it
 * meets; a null view does nothing.
 */
#include "kit/nested_page_host.h"

#include <QWidget>

namespace veltro::kit {

void showNestedPage(QWidget *view, bool shown) {
  for (QWidget *w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto *host = dynamic_cast<NestedPageHost *>(w)) {
      host->setNestedPageShown(view, shown);
      return;
    }
  }
}

}  // namespace veltro::kit
