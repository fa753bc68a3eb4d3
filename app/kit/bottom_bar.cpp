/*
 * Passes the bottom style and its two name parts to DestinationBar, adding no behaviour.
 */
#include "kit/bottom_bar.h"

namespace veltro::kit {

BottomBar::BottomBar(DestinationModel *model, const QString &key, QWidget *parent)
    : DestinationBar(DestinationStyle::Bottom, model, key, QStringLiteral("bottom-bar"), QStringLiteral("bottom"), parent) {}

}  // namespace veltro::kit
