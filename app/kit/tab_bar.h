#pragma once
// Tabs inside a page or service: text tabs with an optional icon and count, the selected one
// marked by the indicator line. Element keys "<key>-tabs" and "<key>-tab-<id>". Keyboard and
// scrolling as every destination strip (destination_bar.h): Left/Right and Home/End move the focus,
// Enter or Space choose.
//
//   auto *tabs = new kit::TabBar(model, QStringLiteral("records"), this);
//   auto *sections = new kit::SectionStack(QStringLiteral("records"), this);
//   sections->follow(model);

#include "kit/destination_bar.h"

namespace veltro::kit {

class TabBar : public DestinationBar {
  Q_OBJECT

 public:
  TabBar(DestinationModel *model, const QString &key, QWidget *parent = nullptr);
};

}  // namespace veltro::kit
