/*
 * Words scene rules, their commands and point readings as short Chinese texts for display. Command
 * texts come together in sceneReceiptText, which sceneResultLabel uses for each command of one
 * action result, while sceneResultSummary counts over the results of a whole rule. Two number
 * formats exist side by side: sceneValueText keeps a JSON number's full value, and sceneNumberText
 * shortens a reading. Missing members turn into empty text, a default or a "not confirmed"
 * wording.
 */
#include "devices/models/smart_scene_texts.h"

#include "devices/models/smart_device.h"
#include "devices/models/smart_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

namespace {

// Absent and non-object members both come back as an empty object, so callers need only test
// empty().
Json mapOf(const Json &object, std::string_view key) {
  const Json *value = smartFind(object, key);
  return value ? smartMap(*value) : Json::object();
}

// Decides whether a fault member says anything: null, "" and false do not, while any other value
// does, the number 0 included.
bool isSet(const Json *value) {
  if (!value || value->is_null()) return false;
  if (value->is_string()) return !value->get_ref<const std::string &>().empty();
  if (value->is_boolean()) return value->get<bool>();
  return true;
}

// The device's acknowledgement itself can mark a command as simulated, through ack →
// result_payload → source.
bool simulatedAck(const Json &command) {
  const Json result = mapOf(mapOf(command, "ack"), "result_payload");
  return smartTextOr(result, "source") == u"simulated";
}

QString statusOf(const Json &command) { return smartTextOr(command, "status"); }

}  // namespace

QString sceneValueText(const Json *value) {
  if (!value || value->is_null()) return {};
  // Integers are dumped directly, because a detour through double would lose digits beyond 2^53.
  if (value->is_number_integer() || value->is_number_unsigned()) return QString::fromStdString(value->dump());
  if (value->is_number_float()) {
    const double number = value->get<double>();
    if (!std::isfinite(number)) return {};
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    // Keeps a float recognisable as one: to_chars writes 5.0 as "5", which becomes "5.0" again.
    // Text with an exponent is left alone, as ".0" after it would be no number.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'E')) text += QStringLiteral(".0");
    return text;
  }
  return smartText(value).value_or(QString());
}

// Relay 2 with target_state true reads "继电器 2 · 接通". Only the JSON value true counts as on, and
// for a "vfd" only the operation "run" counts as a start.
QString sceneActionLabel(const Json &action) {
  const QString type = smartTextOr(action, "type");
  if (type == u"relay") {
    return QStringLiteral("继电器 ") + sceneValueText(smartFind(action, "relay_index")) + QStringLiteral(" · ") +
           (smartIsTrue(action, "target_state") ? QStringLiteral("接通") : QStringLiteral("断开"));
  }
  if (type == u"ao") {
    return QStringLiteral("模拟量 ") + sceneValueText(smartFind(action, "channel")) + QStringLiteral(" · 设为 ") +
           sceneValueText(smartFind(action, "millivolts")) + QStringLiteral(" mV");
  }
  if (type == u"vfd") {
    return QStringLiteral("变频器 · ") +
           (smartTextOr(action, "operation") == u"run" ? QStringLiteral("启动") : kit::texts::stop());
  }
  return QStringLiteral("动作待确认");
}

// Builds ids such as "relay2" or "ao1" from the type and its index. Types other than these two
// share the id "vfd", without an index.
QString sceneActionNodeId(const Json &action) {
  const QString type = smartTextOr(action, "type");
  if (type == u"relay") return QStringLiteral("relay") + sceneValueText(smartFind(action, "relay_index"));
  if (type == u"ao") return QStringLiteral("ao") + sceneValueText(smartFind(action, "channel"));
  return QStringLiteral("vfd");
}

// A command without a status is given "unknown" before the receipt words it. Either the caller's
// flag or the command's own acknowledgement is enough to mark it simulated.
QString sceneReceiptText(const Json &command, bool simulated) {
  SmartReceipt receipt;
  const QString status = statusOf(command);
  receipt.status = status.isEmpty() ? QStringLiteral("unknown") : status;
  receipt.simulated = simulated || simulatedAck(command);
  return receipt.label();
}

QString sceneResultLabel(const Json &result, bool simulated) {
  const Json activation = mapOf(result, "activation_command");
  const Json recovery = mapOf(result, "recovery_command");
  const bool unsafe = smartIsTrue(result, "unsafe");
  const bool fault = isSet(smartFind(result, "last_fault"));
  const Json *pendingValue = smartFind(result, "pending");
  // With neither an activation nor a recovery command, the result is described by a single
  // command: the pending one if it is non-null, else the last one.
  if (activation.empty() && recovery.empty()) {
    const Json current = pendingValue && !pendingValue->is_null() ? smartMap(*pendingValue) : mapOf(result, "last_command");
    QString text;
    if (current.empty() && fault) {
      // A fault without any command to show is worded like a failed command, by way of a made-up
      // one that holds only that status.
      text = sceneReceiptText(Json{{"status", "failed"}}, simulated);
    } else {
      text = current.empty() ? QStringLiteral("状态待确认") : sceneReceiptText(current, simulated);
      // Here the command's own status stays visible and the fault is appended, since the two can
      // differ.
      if (fault && !current.empty()) text += QStringLiteral("，动作异常");
    }
    if (unsafe) text += QStringLiteral("，恢复未确认");
    return text;
  }
  QStringList parts;
  if (!activation.empty()) parts << QStringLiteral("动作：") + sceneReceiptText(activation, simulated);
  if (!recovery.empty()) parts << QStringLiteral("恢复：") + sceneReceiptText(recovery, simulated);
  // Adds the command still under way after the activation and recovery parts, for example
  // "动作：…；恢复：…；当前：…".
  if (pendingValue && pendingValue->is_object()) parts << QStringLiteral("当前：") + sceneReceiptText(*pendingValue, simulated);
  if (unsafe) parts << QStringLiteral("恢复未确认");
  return parts.join(QStringLiteral("；"));
}

QList<SceneActionRow> sceneActionRows(const SmartRule &rule) {
  QList<SceneActionRow> rows;
  // The entries of "actions" take precedence, each with its own device id.
  const Json actions = smartRows(smartFind(rule.definition, "actions") ? *smartFind(rule.definition, "actions") : Json());
  for (const Json &row : actions) {
    rows.append({sceneValueText(smartFind(row, "device_id")), mapOf(row, "action"), mapOf(row, "restore_action")});
  }
  // Reached when "actions" is missing, empty or without objects. The single "action" names no
  // device of its own here, so the rule's device id is used.
  if (rows.isEmpty()) {
    if (const Json *single = smartFind(rule.definition, "action"); single && single->is_object()) {
      rows.append({rule.deviceId, *single, mapOf(rule.definition, "restore_action")});
    }
  }
  return rows;
}

QString sceneResultSummary(const SmartRule &rule) {
  int failed = 0;
  int unconfirmed = 0;
  for (const Json &row : smartRows(rule.actionResults)) {
    // Collects up to four commands of this result, leaving out empty ones, so that one status test
    // covers them all.
    QList<Json> commands;
    for (const char *key : {"activation_command", "recovery_command", "pending", "last_command"}) {
      const Json command = mapOf(row, key);
      if (!command.empty()) commands.append(command);
    }
    const auto anyStatus = [&commands](const std::function<bool(const QString &)> &test) {
      return std::any_of(commands.begin(), commands.end(), [&test](const Json &c) { return test(statusOf(c)); });
    };
    // The two counters are independent: a result with a failed activation that is also unsafe adds
    // one to each.
    if (isSet(smartFind(row, "last_fault")) ||
        anyStatus([](const QString &s) { return s == u"failed" || s == u"expired"; })) {
      ++failed;
    }
    const Json *pending = smartFind(row, "pending");
    // Any status other than the three final ones counts as open, and so does a command with no
    // status at all. A non-null "pending" counts whatever its status says.
    if (smartIsTrue(row, "unsafe") || (pending && !pending->is_null()) ||
        anyStatus([](const QString &s) { return s != u"acked" && s != u"failed" && s != u"expired"; })) {
      ++unconfirmed;
    }
  }
  // The total comes from the rule's definition, not from the results, so it is right even before
  // any result has arrived.
  QStringList parts{QStringLiteral("%1个动作").arg(sceneActionRows(rule).size())};
  if (failed > 0) parts << QStringLiteral("%1项失败").arg(failed);
  if (unconfirmed > 0) parts << QStringLiteral("%1项恢复或执行未确认").arg(unconfirmed);
  // The rule-wide fault is mentioned only when no single result was counted as failed, which
  // avoids reporting one failure twice.
  if (rule.lastFault && !rule.lastFault->isEmpty() && failed == 0) parts << QStringLiteral("场景异常，请查看详情");
  return parts.join(QStringLiteral(" · "));
}

QString sceneConditionSummary(const SmartRule &rule, const SceneNodeLookup &node) {
  // Without a definition there is nothing to compose from, so the summary stored when the rule was
  // read is used.
  if (!rule.definition.is_object() || rule.definition.empty()) return rule.summary;
  const QString sensorId = sceneValueText(smartFind(rule.definition, "sensor_id"));
  // The lookup may be an empty function, which must not be called. If it is empty or finds
  // nothing, the raw sensor id stands in for the name.
  const std::optional<SceneNodeName> sensor = node ? node(rule.deviceId, sensorId) : std::nullopt;
  const QString lower = sceneValueText(smartFind(rule.definition, "lower"));
  const QString upper = sceneValueText(smartFind(rule.definition, "upper"));
  const QString condition = smartTextOr(rule.definition, "condition");
  QString text;
  if (condition == u"above") {
    text = QStringLiteral("高于 ") + upper;
  } else if (condition == u"below") {
    text = QStringLiteral("低于 ") + lower;
  } else if (condition == u"outside") {
    text = QStringLiteral("位于 ") + lower + QStringLiteral("～") + upper + QStringLiteral(" 之外");
  } else {
    text = QStringLiteral("位于 ") + lower + QStringLiteral("～") + upper;
  }
  QString unit = sceneValueText(smartFind(rule.definition, "unit"));
  // The definition's unit wins; the sensor's unit only fills a gap.
  if (unit.isEmpty() && sensor) unit = sensor->unit;
  const Json *duration = smartFind(rule.definition, "duration_sec");
  const QString seconds = duration && !duration->is_null() ? sceneValueText(duration) : QStringLiteral("0");
  return (sensor ? sensor->name : sensorId) + u' ' + text + u' ' + unit + QStringLiteral(" · 持续 ") + seconds +
         QStringLiteral(" 秒");
}

// ---- scene maps ----

QString sceneNumberText(double v) {
  if (!std::isfinite(v)) return kit::texts::noData();
  const double a = std::abs(v);
  QString text;
  // Very small and very large readings switch to exponent form, where fixed digits would vanish or
  // run long. Zero is excluded, as it has no exponent worth showing.
  if (a != 0 && (a < 1e-4 || a >= 1e7)) {
    text = QString::number(v, 'e', 1);
    text.replace(QStringLiteral(".0e"), QStringLiteral("e"));
    // Qt writes two exponent digits ("1.2e+07"); the short form has none to spare.
    const qsizetype e = text.indexOf(u'e');
    // Skips the "e" and its sign, then strips leading zeros but keeps one digit: 12345678 goes
    // from "1.2e+07" to "1.2e+7", and 0.00005 ends as "5e-5".
    if (e >= 0 && e + 2 < text.size()) {
      QString digits = text.mid(e + 2);
      while (digits.size() > 1 && digits.startsWith(u'0')) digits.remove(0, 1);
      text = text.left(e + 2) + digits;
    }
    return text;
  }
  // Below 0.005 two decimals would round to 0.00, so smaller values take the other branch.
  if (a == 0 || a >= 0.005) {
    text = QString::number(v, 'f', 2);
  } else {
    // Two significant digits: the first one sits at 10^floor(log10 a).
    const int decimals = std::clamp(1 - int(std::floor(std::log10(a))), 0, 20);
    // For 0.0012 the logarithm's floor is -3, which gives 4 decimals and "0.0012".
    text = QString::number(v, 'f', decimals);
  }
  // Trimming stops at the point, so whole numbers keep their zeros: "100.00" becomes "100." and
  // then "100", while "23.50" becomes "23.5".
  if (text.contains(u'.')) {
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
  }
  // A zero that kept its minus sign is shown as a plain 0.
  if (text == u"-0") text = QStringLiteral("0");
  return text;
}

QString smartScenePointDisplay(const Json *node) {
  if (!node || !node->is_object()) return QStringLiteral("点位当前不可访问");
  const Json *value = smartFind(*node, "value");
  QString text;
  if (!value || value->is_null()) {
    text = kit::texts::noData();
  } else if (value->is_boolean()) {
    // Returns at once, so a switch state gets no unit.
    return value->get<bool>() ? QStringLiteral("接通") : QStringLiteral("断开");
  } else if (value->is_number()) {
    text = sceneNumberText(value->get<double>());
  } else {
    text = json::textOf(*value);
  }
  // Trimming removes the blank left over when the node has no unit.
  return (text + u' ' + smartTextOr(*node, "unit")).trimmed();
}

QString scenePointFreshness(const Json *node) {
  if (!node || !node->is_object()) return QStringLiteral("时效未确认");
  // The stale flag is tested before the quality, so a node marked "ok" with old telemetry still
  // reads as expired.
  if (smartIsTrue(*node, "telemetry_stale")) return QStringLiteral("数据已过期");
  const QString quality = smartTextOr(*node, "quality");
  if (quality == u"ok" || quality == u"good") return QStringLiteral("数据有效");
  if (quality == u"stale") return QStringLiteral("数据已过期");
  if (quality == u"missing") return QStringLiteral("缺测");
  return QStringLiteral("时效未确认");
}

QString sceneLocationLabel(const Json &value) {
  const Json location = smartMap(value);
  const std::optional<double> lng = smartNumber(smartFind(location, "lng"));
  const std::optional<double> lat = smartNumber(smartFind(location, "lat"));
  const QString system = smartTextOr(location, "coord_system");
  static const QStringList kSystems{QStringLiteral("WGS84"), QStringLiteral("CGCS2000"), QStringLiteral("GCJ-02"),
                                    QStringLiteral("BD09")};
  if (!lng || !lat || !std::isfinite(*lng) || !std::isfinite(*lat)) return {};
  // The limits themselves are allowed. Coordinates without a recognised system give no label,
  // since the numbers alone would not say which datum they use; the name must match exactly,
  // including case.
  if (std::abs(*lng) > 180 || std::abs(*lat) > 90 || !kSystems.contains(system)) return {};
  // Longitude comes first: 116.4 and 39.9 in WGS84 give "116.400000, 39.900000 · WGS84".
  return QString::number(*lng, 'f', 6) + QStringLiteral(", ") + QString::number(*lat, 'f', 6) + QStringLiteral(" · ") + system;
}

QString sceneAreaKind(const Json &area) {
  const QString type = smartTextOr(area, "type");
  if (type == u"production") return QStringLiteral("生产设施");
  if (type == u"treatment") return QStringLiteral("治理设施");
  if (type == u"office") return QStringLiteral("办公室");
  return QStringLiteral("自定义区域");
}

}  // namespace veltro::devices
