// The workbench, case and routine task readers over small documents: defaults, labels, the derived
// capabilities of older servers, the record helpers, and the type errors of values of another type.

#include "json_checks.h"
#include "work/models/enterprise_rows.h"
#include "work/models/enterprise_workbench.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;

namespace {

Json doc(const char *text) { return json::parse(text); }

// How a reader ended: its value's text, or "type error" / "format error".
template <typename Read>
QString outcome(Read read) {
  try {
    // The reader must be called inside this try: a caller that reads a value before building the
    // lambda lets the exception escape the helper and fail the test function.
    return read();
  } catch (const EnterpriseFormatError &error) {
    // The message follows the prefix and one space, so an expected text has to carry the exact
    // wording, as in "format error 业务对象格式不正确". An exception of another type is not caught here and
    // ends the test.
    return QStringLiteral("format error ") + error.message();
  } catch (const api::ApiTypeError &) {
    return QStringLiteral("type error");
  }
}

// The marker keeps a missing value apart from one that is present but empty, which would both
// print as "" otherwise.
QString opt(const std::optional<QString> &value) { return value.value_or(QStringLiteral("<none>")); }

}  // namespace

// QtTest runs a slot once for each row of its partner with the suffix _data, and once if it has no
// partner. Columns are filled in the order of addColumn and fetched by name with the exact type. A
// plain literal streamed into a row is stored as a QString, so the JSON texts are wrapped in
// QByteArray to match their column.
class EnterpriseViewsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void caseStates_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("terminal");
    // With no state the case reads as "reported", and the label follows from that default rather
    // than from the raw row.
    QTest::newRow("absent") << QByteArray("{}") << "reported" << "已上报 · 待安排" << false << false;
    QTest::newRow("awaiting review") << QByteArray(R"({"state":"awaiting_review"})") << "awaiting_review"
                                     << "办理已提交·待后续审核" << false << false;
    QTest::newRow("closed") << QByteArray(R"({"state":"closed"})") << "closed" << "已审核闭环" << true << true;
    // Shows why there are two flags: a cancelled case has ended, so it is terminal, yet it was not
    // closed by a review. A closed case is both.
    QTest::newRow("cancelled") << QByteArray(R"({"state":"cancelled"})") << "cancelled" << "已取消" << false << true;
    // A state without a label of its own is shown as its raw text and counts as neither closed nor
    // terminal, so a new server state does not end a case.
    QTest::newRow("unknown") << QByteArray(R"({"state":"paused"})") << "paused" << "paused" << false << false;
    QTest::newRow("null reads as absent") << QByteArray(R"({"state":null})") << "reported" << "已上报 · 待安排" << false
                                          << false;
  }
  void caseStates() {
    QFETCH(QByteArray, row);
    QFETCH(QString, state);
    QFETCH(QString, label);
    QFETCH(bool, closed);
    QFETCH(bool, terminal);
    const EnterpriseCase item = EnterpriseCase::fromJson(json::parse(row));
    QCOMPARE(item.state(), state);
    QCOMPARE(item.statusLabel(), label);
    QCOMPARE(item.closed(), closed);
    QCOMPARE(item.terminal(), terminal);
  }

  void caseReaders() {
    // The types are mixed on purpose of the checks below: numeric ids, a fractional revision, a
    // number among the actions, and two steps whose ids differ just in being text or number.
    const EnterpriseCase item = EnterpriseCase::fromJson(doc(R"({
      "id": 17, "objectId": 42, "revision": 3.9, "allowedActions": [1, "submit"], "currentStepId": 3,
      "steps": [{"id": "3", "name": "text"}, {"id": 3, "name": "number"}], "dueAt": "2026-05-01"})"));
    QCOMPARE(item.id(), QStringLiteral("17"));
    QCOMPARE(item.deliveryState(), QStringLiteral("unassigned"));
    QCOMPARE(item.deliveryLabel(), QStringLiteral("待安排"));
    // The row has no objectName, so the object's id, turned into text, stands in for it.
    QCOMPARE(item.objectName(), QStringLiteral("42"));
    // The fraction is cut off, not rounded: 3.9 gives 3.
    QCOMPARE(item.revision(), 3);
    // The number 1 in allowedActions is matched as the text "1", so actions are compared after
    // conversion to text.
    QVERIFY(item.allows(QStringLiteral("1")));
    QVERIFY(item.allows(QStringLiteral("submit")));
    QVERIFY(!item.allows(QStringLiteral("close")));
    // Unlike the actions, step ids are compared with their JSON type: currentStepId is the number
    // 3, so the first step, with the id "3", is passed over.
    QCOMPARE(item.currentStep().value(), doc(R"({"id": 3, "name": "number"})"));
    QCOMPARE(opt(item.dueAt()), QStringLiteral("2026-05-01"));
    // An absent user id reads as 0, so 0 stands for nobody.
    QCOMPARE(item.reviewerUserId(), 0);
    QVERIFY(item.history().isEmpty());
    const EnterpriseCase delivered = EnterpriseCase::fromJson(doc(R"({"deliveryState":"unavailable","objectName":"A"})"));
    QCOMPARE(delivered.deliveryLabel(), QStringLiteral("承接人已失效"));
    QCOMPARE(delivered.objectName(), QStringLiteral("A"));
    // This row has neither steps nor a current step id, and the result is an empty optional rather
    // than an empty object.
    QVERIFY(!delivered.currentStep());
  }

  void typeErrors_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("reader");
    // The rows below share one rule: a missing value gets a default, but a present value of
    // another type is an error.
    QTest::newRow("dueAt number") << QByteArray(R"({"dueAt":5})") << "dueAt";
    QTest::newRow("allowedActions text") << QByteArray(R"({"allowedActions":"submit"})") << "allows";
    // A number in text form is not parsed, even though the fraction 3.9 is accepted as a revision
    // in caseReaders.
    QTest::newRow("revision text") << QByteArray(R"({"revision":"3"})") << "revision";
    QTest::newRow("steps object") << QByteArray(R"({"steps":{"id":1}})") << "steps";
    // The outer value is a list here, so the error comes from checking its element.
    QTest::newRow("step not an object") << QByteArray(R"({"steps":[1]})") << "steps";
    QTest::newRow("task responsible text") << QByteArray(R"({"responsibleUserId":"7"})") << "responsible";
    // An empty map is not taken for an empty list, so canFill() reports it instead of answering
    // false.
    QTest::newRow("task allowedActions map") << QByteArray(R"({"allowedActions":{}})") << "canFill";
  }
  void typeErrors() {
    QFETCH(QByteArray, row);
    QFETCH(QString, reader);
    const Json data = json::parse(row);
    // Both models are built from the same row and outside outcome(), so fromJson has to accept
    // these values; the type is checked when a reader asks for its field. A throw at this point
    // would leave the test instead of becoming "type error".
    const EnterpriseCase item = EnterpriseCase::fromJson(data);
    const EnterpriseRoutineTask task = EnterpriseRoutineTask::fromJson(data);
    const QString result = outcome([&]() -> QString {
      // The name in the row picks the reader, so a row exercises one field and the unrelated model
      // is left alone.
      if (reader == u"dueAt") return opt(item.dueAt());
      if (reader == u"allows") return item.allows(QStringLiteral("x")) ? "yes" : "no";
      if (reader == u"revision") return QString::number(item.revision());
      if (reader == u"steps") return QString::number(item.steps().size());
      if (reader == u"responsible") return QString::number(task.responsibleUserId());
      // The "canFill" row ends here because no branch above takes it. A new row needs its own
      // branch, otherwise its name would silently test canFill().
      return task.canFill() ? "yes" : "no";
    });
    QCOMPARE(result, QStringLiteral("type error"));
  }

  void taskReaders() {
    const EnterpriseRoutineTask empty = EnterpriseRoutineTask::fromJson(Json::object());
    QCOMPARE(empty.state(), QStringLiteral("pending"));
    QCOMPARE(empty.domain(), QStringLiteral("operations"));
    QCOMPARE(empty.title(), QStringLiteral("运行记录"));
    QCOMPARE(empty.cycleLabel(), QString());
    // Without an expected count there is nothing to measure against, so the label is missing
    // altogether rather than "0/0".
    QVERIFY(!empty.progressLabel());
    QVERIFY(!empty.overdue());
    QVERIFY(!empty.canFill());
    // The three object fields are present as empty texts, and the value under "business" is the
    // default domain checked above.
    QCOMPARE(empty.object(), doc(R"({"objectType":"","objectId":"","objectName":"","business":"operations"})"));

    // The period key gives the cycle by its part before the colon, "weekly". No filled count is
    // sent, so progress starts at 0 of the expected 5.
    const EnterpriseRoutineTask task = EnterpriseRoutineTask::fromJson(
        doc(R"({"periodKey":"weekly:2026-W18","expectedCount":5,"overdue":true,"allowedActions":["fill_on_behalf"],
                "recordHidden":"true"})"));
    QCOMPARE(task.cycleLabel(), QStringLiteral("每周"));
    QCOMPARE(opt(task.progressLabel()), QStringLiteral("已填 0/5 份"));
    QVERIFY(task.overdue());
    // The right to fill on behalf of someone else is enough on its own; no other action is in the
    // list.
    QVERIFY(task.canFill());
    // The text "true" is not the boolean true, and here it reads as false without a type error.
    QVERIFY(!task.recordHidden());
    const EnterpriseRoutineTask done =
        EnterpriseRoutineTask::fromJson(doc(R"({"state":"completed","expectedCount":5,"overdue":true})"));
    // The server's overdue flag is not enough: this task has the flag and an expected count, but
    // it is completed.
    QVERIFY(!done.overdue());
    const EnterpriseRoutineTask noExpected = EnterpriseRoutineTask::fromJson(doc(R"({"overdue":true})"));
    // The flag alone does not count either. Together with the two tasks above, overdue needs the
    // flag, an expected count and a state that is not completed.
    QVERIFY(!noExpected.overdue());
  }

  void unavailableReason_data() {
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<QString>("reason");
    // The expected texts come from the class's own constants, so a change of wording there needs
    // no change here. Without a length, fromUtf16 reads up to the terminating zero.
    const QString incomplete = QString::fromUtf16(EnterpriseRoutineTask::kIncompleteText);
    const QString period = QString::fromUtf16(EnterpriseRoutineTask::kPeriodUnavailableText);
    const QString effective = QString::fromUtf16(EnterpriseRoutineTask::kEffectiveUnavailableText);
    QTest::newRow("available") << QByteArray("{}") << "<none>";
    QTest::newRow("no id") << QByteArray(R"({"id":""})") << incomplete;
    // An id of 0 counts as no responsible user, in line with the 0 that the readers return for a
    // missing one.
    QTest::newRow("no responsible") << QByteArray(R"({"responsibleUserId":0})") << incomplete;
    QTest::newRow("no revision") << QByteArray(R"({"configurationRevision":-1})") << incomplete;
    // The end has to be later than the start; a period of zero length is refused.
    QTest::newRow("end equals start") << QByteArray(R"({"periodEnd":"2026-05-01T00:00:00+08:00"})") << period;
    QTest::newRow("start unparsable") << QByteArray(R"({"periodStart":"soon"})") << period;
    // The effective time is checked against a half-open period: the start belongs to it (next
    // row), the end does not. One second before the start is outside as well.
    QTest::newRow("effective equals end") << QByteArray(R"({"effectiveFrom":"2026-05-02T00:00:00+08:00"})") << effective;
    QTest::newRow("effective equals start") << QByteArray(R"({"effectiveFrom":"2026-05-01T00:00:00+08:00"})") << "<none>";
    QTest::newRow("effective before start") << QByteArray(R"({"effectiveFrom":"2026-04-30T23:59:59+08:00"})") << effective;
    QTest::newRow("effective unparsable") << QByteArray(R"({"effectiveFrom":"x"})") << effective;
    // Null is treated as absent, which the base row also is, so no check takes place. A present
    // but unparsable value, as in the row above, is refused.
    QTest::newRow("effective null skips the step") << QByteArray(R"({"effectiveFrom":null})") << "<none>";
    // 16:00Z on 30 April is 00:00+08:00 on 1 May, the period's start. The two are compared as
    // instants, so the differing text does not hide that the period is empty.
    QTest::newRow("same instant in another zone") << QByteArray(R"({"periodEnd":"2026-04-30T16:00:00Z"})") << period;
  }
  void unavailableReason() {
    QFETCH(QByteArray, overrides);
    QFETCH(QString, reason);
    // The base row passes the checks by itself, so the reason a data row yields comes from its
    // override alone.
    Json row = doc(R"({"id":"t1","objectId":"o1","objectType":"outlet","responsibleUserId":7,
                       "configurationRevision":2,"periodStart":"2026-05-01T00:00:00+08:00",
                       "periodEnd":"2026-05-02T00:00:00+08:00"})");
    // update() replaces or adds top-level keys and keeps the rest. It cannot remove a key, which
    // is why the rows use "", 0, -1 or null to stand for a missing value.
    row.update(json::parse(overrides));
    QCOMPARE(opt(EnterpriseRoutineTask::fromJson(row).unavailableReason()), reason);
  }

  void enterpriseMapRules_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("result");
    QTest::newRow("null") << QByteArray("null") << "{}";
    // An empty list is accepted as an empty object, but a list with an element is a format error,
    // as there is no key to put it under.
    QTest::newRow("empty list") << QByteArray("[]") << "{}";
    QTest::newRow("object") << QByteArray(R"({"a":1})") << R"({"a":1})";
    QTest::newRow("list") << QByteArray("[1]") << "format error 业务对象格式不正确";
    QTest::newRow("text") << QByteArray(R"("x")") << "format error 业务对象格式不正确";
  }
  void enterpriseMapRules() {
    QFETCH(QByteArray, value);
    QFETCH(QString, result);
    QCOMPARE(outcome([&] { return json::dumpCompactText(enterpriseMap(json::parse(value))); }), result);
  }

  void rowHelpers() {
    // The argument is a pointer, and null means that the field was not there; the result is an
    // empty list.
    QCOMPARE(enterpriseRows(nullptr).size(), 0);
    const Json mixed = doc(R"([{"a":1}, 2, "x", {"b":2}])");
    // Two helpers, two policies for the same list: enterpriseRows drops the 2 and the "x" and
    // returns the two objects, while enterpriseMapList refuses the list because of them.
    QCOMPARE(enterpriseRows(&mixed).size(), 2);
    QCOMPARE(outcome([&] { return QString::number(enterpriseMapList(&mixed).size()); }), QStringLiteral("type error"));
    const Json text = doc(R"("rows")");
    // A value that is not a list gives no rows here, without an error.
    QCOMPARE(enterpriseRows(&text).size(), 0);
  }

  void recordTitles_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("title");
    QTest::newRow("default") << QByteArray("{}") << "运行记录";
    QTest::newRow("title") << QByteArray(R"({"title":"巡检"})") << "巡检";
    QTest::newRow("form name") << QByteArray(R"({"formSnapshot":{"name":"台账"}})") << "台账";
    // The presentation's title goes before the record's own and is trimmed, so "x" is not used.
    QTest::newRow("presentation title trimmed")
        << QByteArray(R"({"title":"x","documentPresentation":{"title":"  日报 "}})") << "日报";
    // A blank title counts as none, so the title is put together: the outlet name, " · ", the
    // object name and the ending for a daily period.
    QTest::newRow("outlet and object, daily")
        << QByteArray(R"({"documentPresentation":{"title":" ","outlet":{"outletName":"1号排口"},"objectName":"污水站","recordPeriod":"daily"}})")
        << "1号排口 · 污水站运行日报";
    // The code stands in for the missing outlet name. The blank object name is dropped along with
    // its separator, and without a period the general ending is used.
    QTest::newRow("outlet code, blank object")
        << QByteArray(R"({"documentPresentation":{"outlet":{"outletCode":"DW001"},"objectName":" "}})")
        << "DW001运行记录表";
    // An empty presentation must not lead to a composed title; the record's own title is used,
    // with the number 7 turned into text.
    QTest::newRow("empty presentation falls back") << QByteArray(R"({"documentPresentation":{},"title":7})") << "7";
    // The empty list is not forgiven here, unlike in enterpriseMap.
    QTest::newRow("form snapshot not a map") << QByteArray(R"({"formSnapshot":[]})") << "type error";
  }
  void recordTitles() {
    QFETCH(QByteArray, record);
    QFETCH(QString, title);
    QCOMPARE(outcome([&] { return enterpriseRecordTitle(json::parse(record)); }), title);
  }

  void recording_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("recording");
    // A running lifecycle does not make a record a recording unless it has a generation key as
    // well.
    QTest::newRow("no generation key") << QByteArray(R"({"recordLifecycle":"running"})") << false;
    QTest::newRow("running") << QByteArray(R"({"generationKey":"g","recordLifecycle":"running"})") << true;
    // The key's type does not matter, text or number. With no lifecycle on the record itself, the
    // one in the period snapshot is used.
    QTest::newRow("period snapshot") << QByteArray(R"({"generationKey":1,"periodSnapshot":{"recordLifecycle":"recording"}})")
                                     << true;
    QTest::newRow("automatic source") << QByteArray(R"({"generationKey":1,"automaticSource":{"recordStatus":"running"}})")
                                      << true;
    // The record's own lifecycle is asked first and settles the matter, so "complete" is not
    // overruled by a source that is still running.
    QTest::newRow("own lifecycle wins") << QByteArray(R"({"generationKey":1,"recordLifecycle":"complete","automaticSource":{"recordStatus":"running"}})")
                                        << false;
    QTest::newRow("null key") << QByteArray(R"({"generationKey":null,"recordLifecycle":"running"})") << false;
  }
  void recording() {
    QFETCH(QByteArray, record);
    QFETCH(bool, recording);
    QCOMPARE(enterpriseRecordIsRecording(json::parse(record)), recording);
    // A record is either being recorded or listed; the two functions have to stay each other's
    // opposite for these rows.
    QCOMPARE(enterpriseRecordListed(json::parse(record)), !recording);
  }

  void derivedCapabilities_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("defaultView");
    QTest::addColumn<bool>("canConfigure");
    QTest::newRow("manager") << QByteArray(R"({"actor":{"isManager":true}})") << "board" << true;
    // Just the boolean true makes a manager; the number 1 gives neither the board nor the right to
    // configure, and raises no error.
    QTest::newRow("manager as number") << QByteArray(R"({"actor":{"isManager":1}})") << "personal" << false;
    // The permission sits in the second entry, so the search must not stop at the first. It grants
    // configuring but leaves the default view personal.
    QTest::newRow("responsibility grants configure")
        << QByteArray(R"({"actor":{"isManager":1},"responsibilities":[{"permissions":["view"]},{"permissions":["configure"]}]})")
        << "personal" << true;
    QTest::newRow("no actor") << QByteArray("{}") << "personal" << false;
  }
  void derivedCapabilities() {
    QFETCH(QByteArray, document);
    QFETCH(QString, defaultView);
    QFETCH(bool, canConfigure);
    // These documents have no "capabilities" object, so what comes back is worked out from the
    // actor and the responsibilities.
    const Json capabilities = EnterpriseWorkbench::fromJson(json::parse(document)).capabilities();
    // The list is compared in order, so a key that is added, missing or moved shows up here.
    QCOMPARE(keysOf(capabilities), QStringList({"defaultView", "canViewTeamWork", "canViewEnterpriseBusiness",
                                                "canViewInspection", "canConfigure", "canConfirmResourceHide"}));
    QCOMPARE(json::qstr(capabilities["defaultView"].get<std::string>()), defaultView);
    QCOMPARE(capabilities["canConfigure"].get<bool>(), canConfigure);
    // Confirming a hidden resource is not granted by derivation in these rows, not even to a
    // manager.
    QCOMPARE(capabilities["canConfirmResourceHide"].get<bool>(), false);
  }

  void contractVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("12") << "a439.v12" << qint64(12);
    QTest::newRow("no digits") << "a439.v" << qint64(0);
    // The pattern has to cover the text from its first character to its last; the rows with a
    // prefix, a suffix and a newline fail for that reason.
    QTest::newRow("prefix") << "xa439.v3" << qint64(0);
    QTest::newRow("suffix") << "a439.v3b" << qint64(0);
    // A regular expression's $ also matches before a final newline, so an ordinary end anchor
    // would let this one through as 3.
    QTest::newRow("trailing newline") << "a439.v3\n" << qint64(0);
    // The text has the right shape, but its number does not fit into a qint64, and the result is 0
    // rather than a clipped value.
    QTest::newRow("too long") << "a439.v99999999999999999999999" << qint64(0);
  }
  void contractVersion() {
    QFETCH(QString, version);
    QFETCH(qint64, expected);
    // The doubled braces make an object with one key; a single pair around two texts would build a
    // list of two.
    const Json document{{"capabilities", {{"contractVersion", json::str(version)}}}};
    QCOMPARE(EnterpriseWorkbench::fromJson(document).contractVersion(), expected);
    QCOMPARE(EnterpriseWorkbench::fromJson(Json::object()).contractVersion(), qint64(0));
  }

  void workbenchRecords() {
    const EnterpriseWorkbench workbench = EnterpriseWorkbench::fromJson(doc(R"({
      "actor": {"userId": 7},
      "recentRecords": [
        {"id": 1, "actorUserId": 7, "unread": true},
        {"id": 2, "actorUserId": "7", "unread": true},
        {"id": 3, "actorUserId": 7, "unread": true, "generationKey": "g", "recordLifecycle": "running"},
        {"actorUserId": 8},
        {"id": 4, "actorUserId": 7.0, "unread": "true"}
      ],
      "recordingRecords": [{"id": 2, "title": "recording"}, {"id": 9}, {"title": "no id"}],
      "personalUnreadRecordCount": 4})"));
    QCOMPARE(workbench.userId(), 7);
    // Five records go in and four come out: number 3 has a generation key and is running, so it is
    // not listed.
    QCOMPARE(workbench.recentRecords().size(), 4);
    // Records 1 and 2 count. Number 3 is still being recorded, the one without an id has no flag,
    // and number 4 has the text "true" instead of the boolean.
    QCOMPARE(workbench.unreadRecordCount(), 2);
    QList<qint64> mine;
    for (const Json &record : workbench.mySignedRecords()) mine << json::toInt(record["id"]);
    // The signer is compared as a number: 7.0 equals 7, but the text "7" of record 2 does not.
    QCOMPARE(mine, (QList<qint64>{1, 4}));
    QStringList browsing;
    for (const Json &record : workbench.recordsForBrowsing()) browsing << json::dumpCompactText(record);
    // Recent records and recordings are merged by id. A recording replaces the record with its id
    // in place, so number 2 keeps its position, and a new id such as 9 goes to the end. The two
    // records without an id share one key, so "no id" takes the place of the record signed by user
    // 8. Number 3 stays, although recentRecords() leaves it out.
    QCOMPARE(browsing, (QStringList{R"({"id":1,"actorUserId":7,"unread":true})", R"({"id":2,"title":"recording"})",
                                    R"({"id":3,"actorUserId":7,"unread":true,"generationKey":"g","recordLifecycle":"running"})",
                                    R"({"title":"no id"})", R"({"id":4,"actorUserId":7.0,"unread":"true"})",
                                    R"({"id":9})"}));
    // This count is the server's figure, passed on as sent; it need not agree with the 2 counted
    // above.
    QCOMPARE(workbench.personalUnreadRecordCount().value(), 4);
  }

  void workbenchLists() {
    const EnterpriseWorkbench workbench = EnterpriseWorkbench::fromJson(doc(R"({
      "actor": [], "routineTasks": [], "cases": [{"id": "c1", "state": "handling"}],
      "businessEntries": [{"id": 1}, {"id": 2, "fields": {"a": 1}}, {"id": 3, "fields": []}]})"));
    QCOMPARE(workbench.actor(), Json::object());
    QCOMPARE(workbench.userId(), 0);
    // An empty list means that the server supports routine tasks and has none; a missing field
    // means that they are not available.
    QVERIFY(workbench.routineTasksAvailable());
    QVERIFY(!EnterpriseWorkbench::fromJson(Json::object()).routineTasksAvailable());
    QCOMPARE(workbench.cases().at(0).statusLabel(), QStringLiteral("办理中"));
    const QList<Json> entries = workbench.businessEntries();
    // Each entry gets a "fields" object, whether the key is missing or holds an empty list, so
    // callers can look up fields without checking first.
    QCOMPARE(entries.at(0)["fields"], Json::object());
    QCOMPARE(entries.at(1)["fields"], (Json{{"a", 1}}));
    QCOMPARE(entries.at(2)["fields"], Json::object());
    QCOMPARE(workbench.configurationRevision(), 0);
    QVERIFY(!workbench.personalUnreadRecordCount());
    // A reader's result is the caller's own.
    QList<Json> assets = EnterpriseWorkbench::fromJson(doc(R"({"assets":[{"id":1}]})")).assets();
    assets[0]["id"] = 2;
    QCOMPARE(outcome([] { return EnterpriseWorkbench::fromJson(doc(R"({"actor":"me"})")).actor().dump().c_str(); }),
             QStringLiteral("format error 业务对象格式不正确"));
    // A missing revision reads as 0 above, but a revision sent as text is an error rather than a
    // 0.
    QCOMPARE(outcome([] { return QString::number(EnterpriseWorkbench::fromJson(doc(R"({"configurationRevision":"2"})")).configurationRevision()); }),
             QStringLiteral("type error"));
  }

  void sameContent_data() {
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<bool>("same");
    QTest::newRow("same text") << QByteArray(R"({"a":5,"b":[1.5,{"c":null}],"d":-0.5})") << true;
    // The comparison is stricter than numeric equality: 5.0 and 5 are equal numbers but are
    // written differently.
    QTest::newRow("1.0 for 1") << QByteArray(R"({"a":5.0,"b":[1.5,{"c":null}],"d":-0.5})") << false;
    QTest::newRow("other key order") << QByteArray(R"({"b":[1.5,{"c":null}],"a":5,"d":-0.5})") << false;
    QTest::newRow("text for number") << QByteArray(R"({"a":"5","b":[1.5,{"c":null}],"d":-0.5})") << false;
    QTest::newRow("longer list") << QByteArray(R"({"a":5,"b":[1.5,{"c":null},1],"d":-0.5})") << false;
  }
  void sameContent() {
    QFETCH(QByteArray, other);
    QFETCH(bool, same);
    // Built in code: 5 is a signed integer here and an unsigned one when parsed, the same text.
    const Json mine{{"a", 5}, {"b", Json::array({1.5, {{"c", nullptr}}})}, {"d", -0.5}};
    const Json theirs = json::parse(other);
    QCOMPARE(EnterpriseWorkbench::fromJson(mine).sameContent(theirs), same);
    // Ties the result to its definition: two documents have the same content exactly when their
    // compact texts are equal, which is also why key order matters.
    QCOMPARE(json::dumpCompact(mine) == json::dumpCompact(theirs), same);
  }

  void currentRoutineTask_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("taskId");
    // The period runs over the whole of 1 June 2024 in UTC and so contains the test's time of
    // 08:00. The record is pasted into the rows below as text.
    const QByteArray record = R"({"domain":"operations","objectType":"outlet","objectId":5,"routineTaskId":"r1",
                                   "periodStart":"2024-06-01T00:00:00Z","periodEnd":"2024-06-02T00:00:00Z"})";
    // The object may use the short keys type and id, and its number 5 matches the task's "5". The
    // task names no domain and so counts as operations.
    QTest::newRow("one task") << QByteArray(R"({"routineTasks":[{"id":"t1","objectType":"outlet","objectId":"5"}]})")
                              << QByteArray(R"({"type":"outlet","id":5})") << "t1";
    // Both lists are searched, but a task found in each of them is counted once by its id and does
    // not make the answer ambiguous.
    QTest::newRow("same task twice") << QByteArray(R"({"routineTasks":[{"id":"t1","objectType":"outlet","objectId":"5"}],
                                                       "routineOverview":[{"id":"t1","objectType":"outlet","objectId":"5"}]})")
                                     << QByteArray(R"({"objectType":"outlet","objectId":"5"})") << "t1";
    // Two different tasks fit, so none is chosen. The record would yield r1, but records are a
    // substitute for a missing task, not a way to decide between several.
    QTest::newRow("two tasks are ambiguous, records are not asked")
        << QByteArray(R"({"routineTasks":[{"id":"t1","objectType":"outlet","objectId":"5"},{"id":"t2","objectType":"outlet","objectId":"5"}],
                          "recentRecords":[)" + record + "]}")
        << QByteArray(R"({"objectType":"outlet","objectId":"5"})") << "<none>";
    QTest::newRow("other domain") << QByteArray(R"({"routineTasks":[{"id":"t1","domain":"waste","objectType":"outlet","objectId":"5"}]})")
                                  << QByteArray(R"({"objectType":"outlet","objectId":"5"})") << "<none>";
    QTest::newRow("current record") << QByteArray(R"({"recentRecords":[)" + record + "]}")
                                    << QByteArray(R"({"objectType":"outlet","objectId":"5"})") << "r1";
    // The period ends at 08:00Z, the very time of the test. The end is exclusive, so the record is
    // no longer current.
    QTest::newRow("record period over")
        << QByteArray(R"({"recentRecords":[{"domain":"operations","objectType":"outlet","objectId":5,"routineTaskId":"r1",
                          "periodStart":"2024-05-01T00:00:00Z","periodEnd":"2024-06-01T08:00:00Z"}]})")
        << QByteArray(R"({"objectType":"outlet","objectId":"5"})") << "<none>";
  }
  void currentRoutineTask() {
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, object);
    QFETCH(QString, taskId);
    // The time is passed in and fixed, so the outcome does not depend on the clock or the time
    // zone of the machine.
    const QDateTime now(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC);
    QCOMPARE(opt(EnterpriseWorkbench::fromJson(json::parse(document)).currentRoutineTaskId(json::parse(object), now)),
             taskId);
  }
};

// The class with Q_OBJECT is defined in a .cpp, so its .moc output has to be included after the
// class for the slots to be found.
VELTRO_TEST_MAIN(EnterpriseViewsTest)
#include "enterprise_views_test.moc"
