#pragma once
// Telemetry fact rows of facilities turned into communication and operating states, their colours
// and user texts. Shared by the runtime board, the runtime card, the outlet tree, the record runtime
// view and the layout drawings; pure functions, judged at a `now` the caller passes (the current
// time when none is given).

#include "foundation/json/json.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace veltro::devices {

// A number is Unix seconds (fractions kept, cut toward zero at milliseconds) as a UTC time; any
// other value is read as ISO-8601 text (a text without zone is local wall time). None when it does
// not read or lies beyond what a date can hold.
[[nodiscard]] std::optional<QDateTime> enterpriseTelemetryTime(const Json &value);
[[nodiscard]] std::optional<QDateTime> enterpriseTelemetryTime(const Json *value);

// The communication state in force at `now`: the row's "communicationState", turned "stale" when
// the last packet is older than the freshness window, or "recent_packet_only" when only the last
// measurement is. Without a state: "configuration_pending" for an explicitly offline row, else none.
[[nodiscard]] std::optional<QString> enterpriseCommunicationState(const Json &row,
                                                                  std::optional<QDateTime> now = std::nullopt);

// "running", "stopped", "abnormal", "offline" or none.
[[nodiscard]] std::optional<QString> enterpriseDrawingState(const Json &row,
                                                            std::optional<QDateTime> now = std::nullopt);
// The fixed status colour (ARGB) of a drawing state; none for anything else.
[[nodiscard]] std::optional<quint32> enterpriseDrawingColor(const std::optional<QString> &state);
// "运行", "停用", "异常", "离线"; without a state "未接入", "状态待识别" or "暂无数据".
[[nodiscard]] QString enterpriseDeviceStateLabel(const Json &row, std::optional<QDateTime> now = std::nullopt);
// The state label, and " · " with the latest value to two decimals and " kW" when it is finite.
[[nodiscard]] QString enterpriseDeviceSummary(const Json &row, std::optional<QDateTime> now = std::nullopt);

}  // namespace veltro::devices
