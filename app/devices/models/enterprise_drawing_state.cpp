/*
 * Turns one telemetry row and a moment in time into a communication state, then a drawing state,
 * and from there a label and a summary line; a separate mapping gives the state its colour. Each
 * step builds on the one before: the drawing state asks for the communication state, the label for
 * the drawing state, and the summary starts with the label. Nothing is kept between calls, so
 * passing the same `now` to several of them keeps their answers for a row consistent. An empty
 * optional means that no state can be told, which is a different answer from "offline".
 */
#include "devices/models/enterprise_drawing_state.h"

#include "foundation/async/clock.h"
#include "foundation/text/date_time.h"
#include "devices/models/smart_json.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

namespace {

constexpr double kMaxEpochMs = 8.64e15;

std::optional<QString> presentText(const Json &row, std::string_view key) {
  return smartText(smartFind(row, key));
}

// Whether the time lies more than `windowSeconds` before now, in whole milliseconds; a time in the
// future never does.
bool olderThanWindow(const QDateTime &time, const QDateTime &now, double windowSeconds) {
  // With a window of 60, an age of 60000 ms is still inside and 60001 ms is outside.
  return double(time.msecsTo(now)) > windowSeconds * 1000.0;
}

}  // namespace

std::optional<QDateTime> enterpriseTelemetryTime(const Json &value) {
  if (value.is_null() || value.is_discarded()) return std::nullopt;
  if (value.is_number()) {
    const double ms = std::trunc(value.get<double>() * 1000.0);
    // Written as a negated <= so that NaN is rejected too. It must come before the cast, because
    // converting a double outside the range of qint64 is undefined. A value of 12.3456 arrives
    // here as 12345 ms.
    if (!(std::fabs(ms) <= kMaxEpochMs)) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
  }
  if (value.is_string()) {
    // A short ASCII text (every service time) is read from a buffer on the stack: its characters
    // are its bytes, as textOf would give them, without a string made for every row.
    const std::string &bytes = value.get_ref<const std::string &>();
    char16_t buffer[64];
    if (!bytes.empty() && bytes.size() <= std::size(buffer) &&
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      std::copy(bytes.begin(), bytes.end(), buffer);
      // The view points into the stack buffer, so it must not outlive this call.
      return time::parseIsoLenient(QStringView(buffer, static_cast<qsizetype>(bytes.size())));
    }
  }
  // Reached by empty, non-ASCII and longer texts, and by values that are neither number nor text.
  return time::parseIsoLenient(json::textOf(value));
}

std::optional<QDateTime> enterpriseTelemetryTime(const Json *value) {
  return value ? enterpriseTelemetryTime(*value) : std::nullopt;
}

std::optional<QString> enterpriseCommunicationState(const Json &row, std::optional<QDateTime> now) {
  const std::optional<QString> state = presentText(row, "communicationState");
  if (!state) {
    if (smartIsTrue(row, "explicitlyOffline")) return QStringLiteral("configuration_pending");
    return std::nullopt;
  }
  // Only these two states can age; any other reported state is returned as it stands.
  if (*state != u"recent_measurement" && *state != u"recent_packet_only") return state;
  const QDateTime at = now.value_or(async::Clock::system().nowUtc());
  const Json *freshness = smartFind(row, "freshness");
  const Json *window = freshness ? smartFind(*freshness, "windowSeconds") : nullptr;
  // Without a numeric window there is no age limit, and the reported state holds.
  if (!window || !window->is_number()) return state;
  const double seconds = window->get<double>();
  // The packet is judged before the measurement, so "stale" wins when both are old. With a window
  // of 300, a packet 200 s old and a measurement 400 s old give "recent_packet_only"; a packet 301
  // s old gives "stale". A time that cannot be read does not age the state.
  if (const auto received = enterpriseTelemetryTime(smartFind(row, "latestReceivedAt"));
      received && olderThanWindow(*received, at, seconds)) {
    return QStringLiteral("stale");
  }
  if (*state == u"recent_measurement") {
    if (const auto measured = enterpriseTelemetryTime(smartFind(row, "latestMeasurementObservedAt"));
        measured && olderThanWindow(*measured, at, seconds)) {
      return QStringLiteral("recent_packet_only");
    }
  }
  return state;
}

std::optional<QString> enterpriseDrawingState(const Json &row, std::optional<QDateTime> now) {
  if (!row.is_object() || row.empty()) return std::nullopt;
  const bool explicitlyOffline = smartIsTrue(row, "explicitlyOffline");
  if (!presentText(row, "communicationState") && !explicitlyOffline) return std::nullopt;
  // The check above leaves only rows with a communication state in force, so none cannot slip
  // through here as "offline". Stale, packet-only and pending rows all end here.
  if (enterpriseCommunicationState(row, now) != u"recent_measurement") return QStringLiteral("offline");
  if (explicitlyOffline) return QStringLiteral("offline");
  const Json *calibration = smartFind(row, "operatingCalibration");
  // A calibration object that is not enabled withholds the operating state; a row without such an
  // object goes on to its "state".
  if (calibration && calibration->is_object() && !smartIsTrue(*calibration, "enabled")) return std::nullopt;
  const std::optional<QString> state = presentText(row, "state");
  if (state == u"running") return QStringLiteral("running");
  if (state == u"stopped" || state == u"standby") return QStringLiteral("stopped");
  if (state == u"abnormal") return QStringLiteral("abnormal");
  return std::nullopt;
}

std::optional<quint32> enterpriseDrawingColor(const std::optional<QString> &state) {
  if (state == u"running") return 0xFF2E7D32u;
  if (state == u"stopped") return 0xFFC62828u;
  // Both states share one colour, so a drawing needs the label to tell them apart.
  if (state == u"abnormal" || state == u"offline") return 0xFFF9A825u;
  return std::nullopt;
}

QString enterpriseDeviceStateLabel(const Json &row, std::optional<QDateTime> now) {
  const std::optional<QString> state = enterpriseDrawingState(row, now);
  if (state == u"running") return QStringLiteral("运行");
  if (state == u"stopped") return QStringLiteral("停用");
  if (state == u"abnormal") return QStringLiteral("异常");
  if (state == u"offline") return QStringLiteral("离线");
  const Json *latest = smartFind(row, "latestValue");
  const bool numeric = latest && latest->is_number();
  const Json *trend = smartFind(row, "trend");
  const bool hasTrend = trend && trend->is_array() && !trend->empty();
  bool linked = false;
  for (const char *key : {"deviceId", "pointId", "monitoringDeviceId"}) {
    if (!presentText(row, key).value_or(QString()).isEmpty()) linked = true;
  }
  // A row can lack a drawing state and still be connected, for example with its calibration
  // switched off. It counts as not connected only when every one of these signs is missing.
  if (!presentText(row, "communicationState") && !smartIsTrue(row, "automaticRecordConnected") && !numeric &&
      !hasTrend && !linked) {
    return QStringLiteral("未接入");
  }
  return numeric ? QStringLiteral("状态待识别") : kit::texts::noData();
}

QString enterpriseDeviceSummary(const Json &row, std::optional<QDateTime> now) {
  QString summary = enterpriseDeviceStateLabel(row, now);
  const Json *latest = smartFind(row, "latestValue");
  if (latest && latest->is_number()) {
    const double value = latest->get<double>();
    // The value is added whatever the state, so an offline row with 12.5 reads "离线 · 12.50 kW".
    if (std::isfinite(value)) summary += QStringLiteral(" · ") + QString::number(value, 'f', 2) + QStringLiteral(" kW");
  }
  return summary;
}

}  // namespace veltro::devices
