/*
 * Passes the rail style and names to DestinationBar, which does all the work.
 */
#include "kit/navigation_rail.h"

namespace veltro::kit {

NavigationRail::NavigationRail(DestinationModel *model, const QString &key, QWidget *parent)
    : DestinationBar(DestinationStyle::Rail, model, key, QStringLiteral("rail"), QStringLiteral("rail"), parent) {}

}  // namespace veltro::kit
