// The AI sensor device readers: status labels with their colours and icons, the strict list item,
// detail and chart readers, samples and run-state periods, and the chart time text.

#include "monitoring/models/ai_device_detail.h"
#include "monitoring/models/ai_device_detail_data.h"
#include "monitoring/models/ai_device_list_item.h"
#include "monitoring/models/monitoring_readers.h"
#include "test_main.h"
#include "monitoring/utils/chart_timestamp.h"

#include <ctime>

using namespace veltro;
using namespace veltro::monitoring;

// Lets the enum travel through addColumn and QFETCH. The macro specialises a Qt template and
// therefore stands outside any namespace.
Q_DECLARE_METATYPE(AiDeviceStatusIcon)

namespace {

Json doc(const char *text) { return json::parse(text); }

}  // namespace

// Qt Test calls initTestCase before the first test and cleanupTestCase after the last, so all of
// them run with the same time zone. The list item and detail readers throw on wrong types, the
// chart data reader skips some malformed parts, and the tests mark where each tolerates what.
class DeviceModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Pins local time so that no result depends on the zone of the machine. The old value must be
  // saved before it is overwritten, and tzset makes the C library take up the change.
  void initTestCase() {
    m_hadZone = qEnvironmentVariableIsSet("TZ");
    m_savedZone = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    tzset();
  }

  // A variable that was unset is removed again, because setting it to an empty text would not
  // restore the same environment.
  void cleanupTestCase() {
    if (m_hadZone) qputenv("TZ", m_savedZone);
    else qunsetenv("TZ");
    tzset();
  }

  // The raw status is turned into text, trimmed and matched without regard to case. A recognised
  // one gives a fixed label with its colour and icon; others keep their own text with the help
  // icon.
  void status_data() {
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("label");
    QTest::addColumn<quint32>("color");
    QTest::addColumn<AiDeviceStatusIcon>("icon");
    const auto row = [](const char *name, const char *item, const char16_t *label, quint32 color, AiDeviceStatusIcon icon) {
      QTest::newRow(name) << QByteArray(item) << QString::fromUtf16(label) << color << icon;
    };
    row("running with blanks", R"({"status":"  Running "})", u"正常", 0xFF1E8E3E, AiDeviceStatusIcon::checkCircle);
    row("number 1", R"({"status":1})", u"正常", 0xFF1E8E3E, AiDeviceStatusIcon::checkCircle);
    // True counts as running, but false further down is not the counterpart of 0 and stays the
    // plain text "false".
    row("boolean true", R"({"status":true})", u"正常", 0xFF1E8E3E, AiDeviceStatusIcon::checkCircle);
    row("number 0", R"({"status":0})", u"警告", 0xFFF9AB00, AiDeviceStatusIcon::warningTriangle);
    row("停机", R"({"status":"停机"})", u"警告", 0xFFF9AB00, AiDeviceStatusIcon::warningTriangle);
    row("alarm", R"({"status":"ALARM"})", u"故障", 0xFFD93025, AiDeviceStatusIcon::errorCircle);
    row("offline in capitals", R"({"status":"OFFLINE"})", u"停用", 0xFF6B7280, AiDeviceStatusIcon::pauseCircle);
    row("text 3", R"({"status":"3"})", u"3", 0xFF455A64, AiDeviceStatusIcon::helpCircle);
    row("boolean false", R"({"status":false})", u"false", 0xFF455A64, AiDeviceStatusIcon::helpCircle);
    // The text form decides: 1 matches and 1.0 does not.
    row("1.0 keeps its fraction", R"({"status":1.0})", u"1.0", 0xFF455A64, AiDeviceStatusIcon::helpCircle);
    // Case is ignored only for matching, so an unrecognised status is shown trimmed but otherwise
    // as sent.
    row("unknown case kept", R"({"status":" Calibrating "})", u"Calibrating", 0xFF455A64, AiDeviceStatusIcon::helpCircle);
    row("absent", R"({})", u"未知", 0xFF455A64, AiDeviceStatusIcon::helpCircle);
    row("null", R"({"status":null})", u"未知", 0xFF455A64, AiDeviceStatusIcon::helpCircle);
  }

  void status() {
    QFETCH(QByteArray, item);
    QFETCH(QString, label);
    QFETCH(quint32, color);
    QFETCH(AiDeviceStatusIcon, icon);
    const AiDeviceListItem device = AiDeviceListItem::fromJson(json::parse(item));
    QCOMPARE(device.status, label);
    QCOMPARE(device.statusColor(), color);
    QCOMPARE(device.statusIcon(), icon);
    QCOMPARE(normalizeAiDeviceStatus(label), label);  // a label normalises to itself
  }

  // Covers the alternative keys, such as latitude and lng, and the conversions allowed despite the
  // strict types.
  void listItemFields() {
    const AiDeviceListItem item = AiDeviceListItem::fromJson(doc(R"({
      "machine_id":"m1","sensor_id":"s2","device_location":12.50,"info":" 泵房 ","latitude":" 31.5 ",
      "lng":121.47,"coord_system":"  wgs84 ","latest_time":"2024-03-05 15:08:09","type":3,"yuzhi":1.5})"));
    QCOMPARE(item.key(), QStringLiteral("m1::s2"));
    QCOMPARE(item.name, QStringLiteral("未知设备"));
    // A number is accepted as location and written in its shortest form, so 12.50 loses its last
    // zero, while 1.0 at the end of this test keeps one decimal.
    QCOMPARE(item.location, QStringLiteral("12.5"));
    QCOMPARE(item.info, QStringLiteral("泵房"));
    QCOMPARE(item.remark, QString());
    // Coordinates may be text, with blanks around the number.
    QCOMPARE(item.lat, std::optional<double>(31.5));
    QCOMPARE(item.lng, std::optional<double>(121.47));
    QCOMPARE(item.coordSystem, QStringLiteral("WGS84"));
    QCOMPARE(item.latestTime, std::optional<QString>(QStringLiteral("2024-03-05 15:08:09")));

    // Coordinates that cannot be read become empty instead of throwing, and a null machine_id
    // gives an empty text although a numeric one is refused.
    const AiDeviceListItem bare = AiDeviceListItem::fromJson(doc(R"({"lat":"","lng":"东经","machine_id":null})"));
    QCOMPARE(bare.machineId, QString());
    QCOMPARE(bare.lat, std::nullopt);
    QCOMPARE(bare.lng, std::nullopt);
    QCOMPARE(bare.coordSystem, QStringLiteral("GCJ-02"));
    QCOMPARE(AiDeviceListItem::fromJson(doc(R"({"device_location":1.0})")).location, QStringLiteral("1.0"));
  }

  // Identifiers, names and times must be text and are not converted from numbers; thresholds and
  // raw values must be numbers and are not parsed from text.
  void listItemRefusesWrongTypes_data() {
    QTest::addColumn<QByteArray>("item");
    QTest::newRow("numeric machine id") << QByteArray(R"({"machine_id":7})");
    QTest::newRow("numeric sensor id") << QByteArray(R"({"sensor_id":7})");
    QTest::newRow("numeric name") << QByteArray(R"({"name":1})");
    QTest::newRow("numeric latest time") << QByteArray(R"({"latest_time":1700000000})");
    QTest::newRow("coord system as list") << QByteArray(R"({"coord_system":["GCJ-02"]})");
    // An integer field refuses even a whole number written with a fraction; the plain 3 in
    // listItemFields passes.
    QTest::newRow("type with fraction") << QByteArray(R"({"type":1.0})");
    QTest::newRow("threshold as text") << QByteArray(R"({"yuzhi":"5"})");
    QTest::newRow("raw value as text") << QByteArray(R"({"latest_value_raw":"5"})");
    QTest::newRow("fixed mode as bool") << QByteArray(R"({"fixed_mode":true})");
  }

  void listItemRefusesWrongTypes() {
    QFETCH(QByteArray, item);
    QVERIFY_THROWS_EXCEPTION(MonitoringTypeError, (void)AiDeviceListItem::fromJson(json::parse(item)));
  }

  // An unreadable time costs the sample only its time, never its value.
  void dataPoint_data() {
    QTest::addColumn<QByteArray>("point");
    QTest::addColumn<bool>("hasTime");
    QTest::addColumn<double>("value");
    QTest::newRow("utc") << QByteArray(R"({"time":"2024-03-05T07:08:09Z","value":2.5})") << true << 2.5;
    QTest::newRow("blank separator") << QByteArray(R"({"time":"2024-03-05 15:08:09","value":1})") << true << 1.0;
    QTest::newRow("not a date") << QByteArray(R"({"time":"yesterday","value":3})") << false << 3.0;
    // A number is not taken as an epoch time; it leaves the sample untimed.
    QTest::newRow("a number") << QByteArray(R"({"time":1709622489,"value":3})") << false << 3.0;
    QTest::newRow("absent time and value") << QByteArray(R"({})") << false << 0.0;
    // A date alone is enough for a time. Null reads as 0.0, just like a missing value.
    QTest::newRow("null value") << QByteArray(R"({"time":"2024-03-05","value":null})") << true << 0.0;
  }

  void dataPoint() {
    QFETCH(QByteArray, point);
    QFETCH(bool, hasTime);
    QFETCH(double, value);
    const DataPoint read = DataPoint::fromJson(json::parse(point));
    QCOMPARE(read.time.has_value(), hasTime);
    QCOMPARE(read.value, value);
  }

  void untimedSamplesStayOffCharts() {
    const AiDeviceDetail detail = AiDeviceDetail::fromJson(doc(R"({"averages_1h":[
      {"time":"2024-03-05T01:00:00Z","value":1},{"time":"garbage","value":99},{"time":"2024-03-05T02:00:00Z","value":2}]})"));
    QCOMPARE(detail.averages1h.size(), 3);  // the sample is kept
    // Filtering happens here and not in the reader: the garbage sample with value 99 goes and the
    // others keep their order.
    const QList<DataPoint> chart = timedDataPoints(detail.averages1h);
    QCOMPARE(chart.size(), 2);
    QCOMPARE(chart[0].value, 1.0);
    QCOMPARE(chart[1].value, 2.0);
    // Null is tolerated as a value but numeric text is not.
    QVERIFY_THROWS_EXCEPTION(MonitoringTypeError, (void)DataPoint::fromJson(doc(R"({"value":"1"})")));
  }

  // online and running are derived from state unless the record has its own flag, and label and
  // note likewise have defaults that explicit texts replace.
  void onOffRecord_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("ended");
    QTest::newRow("online stopped") << QByteArray(R"({"state":"online_stopped"})") << true << false
                                    << QStringLiteral("在线-停止") << QString() << false;
    QTest::newRow("online running") << QByteArray(R"({"state":"online_running","end_time":"2024-03-05T02:00:00Z"})")
                                    << true << true << QStringLiteral("在线-启动") << QString() << true;
    // Without a state the device counts as offline and stopped. first_boot supplies the note when
    // none is sent.
    QTest::newRow("absent state") << QByteArray(R"({"first_boot":true})") << false << false
                                  << QStringLiteral("离线-停止") << QStringLiteral("首次开机") << false;
    // Each flag replaces only its own half: online becomes false, while running, which has no flag
    // here, still follows the state. A blank end_time means the period has not ended.
    QTest::newRow("flags win over state") << QByteArray(R"({"state":"online_running","online":false,"note":" 检修 ",
        "state_label":"维护","end_time":"   "})") << false << true << QStringLiteral("维护") << QStringLiteral("检修") << false;
  }

  void onOffRecord() {
    QFETCH(QByteArray, record);
    QFETCH(bool, online);
    QFETCH(bool, running);
    QFETCH(QString, label);
    QFETCH(QString, note);
    QFETCH(bool, ended);
    const OnOffRecord read = OnOffRecord::fromJson(json::parse(record));
    QCOMPARE(read.online, online);
    QCOMPARE(read.running, running);
    QCOMPARE(read.stateLabel, label);
    QCOMPARE(read.note, note);
    QCOMPARE(read.endTime.has_value(), ended);
  }

  void onOffRecordTimes() {
    // time stands in for the missing start_time.
    const OnOffRecord record = OnOffRecord::fromJson(doc(R"({"time":"2024-03-05 07:08:09Z","duration_sec":90.9,
      "is_current":true})"));
    QVERIFY(record.startTime);
    // The Z must be honoured although the test zone is UTC+8; read as local time, 07:08:09 would
    // be 23:08:09 UTC on the day before. Comparing epoch milliseconds leaves out how each
    // QDateTime stores its zone.
    QCOMPARE(record.startTime->toMSecsSinceEpoch(), QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC).toMSecsSinceEpoch());
    // The fraction is cut off, not rounded up to 91.
    QCOMPARE(record.durationSec, qint64(90));
    QVERIFY(record.isCurrent);
    // Unreadable or empty times are left out quietly, whereas wrong types in the flags and the
    // duration throw.
    QCOMPARE(OnOffRecord::fromJson(doc(R"({"start_time":"soon"})")).startTime, std::nullopt);
    QCOMPARE(OnOffRecord::fromJson(doc(R"({"start_time":""})")).startTime, std::nullopt);
    QVERIFY_THROWS_EXCEPTION(MonitoringTypeError, (void)OnOffRecord::fromJson(doc(R"({"online":"true"})")));
    QVERIFY_THROWS_EXCEPTION(MonitoringTypeError, (void)OnOffRecord::fromJson(doc(R"({"duration_sec":"60"})")));
  }

  void detail() {
    const AiDeviceDetail detail = AiDeviceDetail::fromJson(doc(R"({"location":"车间","device_info":null,"info":"二号",
      "unit_name":"浓度","unit_symbol":"mg/m³","lat":"31.2","averages_24h":[{"time":"2024-03-05","value":4}],
      "on_off_records_14d":[{"state":"online_running"}],"type":2,"yuzhi_converted":1.5})"));
    QCOMPARE(detail.location, QStringLiteral("车间"));
    // A null device_info counts as missing and gives way to info.
    QCOMPARE(detail.info, QStringLiteral("二号"));
    QCOMPARE(detail.unitSymbol, QStringLiteral("mg/m³"));
    QCOMPARE(detail.lat, std::optional<double>(31.2));
    // A list that is missing is simply empty; one of another type throws, as
    // detailRefusesWrongTypes shows.
    QCOMPARE(detail.averages1h.size(), 0);
    QCOMPARE(detail.averages24h.size(), 1);
    QCOMPARE(detail.onOffRecords.size(), 1);
    QVERIFY(detail.onOffRecords[0].running);
  }

  // The strictness reaches into the lists: a single element that is not an object fails the whole
  // detail instead of being skipped.
  void detailRefusesWrongTypes_data() {
    QTest::addColumn<QByteArray>("detail");
    QTest::newRow("averages not a list") << QByteArray(R"({"averages_1h":{}})");
    QTest::newRow("sample not an object") << QByteArray(R"({"averages_3h":[1]})");
    QTest::newRow("timeline element") << QByteArray(R"({"state_timeline_14d":["on"]})");
    QTest::newRow("unit as number") << QByteArray(R"({"unit_symbol":3})");
    QTest::newRow("name as number") << QByteArray(R"({"name":3})");
  }

  void detailRefusesWrongTypes() {
    QFETCH(QByteArray, detail);
    QVERIFY_THROWS_EXCEPTION(MonitoringTypeError, (void)AiDeviceDetail::fromJson(json::parse(detail)));
  }

  // This reader is looser than AiDeviceDetail about lists: one of the wrong type is empty, and the
  // text "skip" is passed over, leaving two of three samples.
  void detailData() {
    const AiDeviceDetailData inner = AiDeviceDetailData::fromJson(doc(R"({"data":{"unit_symbol":"℃",
      "type_range_min":0,"type_range_max":100.5,"averages_5min":[{"time":"2024-03-05 15:00","value":1.5},
      "skip",{"value":null}]}})"));
    QCOMPARE(inner.unitSymbol, QStringLiteral("℃"));
    QCOMPARE(inner.typeRangeMin, std::optional<double>(0));
    QCOMPARE(inner.typeRangeMax, std::optional<double>(100.5));
    QCOMPARE(inner.averages5min.size(), 2);
    // The time stays the text that was sent and is not parsed, so a missing one is an empty text.
    QCOMPARE(inner.averages5min[0].time, QStringLiteral("2024-03-05 15:00"));
    QCOMPARE(inner.averages5min[1].time, QString());
    // A null value stays empty here, where DataPoint turns it into 0.0.
    QCOMPARE(inner.averages5min[1].value, std::nullopt);
    // Without a data object the fields are read from the reply itself.
    QCOMPARE(AiDeviceDetailData::fromJson(doc(R"({"unit_symbol":"x"})")).averages5min.size(), 0);
    QCOMPARE(AiDeviceDetailData::fromJson(doc(R"({"averages_5min":"none"})")).averages5min.size(), 0);
    QVERIFY_THROWS_EXCEPTION(MonitoringTypeError, (void)AiDeviceDetailData::fromJson(doc(R"({"type_range_min":"0"})")));
    QVERIFY_THROWS_EXCEPTION(MonitoringTypeError,
                             (void)AiDeviceDetailData::fromJson(doc(R"({"averages_1h":[{"value":"1"}]})")));
    // Looseness ends at the fields of a list element: running must be a boolean, and 1 is refused.
    QVERIFY_THROWS_EXCEPTION(MonitoringTypeError,
                             (void)AiDeviceDetailData::fromJson(doc(R"({"state_timeline_14d":[{"running":1}]})")));
  }

  void chartTimestampIsUtc8() {
    // Eight hours are added to the UTC time: 07:08:09 becomes 15:08:09.
    QCOMPARE(chartTimestamp(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC)),
             QStringLiteral("2024-03-05 15:08:09"));
    // This time is already at UTC+8, so its clock stays the same. The year is padded to four
    // digits.
    QCOMPARE(chartTimestamp(QDateTime(QDate(999, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 8 * 3600)),
             QStringLiteral("0999-01-02 03:04:05"));
    // An invalid time gives an empty text rather than a made-up date.
    QCOMPARE(chartTimestamp(QDateTime()), QString());
  }

 private:
  QByteArray m_savedZone;
  // Kept beside the saved text because an empty value alone does not tell a variable set to
  // nothing from one that was not set.
  bool m_hadZone = false;
};

VELTRO_TEST_MAIN(DeviceModelsTest)
#include "device_models_test.moc"
