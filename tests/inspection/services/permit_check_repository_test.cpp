// The permit check repository: rows from the special works and the "procedures" node, the ids and
// flags it sets, repeats and malformed answers, and two overlapping loads that each keep their own
// works.

#include "auth_test_support.h"
#include "outcome.h"
#include "foundation/store/snapshot_store.h"
#include "api/api_type_error.h"
#include "archive/services/environmental_archive_repository.h"
#include "inspection/services/permit_check_repository.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"

using namespace std::chrono_literals;
using namespace veltro;
using namespace veltro::inspection;
using namespace veltro::test;

namespace {

// Sign-in, the work service and the repository all take this one value, so the tests run within a
// single context.
const QString kContext = QStringLiteral("org_member:3");

// Every argument is Json, not a C++ type, so a test can put a list where an object belongs or the
// text "true" where a boolean belongs.
Json workJson(const Json &id, const Json &fields, const Json &canEdit = true) {
  return {{"id", id}, {"fields", fields}, {"canEdit", canEdit}};
}

Json review(const char *name) { return {{"targetName", name}, {"batches", Json::array()}}; }

}  // namespace

// Each test sets m_works and m_procedures and then runs a load. The server handlers read these
// members when a request arrives, so a test can change the answers between two loads without
// registering the handlers again.
class PermitCheckRepositoryTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<auth::Harness> m_harness;
  Json m_works;
  Json m_procedures;
  std::chrono::milliseconds m_worksDelay{0};
  // Applied to a reply as its request is answered, so a later change leaves a reply already under
  // way as it was.
  std::chrono::milliseconds m_overviewDelay{0};

  // Needs the harness that init() makes. The token matches the one signed in there, and each call
  // builds its own work service, archive and repository, so nothing passes between two calls.
  std::unique_ptr<EnterprisePermitCheckRepository> repository() {
    auto workService = std::make_shared<work::EnterpriseWorkService>(kContext, QStringLiteral("12"),
                                                                     QStringLiteral("tok-1"));
    auto archive = std::make_shared<archive::ApiEnvironmentalArchiveRepository>(*m_harness->auth);
    return std::make_unique<EnterprisePermitCheckRepository>(workService, QStringLiteral("12"), kContext, archive);
  }

 private Q_SLOTS:
  void init() {
    // Emptied before the harness starts, so entries an earlier test stored under this name cannot
    // reach the next one.
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_harness = std::make_unique<auth::Harness>();
    QVERIFY(m_harness->start());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
                      auth::contextJson(kContext, QStringLiteral("3"), QStringLiteral("绿源")));
    m_works = Json{{"works", Json::array()}};
    // The node has no "result" by default, so a test gets an automatic row only when it adds one.
    m_procedures = {{"key", "procedures"}, {"state", "completed"}};
    m_worksDelay = 0ms;
    m_overviewDelay = 0ms;
    m_harness->svc.on("GET", auth::apiPath("enterprise_workflows.php"), [this](const server::ServerRequest &) {
      return FakeReply::ok(m_works).withDelay(m_worksDelay);
    });
    m_harness->svc.on("GET", auth::apiPath("environmental_inspection_workbench.php"), [this](const server::ServerRequest &) {
      return FakeReply::ok({{"contractVersion", "inspection.workbench.v1"}, {"nodes", Json::array({m_procedures})}})
          .withDelay(m_overviewDelay);
    });
  }
  // Without this, the next init() would build its harness while the old one was still alive, as
  // the assignment destroys the old one last.
  void cleanup() { m_harness.reset(); }

  void rowsFromWorksAndTheAutomaticCheck() {
    // The stale flag sits on the node while the model sits in its result, and the automatic row
    // must carry both.
    m_procedures["stale"] = true;
    m_procedures["result"] = {{"permitReview", review("自动")}, {"model", "m1"}};
    // Five works go in. "8" has a review that is not an object and 9 has none, so both are passed
    // over without an error; 7 comes twice and counts once. That leaves 7 and 10, three rows with
    // the automatic one.
    m_works = {{"works", Json::array({workJson(7, {{"permitReview", review("甲")}}),
                                      workJson("8", {{"permitReview", "not an object"}}),
                                      workJson(9, Json::object()),
                                      workJson(7, {{"permitReview", review("甲二")}}, "true"),
                                      workJson(10, {{"permitReview", review("乙")}}, "true")})}};
    auto repo = repository();
    const auto out = run(repo->load());
    EXPECT_VALUE(out);
    const QList<Json> &rows = *out->value;
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0]["id"], Json("automatic-permit:null"));
    QCOMPARE(rows[0]["automatic"], Json(true));
    QCOMPARE(rows[0]["canEdit"], Json(false));
    QCOMPARE(rows[0]["stale"], Json(true));
    QCOMPARE(rows[0]["model"], Json("m1"));
    QCOMPARE(rows[0]["targetName"], Json("自动"));
    // The repeat of work 7 replaced it in its place; a text "true" is not true.
    QCOMPARE(rows[1]["id"], Json(7));
    QCOMPARE(rows[1]["targetName"], Json("甲二"));
    QCOMPARE(rows[1]["canEdit"], Json(false));
    QCOMPARE(rows[2]["id"], Json(10));
    // On a row that comes from a work the key is absent, not false.
    QVERIFY(!rows[1].contains("automatic"));
  }

  void nothingGivesAnEmptyList() {
    // A missing "works" key counts as an empty list, unlike a "works" of the wrong type, which
    // fails the load in the next test.
    m_works = Json::object();
    auto repo = repository();
    const auto out = run(repo->load());
    EXPECT_VALUE(out);
    QVERIFY(out->value->isEmpty());
  }

  void malformedWorksFailTheLoad_data() {
    QTest::addColumn<Json>("works");
    QTest::newRow("works not a list") << Json{{"works", Json::object()}};
    QTest::newRow("a work not an object") << Json{{"works", Json::array({1})}};
    QTest::newRow("fields not an object") << Json{{"works", Json::array({workJson(1, Json::array())})}};
  }
  void malformedWorksFailTheLoad() {
    QFETCH(Json, works);
    m_works = works;
    auto repo = repository();
    const auto out = run(repo->load());
    // The load must end with a failure on record and no value, not stay pending or hand over a
    // partial list.
    QVERIFY(out->done);
    QVERIFY(!out->value);
    QVERIFY2(out->failure, qPrintable(out->describe()));
    // Failed before the overview was asked for.
    for (const auto &request : m_harness->svc.requests())
      QVERIFY(!request.path.endsWith(QStringLiteral("environmental_inspection_workbench.php")));
  }

  // One repository serves both loads. The first has its works and waits for the overview while the
  // second fetches others; if the works were kept in a shared member, the first could return row
  // 2.
  void overlappingLoadsKeepTheirOwnWorks() {
    auto repo = repository();
    m_works = {{"works", Json::array({workJson(1, {{"permitReview", review("第一次")}})})}};
    m_overviewDelay = 300ms;
    const qsizetype before = m_harness->svc.requests().size();
    const auto first = start(repo->load());
    // The works may change only after both requests have arrived. Any sooner, the first load could
    // itself be answered with work 2.
    QTRY_VERIFY(m_harness->svc.requests().size() >= before + 2);  // works, then the overview
    m_works = {{"works", Json::array({workJson(2, {{"permitReview", review("第二次")}})})}};
    m_overviewDelay = 0ms;
    const auto second = start(repo->load());
    QVERIFY(finish(first) && finish(second));
    QVERIFY2(first->value && second->value, qPrintable(first->describe() + second->describe()));
    QCOMPARE(first->value->size(), 1);
    QCOMPARE(first->value->first()["id"], Json(1));
    QCOMPARE(second->value->size(), 1);
    QCOMPARE(second->value->first()["id"], Json(2));
  }
};

VELTRO_TEST_MAIN(PermitCheckRepositoryTest)
#include "permit_check_repository_test.moc"
