// The business-row helpers over small rows and workbenches: business times in UTC+8 whatever the
// machine's zone (the test runs in New York), object names, permissions, period summaries, evidence
// locations, archive states, automatic-record facilities and the natural order of names.

#include "records/models/enterprise_business_rows.h"
#include "test_main.h"

#include <QtTest/QtTest>
#include <algorithm>

using namespace veltro;
using namespace veltro::records;

namespace {

Json doc(const QByteArray &text) { return json::parse(text); }
work::EnterpriseWorkbench bench(const QByteArray &text) { return work::EnterpriseWorkbench::fromJson(doc(text)); }

}  // namespace

class EnterpriseBusinessRowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A failure in this slot keeps Qt Test from running the later ones, so no result is reported
  // under another zone.
  void initTestCase() {
    // The point of the table tests below: a zone far from UTC+8 with daylight saving.
    QCOMPARE(qgetenv("TZ"), QByteArray("America/New_York"));
  }

  void dates_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("utc") << QByteArray(R"("2024-05-06T00:30:00Z")") << "2024-05-06 08:30";
    QTest::newRow("offset") << QByteArray(R"("2024-05-06T08:30:00+08:00")") << "2024-05-06 08:30";
    QTest::newRow("seconds dropped") << QByteArray(R"("2024-05-06 08:30:59")") << "2024-05-06 08:30";
    QTest::newRow("date only") << QByteArray(R"("2024-05-06")") << "2024-05-06 00:00";
    // 23:30 UTC plus eight hours crosses midnight, so the date moves on together with the time.
    QTest::newRow("day moves") << QByteArray(R"("2024-05-06T23:30:00Z")") << "2024-05-07 07:30";
    // Text that holds no date is shown as written, and so are the two blanks below; an empty text
    // and null get 时间未记录 instead.
    QTest::newRow("no date") << QByteArray(R"("上周")") << "上周";
    QTest::newRow("two blanks") << QByteArray(R"("  ")") << "  ";
    QTest::newRow("empty") << QByteArray(R"("")") << "时间未记录";
    QTest::newRow("null") << QByteArray("null") << "时间未记录";
    // The year is written without padding, so 0987 comes out as 987.
    QTest::newRow("year below 1000") << QByteArray(R"("0987-01-02T03:04")") << "987-01-02 03:04";
    // A wall time that New York skips in spring is still a business time as written.
    QTest::newRow("local gap") << QByteArray(R"("2024-03-10 02:30")") << "2024-03-10 02:30";
    QTest::newRow("compact") << QByteArray(R"("20240506T0830")") << "2024-05-06 08:30";
    // The blank in front of the offset does not hide it: 08:30 at -05:00 is 13:30 UTC and
    // therefore 21:30.
    QTest::newRow("offset blank") << QByteArray(R"("2024-05-06T08:30 -0500")") << "2024-05-06 21:30";
  }
  void dates() {
    QFETCH(QByteArray, value);
    QFETCH(QString, shown);
    QCOMPARE(enterpriseDate(doc(value)), shown);
  }

  void dateOfDateTimeValues() {
    QCOMPARE(enterpriseDate(QDateTime(QDate(2024, 5, 6), QTime(23, 30), Qt::UTC)), QStringLiteral("2024-05-07 07:30"));
    // A QDateTime in local time is taken as a business wall time and printed unchanged. Converted
    // from New York it would read 2024-05-07 11:30.
    QCOMPARE(enterpriseDate(QDateTime(QDate(2024, 5, 6), QTime(23, 30), Qt::LocalTime)),
             QStringLiteral("2024-05-06 23:30"));
  }

  void objectNames_data() {
    QTest::addColumn<QByteArray>("workbench");
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("name");
    // The asset a1 is named by its own id, and so is the objectName of s1. The asset 5 has a
    // number as its id and an empty objectName, and the project carries no type. The rows below
    // lean on these details.
    const QByteArray assets = R"({"enterpriseId": 9, "assets": [{"id": "a1", "type": "outlet", "name": "a1"},
      {"id": "a2", "type": "outlet", "name": " 一号排口 "}, {"id": 5, "type": "unit", "objectName": "", "name": "五号单元"}],
      "responsibilities": [{"objectType": "system", "objectId": "s1", "objectName": "s1", "name": "脱硫系统"}],
      "projects": [{"id": "p1", "name": "技改项目"}]})";
    // The id finds the asset, so the row's own name x is not used. The asset's name merely repeats
    // the id, which leaves the general text.
    QTest::newRow("asset named by its id") << assets << QByteArray(R"({"id": "a1", "type": "outlet", "objectName": "x"})")
                                           << "关联业务对象";
    QTest::newRow("asset name trimmed") << assets << QByteArray(R"({"id": "a2", "type": "outlet"})") << "一号排口";
    // No object in the workbench has the id z, so the row's own name is used, trimmed. In the next
    // row that name equals the id and is dropped.
    QTest::newRow("own name") << assets << QByteArray(R"({"objectId": "z", "objectName": " 自有 "})") << "自有";
    QTest::newRow("own name equal to id") << assets << QByteArray(R"({"objectId": "z", "objectName": "z"})")
                                          << "关联业务对象";
    // The id * with the type enterprise means the enterprise as a whole, which is named after its
    // business area.
    QTest::newRow("whole enterprise") << assets
                                      << QByteArray(R"({"objectType": "enterprise", "objectId": "*", "domain": "waste"})")
                                      << "固废管理";
    // The number 9 equals enterpriseId, so the row needs no type. The area is read from business
    // here and from domain in the row above.
    QTest::newRow("enterprise by id") << assets << QByteArray(R"({"objectId": 9, "business": "permits"})") << "环保手续";
    QTest::newRow("enterprise, unknown domain")
        << assets << QByteArray(R"({"objectType": "enterprise", "objectId": "*", "domain": "other"})") << "关联业务对象";
    QTest::newRow("responsibility, name after objectName")
        << assets << QByteArray(R"({"objectType": "system", "objectId": "s1"})") << "脱硫系统";
    // The text "5" finds the asset whose id is the number 5. Its empty objectName is passed over
    // in favour of name.
    QTest::newRow("asset found by number id") << assets << QByteArray(R"({"objectType": "unit", "objectId": "5"})")
                                              << "五号单元";
    QTest::newRow("project without type") << assets << QByteArray(R"({"objectType": "project", "objectId": "p1"})")
                                          << "技改项目";
    // The id p1 exists, but as a project; asking for an outlet must not find it.
    QTest::newRow("type differs") << assets << QByteArray(R"({"objectType": "outlet", "objectId": "p1"})")
                                  << "关联业务对象";
  }
  void objectNames() {
    QFETCH(QByteArray, workbench);
    QFETCH(QByteArray, row);
    QFETCH(QString, name);
    QCOMPARE(enterpriseObjectName(bench(workbench), doc(row)), name);
  }

  void permissions() {
    // With no businessActions given, being a manager is enough.
    const auto manager = bench(R"({"actor": {"isManager": true}})");
    QVERIFY(enterpriseCanBusinessAction(manager, QStringLiteral("waste"), QStringLiteral("fill")));
    // Once businessActions is there, it binds a manager too: layout is not listed and is refused.
    // The entry for waste is the text fill instead of a list and grants nothing.
    const auto listed = bench(R"({"actor": {"isManager": true},
      "capabilities": {"businessActions": {"permits": ["view"], "waste": "fill"}}})");
    QVERIFY(enterpriseCanBusinessAction(listed, QStringLiteral("permits"), QStringLiteral("view")));
    QVERIFY(!enterpriseCanBusinessAction(listed, QStringLiteral("layout"), QStringLiteral("view")));
    QVERIFY(!enterpriseCanBusinessAction(listed, QStringLiteral("waste"), QStringLiteral("fill")));
    QVERIFY(enterpriseCanViewBusiness(listed, QStringLiteral("permits")));
    QVERIFY(!enterpriseCanViewBusiness(listed, QStringLiteral("layout")));
    // The empty businessActions grants nothing by itself. A case with an allowed action opens the
    // view of its own area, layout, while waste has no case and stays closed.
    const auto dispatcher = bench(R"({"actor": {"isManager": false}, "capabilities": {"businessActions": {}},
      "cases": [{"id": "c", "domain": "layout", "allowedActions": ["dispatch"]}]})");
    QVERIFY(enterpriseCanViewBusiness(dispatcher, QStringLiteral("layout")));
    QVERIFY(!enterpriseCanViewBusiness(dispatcher, QStringLiteral("waste")));
  }

  void businessObjects_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<bool>("object");
    QTest::newRow("whole enterprise") << QByteArray(R"({"objectType": "enterprise", "objectId": "*"})") << true;
    // The id * is accepted for the enterprise but not for a project.
    QTest::newRow("every project") << QByteArray(R"({"type": "project", "id": "*"})") << false;
    // The type alone would pass; the file: prefix of the id rules the row out.
    QTest::newRow("file id") << QByteArray(R"({"objectType": "outlet", "objectId": "file:1"})") << false;
    QTest::newRow("other kind") << QByteArray(R"({"objectType": "device", "objectId": "1"})") << false;
    QTest::newRow("number id") << QByteArray(R"({"objectType": "unit", "objectId": 3})") << true;
    QTest::newRow("no id") << QByteArray(R"({"objectType": "unit"})") << false;
  }
  void businessObjects() {
    QFETCH(QByteArray, row);
    QFETCH(bool, object);
    QCOMPARE(enterpriseIsBusinessObject(doc(row)), object);
  }

  void periodSummaries_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("summary");
    QTest::newRow("daily presentation")
        << QByteArray(R"({"documentPresentation": {"recordPeriod": "daily", "recordDate": "2024-05-06"}})")
        << "运行日报 · 2024-05-06";
    // 16:30 UTC on 5 May is 00:30 on 6 May in UTC+8. The day has to be taken after the shift, or
    // the report would be dated a day early.
    QTest::newRow("daily snapshot, start")
        << QByteArray(R"({"periodSnapshot": {"recordPeriod": "daily"}, "periodStart": "2024-05-05T16:30:00Z"})")
        << "运行日报 · 2024-05-06";
    // 08:00 and 16:00 fall on one day, so the end is written without its date.
    QTest::newRow("same day")
        << QByteArray(R"({"periodStart": "2024-05-06T00:00:00Z", "periodEnd": "2024-05-06T08:00:00Z"})")
        << "生产时段 2024-05-06 08:00 — 16:00";
    // Both times are on 6 May in UTC, but 20:00 and 04:00 lie on two days in UTC+8. Comparing the
    // days before the shift would lose the second date.
    QTest::newRow("day moves after the shift")
        << QByteArray(R"({"documentPresentation": {"startedAt": "2024-05-06T12:00:00Z", "endedAt": "2024-05-06T20:00:00Z"}})")
        << "生产时段 2024-05-06 20:00 — 2024-05-07 04:00";
    // An end that does not parse gives up the whole period, its valid start included, and
    // occurredAt is shown.
    QTest::newRow("end does not parse")
        << QByteArray(R"({"periodStart": "2024-05-06T00:00:00Z", "periodEnd": "later", "occurredAt": "2024-05-01"})")
        << "2024-05-01 00:00";
    QTest::newRow("nothing") << QByteArray("{}") << "时间未记录";
  }
  void periodSummaries() {
    QFETCH(QByteArray, record);
    QFETCH(QString, summary);
    QCOMPARE(enterpriseRecordPeriodSummary(doc(record)), summary);
  }

  void malformedPresentationFails() {
    // A presentation of the wrong kind is an error. Treated as absent, it would quietly end in
    // 时间未记录.
    QVERIFY_THROWS_EXCEPTION(work::EnterpriseFormatError,
                             (void)enterpriseRecordPeriodSummary(doc(R"({"documentPresentation": "daily"})")));
  }

  void smallHelpers() {
    // Image file names are taken out in upper and lower case, with one digit or two, and the
    // blanks around them go as well.
    QCOMPARE(enterpriseEvidenceLocation(Json("第3页 image1.png IMAGE12.JPG  image2.jpeg")), QStringLiteral("第3页"));
    // The wording depends on the kind as well as the state: draft reads 草稿 for a waste plan but
    // 归档待确认 for a monitoring report. An unknown state falls back to 已记录.
    QCOMPARE(enterpriseArchiveStateLabel(doc(R"({"kind": "waste_plan", "state": "draft"})")), QStringLiteral("草稿"));
    QCOMPARE(enterpriseArchiveStateLabel(doc(R"({"kind": "monitoring_report", "state": "draft"})")),
             QStringLiteral("归档待确认"));
    QCOMPARE(enterpriseArchiveStateLabel(doc(R"({"state": "odd"})")), QStringLiteral("已记录"));
    // Items that are not maps are skipped, and a map in place of the list gives no rows; neither
    // raises an error.
    QCOMPARE(enterpriseRows(doc(R"([{"a": 1}, "x", null, [1]])")).size(), 1);
    QCOMPARE(enterpriseRows(doc(R"({"a": 1})")).size(), 0);
  }

  void automaticFacilities_data() {
    QTest::addColumn<QByteArray>("row");
    // The column type is qint64, so the rows cast their numbers; a plain int would not match it.
    QTest::addColumn<qint64>("id");  // 0 for none
    QTest::newRow("facility") << QByteArray(R"({"facilityId": 8})") << qint64(8);
    // facilityId is a fallback for rows without the automatic keys. Here canViewAutomaticRecord is
    // present, so automaticFacilityId is expected and its absence gives none. In the last row that
    // key is present as null, which blocks the fallback too.
    QTest::newRow("explicit without id") << QByteArray(R"({"facilityId": 8, "canViewAutomaticRecord": true})") << qint64(0);
    QTest::newRow("not allowed") << QByteArray(R"({"automaticFacilityId": 8, "canViewAutomaticRecord": false})")
                                 << qint64(0);
    // A float without a fraction is accepted as an id: 8.0 gives 8, while 12.5 and the text "12"
    // below give none.
    QTest::newRow("whole float") << QByteArray(R"({"automaticFacilityId": 8.0, "canViewAutomaticRecord": true})")
                                 << qint64(8);
    QTest::newRow("text") << QByteArray(R"({"facilityId": "12"})") << qint64(0);
    QTest::newRow("fraction") << QByteArray(R"({"facilityId": 12.5})") << qint64(0);
    QTest::newRow("zero") << QByteArray(R"({"facilityId": 0})") << qint64(0);
    QTest::newRow("null key counts") << QByteArray(R"({"facilityId": 8, "automaticFacilityId": null})") << qint64(0);
  }
  void automaticFacilities() {
    QFETCH(QByteArray, row);
    QFETCH(qint64, id);
    QCOMPARE(enterpriseAutomaticRecordFacilityId(doc(row)).value_or(0), id);
  }

  void naturalOrder() {
    QStringList names = {QStringLiteral("三期排口"), QStringLiteral("10号排口"), QStringLiteral("一期排口"),
                         QStringLiteral("2号排口"),  QStringLiteral("1.5期"),    QStringLiteral("二期排口")};
    // std::sort needs a strict order, so names that compare equal must not count as less; hence
    // below zero.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return enterpriseNaturalOrder(a, b) < 0; });
    QCOMPARE(names, (QStringList{QStringLiteral("2号排口"), QStringLiteral("10号排口"), QStringLiteral("一期排口"),
                                 QStringLiteral("1.5期"), QStringLiteral("二期排口"), QStringLiteral("三期排口")}));
    // The number before 期 is multiplied by 1000 and padded to eight digits, while the 3 before 号
    // stays. This leaves room for 1.5期 as 1500 between 1000 and 2000. The order above fits these
    // keys read as numbers: 2, 10, 1000, 1500, 2000, 3000.
    QCOMPARE(enterpriseNaturalSortKey(u"2期3号"), QStringLiteral("00002000期3号"));
    QCOMPARE(enterpriseNaturalSortKey(u"A123456789"), QStringLiteral("A123456789"));
    // A name that is the beginning of another comes first.
    QCOMPARE(enterpriseNaturalOrder(u"a", u"a1"), -1);
  }
};

VELTRO_TEST_MAIN(EnterpriseBusinessRowsTest)
#include "enterprise_business_rows_test.moc"
