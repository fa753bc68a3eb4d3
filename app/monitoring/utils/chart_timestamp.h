#pragma once
// The text form of a chart time, shared by the device charts and the chart cards of other areas.

#include <QDateTime>
#include <QString>

namespace veltro::monitoring {

// The time in the machine's local time, "yyyy-MM-dd HH:mm:ss"; empty for an invalid time.
[[nodiscard]] QString chartTimestamp(const QDateTime &time);

}  // namespace veltro::monitoring
