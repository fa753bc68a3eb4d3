#pragma once
// The vertical strip of services at the start edge of a wide window: each destination's icon in the
// selection pill with its label below. Element keys "<key>-rail" and "<key>-rail-<id>". Up/Down and
// Home/End move the focus, Enter or Space choose (destination_bar.h). AdaptiveNavigation shows it
// from tokens::kNavigationRailMinWidth on and the BottomBar of the same model below that.

#include "kit/destination_bar.h"

namespace veltro::kit {

class NavigationRail : public DestinationBar {
  Q_OBJECT

 public:
  NavigationRail(DestinationModel *model, const QString &key, QWidget *parent = nullptr);
};

}  // namespace veltro::kit
