/*
 * Turns JSON objects of controllers into typed records and derives switching actions, display
 * texts and freshness verdicts from them. smartReceipt hands the snapshot inside a command's
 * acknowledgement to smartOutputState, so a malformed snapshot makes the whole receipt fail with
 * an exception. smartMeasurementRange instead answers none for a calibration it cannot use.
 * Verdicts that depend on time compare stored instants with the `now` passed in, and relay and
 * analog ids are split into prefix and number by one shared helper. The records keep no link to
 * the JSON they came from.
 */
#include "devices/models/smart_device.h"

#include "devices/models/smart_json.h"
#include "api/api_argument_error.h"
#include "api/api_exception.h"
#include "api/api_type_error.h"

#include <QRegularExpression>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

namespace {

// The uptime counter runs from 0 to 2^32 - 1 ms, about 49.7 days. A forward distance below half
// that circle counts as later, one of half or more as earlier.
constexpr qint64 kUptimeModulus = qint64(1) << 32;
constexpr qint64 kUptimeHalf = qint64(1) << 31;

// The whole number that ends a node id after its prefix ("relay2" -> 2); none when the rest is not
// made of decimal digits only.
std::optional<qint64> trailingWholeNumber(const QString &nodeId, qsizetype prefixLength) {
  const QString rest = nodeId.mid(prefixLength);
  // Nine digits at most keep the value below 10^9, so the conversion below cannot overflow.
  if (rest.isEmpty() || rest.size() > 9) return std::nullopt;
  for (QChar c : rest) {
    // Compared with the ASCII digits because QChar::isDigit would also accept digits of other
    // scripts. A sign or blank is refused as well.
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  return rest.toLongLong();
}

// An integer JSON value (not a fraction, not text).
std::optional<qint64> jsonInteger(const Json *value) {
  if (!value) return std::nullopt;
  // is_number_integer is also true for unsigned values, so those are left to the next branch,
  // which checks their size.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<qint64>();
  if (value->is_number_unsigned()) {
    const auto unsignedValue = value->get<std::uint64_t>();
    // A value above the signed maximum would turn negative in the cast.
    if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
    return static_cast<qint64>(unsignedValue);
  }
  return std::nullopt;
}

// A member's value, null when absent (also for a non-object).
Json member(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  return value ? *value : Json();
}

bool isFlag(const Json &value) { return value.is_boolean(); }

// Being noreturn, it lets the code after each check dereference the checked pointer or optional
// directly.
[[noreturn]] void invalidSnapshot() {
  throw api::ApiException(QStringLiteral("设备输出快照格式无效"), 0);
}

bool sameJsonMember(const Json &a, const Json &b, std::string_view key) {
  const Json *left = smartFind(a, key);
  const Json *right = smartFind(b, key);
  // Missing on both sides counts as the same, missing on one side only as different.
  if (!left || !right) return !left && !right;
  return *left == *right;
}

}  // namespace

// ---- SmartOutputState ----

std::optional<double> SmartOutputState::value(const QString &nodeId) const {
  if (nodeId.startsWith(QLatin1String("relay"))) {
    const auto n = trailingWholeNumber(nodeId, 5);
    // The range test must come before the subtraction: "relay3" reads relayStates[2], while
    // "relay0" would otherwise index far outside the array.
    if (!n || *n < 1 || *n > 4) return std::nullopt;
    return relayStates[size_t(*n - 1)] ? 1.0 : 0.0;
  }
  if (nodeId.startsWith(QLatin1String("ao"))) {
    const auto n = trailingWholeNumber(nodeId, 2);
    if (!n || *n < 1 || *n > 4) return std::nullopt;
    const auto mv = aoMillivolts[size_t(*n - 1)];
    // A channel reported as null has no value, which is not the same as 0 mV.
    if (!mv) return std::nullopt;
    return double(*mv);
  }
  return std::nullopt;
}

bool SmartOutputState::isNewerThan(const std::optional<SmartOutputState> &other) const {
  if (!other) return true;
  // Without a verified clock this snapshot does not replace an existing one, even with a higher
  // uptime of the same boot.
  if (quality != u"ok" || !sampledAt) return false;
  // Uptimes of different boots come from unrelated counters, so only the sample times can order
  // them. A dated snapshot wins over an undated one.
  if (bootId != other->bootId) {
    if (!other->sampledAt) return true;
    return *sampledAt > *other->sampledAt;
  }
  // In C++ the remainder keeps the sign of the dividend, hence the second addition and modulo.
  // Uptime 500 after 4294967000 differs by -4294966500, which becomes 796: newer by 796 ms across
  // the wrap.
  const qint64 d = ((uptimeMs - other->uptimeMs) % kUptimeModulus + kUptimeModulus) % kUptimeModulus;
  // At equal uptime the snapshot wins only over one whose quality is not "ok", so the same good
  // reading does not replace itself.
  if (d == 0) return other->quality != u"ok";
  return d < kUptimeHalf;
}

// Checks the members first and fills the state last, so a caller gets a complete record, none or
// an exception, but not a half-filled snapshot.
std::optional<SmartOutputState> smartOutputState(const Json *value) {
  if (!value || value->is_null()) return std::nullopt;
  const Json o = smartMap(*value);

  // \z rather than $ is used because $ would also match before a trailing line break.
  static const QRegularExpression bootPattern(QStringLiteral("^[a-f0-9]{16}\\z"));
  const Json *boot = smartFind(o, "boot_id");
  if (!boot || !boot->is_string()) invalidSnapshot();
  const QString bootId = json::qstr(boot->get<std::string>());
  if (!bootPattern.match(bootId).hasMatch()) invalidSnapshot();

  const auto uptime = jsonInteger(smartFind(o, "uptime_ms"));
  // The bounds are those of an unsigned 32-bit counter, the range that isNewerThan assumes when it
  // undoes a wrap.
  if (!uptime || *uptime < 0 || *uptime > 4294967295LL) invalidSnapshot();

  const Json *relays = smartFind(o, "relay_state");
  if (!relays || !relays->is_array() || relays->size() != 4) invalidSnapshot();
  for (const Json &relay : *relays) {
    // Numbers such as 0 and 1 are refused; get<bool> further down relies on every element being a
    // boolean.
    if (!isFlag(relay)) invalidSnapshot();
  }

  const Json *ao = smartFind(o, "nominal_ao_mv");
  if (!ao || !ao->is_array() || ao->size() != 4) invalidSnapshot();
  std::array<std::optional<qint64>, 4> aoMillivolts{};
  for (size_t i = 0; i < 4; ++i) {
    const Json &element = (*ao)[i];
    // A null keeps its slot empty, so the later channels stay at their own index.
    if (element.is_null()) continue;
    const auto mv = jsonInteger(&element);
    if (!mv || *mv < 0 || *mv > 10000) invalidSnapshot();
    aoMillivolts[i] = *mv;
  }

  const Json *clamped = smartFind(o, "ao_clamped");
  if (!clamped || !clamped->is_boolean()) invalidSnapshot();

  const Json *measured = smartFind(o, "terminal_voltage_measured");
  // The member has to be present and false; a snapshot that claims a measured terminal voltage is
  // refused too.
  if (!measured || !measured->is_boolean() || measured->get<bool>()) invalidSnapshot();

  const Json *quality = smartFind(o, "quality");
  const Json *sampled = smartFind(o, "sampled_at");
  const QString qualityText = quality && quality->is_string() ? json::qstr(quality->get<std::string>()) : QString();
  std::optional<QDateTime> sampledAt;
  // Quality and sample time are checked as a pair: "ok" needs a positive whole number,
  // "clock_unverified" an absent or null one. isNewerThan builds on this pairing.
  if (qualityText == u"ok") {
    const auto seconds = jsonInteger(sampled);
    if (!seconds || *seconds <= 0) invalidSnapshot();
    sampledAt = smartEpoch(sampled);
  } else if (qualityText == u"clock_unverified") {
    if (sampled && !sampled->is_null()) invalidSnapshot();
  } else {
    invalidSnapshot();
  }

  SmartOutputState state;
  state.bootId = bootId;
  state.uptimeMs = *uptime;
  state.quality = qualityText;
  state.sampledAt = sampledAt;
  for (size_t i = 0; i < 4; ++i) state.relayStates[i] = (*relays)[i].get<bool>();
  state.aoMillivolts = aoMillivolts;
  state.aoClamped = clamped->get<bool>();
  return state;
}

// ---- SmartMeasurement ----

QString SmartMeasurement::qualityLabel(const QDateTime &now) const {
  if (!value) return QStringLiteral("缺测");
  if (quality == u"missing") return QStringLiteral("缺测");
  if (quality == u"out_of_range") return QStringLiteral("超出量程");
  if (quality == u"invalid") return QStringLiteral("数据无效");
  if (!receivedAt) return QStringLiteral("上报时间缺失");
  if (quality == u"stale") return QStringLiteral("数据已过期");
  // freshUntil is exclusive: at that very instant the value is already out of date.
  if (freshUntil && !(now < *freshUntil)) return QStringLiteral("数据已过期");
  if (usable(now)) return {};
  // Reached by a "good" value without freshUntil, and by a quality text that none of the tests
  // above knows.
  return QStringLiteral("新鲜度未确认");
}

bool SmartMeasurement::usable(const QDateTime &now) const {
  return value && receivedAt && quality == u"good" && freshUntil && now < *freshUntil;
}

// Stricter than usable() about age, but it does not ask for receivedAt, and it looks at `value`
// only when the rule reads that source.
bool SmartMeasurement::usableForRule(std::optional<double> maxAgeSec, const QString &valueSource,
                                     const QDateTime &now) const {
  if (quality != u"good" || !freshUntil || !(now < *freshUntil)) return false;
  bool hasValue = false;
  if (valueSource == u"value") {
    hasValue = value.has_value();
  } else if (valueSource == u"raw") {
    hasValue = raw.has_value();
  } else if (valueSource == u"calibrated_value") {
    // The calibrated value carries a quality of its own, which must be "ok" in addition to the
    // overall "good".
    hasValue = calibratedValue.has_value() && calibratedQuality == u"ok";
  }
  // An unknown source name leaves hasValue false. An unknown age or limit also refuses, as the age
  // could not be judged.
  if (!hasValue || !maxAgeSec || !ageSec) return false;
  // The reported age grows by the time since the reading: age 20 s, read 15 s ago, gives 35 s and
  // fails a limit of 30 s. An age equal to the limit still passes.
  const double sinceRead = double(readAt.msecsTo(now)) / 1000.0;
  return *ageSec + sinceRead <= *maxAgeSec;
}

// ---- SmartNode ----

SmartNode SmartNode::fromJson(const Json &n, const QString &deviceId) {
  SmartNode node;
  node.deviceId = deviceId;
  node.nodeId = smartTextOr(n, "node_id");
  node.kind = smartTextOr(n, "kind");
  node.name = smartText(smartFind(n, "name")).value_or(node.nodeId);
  node.note = smartTextOr(n, "note");
  node.unit = smartTextOr(n, "unit");
  node.measurementRevision = smartTextOr(n, "measurement_revision");
  node.measurement = smartTextOr(n, "measurement", QStringLiteral("value"));
  const Json *revision = smartFind(n, "revision");
  if (revision && !revision->is_null()) {
    if (!revision->is_number()) throw api::ApiTypeError("node revision is not a number");
    const double number = revision->get<double>();
    // Larger values cannot be a revision; refusing them keeps the cast defined.
    if (!(std::fabs(number) < 9.0e15)) throw api::ApiTypeError("node revision is out of range");
    // The cast drops a fraction, so 3.7 becomes 3.
    node.revision = static_cast<qint64>(number);
  }
  node.min = smartNumber(smartFind(n, "min"));
  node.max = smartNumber(smartFind(n, "max"));
  node.canControl = smartIsTrue(n, "can_control");
  return node;
}

// `number` matters for analog nodes only and `on` for relay and vfd nodes only. "relay2" switched
// on gives relay_index 2 with target_state true.
Json SmartNode::action(bool on, std::optional<double> number) const {
  if (kind == u"relay") {
    const auto index = trailingWholeNumber(nodeId, 5);
    if (!index) throw api::ApiTypeError("relay node id does not end in a whole number");
    return Json{{"type", "relay"}, {"relay_index", *index}, {"target_state", on}};
  }
  if (kind == u"ao") {
    const auto channel = trailingWholeNumber(nodeId, 2);
    if (!channel) throw api::ApiTypeError("analog node id does not end in a whole number");
    if (!number || !std::isfinite(*number)) {
      throw api::ArgumentError(QStringLiteral("value"), QStringLiteral("请输入模拟量输出值"));
    }
    // Halves round away from zero, so 2499.5 becomes 2500. The limit that follows keeps the cast
    // to an integer defined.
    const double rounded = std::round(*number);
    if (std::fabs(rounded) > 9.0e15) {
      throw api::ArgumentError(QStringLiteral("value"), QStringLiteral("模拟量输出值超出范围"));
    }
    return Json{{"type", "ao"}, {"channel", *channel}, {"millivolts", static_cast<qint64>(rounded)}};
  }
  if (kind == u"vfd") {
    return Json{{"type", "vfd"}, {"operation", on ? "run" : "stop"}};
  }
  throw api::ArgumentError(QStringLiteral("node"), QStringLiteral("此节点没有输出动作"));
}

bool SmartNode::isOutput() const {
  return kind == u"relay" || kind == u"ao" || kind == u"vfd";
}

// ---- SmartReceipt ----

bool SmartReceipt::pending() const {
  // A delivered command is still pending, because delivery does not yet tell whether it was
  // executed.
  return status == u"pending" || status == u"delivered";
}

// Not the exact opposite of pending(): an unknown status is neither pending nor settled, and
// label() has a separate text for it.
bool SmartReceipt::isSettledStatus(const QString &status) {
  return status == u"acked" || status == u"failed" || status == u"expired" || status == u"cancelled";
}

QString SmartReceipt::label() const {
  if (status == u"pending") return simulated ? QStringLiteral("演示已排队，等待执行") : QStringLiteral("已排队，等待设备回执");
  if (status == u"delivered") return simulated ? QStringLiteral("演示正在执行") : QStringLiteral("已送达，等待执行回执");
  if (status == u"acked") return simulated ? QStringLiteral("演示已回执") : QStringLiteral("设备已回执");
  if (status == u"failed") return QStringLiteral("执行失败");
  if (status == u"expired") return QStringLiteral("命令已过期");
  if (status == u"cancelled") return kit::texts::cancelled();
  return QStringLiteral("状态待确认");
}

SmartReceipt smartReceipt(const Json &c) {
  const QString type = smartTextOr(c, "command_type");
  const Json payload = smartMap(member(c, "payload"));
  // Follows ack, then result_payload, one level at a time; both the simulated mark and the output
  // snapshot are read from there.
  const Json result = smartMap(member(smartMap(member(c, "ack")), "result_payload"));

  SmartReceipt receipt;
  receipt.commandId = smartTextOr(c, "command_id");
  receipt.status = smartTextOr(c, "status");
  if (type == u"relay.command.v1") {
    receipt.title = QStringLiteral("继电器操作");
  } else if (type == u"ao.command.v1") {
    receipt.title = QStringLiteral("模拟量输出");
  } else if (type == u"sensor.sample.v1") {
    receipt.title = QStringLiteral("传感器采样");
  } else if (type == u"rs485.tx.v1") {
    receipt.title = QStringLiteral("变频器操作");
  } else {
    receipt.title = QStringLiteral("设备操作");
  }
  if (type == u"relay.command.v1") {
    // Without an index the detail stays empty; without a boolean target it names the relay alone.
    // The analog branch needs both channel and millivolts before it writes anything.
    if (const auto index = smartText(smartFind(payload, "relay_index"))) {
      receipt.detail = QStringLiteral("继电器 ") + *index;
      const Json *target = smartFind(payload, "target_state");
      if (target && target->is_boolean()) {
        receipt.detail += QStringLiteral(" · ") + (target->get<bool>() ? QStringLiteral("接通") : QStringLiteral("断开"));
      }
    }
  } else if (type == u"ao.command.v1") {
    const auto channel = smartText(smartFind(payload, "channel"));
    const Json *mv = smartFind(payload, "millivolts");
    if (channel && mv && mv->is_number()) {
      receipt.detail = QStringLiteral("模拟量 ") + *channel + QStringLiteral(" · ") + json::textOf(*mv) + QStringLiteral(" mV");
    }
  }
  const Json *source = smartFind(result, "source");
  receipt.simulated = source && source->is_string() && source->get<std::string>() == "simulated";
  receipt.createdAt = smartEpoch(smartFind(c, "created_at"));
  receipt.expiresAt = smartEpoch(smartFind(c, "expires_at"));
  receipt.outputState = smartOutputState(smartFind(result, "output_state"));
  return receipt;
}

// ---- calibrated range ----

std::optional<std::pair<double, double>> smartMeasurementRange(const Json &m) {
  const Json c = smartMap(member(m, "calibration"));
  // A calibration made for another unit says nothing about this measurement's values.
  if (!sameJsonMember(m, c, "unit")) return std::nullopt;
  const auto rawMin = smartNumber(smartFind(c, "raw_min"));
  const auto rawMax = smartNumber(smartFind(c, "raw_max"));
  if (!rawMin || !rawMax || !(*rawMin < *rawMax)) return std::nullopt;

  QList<double> candidates;
  const Json *mapping = smartFind(c, "mapping");
  if (!mapping || mapping->is_null()) {
    const auto gain = smartNumber(smartFind(c, "gain"));
    const auto offset = smartNumber(smartFind(c, "offset"));
    if (!gain || !offset) return std::nullopt;
    // Raw 0 to 10 with gain -2 and offset 5 gives 5 and -15. The ends may come out reversed, which
    // the minimum and maximum below put right.
    candidates << *rawMin * *gain + *offset << *rawMax * *gain + *offset;
  } else if (mapping->is_string() && mapping->get<std::string>() == "linear") {
    const auto low = smartNumber(smartFind(c, "value_min"));
    const auto high = smartNumber(smartFind(c, "value_max"));
    if (!low || !high) return std::nullopt;
    candidates << *low << *high;
  } else if (mapping->is_string() && mapping->get<std::string>() == "piecewise") {
    const Json rows = smartRows(member(c, "points"));
    if (rows.size() < 2) return std::nullopt;
    std::optional<double> previous;
    for (const Json &row : rows) {
      const auto raw = smartNumber(smartFind(row, "raw"));
      const auto value = smartNumber(smartFind(row, "value"));
      if (!raw || !value) return std::nullopt;
      if (*raw < *rawMin || *raw > *rawMax) return std::nullopt;
      // Raw values must rise strictly, so a duplicate or backward point voids the range.
      if (previous && !(*raw > *previous)) return std::nullopt;
      previous = raw;
      // All values are kept since the extremes may lie at an inner point: values 0, 8, 3 give the
      // range 0 to 8.
      candidates << *value;
    }
    // First and last point must sit exactly on the raw limits, otherwise part of the raw range
    // would have no mapping.
    if (smartNumber(smartFind(rows.front(), "raw")) != rawMin) return std::nullopt;
    if (smartNumber(smartFind(rows.back(), "raw")) != rawMax) return std::nullopt;
  } else {
    return std::nullopt;
  }
  double low = candidates.front();
  double high = candidates.front();
  for (double candidate : candidates) {
    // Finite inputs can still overflow to infinity in the gain calculation.
    if (!std::isfinite(candidate)) return std::nullopt;
    low = std::min(low, candidate);
    high = std::max(high, candidate);
  }
  // A range of zero width, for instance from gain 0, is reported as none.
  if (!(low < high)) return std::nullopt;
  return std::make_pair(low, high);
}

}  // namespace veltro::devices
