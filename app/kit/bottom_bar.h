#pragma once
// The services along the bottom of a narrow window, the same destinations as the navigation rail
// side by side. Element keys "<key>-bottom-bar" and "<key>-bottom-<id>". Left/Right and Home/End
// move the focus, Enter or Space choose (destination_bar.h).

#include "kit/destination_bar.h"

namespace veltro::kit {

class BottomBar : public DestinationBar {
  Q_OBJECT

 public:
  BottomBar(DestinationModel *model, const QString &key, QWidget *parent = nullptr);
};

}  // namespace veltro::kit
