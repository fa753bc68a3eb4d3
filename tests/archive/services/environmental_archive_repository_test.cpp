// The archive repository against the fake service and a real signed-in account state: the request
// frame (identity before and after, the session refresh, failures), the cached overview and search
// with their snapshots, search cursors, issue receipts, the cache-clearing changes and the
// inspection workbench calls.

#include "auth_test_support.h"
#include "endpoint_test.h"
#include "foundation/store/snapshot_store.h"
#include "json_checks.h"
#include "outcome.h"
#include "api/api_endpoint_support.h"
#include "archive/services/environmental_archive_repository.h"
#include "files/services/file_metadata_cache.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::archive;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

const QString kPhone = QStringLiteral("13800000001");
const QString kToken = QStringLiteral("tok-1");
// The context the account is signed in with. Tests that pass "personal" or `org_member:4` instead
// name a context that is not the current one, which is how they reach the identity checks.
const QString kContext = QStringLiteral("org_member:3");

// The default count is fractional so that the tests can see it cut to a whole number: 4.9 is read
// back as 4. The one task is there to show that snapshots leave tasks out.
ServerReply overviewReply(const Json &summary = Json{{"openIssues", 4.9}}) {
  return FakeReply::ok({{"overview",
                         {{"recent", Json::array({Json{{"fileId", 1}, {"name", "排污许可证.pdf"}}})},
                          {"logicalViews", Json::array({Json{{"id", "dim:permits"}, {"title", "许可"}}})},
                          {"tasks", Json::array({Json{{"taskId", "t1"}, {"status", "failed"}}})},
                          {"summary", summary}}}});
}

// `success` is a separate argument because a receipt can carry a fully matching issue and still
// have to be refused.
ServerReply receipt(const Json &issue, const Json &success = true) {
  return FakeReply::json(200, {{"status", "ok"}, {"success", success}, {"data", {{"issue", issue}}}});
}

Json inspectionAnswer(const Json &contract, const Json &nodes) {
  return {{"status", "ok"}, {"data", {{"contractVersion", contract}, {"nodes", nodes}}}};
}

// A running layout node with this many business facts.
Json layoutWithFacts(int count) {
  Json facts = Json::array();
  // Titles count from 0, so the last one carries `count - 1`: 3000 facts end with "台账 2999".
  for (int i = 0; i < count; ++i) facts.push_back(Json{{"title", "台账 " + std::to_string(i)}, {"data", {{"id", i}}}});
  return Json::array({Json{{"key", "layout"}, {"state", "running"}, {"businessFacts", std::move(facts)}}});
}

}  // namespace

// QtTest runs `init` and `cleanup` around each test and each data row, so every case starts with a
// new service, a new signed-in account and a new repository. Replies set with `svc().on` do not
// carry over from one case to the next.
class EnvironmentalArchiveRepositoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    // Snapshots are kept outside the repository object, so one written by an earlier test could
    // answer a later `snapshotOverview` or `snapshotSearch` that should find only its own data.
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_harness = std::make_unique<auth::Harness>();
    QVERIFY(m_harness->start());
    m_contexts = Json::array({auth::contextJson(QStringLiteral("personal")),
                              auth::contextJson(kContext, QStringLiteral("3"), QStringLiteral("绿源"))});
    m_harness->signIn(kPhone, kToken, m_contexts[1]);
    QVERIFY(m_harness->auth->isIdentityContextReady());
    m_repository = std::make_unique<ApiEnvironmentalArchiveRepository>(*m_harness->auth);
    // Signing in sends requests of its own. Their number is noted last, so that
    // `archiveRequests()` starts from 0 in the test body.
    m_signInRequests = svc().requests().size();
  }
  void cleanup() {
    // The scale outlives the test that sets it. It is put back here and not in
    // `timeoutReachesTheCaller`, because a failed check returns from the test early while
    // `cleanup` still runs.
    api::fileapi::setTimeoutScaleForTesting(1.0);
    // The repository was built on the harness's account state, so it goes before the harness does.
    m_repository.reset();
    m_harness.reset();
  }

  void overviewIsCachedAndSetsTheOpenIssueCount() {
    // The delay keeps the first load unanswered while the second one starts. The single request
    // counted below therefore shows that two overlapping loads share one request, not merely that
    // a finished answer is reused.
    svc().on("GET", apiPath("file_spaces.php"), overviewReply().withDelay(100ms));
    // The padded id must lead to the same cache entry as the plain one. If it were not trimmed
    // first, the two loads would count as different contexts and send two requests.
    const auto first = start(repo().loadOverview(QStringLiteral(" %1 ").arg(kContext)));
    const auto second = start(repo().loadOverview(kContext));
    EXPECT_VALUE(first);
    EXPECT_VALUE(second);
    QCOMPARE(archiveRequests(), 1);
    const ServerRequest request = svc().lastRequest();
    QCOMPARE(queryText(request), QStringLiteral("action=archive_overview&contextId=") + kContext);
    QCOMPARE(request.header("authorization"), QByteArray("Bearer ") + kToken.toUtf8());
    QCOMPARE(request.header("X-VEltro-Identity-Context"), kContext.toUtf8());
    QCOMPARE(first->value->recent[0].displayName, QStringLiteral("排污许可证.pdf"));
    QCOMPARE(first->value->processingTasks.size(), 1);
    // `openIssues` arrived as 4.9 and the fraction is dropped, not rounded up to 5.
    QCOMPARE(repo().openIssueCount(), std::optional<qint64>(4));

    // The snapshot keeps the listed members only: materials and views, not the tasks.
    ApiEnvironmentalArchiveRepository other(*m_harness->auth);
    // This second repository never loads the overview itself, so what it returns, and the open
    // issue count of 4 it reports afterwards, come from reading the snapshot.
    const auto snapshot = run(other.snapshotOverview(kContext));
    EXPECT_VALUE(snapshot);
    // Two layers are unwrapped here: `snapshot->value` says the call succeeded, and the optional
    // inside it says a snapshot was found.
    QVERIFY(*snapshot->value);
    QCOMPARE((*snapshot->value)->recent[0].fileId, 1);
    QCOMPARE((*snapshot->value)->logicalViews[0].title, QStringLiteral("许可"));
    QVERIFY((*snapshot->value)->processingTasks.isEmpty());
    QCOMPARE(other.openIssueCount(), std::optional<qint64>(4));
    const auto otherContext = run(other.snapshotOverview(QStringLiteral("personal")));
    EXPECT_VALUE(otherContext);
    // A context without a snapshot is a successful empty answer, not a failure, and the snapshot
    // of another context is not handed out in its place.
    QVERIFY(!*otherContext->value);
  }

  void openIssueCount_data() {
    QTest::addColumn<QByteArray>("summary");
    QTest::addColumn<int>("count");
    QTest::newRow("number") << QByteArray(R"({"openIssues": 7})") << 7;
    // -1 stands for "no count" in this table and is turned into `std::nullopt` in the comparison.
    QTest::newRow("absent clears") << QByteArray("{}") << -1;
    QTest::newRow("text is ignored") << QByteArray(R"({"openIssues": "7"})") << -1;
    QTest::newRow("object is ignored") << QByteArray(R"({"openIssues": {"n": 1}})") << -1;
  }
  void openIssueCount() {
    QFETCH(QByteArray, summary);
    QFETCH(int, count);
    // The first load sets the count to 2. Without it the rows that expect no count would also pass
    // if the second load had left the count untouched.
    svc().on("GET", apiPath("file_spaces.php"), overviewReply(Json{{"openIssues", 2}}));
    EXPECT_VALUE(run(repo().loadOverview(kContext)));
    // The second load is for the same context and would be answered from the cache, so the new
    // summary would not be read at all without this.
    files::FileMetadataCache::of(*m_harness->auth).clear();
    svc().on("GET", apiPath("file_spaces.php"), overviewReply(json::parse(summary)));
    EXPECT_VALUE(run(repo().loadOverview(kContext)));
    QCOMPARE(repo().openIssueCount(), count < 0 ? std::nullopt : std::optional<qint64>(count));
  }

  void searchCompletesTheCursorAndIsCached() {
    // The page says there is more but names no next cursor. The repository has to work it out from
    // the offset and the number of items: 30 + 2 = 32.
    svc().on("GET", apiPath("file_spaces.php"),
             FakeReply::ok({{"items", Json::array({Json{{"fileId", 3}}, Json{{"fileId", 4}}})},
                            {"hasMore", true},
                            {"offset", 30}}));
    // Each argument is changed on its way out: the blanks around the text go, `dimension:permits`
    // becomes `permits`, the limit of 500 is cut to 100, and the cursor "30" is sent a second time
    // as `offset`.
    const auto page = run(repo().search(kContext, QStringLiteral(" 许可 "), QStringLiteral("dimension:permits"),
                                        QStringLiteral("30"), 500));
    EXPECT_VALUE(page);
    QCOMPARE(queryText(svc().lastRequest()),
             QStringLiteral("action=archive_search&contextId=%1&limit=100&q=许可&viewId=permits&cursor=30&offset=30")
                 .arg(kContext));
    QCOMPARE(page->value->nextCursor, std::optional<QString>("32"));

    // With no text, limit or cursor given, the limit is 30 and `q`, `cursor` and `offset` are left
    // out instead of being sent empty.
    const auto first = run(repo().search(kContext, QString(), QStringLiteral("dimension:permits")));
    EXPECT_VALUE(first);
    QCOMPARE(queryText(svc().lastRequest()),
             QStringLiteral("action=archive_search&contextId=%1&limit=30&viewId=permits").arg(kContext));
    // The blank text and the view id without its prefix must find the snapshot saved by the search
    // just above, which used an empty text and `dimension:permits`. Both spellings have to give
    // the same key.
    const auto snapshot = run(repo().snapshotSearch(kContext, QStringLiteral(" "), QStringLiteral("permits")));
    EXPECT_VALUE(snapshot);
    QVERIFY(*snapshot->value);
    QCOMPARE((*snapshot->value)->items.size(), 2);
    // Snapshot pages are taken as read: no cursor is made up for them.
    QVERIFY(!(*snapshot->value)->nextCursor);
  }

  void identityChangedBeforeSendingAsksForAReload() {
    // Bound to a context that is not the current one: nothing is sent and the session stays.
    EXPECT_FAILURE(run(repo().loadIssues(QStringLiteral("personal"), 0)), "ApiException", "身份已切换，请重新加载", 409);
    EXPECT_FAILURE(run(repo().loadOverview(QStringLiteral("personal"))), "ApiException", "身份已切换，请重新加载", 409);
    EXPECT_FAILURE(run(repo().inspectionOverview(QStringLiteral("org_member:4"))), "ApiException",
                   "身份已切换，请重新加载", 409);
    // Three calls failed with 409 and no request was sent, so the code comes from the repository
    // itself and not from the service.
    QCOMPARE(archiveRequests(), 0);
    QVERIFY(m_harness->auth->hasUsableSession());
    // A change that is not identity-bound goes out for the context it names.
    svc().on("POST", apiPath("file_spaces.php"), FakeReply::ok({{"ok", true}}));
    // The account is still in `org_member:3`. The request header follows the context passed in,
    // not the current one.
    EXPECT_VALUE(run(repo().retryTask(QStringLiteral("personal"), QStringLiteral("t1"))));
    QCOMPARE(svc().lastRequest().header("X-VEltro-Identity-Context"), QByteArray("personal"));
  }

  void identityChangedWhileWaitingIsRefused() {
    // The answer is held back for 300 ms so that the switch can finish while the request is still
    // open. The answer is itself a valid list of issues.
    svc().on("GET", apiPath("file_spaces.php"), FakeReply::ok({{"issues", Json::array()}}).withDelay(300ms));
    m_harness->commitEverySwitch(m_contexts);
    const auto out = start(repo().loadIssues(kContext, 20));
    // The switch has to come after the request was sent. Started earlier, it would be caught by
    // the check before sending, which gives the same message and code, and the check after the
    // answer would go untested.
    QVERIFY(svc().waitForRequests(m_signInRequests + 1));
    awaitTask(m_harness->auth->identity().switchIdentityContext(QStringLiteral("personal")));
    // The good answer is thrown away because the account is now in another context than the one
    // the issues were asked for.
    EXPECT_FAILURE(out, "ApiException", "身份已切换，请重新加载", 409);
  }

  void notSignedInOrNoContext() {
    // This harness is started but nobody signs in, so every request it could receive would come
    // from the repository call. The count below can therefore be compared with 0 directly.
    auth::Harness fresh;
    QVERIFY(fresh.start());
    ApiEnvironmentalArchiveRepository signedOut(*fresh.auth);
    EXPECT_FAILURE(run(signedOut.retryTask(kContext, QStringLiteral("t1"))), "AuthException", "用户未登录", 401);
    QCOMPARE(fresh.svc.requests().size(), 0);
    // `requestReview` still needs a context id. Blanks alone count as none and are refused before
    // anything is sent.
    EXPECT_FAILURE(run(repo().requestReview(QStringLiteral("  "), {1})), "ArgumentError", "文件操作必须指定身份上下文");
    QCOMPARE(archiveRequests(), 0);
  }

  void failures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorKey");
    // A body that is not JSON gives a fixed text and keeps the HTTP status as the code, so raw
    // HTML does not reach the user.
    QTest::newRow("html 500") << 500 << QByteArray("<html>boom</html>") << "ApiException" << "服务返回异常，请稍后重试"
                              << 500 << "";
    // An empty body is a failure even with HTTP 200, and the code then stays 200. Callers cannot
    // take a code of 200 to mean success.
    QTest::newRow("empty 200") << 200 << QByteArray() << "ApiException" << "服务返回异常，请稍后重试" << 200 << "";
    QTest::newRow("403 message") << 403 << QByteArray(R"({"message": " 无权查看档案 "})") << "ApiException"
                                 << "无权查看档案" << 403 << "";
    // The text may sit one level down in `detail.message`. The error key is trimmed as well, from
    // " task_locked " to "task_locked".
    QTest::newRow("422 detail and key")
        << 422 << QByteArray(R"({"detail": {"message": "任务不可重试"}, "error_key": " task_locked "})")
        << "ApiException" << "任务不可重试" << 422 << "task_locked";
    QTest::newRow("409 empty") << 409 << QByteArray("{}") << "ApiException" << "操作未完成，请稍后重试" << 409 << "";
    // A JSON null counts as absent, so `error` is read next. Its value is the four-letter text
    // "null", which is an ordinary message and is passed on.
    QTest::newRow("message null, error given") << 400 << QByteArray(R"({"message": null, "error": "null"})")
                                               << "ApiException" << "null" << 400 << "";
    // Here the HTTP status says success and only the body reports the error, so 502 is used as the
    // code in place of 200.
    QTest::newRow("200 status error") << 200 << QByteArray(R"({"status": "error"})") << "ApiException" << "请求失败"
                                      << 502 << "";
    QTest::newRow("401") << 401 << QByteArray(R"({"error": "令牌失效"})") << "AuthException" << "令牌失效" << 401 << "";
    // The body is valid JSON but not an object. It has no fields to take a message from, so the
    // fixed sign-in text is used.
    QTest::newRow("401 without message") << 401 << QByteArray("[]") << "AuthException" << "登录已失效" << 401 << "";
  }
  void failures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(int, code);
    QFETCH(QString, errorKey);
    // The content type follows from the first character of the body, which saves a column: only
    // the HTML row begins with `<`.
    svc().on("POST", apiPath("file_spaces.php"),
             FakeReply::bytes(status, body, body.startsWith('<') ? "text/html" : "application/json"));
    const auto out = run(repo().retryTask(kContext, QStringLiteral("t1")));
    EXPECT_FAILURE(out, type, message, code);
    QCOMPARE(out->failure->key.value_or(QString()), errorKey);
    // One attempt: the account state's refresh ends the session instead of retrying.
    QCOMPARE(archiveRequests(), 1);
    // Only the two 401 rows end the session. After every other failure the account stays usable.
    QCOMPARE(m_harness->auth->hasUsableSession(), code != 401);
  }

  void timeoutReachesTheCaller() {
    // The request timeout is shrunk to a hundredth, so the 2 s delay below outlasts it and the
    // test need not wait for the real one.
    api::fileapi::setTimeoutScaleForTesting(0.01);
    svc().on("GET", apiPath("file_spaces.php"), FakeReply::ok({{"issues", Json::array()}}).withDelay(2s));
    // The timeout arrives as the transport's own failure kind and is not turned into an
    // `ApiException`, so callers can tell it from a refusal by the service.
    EXPECT_FAILURE(run(repo().loadIssues(kContext, 0)), net::HttpFailure::Timeout);
  }

  void issuesSkipEmptyEntries() {
    // Of the three entries only the first is kept: the empty object and the bare number 3 are
    // skipped without failing the list. An id sent as text, "5", is accepted here, unlike in the
    // receipt of `updateIssue`.
    svc().on("GET", apiPath("file_spaces.php"),
             FakeReply::ok({{"issues", Json::array({Json{{"id", "5"}, {"type", "missing"}}, Json::object(), 3})}}));
    const auto issues = run(repo().loadIssues(kContext, 40));
    EXPECT_VALUE(issues);
    QCOMPARE(issues->value->size(), 1);
    // The entry has no title, so the shown one is derived from its type, `missing`.
    QCOMPARE(issues->value->at(0).displayTitle(), QStringLiteral("资料缺失"));
    QCOMPARE(queryText(svc().lastRequest()), QStringLiteral("action=archive_issues&offset=40&contextId=") + kContext);
  }

  void updateIssueChecksTheReceipt_data() {
    QTest::addColumn<QString>("decision");
    QTest::addColumn<Json>("issue");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("accepted");
    // A receipt counts only if the issue id, the status and the request id all match what was
    // asked. The refused rows below each break one condition and keep the rest.
    const Json good{{"issueId", 17}, {"status", "resolved"}, {"requestId", "req-1"}};
    QTest::newRow("matching") << "resolve" << good << true << true;
    QTest::newRow("dismissed") << "dismiss" << Json{{"issueId", 17}, {"status", "dismissed"}, {"requestId", "req-1"}}
                               << true << true;
    // The id must come back as a number. The text "17" is refused although the caller's own id is
    // passed as text.
    QTest::newRow("id as text") << "resolve" << Json{{"issueId", "17"}, {"status", "resolved"}, {"requestId", "req-1"}}
                                << true << false;
    // The status has to fit the decision: `resolve` expects `resolved` and `dismiss` expects
    // `dismissed`. The same receipt that passes in the first row fails here.
    QTest::newRow("resolved for a dismissal") << "dismiss" << good << true << false;
    QTest::newRow("other request") << "resolve" << Json{{"issueId", 17}, {"status", "resolved"}, {"requestId", "req-2"}}
                                   << true << false;
    QTest::newRow("success false") << "resolve" << good << false << false;
  }
  void updateIssueChecksTheReceipt() {
    QFETCH(QString, decision);
    QFETCH(Json, issue);
    QFETCH(bool, success);
    QFETCH(bool, accepted);
    svc().on("POST", apiPath("file_spaces.php"), receipt(issue, success));
    // The id is trimmed and sent as the number 17, which is also what the receipt is compared
    // with.
    const auto out = run(repo().updateIssue(kContext, decision, QStringLiteral(" 17 "), QStringLiteral("重复"),
                                            QStringLiteral("req-1")));
    if (accepted) {
      EXPECT_VALUE(out);
    } else {
      // The HTTP answer was a 200, so the 502 is set by the repository. The change may have been
      // made all the same, which is why the message asks the user to refresh and check.
      EXPECT_FAILURE(out, "ApiException", "未收到有效处理回执，请刷新后核对", 502);
    }
    // This runs for refused receipts too: the request had already gone out in the same form, and
    // only its answer was not accepted.
    QCOMPARE(requestJson(svc().lastRequest()), (Json{{"action", "update_archive_issue"},
                                                     {"contextId", json::str(kContext)},
                                                     {"issueId", 17},
                                                     {"decision", json::str(decision)},
                                                     {"reason", "重复"},
                                                     {"requestId", "req-1"}}));
    QCOMPARE(svc().lastRequest().header("Content-Type"), QByteArray("application/json; charset=utf-8"));
  }

  void idsAreCheckedBeforeSending() {
    EXPECT_FAILURE(run(repo().updateIssue(kContext, QStringLiteral("resolve"), QStringLiteral("abc"), QString(),
                                          QStringLiteral("r"))),
                   "ArgumentError", "资料问题编号无效");
    // The file id and the issue id must both be above 0, and either one at 0 gives the same
    // message. The two calls here each break one of them.
    EXPECT_FAILURE(run(repo().repairIntegrity(kContext, 0, QStringLiteral("3"), QStringLiteral("r"))), "ArgumentError",
                   "内容指纹问题编号无效");
    EXPECT_FAILURE(run(repo().repairIntegrity(kContext, 5, QStringLiteral("0"), QStringLiteral("r"))), "ArgumentError",
                   "内容指纹问题编号无效");
    // This has to come before the valid call below, which does send a request.
    QCOMPARE(archiveRequests(), 0);
    svc().on("POST", apiPath("file_spaces.php"), FakeReply::ok({{"ok", true}}));
    EXPECT_VALUE(run(repo().repairIntegrity(kContext, 5, QStringLiteral("8"), QStringLiteral("r"))));
    QCOMPARE(requestJson(svc().lastRequest()), (Json{{"action", "repair_archive_integrity"},
                                                     {"contextId", json::str(kContext)},
                                                     {"issueId", 8},
                                                     {"fileId", 5},
                                                     {"requestId", "r"}}));
  }

  void changesAndTheCache() {
    svc().on("GET", apiPath("file_spaces.php"), overviewReply());
    EXPECT_VALUE(run(repo().loadOverview(kContext)));
    files::FileMetadataCache &cache = files::FileMetadataCache::of(*m_harness->auth);
    // The loaded overview is the one entry. Its presence or absence tells below which change
    // clears the cache.
    QCOMPARE(cache.entryCount(), 1);

    svc().on("POST", apiPath("file_spaces.php"), FakeReply::ok({{"queued", 2}}));
    EXPECT_VALUE(run(repo().requestReview(kContext, {4, 5})));
    // A successful review request leaves the cached overview in place.
    QCOMPARE(cache.entryCount(), 1);
    const Json review = requestJson(svc().lastRequest());
    QCOMPARE(keysOf(review), QStringList({QStringLiteral("action"), QStringLiteral("contextId"), QStringLiteral("fileIds"), QStringLiteral("requestId")}));
    QCOMPARE(review["fileIds"], Json::array({4, 5}));
    // The caller gives no request id for a review, so the repository makes one, 36 characters
    // long.
    QCOMPARE(QString::fromStdString(review["requestId"].get<std::string>()).size(), 36);

    svc().on("POST", apiPath("file_spaces.php"), FakeReply::error(500, QStringLiteral("任务不可重试"), 500));
    EXPECT_FAILURE(run(repo().retryTask(kContext, QStringLiteral("t9"))), "ApiException", "任务不可重试", 500);
    // The cache is cleared although the retry failed. After an error the state on the service is
    // uncertain, so the next overview is loaded afresh.
    QCOMPARE(cache.entryCount(), 0);
  }

  void reorganizeReadsTheTask_data() {
    QTest::addColumn<Json>("data");
    // Both objects are present and `directoryTask` has to win. If `task` were read instead, its
    // status `failed` would break the checks for an active task and its stage.
    QTest::newRow("directoryTask") << Json{{"directoryTask", {{"status", "pending"}, {"stage", "planning"}}},
                                           {"task", {{"status", "failed"}}}};
    QTest::newRow("task") << Json{{"task", {{"status", "pending"}, {"stage", "planning"}}}};
    // With neither key present, the `data` object itself is read as the task.
    QTest::newRow("page itself") << Json{{"status", "pending"}, {"stage", "planning"}};
  }
  void reorganizeReadsTheTask() {
    QFETCH(Json, data);
    svc().on("POST", apiPath("file_spaces.php"), FakeReply::json(200, {{"data", data}}));
    const auto task = run(repo().reorganizeDirectory(kContext, QStringLiteral("req-7")));
    EXPECT_VALUE(task);
    QVERIFY(task->value->isActive());
    QCOMPARE(task->value->stageLabel(), QStringLiteral("正在规划目录"));
  }

  void inspectionOverviewContract_data() {
    QTest::addColumn<Json>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("facts");
    QTest::newRow("contract and nodes") << inspectionAnswer("inspection.workbench.v1", layoutWithFacts(0)) << true << 0;
    QTest::newRow("other version") << inspectionAnswer("inspection.workbench.v2", Json::array()) << false << 0;
    QTest::newRow("nodes as object") << inspectionAnswer("inspection.workbench.v1", Json::object()) << false << 0;
    // This answer has neither the `data` wrapper nor a contract version. Having a `nodes` array is
    // not enough to be accepted.
    QTest::newRow("no contract") << Json{{"nodes", Json::array()}} << false << 0;
    // Thousands of facts are read on the pool: the same overview, the same refusal.
    QTest::newRow("thousands of facts") << inspectionAnswer("inspection.workbench.v1", layoutWithFacts(3000)) << true
                                        << 3000;
    QTest::newRow("thousands of facts, other version")
        << inspectionAnswer("inspection.workbench.v2", layoutWithFacts(3000)) << false << 0;
  }
  void inspectionOverviewContract() {
    QFETCH(Json, answer);
    QFETCH(bool, accepted);
    QFETCH(int, facts);
    svc().on("GET", apiPath("environmental_inspection_workbench.php"), FakeReply::json(200, answer));
    const auto out = run(repo().inspectionOverview(QStringLiteral(" %1 ").arg(kContext)));
    // The context id travels trimmed, as in the header.
    QCOMPARE(queryText(svc().lastRequest()), QStringLiteral("action=overview&period=&target=&contextId=") + kContext);
    if (!accepted) {
      EXPECT_FAILURE(out, "ApiException", "迎检信息格式不完整，请重试", 502);
      // A refused answer has no value, so the checks below must not be reached: they read through
      // `out->value`.
      return;
    }
    EXPECT_VALUE(out);
    // The answer holds one node and the overview has seven, with `layout` at index 1. The node
    // list has a fixed size whatever the service sends.
    QCOMPARE(out->value->nodes.size(), 7);
    // `running` makes the node busy, and this one busy node is enough to make the whole overview
    // busy.
    QVERIFY(out->value->nodes[1].busy());
    QVERIFY(out->value->busy());
    QCOMPARE(out->value->nodes[1].businessFacts.size(), facts);
    // The last title shows that the long list was neither cut short nor reordered at its end. The
    // guard is needed because `last()` must not be called on the empty list of the row without
    // facts.
    if (facts > 0) QCOMPARE(out->value->nodes[1].businessFacts.last()["title"], Json("台账 " + std::to_string(facts - 1)));
  }

  void inspectionWrites() {
    svc().on("POST", apiPath("environmental_inspection_workbench.php"), FakeReply::ok({{"accepted", true}}));
    // An empty period and target are sent as empty strings, not left out, and the context id loses
    // its trailing blank.
    EXPECT_VALUE(run(repo().createInspectionReport(QStringLiteral("%1 ").arg(kContext), QString(),
                                                   QStringLiteral("r1"), QString())));
    QCOMPARE(requestJson(svc().lastRequest()), (Json{{"action", "report"},
                                                     {"requestId", "r1"},
                                                     {"period", ""},
                                                     {"target", ""},
                                                     {"contextId", json::str(kContext)}}));
    EXPECT_VALUE(run(repo().reviewInspection(kContext, QList<qint64>{7, 8}, QStringLiteral("waste"), QString(),
                                             QStringLiteral("r2"), QString())));
    QCOMPARE(requestJson(svc().lastRequest()), (Json{{"action", "review"},
                                                     {"nodeKey", "waste"},
                                                     {"requestId", "r2"},
                                                     {"period", ""},
                                                     {"target", ""},
                                                     {"fileIds", Json::array({7, 8})},
                                                     {"contextId", json::str(kContext)}}));
    // Without a list the `fileIds` key is missing altogether. That differs from sending an empty
    // array, so the two cases must not be merged.
    EXPECT_VALUE(run(repo().reviewInspection(kContext, std::nullopt, QStringLiteral("waste"), QString(),
                                             QStringLiteral("r3"), QString())));
    QVERIFY(!requestJson(svc().lastRequest()).contains("fileIds"));
  }

 private:
  [[nodiscard]] FakeService &svc() { return m_harness->svc; }
  [[nodiscard]] ApiEnvironmentalArchiveRepository &repo() { return *m_repository; }
  // Counts every request since sign-in, not just those to the archive. A token refresh or a
  // repeated attempt would therefore show up in the tests that expect 0 or 1.
  [[nodiscard]] qsizetype archiveRequests() { return svc().requests().size() - m_signInRequests; }

  // Declared before the repository, so that it is also destroyed after it when the members go
  // without `cleanup`.
  std::unique_ptr<auth::Harness> m_harness;
  Json m_contexts;
  qsizetype m_signInRequests = 0;
  std::unique_ptr<ApiEnvironmentalArchiveRepository> m_repository;
};

// The class with `Q_OBJECT` is defined in a .cpp file, so the moc output has to be included below
// it for its slots and data rows to be found.
VELTRO_TEST_MAIN(EnvironmentalArchiveRepositoryTest)
#include "environmental_archive_repository_test.moc"
