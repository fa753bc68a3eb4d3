// The HJ 212 dashboard reader, the facility dashboard readers with their score rules, and the
// automatic facility record with its refusals.

#include "monitoring/models/ai_facility_automatic_record.h"
#include "monitoring/models/ai_facility_dashboard_data.h"
#include "monitoring/models/hj212_device_dashboard.h"
#include "monitoring/models/monitoring_readers.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::monitoring;

namespace {

// Lets the tests keep replies as raw string literals; rows of a data table hold QByteArray instead
// and go to json::parse themselves.
Json doc(const char *text) { return json::parse(text); }

// 2026-05-01T10:00:00Z in microseconds.
constexpr qint64 kNow = 1777629600LL * 1000000;

}  // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, and QFETCH must name
// the column exactly as addColumn did. The class has no members, so no slot depends on another
// having run. Two manners of reading are pinned here: the HJ 212 readers replace malformed parts
// with defaults, while the facility readers throw on many wrong types.
class DashboardModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Only a recognised no switches the dashboard off: the text is trimmed and its case ignored, and
  // 0 and false count as well. A missing or unrecognised value leaves it available.
  void hj212Available_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("available");
    QTest::newRow("text no") << QByteArray(R"({"available":" No "})") << false;
    QTest::newRow("zero") << QByteArray(R"({"available":0})") << false;
    QTest::newRow("false") << QByteArray(R"({"available":false})") << false;
    QTest::newRow("absent") << QByteArray(R"({})") << true;
    QTest::newRow("unrecognised text") << QByteArray(R"({"available":"maybe"})") << true;
    // When the reply has an inner data object, its flag decides, even against a true beside it.
    QTest::newRow("inner data") << QByteArray(R"({"data":{"available":"0"},"available":true})") << false;
  }

  void hj212Available() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, available);
    QCOMPARE(Hj212DeviceDashboard::fromJson(json::parse(reply)).available, available);
  }

  // The name is chosen from what the station offers, and the rows differ in whether a key is
  // missing, null or blank.
  void hj212Stations_data() {
    QTest::addColumn<QByteArray>("station");
    QTest::addColumn<QString>("mn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("online");
    // With no name key at all, the name is built from the MN.
    QTest::newRow("only MN") << QByteArray(R"({"MN":"8801"})") << "8801" << "MN 8801" << false;
    // A blank name is not treated like a missing one: the result is the placeholder, not "MN 1".
    QTest::newRow("blank name") << QByteArray(R"({"mn":"1","name":"  "})") << "1" << "未知 212 设备" << false;
    QTest::newRow("nothing") << QByteArray(R"({})") << "" << "未知 212 设备" << false;
    // A numeric mn becomes text, label stands in for name, and is_online accepts the text yes.
    QTest::newRow("label and online text") << QByteArray(R"({"mn":12,"label":"排口","is_online":"yes"})") << "12"
                                           << "排口" << true;
    // Null counts as missing, so the next name key is tried. The number 2 shows that online is not
    // limited to 1.
    QTest::newRow("null name falls to device_name") << QByteArray(R"({"name":null,"device_name":"一号","online":2})")
                                                    << "" << "一号" << true;
  }

  void hj212Stations() {
    QFETCH(QByteArray, station);
    QFETCH(QString, mn);
    QFETCH(QString, name);
    QFETCH(bool, online);
    const Hj212DeviceSummary summary = Hj212DeviceSummary::fromJson(json::parse(station));
    QCOMPARE(summary.mn, mn);
    QCOMPARE(summary.name, name);
    QCOMPARE(summary.online, online);
  }

  // One reply covers the fallbacks of metrics, points and model results together, so the indexes
  // checked below follow the order of the elements in the JSON.
  void hj212Dashboard() {
    const Hj212DeviceDashboard dashboard = Hj212DeviceDashboard::fromJson(doc(R"({"data":{
      "devices":["8801",{"mn":"8801"}],"mn":" 8801 ",
      "metrics":[{"metric_code":"w01018","unit":" mg/L ","rows":[{"created_at":"2026-05-01 10:00","avg":"1.5"},
        {"time":"t","value":"x","avg":null,"cou":3,"valid":"0","flag":"N"},{"valid":"nonsense"}]},
        {"code":"a21026","name":"  "}],
      "models":[{"model":"  ANOMALY ","items":[" 超标 ","",2,1.0,null],"score":"88"},{"type":"other","title":null},
        {"type":"correlation","title":"","description":"相关"}],
      "unavailable_message":" 暂无数据 "}})"));
    QCOMPARE(dashboard.devices.size(), 1);  // the text element is skipped
    // No selected_mn is given, so the trimmed mn of the reply becomes the selection.
    QCOMPARE(dashboard.selectedMn, QStringLiteral("8801"));
    QCOMPARE(dashboard.message, QStringLiteral("暂无数据"));
    QCOMPARE(dashboard.metrics.size(), 2);
    const Hj212DeviceMetric &metric = dashboard.metrics[0];
    // Neither metric has a usable name, the first lacking the key and the second holding blanks,
    // so both show their code.
    QCOMPARE(metric.name, QStringLiteral("w01018"));
    QCOMPARE(metric.unit, QStringLiteral("mg/L"));
    QCOMPARE(metric.points.size(), 3);
    // This row has no time key and takes created_at; the second row has time.
    QCOMPARE(metric.points[0].time, QStringLiteral("2026-05-01 10:00"));
    // Numbers sent as text are parsed, here from avg because value is missing.
    QCOMPARE(metric.points[0].value, std::optional<double>(1.5));
    QVERIFY(metric.points[0].valid);
    // A candidate that gives no number is passed over: value is "x", avg is null, so cou supplies
    // 3.
    QCOMPARE(metric.points[1].value, std::optional<double>(3));
    QVERIFY(!metric.points[1].valid);
    QCOMPARE(metric.points[1].flag, QStringLiteral("N"));
    // A row without any number stays in the list with an empty value, so the size of 3 above
    // includes it.
    QCOMPARE(metric.points[2].value, std::nullopt);
    // An unreadable valid flag counts as valid, as a missing one does for the first point; the
    // text "0" is what marks the second as invalid.
    QVERIFY(metric.points[2].valid);
    QCOMPARE(dashboard.metrics[1].name, QStringLiteral("a21026"));
    QCOMPARE(dashboard.modelResults.size(), 3);
    // The type is matched after trimming and without regard to case. It comes from the key model
    // here and from type in the other two results.
    QCOMPARE(dashboard.modelResults[0].type, Hj212ModelType(Hj212ModelType::anomaly));
    QCOMPARE(dashboard.modelResults[0].title, QStringLiteral("异常识别"));
    // Blank and null items are dropped and numbers become text, with 1.0 keeping its fraction. The
    // parentheses stop the preprocessor from splitting the macro's arguments at the commas of the
    // brace list.
    QCOMPARE(dashboard.modelResults[0].items, (QStringList{"超标", "2", "1.0"}));
    QCOMPARE(dashboard.modelResults[0].score, std::optional<double>(88));
    // An unknown type becomes trend instead of being dropped, and the null title then takes the
    // default title of that type.
    QCOMPARE(dashboard.modelResults[1].type, Hj212ModelType(Hj212ModelType::trend));
    QCOMPARE(dashboard.modelResults[1].title, QStringLiteral("趋势判断"));
    // An empty title is kept as given; only a null or missing one gets the default. The summary
    // checked next is taken from description.
    QCOMPARE(dashboard.modelResults[2].title, QString());
    QCOMPARE(dashboard.modelResults[2].summary, QStringLiteral("相关"));
  }

  // Containers of the wrong type give empty lists and a list element that is not an object is
  // skipped, all without an exception. A blank selected_mn means no selection rather than an empty
  // MN.
  void hj212MalformedReplyGivesDefaults() {
    const Hj212DeviceDashboard dashboard =
        Hj212DeviceDashboard::fromJson(doc(R"({"devices":{},"metrics":"x","models":[[1]],"selected_mn":"  "})"));
    QVERIFY(dashboard.available);
    QVERIFY(dashboard.devices.isEmpty());
    QVERIFY(dashboard.metrics.isEmpty());
    QVERIFY(dashboard.modelResults.isEmpty());
    QCOMPARE(dashboard.selectedMn, std::nullopt);
    QCOMPARE(dashboard.message, std::nullopt);
  }

  // A score counts as assessed only if it is a number from 0 to 100, score_valid is the boolean
  // true and score_status is exactly "valid". If one of these fails, assessedScore() is empty and
  // the grade becomes 待评估, whatever grade was sent, while totalScore still holds the truncated
  // number.
  void facilityScore_data() {
    QTest::addColumn<QByteArray>("summary");
    QTest::addColumn<qint64>("totalScore");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<std::optional<qint64>>("assessed");
    const auto row = [](const char *name, const char *json, qint64 total, const char16_t *grade, bool valid,
                        std::optional<qint64> assessed) {
      QTest::newRow(name) << QByteArray(json) << total << QString::fromUtf16(grade) << valid << assessed;
    };
    row("valid 87.9", R"({"total_score":87.9,"score_valid":true,"score_status":"valid","grade":"B"})", 87, u"B", true, 87);
    // The range is checked before truncation: 100.5 is refused although totalScore shows 100.
    row("over 100", R"({"total_score":100.5,"score_valid":true,"score_status":"valid","grade":"A"})", 100, u"待评估", false,
        std::nullopt);
    row("status in capitals", R"({"total_score":90,"score_valid":true,"score_status":"VALID"})", 90, u"待评估", false,
        std::nullopt);
    row("valid flag as 1", R"({"total_score":90,"score_valid":1,"score_status":"valid"})", 90, u"待评估", false,
        std::nullopt);
    row("valid flag as text", R"({"total_score":90,"score_valid":"true","score_status":"valid"})", 90, u"待评估", false,
        std::nullopt);
    // A score sent as text is not parsed and does not throw either; it reads as 0 and unassessed.
    row("score as text", R"({"total_score":"90","score_valid":true,"score_status":"valid"})", 0, u"待评估", false,
        std::nullopt);
    // A valid score without a grade leaves the grade empty; 待评估 is kept for scores that are not
    // assessed. The upper bound 100 itself is accepted.
    row("100 without grade", R"({"total_score":100,"score_valid":true,"score_status":"valid"})", 100, u"", true, 100);
    // Zero is a real score, so assessedScore() holds 0 rather than nothing. The numeric grade
    // becomes text.
    row("0", R"({"total_score":0.0,"score_valid":true,"score_status":"valid","grade":5})", 0, u"5", true, 0);
    // Truncation would turn -0.5 into an acceptable 0, so this row also depends on checking the
    // raw number.
    row("negative", R"({"total_score":-0.5,"score_valid":true,"score_status":"valid"})", 0, u"待评估", false,
        std::nullopt);
  }

  void facilityScore() {
    QFETCH(QByteArray, summary);
    QFETCH(qint64, totalScore);
    QFETCH(QString, grade);
    QFETCH(bool, valid);
    QFETCH(std::optional<qint64>, assessed);
    const AiFacilitySummary read = AiFacilitySummary::fromJson(json::parse(summary));
    QCOMPARE(read.totalScore, totalScore);
    QCOMPARE(read.grade, grade);
    QCOMPARE(read.scoreValid, valid);
    QCOMPARE(read.assessedScore(), assessed);
  }

  // A score is fresh when it is assessed and its age at kNow is at least zero and below the
  // maximum age, which is 120 seconds unless the summary says otherwise.
  void freshness_data() {
    QTest::addColumn<QByteArray>("summary");
    QTest::addColumn<bool>("fresh");
    // The fixed part leaves its object open and the lambda closes it, so times must be empty or
    // begin with a comma.
    const auto row = [](const char *name, const QByteArray &times, bool fresh) {
      QTest::newRow(name) << (R"({"total_score":80,"score_valid":true,"score_status":"valid")" + times + "}") << fresh;
    };
    row("119.9 s old", R"(,"observed_at":"2026-05-01T09:58:00.1Z")", true);
    // The limit itself is already too old.
    row("120 s old", R"(,"observed_at":"2026-05-01T09:58:00Z")", false);
    // The age is 119.999999 s. Reading the time to the millisecond would drop the last digit, give
    // exactly 120 s and fail this row.
    row("just inside by a microsecond", R"(,"observed_at":"2026-05-01T09:58:00.000001Z")", true);
    // A time in the future is refused however small the lead, so microseconds matter at this end
    // too: cut to milliseconds the age would be 0, which the next row accepts.
    row("a microsecond ahead", R"(,"observed_at":"2026-05-01T10:00:00.000001Z")", false);
    // 18:00 at +08:00 is 10:00 UTC, so the age is 0. The blank between date and time is accepted.
    row("now", R"(,"observed_at":"2026-05-01 18:00:00+08:00")", true);
    // Zero is taken literally and not replaced by the default, under which an age of 5 s would be
    // fresh.
    row("max age 0", R"(,"observed_at":"2026-05-01T09:59:55Z","observation_max_age_sec":0)", false);
    row("max age 600", R"(,"observed_at":"2026-05-01T09:59:55Z","observation_max_age_sec":600.9)", true);
    row("observed time not a date", R"(,"observed_at":"recently")", false);
    // An observed time that is present but unreadable settles the matter; computed_at is used only
    // when the observed time is missing.
    row("observed time unreadable, computed fine", R"(,"observed_at":"recently","computed_at":"2026-05-01T09:59:30Z")",
        false);
    row("computed 30 s ago without observed", R"(,"computed_at":"2026-05-01T09:59:30Z")", true);
    row("neither time", "", false);
    // The time is one second old, but without score_valid and score_status the score is not
    // assessed and so cannot be fresh.
    QTest::newRow("not assessed") << QByteArray(R"({"total_score":80,"observed_at":"2026-05-01T09:59:59Z"})") << false;
  }

  void freshness() {
    QFETCH(QByteArray, summary);
    QFETCH(bool, fresh);
    QCOMPARE(aiFacilityScoreIsFreshAt(AiFacilitySummary::fromJson(json::parse(summary)), kNow), fresh);
  }

  // Uses the real clock, so the ages of 5 s and 500 s stay far from the 120 s limit and a slow run
  // does not change the result.
  void freshnessAtTheCurrentTime() {
    AiFacilitySummary summary = AiFacilitySummary::fromJson(doc(R"({"total_score":80,"score_valid":true,
      "score_status":"valid"})"));
    summary.observedAt = QDateTime::currentDateTimeUtc().addSecs(-5).toString(Qt::ISODateWithMs);
    QVERIFY(aiFacilityScoreIsFresh(summary));
    summary.observedAt = QDateTime::currentDateTimeUtc().addSecs(-500).toString(Qt::ISODateWithMs);
    QVERIFY(!aiFacilityScoreIsFresh(summary));
  }

  void facilityDetailCounts() {
    const AiFacilityDetail detail = AiFacilityDetail::fromJson(doc(R"({"facility_public_id":7,
      "issues":[{"severity":"Critical","title":"pH","sensor_refs":[" s1 ","",3]},{"severity":"warning"},
        {"severity":"info","occurred_at":"  "},"bad"],
      "parameters":[{"name":"流量","value":1.5,"normal_min":0,"normal_max":null},{}]})"));
    QCOMPARE(detail.facilityPublicId, QStringLiteral("7"));
    // The reply carries no counts, so the detail derives them from its issues. "bad" is not an
    // object and is skipped, leaving three.
    QCOMPARE(detail.criticalCount, qint64(1));
    // An issue that is not critical counts as a warning, so info joins warning here and
    // isWarning() agrees below.
    QCOMPARE(detail.warningCount, qint64(2));
    QCOMPARE(detail.issueCount, qint64(3));
    QVERIFY(detail.issues[0].isCritical());
    QVERIFY(detail.issues[2].isWarning());
    QCOMPARE(detail.issues[0].sensorRefs, (QStringList{"s1", "3"}));
    QCOMPARE(detail.issues[2].occurredAt, std::nullopt);
    QCOMPARE(detail.parameters.size(), 2);
    QCOMPARE(detail.parameters[0].normalMin, std::optional<double>(0));
    QCOMPARE(detail.parameters[0].normalMax, std::nullopt);
    // A parameter without a status is reported as missing data, not as normal.
    QCOMPARE(detail.parameters[1].status, QStringLiteral("missing_data"));
    QCOMPARE(detail.observationMaxAgeSec, qint64(120));

    // Unlike the detail, the summary does not count the issues it is sent: a critical one is in
    // the reply and the counts stay 0.
    const AiFacilitySummary summary = AiFacilitySummary::fromJson(doc(R"({"issues":[{"severity":"critical"}]})"));
    QCOMPARE(summary.criticalCount + summary.warningCount + summary.issueCount, qint64(0));
    QCOMPARE(summary.scoreStatus, QStringLiteral("unknown"));
    QCOMPARE(summary.operatingStatus, QStringLiteral("unknown"));
  }

  // The selected detail joins facilityDetails only if no detail there has its id.
  void facilityDashboard() {
    const AiFacilityDashboardData data = AiFacilityDashboardData::fromJson(doc(R"({
      "facilities":[{"facility_public_id":"f1"},1],"refresh_interval_sec":12.7,
      "facility_details":[{"facility_public_id":"f1 "}],"selected_detail":{"facility_public_id":" f1"}})"));
    QCOMPARE(data.facilities.size(), 1);
    // Both ids trim to f1, so the selected detail adds no second entry. Comparing the raw texts
    // would give two.
    QCOMPARE(data.facilityDetails.size(), 1);
    QCOMPARE(data.refreshIntervalSec, qint64(12));
    const AiFacilityDashboardData other = AiFacilityDashboardData::fromJson(doc(R"({"facilities":{},
      "facility_details":[{"facility_public_id":"f1"}],"selected_detail":{"facility_public_id":"f2"}})"));
    // f2 is not in the list yet and is appended after f1.
    QCOMPARE(other.facilityDetails.size(), 2);
    QCOMPARE(other.facilityDetails[1].facilityPublicId, QStringLiteral("f2"));
    QCOMPARE(other.refreshIntervalSec, qint64(5));
  }

  // Numbers sent as text throw here instead of being parsed or defaulted. The faulty values sit at
  // different depths, showing that an error in a nested object fails the whole dashboard.
  void facilityRefusesWrongTypes_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("interval as text") << QByteArray(R"({"refresh_interval_sec":"5"})");
    QTest::newRow("count as text") << QByteArray(R"({"facilities":[{"critical_count":"1"}]})");
    QTest::newRow("max age as text") << QByteArray(R"({"facility_details":[{"observation_max_age_sec":"60"}]})");
    QTest::newRow("parameter value as text") << QByteArray(R"({"selected_detail":{"parameters":[{"value":"1"}]}})");
  }

  void facilityRefusesWrongTypes() {
    QFETCH(QByteArray, reply);
    QVERIFY_THROWS_EXCEPTION(MonitoringTypeError, (void)AiFacilityDashboardData::fromJson(json::parse(reply)));
  }

  // The rows fix the order of the checks as well as the messages: cycle type and source come
  // before the form content.
  void automaticRecordRefusals_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("message");
    // Holds the members without the surrounding braces, so each row can append its formRecord and
    // close the object.
    const QByteArray base = R"("cycle_type":"production_auto","record_source":"automatic","record_status":"complete")";
    QTest::newRow("other cycle") << QByteArray(R"({"cycle_type":"manual","record_source":"automatic","record_status":"complete"})")
                                 << "不是生产设施自动记录";
    // The form is malformed as well, yet the message concerns the source, which is checked first.
    QTest::newRow("no source") << QByteArray(R"({"cycle_type":"production_auto","formRecord":"x"})")
                               << "不是生产设施自动记录";
    QTest::newRow("form as text") << "{" + base + R"(,"formRecord":"x"})" << "运行表内容格式无效";
    // A form must have an id and objects for formSnapshot and values; empty objects are enough.
    QTest::newRow("form without id") << "{" + base + R"(,"formRecord":{"formSnapshot":{},"values":{}}})"
                                     << "运行表缺少保存快照或实际值";
    QTest::newRow("values not an object") << "{" + base + R"(,"formRecord":{"id":1,"formSnapshot":{},"values":[]}})"
                                          << "运行表缺少保存快照或实际值";
    // A generationKey brings a further requirement, manualSupplements, without which an otherwise
    // complete form is refused.
    QTest::newRow("generation without supplements")
        << "{" + base + R"(,"formRecord":{"id":"r1","formSnapshot":{},"values":{},"generationKey":"g"}})"
        << "运行表缺少保存快照或实际值";
    QTest::newRow("unknown status")
        << QByteArray(R"({"cycle_type":"production_auto","record_source":"automatic","record_status":"done"})")
        << "自动记录状态无效";
    // The status may also come from status_snapshot; a list there offers none and ends in the same
    // refusal as an unknown status.
    QTest::newRow("no status anywhere")
        << QByteArray(R"({"cycle_type":"production_auto","record_source":"automatic","status_snapshot":[]})")
        << "自动记录状态无效";
  }

  // The exception is caught by hand because its message is compared too. QFAIL covers the case
  // where nothing is thrown.
  void automaticRecordRefusals() {
    QFETCH(QByteArray, record);
    QFETCH(QString, message);
    try {
      (void)AiFacilityAutomaticRecord::fromJson(json::parse(record));
      QFAIL("the record was accepted");
    } catch (const MonitoringFormatError &error) {
      QCOMPARE(error.message(), message);
    }
  }

  void automaticRecord() {
    // Fields that are missing or null at the top level are filled from
    // status_snapshot.automatic_record: the status is missing here and facility_name is null.
    const AiFacilityAutomaticRecord record = AiFacilityAutomaticRecord::fromJson(doc(R"({
      "cycle_type":"production_auto","record_source":"automatic","id":"42","facility_name":null,
      "ended_at":"2026-05-01T10:00:00Z","formRecord":null,"missingFieldCount":2,
      "status_snapshot":{"automatic_record":{"record_status":"complete","facility_name":"脱硫塔","duration_seconds":"3600",
        "started_at":"2026-05-01 08:00:00"}}})"));
    QCOMPARE(record.id, qint64(42));
    QCOMPARE(record.recordStatus, QStringLiteral("complete"));
    QCOMPARE(record.facilityName, QStringLiteral("脱硫塔"));
    QCOMPARE(record.durationSeconds, qint64(3600));
    QVERIFY(record.startedAt);
    QVERIFY(record.endedAt);
    // A null formRecord means there is no form and is accepted, whereas text in its place is
    // refused.
    QCOMPARE(record.formRecord, std::nullopt);
    // Keeps the nested object itself, with its four members.
    QCOMPARE(record.automaticRecord.size(), size_t(4));

    // The same kind of ended_at that was kept for the complete record is dropped while the status
    // is running.
    const AiFacilityAutomaticRecord running = AiFacilityAutomaticRecord::fromJson(doc(R"({
      "cycle_type":"production_auto","record_source":"automatic","record_status":"running","id":12.0,
      "ended_at":"2026-05-01T10:00:00Z","started_at":"soon",
      "formRecord":{"id":"r1","formSnapshot":{},"values":{"a":1},"generationKey":"g","manualSupplements":{}}})"));
    // An id of 12.0 gives 0, as does the text x1 below, while the text 42 above was read as a
    // number.
    QCOMPARE(running.id, qint64(0));
    QCOMPARE(running.endedAt, std::nullopt);
    QCOMPARE(running.startedAt, std::nullopt);
    QVERIFY(running.formRecord);
    QCOMPARE(running.formRecord->at("id"), Json("r1"));
    QCOMPARE(AiFacilityAutomaticRecord::fromJson(doc(R"({"cycle_type":"production_auto","record_source":"automatic",
      "record_status":"incomplete","id":"x1"})")).id, qint64(0));
    // Numeric text is not accepted everywhere: duration_seconds took "3600" above, but
    // missingFieldCount throws.
    QVERIFY_THROWS_EXCEPTION(MonitoringTypeError, (void)AiFacilityAutomaticRecord::fromJson(doc(R"({
      "cycle_type":"production_auto","record_source":"automatic","record_status":"running","missingFieldCount":"2"})")));
  }
};

// The class is declared in a .cpp file, so its moc output has to be included below; without it the
// meta-object code that Q_OBJECT declares would be undefined.
VELTRO_TEST_MAIN(DashboardModelsTest)
#include "dashboard_models_test.moc"
