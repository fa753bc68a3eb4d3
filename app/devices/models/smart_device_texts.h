#pragma once
// The texts the smart device pages derive from the records: times, measurement labels and values,
// and the user text of a failed read. Pure functions, so the pages and their tests share them.

#include "devices/models/smart_device.h"

#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>

namespace veltro::devices {

// Local "MM-dd HH:mm:ss", or "尚未上报" when there is no time.
[[nodiscard]] QString smartTime(const std::optional<QDateTime> &time);
// Whether a measurement name reads as a whole number: decimal, optionally signed, blanks around it
// allowed, or hexadecimal with "0x".
[[nodiscard]] std::optional<qint64> smartWholeNumber(const QString &name);
// "通道 12" for a numeric name, the name itself otherwise.
[[nodiscard]] QString smartMeasurementLabel(const QString &name);
// "暂无数据", or the value with two decimals and the unit, trimmed.
[[nodiscard]] QString smartMeasurementValue(const SmartMeasurement &measurement);
// One measurement line of a controller card: label, two blanks, value and quality note.
[[nodiscard]] QString smartCardMeasurementLine(const SmartMeasurement &measurement, const QDateTime &now);
// The status line of a controller card.
[[nodiscard]] QString smartCardStatus(const SmartDevice &device);

// The user text of a failed smart-device read or action in `area`; writes the debug line
// "smart_devices source=<area> status=<status> code=<key>".
[[nodiscard]] QString smartReadFailure(const std::exception_ptr &error, const QString &area);
// A sign-in failure or an ApiException with code 401, 403 or 404.
[[nodiscard]] bool smartAccessLost(const std::exception_ptr &error);
// The code of an ApiException, else none.
[[nodiscard]] std::optional<qint64> smartErrorCode(const std::exception_ptr &error);

}  // namespace veltro::devices
