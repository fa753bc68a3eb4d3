// The enterprise workflow endpoint and its actions against the fake service: what each call sends,
// how the envelope is read, what a write and a refused authorisation drop, and dispose.

#include "await_task.h"
#include "test_main.h"
#include "work_test_support.h"

#include <QSignalSpy>
#include <functional>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

using Call = std::function<QCoro::Task<>(EnterpriseWorkService &)>;

// One row of the table behind actions(): the call to make, and the method, action name and keys
// its request must show.
struct ActionCase {
  // Also used as the QTest row name, so a failure names the action that broke.
  const char *name;
  Call call;
  QByteArray method;
  QString action;
  // Leaves out action, contextId and enterpriseId, which actions() appends itself. requestId is
  // listed only where the caller passes its own; otherwise actions() expects it last.
  QStringList keys;  // the action's own keys, in order
};

// The list is a function-local static, built on first use. actions_data() and actions() therefore
// see the same rows in the same order, and a test row need only carry an index instead of a
// std::function.
const QList<ActionCase> &actionCases() {
  static const QList<ActionCase> cases{
      {"workbench", [](auto &s) -> QCoro::Task<> { (void)co_await s.loadWorkbench(); }, "GET", "workbench", {}},
      {"special works", [](auto &s) { return discard(s.loadSpecialWorks()); }, "GET", "special_works", {}},
      {"employee today without date", [](auto &s) { return discard(s.loadEmployeeToday()); }, "GET", "employee_today", {}},
      {"employee today", [](auto &s) { return discard(s.loadEmployeeToday(QStringLiteral("2026-05-01"))); }, "GET",
       "employee_today", {"date"}},
      {"evidence with domain only", [](auto &s) { return discard(s.inspectionEvidence(QStringLiteral("waste"))); },
       "GET", "inspection_evidence", {"domain"}},
      {"case", [](auto &s) -> QCoro::Task<> { (void)co_await s.getCase(QStringLiteral("c1")); }, "GET", "case",
       {"caseId"}},
      {"automatic source", [](auto &s) { return discard(s.loadAutomaticSource("o", "outlet", "r", std::nullopt)); },
       "GET", "automatic_source", {"recordId", "domain", "objectType", "objectId"}},
      {"automatic source with form", [](auto &s) { return discard(s.loadAutomaticSource("o", "outlet", "r", "f")); },
       "GET", "automatic_source", {"recordId", "domain", "objectType", "objectId", "formRecordId"}},
      {"routine task", [](auto &s) { return discard(s.routineTask("t")); }, "GET", "routine_task", {"routineTaskId"}},
      {"period records", [](auto &s) { return discard(s.periodRecords("fp", "s1")); }, "GET", "period_records",
       {"summaryId", "fingerprint"}},
      {"resource visibility read", [](auto &s) { return discard(s.readResourceVisibility("file", "9")); }, "GET",
       "resource_visibility", {"resourceKind", "resourceId"}},
      {"resource request", [](auto &s) { return discard(s.resourceRequest("rc")); }, "GET", "resource_request",
       {"requestCaseId"}},
      {"smart jobs", [](auto &s) { return discard(s.listSmartCreateJobs("waste")); }, "GET", "smart_jobs", {"domain"}},
      {"smart job", [](auto &s) { return discard(s.readSmartCreateJob("j")); }, "GET", "smart_job", {"jobId"}},
      {"facility matrix",
       [](auto &s) {
         // The third argument is the offset, not the limit. This table checks only the key names;
         // argumentTexts() checks the values, where 100 arrives as offset=100 beside limit=50.
         return discard(s.loadFacilityMatrix(QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC),
                                             QDateTime(QDate(2026, 5, 31), QTime(0, 0), Qt::UTC), 100));
       },
       "GET", "facility_matrix", {"startDate", "endDate", "limit", "offset"}},
      {"save record", [](auto &s) { return discard(s.saveRecord(Json{{"values", Json::object()}})); }, "POST",
       "save_record", {"values"}},
      {"read record", [](auto &s) { return discard(s.markRecordRead("r", 3)); }, "POST", "read_record", {"id", "revision"}},
      {"review revision", [](auto &s) { return discard(s.reviewRecordRevision("approve", 4, "r", "")); }, "POST",
       "review_record_revision", {"id", "expectedRevision", "decision", "reason"}},
      {"review period", [](auto &s) { return discard(s.reviewPeriod("fp", "ok", "s")); }, "POST", "review_period",
       {"summaryId", "fingerprint", "reason"}},
      {"prepare case", [](auto &s) { return discard(s.prepareCaseFromFinding("f", "waste", "o", "store")); }, "POST",
       "prepare_case", {"finding", "domain", "objectType", "objectId"}},
      {"create case", [](auto &s) -> QCoro::Task<> { (void)co_await s.createCase(Json{{"title", "t"}}); }, "POST",
       "create_case", {"title"}},
      {"case action", [](auto &s) -> QCoro::Task<> { (void)co_await s.act("submit", "c", 2, Json{{"note", "n"}}); },
       "POST", "case_action", {"note", "caseId", "expectedRevision", "caseAction"}},
      {"restore resource", [](auto &s) { return discard(s.resourceVisibility("restore_resource", Json{{"id", 1}})); },
       "POST", "restore_resource", {"id"}},
      {"save project", [](auto &s) { return discard(s.saveProject(Json{{"name", "p"}})); }, "POST", "save_project",
       {"name"}},
      {"save asset", [](auto &s) { return discard(s.saveAsset(Json{{"name", "a"}})); }, "POST", "save_asset", {"name"}},
      {"save business entry", [](auto &s) { return discard(s.saveBusinessEntry(Json{{"kind", "k"}})); }, "POST",
       "save_business_entry", {"kind"}},
      {"create smart job", [](auto &s) { return discard(s.createSmartCreateJob("waste", {1, 2}, "own-id")); },
       "POST", "create_smart_job", {"domain", "fileIds", "requestId"}},
      {"save smart project", [](auto &s) { return discard(s.saveSmartCreateProject(3, Json{{"a", 1}}, "j", "p")); },
       "POST", "save_smart_project", {"jobId", "expectedRevision", "projectId", "fields"}},
      {"confirm smart projects", [](auto &s) { return discard(s.confirmSmartCreateProjects(3, "j", {"p"})); }, "POST",
       "confirm_smart_projects", {"jobId", "expectedRevision", "projectIds"}},
  };
  return cases;
}

// The government workspace client of the sharing tests.
class FakeGovernmentWorkspace : public GovernmentWorkspaceService {
 public:
  // What the fake was given. The test holds it by shared pointer, so it can still be read after
  // the service and its fake client are gone.
  struct Log {
    Config config;
    Json saved;
    QString versionId;
    // Optional, so that a share without a password can be told from one with an empty password.
    std::optional<QString> password;
    int days = 0;
  };
  // The body must go through m_log, because the log parameter has already been moved from in the
  // initialiser list. Keeping the whole config lets the test call its isActive() later, even after
  // the service is destroyed.
  FakeGovernmentWorkspace(Config config, std::shared_ptr<Log> log, QString url)
      : m_log(std::move(log)), m_url(std::move(url)) {
    m_log->config = std::move(config);
  }
  // Records its arguments under their parameter names and answers with a numeric version id nested
  // in "result". shareHtmlDocument() then expects that 77 to reach shareHtml() as the text "77".
  QCoro::Task<Json> saveStandaloneResult(QString text, QString sourceLabel, Json sourceMetadata, QString title) override {
    m_log->saved = Json{{"text", json::str(text)}, {"sourceLabel", json::str(sourceLabel)},
                        {"sourceMetadata", sourceMetadata}, {"title", json::str(title)}};
    co_return Json{{"result", {{"version_id", 77}}}};
  }
  // Answers with the url chosen by the test row, so that the service's own check of the link is
  // what decides the outcome.
  QCoro::Task<Json> shareHtml(QString versionId, std::optional<QString> password, int validDays) override {
    m_log->versionId = versionId;
    m_log->password = password;
    m_log->days = validDays;
    co_return Json{{"url", json::str(m_url)}};
  }

 private:
  std::shared_ptr<Log> m_log;
  QString m_url;
};

// Writes requests and disposal into one shared list, so the test can check their order as well as
// the fact that they happened.
class FakeSmartDevices : public SmartDeviceService {
 public:
  FakeSmartDevices(std::shared_ptr<QStringList> log, bool fail) : m_log(std::move(log)), m_fail(fail) {}
  // The identity is logged before the possible throw, so the success and failure rows leave the
  // same trace. The two dates are ignored.
  QCoro::Task<QList<Json>> assetHistory(QString identity, QDateTime, QDateTime) override {
    m_log->append(identity);
    // Thrown inside a coroutine, so the exception reaches the service when it awaits the task, as
    // a failed request would.
    if (m_fail) throw api::ApiException(QStringLiteral("运行数据分页无效"), 502);
    co_return QList<Json>{Json{{"id", 1}}};
  }
  void dispose() override { m_log->append(QStringLiteral("disposed")); }

 private:
  std::shared_ptr<QStringList> m_log;
  bool m_fail;
};

}  // namespace

// QObject supplies the test slots and EndpointTest the fake server behind service(). A slot ending
// in _data fills the rows for the slot of the same name, and init() and cleanup() run around each
// row.
class EnterpriseWorkServiceTest : public QObject, public EndpointTest<EnterpriseWorkService> {
  Q_OBJECT

 private Q_SLOTS:
  // Snapshots are kept outside the service object, so they are removed here. Otherwise a workbench
  // saved by one row could be restored in the next.
  void init() {
    QVERIFY(startService());
    EnterpriseWorkService::removeAllSnapshots();
  }
  void cleanup() { stopService(); }

  // Each row spoils one of the three identity values and leaves the others valid. Two spaces or a
  // single tab count as missing, just like an empty string.
  void construction_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("enterprise");
    QTest::addColumn<QString>("token");
    QTest::newRow("blank token") << "org_member:1" << "12" << "  ";
    QTest::newRow("empty context") << "" << "12" << "t";
    QTest::newRow("blank enterprise") << "org_member:1" << "\t" << "t";
  }
  void construction() {
    QFETCH(QString, context);
    QFETCH(QString, enterprise);
    QFETCH(QString, token);
    // All three rows expect the same exception and text, whichever value is missing. An exception
    // of another type is not caught here and fails the test.
    try {
      EnterpriseWorkService service(context, enterprise, token);
      QFAIL("made a service without its identity");
    } catch (const api::ArgumentError &error) {
      QCOMPARE(error.message(), QStringLiteral("企业、工作范围与登录凭证不能为空"));
    }
  }

  // Pins the raw form of a read: everything in the query, an empty body, identity in the headers,
  // and no effect on the write count.
  void readIsAQuery() {
    service().on("GET", kWorkPath, FakeReply::ok({{"summary", "ok"}}));
    // Built directly with padded arguments, because the checks below expect the blanks to be
    // trimmed: " tok " must give "Bearer tok" and " 12 " must give enterpriseId=12.
    auto work = std::make_unique<EnterpriseWorkService>(QStringLiteral(" org_member:9 "), QStringLiteral(" 12 "),
                                                        QStringLiteral(" tok "));
    // The value holds both a space and a plus sign, which a form-encoded query must keep apart.
    const auto out = run(work->loadEmployeeToday(QStringLiteral("2026-05-01 a+b")));
    EXPECT_VALUE(out);
    QCOMPARE(*out->value, (Json{{"summary", "ok"}}));
    const auto request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    // Compared undecoded. The space becomes "+", the real plus becomes "%2B" and the colon "%3A",
    // so "2026-05-01 a+b" is sent as "2026-05-01+a%2Bb". The action's own keys come before the
    // three common ones.
    QCOMPARE(request.query,
             QByteArray("date=2026-05-01+a%2Bb&action=employee_today&contextId=org_member%3A9&enterpriseId=12"));
    QVERIFY(request.body.isEmpty());
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("x-veltro-identity-context"), QByteArray("org_member:9"));
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    QCOMPARE(work->writeCount(), 0);
  }

  // The caller's fields deliberately include contextId and enterpriseId with foreign values, to
  // show that the service's own identity wins.
  void writeIsJsonWithARequestId() {
    service().on("POST", kWorkPath, FakeReply::ok({{"id", 5}}));
    auto work = makeWorkService();
    EXPECT_VALUE(run(work->saveProject(Json{{"date", "2026-05-01"}, {"contextId", "other"}, {"enterpriseId", "99"}})));
    const auto request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
    const Json body = requestJson(request);
    // The overridden keys keep the place the caller gave them, and only action and requestId are
    // appended. An implementation that removed and re-added them would change this order.
    QCOMPARE(keysOf(body), QStringList({"date", "contextId", "enterpriseId", "action", "requestId"}));
    QCOMPARE(body["contextId"], "org_member:9");
    QCOMPARE(body["enterpriseId"], "12");
    // Without a requestId from the caller, the service makes a random one itself.
    QVERIFY(isUuidV4(json::qstr(body["requestId"].get<std::string>())));
    QCOMPARE(work->writeCount(), 1);

    // A requestId supplied by the caller is kept, so a caller can send the same id again when it
    // repeats a write.
    EXPECT_VALUE(run(work->saveAsset(Json{{"requestId", "mine"}})));
    QCOMPARE(requestJson(service().lastRequest())["requestId"], "mine");
    QCOMPARE(work->writeCount(), 2);
  }

  void actions_data() {
    QTest::addColumn<int>("index");
    // Rows carry only the index. The name pointers come from string literals in the static table,
    // so they stay valid for the whole run.
    for (int i = 0; i < actionCases().size(); ++i) QTest::newRow(actionCases().at(i).name) << i;
  }
  // Checks the request of each table row. The outcome of the call is not looked at, since one
  // general reply serves actions that read quite different data.
  void actions() {
    QFETCH(int, index);
    const ActionCase &action = actionCases().at(index);
    // The "*" accepts either method, so a call sent with the wrong one is still recorded and shows
    // up in the method comparison below.
    service().on("*", kWorkPath, FakeReply::ok({{"id", "c"}, {"formRecord", nullptr}}));
    auto work = makeWorkService();
    (void)run(action.call(*work));
    // Exactly one request: this catches a call refused before sending as well as one that sends
    // twice, and it makes lastRequest() unambiguous.
    QCOMPARE(service().requests().size(), 1);
    const auto request = service().lastRequest();
    QCOMPARE(request.method, action.method);
    QStringList keys;
    QString sentAction;
    // Reads carry their keys in the query and writes in a JSON body. Both branches produce the
    // keys in sending order, so one comparison serves both.
    if (action.method == "GET") {
      const QUrlQuery query(QString::fromLatin1(request.query));
      // queryItems() keeps order and repeats, so a key sent twice would make the lists differ.
      for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) keys << key;
      sentAction = query.queryItemValue(QStringLiteral("action"));
    } else {
      const Json body = requestJson(request);
      keys = keysOf(body);
      sentAction = json::qstr(body["action"].get<std::string>());
    }
    // For "employee today" this gives date, action, contextId, enterpriseId. A write such as "save
    // asset" gives name, action, contextId, enterpriseId, requestId.
    QStringList expected = action.keys;
    for (const char *key : {"action", "contextId", "enterpriseId"}) expected << QString::fromLatin1(key);
    // "create smart job" passes "own-id" and lists requestId among its own keys, so it must not be
    // expected a second time at the end.
    if (action.method == "POST" && !action.keys.contains(u"requestId")) expected << QStringLiteral("requestId");
    QCOMPARE(keys, expected);
    QCOMPARE(sentAction, action.action);
    QCOMPARE(work->writeCount(), action.method == "POST" ? 1 : 0);
  }

  // Complements actions(), which checks keys only: here the values are checked, along with who
  // wins when a caller's field clashes with an argument.
  void argumentTexts() {
    service().on("*", kWorkPath, FakeReply::ok({{"id", "c"}}));
    auto work = makeWorkService();
    // The times of day, 10:00 and 23:00, must vanish: the server gets plain dates. The limit of 50
    // is set by the service, not by this call.
    EXPECT_VALUE(run(discard(work->loadFacilityMatrix(QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC),
                                                      QDateTime(QDate(2026, 5, 31), QTime(23, 0), Qt::UTC), 100))));
    QCOMPARE(queryText(service().lastRequest()),
             QStringLiteral("startDate=2026-05-01&endDate=2026-05-31&limit=50&offset=100&action=facility_matrix&"
                            "contextId=org_member:9&enterpriseId=12"));
    // Shows how JSON values turn into query text: a boolean becomes "true", a null is sent as
    // "null" instead of being dropped, and 2.0 keeps its decimal.
    EXPECT_VALUE(run(discard(work->_request(QStringLiteral("probe"),
                                            Json{{"flag", true}, {"none", nullptr}, {"ratio", 2.0}}))));
    QCOMPARE(queryText(service().lastRequest()),
             QStringLiteral("flag=true&none=null&ratio=2.0&action=probe&contextId=org_member:9&enterpriseId=12"));
    // The extra fields try to replace the case id and the action. The explicit arguments must win,
    // otherwise the request could act on another case than the one named in the call.
    EXPECT_VALUE(run(work->act(QStringLiteral("submit"), QStringLiteral("c"), 2,
                               Json{{"caseId", "other"}, {"caseAction", "close"}})));
    const Json body = requestJson(service().lastRequest());
    QCOMPARE(body["caseId"], "c");
    QCOMPARE(body["caseAction"], "submit");
    QCOMPARE(body["expectedRevision"], 2);
    // The request id and the file ids must arrive unchanged, the ids as JSON numbers in an array.
    EXPECT_VALUE(run(discard(work->createSmartCreateJob(QStringLiteral("waste"), {1}, QStringLiteral("job-req")))));
    QCOMPARE(requestJson(service().lastRequest())["requestId"], "job-req");
    QCOMPARE(requestJson(service().lastRequest())["fileIds"], Json::array({1}));
  }

  // Trailing slashes are cut from the base address. If they stayed, joining the endpoint path
  // would produce extra slashes and the request would miss kWorkPath.
  void baseWithTrailingSlashes() {
    service().on("GET", kWorkPath, FakeReply::ok(Json::object()));
    EnterpriseWorkService::Options options;
    options.baseUrl = BuildConfig::apiBase() + QStringLiteral("///");
    auto work = makeWorkService(options);
    QCOMPARE(work->baseUrl(), BuildConfig::apiBase());
    EXPECT_VALUE(run(work->loadSpecialWorks()));
    QCOMPARE(service().lastRequest().path, kWorkPath);
  }

  // The expected column holds one of three things: the returned data as compact JSON, the full
  // description of a failure, or the bare type name "ApiTypeError".
  void replies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // Missing data and null data both read as an empty object, so callers need not tell them
    // apart.
    QTest::newRow("ok without data") << 200 << QByteArray(R"({"status":"ok"})") << "{}";
    QTest::newRow("ok with null data") << 200 << QByteArray(R"({"status":"ok","data":null})") << "{}";
    QTest::newRow("not ok with message") << 200 << QByteArray(R"({"status":"error","message":"不可办理"})")
                                         << "EnterpriseWorkException(200): 不可办理";
    // An errorCode in the body takes the place of the HTTP status: here 200 is reported as 40901.
    QTest::newRow("server code") << 200 << QByteArray(R"({"status":"error","message":"冲突","errorCode":40901})")
                                 << "EnterpriseWorkException(40901): 冲突";
    // A fractional code is cut, not rounded, so 422.9 becomes 422, and it still wins over HTTP
    // 400. With no message in the body, the default text is used.
    QTest::newRow("fractional code") << 400 << QByteArray(R"({"status":"error","errorCode":422.9})")
                                     << "EnterpriseWorkException(422): 企业服务暂不可用";
    // A message that is not text is turned into text, so the number 5 is shown as "5".
    QTest::newRow("numeric message") << 500 << QByteArray(R"({"message":5})") << "EnterpriseWorkException(500): 5";
    // Success needs both an accepted HTTP status and "ok" in the body; one alone is not enough.
    QTest::newRow("ok status but http 500") << 500 << QByteArray(R"({"status":"ok","data":{}})")
                                            << "EnterpriseWorkException(500): 企业服务暂不可用";
    QTest::newRow("plain text") << 500 << QByteArray("Internal Server Error")
                                << "EnterpriseWorkException(500): 企业服务返回无效内容，请稍后重试";
    // The byte 0xff can never occur in UTF-8. The reply is refused as unreadable instead of being
    // accepted with a replacement character.
    QTest::newRow("bad utf-8") << 200 << QByteArray("{\"status\":\"ok\",\"data\":{\"a\":\"\xff\"}}")
                               << "EnterpriseWorkException(200): 企业服务返回无效内容，请稍后重试";
    // This row and the next two are valid JSON of the wrong shape. They end in ApiTypeError, not
    // EnterpriseWorkException; the text "409" is not converted to a number.
    QTest::newRow("list body") << 200 << QByteArray("[]") << "ApiTypeError";
    QTest::newRow("data a list") << 200 << QByteArray(R"({"status":"ok","data":[]})") << "ApiTypeError";
    QTest::newRow("code a text") << 400 << QByteArray(R"({"status":"error","errorCode":"409"})") << "ApiTypeError";
  }
  void replies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    service().on("GET", kWorkPath, FakeReply::bytes(status, body, "application/json"));
    auto work = makeWorkService();
    const auto out = run(work->loadSpecialWorks());
    // Checked first, because the branches below read either the value or the failure.
    QVERIFY(out->done);
    if (out->value) {
      QCOMPARE(json::dumpCompactText(*out->value), expected);
    } else if (out->failure->type == u"ApiTypeError") {
      // For a type error only the type is compared, so its wording may change freely.
      QCOMPARE(out->failure->type, expected);
    } else {
      QCOMPARE(out->failure->describe(), expected);
    }
  }

  // Three ways to be refused: HTTP 403, HTTP 401 and errorCode 401 under HTTP 200. The 401 body is
  // not JSON, so the cleanup must not depend on a readable envelope.
  void refusedAuthorisationDropsCacheAndSnapshot_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("403") << 403 << QByteArray(R"({"status":"error","message":"无权限"})");
    QTest::newRow("401") << 401 << QByteArray("denied");
    QTest::newRow("errorCode 401 with http 200") << 200 << QByteArray(R"({"status":"error","errorCode":401})");
  }
  void refusedAuthorisationDropsCacheAndSnapshot() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // The replies are used in order: the first fills the cache and the snapshot, the second
    // refuses.
    service().onSequence("GET", kWorkPath,
                         {FakeReply::ok({{"actor", {{"userId", 7}}}}), FakeReply::bytes(status, body, "application/json")});
    auto work = makeWorkService();
    EXPECT_VALUE(run(work->loadWorkbench()));
    // Snapshot writes finish separately from the call that caused them, so they have to settle
    // before the store is inspected.
    EXPECT_VALUE(run(work->snapshotWritesSettled()));
    // A second store over the same folder, so the check does not rely on what the service
    // remembers.
    store::SnapshotStore snapshots(QString::fromLatin1(EnterpriseWorkService::kSnapshotFolder));
    // Without this check, the later test for absence would also pass if no snapshot had ever been
    // written.
    QVERIFY(snapshots.contains(work->snapshotKey()));
    // The refusal comes from a different action than the one that filled the cache: losing
    // authorisation on one read clears the workbench too.
    const auto refused = run(work->loadSpecialWorks());
    QVERIFY(refused->failure);
    QCOMPARE(refused->failure->type, QStringLiteral("EnterpriseWorkException"));
    QVERIFY(!work->cachedWorkbench());
    // Removal has to settle as well, or the snapshot could still be found here.
    EXPECT_VALUE(run(work->snapshotWritesSettled()));
    QVERIFY(!snapshots.contains(work->snapshotKey()));
    const auto restored = run(work->restoreCachedWorkbench());
    EXPECT_VALUE(restored);
    // Two levels: the restore itself succeeds, and the optional inside it is empty. Having nothing
    // to restore is not an error.
    QVERIFY(!restored->value->has_value());
  }

  // The counterpart of the refused authorisation: a plain server error says nothing about access,
  // so the cached workbench stays usable.
  void otherFailuresKeepTheCache() {
    service().onSequence("GET", kWorkPath,
                         {FakeReply::ok({{"actor", {{"userId", 7}}}}), FakeReply::error(500, QStringLiteral("忙"), 500)});
    auto work = makeWorkService();
    EXPECT_VALUE(run(work->loadWorkbench()));
    EXPECT_FAILURE(run(work->loadSpecialWorks()), "EnterpriseWorkException", "忙", 500);
    QVERIFY(work->cachedWorkbench());
  }

  // A write clears the cache before its result is known, while writeCount() rises only after the
  // server accepts. Here the server answers HTTP 200 with code 409, which counts as a failure.
  void failedWriteDropsCacheButCountsNothing() {
    service().on("GET", kWorkPath, FakeReply::ok({{"actor", {{"userId", 7}}}}));
    service().on("POST", kWorkPath, FakeReply::error(200, QStringLiteral("已被他人修改"), 409));
    auto work = makeWorkService();
    EXPECT_VALUE(run(work->loadWorkbench()));
    // Taken after loading, so the later comparisons measure only what the writes add.
    const quint64 before = work->generation();
    EXPECT_FAILURE(run(work->saveAsset(Json::object())), "EnterpriseWorkException", "已被他人修改", 409);
    QCOMPARE(work->writeCount(), 0);
    QVERIFY(!work->cachedWorkbench());
    QCOMPARE(work->generation(), before + 1);
    // The refused write moved the generation by one. The accepted one adds two more, which gives
    // before + 3.
    service().on("POST", kWorkPath, FakeReply::ok(Json::object()));
    EXPECT_VALUE(run(work->saveAsset(Json::object())));
    QCOMPARE(work->writeCount(), 1);
    QCOMPARE(work->generation(), before + 3);  // before sending and after acceptance
  }

  // The connection closes without a reply, so the caller gets a transport failure and not a server
  // message. The write is not counted, since no acceptance was seen.
  void transportFailureReachesTheCaller() {
    service().on("POST", kWorkPath, FakeReply::closeWithoutAnswer());
    auto work = makeWorkService();
    const auto out = run(work->saveAsset(Json::object()));
    QVERIFY(out->failure && out->failure->transport);
    QCOMPARE(work->writeCount(), 0);
  }

  // With a borrowed client, dispose() stops new calls but must leave the client and its running
  // requests alone, because others may be using it.
  void disposeWithALentClientLeavesItOpen() {
    service().on("GET", kWorkPath, FakeReply::ok(Json::object()).withDelay(100ms));
    // Declared before the service, so it is destroyed after it. The service holds only a pointer
    // to it.
    net::RequestScope lent;
    EnterpriseWorkService::Options options;
    options.client = &lent;
    auto work = makeWorkService(options);
    QVERIFY(!work->ownsClient());
    // start() returns without waiting for the result, so that dispose() can be called while the
    // request is still open.
    const auto running = start(work->loadSpecialWorks());
    // The server must have the request before dispose(); otherwise the call might be stopped
    // before sending and the test would show something else.
    QVERIFY(service().waitForRequests(1));
    work->dispose();
    EXPECT_VALUE(running);  // a request under way is not cancelled
    QVERIFY(!lent.isCancelled());
    // Nothing more is sent after dispose.
    EXPECT_FAILURE(run(work->loadSpecialWorks()), net::HttpFailure::Cancelled);
    // Transcription uses a separate endpoint, so it is tested for the same refusal after
    // dispose().
    EXPECT_FAILURE(run(work->transcribeRecording(std::nullopt, "d", 1, "o", "t", false)), net::HttpFailure::Cancelled);
    // Still only the request from before dispose(): both later calls ended without reaching the
    // server.
    QCOMPARE(service().requests().size(), 1);
  }

  void disposeCancelsItsOwnClient() {
    // The server never answers, so only cancellation can end the call with the expected failure.
    service().on("GET", kWorkPath, FakeReply::never());
    auto work = makeWorkService();
    QVERIFY(work->ownsClient());
    const auto running = start(work->loadSpecialWorks());
    QVERIFY(service().waitForRequests(1));
    work->dispose();
    EXPECT_FAILURE(running, net::HttpFailure::Cancelled);
  }

  // The service is destroyed while its write waits for a reply. The rest of the coroutine must
  // then finish without touching members of the dead object.
  void destroyedServiceLetsItsCallEnd() {
    service().on("POST", kWorkPath, FakeReply::ok(Json::object()).withDelay(100ms));
    net::RequestScope lent;
    EnterpriseWorkService::Options options;
    options.client = &lent;
    auto work = makeWorkService(options);
    // A write is used because it still has work to do after the reply, such as counting itself,
    // which is where a destroyed service would matter.
    const auto running = start(work->saveAsset(Json::object()));
    QVERIFY(service().waitForRequests(1));
    work.reset();
    EXPECT_VALUE(running);
  }

  // After an accepted save, the reply is checked against the input: a record that had an id must
  // come back with the same id, and a generated record must carry its supplements.
  void saveRecordChecks_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    // Ids are compared as text here, so "42" and 42 are the same record.
    QTest::newRow("text id comes back as number") << QByteArray(R"({"id":"42"})") << QByteArray(R"({"id":42})") << "ok";
    QTest::newRow("new record takes any id") << QByteArray("{}") << QByteArray(R"({"id":7})") << "ok";
    QTest::newRow("other id") << QByteArray(R"({"id":"42"})") << QByteArray(R"({"id":43})")
                              << "EnterpriseWorkException(409): 此记录状态已变化，请返回刷新后核对；原填写内容仍保留";
    // If the input had an id, a reply without one counts as a mismatch, not as unknown.
    QTest::newRow("id missing in reply") << QByteArray(R"({"id":"42"})") << QByteArray("{}")
                                         << "EnterpriseWorkException(409): 此记录状态已变化，请返回刷新后核对；原填写内容仍保留";
    QTest::newRow("supplements missing") << QByteArray("{}") << QByteArray(R"({"id":1,"generationKey":"g"})")
                                         << "EnterpriseWorkException(502): 运行表补充信息格式无效，请保留输入后重试";
    QTest::newRow("supplements present") << QByteArray("{}")
                                         << QByteArray(R"({"id":1,"generationKey":"g","manualSupplements":{}})") << "ok";
    // A null generationKey means the record was not generated, so no supplements are required.
    QTest::newRow("null generation key") << QByteArray("{}") << QByteArray(R"({"id":1,"generationKey":null})") << "ok";
  }
  void saveRecordChecks() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    service().on("POST", kWorkPath, FakeReply::ok(json::parse(reply)));
    auto work = makeWorkService();
    const auto out = run(work->saveRecord(json::parse(input)));
    QVERIFY(out->done);
    // Both outcomes become one text, so accepted and refused rows share a single comparison.
    QCOMPARE(out->value ? QStringLiteral("ok") : out->failure->describe(), expected);
    QCOMPARE(work->writeCount(), 1);  // the server accepted the write either way
  }

  // A record that is read must have a text id equal to the one asked for, and formSnapshot and
  // values as objects. A generationKey also requires manualSupplements.
  void formRecordChecks_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("complete") << QByteArray(R"({"formRecord":{"id":"r1","formSnapshot":{},"values":{}}})") << true;
    QTest::newRow("generated with supplements")
        << QByteArray(R"({"formRecord":{"id":"r1","formSnapshot":{},"values":{},"generationKey":"g","manualSupplements":{}}})")
        << true;
    QTest::newRow("missing") << QByteArray("{}") << false;
    QTest::newRow("id as number") << QByteArray(R"({"formRecord":{"id":1,"formSnapshot":{},"values":{}}})") << false;
    // Stricter than saveRecord(): even when "1" is asked for, a reply with the number 1 is
    // refused. The "sent" key only tells the test which id to ask for.
    QTest::newRow("id as number, sent as text") << QByteArray(R"({"formRecord":{"id":1,"formSnapshot":{},"values":{}},"sent":"1"})")
                                                << false;
    QTest::newRow("other id") << QByteArray(R"({"formRecord":{"id":"r2","formSnapshot":{},"values":{}}})") << false;
    QTest::newRow("values a list") << QByteArray(R"({"formRecord":{"id":"r1","formSnapshot":{},"values":[]}})") << false;
    QTest::newRow("generated without supplements")
        << QByteArray(R"({"formRecord":{"id":"r1","formSnapshot":{},"values":{},"generationKey":"g"}})") << false;
  }
  void formRecordChecks() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    service().on("GET", kWorkPath, FakeReply::ok(json::parse(reply)));
    auto work = makeWorkService();
    const Json document = json::parse(reply);
    // Rows without "sent" ask for "r1".
    const auto out = run(work->formRecord(json::qstr(document.value("sent", std::string("r1")))));
    if (accepted) {
      EXPECT_VALUE(out);
      // The call returns the inner record, not the object that wraps it.
      QCOMPARE((*out->value)["id"], "r1");
    } else {
      EXPECT_FAILURE(out, "EnterpriseWorkException", "运行表内容不完整，请刷新重试", 502);
    }
  }

  // An unknown action name is refused locally. The error arrives through the task, carrying the
  // rejected name, and nothing is sent, counted or cleared; the generation stays at 0.
  void resourceVisibilityRefusesOtherActions() {
    service().on("POST", kWorkPath, FakeReply::ok(Json::object()));
    auto work = makeWorkService();
    const auto out = run(work->resourceVisibility(QStringLiteral("drop_table"), Json::object()));
    QVERIFY(out->failure);
    QCOMPARE(out->failure->type, QStringLiteral("ArgumentError"));
    QCOMPARE(out->failure->message, QStringLiteral("drop_table"));
    QCOMPARE(service().requests().size(), 0);
    QCOMPARE(work->writeCount(), 0);
    QCOMPARE(work->generation(), quint64(0));
  }

  // A successful read mark is published through recordReads(), but only if the reply has a boolean
  // "unread".
  void readStateIsPublished() {
    service().onSequence("POST", kWorkPath,
                         {FakeReply::ok({{"unread", false}, {"readRevision", 3}, {"id", "server"}}),
                          FakeReply::ok({{"unread", "no"}})});
    auto work = makeWorkService();
    // Attached before the first call, so that no signal is missed.
    QSignalSpy changed(&work->recordReads(), &EnterpriseRecordReads::changed);
    EXPECT_VALUE(run(work->markRecordRead(QStringLiteral("r1"), 3)));
    QCOMPARE(changed.size(), 1);
    // The published value is the reply completed with the call's arguments: the server's id
    // "server" is replaced by "r1", and the requested revision 3 is added.
    QCOMPARE(*work->recordReads().value(),
             (Json{{"unread", false}, {"readRevision", 3}, {"id", "r1"}, {"requestedRevision", 3}}));
    EXPECT_VALUE(run(work->markRecordRead(QStringLiteral("r2"), 4)));
    QCOMPARE(changed.size(), 1);  // no boolean "unread": nothing published
    work->dispose();
    // Disposing the service must not publish anything.
    QCOMPARE(changed.size(), 1);
  }

  // Transcription has its own path and a bare reply, with state and file_id at the top level
  // instead of inside an envelope.
  void transcription() {
    service().on("POST", QStringLiteral("/ai/enterprise-recordings/transcribe"),
                 FakeReply::json(200, {{"state", "queued"}, {"file_id", 7}}));
    auto work = makeWorkService();
    const auto out = run(work->transcribeRecording(QStringLiteral("c1"), "waste", 7, "o1", "store", true));
    EXPECT_VALUE(out);
    QCOMPARE((*out->value)["state"], "queued");
    const auto request = service().lastRequest();
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("x-veltro-identity-context"), QByteArray("org_member:9"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
    // The body has no action, contextId or requestId; the work context travels only in the header.
    QCOMPARE(requestJson(request), json::parse(R"({"domain":"waste","objectType":"store","objectId":"o1","fileId":7,
                                                   "caseId":"c1","retry":true,"enterpriseId":"12"})"));

    service().on("GET", QStringLiteral("/ai/enterprise-recordings/transcribe"),
                 FakeReply::json(200, {{"state", "done"}, {"file_id", 7}}));
    // The status call uses the same path with GET. An absent case id is left out entirely, whereas
    // _request() sends a null as "null".
    EXPECT_VALUE(run(work->recordingTranscriptionStatus(std::nullopt, "waste", 7, "o1", "store")));
    QCOMPARE(queryText(service().lastRequest()),
             QStringLiteral("domain=waste&objectType=store&objectId=o1&fileId=7&enterpriseId=12"));
    QCOMPARE(service().lastRequest().header("content-type"), QByteArray("application/json; charset=utf-8"));
    // The transcription POST is not counted as a write to the work endpoint.
    QCOMPARE(work->writeCount(), 0);
  }

  // A reply is accepted only if it names a state and the same file. Failure text comes from
  // "detail" when that is a string or an object with a message.
  void transcriptionReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The text "7" does not match the number 7 that was sent, so the source counts as different.
    QTest::newRow("file id as text") << 200 << QByteArray(R"({"state":"queued","file_id":"7"})")
                                     << "EnterpriseWorkException(502): 录音转写来源不一致，请保留当前输入";
    QTest::newRow("no state") << 200 << QByteArray(R"({"file_id":7})")
                              << "EnterpriseWorkException(502): 录音转写来源不一致，请保留当前输入";
    QTest::newRow("not json") << 502 << QByteArray("<html>")
                              << "EnterpriseWorkException(502): 录音转写服务返回无效内容，原音频保留";
    QTest::newRow("a list") << 200 << QByteArray("[]") << "EnterpriseWorkException(502): 录音转写响应格式错误，原音频保留";
    QTest::newRow("detail text") << 422 << QByteArray(R"({"detail":"文件过大"})") << "EnterpriseWorkException(422): 文件过大";
    QTest::newRow("detail message") << 422 << QByteArray(R"({"detail":{"message":"格式不支持"}})")
                                    << "EnterpriseWorkException(422): 格式不支持";
    // A list under "detail" is not searched for a message; the default text is used.
    QTest::newRow("detail list") << 422 << QByteArray(R"({"detail":[{"msg":"x"}]})")
                                 << "EnterpriseWorkException(422): 录音转写未完成，原音频和已得文字保留";
    QTest::newRow("403 has no further effect") << 403 << QByteArray("{}")
                                               << "EnterpriseWorkException(403): 录音转写未完成，原音频和已得文字保留";
  }
  void transcriptionReplies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    service().on("POST", QStringLiteral("/ai/enterprise-recordings/transcribe"),
                 FakeReply::bytes(status, body, "application/json"));
    auto work = makeWorkService();
    const auto out = run(work->transcribeRecording(std::nullopt, "waste", 7, "o1", "store", false));
    QVERIFY(out->failure);
    QCOMPARE(out->failure->describe(), expected);
    // Even the 403 row leaves the generation at 0, while a 403 from the work endpoint clears the
    // workbench cache.
    QCOMPARE(work->generation(), quint64(0));
  }

  void shareHtmlDocument_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("https") << "https://share.example.cn/r/77" << "https://share.example.cn/r/77";
    QTest::newRow("plain http") << "http://share.example.cn/r/77" << "EnterpriseWorkException(502): 分享服务未返回可访问的HTTPS链接";
    QTest::newRow("no host") << "https:///r/77" << "EnterpriseWorkException(502): 分享服务未返回可访问的HTTPS链接";
    QTest::newRow("empty") << "" << "EnterpriseWorkException(502): 分享服务未返回可访问的HTTPS链接";
  }
  void shareHtmlDocument() {
    QFETCH(QString, url);
    QFETCH(QString, expected);
    auto log = std::make_shared<FakeGovernmentWorkspace::Log>();
    EnterpriseWorkService::Options options;
    // The lambda copies the shared pointer and the url, so it does not depend on the lifetime of
    // this test's locals.
    options.neighbours.governmentWorkspace = [log, url](GovernmentWorkspaceService::Config config) {
      return std::make_unique<FakeGovernmentWorkspace>(std::move(config), log, url);
    };
    auto work = makeWorkService(options);
    const auto out = run(work->shareHtmlDocument(QStringLiteral("<p>日报</p>"), QStringLiteral("日报"), 7));
    QVERIFY(out->done);
    QCOMPARE(out->value ? *out->value : out->failure->describe(), expected);
    // From here on, the checks hold for refused links too, because saving and sharing come before
    // the returned link is examined.
    QCOMPARE(log->config.endpoint, BuildConfig::apiBase() + QStringLiteral("/government_workspace.php"));
    QCOMPARE(log->config.contextId, kWorkContext);
    // The HTML itself travels in the metadata as html_snapshot, next to the text of the saved
    // result.
    QCOMPARE(log->saved, json::parse(R"({"text":"日报","sourceLabel":"企业工作文档",
        "sourceMetadata":{"source_type":"enterprise_html_snapshot","html_snapshot":"<p>日报</p>"},"title":"日报"})"));
    // The fake returned the number 77; it must be passed on as text.
    QCOMPARE(log->versionId, QStringLiteral("77"));
    QVERIFY(!log->password);
    QCOMPARE(log->days, 7);
    // The config lets the client ask whether its service is still in use. It must answer true
    // before dispose() and false after it.
    QVERIFY(log->config.isActive());
    work->dispose();
    QVERIFY(!log->config.isActive());
    work.reset();
    // Called once more after the service is destroyed: the callback must still work, so it cannot
    // rely on the service object being there.
    QVERIFY(!log->config.isActive());
  }

  // The temporary device client must be disposed of whether its request succeeds or throws.
  void assetHistoryDisposesItsClient_data() {
    QTest::addColumn<bool>("fail");
    QTest::newRow("success") << false;
    QTest::newRow("failure") << true;
  }
  void assetHistoryDisposesItsClient() {
    QFETCH(bool, fail);
    auto log = std::make_shared<QStringList>();
    EnterpriseWorkService::Options options;
    options.neighbours.smartDevices = [log, fail](QString contextId, QString token) {
      // The factory logs the identity it receives, so the list starts with the creation of the
      // client.
      log->append(contextId + u'/' + token);
      return std::make_unique<FakeSmartDevices>(log, fail);
    };
    auto work = makeWorkService(options);
    const auto out = run(work->loadAssetHistory(QDateTime::currentDateTimeUtc().addDays(-7), QDateTime::currentDateTimeUtc()));
    QVERIFY(out->done);
    QCOMPARE(bool(out->failure), fail);
    // One list proves the order and the count: one client made, one history request, one disposal.
    // Enterprise 12 is asked for as "app_org_12", and the failure row must leave the same trace.
    QCOMPARE(*log, QStringList({"org_member:9/tok", "app_org_12", "disposed"}));
  }

  // Without factories for the neighbouring services, the calls end in a readable 501 failure
  // instead of calling an empty function. The invalid dates passed here do not change that.
  void neighboursNotWiredFailPlainly() {
    auto work = makeWorkService();
    EXPECT_FAILURE(run(work->loadAssetHistory(QDateTime(), QDateTime())), "EnterpriseWorkException",
                   "该功能暂不可用，请稍后重试", 501);
    EXPECT_FAILURE(run(work->shareHtmlDocument("h", "t", 1)), "EnterpriseWorkException", "该功能暂不可用，请稍后重试", 501);
    // operationReports() throws directly instead of through a task, so it needs a check for a
    // thrown exception.
    QVERIFY_THROWS_EXCEPTION(EnterpriseWorkException, (void)work->operationReports());
  }
};

// The test class with Q_OBJECT is declared in a .cpp, so the generated moc code has to be included
// below it, where the class is already complete.
VELTRO_TEST_MAIN(EnterpriseWorkServiceTest)
#include "enterprise_work_service_test.moc"
