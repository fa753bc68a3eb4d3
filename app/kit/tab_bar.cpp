/*
 * Supplies the shared destination strip with its tab style and element-name parts.
 */
#include "kit/tab_bar.h"

namespace veltro::kit {

TabBar::TabBar(DestinationModel *model, const QString &key, QWidget *parent)
    : DestinationBar(DestinationStyle::Tab, model, key, QStringLiteral("tabs"), QStringLiteral("tab"), parent) {}

}  // namespace veltro::kit
