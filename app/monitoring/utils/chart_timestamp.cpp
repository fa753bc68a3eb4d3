/*
 * Formats a chart time to the second through the shared formatUtc8 helper.
 */
#include "monitoring/utils/chart_timestamp.h"

#include "foundation/text/date_time.h"

namespace veltro::monitoring {

QString chartTimestamp(const QDateTime &time) { return time::formatUtc8(time, u"yyyy-MM-dd HH:mm:ss"); }

}  // namespace veltro::monitoring
