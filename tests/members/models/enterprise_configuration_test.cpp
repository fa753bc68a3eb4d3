// The configuration snapshot reader and writer, and the lenient readers of the settings views.

#include "members/models/enterprise_configuration.h"
#include "api/api_type_error.h"
#include "test_main.h"
#include "members/utils/configuration_readers.h"

// Lets Json be used as a test data column. The macro specialises a Qt template, so it has to stand
// outside the namespaces.
Q_DECLARE_METATYPE(veltro::Json)

using namespace veltro;
using namespace veltro::members;

class EnterpriseConfigurationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void emptySnapshot() {
    // An empty object is a valid snapshot: every key is optional and gets a default.
    const EnterpriseConfiguration s = EnterpriseConfiguration::fromJson(Json::object());
    QCOMPARE(s.enterpriseId, QString());
    QCOMPARE(s.revision, 0);
    QCOMPARE(s.config, Json::object());
    QVERIFY(!s.configurationScopes);
    QVERIFY(s.handoverTasks.isEmpty());
    // Tells "the server sent no tasks" apart from "there are no tasks", which the empty list alone
    // cannot do.
    QCOMPARE(s.handoverTasksStatus, QStringLiteral("unavailable"));
    QVERIFY(!s.canManage());
    const Json written = s.toJson();
    // Missing scopes are left out when writing, whereas the other missing values are written as
    // null.
    QVERIFY(!written.contains("configurationScopes"));
    QCOMPARE(written["updatedAt"], Json(nullptr));
    // Compares the text and not the parsed value, so the order of the keys is fixed too.
    QCOMPARE(json::dumpCompactText(written),
             QStringLiteral(R"({"enterpriseId":"","revision":0,"config":{},"actor":{},"summary":{},"enterpriseName":"",)"
                            R"("handoverTasks":[],"handoverTasksStatus":"unavailable","managementContextId":null,)"
                            R"("managementIdentity":null,"updatedAt":null})"));
  }

  void lenientFields() {
    const EnterpriseConfiguration s = EnterpriseConfiguration::fromJson(
        Json{{"revision", 7.9}, {"enterpriseId", 42}, {"configurationScopes", {1, {{"business", "waste"}}}},
             {"managementIdentity", "x"}, {"actor", {{"isManager", "true"}}},
             {"config", {{"members", {{{"id", "b"}, {"name", "乙"}}}}, {"zeta", 1}, {"alpha", 2}}}});
    // A fractional revision is cut, not rounded: 7.9 becomes 7.
    QCOMPARE(s.revision, 7);
    QCOMPARE(s.enterpriseId, QStringLiteral("42"));
    // The list holds a number and a map. Only the map is kept, so one bad entry does not fail the
    // snapshot.
    QCOMPARE(s.configurationScopes->size(), 1);
    // An identity that is not a map reads as absent. An actor of the wrong type fails the read, as
    // the refusals below show.
    QVERIFY(!s.managementIdentity);
    // The text "true" is not the boolean true and must not grant management rights.
    QVERIFY(!s.canManage());
    // Keys keep their order through a read and a write.
    QCOMPARE(json::dumpCompactText(s.toJson()["config"]), QStringLiteral(R"({"members":[{"id":"b","name":"乙"}],"zeta":1,"alpha":2})"));
    // An empty list stays an empty list and does not become "no scopes given".
    QCOMPARE(EnterpriseConfiguration::fromJson(Json{{"configurationScopes", Json::array()}}).configurationScopes->size(), 0);
  }

  void refusals_data() {
    QTest::addColumn<Json>("map");
    // Numbers are read leniently, but a number written as text is refused.
    QTest::newRow("revision text") << Json{{"revision", "3"}};
    QTest::newRow("config list") << Json{{"config", Json::array()}};
    QTest::newRow("actor text") << Json{{"actor", "me"}};
    QTest::newRow("tasks map") << Json{{"handoverTasks", Json::object()}};
    // One bad task fails the whole snapshot, in contrast to the scopes, where bad entries are
    // skipped.
    QTest::newRow("task not a map") << Json{{"handoverTasks", {1}}};
  }
  void refusals() {
    QFETCH(Json, map);
    QVERIFY_THROWS_EXCEPTION(api::ApiTypeError, (void)EnterpriseConfiguration::fromJson(map));
  }

  void readers() {
    // Entries that are not text are converted and kept, so null turns into the word "null" and
    // does not shorten the list.
    QCOMPARE(configStrings(Json{1, nullptr, "a"}), (QStringList{QStringLiteral("1"), QStringLiteral("null"), QStringLiteral("a")}));
    QVERIFY(configStrings(Json{{"a", 1}}).isEmpty());
    QVERIFY(configStrings(Json("a")).isEmpty());
    Json list = Json::array({Json{{"k", 1}}, 2, nullptr});
    QList<Json> rows = configRows(list);
    QCOMPARE(rows.size(), 1);
    rows[0]["k"] = 5;
    // The rows are copies: changing one leaves the source list at 1. An edit has to be written
    // back on purpose.
    QCOMPARE(list[0]["k"], Json(1));
    QCOMPARE(configText(Json{{"k", nullptr}}, "k", QStringLiteral("fb")), QStringLiteral("fb"));
    // Zero is a value and gives "0". Only a missing or null value takes the fallback.
    QCOMPARE(configText(Json{{"k", 0}}, "k"), QStringLiteral("0"));
    QCOMPARE(businessLabel(Json("waste")), QStringLiteral("固废管理"));
    QCOMPARE(businessLabel(Json("other")), QStringLiteral("other"));
    // An empty text stays empty, while null gives the placeholder for a business that was not set.
    QCOMPARE(businessLabel(Json("")), QString());
    QCOMPARE(businessLabel(Json(nullptr)), QStringLiteral("未设置业务"));
  }

  void canReceive_data() {
    QTest::addColumn<Json>("row");
    QTest::addColumn<bool>("receives");
    // A user id written as text counts if it is a positive number. The account status may be
    // missing: only a status other than active rules the member out.
    QTest::newRow("active, text id") << Json{{"status", "active"}, {"userId", "12"}} << true;
    QTest::newRow("user 0") << Json{{"status", "active"}, {"userId", 0}} << false;
    QTest::newRow("letters") << Json{{"status", "active"}, {"userId", "ab"}} << false;
    QTest::newRow("no user") << Json{{"status", "active"}} << false;
    QTest::newRow("account inactive") << Json{{"status", "active"}, {"userId", 3}, {"accountStatus", "inactive"}} << false;
    QTest::newRow("pending") << Json{{"status", "pending"}, {"userId", 3}} << false;
  }
  void canReceive() {
    QFETCH(Json, row);
    QFETCH(bool, receives);
    QCOMPARE(memberCanReceive(row), receives);
  }

  void labels() {
    const QList<Json> members{Json{{"id", "5"}, {"name", "王五"}}, Json{{"id", "6"}}};
    // The id is compared as text, so the number 5 finds the member with id "5".
    QCOMPARE(memberLabel(members, Json(5)), QStringLiteral("王五"));
    QCOMPARE(memberLabel(members, Json("")), QStringLiteral("待分配"));
    QCOMPARE(memberLabel(members, Json(nullptr), QStringLiteral("无")), QStringLiteral("无"));
    // An id that matches nobody gets a different text than an empty id: somebody is assigned, but
    // the details are missing.
    QCOMPARE(memberLabel(members, Json("9")), QStringLiteral("人员信息待补充"));
    // This member exists but has no name, which gives an empty label and not one of the
    // placeholders.
    QCOMPARE(memberLabel(members, Json("6")), QString());
  }

  void dateTimes() {
    // The text is in local time, so the zone is fixed to make the result the same on every
    // machine. Without tzset the C library could go on using the old zone.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    // 01:07 UTC is 09:07 in this zone. Month and day have no leading zero, hour and minute do.
    QCOMPARE(managementDateTime(Json("2026-03-05T01:07:00Z")), QStringLiteral("2026/3/5 09:07"));
    QCOMPARE(managementDateTime(Json(nullptr)), QStringLiteral("时间未提供"));
    QCOMPARE(managementDateTime(Json("not a date")), QStringLiteral("时间未提供"));
    qunsetenv("TZ");
    tzset();
  }
};

VELTRO_TEST_MAIN(EnterpriseConfigurationTest)
#include "enterprise_configuration_test.moc"
