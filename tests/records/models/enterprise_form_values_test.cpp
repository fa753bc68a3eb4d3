// The record vocabulary's form functions, record kinds and business times of records, as tables; the
// machine's zone is New York, far from UTC+8 and with daylight saving, so nothing may read it.

#include "records/models/enterprise_form_values.h"
#include "records/models/enterprise_record_kind.h"
#include "records/models/record_business_time.h"
#include "work/models/enterprise_rows.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::records;

namespace {

Json doc(const QByteArray &text) { return json::parse(text); }

QString kindName(const std::optional<EnterpriseRecordKind> &kind) {
  return kind ? enterpriseRecordKindLabel(*kind) : QStringLiteral("<none>");
}

// The value is formatted in whatever zone it carries, without conversion, and through the C
// locale, so the machine's settings cannot alter the digits. Seconds and zone are left out:
// 02:30:45 shows as 02:30.
QString wall(const std::optional<QDateTime> &value) {
  return value ? QLocale::c().toString(*value, u"yyyy-MM-dd HH:mm") : QStringLiteral("<none>");
}

}  // namespace

class EnterpriseFormValuesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this slot before the others and, when it fails, runs none of them. TZ must
  // therefore already be set when the tests start.
  void initTestCase() { QCOMPARE(qgetenv("TZ"), QByteArray("America/New_York")); }

  // A text that is not valid is shown unchanged, so in those rows the third column repeats the
  // first.
  void dateValidity_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no leap day") << "2025-02-29" << false << "2025-02-29";
    QTest::newRow("leap day") << "2024-02-29" << true << "2024-02-29";
    QTest::newRow("hour 24") << "2025-01-01T24:00" << false << "2025-01-01T24:00";
    // A text with an offset is converted to UTC+8 and shown with whole seconds; the fraction is
    // dropped. Without an offset, as further down, the text keeps its own precision and just the T
    // becomes a blank.
    QTest::newRow("fraction with offset") << "2025-01-01 23:59:59.5+08:00" << true << "2025-01-01 23:59:59";
    QTest::newRow("utc shown in utc+8") << "2025-01-01T00:30:00Z" << true << "2025-01-01 08:30:00";
    QTest::newRow("wall time") << "2025-01-01T08:30" << true << "2025-01-01 08:30";
    QTest::newRow("wall with fraction") << "2025-01-01T08:30:00.25" << true << "2025-01-01 08:30:00.25";
    // On this day New York clocks jump from 02:00 to 03:00, so 02:30 does not exist there; a check
    // made in the machine's zone would stumble over it.
    QTest::newRow("new york gap is no gap here") << "2024-03-10T02:30" << true << "2024-03-10 02:30";
    // 20:00 at -05:00 is 01:00 UTC on 1 January and 09:00 in UTC+8, so the date and the year
    // change too.
    QTest::newRow("negative offset") << "2024-12-31T20:00:00-05:00" << true << "2025-01-01 09:00:00";
    QTest::newRow("compact form refused") << "20250101" << false << "20250101";
    QTest::newRow("seconds 60") << "2025-01-01T10:00:60" << false << "2025-01-01T10:00:60";
    QTest::newRow("offset without colon") << "2025-01-01T10:00+0800" << false << "2025-01-01T10:00+0800";
    QTest::newRow("trailing blank") << "2025-01-01 " << false << "2025-01-01 ";
    QTest::newRow("short year") << "225-01-01" << false << "225-01-01";
    QTest::newRow("empty") << "" << false << "";
  }
  void dateValidity() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, shown);
    QCOMPARE(enterpriseFormDateValid(text), valid);
    QCOMPARE(enterpriseFormDisplayDateTime(text), shown);
  }

  void fieldChecks_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("message");  // empty: usable
    // Both members are wrong here; the expected text fixes that required is checked before
    // options.
    QTest::newRow("required as text") << QByteArray(R"({"required": "yes", "options": 3})") << "必填设置应为是或否";
    QTest::newRow("options not a list") << QByteArray(R"({"options": "a,b"})") << "候选内容应为列表";
    // Options are compared by value: the plain "a" and the entry labelled A with the value "a"
    // count as duplicates.
    QTest::newRow("select with equal options")
        << QByteArray(R"({"type": "select", "options": ["a", {"label": "A", "value": "a"}]})") << "候选内容类型不正确或重复";
    QTest::newRow("select without options") << QByteArray(R"({"type": "select", "options": []})") << "单选字段需要可选内容";
    QTest::newRow("blank option") << QByteArray(R"({"options": [" "]})") << "候选内容类型不正确或重复";
    QTest::newRow("number options") << QByteArray(R"({"type": "number", "options": [1, 2.5]})") << "";
    QTest::newRow("number option as text") << QByteArray(R"({"type": "number", "options": ["1"]})")
                                           << "候选内容类型不正确或重复";
    // A plain text fits as an option of a rows field, as the next row shows, but not of a
    // multiselect field.
    QTest::newRow("multiselect options") << QByteArray(R"({"type": "multiselect", "options": ["a"]})")
                                         << "候选内容类型不正确或重复";
    QTest::newRow("rows options are texts") << QByteArray(R"({"type": "rows", "options": ["巡检", "清洗"]})") << "";
    QTest::newRow("unknown dynamic default") << QByteArray(R"({"defaultKind": "tomorrow"})") << "动态默认类型无效";
    QTest::newRow("both defaults") << QByteArray(R"({"defaultKind": "current_actor", "defaultValue": "x"})")
                                   << "动态默认与固定默认不能同时设置";
    QTest::newRow("dynamic default on automatic")
        << QByteArray(R"({"defaultKind": "current_actor", "source": "automatic"})") << "动态默认仅适用于人工字段";
    QTest::newRow("time on text") << QByteArray(R"({"type": "text", "defaultKind": "current_time"})")
                                  << "动态默认与字段类型不匹配";
    QTest::newRow("actor on datetime") << QByteArray(R"({"type": "datetime", "defaultKind": "current_actor"})")
                                       << "动态默认与字段类型不匹配";
    QTest::newRow("actor on untyped") << QByteArray(R"({"defaultKind": "current_actor"})") << "";
    QTest::newRow("tap time on text") << QByteArray(R"({"inputMode": "tap_time"})") << "点击时间仅适用于人工日期时间字段";
    QTest::newRow("tap time with default")
        << QByteArray(R"({"type": "datetime", "inputMode": "tap_time", "defaultValue": "2025-01-01"})")
        << "点击时间不能同时设置默认值";
    QTest::newRow("default on automatic") << QByteArray(R"({"source": "automatic", "defaultValue": "x"})")
                                          << "仅人工字段可以设置默认值";
    // The presence of defaultValue decides, not its content: even an empty list is refused on an
    // attachment field.
    QTest::newRow("default on attachment") << QByteArray(R"({"type": "attachment", "defaultValue": []})")
                                           << "仅人工字段可以设置默认值";
    // A member that is present with null counts as a default and is checked as one; leaving the
    // member out means there is no default.
    QTest::newRow("null default") << QByteArray(R"({"defaultValue": null})") << "默认值类型不正确";
    QTest::newRow("required blank default") << QByteArray(R"({"type": "text", "required": true, "defaultValue": " "})")
                                            << "必填字段的默认值不能为空";
    QTest::newRow("optional blank default") << QByteArray(R"({"type": "text", "defaultValue": " "})") << "";
    // requiredWhen makes the field count as required although no value of field a is known here,
    // so a blank default is refused as in the row with required true.
    QTest::newRow("required when, blank default")
        << QByteArray(R"({"requiredWhen": {"fieldId": "a", "equals": "b"}, "defaultValue": ""})")
        << "必填字段的默认值不能为空";
    QTest::newRow("select default outside")
        << QByteArray(R"({"type": "select", "options": ["a"], "defaultValue": "b"})") << "默认值必须属于可选内容";
    // The entries are looked up in the options one by one: 巡检 is there, 加药 is not. The empty list
    // in the last row has no entry that could fail.
    QTest::newRow("rows default outside")
        << QByteArray(R"({"type": "rows", "options": ["巡检"], "defaultValue": ["巡检", "加药"]})")
        << "默认动作必须属于常用动作";
    QTest::newRow("rows empty default") << QByteArray(R"({"type": "rows", "options": ["巡检"], "defaultValue": []})") << "";
  }
  void fieldChecks() {
    QFETCH(QByteArray, field);
    QFETCH(QString, message);
    // A missing message becomes a null QString, which compares equal to the empty text of the
    // usable rows.
    QCOMPARE(validateEnterpriseFieldConfiguration(doc(field)).value_or(QString()), message);
  }

  void valueFit() {
    QVERIFY(enterpriseFieldValueValid(u"number", doc("2.5")));
    QVERIFY(!enterpriseFieldValueValid(u"number", doc(R"("2")")));
    QVERIFY(enterpriseFieldValueValid(u"boolean", doc("false")));
    QVERIFY(enterpriseFieldValueValid(u"datetime", doc(R"("2025-01-01T08:00:00+08:00")")));
    QVERIFY(!enterpriseFieldValueValid(u"datetime", doc(R"("yesterday")")));
    QVERIFY(enterpriseFieldValueValid(u"rows", doc("[]")));
    QVERIFY(!enterpriseFieldValueValid(u"rows", doc(R"(["a", " "])")));
    // The function sees the type and the value but not the options, so for a select field it
    // cannot tell whether the value is one of them; validateEnterpriseFieldConfiguration covers
    // that for defaults.
    QVERIFY(enterpriseFieldValueValid(u"select", doc(R"("")")));
    QVERIFY(!enterpriseFieldValueValid(u"choice", doc(R"("a")")));
    // Plain entries stay as they are and entries with a value give that value. An entry with just
    // a label keeps its place as null, so positions still match the definition.
    QCOMPARE(enterpriseFieldOptions(doc(R"({"options": [1, {"label": "二", "value": 2}, {"label": "x"}]})")),
             doc("[1, 2, null]"));
    QCOMPARE(enterpriseFieldOptions(doc("{}")), doc("[]"));
  }

  void initialValues_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("actor");
    QTest::addColumn<QByteArray>("value");
    // The name is a lone blank, so displayName is used instead, and both it and the phone are
    // trimmed.
    const QByteArray actor = R"({"name": " ", "displayName": " 王工 ", "phone": " 13800000000 "})";
    QTest::newRow("date in utc+8") << QByteArray(R"({"type": "datetime", "defaultKind": "current_date"})") << actor
                                   << QByteArray(R"("2025-01-02")");
    QTest::newRow("time in utc+8") << QByteArray(R"({"type": "datetime", "defaultKind": "current_time"})") << actor
                                   << QByteArray(R"("2025-01-02T01:00:00+08:00")");
    QTest::newRow("actor display name") << QByteArray(R"({"defaultKind": "current_actor"})") << actor
                                        << QByteArray(R"("王工")");
    // An empty name and a number in userName leave nothing usable; the result is null, not the
    // text "5".
    QTest::newRow("no actor name") << QByteArray(R"({"defaultKind": "current_actor"})")
                                   << QByteArray(R"({"name": "", "userName": 5})") << QByteArray("null");
    QTest::newRow("phone") << QByteArray(R"({"defaultKind": "current_actor_phone"})") << actor
                           << QByteArray(R"("13800000000")");
    QTest::newRow("fixed") << QByteArray(R"({"type": "number", "defaultValue": 3})") << actor << QByteArray("3");
    QTest::newRow("none") << QByteArray(R"({"type": "number"})") << actor << QByteArray("null");
    // A definition that fails its check yields null, so the text "3" does not end up as the value
    // of a number field.
    QTest::newRow("invalid definition") << QByteArray(R"({"type": "number", "defaultValue": "3"})") << actor
                                        << QByteArray("null");
    QTest::newRow("invalid dynamic") << QByteArray(R"({"type": "text", "defaultKind": "current_date"})") << actor
                                     << QByteArray("null");
  }
  void initialValues() {
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, actor);
    QFETCH(QByteArray, value);
    // 17:00 UTC on 1 January is 01:00 on 2 January in UTC+8 but noon on 1 January in New York, so
    // use of the machine's zone would change the expected date.
    const QDateTime moment(QDate(2025, 1, 1), QTime(17, 0), Qt::UTC);
    QCOMPARE(enterpriseFieldDefault(doc(field), doc(actor), moment), doc(value));
  }

  void recordKinds_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("kind");
    // The weekly kind decides although a generationKey is present, which in the shift row further
    // down goes with an automatic record.
    QTest::newRow("weekly report with generation key") << QByteArray(R"({"kind": "weekly", "generationKey": "g"})")
                                                       << "运行周报";
    QTest::newRow("monthly") << QByteArray(R"({"kind": "monthly"})") << "运行月报";
    QTest::newRow("recording daily")
        << QByteArray(R"({"generationKey": "g", "recordLifecycle": "running", "periodSnapshot": {"recordPeriod": "daily"}})")
        << "记录中";
    // periodSnapshot is there but has no recordPeriod, so the search goes on to
    // documentPresentation; in the next row it ends at recordRuleSnapshot.
    QTest::newRow("daily from presentation")
        << QByteArray(R"({"periodSnapshot": {"recordDate": "2024-05-01"}, "documentPresentation": {"recordPeriod": "daily"}})")
        << "运行日报";
    QTest::newRow("daily from rule") << QByteArray(R"({"recordRuleSnapshot": {"recordPeriod": "daily"}})") << "运行日报";
    // The search stops at the first recordPeriod it meets: shift in periodSnapshot hides daily in
    // documentPresentation.
    QTest::newRow("first present period decides")
        << QByteArray(R"({"generationKey": "g", "periodSnapshot": {"recordPeriod": "shift"},
                          "documentPresentation": {"recordPeriod": "daily"}})")
        << "生产时段自动记录";
    QTest::newRow("plain record") << QByteArray(R"({"title": "巡检"})") << "<none>";
  }
  void recordKinds() {
    QFETCH(QByteArray, record);
    QFETCH(QString, kind);
    QCOMPARE(kindName(enterpriseRecordKind(doc(record))), kind);
  }

  void recordKindOfMalformedRecordFails() {
    // A periodSnapshot of the wrong type raises an error here, whereas recordDatedTitle further
    // down passes over one and goes on with other members.
    QVERIFY_THROWS_EXCEPTION(work::EnterpriseFormatError, (void)enterpriseRecordKind(doc(R"({"periodSnapshot": 3})")));
    QCOMPARE(enterpriseRecordKindColor(EnterpriseRecordKind::daily), 0xFF00897Bu);
  }

  void businessTimes_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("time");
    QTest::newRow("utc moves the day") << QByteArray(R"("2024-04-30T16:30:00Z")") << "2024-05-01 00:30";
    QTest::newRow("zone-less as written") << QByteArray(R"("2024-03-10 02:30:45")") << "2024-03-10 02:30";
    QTest::newRow("date") << QByteArray(R"("2024-05-01")") << "2024-05-01 00:00";
    QTest::newRow("no date") << QByteArray(R"("昨天")") << "<none>";
    QTest::newRow("null") << QByteArray("null") << "<none>";
  }
  void businessTimes() {
    QFETCH(QByteArray, value);
    QFETCH(QString, time);
    const Json parsed = doc(value);
    QCOMPARE(wall(recordBusinessTime(&parsed)), time);
  }

  void dateRanges_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<bool>("matches");
    const QByteArray daily = R"({"documentPresentation": {"recordPeriod": "daily", "recordDate": "2024-05-01"}})";
    QTest::newRow("daily, same day") << daily << QDate(2024, 5, 1) << QDate(2024, 5, 1) << true;
    QTest::newRow("daily, week") << daily << QDate(2024, 4, 25) << QDate(2024, 5, 1) << true;
    QTest::newRow("daily, next day") << daily << QDate(2024, 5, 2) << QDate(2024, 5, 2) << false;
    // The record runs over midnight, and a range matches when the two overlap: 2 May is enough
    // although the record starts on 1 May, while 30 April lies wholly before it.
    const QByteArray overnight = R"({"periodStart": "2024-05-01T22:00:00+08:00", "periodEnd": "2024-05-02T06:00:00+08:00"})";
    QTest::newRow("overnight, second day") << overnight << QDate(2024, 5, 2) << QDate(2024, 5, 2) << true;
    QTest::newRow("overnight, day before") << overnight << QDate(2024, 4, 30) << QDate(2024, 4, 30) << false;
    QTest::newRow("utc instant on its utc+8 day")
        << QByteArray(R"({"occurredAt": "2024-04-30T16:30:00Z"})") << QDate(2024, 5, 1) << QDate(2024, 5, 1) << true;
    // A daily record is judged by its recordDate. The date "x" cannot be read, and there is no
    // fallback to the occurredAt that would fit the range.
    QTest::newRow("daily with bad date, valid occurredAt")
        << QByteArray(R"({"periodSnapshot": {"recordPeriod": "daily", "recordDate": "x"}, "occurredAt": "2024-05-01"})")
        << QDate(2024, 5, 1) << QDate(2024, 5, 1) << false;
    QTest::newRow("no time") << QByteArray("{}") << QDate(2024, 5, 1) << QDate(2024, 5, 1) << false;
    QTest::newRow("presentation not a map is absent")
        << QByteArray(R"({"documentPresentation": "x", "occurredAt": "2024-05-01 12:00"})") << QDate(2024, 5, 1)
        << QDate(2024, 5, 1) << true;
  }
  void dateRanges() {
    QFETCH(QByteArray, record);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(bool, matches);
    QCOMPARE(recordMatchesDateRange(doc(record), RecordDateRange{first, last}), matches);
    // Without a range the record matches, also in the rows that have no usable time.
    QVERIFY(recordMatchesDateRange(doc(record), std::nullopt));
  }

  void datePresets_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("preset");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    // 20:00 UTC on 1 May is 04:00 on 2 May in UTC+8.
    const QDateTime evening(QDate(2024, 5, 1), QTime(20, 0), Qt::UTC);
    QTest::newRow("today is the utc+8 date") << evening << int(RecordDatePreset::today) << QDate(2024, 5, 2)
                                             << QDate(2024, 5, 2);
    // Today is one of the days counted: week runs from 26 April to 2 May, seven days, and month
    // from 3 April to 2 May, thirty days.
    QTest::newRow("week") << evening << int(RecordDatePreset::week) << QDate(2024, 4, 26) << QDate(2024, 5, 2);
    QTest::newRow("month") << evening << int(RecordDatePreset::month) << QDate(2024, 4, 3) << QDate(2024, 5, 2);
    // Across the New York spring change, 24-hour steps from local midnight would land a day off.
    const QDateTime afterChange(QDate(2024, 3, 12), QTime(6, 0), Qt::UTC);
    QTest::newRow("week across daylight saving") << afterChange << int(RecordDatePreset::week) << QDate(2024, 3, 6)
                                                 << QDate(2024, 3, 12);
  }
  void datePresets() {
    QFETCH(QDateTime, now);
    QFETCH(int, preset);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    const RecordDateRange range = recordDatePresetRange(RecordDatePreset(preset), now);
    QCOMPARE(range.first, first);
    QCOMPARE(range.last, last);
  }

  void outletsAndTitles() {
    const Json record = doc(R"({"objectType": "outlet", "objectId": 7, "objectSnapshot": {"name": "快照名",
      "outletId": "o2", "outletCode": "DW002", "outlets": [{"id": 7, "name": "一号排口"}, {"id": "o3"}, "x"]}})");
    const TextPairs outlets = recordOutlets(record);
    // The record's own object comes first, then the snapshot's outletId, then the rest of the
    // outlets list, and 7 appears once. It becomes a text and takes its name from the list entry,
    // not 快照名; o2 falls back to its code, o3 to its id, and the text "x" is skipped.
    QCOMPARE(outlets, (TextPairs{{"7", "一号排口"}, {"o2", "DW002"}, {"o3", "o3"}}));
    QCOMPARE(recordDatedTitle(doc(R"({"title": "巡检", "documentPresentation": {"recordPeriod": "daily",
      "recordDate": "2024-05-01", "title": "1号炉运行日报"}})")),
             QStringLiteral("2024-05-01｜1号炉运行日报"));
    // Both instants move to UTC+8 and fall on one day, so the date is written once.
    QCOMPARE(recordDatedTitle(doc(R"({"title": "巡检", "periodStart": "2024-05-01T00:00:00Z",
      "periodEnd": "2024-05-01T08:00:00Z"})")),
             QStringLiteral("2024-05-01 08:00 — 16:00｜巡检"));
    // A documentPresentation and a periodSnapshot that are not objects count as absent, which
    // leaves occurredAt as the source of the time.
    QCOMPARE(recordDatedTitle(doc(R"({"title": "巡检", "documentPresentation": [1], "periodSnapshot": "x",
      "occurredAt": "2024-05-01T00:00:00Z"})")),
             QStringLiteral("2024-05-01 08:00｜巡检"));
    QCOMPARE(recordDateRangeLabel(std::nullopt), QStringLiteral("全部日期"));
    QCOMPARE(recordDateRangeLabel(RecordDateRange{QDate(2024, 4, 26), QDate(2024, 5, 2)}),
             QStringLiteral("2024-04-26 至 2024-05-02"));
  }
};

VELTRO_TEST_MAIN(EnterpriseFormValuesTest)
#include "enterprise_form_values_test.moc"
