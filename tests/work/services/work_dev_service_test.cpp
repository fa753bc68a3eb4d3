// The enterprise work service against the development service: the demo workbench loads and reads,
// a case action and a record read go through, a smart creation job is read as it was made, and a
// session the service does not know is refused.

#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "outcome.h"
#include "records/controllers/enterprise_record_screen_state.h"
#include "routes.h"
#include "workspace/controllers/employee_workbench_tiles.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"

#include <QSet>
#include <functional>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;

class WorkDevServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    m_service = std::make_unique<dev::DevService>();
    QVERIFY(m_service->listen(0));
    dev::registerWorkRoutes(*m_service);
    BuildConfig::overrideOrigin(m_service->origin());
    EnterpriseWorkService::removeAllSnapshots();
  }
  void cleanup() {
    m_service.reset();
    BuildConfig::clearOverrides();
    EnterpriseWorkService::removeAllSnapshots();
  }

  void demoEnterprise() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000000"));
    EnterpriseWorkService work(QStringLiteral("org_member:1"), QStringLiteral("1001"), token);
    const auto loaded = run(work.loadWorkbench());
    EXPECT_VALUE(loaded);
    const EnterpriseWorkbench &workbench = *loaded->value;
    QCOMPARE(workbench.userId(), 1);
    QCOMPARE(workbench.contractVersion(), 3);
    QCOMPARE(workbench.cases().at(0).statusLabel(), QStringLiteral("办理中"));
    QCOMPARE(workbench.routineTasks().at(0).unavailableReason(), std::nullopt);
    QVERIFY(workbench.routineTasks().at(0).canFill());
    // The workbench's own record and four of the demo records (a record still being recorded does not count).
    QCOMPARE(workbench.unreadRecordCount(), 5);

    const auto acted = run(work.act(QStringLiteral("submit"), QStringLiteral("c1"), 2));
    EXPECT_VALUE(acted);
    QCOMPARE(acted->value->statusLabel(), QStringLiteral("待审核"));
    EXPECT_FAILURE(run(work.act(QStringLiteral("submit"), QStringLiteral("c1"), 2)), "EnterpriseWorkException",
                   "事项已被他人更新，请刷新后重试", 409);

    EXPECT_VALUE(run(work.markRecordRead(QStringLiteral("r1"), 1)));
    QCOMPARE((*work.recordReads().value())["unread"], false);
    const auto reloaded = run(work.loadWorkbench());
    EXPECT_VALUE(reloaded);
    QCOMPARE(reloaded->value->unreadRecordCount(), 4);  // one fewer
    QCOMPARE(work.writeCount(), 2);
  }

  // A record of the workbench's own list opens and is marked read, for the manager and for the
  // worker alike. The worker's records were looked for in the manager's workbench ("记录不存在或已删除"),
  // and the worker's workbench had no unread count, so adding it moved the records under the row
  // being answered (a use after free that ended the service).
  void aRecordIsRead_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("record");
    QTest::newRow("manager") << "13800000001" << "r1";
    QTest::newRow("worker") << "13900000011" << "wr1";
  }
  void aRecordIsRead() {
    QFETCH(QString, phone);
    QFETCH(QString, record);
    const QString token = m_service->state().createSession(phone);
    EnterpriseWorkService work(QStringLiteral("org_member:2001"), QStringLiteral("1001"), token);
    const auto opened = run(work.formRecord(record));
    EXPECT_VALUE(opened);
    QCOMPARE(json::textOf((*opened->value)["id"]), record);
    EXPECT_VALUE(run(work.markRecordRead(record, 1)));
    QCOMPARE((*work.recordReads().value())["unread"], false);
    QCOMPARE((*work.recordReads().value())["readRevision"], 1);
  }

  // The gaps only their owners may settle name those owners from the participants, for the
  // manager and for the worker alike.
  void gapOwnersAreNamed_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("owners");
    QTest::newRow("manager") << "13800000000" << "联系设置负责人：孙婷";
    QTest::newRow("worker") << "13900000011" << "联系设置负责人：陈思远";
  }
  void gapOwnersAreNamed() {
    QFETCH(QString, phone);
    QFETCH(QString, owners);
    const QString token = m_service->state().createSession(phone);
    EnterpriseWorkService work(QStringLiteral("org_member:1"), QStringLiteral("1001"), token);
    const auto loaded = run(work.loadWorkbench());
    EXPECT_VALUE(loaded);
    QStringList lines;
    for (const Json &gap : loaded->value->configurationGaps()) {
      if (!json::find(gap, "configurationOwnerMemberIds")) continue;
      lines << workspace::gapOwners(*loaded->value, gap);
    }
    QCOMPARE(lines, QStringList{owners});
  }

  // Every person a case names is among the workbench's participants, so no page shows "人员 #1":
  // the demo cases and one the user creates, for the manager and for the worker alike.
  void casePeopleAreParticipants_data() {
    QTest::addColumn<QString>("phone");
    QTest::newRow("manager") << "13800000001";
    QTest::newRow("worker") << "13900000011";
  }
  void casePeopleAreParticipants() {
    QFETCH(QString, phone);
    const QString token = m_service->state().createSession(phone);
    EnterpriseWorkService work(QStringLiteral("org_member:2001"), QStringLiteral("1001"), token);
    EXPECT_VALUE(run(
        work.createCase(Json{{"requestId", "case-people-1"}, {"title", "格栅异响排查"}, {"domain", "operations"}})));
    const auto loaded = run(work.loadWorkbench());
    EXPECT_VALUE(loaded);
    QSet<qint64> known;
    for (const Json &person : loaded->value->participants()) known.insert(person.value("userId", qint64(0)));
    QVERIFY(!loaded->value->cases().isEmpty());
    const std::function<void(const Json &, const QString &)> check = [&](const Json &value, const QString &where) {
      if (value.is_array()) {
        for (const Json &item : value) check(item, where);
        return;
      }
      if (!value.is_object()) return;
      for (auto it = value.begin(); it != value.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (key.endsWith(QStringLiteral("UserId")) && it->is_number_integer() && it->get<qint64>() != 0) {
          QVERIFY2(known.contains(it->get<qint64>()),
                   qPrintable(where + u' ' + key + u' ' + QString::number(it->get<qint64>())));
        }
        check(*it, where);
      }
    };
    for (const EnterpriseCase &item : loaded->value->cases()) check(item.data(), item.id());
  }

  // A period of the team board reads as the board lists it: as many records as its row counts, each
  // within the period's days.
  void aPeriodReadsAsTheBoardListsIt() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000001"));
    EnterpriseWorkService work(QStringLiteral("org_member:2001"), QStringLiteral("1001"), token);
    const auto loaded = run(work.loadWorkbench());
    EXPECT_VALUE(loaded);
    const QList<Json> periods = loaded->value->periodSummaries();
    QVERIFY(periods.size() >= 2);
    for (const Json &period : periods) {
      const QString id = QString::fromStdString(period.value("id", ""));
      const auto read = run(work.periodRecords(QString::fromStdString(period.value("fingerprint", "")), id));
      EXPECT_VALUE(read);
      const Json &summary = (*read->value)["summary"];
      QCOMPARE(QString::fromStdString(summary.value("id", "")), id);
      QCOMPARE(summary.value("recordCount", qint64(-1)), qint64(period["recordIds"].size()));
      const QStringList days = QString::fromStdString(period.value("period", "")).split(QStringLiteral(" 至 "));
      QCOMPARE(days.size(), 2);
      for (const Json &item : (*read->value)["items"]) {
        if (!item.contains("record")) continue;
        const QString at = QString::fromStdString(item["record"].value("occurredAt", "")).left(10);
        QVERIFY2(at >= days[0] && at <= days[1], qPrintable(id + u' ' + at));
      }
    }
  }

  // The special works carry permit reviews: two with reviews (the first in two batches, the
  // second of every item state among its 44 items), one without.
  void specialWorksCarryPermitReviews() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000000"));
    EnterpriseWorkService work(QStringLiteral("org_member:1"), QStringLiteral("1001"), token);
    const auto loaded = run(work.loadSpecialWorks());
    EXPECT_VALUE(loaded);
    const Json &works = (*loaded->value)["works"];
    QCOMPARE(works.size(), 3u);
    const Json &batches = works[0]["fields"]["permitReview"]["batches"];
    QCOMPARE(batches.size(), 2u);
    QCOMPARE(batches[1]["items"].size(), 44u);
    QSet<QString> states;
    for (const Json &item : batches[1]["items"]) states.insert(QString::fromStdString(item["state"].get<std::string>()));
    QCOMPARE(states.size(), 6);
    QVERIFY(!works[2]["fields"].contains("permitReview"));
  }

  // A case created again with its request id (a retry after a lost answer) is the first case, not a
  // second one; the lost answer is a fault of the service's own switch.
  void aRetriedCaseCreationMakesOneCase() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000001"));
    EnterpriseWorkService work(QStringLiteral("org_member:2001"), QStringLiteral("1001"), token);
    const auto loaded = run(work.loadWorkbench());
    EXPECT_VALUE(loaded);
    const qsizetype before = loaded->value->cases().size();
    dev::DevFault lost;
    lost.endpoint = QStringLiteral("enterprise_workflows.php");
    lost.action = QStringLiteral("create_case");
    lost.kind = dev::DevFault::Kind::Lose;
    lost.remaining = 1;
    m_service->addFault(lost);
    const Json payload{{"requestId", "case-req-1"}, {"title", "格栅异响排查"}, {"domain", "operations"}};
    EXPECT_FAILURE(run(work.createCase(payload)), net::HttpFailure::Socket);
    const auto retried = run(work.createCase(payload));
    EXPECT_VALUE(retried);
    const auto again = run(work.createCase(payload));
    EXPECT_VALUE(again);
    QCOMPARE(again->value->id(), retried->value->id());
    const auto reloaded = run(work.loadWorkbench());
    EXPECT_VALUE(reloaded);
    QCOMPARE(reloaded->value->cases().size(), before + 1);
  }

  // The seeded request to hide a record carries the revision its decision compares, so the
  // manager's "确认隐藏" goes through; a second decision on the old revision is refused.
  void theSeededHideRequestCanBeConfirmed() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000001"));
    EnterpriseWorkService work(QStringLiteral("org_member:2001"), QStringLiteral("1001"), token);
    const auto loaded = run(work.loadWorkbench());
    EXPECT_VALUE(loaded);
    const Json *request = nullptr;
    for (const Json &row : loaded->value->data().at("resourceRequests")) {
      if (row.value("id", "") == "rq-demo") request = &row;
    }
    QVERIFY(request != nullptr);
    QVERIFY(request->contains("revision"));
    const Json decision{{"requestCaseId", "rq-demo"}, {"expectedRevision", (*request)["revision"]}};
    const auto confirmed = run(work.resourceVisibility(QStringLiteral("confirm_resource_hide"), decision));
    EXPECT_VALUE(confirmed);
    QCOMPARE((*confirmed->value)["state"], Json("confirmed"));
    EXPECT_FAILURE(run(work.resourceVisibility(QStringLiteral("reject_resource_hide"), decision)), "EnterpriseWorkException",
                   "申请已更新，请刷新后重试", 409);
  }

  // A new entry, its revision, a stale revision refused with the service's text, and a repeated
  // request id answering the first result instead of a second entry.
  void businessEntrySaves() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000000"));
    EnterpriseWorkService work(QStringLiteral("org_member:1"), QStringLiteral("1001"), token);
    const auto loaded = run(work.loadWorkbench());
    EXPECT_VALUE(loaded);
    const qsizetype before = loaded->value->businessEntries().size();
    QVERIFY(before > 0);
    QVERIFY(loaded->value->data().contains("monitoringStatus") && !loaded->value->data().at("monitoringStatus").empty());

    const Json payload{{"requestId", "req-a"}, {"domain", "waste"}, {"kind", "waste_plan"}, {"title", "2026年危废计划"},
                       {"objectType", "enterprise"}, {"objectId", "1001"}, {"fields", {{"year", "2026"}}}};
    const auto created = run(work.saveBusinessEntry(payload));
    EXPECT_VALUE(created);
    const std::string id = (*created->value)["id"].get<std::string>();
    QCOMPARE((*created->value)["revision"], 1);
    const auto again = run(work.saveBusinessEntry(payload));
    EXPECT_VALUE(again);
    QCOMPARE((*again->value)["id"].get<std::string>(), id);

    Json revision = payload;
    revision["requestId"] = "req-b";
    revision["id"] = id;
    revision["expectedRevision"] = 1;
    revision["reason"] = "更正年度";
    const auto revised = run(work.saveBusinessEntry(revision));
    EXPECT_VALUE(revised);
    QCOMPARE((*revised->value)["revision"], 2);
    revision["requestId"] = "req-c";
    EXPECT_FAILURE(run(work.saveBusinessEntry(revision)), "EnterpriseWorkException", "该业务记录已被他人修订，请刷新后再修改", 409);

    const auto reloaded = run(work.loadWorkbench());
    EXPECT_VALUE(reloaded);
    QCOMPARE(reloaded->value->businessEntries().size(), before + 1);
  }

  // A linked automatic record's source, an unknown one refused, and a record saved with the link
  // taking its automatic values from that record (the form does not send them).
  void automaticSourceFillsTheLinkedRecord() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000000"));
    EnterpriseWorkService work(QStringLiteral("org_member:1"), QStringLiteral("1001"), token);
    EXPECT_VALUE(run(work.loadWorkbench()));
    const auto source = run(work.loadAutomaticSource(QStringLiteral("e1"), QStringLiteral("equipment"), QStringLiteral("102")));
    EXPECT_VALUE(source);
    QCOMPARE((*source->value)["title"], "1号生产线运行记录 102");
    QCOMPARE((*source->value)["dataCompleteness"], "partial");
    QCOMPARE((*source->value)["values"]["run_hours"]["value"], 2);
    EXPECT_FAILURE(run(work.loadAutomaticSource(QStringLiteral("e1"), QStringLiteral("equipment"), QStringLiteral("999"))),
                   "EnterpriseWorkException", "自动运行记录不存在", 404);

    const Json input{{"requestId", "req-auto"}, {"domain", "operations"}, {"objectType", "equipment"}, {"objectId", "e1"},
                     {"title", "风机运行记录表"}, {"formTemplateId", "tpl-fan"}, {"status", "submitted"},
                     {"sourceAutomaticRecordId", 102}, {"values", {{"state", {{"value", "正常运行"}, {"source", "manual"}}}}}};
    const auto saved = run(work.saveRecord(input));
    EXPECT_VALUE(saved);
    QCOMPARE((*saved->value)["values"]["run_hours"]["value"], 2);
    QCOMPARE((*saved->value)["values"]["state"]["value"], "正常运行");
  }

  // A job made by a write is the one the reads answer: listed for its domain, read by its id, and
  // answered again for a repeated request id.
  void smartJobCreatedIsRead() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000000"));
    EnterpriseWorkService work(QStringLiteral("org_member:1"), QStringLiteral("1001"), token);
    const auto created = run(work.createSmartCreateJob(QStringLiteral("permits"), {1, 2, 3}, QStringLiteral("req-smart")));
    EXPECT_VALUE(created);
    const std::string id = (*created->value).value("id", "");
    QVERIFY(!id.empty());
    const auto read = run(work.readSmartCreateJob(QString::fromStdString(id)));
    EXPECT_VALUE(read);
    QCOMPARE((*read->value).value("id", ""), id);
    QCOMPARE((*read->value).value("title", ""), std::string("3 份资料识别"));
    const auto listed = run(work.listSmartCreateJobs(QStringLiteral("permits")));
    EXPECT_VALUE(listed);
    QCOMPARE((*listed->value)["jobs"].size(), 1u);
    QCOMPARE((*listed->value)["jobs"][0].value("id", ""), id);
    const auto again = run(work.createSmartCreateJob(QStringLiteral("permits"), {1, 2, 3}, QStringLiteral("req-smart")));
    EXPECT_VALUE(again);
    QCOMPARE((*again->value).value("id", ""), id);
  }

  // A submitted record of the manager's task fills it: the next read counts it and calls the task
  // done (its count reached), not still open.
  void aSubmittedRecordCompletesItsTask() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000000"));
    EnterpriseWorkService work(QStringLiteral("org_member:1"), QStringLiteral("1001"), token);
    const auto loaded = run(work.loadWorkbench());
    EXPECT_VALUE(loaded);
    QCOMPARE(loaded->value->routineTasks().at(0).progressLabel(), std::optional<QString>(QStringLiteral("已填 0/1 份")));
    const auto saved = run(work.saveRecord(Json{{"status", "submitted"}, {"domain", "operations"}, {"objectType", "facility"},
                                                {"objectId", "a1"}, {"routineTaskId", "t1"}, {"requestId", "req-task"},
                                                {"values", Json::object()}}));
    EXPECT_VALUE(saved);
    QCOMPARE((*saved->value)["taskCompletion"].value("state", ""), std::string("completed"));
    const auto reloaded = run(work.loadWorkbench());
    EXPECT_VALUE(reloaded);
    const EnterpriseRoutineTask task = reloaded->value->routineTasks().at(0);
    QCOMPARE(task.progressLabel(), std::optional<QString>(QStringLiteral("已填 1/1 份")));
    QCOMPARE(task.state(), QStringLiteral("completed"));
  }

  // A completed task is read with its record, which the record screen opens: the worker's seeded
  // completion, and one the manager's submission made.
  void aCompletedTaskComesWithItsRecord_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("task");
    QTest::addColumn<bool>("submit");
    QTest::newRow("worker, seeded") << "13900000011" << "wt3" << false;
    QTest::newRow("manager, submitted") << "13800000000" << "t1" << true;
  }
  void aCompletedTaskComesWithItsRecord() {
    QFETCH(QString, phone);
    QFETCH(QString, task);
    QFETCH(bool, submit);
    const QString token = m_service->state().createSession(phone);
    EnterpriseWorkService work(QStringLiteral("org_member:1"), QStringLiteral("1001"), token);
    const auto loaded = run(work.loadWorkbench());
    EXPECT_VALUE(loaded);
    if (submit) {
      const Json before = *run(work.routineTask(task))->value;
      QVERIFY(!before.contains("record"));
      EXPECT_VALUE(run(work.saveRecord(Json{{"status", "submitted"},
                                            {"domain", "operations"},
                                            {"objectType", "facility"},
                                            {"objectId", "a1"},
                                            {"routineTaskId", task.toStdString()},
                                            {"requestId", "req-done"},
                                            {"values", Json::object()}})));
    }
    const auto read = run(work.routineTask(task));
    EXPECT_VALUE(read);
    const Json reply = *read->value;
    QCOMPARE(json::textOf(reply.value("task", Json::object()).value("state", Json())), QStringLiteral("completed"));
    const Json record = reply.value("record", Json());
    QVERIFY2(record.is_object(), reply.dump().c_str());
    QCOMPARE(json::textOf(record.value("routineTaskId", Json())), task);
    QCOMPARE(json::textOf(record.value("status", Json())), QStringLiteral("submitted"));
  }

  // A saved record names its enterprise and its device's outlet, which its formal document shows.
  void savedRecordNamesEnterpriseAndOutlet() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000000"));
    EnterpriseWorkService work(QStringLiteral("org_member:1"), QStringLiteral("1001"), token);
    const auto saved = run(work.saveRecord(Json{{"status", "draft"}, {"domain", "operations"}, {"objectType", "equipment"},
                                                {"objectId", "e1"}, {"requestId", "req-outlet"}, {"values", Json::object()}}));
    EXPECT_VALUE(saved);
    QCOMPARE((*saved->value).value("displayEnterpriseName", ""), std::string("青禾环境科技有限公司"));
    QCOMPARE((*saved->value)["objectSnapshot"].value("outletName", ""), std::string("废水总排口 DW001"));
    QCOMPARE((*saved->value)["objectSnapshot"].value("objectName", ""), std::string("1号引风机"));
  }

  // A record and its revision name who saved them as the header names the signed-in person: the
  // worker and the owner are not written down as the manager.
  void aSavedRecordNamesWhoSavedIt_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("name");
    QTest::newRow("manager") << "13800000001" << "陈思远";
    QTest::newRow("worker") << "13900000011" << "孙婷";
    QTest::newRow("owner, in the manager's workbench") << "13900000009" << "周明";
  }
  void aSavedRecordNamesWhoSavedIt() {
    QFETCH(QString, phone);
    QFETCH(QString, name);
    dev::registerAccountRoutes(*m_service);  // the accounts' names
    const QString token = m_service->state().createSession(phone);
    EnterpriseWorkService work(QStringLiteral("org_member:1"), QStringLiteral("1001"), token);
    const auto saved = run(work.saveRecord(Json{{"status", "submitted"},
                                                {"domain", "operations"},
                                                {"objectType", "equipment"},
                                                {"objectId", "e1"},
                                                {"requestId", "req-actor"},
                                                {"values", Json::object()}}));
    EXPECT_VALUE(saved);
    const QString id = json::textOf((*saved->value)["id"]);
    const auto read = run(work.formRecord(id));
    EXPECT_VALUE(read);
    QCOMPARE(json::textOf((*read->value)["actorName"]), name);
    const auto revised = run(work.saveRecord(Json{{"id", id.toStdString()},
                                                  {"status", "submitted"},
                                                  {"requestId", "req-actor-2"},
                                                  {"expectedRevision", (*saved->value).value("revision", 0)},
                                                  {"reason", "更正"},
                                                  {"values", Json::object()}}));
    EXPECT_VALUE(revised);
    QCOMPARE(json::textOf((*revised->value)["pendingRevision"]["actorName"]), name);
  }

  // The business record form of "环保设施" offers the demo's facility objects, each object once.
  void facilityRecordsOfferTheFacilities() {
    const QString token = m_service->state().createSession(QStringLiteral("13800000000"));
    EnterpriseWorkService work(QStringLiteral("org_member:1"), QStringLiteral("1001"), token);
    const auto loaded = run(work.loadWorkbench());
    EXPECT_VALUE(loaded);
    records::EnterpriseRecordScreenInputs inputs;
    inputs.workbench = *loaded->value;
    records::EnterpriseRecordScreenState form(inputs);
    form.choice().chooseDomain(QStringLiteral("facilities"));
    QStringList names;
    for (const Json &object : form.choice().objects()) names << json::textOf(object["objectName"]);
    QVERIFY2(names.size() >= 5, qPrintable(names.join(u',')));
    QCOMPARE(names.count(QStringLiteral("1号引风机")), 1);
    QVERIFY(names.contains(QStringLiteral("废水总排口")));
  }

  void unknownSession() {
    EnterpriseWorkService work(QStringLiteral("org_member:1"), QStringLiteral("1001"), QStringLiteral("nobody"));
    EXPECT_FAILURE(run(work.loadWorkbench()), "EnterpriseWorkException", "登录状态已失效，请重新登录", 401);
  }

 private:
  std::unique_ptr<dev::DevService> m_service;
};

VELTRO_TEST_MAIN(WorkDevServiceTest)
#include "work_dev_service_test.moc"
