/*
 * Client for the smart devices of one context and token. Operations fill a SmartRequestOptions and
 * await _request(), which sends it, judges the reply and returns its "data" object for the method
 * to turn into models. device() fills the device, measurement and configuration caches; trend()
 * and forecast() take their ranges from them, so a range appears only after device() has read that
 * device. m_permissionEpoch links requests in flight: a refusal seen by one invalidates successes
 * of others begun earlier. m_pendingOutputs remembers output commands from before sending until
 * they are settled, so recoverOutputReceipt() can look for a lost answer.
 */
#include "devices/services/smart_device_service.h"

#include "devices/models/smart_json.h"
#include "api/api_argument_error.h"
#include "api/api_endpoint_support.h"
#include "api/api_type_error.h"

#include <QSet>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

using api::ApiException;

namespace {

constexpr double kMaxWindowMs = 8.64e15;
const QString kUnreadable = QStringLiteral("智能设备返回内容无法读取");

// Returns a copy, and a null value for a missing key. Chains such as smartMap(member(...)) can
// therefore walk several levels without checking each one.
Json member(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  return value ? *value : Json();
}

QString textOrEmpty(const Json *value) {
  return smartText(value).value_or(QString());
}

// Replaces the value of an existing key in place, or appends the entry.
void putQuery(api::QueryParameters &query, const QString &key, const QString &value) {
  for (auto &entry : query) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  query.append({key, value});
}

bool isFiniteNumber(const Json *value) {
  return value && value->is_number() && std::isfinite(value->get<double>());
}

// The integer part of an integral JSON number; none for anything else.
std::optional<qint64> integralNumber(const Json *value) {
  if (!value || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  // Within 9.0e15 a double still holds each whole number exactly, so the cast loses nothing. 3.0
  // gives 3, while 3.5 and 1e16 give none.
  if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15) return std::nullopt;
  return static_cast<qint64>(number);
}

// The whole number that ends a node id after its prefix ("relay2" -> 2).
std::optional<qint64> nodeNumber(const QString &nodeId, qsizetype prefixLength) {
  const QString rest = nodeId.mid(prefixLength);
  // Nine digits at most keep the conversion far from overflow. "relay2" with prefix length 5
  // leaves "2"; "relay" leaves nothing and gives none.
  if (rest.isEmpty() || rest.size() > 9) return std::nullopt;
  for (QChar c : rest) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  return rest.toLongLong();
}

// The keys a trend cursor may carry: anything else in a handed-back cursor is dropped, so a cursor
// can never replace the frame's own keys.
const std::initializer_list<const char *> kCursorKeys = {"sensor_id", "from", "to", "step", "value_source", "offset",
                                                         "limit"};

}  // namespace

// The code is 0 because no HTTP status describes the case. It is therefore not among the refusals
// in outputCommand(), and the pending entry survives.
SmartWriteUnconfirmedException::SmartWriteUnconfirmedException()
    : ApiException(QStringLiteral("设备权限状态已变化，操作结果待确认，请重新读取"), 0) {}

SmartDeviceService::SmartDeviceService(QString contextId, QString token, async::Clock &clock)
    : m_contextId(std::move(contextId)), m_token(std::move(token)), m_clock(clock) {}

SmartDeviceService::~SmartDeviceService() {
  // Requests still in flight resume from the event loop, after the guards below died.
  m_life.next();
  m_scope.cancelAll();
}

// ---- the request frame ----

QCoro::Task<Json> SmartDeviceService::_request(QString action, SmartRequestOptions options) {
  // Taken before the first suspension, so the comparison after the reply shows whether permissions
  // changed while this request was under way.
  const qint64 epoch = m_permissionEpoch;
  const auto guard = m_life.guard();

  api::QueryParameters query{{QStringLiteral("action"), action}, {QStringLiteral("contextId"), m_contextId}};
  if (options.deviceId) query.append({QStringLiteral("deviceId"), *options.deviceId});
  // The options are merged last through putQuery(), so an entry with the same key replaces one set
  // above instead of appearing twice.
  for (const auto &[key, value] : options.query) putQuery(query, key, value);

  net::HttpRequest request;
  request.method = options.method;
  request.url = api::ApiService::withQuery(api::ApiService::endpointUrl(options.endpoint), query);
  request.timeout = api::fileapi::limit(kRequestTimeout);
  request.headers = {{"Authorization", "Bearer " + m_token.toUtf8()}, {"Accept", "application/json"}};
  if (options.body) {
    request.setHeader("Content-Type", api::ApiService::kJsonContentType);
    request.body = net::HttpBody::bytes(json::dumpCompact(*options.body), api::ApiService::kJsonContentType);
  } else {
    request.setHeader("Content-Type", "application/json");
  }

  const api::ApiService core = api::ApiService(m_token, api::ApiService::_normalizeBaseUrl()).withScope(&m_scope);
  const net::HttpResponse response = co_await core._sendRequest(std::move(request));
  // Has to precede the code below, which touches the epoch and the caches; after destruction those
  // members no longer exist.
  if (!guard) throw net::HttpError(net::HttpFailure::Cancelled, QStringLiteral("smart device service is gone"));

  const int status = response.status;
  // These statuses say that access ended or the object is gone, so cached data must not be shown
  // any longer. A 403 or 404 for a named device drops that device only; a 401, or a refusal
  // without a device, drops them all. Raising the epoch also rejects successes of requests that
  // started earlier.
  if (status == 401 || status == 403 || status == 404) {
    ++m_permissionEpoch;
    if (!options.deviceId || status == 401) {
      clearDeviceCaches();
    } else {
      removeDeviceCaches(*options.deviceId);
    }
  }
  if (status == 401) throw api::AuthException(kit::texts::signedOut());
  const bool success = status >= 200 && status <= 299;
  // Example: a read starts at epoch 4, another request gets a 403 and raises it to 5, then the
  // read returns 200. Its data may predate the loss of access, so it is refused with 403. For a
  // write the server may already have acted, hence the separate exception telling the caller to
  // read again.
  if (success && m_permissionEpoch != epoch) {
    if (options.write) throw SmartWriteUnconfirmedException();
    throw ApiException(QStringLiteral("设备权限状态已变化，请重新读取"), 403);
  }

  const std::optional<Json> parsed = json::tryParse(response.body);
  if (!parsed) throw ApiException(kUnreadable, status);
  const Json reply = smartMap(*parsed);
  const Json *replyStatus = smartFind(reply, "status");
  // Success needs both a 2xx status and "status":"ok" in the reply. A 200 with another status
  // falls through to the error below, and an "ok" whose data is not an object counts as
  // unreadable.
  if (success && replyStatus && replyStatus->is_string() && replyStatus->get<std::string>() == "ok") {
    const Json *data = smartFind(reply, "data");
    if (!data || !data->is_object()) throw ApiException(kUnreadable, status);
    co_return *data;
  }
  api::ApiExceptionDetails details;
  // The nested error.code has precedence; the flat errorKey is read only when that is absent, and
  // the key stays empty when neither is there.
  const auto errorCode = smartText(smartFind(smartMap(member(reply, "error")), "code"));
  details.errorKey = errorCode ? *errorCode : textOrEmpty(smartFind(reply, "errorKey"));
  throw ApiException(QStringLiteral("智能设备请求未完成"), status, details);
}

void SmartDeviceService::removeDeviceCaches(const QString &deviceId) {
  m_deviceCache.remove(deviceId);
  m_measurementCache.remove(deviceId);
  m_configVersionCache.remove(deviceId);
}

void SmartDeviceService::clearDeviceCaches() {
  m_deviceCache.clear();
  m_measurementCache.clear();
  m_configVersionCache.clear();
}

// Raising the epoch makes a reply that still slips through count as outdated, so it does not bring
// data back after the caches were emptied. Pending output commands are forgotten as well.
void SmartDeviceService::dispose() {
  ++m_permissionEpoch;
  clearDeviceCaches();
  m_pendingOutputs.clear();
  m_scope.cancelAll();
}

// ---- devices and nodes ----

QCoro::Task<QList<SmartDevice>> SmartDeviceService::devices() {
  // Follows the server's cursor page by page and returns only a complete list; an error on a later
  // page discards the earlier ones. The rows are built by _device() but not put into the cache,
  // which only device() fills.
  QList<SmartDevice> result;
  QSet<QString> seen;
  std::optional<QString> cursor;
  for (int page = 1;; ++page) {
    SmartRequestOptions options;
    options.query = {{QStringLiteral("limit"), QString::number(kDevicePageLimit)}};
    if (cursor) options.query.append({QStringLiteral("after_device_id"), *cursor});
    const Json data = co_await _request(QStringLiteral("devices"), options);
    for (const Json &row : smartRows(member(data, "devices"))) result.append(_device(row));
    const Json *next = smartFind(data, "next_after_device_id");
    if (!next || next->is_null()) break;
    if (!next->is_string()) throw api::ApiTypeError("next_after_device_id is not text");
    const QString nextCursor = json::qstr(next->get<std::string>());
    // A cursor seen before would loop for ever; a list longer than the cap is not believed either.
    if (seen.contains(nextCursor) || page >= kMaxDevicePages) {
      throw ApiException(QStringLiteral("设备分页未能继续"), 0);
    }
    seen.insert(nextCursor);
    cursor = nextCursor;
  }
  // Done only after the last page, because a device missing from an early page may still follow.
  // Cached devices no longer listed are dropped.
  QSet<QString> listed;
  for (const SmartDevice &device : result) listed.insert(device.deviceId);
  for (auto it = m_deviceCache.begin(); it != m_deviceCache.end();) {
    it = listed.contains(it.key()) ? std::next(it) : m_deviceCache.erase(it);
  }
  co_return result;
}

QCoro::Task<SmartDevice> SmartDeviceService::device(QString deviceId) {
  // Taken before sending. The age in the reply was measured some time after this moment, so
  // windows counted from here may end a little early but not late.
  const QDateTime requestedAt = m_clock.nowUtc();
  SmartRequestOptions options;
  options.deviceId = deviceId;
  const Json state = co_await _request(QStringLiteral("state"), options);
  // _device() reads the previous snapshot from m_deviceCache, so it has to run before the insert
  // below overwrites that entry.
  const SmartDevice device = _device(smartMap(member(state, "device")), state, requestedAt);

  m_deviceCache.insert(deviceId, device);
  QHash<QString, SmartMeasurement> measurements;
  for (const SmartMeasurement &measurement : device.measurements) measurements.insert(measurement.sensorId, measurement);
  // Replaces the whole set for the device, so sensors absent from the new state disappear.
  m_measurementCache.insert(deviceId, measurements);
  const Json payload = smartMap(member(smartMap(member(state, "latest_telemetry")), "payload"));
  const auto deviceVersion = smartText(smartFind(smartMap(member(state, "device")), "config_version"));
  const auto telemetryVersion = smartText(smartFind(payload, "config_version"));
  // A version is kept only when the device row and its latest telemetry name the same one.
  // Otherwise none is stored, and _seriesRangeLabel() falls back to the cautious wording.
  m_configVersionCache.insert(deviceId, deviceVersion && telemetryVersion && *deviceVersion == *telemetryVersion
                                            ? telemetryVersion
                                            : std::nullopt);
  co_return device;
}

std::optional<SmartDevice> SmartDeviceService::cachedDevice(const QString &deviceId) const {
  const auto it = m_deviceCache.constFind(deviceId);
  if (it == m_deviceCache.constEnd()) return std::nullopt;
  return *it;
}

std::optional<QString> SmartDeviceService::cachedConfigVersion(const QString &deviceId) const {
  // value() yields an empty optional for an unknown device, so "never read" and "versions
  // disagreed" look the same to the caller.
  return m_configVersionCache.value(deviceId);
}

std::optional<SmartMeasurement> SmartDeviceService::cachedMeasurement(const QString &deviceId,
                                                                      const QString &sensorId) const {
  const auto device = m_measurementCache.constFind(deviceId);
  if (device == m_measurementCache.constEnd()) return std::nullopt;
  const auto measurement = device->constFind(sensorId);
  if (measurement == device->constEnd()) return std::nullopt;
  return *measurement;
}

QCoro::Task<QList<SmartNode>> SmartDeviceService::nodes(QString deviceId) {
  SmartRequestOptions options;
  options.deviceId = deviceId;
  const Json data = co_await _request(QStringLiteral("nodes"), options);
  QList<SmartNode> result;
  for (const Json &row : smartRows(member(data, "nodes"))) result.append(SmartNode::fromJson(row, deviceId));
  co_return result;
}

QCoro::Task<> SmartDeviceService::saveNode(SmartNode node, QString name, QString note) {
  SmartRequestOptions options;
  options.method = "PUT";
  options.deviceId = node.deviceId;
  options.query = {{QStringLiteral("nodeId"), node.nodeId}};
  // The revision the caller read travels with the change, so the server can tell whether the node
  // has moved on since.
  options.body = Json{{"name", json::str(name)}, {"note", json::str(note)}, {"expected_revision", node.revision}};
  options.write = true;
  co_await _request(QStringLiteral("save_node"), options);
}

// ---- the device builder ----

SmartDevice SmartDeviceService::_device(const Json &deviceObject, const Json &state,
                                        std::optional<QDateTime> requestedAt) const {
  // Builds a device from its row and, when device() calls, the full state. Missing or mistyped
  // parts fall back to defaults for the most part, so the list rows, which come without state,
  // pass through the same code. It only reads the cache; storing the result is left to device().
  const Json d = smartMap(deviceObject);
  const Json s = smartMap(state);
  const Json p = smartMap(member(d, "permissions"));
  const Json t = smartMap(member(s, "latest_telemetry"));
  const Json b = smartMap(member(smartMap(member(t, "payload")), "body"));

  const std::optional<SmartOutputState> fresh = smartOutputState(smartFind(b, "output_state"));
  const QString deviceId = smartTextOr(d, "device_id");
  const auto previousIt = m_deviceCache.constFind(deviceId);
  const SmartDevice *previous = previousIt == m_deviceCache.constEnd() ? nullptr : &*previousIt;
  const std::optional<SmartOutputState> old = previous ? previous->outputState : std::nullopt;

  // The chosen snapshot is the new one when it supersedes the old (or both are none).
  const bool chosenIsNew = !old || (fresh && fresh->isNewerThan(old));
  const std::optional<SmartOutputState> chosen = chosenIsNew ? fresh : old;

  // The boot id can differ from the chosen snapshot's. When the old snapshot is kept but the new
  // one is marked "clock_unverified", the new boot id is taken, and the freshness choice below
  // then sees the mismatch.
  std::optional<QString> bootId;
  if (chosenIsNew) {
    bootId = fresh ? std::optional<QString>(fresh->bootId) : std::nullopt;
  } else if (fresh && fresh->quality == u"clock_unverified") {
    bootId = fresh->bootId;
  } else if (previous && previous->bootId) {
    bootId = previous->bootId;
  } else if (old) {
    bootId = old->bootId;
  }

  SmartDevice device;
  device.deviceId = deviceId;
  device.name = smartTextOr(d, "name", QStringLiteral("岚枢PRO"));
  device.online = smartIsTrue(d, "online");
  device.telemetryReceivedAt = smartEpoch(smartFind(t, "received_at"));
  device.lastSeenAt = device.telemetryReceivedAt ? device.telemetryReceivedAt : smartEpoch(smartFind(d, "last_seen_at"));

  if (const Json *relays = smartFind(b, "relay_state"); relays && relays->is_array()) {
    // At most four relays are read, and list position gives the name: [true, null, false] sets
    // relay1 to 1 and relay3 to 0. The null leaves relay2 without a value rather than switched
    // off.
    for (size_t i = 0; i < std::min<size_t>(4, relays->size()); ++i) {
      const Json &element = (*relays)[i];
      if (element.is_boolean()) device.outputValues.insert(QStringLiteral("relay%1").arg(i + 1), element.get<bool>() ? 1.0 : 0.0);
    }
  }
  if (const Json *ao = smartFind(b, "ao_mv"); ao && ao->is_array()) {
    for (size_t i = 0; i < std::min<size_t>(4, ao->size()); ++i) {
      const Json &element = (*ao)[i];
      if (isFiniteNumber(&element)) device.outputValues.insert(QStringLiteral("ao%1").arg(i + 1), element.get<double>());
    }
  }

  const QDateTime now = m_clock.nowUtc();
  const QDateTime readFrom = requestedAt.value_or(now);
  const qint64 latencyMs = readFrom.msecsTo(now);

  const std::optional<double> age = smartNumber(smartFind(d, "telemetry_age_sec"));
  const std::optional<double> limit = smartNumber(smartFind(d, "telemetry_stale_after_sec"));
  const Json *staleFlag = smartFind(d, "telemetry_stale");
  const bool staleIsFalse = staleFlag && staleFlag->is_boolean() && !staleFlag->get<bool>();
  std::optional<QDateTime> freshUntil;
  // Needs an explicit false in telemetry_stale; an absent flag is not taken as fresh. With age 30
  // and limit 90 the window is 60000 ms, counted from readFrom. An age equal to the limit gives no
  // window.
  if (staleIsFalse && age && limit && *age >= 0 && *age < *limit) {
    // A window longer than any date can hold is no freshness the device could mean.
    const double windowMs = std::floor((*limit - *age) * 1000.0);
    // The bound also keeps the conversion to qint64 in range, as casting a larger double would be
    // undefined.
    if (windowMs <= kMaxWindowMs) freshUntil = readFrom.addMSecs(static_cast<qint64>(windowMs));
  }

  // The order of the cases matters. Without a snapshot the telemetry window applies as it is; a
  // boot id that differs from the snapshot's means the outputs are not known to be current. A kept
  // snapshot keeps its old limit, so rereading it cannot prolong its life.
  if (!chosen) {
    device.outputsFreshUntil = freshUntil;
  } else if (bootId != chosen->bootId) {
    device.outputsFreshUntil = std::nullopt;
  } else if (!chosenIsNew) {
    device.outputsFreshUntil = previous ? previous->outputsFreshUntil : std::nullopt;
  } else if (chosen->quality == u"ok" && chosen->sampledAt && device.telemetryReceivedAt && freshUntil) {
    // The outputs were sampled before the telemetry arrived, so that delay is taken off: sampled 5
    // s before receipt, a limit of 12:01:00 becomes 12:00:55. A sample time later than the receipt
    // counts as no delay, so it cannot extend the window.
    const qint64 delay = std::max<qint64>(0, chosen->sampledAt->msecsTo(*device.telemetryReceivedAt));
    device.outputsFreshUntil = freshUntil->addMSecs(-delay);
  }
  device.outputState = chosen;
  device.bootId = bootId;

  const Json *kind = smartFind(d, "execution_kind");
  // When execution_kind is present it decides alone, even against the other hints. Only without it
  // is the device simulated if one of three fields says so.
  if (kind && !kind->is_null()) {
    device.simulated = kind->is_string() && kind->get<std::string>() == "simulated";
  } else {
    const auto isSimulated = [](const Json &object, std::string_view key) {
      const Json *value = smartFind(object, key);
      return value && value->is_string() && value->get<std::string>() == "simulated";
    };
    device.simulated = isSimulated(d, "connection") || isSimulated(t, "network_type") || isSimulated(b, "source");
  }

  // A specific permission overrides the general one in both directions: can_control_relay false
  // with can_control true denies relays. Only an absent or null value falls back to can_control,
  // and a value that is not a boolean denies.
  const auto permission = [&p](std::string_view specific) {
    const Json *value = smartFind(p, specific);
    if (value && !value->is_null()) return value->is_boolean() && value->get<bool>();
    return smartIsTrue(p, "can_control");
  };
  device.canControlRelay = permission("can_control_relay");
  device.canControlAo = permission("can_control_ao");
  device.canControlVfd = permission("can_control_vfd");
  device.controlReady = smartIsTrue(d, "control_ready");
  device.canManageRules = smartIsTrue(p, "can_manage_rules");
  device.automationReady = smartIsTrue(d, "automation_ready");
  if (const Json *reason = smartFind(d, "automation_unavailable_reason"); reason && !reason->is_null()) {
    if (!reason->is_string()) throw api::ApiTypeError("automation_unavailable_reason is not text");
    device.automationUnavailableReason = json::qstr(reason->get<std::string>());
  }

  const bool telemetryStale = smartIsTrue(d, "telemetry_stale");
  const std::optional<QDateTime> sampledAt =
      smartEpoch(smartFind(smartMap(member(smartMap(member(t, "payload")), "body")), "sampled_at"));
  for (const Json &m : smartRows(member(s, "measurements"))) {
    SmartMeasurement measurement;
    measurement.sensorId = smartTextOr(m, "sensor_id");
    measurement.name = smartTextOr(m, "name", QStringLiteral("测量参数"));
    measurement.unit = smartTextOr(m, "unit");
    const std::optional<QString> quality = smartText(smartFind(m, "quality"));
    // The server's "ok" speaks for the reading alone, so it becomes "good" or "stale" depending on
    // the device's telemetry. Other qualities pass unchanged, and an absent one becomes "missing".
    if (quality == u"ok") {
      measurement.quality = telemetryStale ? QStringLiteral("stale") : QStringLiteral("good");
    } else {
      measurement.quality = quality.value_or(QStringLiteral("missing"));
    }
    measurement.value = smartNumber(smartFind(m, "value"));
    measurement.raw = smartNumber(smartFind(m, "raw"));
    measurement.calibratedValue = smartNumber(smartFind(m, "calibrated_value"));
    measurement.calibratedQuality = smartTextOr(m, "calibrated_quality", QStringLiteral("missing"));
    measurement.receivedAt = device.telemetryReceivedAt;
    measurement.sampledAt = sampledAt;
    if (const auto range = smartMeasurementRange(m)) {
      measurement.rangeMin = range->first;
      measurement.rangeMax = range->second;
    }
    measurement.freshUntil = freshUntil;
    // The time spent waiting for the reply is added: age 30 with 250 ms gives 30.25. A clock set
    // back meanwhile counts as zero instead of making the reading younger.
    if (age) measurement.ageSec = *age + double(std::max<qint64>(0, latencyMs)) / 1000.0;
    measurement.readAt = now;
    device.measurements.append(measurement);
  }
  return device;
}

// ---- output commands and receipts ----

QCoro::Task<SmartReceipt> SmartDeviceService::outputCommand(SmartNode node, Json value, QString requestId) {
  // Checked before anything is remembered or sent, so a wrong node leaves no pending entry.
  if (node.kind != u"relay" && node.kind != u"ao") {
    throw api::ArgumentError(QStringLiteral("node"), QStringLiteral("此节点没有可用的直接输出命令"));
  }
  Json payload = node.action(value.is_boolean() && value.get<bool>(), smartNumber(value));
  // The kind of command is sent as command_type beside the payload, so it is taken out of the
  // payload.
  payload.erase("type");

  // Remembered before sending, because an answer lost on the way must still leave a request id to
  // search for. A node holds one entry, so a newer command replaces the older.
  m_pendingOutputs[node.deviceId].insert(node.nodeId, PendingOutput{requestId, m_clock.nowUtc()});
  SmartRequestOptions options;
  options.method = "POST";
  options.deviceId = node.deviceId;
  options.body = Json{{"request_id", json::str(requestId)},
                      {"command_type", node.kind == u"relay" ? "relay.command.v1" : "ao.command.v1"},
                      {"ttl_sec", 30},
                      {"payload", payload}};
  options.write = true;
  Json data;
  try {
    data = co_await _request(QStringLiteral("command"), options);
  } catch (const ApiException &error) {
    // A definite refusal ends the wait; anything else may still have reached the device.
    const qint64 code = error.errorCode();
    const bool refused = dynamic_cast<const api::AuthException *>(&error) || code == 401 || code == 403 ||
                         code == 404 || code == 409 || code == 422;
    if (refused && !dynamic_cast<const SmartWriteUnconfirmedException *>(&error)) forgetOutputRequest(node, requestId);
    throw;
  }
  const SmartReceipt receipt = smartReceipt(smartMap(member(data, "command")));
  // A receipt that is not yet settled leaves the entry, so pendingOutputRequest() goes on
  // reporting the command.
  if (SmartReceipt::isSettledStatus(receipt.status)) forgetOutputRequest(node, requestId);
  co_return receipt;
}

std::optional<QString> SmartDeviceService::pendingOutputRequest(const SmartNode &node) const {
  const auto device = m_pendingOutputs.constFind(node.deviceId);
  if (device == m_pendingOutputs.constEnd()) return std::nullopt;
  const auto entry = device->constFind(node.nodeId);
  if (entry == device->constEnd()) return std::nullopt;
  return entry->requestId;
}

void SmartDeviceService::forgetOutputRequest(const SmartNode &node, const QString &requestId) {
  const auto device = m_pendingOutputs.find(node.deviceId);
  if (device == m_pendingOutputs.end()) return;
  const auto entry = device->find(node.nodeId);
  // The id is compared because a late answer to an earlier command must not erase the entry of a
  // newer one on the same node.
  if (entry == device->end() || entry->requestId != requestId) return;
  device->erase(entry);
  // An emptied inner table is removed too, so devices without pending commands leave nothing
  // behind.
  if (device->isEmpty()) m_pendingOutputs.erase(device);
}

QCoro::Task<SmartReceipt> SmartDeviceService::command(QString deviceId, QString commandId) {
  SmartRequestOptions options;
  options.deviceId = deviceId;
  options.query = {{QStringLiteral("commandId"), commandId}};
  const Json data = co_await _request(QStringLiteral("command"), options);
  const SmartReceipt receipt = smartReceipt(smartMap(member(data, "command")));
  // Showing another command's receipt would report the wrong result, so a mismatch is an error,
  // raised as a 409.
  if (receipt.commandId != commandId) throw ApiException(QStringLiteral("回执对象与本次命令不符"), 409);
  co_return receipt;
}

QCoro::Task<SmartReceiptPage> SmartDeviceService::records(QString deviceId, std::optional<QString> beforeId) {
  SmartRequestOptions options;
  options.deviceId = deviceId;
  options.query = {{QStringLiteral("limit"), QString::number(kDevicePageLimit)}};
  if (beforeId) options.query.append({QStringLiteral("before_id"), *beforeId});
  const Json data = co_await _request(QStringLiteral("commands"), options);
  SmartReceiptPage page;
  for (const Json &item : smartRows(member(data, "items"))) page.items.append(smartReceipt(item));
  page.nextBeforeId = smartText(smartFind(data, "next_before_id"));
  co_return page;
}

// Looks through the command records for the one with this request id. An empty result means the
// records were searched as far as sensible without finding it; an exception means the search could
// not be finished, so the outcome stays unknown.
QCoro::Task<std::optional<SmartReceipt>> SmartDeviceService::recoverOutputReceipt(SmartNode node, QString requestId) {
  // Entries created well before the command was remembered cannot be it: the scan stops there.
  std::optional<QDateTime> oldest;
  if (const auto device = m_pendingOutputs.constFind(node.deviceId); device != m_pendingOutputs.constEnd()) {
    // The time limit applies only if this very request is still remembered. Otherwise `oldest`
    // stays empty and the scan runs until the records or the page cap end it.
    if (const auto entry = device->constFind(node.nodeId); entry != device->constEnd() && entry->requestId == requestId) {
      oldest = entry->trackedSince.addMSecs(-kRecoveryClockMarginMs);
    }
  }
  QSet<QString> seen;
  std::optional<QString> cursor;
  for (int page = 1;; ++page) {
    SmartRequestOptions options;
    options.deviceId = node.deviceId;
    options.query = {{QStringLiteral("limit"), QString::number(kRecoveryPageLimit)}};
    if (cursor) options.query.append({QStringLiteral("before_id"), *cursor});
    const Json data = co_await _request(QStringLiteral("commands"), options);
    const Json items = smartRows(member(data, "items"));
    bool pastTrackingStart = false;
    for (const Json &item : items) {
      const Json *itemRequest = smartFind(item, "request_id");
      if (itemRequest && itemRequest->is_string() && json::qstr(itemRequest->get<std::string>()) == requestId) {
        const bool relay = node.kind == u"relay";
        // The prefix length follows the kind: 5 for "relay", 2 for "ao". "relay3" must then meet
        // relay_index 3, and "ao2" channel 2.
        const std::optional<qint64> n = nodeNumber(node.nodeId, relay ? 5 : 2);
        const QString type = smartTextOr(item, "command_type");
        const Json payload = smartMap(member(item, "payload"));
        const auto matches = [&](std::string_view key) {
          const std::optional<qint64> value = integralNumber(smartFind(payload, key));
          return n && value && *value == *n;
        };
        // The same request id on another node, or with another command type, is not accepted as
        // the answer, since its receipt would settle the wrong output.
        const bool belongs = (relay && type == u"relay.command.v1" && matches("relay_index")) ||
                             (node.kind == u"ao" && type == u"ao.command.v1" && matches("channel"));
        if (!belongs) throw ApiException(QStringLiteral("回执对象与本次请求不符"), 409);
        co_return smartReceipt(item);
      }
      if (oldest) {
        const auto createdAt = smartEpoch(smartFind(item, "created_at"));
        if (createdAt && *createdAt < *oldest) pastTrackingStart = true;
      }
    }
    // Tested after the whole page, so an old entry does not hide a match further down the same
    // page. An entry without a readable time does not stop the scan.
    if (pastTrackingStart) co_return std::nullopt;
    const std::optional<QString> next = smartText(smartFind(data, "next_before_id"));
    if (!next) co_return std::nullopt;
    if (seen.contains(*next) || page >= kMaxRecoveryPages) {
      throw ApiException(QStringLiteral("操作记录分页未能继续"), 0);
    }
    seen.insert(*next);
    cursor = next;
  }
}

// ---- series and forecast ----

Json SmartDeviceService::_window(const QString &sensorId, const QString &window) const {
  // Names other than "1h" and "7d" get the one-day window with a step of 60 seconds.
  qint64 step = 60;
  qint64 span = 86400;
  if (window == u"1h") {
    step = 10;
    span = 3600;
  } else if (window == u"7d") {
    step = 600;
    span = 604800;
  }
  const qint64 nowSeconds = m_clock.nowUtc().toSecsSinceEpoch();
  // Rounds down to a whole step so the buckets line up between calls: at 1000007 with step 10,
  // `to` is 1000000 and for "1h" `from` is 996400. The second modulo keeps the remainder
  // non-negative for times before the epoch.
  const qint64 to = nowSeconds - ((nowSeconds % step) + step) % step;
  return Json{{"sensor_id", json::str(sensorId)}, {"from", to - span}, {"to", to}, {"step", step}, {"value_source", "value"}};
}

std::optional<std::pair<double, double>> SmartDeviceService::_seriesRange(const QString &deviceId,
                                                                          const QString &sensorId,
                                                                          const Json &row) const {
  const std::optional<SmartMeasurement> measurement = cachedMeasurement(deviceId, sensorId);
  // A cached range is used only in the unit it was read in; drawn against a series in another unit
  // its limits would be wrong.
  if (!measurement || measurement->unit != smartTextOr(row, "unit")) return std::nullopt;
  if (!measurement->rangeMin || !measurement->rangeMax) return std::nullopt;
  return std::make_pair(*measurement->rangeMin, *measurement->rangeMax);
}

QString SmartDeviceService::_seriesRangeLabel(const QString &deviceId, const Json &row) const {
  const std::optional<QString> version = cachedConfigVersion(deviceId);
  const Json *versions = smartFind(row, "config_versions");
  // The plain range label needs proof that the series was recorded under one configuration and
  // that it is the cached one. With two versions, or none cached, the range is labelled as a
  // reference only.
  if (version && versions && versions->is_array() && versions->size() == 1 &&
      smartText(&(*versions)[0]) == *version) {
    return QStringLiteral("采集量程");
  }
  return QStringLiteral("末次采集量程参考");
}

QCoro::Task<SmartSeries> SmartDeviceService::trend(QString deviceId, QString sensorId, QString window,
                                                   std::optional<QString> cursor) {
  Json query;
  // A cursor is the previous page's query as JSON text with a new offset. It carries from, to and
  // step along, so later pages stay in the same window although the clock has moved on; `window`
  // is then ignored.
  if (cursor) {
    const std::optional<Json> decoded = json::tryParse(cursor->toUtf8());
    if (!decoded || !decoded->is_object()) {
      throw api::ArgumentError(QStringLiteral("cursor"), QStringLiteral("趋势分页位置无效"));
    }
    query = Json::object();
    for (const char *key : kCursorKeys) {
      if (const Json *value = smartFind(*decoded, key)) query[key] = *value;
    }
  } else {
    query = _window(sensorId, window);
    query["offset"] = 0;
    query["limit"] = kSeriesPageLimit;
  }
  SmartRequestOptions options;
  options.deviceId = deviceId;
  for (auto it = query.begin(); it != query.end(); ++it) {
    options.query.append({json::qstr(it.key()), json::textOf(it.value())});
  }
  const Json data = co_await _request(QStringLiteral("series"), options);

  // Stays an empty object if the reply has no row for this sensor, which gives a series without
  // points rather than an error.
  Json row = Json::object();
  for (const Json &candidate : smartRows(member(data, "series"))) {
    if (smartText(smartFind(candidate, "sensor_id")) == sensorId) {
      row = candidate;
      break;
    }
  }
  SmartSeries series;
  for (const Json &bucket : smartRows(member(row, "buckets"))) {
    const std::optional<QDateTime> time = smartEpoch(smartFind(bucket, "from"));
    // A bucket without a start time cannot be placed and is skipped. One without a selected value
    // is kept, so the gap stays visible in the series.
    if (!time) continue;
    series.points.append({*time, smartNumber(smartFind(smartMap(member(bucket, "values")), "selected"))});
  }
  const auto range = _seriesRange(deviceId, sensorId, row);
  // The next page must lie beyond this one and within the cap: a repeated or runaway offset ends
  // the series instead of paging for ever.
  const std::optional<qint64> offset = integralNumber(smartFind(query, "offset"));
  const std::optional<qint64> nextOffset = integralNumber(smartFind(data, "next_offset"));
  // From offset 0 a next_offset of 200 is followed if the cap allows it, while 0 again is not.
  // Without a current offset, -1 stands in, so that 0 is acceptable.
  if (nextOffset && *nextOffset > offset.value_or(-1) && *nextOffset <= kMaxSeriesOffset) {
    Json next = query;
    next["offset"] = *nextOffset;
    series.nextCursor = json::dumpCompactText(next);
  }
  series.unit = smartTextOr(row, "unit");
  series.confidence = QStringLiteral("趋势估计，供人工判断");
  if (range) {
    series.rangeMin = range->first;
    series.rangeMax = range->second;
    series.rangeLabel = _seriesRangeLabel(deviceId, row);
  }
  series.from = smartEpoch(smartFind(query, "from"));
  series.to = smartEpoch(smartFind(query, "to"));
  co_return series;
}

QCoro::Task<SmartSeries> SmartDeviceService::forecast(QString deviceId, QString sensorId, QString window,
                                                      QStringList sensorIds) {
  Json body = _window(sensorId, window);
  Json ids = Json::array();
  for (const QString &id : sensorIds) ids.push_back(json::str(id));
  body["sensor_ids"] = ids;
  // The horizon is six steps: 60 seconds for "1h", 360 for the default window and 3600 for "7d".
  body["horizon"] = body["step"].get<qint64>() * 6;
  SmartRequestOptions options;
  options.method = "POST";
  options.deviceId = deviceId;
  options.body = body;
  const Json data = co_await _request(QStringLiteral("forecast"), options);

  SmartSeries series;
  const Json *replyStatus = smartFind(data, "status");
  const bool ok = replyStatus && replyStatus->is_string() && replyStatus->get<std::string>() == "ok";
  // Points are taken only from an "ok" reply. The explanation, unit and range below are still
  // filled in otherwise, and status then carries the reason.
  if (ok) {
    for (const Json &point : smartRows(member(data, "points"))) {
      const std::optional<QDateTime> time = smartEpoch(smartFind(point, "from"));
      if (!time) continue;
      series.points.append({*time, smartNumber(smartFind(point, "value"))});
    }
  }
  const QString unit = smartTextOr(data, "target_unit");
  QStringList lines{QStringLiteral("预测值为未来时段的平均值。")};
  int compared = 0;
  int better = 0;
  for (const Json &horizon : smartRows(member(smartMap(member(data, "validation")), "per_horizon"))) {
    const QString seconds = smartTextOr(horizon, "horizon");
    lines << QStringLiteral("未来") + seconds + QStringLiteral("秒：训练") + smartTextOr(horizon, "train_samples") +
                 QStringLiteral("个样本，留出验证") + smartTextOr(horizon, "holdout_samples") + QStringLiteral("个样本。");
    const Json *mae = smartFind(horizon, "mae");
    const Json *persistence = smartFind(horizon, "persistence_mae");
    if (isFiniteNumber(mae)) {
      QString line = QStringLiteral("未来") + seconds + QStringLiteral("秒：历史留出误差 ") +
                     QString::number(mae->get<double>(), 'f', 2) + u' ' + unit;
      if (isFiniteNumber(persistence)) {
        line += QStringLiteral("，保持当前值的误差 ") + QString::number(persistence->get<double>(), 'f', 2);
      }
      lines << line;
    }
    // Only horizons with both errors count as a comparison. The error of simply keeping the
    // present value is the yardstick, and a tie is not better.
    if (isFiniteNumber(mae) && isFiniteNumber(persistence)) {
      ++compared;
      if (mae->get<double>() < persistence->get<double>()) ++better;
    }
  }
  const Json *warnings = smartFind(data, "warnings");
  if (warnings && warnings->is_array() && !warnings->empty()) lines << QStringLiteral("样本存在工况或模型限制，请谨慎参考。");
  series.explanation = lines.join(u'\n');
  // Without a comparison the confidence is left open. With errors 0.4 against 0.5 and 0.9 against
  // 0.6, compared is 2 and better is 1, and one better horizon is enough for the normal wording.
  series.confidence = compared == 0  ? QStringLiteral("验证结果待补充")
                      : better == 0 ? QStringLiteral("当前参考性较低")
                                    : QStringLiteral("趋势估计，供人工判断");

  Json sensorRow = Json::object();
  for (const Json &candidate : smartRows(member(data, "sensors"))) {
    if (smartText(smartFind(candidate, "sensor_id")) == sensorId) {
      sensorRow = candidate;
      break;
    }
  }
  const Json *targetUnit = smartFind(data, "target_unit");
  const Json *rowUnit = smartFind(sensorRow, "unit");
  // Two absent units count as equal and one absent unit as different. The range belongs to the
  // sensor's unit, so it is attached only when the forecast uses the same one.
  const bool sameUnit = (!targetUnit || !rowUnit) ? (!targetUnit && !rowUnit) : *targetUnit == *rowUnit;
  if (sameUnit) {
    if (const auto range = _seriesRange(deviceId, sensorId, sensorRow)) {
      series.rangeMin = range->first;
      series.rangeMax = range->second;
      series.rangeLabel = _seriesRangeLabel(deviceId, sensorRow);
    }
  }
  series.status = ok ? QStringLiteral("ok") : smartTextOr(data, "reason", QStringLiteral("unavailable"));
  series.unit = unit;
  co_return series;
}

}  // namespace veltro::devices
