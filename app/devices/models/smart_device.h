#pragma once
// The immutable records of the smart device endpoint: controllers, their output snapshots and
// measurements, nodes, command receipts and sensor series. SmartDeviceService builds them; the
// derived values pages ask for live here. Times are UTC instants; the values that depend on "now"
// take it as an argument so that callers judge them on their own (injectable) clock.

#include "foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <array>
#include <optional>
#include <utility>

namespace veltro::devices {

// A validated output snapshot of a controller (relays and analog outputs as the device reported them).
struct SmartOutputState {
  QString bootId;
  qint64 uptimeMs = 0;
  QString quality;  // "ok" or "clock_unverified"
  std::optional<QDateTime> sampledAt;  // none exactly when the quality is "clock_unverified"
  std::array<bool, 4> relayStates{};
  std::array<std::optional<qint64>, 4> aoMillivolts{};
  bool aoClamped = false;

  // "relay1".."relay4" give 1.0 or 0.0, "ao1".."ao4" the millivolts; anything else none.
  [[nodiscard]] std::optional<double> value(const QString &nodeId) const;
  // Whether this snapshot supersedes `other`. Uptime counters wrap after 2^32 ms, so the same boot
  // is ordered by the uptime difference modulo 2^32.
  [[nodiscard]] bool isNewerThan(const std::optional<SmartOutputState> &other) const;

  friend bool operator==(const SmartOutputState &, const SmartOutputState &) = default;
};

struct SmartMeasurement {
  QString sensorId;
  QString name;
  QString unit;
  QString quality;
  std::optional<double> value;
  std::optional<double> raw;
  std::optional<double> calibratedValue;
  QString calibratedQuality;
  std::optional<QDateTime> receivedAt;
  std::optional<QDateTime> sampledAt;
  std::optional<double> rangeMin;
  std::optional<double> rangeMax;
  std::optional<QDateTime> freshUntil;
  std::optional<double> ageSec;
  QDateTime readAt;

  [[nodiscard]] QString qualityLabel(const QDateTime &now) const;
  [[nodiscard]] bool usable(const QDateTime &now) const;
  [[nodiscard]] bool usableForRule(std::optional<double> maxAgeSec, const QString &valueSource,
                                   const QDateTime &now) const;
};

struct SmartDevice {
  QString deviceId;
  QString name;
  bool simulated = false;
  bool online = false;
  std::optional<QDateTime> lastSeenAt;
  std::optional<QDateTime> telemetryReceivedAt;
  QMap<QString, double> outputValues;  // "relay1".."relay4" (1.0 on, 0.0 off), "ao1".."ao4" in mV
  std::optional<QDateTime> outputsFreshUntil;
  std::optional<SmartOutputState> outputState;
  std::optional<QString> bootId;
  bool canControlRelay = false;
  bool canControlAo = false;
  bool canControlVfd = false;
  bool controlReady = false;
  bool canManageRules = false;
  bool automationReady = false;
  std::optional<QString> automationUnavailableReason;
  QList<SmartMeasurement> measurements;
};

struct SmartNode {
  QString deviceId;
  QString nodeId;
  QString kind;
  QString name;
  QString note;
  QString unit;
  QString measurementRevision;
  QString measurement;
  qint64 revision = 0;
  std::optional<double> min;
  std::optional<double> max;
  bool canControl = false;

  // Builds a node from one object of the "nodes" reply; a present "revision" that is no number
  // fails with api::ApiTypeError.
  [[nodiscard]] static SmartNode fromJson(const Json &object, const QString &deviceId);

  // The output action of this node: {"type": "relay", "relay_index", "target_state"},
  // {"type": "ao", "channel", "millivolts"} or {"type": "vfd", "operation"}. Fails with
  // api::ArgumentError for other kinds or a missing analog value, and with api::ApiTypeError when
  // the node id does not end in a whole number.
  [[nodiscard]] Json action(bool on, std::optional<double> number = std::nullopt) const;
  [[nodiscard]] bool isOutput() const;
};

struct SmartReceipt {
  QString commandId;
  QString status;
  QString title;
  QString detail;
  bool simulated = false;
  std::optional<QDateTime> createdAt;
  std::optional<QDateTime> expiresAt;
  std::optional<SmartOutputState> outputState;

  [[nodiscard]] bool pending() const;
  [[nodiscard]] QString label() const;
  // "acked", "failed", "expired" or "cancelled".
  [[nodiscard]] static bool isSettledStatus(const QString &status);
};

struct SmartReceiptPage {
  QList<SmartReceipt> items;
  std::optional<QString> nextBeforeId;
};

struct SmartPoint {
  QDateTime time;
  std::optional<double> value;  // none is a gap
};

struct SmartSeries {
  QList<SmartPoint> points;
  std::optional<QString> nextCursor;
  QString status;
  QString explanation;
  QString unit;
  QString confidence;
  QString rangeLabel;
  std::optional<double> rangeMin;
  std::optional<double> rangeMax;
  std::optional<QDateTime> from;
  std::optional<QDateTime> to;
};

// The calibrated value range of a measurement object (linear, piecewise or gain/offset), or none.
[[nodiscard]] std::optional<std::pair<double, double>> smartMeasurementRange(const Json &measurement);

// The snapshot validation: none for an absent or null value; a valid snapshot; otherwise
// api::ApiException "设备输出快照格式无效" (code 0).
[[nodiscard]] std::optional<SmartOutputState> smartOutputState(const Json *value);

// A receipt from one command object (its acknowledgement's snapshot validated as above).
[[nodiscard]] SmartReceipt smartReceipt(const Json &command);

}  // namespace veltro::devices
