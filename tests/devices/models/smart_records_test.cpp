// The smart device records: lenient readers, output snapshot validation and ordering, measurement
// texts, node actions, receipts and calibrated ranges.

#include "devices/models/smart_device.h"
#include "devices/models/smart_json.h"
#include "outcome.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::devices;
using ordered_json = nlohmann::ordered_json;

namespace {

// This is the same instant as the 1777636800 in validSnapshot. The tests hand the current time to
// the records as an argument, so results do not depend on the clock of the machine.
const QDateTime kNoon(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);

// A snapshot that meets the rules, from which the tests below change one thing at a time. It has
// four relays and four analog outputs; an output may be null, meaning its value is not known.
ordered_json validSnapshot() {
  return ordered_json::parse(R"({"boot_id": "0123456789abcdef", "uptime_ms": 1000, "relay_state": [true, false, false, true],
    "nominal_ao_mv": [0, null, 10000, 2500], "ao_clamped": false, "terminal_voltage_measured": false,
    "quality": "ok", "sampled_at": 1777636800})");
}

SmartOutputState snapshot(const QString &boot, qint64 uptime, const QString &quality = QStringLiteral("ok"),
                          std::optional<QDateTime> sampledAt = kNoon) {
  SmartOutputState state;
  state.bootId = boot;
  state.uptimeMs = uptime;
  state.quality = quality;
  // Just a snapshot of quality "ok" carries a sample time; for others the argument is dropped,
  // even the default one. This keeps the built states in line with what smartOutputState accepts.
  state.sampledAt = quality == u"ok" ? sampledAt : std::nullopt;
  return state;
}

// The failure of a builder call, as the tests of the service see it.
template <typename F>
test::Failure failureOf(F call) {
  // The catch takes whatever is thrown and hands it on as an exception_ptr, so that
  // test::failureOf can sort out the type and the tests can compare plain fields.
  try {
    call();
  } catch (...) {
    return test::failureOf(std::current_exception());
  }
  // A call that throws nothing gives the type "none". A test that expects a failure then reports a
  // mismatch of texts.
  return {QStringLiteral("none"), {}, 0, std::nullopt, {}, std::nullopt};
}

}  // namespace

class SmartRecordsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void smartNumberReadsNumbersAndDecimalText_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("present");
    QTest::addColumn<double>("expected");
    QTest::newRow("text") << R"("12.5")" << true << 12.5;
    QTest::newRow("blanks and exponent") << R"("  -1.5e2 ")" << true << -150.0;
    QTest::newRow("integer") << "7" << true << 7.0;
    // A flag is not read as 1 or 0, so a boolean in the place of a reading counts as no number.
    QTest::newRow("flag") << "true" << false << 0.0;
    QTest::newRow("NaN text") << R"("NaN")" << false << 0.0;
    // 1e400 is beyond the largest double, about 1.8e308. It has to come back as no number, not as
    // infinity.
    QTest::newRow("overflowing text") << R"("1e400")" << false << 0.0;
    // C's strtod would read this as 16, but the reader takes decimal text alone.
    QTest::newRow("hex text") << R"("0x10")" << false << 0.0;
    QTest::newRow("null") << "null" << false << 0.0;
    QTest::newRow("empty text") << R"("")" << false << 0.0;
  }
  void smartNumberReadsNumbersAndDecimalText() {
    QFETCH(QString, json);
    QFETCH(bool, present);
    QFETCH(double, expected);
    const auto number = smartNumber(ordered_json::parse(json.toStdString()));
    QCOMPARE(number.has_value(), present);
    if (present) QCOMPARE(*number, expected);
  }

  // The input is in seconds, as a number or a text. Halves of a millisecond round away from zero:
  // 0.0005 s is 0.5 ms and gives 1, and -0.0005 s gives -1.
  void smartEpochRoundsToMilliseconds() {
    QCOMPARE(smartEpoch(ordered_json("12.25"))->toMSecsSinceEpoch(), 12250);
    QCOMPARE(smartEpoch(ordered_json(0.0005))->toMSecsSinceEpoch(), 1);
    QCOMPARE(smartEpoch(ordered_json(-0.0005))->toMSecsSinceEpoch(), -1);
    QVERIFY(!smartEpoch(ordered_json("x")));
    // A text that is no number gives an empty result, while a number too far out throws: 9e12 s
    // would be 9e15 ms. Callers have to be ready for both.
    QCOMPARE(failureOf([] { (void)smartEpoch(ordered_json(9e12)); }).type, QStringLiteral("std::exception"));
  }

  // Rows that are no objects are skipped, and a value that is no list gives no rows. smartMap
  // likewise answers a list with an object, so lookups by key can go on.
  void smartRowsKeepsObjectsOnly() {
    QCOMPARE(smartRows(ordered_json::parse(R"([{"a": 1}, 3, "x", {"b": 2}])")).size(), size_t(2));
    QVERIFY(smartRows(ordered_json::parse(R"({"a": 1})")).empty());
    QVERIFY(smartMap(ordered_json::array()).is_object());
  }

  void validSnapshotIsRead() {
    const ordered_json value = validSnapshot();
    const auto state = smartOutputState(&value);
    QVERIFY(state);
    QCOMPARE(state->bootId, QStringLiteral("0123456789abcdef"));
    QCOMPARE(state->sampledAt->toSecsSinceEpoch(), 1777636800);
    // Relay flags read as 1.0 and 0.0, so that relays and analog outputs share one numeric type.
    // The number in the id counts from 1: ao4 is the fourth entry, 2500.
    QCOMPARE(state->value("relay1"), std::optional<double>(1.0));
    QCOMPARE(state->value("relay2"), std::optional<double>(0.0));
    QCOMPARE(state->value("ao2"), std::optional<double>());
    QCOMPARE(state->value("ao4"), std::optional<double>(2500.0));
    // Ids outside 1 to 4, without a number, or of a kind the snapshot does not hold give no value
    // and no error. The id is passed as the message, so a failure names it.
    for (const char *id : {"relay0", "relay5", "ao", "vfd", "relayx"}) QVERIFY2(!state->value(id), id);
    const ordered_json null;
    // A missing snapshot, as a JSON null or a null pointer, is no failure: the result is empty. A
    // snapshot that is there but malformed throws instead.
    QVERIFY(!smartOutputState(&null));
    QVERIFY(!smartOutputState(nullptr));
  }

  void invalidSnapshotFailsTheRead_data() {
    QTest::addColumn<QString>("patch");
    // 4294967296 is 2^32, one more than a 32-bit counter can hold. The order of snapshots below
    // relies on this range.
    QTest::newRow("uptime above 32 bits") << R"({"uptime_ms": 4294967296})";
    QTest::newRow("fractional uptime") << R"({"uptime_ms": 1.5})";
    QTest::newRow("three relays") << R"({"relay_state": [true, false, true]})";
    QTest::newRow("relay not a flag") << R"({"relay_state": [true, false, 1, true]})";
    QTest::newRow("ao above 10000") << R"({"nominal_ao_mv": [0, 0, 10001, 0]})";
    QTest::newRow("terminal voltage measured") << R"({"terminal_voltage_measured": true})";
    // Null in a patch takes the key out, so this row tests a missing flag; the row before tests a
    // true one. The snapshot is accepted when the flag is present and false.
    QTest::newRow("terminal voltage absent") << R"({"terminal_voltage_measured": null})";
    QTest::newRow("ok sampled at 0") << R"({"sampled_at": 0})";
    // The sampled_at of the base snapshot is still there, and a snapshot with an unverified clock
    // must not carry a time.
    QTest::newRow("unverified with a time") << R"({"quality": "clock_unverified"})";
    QTest::newRow("upper-case boot id") << R"({"boot_id": "0123456789ABCDEF"})";
    QTest::newRow("short boot id") << R"({"boot_id": "0123"})";
    QTest::newRow("clamp flag missing") << R"({"ao_clamped": "no"})";
  }
  void invalidSnapshotFailsTheRead() {
    QFETCH(QString, patch);
    ordered_json value = validSnapshot();
    const ordered_json changes = ordered_json::parse(patch.toStdString());
    // The patch is merged key by key over the valid snapshot, so a failure comes from the one
    // changed field and not from something else that is missing.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
      if (it->is_null()) {
        value.erase(it.key());
      } else {
        value[it.key()] = *it;
      }
    }
    // Whichever field is wrong, the type, message and code are the same, so callers cannot tell
    // from them which rule was broken.
    const test::Failure failure = failureOf([&] { (void)smartOutputState(&value); });
    QCOMPARE(failure.type, QStringLiteral("ApiException"));
    QCOMPARE(failure.message, QStringLiteral("设备输出快照格式无效"));
    QCOMPARE(failure.code, 0);
    const ordered_json notAnObject = "x";
    QCOMPARE(failureOf([&] { (void)smartOutputState(&notAnObject); }).message, QStringLiteral("设备输出快照格式无效"));
  }

  // The counterpart of the failing row "unverified with a time": once sampled_at is gone, the same
  // quality is valid, and the state has no sample time.
  void unverifiedSnapshotWithoutTimeIsValid() {
    ordered_json value = validSnapshot();
    value["quality"] = "clock_unverified";
    value.erase("sampled_at");
    const auto state = smartOutputState(&value);
    QVERIFY(state);
    QVERIFY(!state->sampledAt);
  }

  // Within one boot the uptimes are compared modulo 2^32, since the counter starts over after
  // about 49.7 days. A snapshot is newer when the forward distance from the other one is above 0
  // and below half the range.
  void snapshotOrderSurvivesUptimeWrap_data() {
    QTest::addColumn<qint64>("thisUptime");
    QTest::addColumn<qint64>("otherUptime");
    QTest::addColumn<QString>("otherQuality");
    QTest::addColumn<bool>("newer");
    const qint64 wrap = qint64(1) << 32;
    // From 2^32 - 296 to 500 is 296 + 500 = 796 ms forward across the wrap, so the smaller number
    // is the newer one.
    QTest::newRow("wrapped forward") << qint64(500) << wrap - 296 << "ok" << true;
    QTest::newRow("wrapped backward") << wrap - 296 << qint64(500) << "ok" << false;
    QTest::newRow("plain forward") << qint64(2000) << qint64(1000) << "ok" << true;
    QTest::newRow("equal against ok") << qint64(1000) << qint64(1000) << "ok" << false;
    // At equal uptimes a verified snapshot still replaces an unverified one, which brings in the
    // sample time the other lacks.
    QTest::newRow("equal against unverified") << qint64(1000) << qint64(1000) << "clock_unverified" << true;
    // At exactly 2^31 forward and backward are equally far, and the tie is settled as not newer.
    QTest::newRow("half the range") << (qint64(1) << 31) << qint64(0) << "ok" << false;
  }
  void snapshotOrderSurvivesUptimeWrap() {
    QFETCH(qint64, thisUptime);
    QFETCH(qint64, otherUptime);
    QFETCH(QString, otherQuality);
    QFETCH(bool, newer);
    // Both sides have the same boot id, so that the uptime decides and not the sample time.
    const SmartOutputState self = snapshot("aaaaaaaaaaaaaaaa", thisUptime);
    const SmartOutputState other = snapshot("aaaaaaaaaaaaaaaa", otherUptime, otherQuality);
    QCOMPARE(self.isNewerThan(other), newer);
  }

  // A different boot id means another run of the counter, so uptimes say nothing: 1 beats 99999
  // here because its sample is one second later. Without a time on both sides the verified
  // snapshot wins, and a snapshot of either quality beats having none.
  void snapshotOrderAcrossBoots() {
    const SmartOutputState later = snapshot("aaaaaaaaaaaaaaaa", 1, "ok", kNoon.addSecs(1));
    const SmartOutputState earlier = snapshot("bbbbbbbbbbbbbbbb", 99999, "ok", kNoon);
    QVERIFY(later.isNewerThan(earlier));
    QVERIFY(!earlier.isNewerThan(later));
    QVERIFY(later.isNewerThan(snapshot("bbbbbbbbbbbbbbbb", 5, "clock_unverified")));
    QVERIFY(!snapshot("cccccccccccccccc", 5, "clock_unverified").isNewerThan(earlier));
    QVERIFY(snapshot("cccccccccccccccc", 5, "clock_unverified").isNewerThan(std::nullopt));
  }

  // The rows follow the order of the checks, and the first that applies gives the label. The first
  // row has quality "good" and a fresh window but no value, and still reads as missing. A reading
  // without freshUntil is not taken as fresh: it gets a label of its own.
  void qualityLabelFollowsItsOrder_data() {
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<bool>("received");
    QTest::addColumn<int>("freshSeconds");  // 0: no freshUntil; negative: already past
    QTest::addColumn<QString>("label");
    QTest::newRow("no value") << false << "good" << true << 10 << "缺测";
    QTest::newRow("missing") << true << "missing" << true << 10 << "缺测";
    QTest::newRow("out of range") << true << "out_of_range" << true << 10 << "超出量程";
    QTest::newRow("invalid") << true << "invalid" << true << 10 << "数据无效";
    QTest::newRow("no receipt time") << true << "good" << false << 10 << "上报时间缺失";
    QTest::newRow("stale") << true << "stale" << true << 10 << "数据已过期";
    QTest::newRow("window over") << true << "good" << true << -1 << "数据已过期";
    QTest::newRow("usable") << true << "good" << true << 10 << "";
    QTest::newRow("freshness unknown") << true << "good" << true << 0 << "新鲜度未确认";
  }
  void qualityLabelFollowsItsOrder() {
    QFETCH(bool, hasValue);
    QFETCH(QString, quality);
    QFETCH(bool, received);
    QFETCH(int, freshSeconds);
    QFETCH(QString, label);
    SmartMeasurement m;
    if (hasValue) m.value = 1.0;
    m.quality = quality;
    if (received) m.receivedAt = kNoon;
    if (freshSeconds != 0) m.freshUntil = kNoon.addSecs(freshSeconds);
    QCOMPARE(m.qualityLabel(kNoon), label);
    // An empty label and usable are one and the same condition, so a new label also makes its
    // readings unusable.
    QCOMPARE(m.usable(kNoon), label.isEmpty());
  }

  void usableForRuleNeedsItsSourceAndAge() {
    SmartMeasurement m;
    m.value = 1.0;
    m.raw = 4.0;
    m.calibratedValue = 2.0;
    m.calibratedQuality = QStringLiteral("missing");
    m.quality = QStringLiteral("good");
    m.receivedAt = kNoon;
    m.freshUntil = kNoon.addSecs(30);
    // The age was 4 s when the record was read at noon, and it grows from there with the time
    // passed in.
    m.ageSec = 4.0;
    m.readAt = kNoon;
    QVERIFY(m.usableForRule(10.0, "value", kNoon.addSecs(5)));
    // At six seconds past noon the age is 4 + 6 = 10 s, which just meets the limit; one
    // millisecond later, in the next line, it is over.
    QVERIFY(m.usableForRule(10.0, "raw", kNoon.addSecs(6)));
    QVERIFY(!m.usableForRule(10.0, "raw", kNoon.addMSecs(6001)));
    // The calibrated value has a quality of its own. While that is "missing" the source is
    // refused, although the plain quality is good; the change to "ok" below lets it through.
    QVERIFY(!m.usableForRule(10.0, "calibrated_value", kNoon));
    m.calibratedQuality = QStringLiteral("ok");
    QVERIFY(m.usableForRule(10.0, "calibrated_value", kNoon));
    QVERIFY(!m.usableForRule(10.0, "other", kNoon));
    QVERIFY(!m.usableForRule(std::nullopt, "value", kNoon));
    // The limit of 100 s would allow the age of 34 s, but freshUntil is reached at this very
    // moment, and the window does not include its end.
    QVERIFY(!m.usableForRule(100.0, "value", kNoon.addSecs(30)));
  }

  void nodeActions() {
    SmartNode relay = SmartNode::fromJson(ordered_json::parse(R"({"node_id": "relay2", "kind": "relay"})"), "d1");
    // The JSON has no name and no measurement: the name falls back to the node id, the measurement
    // to "value".
    QCOMPARE(relay.name, QStringLiteral("relay2"));
    QCOMPARE(relay.measurement, QStringLiteral("value"));
    // The relay's number is not a field of its own but is read from the end of the node id,
    // "relay2" giving 2.
    QCOMPARE(relay.action(true), ordered_json::parse(R"({"type": "relay", "relay_index": 2, "target_state": true})"));
    SmartNode ao = SmartNode::fromJson(ordered_json::parse(R"({"node_id": "ao1", "kind": "ao", "revision": 3})"), "d1");
    QCOMPARE(ao.revision, 3);
    // The millivolts are rounded to a whole number, 2499.5 to 2500, and the flag leaves no trace
    // in an analog action.
    QCOMPARE(ao.action(false, 2499.5), ordered_json::parse(R"({"type": "ao", "channel": 1, "millivolts": 2500})"));
    // An analog output cannot be driven by the flag alone: without millivolts the call throws.
    QCOMPARE(failureOf([&] { (void)ao.action(false); }).type, QStringLiteral("ArgumentError"));
    SmartNode vfd = SmartNode::fromJson(ordered_json::parse(R"({"node_id": "vfd", "kind": "vfd"})"), "d1");
    QCOMPARE(vfd.action(false), ordered_json::parse(R"({"type": "vfd", "operation": "stop"})"));
    QVERIFY(vfd.isOutput());
    SmartNode sensor = SmartNode::fromJson(ordered_json::parse(R"({"node_id": "s1", "kind": "temperature"})"), "d1");
    QVERIFY(!sensor.isOutput());
    QCOMPARE(failureOf([&] { (void)sensor.action(true); }).message, QStringLiteral("此节点没有输出动作"));
    SmartNode broken = SmartNode::fromJson(ordered_json::parse(R"({"node_id": "relayX", "kind": "relay"})"), "d1");
    // The record itself can be read, since the id is taken as it is; the missing number comes to
    // light when an action is built from it.
    QCOMPARE(failureOf([&] { (void)broken.action(true); }).type, QStringLiteral("ApiTypeError"));
    // The revision has to be a JSON number. A text such as "3" is not converted here, unlike in
    // smartNumber.
    QCOMPARE(failureOf([] { (void)SmartNode::fromJson(ordered_json::parse(R"({"revision": "3"})"), "d1"); }).type,
             QStringLiteral("ApiTypeError"));
  }

  // The title comes from the command type, the detail from the payload and the label from the
  // status. Pending holds for "pending" and "delivered", while the end states and an unknown
  // status are not waited for. Without a payload the detail stays empty.
  void receiptTexts_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("pending");
    QTest::newRow("relay on") << R"({"command_type": "relay.command.v1", "status": "pending", "payload": {"relay_index": 2, "target_state": true}})"
                              << "继电器操作" << "继电器 2 · 接通" << "已排队，等待设备回执" << true;
    // Without a target state the detail stops at the relay's number and does not guess on or off.
    QTest::newRow("relay without target") << R"({"command_type": "relay.command.v1", "status": "delivered", "payload": {"relay_index": 3}})"
                                          << "继电器操作" << "继电器 3" << "已送达，等待执行回执" << true;
    QTest::newRow("analog") << R"({"command_type": "ao.command.v1", "status": "acked", "payload": {"channel": 1, "millivolts": 2500}})"
                            << "模拟量输出" << "模拟量 1 · 2500 mV" << "设备已回执" << false;
    // The status is the same "acked" as above; the source inside the ack's result payload is what
    // turns the label into the one for a demonstration.
    QTest::newRow("simulated ack") << R"({"command_type": "ao.command.v1", "status": "acked", "ack": {"result_payload": {"source": "simulated"}}})"
                                   << "模拟量输出" << "" << "演示已回执" << false;
    QTest::newRow("drive") << R"({"command_type": "rs485.tx.v1", "status": "failed"})" << "变频器操作" << "" << "执行失败" << false;
    QTest::newRow("sample") << R"({"command_type": "sensor.sample.v1", "status": "expired"})" << "传感器采样" << "" << "命令已过期" << false;
    QTest::newRow("other") << R"({"status": "weird"})" << "设备操作" << "" << "状态待确认" << false;
  }
  void receiptTexts() {
    QFETCH(QString, command);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(QString, label);
    QFETCH(bool, pending);
    const SmartReceipt receipt = smartReceipt(ordered_json::parse(command.toStdString()));
    QCOMPARE(receipt.title, title);
    QCOMPARE(receipt.detail, detail);
    QCOMPARE(receipt.label(), label);
    QCOMPARE(receipt.pending(), pending);
  }

  // The range is what the calibration makes of raw_min and raw_max. Where that cannot be worked
  // out there is no range, and the 0.0 columns of those rows are fillers.
  void measurementRange_data() {
    QTest::addColumn<QString>("measurement");
    QTest::addColumn<bool>("present");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    // The %1 is the raw value of the last point, filled in by arg() so that two rows can share the
    // text.
    const char *piecewise = R"({"unit": "mA", "calibration": {"unit": "mA", "raw_min": 4, "raw_max": 20, "mapping": "piecewise",
        "points": [{"raw": 4, "value": 0}, {"raw": 12, "value": 5}, {"raw": %1, "value": 10}]}})";
    QTest::newRow("piecewise") << QString::fromUtf8(piecewise).arg(20) << true << 0.0 << 10.0;
    // The points end at 19 while raw_max is 20, so the stretch from 19 to 20 has no mapping and
    // the whole range is refused.
    QTest::newRow("piecewise short of raw max") << QString::fromUtf8(piecewise).arg(19) << false << 0.0 << 0.0;
    // A falling curve maps raw 4 to 10 and raw 20 to 0; the result is still ordered as low and
    // high.
    QTest::newRow("piecewise decreasing") << R"({"calibration": {"raw_min": 4, "raw_max": 20, "mapping": "piecewise",
        "points": [{"raw": 4, "value": 10}, {"raw": 12, "value": 5}, {"raw": 20, "value": 0}]}})" << true << 0.0 << 10.0;
    // The lower bound is the text "2", which is read as a number.
    QTest::newRow("linear") << R"({"unit": "m", "calibration": {"unit": "m", "raw_min": 0, "raw_max": 1, "mapping": "linear", "value_min": "2", "value_max": 8}})"
                            << true << 2.0 << 8.0;
    // With no mapping named, gain and offset apply: 4 x 0.5 - 2 = 0 and 20 x 0.5 - 2 = 8.
    QTest::newRow("gain and offset") << R"({"calibration": {"raw_min": 4, "raw_max": 20, "gain": 0.5, "offset": -2}})" << true << 0.0 << 8.0;
    // The calibration gives volts while the measurement is in mA, so its bounds would not fit the
    // values shown.
    QTest::newRow("units differ") << R"({"unit": "mA", "calibration": {"unit": "V", "raw_min": 0, "raw_max": 1, "mapping": "linear", "value_min": 0, "value_max": 1}})"
                                  << false << 0.0 << 0.0;
    QTest::newRow("unknown mapping") << R"({"calibration": {"raw_min": 0, "raw_max": 1, "mapping": "cubic"}})" << false << 0.0 << 0.0;
    // Equal bounds leave a span of 0, which gives a scale nothing to divide by.
    QTest::newRow("empty range") << R"({"calibration": {"raw_min": 0, "raw_max": 1, "mapping": "linear", "value_min": 3, "value_max": 3}})"
                                 << false << 0.0 << 0.0;
    QTest::newRow("raw bounds reversed") << R"({"calibration": {"raw_min": 2, "raw_max": 1, "gain": 1, "offset": 0}})" << false << 0.0 << 0.0;
  }
  void measurementRange() {
    QFETCH(QString, measurement);
    QFETCH(bool, present);
    QFETCH(double, low);
    QFETCH(double, high);
    const auto range = smartMeasurementRange(ordered_json::parse(measurement.toStdString()));
    QCOMPARE(range.has_value(), present);
    if (present) {
      QCOMPARE(range->first, low);
      QCOMPARE(range->second, high);
    }
  }
};

VELTRO_TEST_MAIN(SmartRecordsTest)
#include "smart_records_test.moc"
