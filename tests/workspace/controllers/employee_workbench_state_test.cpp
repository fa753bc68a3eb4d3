// The employee workbench's state against the fake service: the first load (snapshot, network,
// today), the default view, the kept reload, the newest today answer, the identity reset, the
// read-state patch, failures and the hand-over that deletes the state.
#include "await_task.h"
#include "workspace/controllers/employee_workbench_state.h"
#include "fake_service.h"
#include "foundation/async/clock.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>
#include <QTest>

using namespace veltro;
using namespace veltro::workspace;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// The workbench and the today document are read from the same path and differ only in the action
// parameter. A route set for this path must therefore answer both.
const QString kPath = QStringLiteral("/api/enterprise_workflows.php");

// User 7 has no team view and one equipment duty. r1 carries revision 3, the number
// readStatePatchesRows aims at, and both records are unread to agree with the count of 2.
Json workerBench() {
  return Json{{"actor", {{"userId", 7}, {"name", "吴楠"}}},
              {"capabilities", {{"canViewTeamWork", false}, {"defaultView", "personal"}}},
              {"responsibilities", Json::array({{{"business", "operations"}, {"objectType", "equipment"}, {"objectId", "e1"}}})},
              {"recentRecords", Json::array({{{"id", "r1"}, {"revision", 3}, {"unread", true}, {"domain", "operations"}},
                                             {{"id", "r2"}, {"revision", 1}, {"unread", true}}})},
              {"unreadRecordCount", 2}};
}

// The board is both allowed and the default view, which is what opens the team view without a call
// to chooseView.
Json managerBench() {
  return Json{{"actor", {{"userId", 1}, {"isManager", true}}},
              {"capabilities", {{"canViewTeamWork", true}, {"defaultView", "board"}}}};
}

// The date takes free text such as "old" or "new", so a test can tell by it which of several
// answers was applied.
Json todayDoc(const QString &date) {
  return Json{{"date", date.toStdString()}, {"summary", {{"total", 3}}}, {"assets", Json::array()}, {"tasks", Json::array()}};
}

}  // namespace

// One fake server serves the whole run, while routes, service and state are made anew for each
// test. A test sets its routes, builds the state, calls start() and then waits with QTRY_ macros,
// which keep the event loop running so that the coroutines and replies can go on.
class EmployeeWorkbenchStateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { QVERIFY(m_server.start()); }

  void init() {
    // Routes and recorded requests outlive a test unless cleared. Left in place, the old requests
    // would add to the counts that several tests compare exactly.
    m_server.clearRoutes();
    m_server.clearRequests();
    work::EnterpriseWorkService::Options options;
    options.baseUrl = m_server.origin() + QStringLiteral("/api");
    // The serial gives each test's service an id of its own.
    m_service = std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent-%1").arg(++m_serial),
                                                              QStringLiteral("tok"), options);
    m_current = true;
    m_adopted = 0;
    m_metadataId = 12;
    m_metadataDelay = 0ms;
    m_metadataReads = 0;
  }

  void cleanup() {
    // The state holds a bare pointer to the service, so it has to go first. The other order would
    // leave it pointing at a deleted service.
    m_state.reset();
    m_service.reset();
  }

  void workerLoadsWorkbenchThenToday() {
    serve(workerBench(), todayDoc(QStringLiteral("2024-06-01")));
    makeState();
    m_state->start();
    // today is read after the workbench, so waiting for it covers both steps, and the checks below
    // need no waits of their own.
    QTRY_VERIFY_WITH_TIMEOUT(m_state->today().has_value(), 10000);
    QVERIFY(m_state->workbench());
    QVERIFY(!m_state->loading());
    QVERIFY(!m_state->teamView());
    QCOMPARE(m_adopted, 1);
    // Without a device facts reader the facts count as resolved.
    QTRY_VERIFY_WITH_TIMEOUT(m_state->deviceFactsResolved(), 10000);
    // The only duty is an equipment one and is selected from the start. With file duties alone the
    // selection starts at -1, as responsibilityMaterialNames shows.
    QCOMPARE(m_state->selectedResponsibility(), 0);
  }

  void managerGetsTheBoardAndNoToday() {
    serve(managerBench(), todayDoc(QStringLiteral("x")));
    makeState();
    m_state->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->workbench().has_value() && !m_state->loading(), 10000);
    QVERIFY(m_state->teamView());
    QVERIFY(m_state->canViewBoard());
    // Gives an unwanted today request time to reach the server. Counting at once would find zero
    // even if one were on its way.
    QTest::qWait(50);
    QCOMPARE(todayRequests(), 0);
    // 待办 clears the board; 运行记录 leaves 看板 as it was.
    m_state->chooseView(QStringLiteral("personal"));
    QVERIFY(!m_state->teamView());
    m_state->chooseView(QStringLiteral("team"));
    m_state->chooseView(QStringLiteral("records"));
    QVERIFY(m_state->recordsView() && m_state->teamView());
    // The records view lies over the board, so both flags were set. Choosing the team view takes
    // the records flag away and leaves the board.
    m_state->chooseView(QStringLiteral("team"));
    QVERIFY(!m_state->recordsView() && m_state->teamView());
  }

  // Mend: a reload asked while one runs is kept and runs once it ends.
  void reloadAskedDuringALoadRunsAfterIt() {
    // Only the first workbench answer is held back for 150 ms. That keeps the load of start()
    // running while the two further calls come in.
    int answered = 0;
    m_server.on("GET", kPath, [&answered](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) != u"workbench") return FakeReply::ok(todayDoc(QStringLiteral("d")));
      ++answered;
      return FakeReply::ok(workerBench()).withDelay(answered == 1 ? 150ms : 0ms);
    });
    makeState();
    m_state->start();
    QVERIFY(m_state->loading());
    // Neither call may start a request of its own while the first runs. Both are folded into a
    // single further load, so the server sees 2 requests and not 3.
    auto second = startTask(m_state->load());
    auto third = startTask(m_state->load());
    QTRY_VERIFY_WITH_TIMEOUT(second->done && third->done, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(workbenchRequests(), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->loading(), 10000);
    // The count has just reached 2, and a third request would arrive a little later. The pause
    // lets it show before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(workbenchRequests(), 2);
  }

  // Mend: of two today reads only the newest request's answer applies, whatever the arrival order.
  void newestTodayRequestWins() {
    // Counts the today reads: 1 is the automatic one, 2 the older retry, held back for 300 ms, and
    // 3 the newer retry.
    int todays = 0;
    m_server.on("GET", kPath, [&todays](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"workbench") return FakeReply::ok(workerBench());
      ++todays;
      // The first (automatic) read answers at once; of the two retries the older answers last.
      if (todays == 2) return FakeReply::ok(todayDoc(QStringLiteral("old"))).withDelay(300ms);
      return FakeReply::ok(todayDoc(todays == 1 ? QStringLiteral("first") : QStringLiteral("new")));
    });
    makeState();
    m_state->start();
    // The automatic read must be over before the race starts, or the retries would not be numbers
    // 2 and 3.
    QTRY_VERIFY_WITH_TIMEOUT(m_state->today().has_value() && !m_state->todayLoading(), 10000);
    auto older = startTask(m_state->retryToday());
    auto newer = startTask(m_state->retryToday());
    // Waits for the older retry too. Its answer arrives last, and only then does the check prove
    // that it did not replace "new".
    QTRY_VERIFY_WITH_TIMEOUT(older->done && newer->done, 10000);
    QCOMPARE(json::textOf((*m_state->today())["date"]), QStringLiteral("new"));
    QVERIFY(!m_state->todayLoading());
  }

  // Mend: losing the identity mid-load clears the loading mark, so a later load runs.
  void identityLossEndsTheLoadingMark() {
    int answered = 0;
    m_server.on("GET", kPath, [&answered](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) != u"workbench") return FakeReply::ok(todayDoc(QStringLiteral("d")));
      ++answered;
      return FakeReply::ok(workerBench()).withDelay(answered == 1 ? 150ms : 0ms);
    });
    makeState();
    m_state->start();
    QVERIFY(m_state->loading());
    // The flag goes first, because the state asks isCurrent through it. It has to read false by
    // the time identityChanged() runs.
    m_current = false;
    m_state->identityChanged();
    // Checked without a wait: the mark must fall at once and not when the pending answer arrives.
    QVERIFY(!m_state->loading());
    QVERIFY(!m_state->workbench());
    // The counter rises when the request arrives, 150 ms before its answer is sent. The 200 ms
    // pause below therefore spans the late answer.
    QTRY_COMPARE_WITH_TIMEOUT(answered, 1, 10000);
    QTest::qWait(200);
    QVERIFY(!m_state->workbench());  // the orphaned answer is dropped
    m_current = true;
    // If the loading mark were still set, this call would wait for a load that never ends. The
    // second answer has no delay.
    awaitTask(m_state->load(), 10000);
    QVERIFY(m_state->workbench());
    QVERIFY(!m_state->loading());
  }

  // A file's name is read once per tap; a wrong answer fails, "重试名称" reads again.
  void responsibilityMaterialNames() {
    serve(fileBench(), todayDoc(QStringLiteral("d")));
    makeState();
    m_state->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->workbench() && !m_state->loading(), 10000);
    // No file is selected on its own, so no name has been read before the first tap.
    QCOMPARE(m_state->selectedResponsibility(), -1);
    m_metadataId = 13;  // an answer for another file
    m_state->tapResponsibility(0);
    QCOMPARE(m_state->selectedResponsibility(), 0);
    // Holds right after the tap because the reader in makeState() waits on a timer, and its answer
    // cannot come before the event loop runs again.
    QVERIFY(m_state->resolvingMaterials().contains(12));
    // The answer is for file 13 while 12 was asked for. It is marked as failed under the id that
    // was asked for, and no name is stored.
    QTRY_VERIFY_WITH_TIMEOUT(m_state->failedMaterials().contains(12), 10000);
    QVERIFY(m_state->resolvingMaterials().isEmpty());
    QVERIFY(m_state->responsibilityMaterials().isEmpty());
    // Tapping the selected tile clears the selection and reads nothing.
    m_state->tapResponsibility(0);
    QCOMPARE(m_state->selectedResponsibility(), -1);
    QCOMPARE(m_metadataReads, 1);
    // From here on the reader answers with the right id, so the retry succeeds and takes 12 out of
    // the failed set.
    m_metadataId = 12;
    m_state->retryMaterialName(12);
    QTRY_VERIFY_WITH_TIMEOUT(m_state->responsibilityMaterials().contains(12), 10000);
    QVERIFY(m_state->failedMaterials().isEmpty());
    QCOMPARE(m_metadataReads, 2);
    // A named file is never read; opening the list reads the unnamed ones not yet known.
    m_state->expandReferenceMaterials(true, {0, 1});
    // Position 0 is file 12, whose name is known by now, and position 1 is file 14, which brings
    // its fileName. Neither causes a read, so the count stays at 2.
    QCOMPARE(m_metadataReads, 2);
  }

  void reloadDropsAMaterialReadInFlight() {
    serve(fileBench(), todayDoc(QStringLiteral("d")));
    makeState();
    m_state->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->workbench() && !m_state->loading(), 10000);
    // The wrong id is on purpose: if the late answer were still applied, it would show up in
    // failedMaterials.
    m_metadataId = 13;
    m_metadataDelay = 300ms;
    m_state->tapResponsibility(0);
    QVERIFY(m_state->resolvingMaterials().contains(12));
    // The reload ends well within the 300 ms of the name read, so the mark is cleared by the
    // reload and not by the answer.
    awaitTask(m_state->load(), 10000);
    QVERIFY(m_state->resolvingMaterials().isEmpty());
    // 400 ms outlast the 300 ms delay, so the dropped read has come back before the checks. The
    // count of 1 also shows that the reload did not repeat the read.
    QTest::qWait(400);
    QCOMPARE(m_metadataReads, 1);
    QVERIFY(m_state->failedMaterials().isEmpty());  // the stale failure changed nothing
  }

  // The row patch and the unread count are judged apart. A revision of 2 against the row's 3
  // leaves the row alone but still takes the count, and a count sent as text is ignored while the
  // row is patched.
  void readStatePatchesRows_data() {
    QTest::addColumn<qint64>("revision");
    QTest::addColumn<bool>("countIsText");
    QTest::addColumn<bool>("patched");
    QTest::newRow("same revision") << qint64(3) << false << true;
    QTest::newRow("other revision") << qint64(2) << false << false;
    QTest::newRow("text count") << qint64(3) << true << true;
  }

  void readStatePatchesRows() {
    QFETCH(qint64, revision);
    QFETCH(bool, countIsText);
    QFETCH(bool, patched);
    serve(workerBench(), todayDoc(QStringLiteral("d")));
    makeState();
    m_state->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->workbench() && !m_state->loading(), 10000);
    // The first load has already handed the workbench over, so only the increase is compared.
    const int before = m_adopted;
    Json read{{"id", "r1"}, {"requestedRevision", revision}, {"unread", false}, {"readRevision", 3}};
    read["unreadRecordCount"] = countIsText ? Json("1") : Json(1);
    m_service->recordReads().set(read);
    // No wait stands between set() and this check, so the new workbench must be handed over within
    // the call. It happens even when no row matched.
    QCOMPARE(m_adopted, before + 1);
    const QList<Json> rows = m_state->workbench()->recentRecords();
    QCOMPARE(rows.at(0)["unread"] == Json(false), patched);
    // r2 has another id and stays unread in all three cases.
    QCOMPARE(rows.at(1)["unread"], Json(true));
    // The text "1" is not converted: the old count of 2 stays.
    QCOMPARE(m_state->workbench()->data()["unreadRecordCount"], countIsText ? Json(2) : Json(1));
  }

  // A server error is taken as passing, and the shown workbench stays. A 403 means that the user
  // may no longer see it, so it is dropped.
  void failuresKeepOrDropTheWorkbench_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("message");
    QTest::newRow("server error") << 500 << true << QStringLiteral("服务繁忙");
    QTest::newRow("refused") << 403 << false << QStringLiteral("无权访问");
  }

  void failuresKeepOrDropTheWorkbench() {
    QFETCH(int, status);
    QFETCH(bool, kept);
    QFETCH(QString, message);
    serve(workerBench(), todayDoc(QStringLiteral("d")));
    makeState();
    m_state->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->workbench() && !m_state->loading(), 10000);
    // Replaces the route for both actions, and only after a good load, so there is a workbench to
    // keep or to drop.
    m_server.on("GET", kPath, FakeReply::error(status, message, status));
    awaitTask(m_state->load(), 10000);
    QCOMPARE(m_state->error().value_or(QString()), message);
    QCOMPARE(m_state->workbench().has_value(), kept);
  }

  // A mistyped row is caught at the workbench boundary; the shown document stays.
  void malformedRowIsALoadFailure() {
    serve(workerBench(), todayDoc(QStringLiteral("d")));
    makeState();
    m_state->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->workbench() && !m_state->loading(), 10000);
    Json bad = workerBench();
    // A number where a list is expected. The reply itself is a success, so the failure has to come
    // from checking the document.
    bad["responsibilities"] = 5;
    m_server.on("GET", kPath, FakeReply::ok(bad));
    awaitTask(m_state->load(), 10000);
    // The server sent no error message, so the state's own text is shown, in contrast to the
    // failures above.
    QCOMPARE(m_state->error().value_or(QString()), QString::fromUtf16(EmployeeWorkbenchState::kLoadFailedText));
    QVERIFY(m_state->workbench());
    QCOMPARE(m_state->workbench()->userId(), qint64(7));
  }

  // The shell rebuilds its tab inside the hand-over and so deletes the state: nothing reads it after.
  void handOverThatDeletesTheStateStops() {
    serve(workerBench(), todayDoc(QStringLiteral("d")));
    // Built by hand and not with makeState(), since here the callback owns the state and deletes
    // it. m_state stays empty, and cleanup() has nothing to delete twice.
    EmployeeWorkbenchStateInputs inputs;
    inputs.service = m_service.get();
    inputs.contextId = QStringLiteral("ctx");
    inputs.isCurrent = [this] { return m_current; };
    EmployeeWorkbenchState *state = nullptr;
    bool deleted = false;
    inputs.adoptWorkbench = [&state, &deleted](const work::EnterpriseWorkbench &) {
      deleted = true;
      // The pointer is cleared before the delete runs, so a second call of the callback would
      // delete null, which does nothing.
      delete std::exchange(state, nullptr);
    };
    state = new EmployeeWorkbenchState(std::move(inputs));
    // A QPointer turns null when its object is destroyed, which proves the deletion without
    // touching the freed state.
    const QPointer<EmployeeWorkbenchState> held(state);
    state->start();
    QTRY_VERIFY_WITH_TIMEOUT(deleted, 10000);
    QVERIFY(held.isNull());
    QTest::qWait(100);
    // Normally today is read after the hand-over, as the worker test shows. Zero requests mean
    // that the load stopped there instead of going on in a deleted object.
    QCOMPARE(todayRequests(), 0);
  }

  // Two scores going stale at 10:00:30 and 10:05:00: one timer, fired at 10:00:30 and re-armed.
  void deviceFactsExpiryTimerRearms() {
    serve(workerBench(), todayDoc(QStringLiteral("d")));
    // This clock moves only through advance(), so the expiry steps are exact and need no real
    // waiting.
    async::FakeClock clock(QDateTime(QDate(2024, 6, 1), QTime(10, 0), Qt::UTC));
    const auto fact = [](const char *id, const char *observed, int maxAge) {
      return Json{{"objectType", "equipment"}, {"objectId", id}, {"mappingStatus", "mapped"}, {"source", "ai_facility"},
                  {"facilityId", 3}, {"facilityPublicId", "f3"}, {"scoreValid", true}, {"totalScore", 100},
                  {"scoreStatus", "valid"}, {"operatingStatus", "running"}, {"observedAt", observed},
                  {"computedAt", observed}, {"observationMaxAgeSec", maxAge}};
    };
    // A score expires at its observation time plus its maximum age. e1: 09:59:30 + 60 s =
    // 10:00:30. e2: 09:55:00 + 600 s = 10:05:00. e3: 09:00:00 + 1000000000 s, more than 31 years
    // ahead.
    const QList<Json> facts = {fact("e1", "2024-06-01T09:59:30Z", 60), fact("e2", "2024-06-01T09:55:00Z", 600),
                               fact("e3", "2024-06-01T09:00:00Z", 1000000000)};
    EmployeeWorkbenchStateInputs inputs;
    inputs.service = m_service.get();
    inputs.contextId = QStringLiteral("ctx");
    inputs.isCurrent = [this] { return m_current; };
    inputs.clock = &clock;
    inputs.loadDeviceFacts = [facts]() -> QCoro::Task<QList<Json>> { co_return facts; };
    m_state = std::make_unique<EmployeeWorkbenchState>(std::move(inputs));
    m_state->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->deviceFactsResolved(), 10000);
    QCOMPARE(m_state->nextDeviceFactsExpiry(), QDateTime(QDate(2024, 6, 1), QTime(10, 0, 30), Qt::UTC));
    // One second short of the first expiry: 10:00:29. Nothing may be redrawn yet, and the next
    // second brings exactly one redraw.
    clock.advance(std::chrono::seconds(29));
    QCOMPARE(m_state->deviceFactsExpiryRedraws(), 0);
    clock.advance(std::chrono::seconds(1));
    QCOMPARE(m_state->deviceFactsExpiryRedraws(), 1);
    QCOMPARE(m_state->nextDeviceFactsExpiry(), QDateTime(QDate(2024, 6, 1), QTime(10, 5), Qt::UTC));
    // From 10:00:30 another 270 s lead to 10:05:00, where e2 expires.
    clock.advance(std::chrono::seconds(270));
    QCOMPARE(m_state->deviceFactsExpiryRedraws(), 2);
    // The huge age: waited for in clamped steps, each early wake-up only schedules again.
    clock.advance(std::chrono::milliseconds(EmployeeWorkbenchState::kMaxExpiryWaitMs));
    // The timer has woken, but e3 is not stale yet, so the redraw count stays at 2 and its expiry
    // is still pending.
    QCOMPARE(m_state->deviceFactsExpiryRedraws(), 2);
    QVERIFY(m_state->nextDeviceFactsExpiry().has_value());
  }

  void sameInputsDoNotReloadOtherContextResets() {
    serve(workerBench(), todayDoc(QStringLiteral("d")));
    makeState();
    m_state->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->workbench() && !m_state->loading(), 10000);
    // Both are moved off their default of 0, so the test can see whether they are kept or reset.
    m_state->chooseSection(2);
    m_state->setTodoFilter(3);
    const int requests = workbenchRequests();
    // The same service and context again: no request goes out and the chosen section stays.
    m_state->changeInputs(m_service.get(), QStringLiteral("ctx"));
    QTest::qWait(50);
    QCOMPARE(workbenchRequests(), requests);
    QCOMPARE(m_state->section(), 2);
    // Another context resets section, filter and today within the call, before the event loop
    // runs. The single new load follows afterwards.
    m_state->changeInputs(m_service.get(), QStringLiteral("ctx-2"));
    QCOMPARE(m_state->section(), 0);
    QCOMPARE(m_state->todoFilter(), 0);
    QVERIFY(!m_state->today());
    QTRY_COMPARE_WITH_TIMEOUT(workbenchRequests(), requests + 1, 10000);
  }

 private:
  // Any action but "workbench" gets the today document. The lambda keeps copies of both, because
  // the route is used long after this call has returned.
  void serve(Json bench, Json today) {
    m_server.on("GET", kPath, [bench, today](const ServerRequest &request) {
      return FakeReply::ok(request.queryValue(QStringLiteral("action")) == u"workbench" ? bench : today);
    });
  }

  // Two file duties: 12 comes without a name and has to be looked up, while 14 brings its fileName
  // and must not be.
  static Json fileBench() {
    Json bench = workerBench();
    bench["responsibilities"] = Json::array({{{"business", "operations"}, {"objectType", "file"}, {"objectId", "12"}},
                                             {{"business", "operations"}, {"objectType", "file"}, {"objectId", "14"},
                                              {"fileName", "规程.pdf"}}});
    return bench;
  }

  // loadDeviceFacts and clock stay unset. The worker test relies on the first, expecting the facts
  // to count as resolved without a reader.
  void makeState() {
    EmployeeWorkbenchStateInputs inputs;
    inputs.materialMetadata = [this](qint64) -> QCoro::Task<archive::ArchiveMaterial> {
      ++m_metadataReads;
      // Delay and id are copied before the wait, so changing the members later does not alter a
      // read in flight. After co_await only locals are used: a coroutine does not copy its
      // lambda's captures, and the lambda may be gone along with the state by then.
      const auto delay = m_metadataDelay;
      archive::ArchiveMaterial material;
      material.fileId = m_metadataId;
      material.displayName = QStringLiteral("规程");
      co_await QCoro::sleepFor(delay);
      co_return material;
    };
    inputs.service = m_service.get();
    inputs.contextId = QStringLiteral("ctx");
    inputs.isCurrent = [this] { return m_current; };
    inputs.adoptWorkbench = [this](const work::EnterpriseWorkbench &) { ++m_adopted; };
    m_state = std::make_unique<EmployeeWorkbenchState>(std::move(inputs));
  }

  int actionRequests(const QString &action) const {
    int n = 0;
    // Each comparison adds 0 or 1. The server's list starts empty in init(), so the sum covers the
    // current test only.
    for (const ServerRequest &request : m_server.requests()) n += request.queryValue(QStringLiteral("action")) == action;
    return n;
  }
  int workbenchRequests() const { return actionRequests(QStringLiteral("workbench")); }
  int todayRequests() const { return actionRequests(QStringLiteral("employee_today")); }

  FakeService m_server;
  std::unique_ptr<work::EnterpriseWorkService> m_service;
  // Declared after m_service and so destroyed before it, the same order that cleanup() keeps.
  std::unique_ptr<EmployeeWorkbenchState> m_state;
  bool m_current = true;
  int m_adopted = 0;
  // Not reset in init(), since it has to keep rising for the service ids to differ between tests.
  int m_serial = 0;
  qint64 m_metadataId = 12;
  std::chrono::milliseconds m_metadataDelay{0};
  int m_metadataReads = 0;
};

VELTRO_TEST_MAIN(EmployeeWorkbenchStateTest)
#include "employee_workbench_state_test.moc"
