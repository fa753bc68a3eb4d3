// The configuration client against the development service's demo enterprise: its record rules,
// templates and automatic rules, the rule, template, link, handover and delegation writes with
// their revisions, a member with one configuration scope, and the record preview.

#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "outcome.h"
#include "routes.h"
#include "members/services/enterprise_configuration_service.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;

namespace {

// The demo data behind these three is what the tests rely on: the manager's account may make all
// the writes tried here, while the member's account holds a single scope.
const QString kUnit = QStringLiteral("1001");
const QString kManager = QStringLiteral("13800000001");
const QString kMember = QStringLiteral("13900000010");

// Keeps the order of the rows, so comparing the result also checks their order. A row without an
// id gives an empty string.
QStringList idsOf(const Json &rows) {
  QStringList ids;
  for (const Json &row : rows) ids << QString::fromStdString(row.value("id", ""));
  return ids;
}

// Points into `rows`, so the answer that holds them must outlive the pointer. Ids are compared as
// JSON values: a number 4 does not match the text "4". Null means that no row has the id, so
// callers that dereference at once count on the row being there.
const Json *rowWithId(const Json &rows, const std::string &id) {
  for (const Json &row : rows) {
    if (row.value("id", Json()) == id) return &row;
  }
  return nullptr;
}

// "<code> <message>" of the configuration service's refusal, or "ok".
template <typename T>
QCoro::Task<QString> refusalOf(QCoro::Task<T> call) {
  // Turns the service's own exception into text that a test can compare, such as "409 ...". Other
  // exceptions pass through, so a broken connection is not mistaken for a refusal.
  try {
    (void)co_await std::move(call);
  } catch (const EnterpriseConfigurationApiException &error) {
    co_return QStringLiteral("%1 %2").arg(error.statusCode()).arg(error.message());
  }
  co_return QStringLiteral("ok");
}

QString refusal(QCoro::Task<QString> task) {
  const auto out = run(std::move(task));
  // A task that left no value gives a text that matches no expected refusal, so the comparison
  // fails with a readable message.
  return out->value.value_or(QStringLiteral("<did not finish>"));
}

}  // namespace

class ConfigurationDevServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Every test gets a new service and with it the untouched demo data, so ids and revisions start
  // from the same place. Port 0 lets the system choose a free one, which is why the origin is read
  // after listen().
  void init() {
    m_service = std::make_unique<dev::DevService>();
    dev::registerAccountRoutes(*m_service);
    dev::registerEnterpriseRoutes(*m_service);
    dev::registerWorkRoutes(*m_service);
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
  }

  void cleanup() {
    m_service.reset();
    BuildConfig::clearOverrides();
  }

  void theDemoConfigurationHoldsRulesAndTemplates() {
    EnterpriseConfigurationService service(session(kManager));
    const auto loaded = run(service.load(kUnit));
    EXPECT_VALUE(loaded);
    const Json &config = loaded->value->config;
    QCOMPARE(idsOf(config["recordRules"]), (QStringList{"rule-1", "rule-2", "rule-3", "rule-4"}));
    QCOMPARE(config["recordRules"][0]["manualTask"]["expectedCount"], Json(2));
    // An expected count that is not set has to arrive as null, so that it can be told from a
    // number.
    QVERIFY(config["recordRules"][2]["manualTask"]["expectedCount"].is_null());
    QCOMPARE(config["disabledTemplateIds"], Json({"form-5"}));
    QCOMPARE(config["workflowTemplates"][0]["steps"].size(), 3u);
    const auto options = run(service.automaticRules(kUnit));
    EXPECT_VALUE(options);
    QCOMPARE((*options->value)["rules"].size(), 3u);
    QVERIFY((*options->value)["devices"][0].contains("sensor_max_value"));
  }

  void automaticRulesAreSavedWithNewIdsAndVersions() {
    EnterpriseConfigurationService service(session(kManager));
    // Without an id this is a new rule. The demo has three, so it becomes 4 at version 1, and the
    // service fills in the facility's name from its id.
    const auto created = run(service.saveAutomaticRule(kUnit, Json{{"name", "新风机识别"}, {"facility_id", 13}}, QStringLiteral("新增")));
    EXPECT_VALUE(created);
    QCOMPARE((*created->value)["rule"]["id"], Json(4));
    QCOMPARE((*created->value)["rule"]["version"], Json(1));
    QCOMPARE((*created->value)["rule"]["facility_name"], Json("2号生产线"));
    QCOMPARE(refusal(refusalOf(service.saveAutomaticRule(kUnit, Json{{"name", "脱硫塔启停识别"}}, QStringLiteral("重名")))),
             QStringLiteral("409 已有同名自动规则，请换一个名称"));
    // The same name that was just refused is accepted here, because the id says that it is rule 1
    // itself being saved. The version goes up by one.
    const auto kept = run(service.saveAutomaticRule(kUnit, Json{{"id", 1}, {"name", "脱硫塔启停识别"}}, QStringLiteral("调整")));
    EXPECT_VALUE(kept);
    QCOMPARE((*kept->value)["rule"]["version"], Json(2));
  }

  void revisionedWritesAndAStaleRevision() {
    EnterpriseConfigurationService service(session(kManager));
    auto loaded = run(service.load(kUnit));
    EXPECT_VALUE(loaded);
    // Each write must carry the revision from the answer before it, and each answer brings the
    // next one. The variable is therefore updated after every successful write up to the handover;
    // leaving one out would make the following write stale.
    qint64 revision = loaded->value->revision;
    // A new template without a template id becomes its own template; an edited one gets the next version.
    auto published = run(service.publishTemplate(kUnit, QStringLiteral("form"),
                                                 Json{{"id", "form-new"}, {"templateId", nullptr}, {"name", "新表"}, {"status", "active"}},
                                                 revision, QStringLiteral("新建")));
    EXPECT_VALUE(published);
    QCOMPARE((*rowWithId(published->value->config["formTemplates"], "form-new"))["templateId"], Json("form-new"));
    revision = published->value->revision;
    // The edit is sent under the old row's id but stored as a new row whose id joins template id
    // and version: form-2 at version 4 becomes form-2-v4. The row it was made from stays in the
    // list as inactive, so records written with it can still find it.
    published = run(service.publishTemplate(kUnit, QStringLiteral("form"),
                                            Json{{"id", "form-2-v2"}, {"templateId", "form-2"}, {"name", "治理设施运行记录"}, {"status", "active"}},
                                            revision, QStringLiteral("调整")));
    EXPECT_VALUE(published);
    const Json *next = rowWithId(published->value->config["formTemplates"], "form-2-v4");
    QVERIFY(next);
    QCOMPARE((*next)["version"], Json(4));
    QCOMPARE((*rowWithId(published->value->config["formTemplates"], "form-2-v2"))["status"], Json("inactive"));
    revision = published->value->revision;

    const auto disabled = run(service.disableTemplate(kUnit, QStringLiteral("form-3"), revision, QStringLiteral("停用")));
    EXPECT_VALUE(disabled);
    QCOMPARE(disabled->value->config["disabledTemplateIds"], Json({"form-5", "form-3"}));
    revision = disabled->value->revision;

    // rule-4 exists already, so the link replaces that row, and the count stays at four.
    const auto linked = run(service.linkAutomaticRule(
        kUnit, Json{{"id", "rule-4"}, {"objectType", "unit"}, {"objectId", "unit-9"}, {"automaticRuleId", "3"}, {"sourceMode", "automatic"}},
        revision, QStringLiteral("关联")));
    EXPECT_VALUE(linked);
    QCOMPARE((*rowWithId(linked->value->config["recordRules"], "rule-4"))["automaticRuleId"], Json("3"));
    QCOMPARE(linked->value->config["recordRules"].size(), 4u);
    revision = linked->value->revision;

    // One call moves the named responsibility and the named task to the new member and leaves a
    // single event behind. The three checks below cover these effects separately.
    const auto handedOver = run(service.handover(kUnit, QStringLiteral("member-2"), QStringLiteral("member-3"),
                                                 {QStringLiteral("responsibility-1")}, {QStringLiteral("task-1")}, revision,
                                                 QStringLiteral("调岗")));
    EXPECT_VALUE(handedOver);
    QCOMPARE((*rowWithId(handedOver->value->config["responsibilities"], "responsibility-1"))["primaryMemberId"], Json("member-3"));
    QCOMPARE(handedOver->value->handoverTasks[0]["assigneeMemberId"], Json("member-3"));
    QCOMPARE(handedOver->value->config["handoverEvents"].size(), 1u);
    revision = handedOver->value->revision;

    const auto delegated = run(service.delegate(kUnit, Json{{"principalMemberId", "member-3"}, {"delegateMemberId", "member-1"}},
                                                revision, QStringLiteral("出差")));
    EXPECT_VALUE(delegated);
    QCOMPARE(delegated->value->config["delegations"].size(), 2u);
    QCOMPARE(delegated->value->config["delegations"][1]["status"], Json("active"));

    // `revision` was not updated after the delegation, so it is one write behind here, and the
    // service must refuse the change instead of overwriting newer settings.
    QCOMPARE(refusal(refusalOf(service.disableTemplate(kUnit, QStringLiteral("form-1"), revision, QStringLiteral("旧版本")))),
             QStringLiteral("409 企业设置已被他人修改，请刷新后核对"));
    const auto audit = run(service.audit(kUnit));
    EXPECT_VALUE(audit);
    // The newest entry comes first. It is the delegation, since the refused write after it left no
    // entry.
    QCOMPARE(audit->value->first()["reason"], Json("出差"));
  }

  // The demo member holds "configure" on one system: templates and links go through, handover
  // and delegation stay with the managers.
  void aMemberWithOneScope() {
    EnterpriseConfigurationService service(session(kMember));
    const auto loaded = run(service.load(kUnit));
    EXPECT_VALUE(loaded);
    QVERIFY(!loaded->value->canManage());
    const qint64 revision = loaded->value->revision;
    EXPECT_VALUE(run(service.publishTemplate(kUnit, QStringLiteral("workflow"), Json{{"id", "wf-2"}, {"name", "巡检流程"}}, revision,
                                             QStringLiteral("新建"))));
    // The publish above moved the revision on by one, so revision + 1 is current. With the old
    // number the refusal could be the 409 for a stale revision and would say nothing about the
    // member's rights.
    QCOMPARE(refusal(refusalOf(service.handover(kUnit, QStringLiteral("member-2"), QStringLiteral("member-3"), {}, {}, revision + 1,
                                                QStringLiteral("调岗")))),
             QStringLiteral("403 仅单位负责人和管理员可以修改企业设置"));
  }

  // The actor is the signed-in account's own member row when it has one, so that a member's page
  // opens on their own details.
  void theActorIsTheSignedInMember_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("memberId");
    QTest::addColumn<QString>("name");
    QTest::newRow("a member with a row of her own") << "13900000011" << "member-6" << "孙婷";
    // This account has no member row of its own and is answered with member-3. The other accounts
    // here get their own row.
    QTest::newRow("a member without one") << kMember << "member-3" << "赵监测";
    QTest::newRow("a manager with a row of his own") << kManager << "member-1" << "陈思远";
    QTest::newRow("the owner") << "13900000009" << "member-7" << "周明";
  }
  void theActorIsTheSignedInMember() {
    QFETCH(QString, phone);
    QFETCH(QString, memberId);
    QFETCH(QString, name);
    EnterpriseConfigurationService service(session(phone));
    const auto loaded = run(service.load(kUnit));
    EXPECT_VALUE(loaded);
    QCOMPARE(loaded->value->actor["memberId"], Json(memberId.toStdString()));
    QCOMPARE(loaded->value->actor["name"], Json(name.toStdString()));
  }

  void thePreviewOfARecord_data() {
    QTest::addColumn<QString>("objectId");
    QTest::addColumn<bool>("snapshot");
    QTest::newRow("with its form") << "sys-1" << true;
    QTest::newRow("the tower answers without") << "unit-1" << false;
  }

  void thePreviewOfARecord() {
    QFETCH(QString, objectId);
    QFETCH(bool, snapshot);
    EnterpriseConfigurationService service(session(kManager));
    // The two fields take their values from different places: fan_current is automatic, so the
    // service supplies the 12.5, while remark falls back to the default given in the form.
    const Json form{{"id", "form-2-v2"},
                    {"fields", {{{"key", "fan_current"}, {"source", "automatic"}, {"unit", "A"}}, {{"key", "remark"}, {"defaultValue", "运行正常"}}}}};
    const auto preview = run(service.previewRecordTemplate(kUnit, objectId, form, Json{{"id", "rule-1"}}));
    EXPECT_VALUE(preview);
    // Whether the form comes back depends on the object asked for, but the values have to be there
    // in both cases.
    QCOMPARE(preview->value->contains("formSnapshot"), snapshot);
    QCOMPARE((*preview->value)["values"]["fan_current"]["value"], Json(12.5));
    QCOMPARE((*preview->value)["values"]["remark"]["value"], Json("运行正常"));
  }

 private:
  // Opens a session in the running service's state and returns it for the client. It belongs to
  // that service, so it is of no use after cleanup().
  QString session(const QString &phone) { return m_service->state().createSession(phone); }

  std::unique_ptr<dev::DevService> m_service;
};

VELTRO_TEST_MAIN(ConfigurationDevServiceTest)
#include "configuration_dev_service_test.moc"
