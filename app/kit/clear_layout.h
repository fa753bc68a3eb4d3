#pragma once
// Emptying a layout that is built again: its widgets and inner layouts, at any depth.

class QLayout;
class QWidget;

namespace veltro::kit {

// Hides the widget and lets it go after the current event: it may be the sender of the click
// that removes it, so it is never deleted in place.
void discardWidget(QWidget *widget);

// Takes every item out of the layout: widgets discarded, inner layouts emptied and deleted.
void clearLayout(QLayout *layout);

}  // namespace veltro::kit
