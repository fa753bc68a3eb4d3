#pragma once
// The reading order of a widget tree: depth first in the order of the layouts, which is the order a
// reader sees, not the order the widgets were made in.

#include <functional>

class QWidget;

namespace veltro::kit {

enum class LayoutWalk { Descend, Skip, Stop };

// Visits `widget` and the widgets below it, each before its children: in the order of their layouts;
// a widget without a layout, its children in the order they were made. With `strays`, the children
// a layout does not hold (a scroll area's page, a stacked page) follow the layout's. Windows are
// passed over. Returns false when `visit` stopped the walk.
bool walkInLayoutOrder(QWidget *widget, const std::function<LayoutWalk(QWidget *)> &visit, bool strays = false);

}  // namespace veltro::kit
