// The business entry editor's state without widgets: owning objects, dates and their payload, lists,
// numbers, annual waste checks, hidden conditional fields, plan requirement checks, the maintenance
// templates, chips and title, the file name cache, the content-based dirty test and the save against
// the fake service (one request at a time, one request id until the service answered, identity
// changes). Runs with the machine's zone set to New York: business dates are UTC+8, "今天" is local.

#include "await_task.h"
#include "business/controllers/enterprise_business_entry_state.h"
#include "fake_service.h"
#include "foundation/async/clock.h"
#include "business/models/enterprise_monitoring_requirements_model.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace veltro;
using namespace veltro::business;
using namespace veltro::test;

namespace {

// The path part of this must match the base URL set in startService(), which ends in
// /service_app_3/api; a handler registered under another path would not receive the POST sent by
// save().
const QString kPath = QStringLiteral("/service_app_3/api/enterprise_workflows.php");

// Returned by value, so a fixture can erase or overwrite parts without touching another test. The
// rows come in pairs that a filter has to tell apart: outlets in use beside archived ones, waste
// entries beside one from another domain.
Json baseWorkbench() {
  return Json{
      {"enterpriseId", "ent-1"},
      {"enterpriseName", "示例化工有限公司"},
      {"actor", {{"userId", 7}, {"isManager", true}, {"name", "李工"}}},
      {"assets", Json::array({{{"id", "e1"}, {"type", "equipment"}, {"name", "1号风机"}, {"code", "FJ-01"}, {"canFillFacilities", true}},
                              {{"id", "e2"}, {"type", "equipment"}, {"name", "2号风机"}, {"code", "FJ-02"}, {"canFillFacilities", true}},
                              {{"id", "o9"}, {"type", "outlet"}, {"name", "旧排口"}, {"status", "archived"}}})},
      {"projects", Json::array({{{"id", "p1"}, {"type", "project"}, {"name", "技改项目"}}})},
      {"businessObjects",
       {{"monitoring", Json::array({{{"id", "m1"}, {"type", "outlet"}, {"name", "废水总排口"}},
                                    {{"id", "m2"}, {"type", "outlet"}, {"name", "废气排口"}},
                                    {{"id", "m3"}, {"type", "outlet"}, {"name", "停用排口"}, {"status", "archived"}}})}}},
      {"businessEntries",
       Json::array({{{"id", "plan-1"}, {"kind", "monitoring_plan"}, {"domain", "monitoring"}, {"title", "年度方案"}},
                    {{"id", "w1"}, {"domain", "waste"}, {"fields", {{"wasteClass", "general"}, {"storageId", " 一般库 "}}}},
                    {{"id", "w2"}, {"domain", "waste"}, {"fields", {{"wasteClass", "hazardous"}, {"storageIds", {"危废A", "危废B"}}}}},
                    {{"id", "w3"}, {"domain", "permits"}, {"fields", {{"wasteClass", "general"}, {"storageId", "不算"}}}}})},
      {"formTemplates", Json::array()},
  };
}

// A state built from params() keeps pointers and callbacks into this object, so the fixture has to
// be declared before the state, outlive it and stay at the same address.
struct Fixture {
  // params() parses this at the moment of the call. An edit made afterwards reaches only states
  // built from a later params() call.
  Json workbench = baseWorkbench();
  // Read through the isCurrent callback, not copied, so a test can turn it off while a state is
  // alive.
  bool current = true;
  // 02:00 UTC on 1 June is 22:00 on 31 May in New York and 10:00 on 1 June in UTC+8. The two
  // calendars disagree at this instant, so a date taken from the wrong zone shows up in a
  // comparison.
  async::FakeClock clock{QDateTime(QDate(2024, 6, 1), QTime(2, 0), Qt::UTC)};
  std::unique_ptr<FakeService> service;
  // Declared after the service, so it is destroyed first: the client goes away before the server
  // it talks to.
  std::unique_ptr<work::EnterpriseWorkService> work;
  QList<archive::ArchiveMaterial> picks;
  // Left empty, no lookup callback is passed on. It has to be set before params(), unlike picks,
  // which is read at the time of the pick.
  std::function<QCoro::Task<archive::ArchiveMaterial>(qint64)> metadata;

  // Leaving out the entry opens a new one; passing one with an id and a revision opens a revision
  // of it. The test may still change single parameters on the returned object before it builds the
  // state.
  EnterpriseBusinessEntryParameters params(const QString &domain, const QString &kind, std::optional<Json> entry = std::nullopt) {
    EnterpriseBusinessEntryParameters p;
    p.workbench = work::EnterpriseWorkbench::fromJson(workbench);
    p.domain = domain;
    p.kind = kind;
    p.entry = std::move(entry);
    p.isCurrent = [this] { return current; };
    p.clock = &clock;
    // Null unless startService() ran before this call, so a test that saves must start the service
    // first and call params() second.
    p.service = work.get();
    p.onPickMaterials = [this]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
      co_return picks;
    };
    if (metadata) p.onMaterialMetadata = metadata;
    return p;
  }

  // The service is started before the client is made because the client's base URL is built from
  // the origin of the running service.
  void startService() {
    service = std::make_unique<FakeService>();
    QVERIFY(service->start());
    work::EnterpriseWorkService::Options options;
    options.baseUrl = service->origin() + QStringLiteral("/service_app_3/api");
    work = std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent-1"), QStringLiteral("tok"), options);
  }
};

// A refused payload becomes null JSON here. Tests that expect a refusal therefore call
// buildPayload() directly and then read error(); this helper is for the cases where a payload
// should come out.
Json payloadOf(EnterpriseBusinessEntryState &state) {
  const std::optional<Json> payload = state.buildPayload();
  return payload ? *payload : Json();
}

// Gives the keys in the object's own iteration order, without sorting, so a test can check the
// order in which fields are sent. It expects an object, since other JSON values have no keys to
// read.
QStringList keysOf(const Json &object) {
  QStringList keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.append(QString::fromStdString(it.key()));
  return keys;
}

// The original name is empty unless given. That difference matters to pickMaterials(): a pick that
// brings its original name can be shown without a metadata lookup.
archive::ArchiveMaterial material(qint64 id, const QString &original = {}) {
  archive::ArchiveMaterial m;
  m.fileId = id;
  m.displayName = QStringLiteral("资料%1").arg(id);
  m.originalName = original;
  return m;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name. Each test builds its own Fixture, so no test depends on what another one left
// behind.
class EntryStateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // ---- opening and objects ----

  void annualWasteStartsOnTheEnterprise_data() {
    QTest::addColumn<bool>("withEnterprise");
    QTest::newRow("enterprise id known") << true;
    QTest::newRow("no enterprise id") << false;
  }
  void annualWasteStartsOnTheEnterprise() {
    QFETCH(bool, withEnterprise);
    Fixture f;
    // The id has to go before params() is called, because the workbench is parsed there.
    if (!withEnterprise) f.workbench.erase("enterpriseId");
    EnterpriseBusinessEntryState state(f.params("waste", "waste_plan"));
    if (withEnterprise) {
      QCOMPARE(state.objectId().value_or(QString()), QStringLiteral("ent-1"));
      QCOMPARE(state.objectType().value_or(QString()), QStringLiteral("enterprise"));
      QCOMPARE(state.selectedObjectId().value_or(QString()), QStringLiteral("ent-1"));
    } else {
      QVERIFY(!state.objectId());
      // The message asks for an object and a name together, so the title is filled in to leave the
      // object as the one thing missing. Year, class, storage and file are missing too, yet this
      // message appears: the object check comes before the annual waste checks.
      state.setText(QStringLiteral("title"), QStringLiteral("计划"));
      QVERIFY(!state.buildPayload());
      QCOMPARE(state.error().value_or(QString()), QStringLiteral("请选择业务对象并填写名称"));
    }
  }

  void ownerObjectsFollowTheRole() {
    Fixture f;
    // With neither the manager role nor a responsibility for the enterprise, the list holds just
    // the assets in use and the project, in workbench order.
    f.workbench["actor"]["isManager"] = false;
    {
      EnterpriseBusinessEntryState employee(f.params("facilities", "business_entry"));
      QStringList ids;
      for (const Json &row : employee.objects()) ids << QString::fromStdString(row.value("id", ""));
      QCOMPARE(ids, (QStringList{"e1", "e2", "p1"}));  // no enterprise, no archived outlet
    }
    // A responsibility in the same business that names the enterprise is enough for an employee to
    // be offered it, and it then stands first in the list.
    f.workbench["responsibilities"] = Json::array({{{"business", "facilities"}, {"objectType", "enterprise"}, {"objectId", "ent-1"}}});
    EnterpriseBusinessEntryState duty(f.params("facilities", "business_entry"));
    QCOMPARE(QString::fromStdString(duty.objects().first().value("type", "")), QStringLiteral("enterprise"));

    // A manager whose enterprise id comes from the actor alone; the workspace names another id.
    Fixture g;
    g.workbench.erase("enterpriseId");
    g.workbench.erase("enterpriseName");
    g.workbench["actor"]["enterpriseId"] = "ent-9";
    EnterpriseBusinessEntryParameters p = g.params("permits", "business_entry");
    // The workspace's name may be used only if its id equals the enterprise id. Here "other"
    // differs from "ent-9", so the neutral 当前单位 is shown instead of another unit's name.
    p.organizationWorkspace = EnterpriseEntryWorkspace{QStringLiteral("other"), QStringLiteral("别的单位")};
    EnterpriseBusinessEntryState manager(p);
    QCOMPARE(QString::fromStdString(manager.objects().first().value("name", "")), QStringLiteral("当前单位"));
    // Now the ids agree and the workspace name is taken. The manager state built above keeps the
    // parameters it was given, so a second state is needed to see the change.
    p.organizationWorkspace = EnterpriseEntryWorkspace{QStringLiteral("ent-9"), QStringLiteral("九号单位")};
    EnterpriseBusinessEntryState named(p);
    QCOMPARE(named.enterpriseName(), QStringLiteral("九号单位"));
    // Only the id is passed; the state finds the type from the matching row, so p1 yields
    // "project".
    manager.chooseObject(QStringLiteral("p1"));
    QCOMPARE(manager.objectType().value_or(QString()), QStringLiteral("project"));
  }

  void revisionKeepsItsOwnerAndLegacyLines() {
    Fixture f;
    // The owner o9 is archived, and the targets mix one in use (m1), one file reference and one id
    // that matches nothing. A revision must not silently lose any of them.
    const Json entry{{"id", "r1"}, {"revision", 3}, {"objectId", "o9"}, {"objectType", "outlet"}, {"title", "排口检测"},
                     {"fields", {{"objectIds", {"m1", "file:42", "gone"}}}}};
    EnterpriseBusinessEntryState state(f.params("monitoring", "monitoring_report", entry));
    QVERIFY(!state.objectSelectable());
    // Nothing counts as selected, although objectId() still holds o9. The legacy line is what
    // tells the user about the link that remains.
    QVERIFY(!state.selectedObjectId());
    const std::optional<EntryLegacyLine> owner = state.ownerLegacyLine();
    QVERIFY(owner);
    QCOMPARE(owner->title, QStringLiteral("旧排口"));
    QCOMPARE(owner->subtitle, QStringLiteral("原关联保留，当前不可选"));
    // The owner of this revision is fixed, so the choice has no effect and the stored id stays.
    state.chooseObject(QStringLiteral("e1"));
    QCOMPARE(state.objectId().value_or(QString()), QStringLiteral("o9"));
    // Targets: two in use (the archived one is not offered), the file reference and the unknown id kept.
    QCOMPARE(state.monitoringTargets().size(), 2);
    // m1 gets no legacy line because it can be shown among the normal targets. The other two keep
    // their stored order.
    const QList<EntryLegacyLine> lines = state.targetLegacyLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).title, QStringLiteral("历史参考资料"));
    QCOMPARE(lines.at(0).subtitle, QStringLiteral("原参考资料关联保留，不作为监测对象"));
    QCOMPARE(lines.at(1).title, QStringLiteral("历史关联对象"));
    // Toggling adds a missing id at the end and removes a present one: m1, file:42, gone becomes
    // m1, file:42, gone, m2 and then file:42, gone, m2.
    state.toggleTarget(QStringLiteral("m2"));
    state.toggleTarget(QStringLiteral("m1"));
    QCOMPARE(state.selectedTargetIds(), (QStringList{"file:42", "gone", "m2"}));
    const Json payload = payloadOf(state);
    QCOMPARE(payload["fields"]["objectIds"], Json::array({"file:42", "gone", "m2"}));
    // The order itself is checked: id goes out ahead of expectedRevision, which a sorted object
    // would put the other way round.
    QCOMPARE(keysOf(payload).mid(0, 2), (QStringList{"id", "expectedRevision"}));
    // The revision the entry was opened with (3) goes back as the expected one, not an incremented
    // number.
    QCOMPARE(payload["expectedRevision"], Json(3));
    QCOMPARE(payload["reason"], Json(""));
  }

  void badEntriesAreRefused_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("refused");
    QTest::newRow("fields a list") << QByteArray(R"({"id":"a","fields":[1]})") << true;
    QTest::newRow("fields a text") << QByteArray(R"({"id":"a","fields":"x"})") << true;
    QTest::newRow("file id text") << QByteArray(R"({"id":"a","fileIds":["abc"]})") << true;
    QTest::newRow("file id fraction") << QByteArray(R"({"id":"a","fileIds":[1.5]})") << true;
    QTest::newRow("group id text") << QByteArray(R"({"id":"a","fields":{"proofFileIds":["x"]}})") << true;
    // An empty list passes as "no fields", whereas a list with content is refused. File ids may be
    // digits in a text or plain numbers, so "12" and 3 both come through as numbers.
    QTest::newRow("empty list fields") << QByteArray(R"({"id":"a","fields":[],"fileIds":["12",3]})") << false;
  }
  void badEntriesAreRefused() {
    QFETCH(QByteArray, entry);
    QFETCH(bool, refused);
    Fixture f;
    const auto p = f.params("disclosure", "disclosure_item", json::parse(entry));
    // The check is static and works on the parameters alone, so a malformed entry can be refused
    // before a state exists. The test builds the state only where no problem was reported, and the
    // same order is expected of a caller.
    const std::optional<QString> problem = EnterpriseBusinessEntryState::openingProblem(p);
    QCOMPARE(problem.has_value(), refused);
    if (refused) {
      QCOMPARE(*problem, QStringLiteral("业务对象格式不正确"));
    } else {
      EnterpriseBusinessEntryState state(p);
      QCOMPARE(state.fileIds(), (QList<qint64>{12, 3}));
    }
  }

  // ---- dates ----

  void untouchedDatesGoBackAsStored() {
    Fixture f;
    // The stored values mix full timestamps and a plain date. In UTC+8, 2024-02-29T20:00Z is 04:00
    // on 1 March and 2024-12-31T16:00Z is exactly midnight on 1 January 2025, so both move to the
    // next day when shown.
    const Json entry{{"id", "a1"}, {"revision", 1}, {"objectId", "ent-1"}, {"objectType", "enterprise"}, {"title", "协议"},
                     {"occurredAt", "2024-02-29T20:00:00Z"}, {"validFrom", "2024-01-01"}, {"validTo", "2024-12-31T16:00:00Z"},
                     {"fields", {{"wasteClass", "general"}}}};
    EnterpriseBusinessEntryState state(f.params("waste", "waste_agreement", entry));
    QCOMPARE(state.text(QStringLiteral("occurredAt")), QStringLiteral("2024-03-01"));
    QCOMPARE(state.text(QStringLiteral("validTo")), QStringLiteral("2025-01-01"));
    // What is shown is not what is sent: an untouched date goes back as the stored text. Sending
    // the shown date would change the time of an entry that was merely opened and saved.
    Json payload = payloadOf(state);
    QCOMPARE(payload["occurredAt"], Json("2024-02-29T20:00:00Z"));
    QCOMPARE(payload["validFrom"], Json("2024-01-01"));
    QCOMPARE(payload["validTo"], Json("2024-12-31T16:00:00Z"));
    // Once the user sets a date, the plain day replaces the stored timestamp in the payload.
    state.setDate(QStringLiteral("occurredAt"), QStringLiteral("2024-03-05"));
    payload = payloadOf(state);
    QCOMPARE(payload["occurredAt"], Json("2024-03-05"));
  }

  // A cleared end date is either left out of the payload or sent as an empty text, depending on
  // the kind. Each row fixes one kind, so a change to the shared date handling cannot swap the two
  // forms unnoticed.
  void clearedValidToByKind_data() {
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("sentEmpty");
    QTest::newRow("monitoring plan leaves it out") << "monitoring" << "monitoring_plan" << false;
    QTest::newRow("agreement leaves it out") << "waste" << "waste_agreement" << false;
    QTest::newRow("waste plan sends it empty") << "waste" << "waste_plan" << true;
    QTest::newRow("waste storage sends it empty") << "waste" << "waste_storage" << true;
  }
  void clearedValidToByKind() {
    QFETCH(QString, domain);
    QFETCH(QString, kind);
    QFETCH(bool, sentEmpty);
    Fixture f;
    // One entry serves the four kinds. Class, year, file and both forms of the storage field are
    // filled in so that the annual waste checks pass and the cleared date is the only thing under
    // test.
    const Json entry{{"id", "x"}, {"revision", 1}, {"objectId", "ent-1"}, {"objectType", "enterprise"}, {"title", "条目"},
                     {"validTo", "2025-12-31"}, {"fileIds", {5}},
                     {"fields", {{"wasteClass", "general"}, {"year", 2025}, {"storageIds", {"库A"}}, {"storageId", "库A"}}}};
    EnterpriseBusinessEntryState state(f.params(domain, kind, entry));
    state.setDate(QStringLiteral("validTo"), QString());
    const Json payload = payloadOf(state);
    // Checked first because a null payload also contains no validTo; without this line, the rows
    // that expect the key to be missing would pass on a refusal.
    QVERIFY2(!payload.is_null(), qPrintable(state.error().value_or(QString())));
    QCOMPARE(payload.contains("validTo"), sentEmpty);
    if (sentEmpty) QCOMPARE(payload["validTo"], Json(""));
  }

  void todayIsTheMachineDate() {
    // 2024-06-01T02:00Z is 31 May in New York and 1 June in UTC+8.
    Fixture f;
    // A new maintenance entry starts with the machine's date, so at this clock it is 31 May.
    // Taking the UTC+8 business date here would give 1 June, a day the user's own calendar has not
    // reached.
    EnterpriseBusinessEntryState state(f.params("operations", "maintenance"));
    QCOMPARE(state.today(), QStringLiteral("2024-05-31"));
    QCOMPARE(state.text(QStringLiteral("occurredAt")), QStringLiteral("2024-05-31"));
    QCOMPARE(state.occurredAtLabel(), QStringLiteral("今天"));
    // The label says 今天 only while the date equals today(); another day is shown as the date
    // itself.
    state.setDate(QStringLiteral("occurredAt"), QStringLiteral("2024-05-20"));
    QCOMPARE(state.occurredAtLabel(), QStringLiteral("2024-05-20"));
  }

  // ---- fields ----

  void listsAndQuantities_data() {
    // The second column holds JSON text. An empty byte array marks a refusal, while the text
    // "null" is an accepted payload whose quantity is null, so the two cases must not be merged.
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("decimal") << "12.5" << QByteArray("12.5");
    QTest::newRow("whole") << " 3 " << QByteArray("3");
    QTest::newRow("empty") << "" << QByteArray("null");
    QTest::newRow("with a unit") << "12t" << QByteArray();
  }
  void listsAndQuantities() {
    QFETCH(QString, quantity);
    QFETCH(QByteArray, sent);
    Fixture f;
    EnterpriseBusinessEntryState state(f.params("waste", "waste_movement"));
    state.chooseObject(QStringLiteral("e1"));
    state.setText(QStringLiteral("title"), QStringLiteral("出库"));
    QVERIFY(state.hasController(QStringLiteral("quantity")));
    // The text is kept as typed and converted only when the payload is built: " 3 " is trimmed and
    // sent as the number 3, an empty text becomes null, and "12t" is refused rather than cut to
    // 12.
    state.setText(QStringLiteral("quantity"), quantity);
    const std::optional<Json> payload = state.buildPayload();
    if (sent.isEmpty()) {
      QVERIFY(!payload);
      QCOMPARE(state.errorOf(QStringLiteral("quantity")), QStringLiteral("实际数量请填写数字"));
      // The refused text stays in the field for the user to correct, and the next edit of that
      // field takes its error away without another build.
      QCOMPARE(state.text(QStringLiteral("quantity")), quantity);
      state.setText(QStringLiteral("quantity"), QStringLiteral("12"));
      QVERIFY(state.errorOf(QStringLiteral("quantity")).isEmpty());
      return;
    }
    QVERIFY(payload);
    QCOMPARE((*payload)["fields"]["quantity"], json::parse(sent));
    QVERIFY(!(*payload)["fields"].contains("unit"));  // never chosen: not sent
  }

  void listFieldsAreSplit() {
    Fixture f;
    EnterpriseBusinessEntryState state(f.params("monitoring", "monitoring_report"));
    state.chooseObject(QStringLiteral("e1"));
    state.setText(QStringLiteral("title"), QStringLiteral("报告"));
    // The input mixes the Chinese list comma, the plain and the full-width comma and a line break.
    // Blanks are trimmed, the second COD is dropped, and the trailing separator adds no empty
    // item, which leaves three of the four names typed.
    state.setText(QStringLiteral("metrics"), QStringLiteral("COD、氨氮, COD\n总磷，"));
    const Json payload = payloadOf(state);
    QCOMPARE(payload["fields"]["metrics"], Json::array({"COD", "氨氮", "总磷"}));
    QCOMPARE(payload["state"], Json("submitted"));
  }

  void planChoiceAndStalePlan() {
    Fixture f;
    // The plan id matches no entry of the workbench. It must not appear as a selection, yet it is
    // still sent, so saving the report does not cut a link the user never touched.
    const Json entry{{"id", "r"}, {"revision", 1}, {"objectId", "e1"}, {"objectType", "equipment"}, {"title", "报告"},
                     {"fields", {{"planId", "plan-gone"}}}};
    EnterpriseBusinessEntryState state(f.params("monitoring", "monitoring_report", entry));
    // Of the four workbench entries, just plan-1 is of kind monitoring_plan.
    QCOMPARE(state.planOptions().size(), 1);
    QVERIFY(!state.selectedPlanId());
    QCOMPARE(payloadOf(state)["fields"]["planId"], Json("plan-gone"));
    state.setChoice(QStringLiteral("planId"), QStringLiteral("plan-1"));
    QCOMPARE(state.selectedPlanId().value_or(QString()), QStringLiteral("plan-1"));
  }

  void storageSuggestionsByClass() {
    Fixture f;
    EnterpriseBusinessEntryState storage(f.params("waste", "waste_storage"));
    // With no class chosen, the places of both classes are offered; choosing one narrows the list
    // to entries of that class.
    QCOMPARE(storage.storageSuggestions(), (QStringList{"一般库", "危废A", "危废B"}));
    storage.setChoice(QStringLiteral("wasteClass"), QStringLiteral("general"));
    QCOMPARE(storage.storageSuggestions(), (QStringList{"一般库"}));
    // storageId holds a single place, so the suggestion becomes the whole text. In storageIds,
    // below, a suggestion is joined to what is there.
    storage.pickStorageSuggestion(QStringLiteral("一般库"));
    QCOMPARE(storage.text(QStringLiteral("storageId")), QStringLiteral("一般库"));

    EnterpriseBusinessEntryState plan(f.params("waste", "waste_plan"));
    plan.setText(QStringLiteral("storageIds"), QStringLiteral("A、B"));
    // B is already one of the items in "A、B", so nothing is added; C is new and is appended with
    // the list separator.
    plan.pickStorageSuggestion(QStringLiteral("B"));
    QCOMPARE(plan.text(QStringLiteral("storageIds")), QStringLiteral("A、B"));
    plan.pickStorageSuggestion(QStringLiteral("C"));
    QCOMPARE(plan.text(QStringLiteral("storageIds")), QStringLiteral("A、B、C"));
  }

  // Each refused row breaks one condition and leaves the others met. "0999" has four digits but is
  // still no acceptable year, and the year in Chinese numerals is not read as a number.
  void annualWasteChecks_data() {
    QTest::addColumn<QString>("year");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("year 0999") << "0999" << true << false;
    QTest::newRow("no linked file") << "2024" << false << false;
    QTest::newRow("year as text") << "二〇二四" << true << false;
    QTest::newRow("complete") << "2024" << true << true;
  }
  void annualWasteChecks() {
    QFETCH(QString, year);
    QFETCH(bool, withFile);
    QFETCH(bool, accepted);
    Fixture f;
    EnterpriseBusinessEntryParameters p = f.params("waste", "waste_plan");
    // The id comes in as text and goes out as the number 31. No object is chosen in this test,
    // because an annual waste plan already starts on the enterprise.
    if (withFile) p.initialFileIds = Json::array({"31"});
    EnterpriseBusinessEntryState state(p);
    state.setText(QStringLiteral("title"), QStringLiteral("年度计划"));
    state.setChoice(QStringLiteral("wasteClass"), QStringLiteral("hazardous"));
    state.setText(QStringLiteral("year"), year);
    state.setText(QStringLiteral("storageIds"), QStringLiteral("危废A"));
    const std::optional<Json> payload = state.buildPayload();
    QCOMPARE(payload.has_value(), accepted);
    if (!accepted) {
      // The annual checks share one message, so the text alone does not show which condition
      // failed; the data row does.
      QCOMPARE(state.error().value_or(QString()), QStringLiteral("请填写适用年度、废物类别、实际贮存场所并关联原件"));
      QCOMPARE(state.text(QStringLiteral("year")), year);
      return;
    }
    QCOMPARE((*payload)["fields"]["year"], Json(2024));
    QCOMPARE((*payload)["fileIds"], Json::array({31}));
    // A new waste plan gets no date by default and sends an empty text, unlike a maintenance
    // entry, which starts on today.
    QCOMPARE((*payload)["occurredAt"], Json(""));
  }

  void hiddenConditionalFieldsGoOutEmpty() {
    Fixture f;
    EnterpriseBusinessEntryState agreement(f.params("waste", "waste_agreement"));
    agreement.chooseObject(QStringLiteral("e1"));
    agreement.setText(QStringLiteral("title"), QStringLiteral("协议"));
    agreement.setChoice(QStringLiteral("wasteClass"), QStringLiteral("hazardous"));
    QVERIFY(agreement.hasController(QStringLiteral("licensedWasteCodes")));
    agreement.setText(QStringLiteral("licensedWasteCodes"), QStringLiteral("HW49"));
    agreement.setDate(QStringLiteral("licenseValidTo"), QStringLiteral("2026-01-01"));
    QCOMPARE(payloadOf(agreement)["fields"]["licensedWasteCodes"], Json::array({"HW49"}));
    // Switching to general waste hides the licence fields. The payload then carries them empty, a
    // list as [] and a date as "", while the state keeps the typed texts so that switching back
    // restores them.
    agreement.setChoice(QStringLiteral("wasteClass"), QStringLiteral("general"));
    const Json hidden = payloadOf(agreement)["fields"];
    QCOMPARE(hidden["licensedWasteCodes"], Json::array());
    QCOMPARE(hidden["licenseValidTo"], Json(""));
    QCOMPARE(agreement.text(QStringLiteral("licensedWasteCodes")), QStringLiteral("HW49"));  // kept for a return

    // Which fields count depends on the entry's state. While published, the proof fields go out
    // and the stored failure reason is emptied, although the entry still has a value for it.
    const Json entry{{"id", "d"}, {"revision", 2}, {"state", "published"}, {"objectId", "ent-1"}, {"objectType", "enterprise"},
                     {"title", "公开"}, {"fields", {{"proofUrl", "https://x"}, {"proofFileIds", {8}}, {"failureReason", "旧"}}}};
    EnterpriseBusinessEntryState disclosure(f.params("disclosure", "disclosure_item", entry));
    Json sent = payloadOf(disclosure);
    QCOMPARE(sent["state"], Json("published"));
    QCOMPARE(sent["fields"]["proofUrl"], Json("https://x"));
    QCOMPARE(sent["fields"]["failureReason"], Json(""));
    // As a draft the proof fields are emptied in the payload as well, the link as "" and the files
    // as []. The text in the state is untouched.
    disclosure.setEntryState(QStringLiteral("draft"));
    sent = payloadOf(disclosure);
    QCOMPARE(sent["state"], Json("draft"));
    QCOMPARE(sent["fields"]["proofUrl"], Json(""));
    QCOMPARE(sent["fields"]["proofFileIds"], Json::array());
    QCOMPARE(disclosure.text(QStringLiteral("proofUrl")), QStringLiteral("https://x"));
  }

  // The values go into the second requirement. A due date is compared with a start date only if
  // both are given: the same day passes, one day earlier fails, and a due date alone passes.
  void planRequirementsAreChecked_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("due");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("no count") << "" << "" << "" << false;
    QTest::newRow("count 0") << "0" << "" << "" << false;
    QTest::newRow("due before start") << "2" << "2025-03-01" << "2025-02-28" << false;
    QTest::newRow("same day") << "1" << "2025-03-01" << "2025-03-01" << true;
    QTest::newRow("only a due date") << "3" << "" << "2025-02-28" << true;
  }
  void planRequirementsAreChecked() {
    QFETCH(QString, count);
    QFETCH(QString, start);
    QFETCH(QString, due);
    QFETCH(bool, accepted);
    Fixture f;
    EnterpriseBusinessEntryState state(f.params("monitoring", "monitoring_plan"));
    state.chooseObject(QStringLiteral("ent-1"));
    state.setText(QStringLiteral("title"), QStringLiteral("方案"));
    EnterpriseMonitoringRequirementsModel *model = state.requirementsModel();
    // The tester watches the model from here on and reports row signals that do not fit the
    // changes, so the adds and edits below also check the model's notifications.
    QAbstractItemModelTester tester(model);
    // This first row keeps its defaults, which are valid. The failing row is therefore the second,
    // and the 第 2 项 in the message shows that rows are counted from 1.
    model->add(state.monitoringTargets());
    const quint64 second = model->add(state.monitoringTargets());
    model->setCountText(second, count);
    if (!start.isEmpty()) model->setDate(second, QStringLiteral("periodStart"), start);
    if (!due.isEmpty()) model->setDate(second, QStringLiteral("dueAt"), due);
    const std::optional<Json> payload = state.buildPayload();
    QCOMPARE(payload.has_value(), accepted);
    if (!accepted) {
      QCOMPARE(state.error().value_or(QString()), QStringLiteral("第 2 项：本期应测次数至少为 1 次，应完成期限不得早于本期开始日期"));
      QCOMPARE(model->rowCount(), 2);
    } else {
      QCOMPARE((*payload)["fields"]["requirements"].size(), std::size_t(2));
    }
  }

  // add() returns a handle that is not a row number. Edits and removals go by handle, so they
  // still reach the right requirement after rows above it have gone.
  void requirementsModelKeepsRowsByHandle() {
    EnterpriseMonitoringRequirementsModel model;
    QAbstractItemModelTester tester(&model);
    QSignalSpy changed(&model, &EnterpriseMonitoringRequirementsModel::changed);
    // With exactly one candidate the object is chosen at once; with two, as in the next add, it
    // stays null until the user decides. The required count starts at 1.
    const quint64 single = model.add({Json{{"id", "m1"}}});
    QCOMPARE(model.requirement(0)["objectId"], Json("m1"));
    QCOMPARE(model.requirement(0)["requiredCount"], Json(1));
    QVERIFY(QUuid::fromString(QString::fromStdString(model.requirement(0)["id"].get<std::string>())).version() == QUuid::Random);
    const quint64 two = model.add({Json{{"id", "a"}}, Json{{"objectId", "b"}}});
    QVERIFY(model.requirement(1)["objectId"].is_null());
    model.setMetricsText(two, QStringLiteral("颗粒物，SO2、颗粒物\n氮氧化物"));
    QCOMPARE(model.requirement(1)["metrics"], Json::array({"颗粒物", "SO2", "氮氧化物"}));
    // A count that cannot be read becomes null instead of leaving the earlier 1 in place, so the
    // payload check can refuse it.
    model.setCountText(two, QStringLiteral("三次"));
    QVERIFY(model.requirement(1)["requiredCount"].is_null());
    model.setCountText(two, QString());
    QVERIFY(model.requirement(1)["requiredCount"].is_null());
    // Removing the first row moves the other from row 1 to row 0, and its handle still finds it.
    model.remove(single);
    QCOMPARE(model.rowOf(two), 0);
    // Two adds, one metrics edit, two count edits and one removal make six. The second count edit
    // is reported too, although the count was null before and after it.
    QCOMPARE(changed.count(), 6);
  }

  // ---- maintenance ----

  void maintenanceTemplatesByObject() {
    Fixture f;
    // The extra values are written last and so override the defaults, which is how the "record"
    // row gets a different recordKind.
    auto tpl = [](const char *id, const char *key, int version, Json extra = Json::object()) {
      Json row{{"id", id}, {"templateId", key}, {"version", version}, {"name", std::string("模板") + id},
               {"recordKind", "maintenance"}, {"business", "operations"}};
      for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
      return row;
    };
    // For e1, v2 and v3 share the key "fan" and only the higher version is offered. "other"
    // belongs to e2, "off" is inactive and "record" is no maintenance template, so v3 and deep
    // remain.
    f.workbench["formTemplates"] = Json::array({
        tpl("v2", "fan", 2, {{"objectIds", {"e1"}}}),
        tpl("v3", "fan", 3, {{"objectIds", {"e1"}}}),
        tpl("deep", "deep", 1, {{"objectIds", {"e1"}}, {"status", "active"}}),
        tpl("other", "other", 1, {{"objectIds", {"e2"}}}),
        tpl("off", "off", 1, {{"status", "inactive"}}),
        tpl("record", "record", 1, {{"recordKind", "inspection"}}),
    });
    EnterpriseBusinessEntryParameters p = f.params("operations", "maintenance");
    p.initialObject = Json{{"objectType", "equipment"}, {"objectId", "e1"}};
    EnterpriseBusinessEntryState state(p);
    QStringList ids;
    for (const Json &row : state.maintenanceTemplates()) ids << QString::fromStdString(row["id"].get<std::string>());
    QCOMPARE(ids, (QStringList{"v3", "deep"}));
    QVERIFY(state.showsTemplateChoice());
    QVERIFY(!state.formSnapshot());  // two apply: nothing chosen until the user picks
    state.chooseMaintenanceTemplateId(QStringLiteral("v3"));
    // A maintenance entry without an action or content is refused, so one action is picked to get
    // a payload at all.
    state.setActionSelected(QStringLiteral("清洁"), true);
    const Json payload = payloadOf(state);
    QCOMPARE(payload["formTemplateId"], Json("v3"));
    QCOMPARE(payload["formTemplateVersion"], Json(3));

    // The object is named here as type and id joined by a colon. The templates are filtered again
    // for it, and the choice made for e1 does not carry over.
    state.chooseMaintenanceObject(QStringLiteral("equipment:e2"));
    QCOMPARE(state.formSnapshot().value_or(Json())["id"], Json("other"));  // one applies: chosen at once
    QVERIFY(!state.showsTemplateChoice());
  }

  void maintenanceChipsAndDefaults() {
    Fixture f;
    // Seven options are one more than the six that are still shown in full. Beyond that, the first
    // three become chips and the rest move to the "more" list.
    const Json seven = Json::array({"一", "二", "三", "四", "五", "六", "七"});
    f.workbench["formTemplates"] = Json::array({
        {{"id", "t1"}, {"recordKind", "maintenance"}, {"business", "operations"}, {"objectIds", {"e1"}},
         {"fields", Json::array({{{"id", "actions"}, {"type", "rows"}, {"options", seven}, {"defaultValue", {"二"}}},
                                 {{"id", "content"}, {"type", "text"}, {"defaultValue", "甲"}, {"options", {"甲", "乙"}}}})}},
        {{"id", "t2"}, {"recordKind", "maintenance"}, {"business", "operations"}, {"objectIds", {"e2"}},
         {"fields", Json::array({{{"id", "actions"}, {"type", "rows"}, {"options", Json::array({"a", "b", "c", "d", "e", "f"})},
                                  {"defaultValue", {"f"}}},
                                 {{"id", "content"}, {"type", "text"}, {"defaultValue", "乙"}},
                                 {{"id", "result"}, {"type", "text"}, {"defaultValue", 5}, {"options", {"completed"}}}})}},
    });
    EnterpriseBusinessEntryParameters p = f.params("operations", "maintenance");
    // The initial object may use type and id as well as the objectType and objectId used in the
    // template test above.
    p.initialObject = Json{{"type", "equipment"}, {"id", "e1"}};
    EnterpriseBusinessEntryState state(p);
    QCOMPARE(state.actionChips(), (QStringList{"一", "二", "三"}));  // 7 options: 3 chips, default "二" is among them
    QCOMPARE(state.moreActions(), (QStringList{"四", "五", "六", "七"}));
    // An action picked from the "more" list moves to the chips, so a selected action is always
    // visible. The pick also marks the whole action list as touched, including the default 二.
    state.setActionSelected(QStringLiteral("六"), true);
    QCOMPARE(state.actionChips(), (QStringList{"一", "二", "三", "六"}));
    QCOMPARE(state.moreActions(), (QStringList{"四", "五", "七"}));
    QCOMPARE(state.text(QStringLiteral("content")), QStringLiteral("甲"));
    QCOMPARE(state.contentOptions().size(), std::size_t(2));

    // To the other object: the touched actions stay, the untouched content takes the new default.
    state.chooseMaintenanceObject(QStringLiteral("equipment:e2"));
    QCOMPARE(state.actions(), (QStringList{"二", "六"}));
    QCOMPARE(state.text(QStringLiteral("content")), QStringLiteral("乙"));
    // The kept actions 二 and 六 are not options of the new template. They are added after its six
    // options, so the user can still see them and switch them off.
    QCOMPARE(state.actionChips(), (QStringList{"a", "b", "c", "d", "e", "f", "二", "六"}));  // 6 options: all
    QVERIFY(state.moreActions().isEmpty());
    // The default is the number 5 in a text field whose one option is "completed", so it is
    // dropped and the result stays empty.
    QCOMPARE(state.result(), QString());  // a default that fails the field check gives none
  }

  void maintenanceTitleAndChecks() {
    Fixture f;
    EnterpriseBusinessEntryState none(f.params("operations", "maintenance"));
    none.setActionSelected(QStringLiteral("清洁"), true);
    none.setActionSelected(QStringLiteral("检查"), true);
    // Without an object the generated title falls back to 维护保养, followed by the selected actions.
    // A title is thus present, and the refusal below comes from the missing object.
    QCOMPARE(none.text(QStringLiteral("title")), QStringLiteral("维护保养 · 清洁、检查"));
    QVERIFY(!none.buildPayload());
    QCOMPARE(none.error().value_or(QString()), QStringLiteral("请选择维护对象"));

    // The name is 250 characters long, so the title generated from it has to be cut to 200.
    f.workbench["assets"][0]["name"] = QString(250, QChar(u'长')).toStdString();
    EnterpriseBusinessEntryParameters p = f.params("operations", "maintenance");
    p.initialObject = Json{{"objectType", "equipment"}, {"objectId", "e1"}};
    EnterpriseBusinessEntryState state(p);
    QCOMPARE(state.text(QStringLiteral("title")), QString(200, QChar(u'长')));
    QVERIFY(!state.buildPayload());
    QCOMPARE(state.error().value_or(QString()), QStringLiteral("请选择维护动作或填写问题/处理情况"));
    // Content alone satisfies the "action or content" rule, which lets the next check, the one on
    // the reminder, come into play.
    state.setContent(QStringLiteral("更换皮带"));
    state.setDate(QStringLiteral("nextDueAt"), QStringLiteral("2024-07-01"));
    QVERIFY(!state.buildPayload());
    QCOMPARE(state.error().value_or(QString()), QStringLiteral("请填写下次提醒的实际依据"));
    // A next due date requires a stated basis. Clearing the date drops that requirement, and the
    // same entry is then accepted.
    state.setDate(QStringLiteral("nextDueAt"), QString());
    const Json payload = payloadOf(state);
    QCOMPARE(payload["fields"]["content"], Json("更换皮带"));
    // The performer's id and name come from the workbench's actor; the test never sets them.
    QCOMPARE(payload["fields"]["performedByUserId"], Json(7));
    QCOMPARE(payload["fields"]["performedByName"], Json("李工"));
    QCOMPARE(payload["occurredAt"], Json("2024-05-31"));
    QCOMPARE(payload["objectType"], Json("equipment"));
  }

  // ---- files ----

  void fileNamesAreLookedUpOnce() {
    Fixture f;
    int calls = 0;
    // The three ids cover three outcomes: 1 is answered properly, 2 throws, and 3 gets a record
    // for file 99. Both of the latter end as "name not obtained", so the name of another file is
    // never shown under id 3.
    f.metadata = [&calls](qint64 id) -> QCoro::Task<archive::ArchiveMaterial> {
      ++calls;
      if (id == 2) throw std::runtime_error("down");
      co_return material(id == 3 ? 99 : id, QStringLiteral("原件%1.pdf").arg(id));
    };
    // The id 1 appears twice and 2 is a text; the state reads both forms as numbers and keeps the
    // first of each, giving 1, 2, 3.
    const Json entry{{"id", "a"}, {"revision", 1}, {"objectId", "ent-1"}, {"objectType", "enterprise"}, {"title", "t"},
                     {"fileIds", {1, "2", 3, 1}}};
    EnterpriseBusinessEntryState state(f.params("permits", "business_entry", entry));
    QCOMPARE(state.fileIds(), (QList<qint64>{1, 2, 3}));
    QCOMPARE(state.materialName(1), QStringLiteral("正在读取原件名称"));
    state.loadMaterialNames(state.fileIds());
    // The repeated call starts no further lookups, as the count of three below confirms: one for
    // each distinct id.
    state.loadMaterialNames(state.fileIds());
    QTRY_COMPARE(state.materialName(1), QStringLiteral("原件1.pdf"));
    QTRY_COMPARE(state.materialName(2), QStringLiteral("原件名称未取得"));
    QTRY_COMPARE(state.materialName(3), QStringLiteral("原件名称未取得"));  // answered for another file
    QCOMPARE(calls, 3);
    state.loadMaterialNames(state.fileIds());  // failed ids wait for the user
    settle();
    QCOMPARE(calls, 3);
    // The second argument asks for a retry of a failed id. Id 2 throws again, so the test checks
    // that the lookup ran a fourth time and that loading ended, not that a name arrived.
    state.loadMaterialNames({2}, true);
    QTRY_COMPARE(calls, 4);
    QTRY_VERIFY(!state.nameLoading(2));

    // A pick with an original name needs no lookup; a repeat stays one line.
    f.picks = {material(1), material(5, QStringLiteral("新原件.pdf"))};
    awaitTask(state.pickMaterials());
    QCOMPARE(state.fileIds(), (QList<qint64>{1, 2, 3, 5}));
    QCOMPARE(state.materialName(5), QStringLiteral("新原件.pdf"));
    // A group keeps its own list.
    f.picks = {material(7, QStringLiteral("工况.xlsx"))};
    // Given a field name, the pick goes into that field's own list. File 7 is sent under
    // operatingConditionFileIds and the main list still has its four files.
    awaitTask(state.pickMaterials(QStringLiteral("operatingConditionFileIds")));
    QCOMPARE(payloadOf(state)["fields"]["operatingConditionFileIds"], Json::array({7}));
    QVERIFY(!state.filesRemovable());
    // Files of this entry are not removable, so the call changes nothing and the size stays at 4.
    state.removeFile(1);
    QCOMPARE(state.fileIds().size(), 4);

    // No lookups once the workspace is gone; the cache starts afresh.
    f.current = false;
    // The name of file 5 was known a moment ago; the change of identity empties the cache, so it
    // falls back to the "being read" text. As the page is no longer current, the load below starts
    // no lookup and the count stays at 4.
    state.identityChanged();
    QCOMPARE(state.materialName(5), QStringLiteral("正在读取原件名称"));
    state.loadMaterialNames({5});
    settle();
    QCOMPARE(calls, 4);
  }

  void annualWasteFilesCanBeRemoved() {
    Fixture f;
    const Json entry{{"id", "s"}, {"revision", 1}, {"objectId", "ent-1"}, {"objectType", "enterprise"}, {"title", "场所"},
                     {"fileIds", {4}}, {"fields", {{"wasteClass", "general"}, {"year", 2024}, {"storageId", "库"}}}};
    EnterpriseBusinessEntryState state(f.params("waste", "waste_storage", entry));
    QVERIFY(state.buildPayload());
    QVERIFY(state.filesRemovable());
    // Files of an annual waste entry can be removed, but this is the only one. The entry passed
    // before and is refused now, so the original stays mandatory after opening as well.
    state.removeFile(4);
    QVERIFY(!state.buildPayload());
    QCOMPARE(state.error().value_or(QString()), QStringLiteral("请填写适用年度、废物类别、实际贮存场所并关联原件"));
  }

  // ---- unsaved changes ----

  void dirtyComparesContent() {
    Fixture f;
    EnterpriseBusinessEntryState state(f.params("monitoring", "monitoring_report"));
    // The draft taken here is the baseline for isDirty(), which compares content instead of
    // remembering that an edit took place. Typing "J" and clearing it again therefore counts as
    // unchanged.
    state.captureInitialDraft();
    QVERIFY(!state.isDirty());
    state.setText(QStringLiteral("reportNumber"), QStringLiteral("J"));
    QVERIFY(state.isDirty());
    state.setText(QStringLiteral("reportNumber"), QString());
    QVERIFY(!state.isDirty());
    state.toggleTarget(QStringLiteral("m1"));
    QVERIFY(state.isDirty());
    f.current = false;
    QVERIFY(!state.isDirty());  // a page no longer current is not held
  }

  // The local copy of an entry: its typed texts, under a key of the new entry's domain and kind,
  // brought back into a fresh page of the same kind.
  void localCopyBringsTheTextsBack() {
    Fixture f;
    EnterpriseBusinessEntryState state(f.params("monitoring", "monitoring_report"));
    state.captureInitialDraft();
    state.setText(QStringLiteral("reportNumber"), QStringLiteral("J-2026-07"));
    QCOMPARE(state.localCopyKey(), QStringLiteral("entry:new:monitoring:monitoring_report"));
    const Json copy = state.localCopy();
    EnterpriseBusinessEntryState again(f.params("monitoring", "monitoring_report"));
    // The baseline is taken before the copy is restored. The other way round, the restored text
    // would be part of the baseline and the page would not count as having unsaved changes.
    again.captureInitialDraft();
    again.restoreLocalCopy(copy);
    QCOMPARE(again.text(QStringLiteral("reportNumber")), QStringLiteral("J-2026-07"));
    QVERIFY(again.isDirty());
    again.restoreLocalCopy(Json::parse(R"({"texts":{"reportNumber":7}})"));  // not a text: left alone
    QCOMPARE(again.text(QStringLiteral("reportNumber")), QStringLiteral("J-2026-07"));
  }

  // ---- saving ----

  void saveSendsOneRequestAtATime() {
    Fixture f;
    f.startService();
    QList<QString> ids;
    int step = 0;
    bool dropping = false;
    // The replies go by step: the first request is refused with 409, later ones lose their
    // connection while dropping is set, and the rest succeed. The request ids are recorded before
    // any reply, so lost requests are counted too.
    f.service->on("POST", kPath, [&](const ServerRequest &request) {
      const nlohmann::ordered_json body = requestJson(request);
      ids.append(QString::fromStdString(body.value("requestId", "")));
      ++step;
      if (step == 1) return FakeReply::error(409, QStringLiteral("该记录已被他人修订"), 409);
      if (dropping) return FakeReply::closeWithoutAnswer();
      return FakeReply::ok({{"id", "new-1"}, {"title", body.value("title", "")}});
    });
    EnterpriseBusinessEntryState state(f.params("monitoring", "monitoring_report"));
    state.chooseObject(QStringLiteral("e1"));
    state.setText(QStringLiteral("title"), QStringLiteral("二季度报告"));
    QList<Json> saved;
    connect(&state, &EnterpriseBusinessEntryState::saved, this, [&saved](const Json &entry) { saved.append(entry); });

    // The task is started without waiting for it, so the lines below see the state in the middle
    // of a save.
    auto first = startTask(state.save());
    QVERIFY(state.isSaving());
    QCOMPARE(state.saveLabel(), QStringLiteral("正在保存"));
    QVERIFY(!state.canSave());
    awaitTask(state.save());  // a second press while saving does nothing
    QTRY_VERIFY(first->done);
    QCOMPARE(ids.size(), 1);
    QCOMPARE(state.error().value_or(QString()), QStringLiteral("该记录已被他人修订"));
    QCOMPARE(state.text(QStringLiteral("title")), QStringLiteral("二季度报告"));

    dropping = true;
    // The 409 was an answer, so that attempt is over and the next save gets a new request id. A
    // dropped connection is no answer: the service may or may not have handled the request.
    awaitTask(state.save());  // refused before: a new request id; the reply is lost this time
    dropping = false;
    QVERIFY(ids.size() >= 2);  // the client may resend once on the dropped connection
    QVERIFY(ids.at(1) != ids.at(0));
    QCOMPARE(state.error().value_or(QString()), QStringLiteral("未能保存，填写内容仍保留，请重试。"));

    // The last id and the count are read at this point because the number of requests sent so far
    // can vary. With one resend the ids are A, B, B, and the retry adds another B.
    const QString lost = ids.last();
    const qsizetype sent = ids.size();
    awaitTask(state.save());  // the retry after a lost reply keeps its request id
    QCOMPARE(ids.size(), sent + 1);
    QCOMPARE(ids.last(), lost);
    // Whatever was sent after the refusal carried the same id, whether the client resent it or the
    // user pressed save again.
    QCOMPARE(ids.at(1), lost);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0)["id"], Json("new-1"));
    // A successful answer closes the attempt, so the id is replaced and a later save is not taken
    // for a repeat of this one.
    QVERIFY(state.requestId() != lost);
  }

  void identityChangeDuringASave() {
    Fixture f;
    f.startService();
    f.service->on("POST", kPath, FakeReply::ok({{"id", "e-9"}}));
    EnterpriseBusinessEntryState state(f.params("monitoring", "monitoring_report"));
    state.chooseObject(QStringLiteral("e1"));
    state.setText(QStringLiteral("title"), QStringLiteral("报告"));
    int saved = 0;
    connect(&state, &EnterpriseBusinessEntryState::saved, this, [&saved] { ++saved; });
    auto task = startTask(state.save());
    // The identity changes after the save has started and before its result is handled. The flag
    // goes first, so identityChanged() already finds the page no longer current.
    f.current = false;
    state.identityChanged();
    QTRY_VERIFY(task->done);
    // The service accepted the request, but its answer belongs to the former identity, so saved is
    // not emitted.
    QCOMPARE(saved, 0);  // the page stays open
    QVERIFY(!state.canSave());
    awaitTask(state.save());
    // The count of one is the first save; the second call returned without sending anything.
    QCOMPARE(f.service->requestCount("POST", kPath), 1);
  }
};

VELTRO_TEST_MAIN(EntryStateTest)
#include "entry_state_test.moc"
