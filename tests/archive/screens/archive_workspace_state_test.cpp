// The archive workspace state against the fake service and a signed-in account state: the snapshot
// before the server, failures by type and code, denied access, the shared and cached searches,
// "加载更多文件", the directory tree and leaving a level, the polling while the server works, the
// workspace switch that the activity registry refuses and the reorganisation that runs once.

#include "auth_test_support.h"
#include "foundation/store/snapshot_store.h"
#include "foundation/net/http_client.h"
#include "archive/controllers/environmental_archive_workspace_state.h"
#include "api/api_exception.h"
#include "archive/services/environmental_archive_repository.h"
#include "files/services/file_metadata_cache.h"
#include "test_main.h"
#include "archive/widgets/archive_rows.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>

using namespace veltro;
using namespace veltro::archive;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace std::chrono_literals;

namespace {

// init() signs in with this context. anAnswerForTheOldIdentityIsDropped() compares the contextId
// of a request with it to tell the old identity's requests from the new one's.
const QString kContext = QStringLiteral("org_member:3");

// The default directory tree. The array lists "permits" before "monitoring" while their sortOrder
// is 2 and 1, so a state that kept the array order would fail the first snapshot test.
// "permits-main" hangs under "permits" through parentId, which leaves two top-level views, with
// "permits" at index 1.
Json views() {
  return Json::array({Json{{"id", "permits"}, {"title", "许可与手续"}, {"count", 3}, {"depth", 1}, {"sortOrder", 2}},
                      Json{{"id", "monitoring"}, {"title", "监测"}, {"count", 1}, {"depth", 1}, {"sortOrder", 1}},
                      Json{{"id", "permits-main"}, {"title", "排污许可"}, {"count", 2}, {"depth", 2},
                           {"parentId", "permits"}, {"sortOrder", 1}}});
}

// The default directoryTask is an empty object, so no reorganisation is under way; tests that need
// polling pass a status of "running".
Json overviewJson(const Json &directoryTask = Json::object(), const Json &logicalViews = views()) {
  return {{"overview",
           {{"recent", Json::array({Json{{"fileId", 1}, {"name", "排污许可证.pdf"}, {"updatedAt", "2026-01-02"}}})},
            {"logicalViews", logicalViews},
            {"tasks", Json::array()},
            {"directoryTask", directoryTask},
            {"summary", {{"openIssues", 0}}}}}};
}

// The total stays 40 whatever ids holds, so the tests judge a page by its items and hasMore. The
// default cursor goes out as JSON null.
Json pageJson(QList<int> ids, bool hasMore = false, const Json &cursor = nullptr) {
  Json items = Json::array();
  for (int id : ids) items.push_back({{"fileId", id}, {"name", QStringLiteral("文件%1.pdf").arg(id).toStdString()}});
  return {{"items", items}, {"total", 40}, {"hasMore", hasMore}, {"nextCursor", cursor}};
}

}  // namespace

// Each test gets a new harness, repository and state. The fake handlers read the members below
// when a request arrives, so a test changes the server's next answer by assigning to a member,
// with no need to register the route again. Coroutines of the state are started detached, which is
// why results are awaited with the QTRY macros.
class ArchiveWorkspaceStateTest : public QObject {
  Q_OBJECT

 private:
  // The repository is built on the harness's auth, and the state on both, so the three are created
  // in this order and released in reverse.
  std::unique_ptr<Harness> m_harness;
  std::unique_ptr<ApiEnvironmentalArchiveRepository> m_repository;
  std::unique_ptr<EnvironmentalArchiveWorkspaceState> m_state;
  // What the file_spaces.php GET answers, by action; searches by "q|viewId|cursor".
  Json m_overview;
  // Any value other than 200 turns the overview answer into an error with that status, and
  // m_overviewDelay is then not applied.
  int m_overviewStatus = 200;
  std::chrono::milliseconds m_overviewDelay{0};
  std::chrono::milliseconds m_searchDelay{0};
  // A key that is not in here is answered with an empty page, not an error. For example "a||c2" is
  // the text "a" with no directory and the cursor "c2".
  QHash<QString, Json> m_pages;
  // One key for each search that reached the server, in order of arrival and with repeats kept, so
  // its size shows whether a result came from the network or from the cache.
  QStringList m_searches;

  FakeService &svc() { return m_harness->svc; }
  EnvironmentalArchiveWorkspaceState &state() { return *m_state; }
  // Counts by action, so searches and organisation calls are left out. The load made by loaded()
  // is included: a test that reloads once expects 2, or compares with a count taken beforehand.
  int overviewRequests() {
    int count = 0;
    for (const auto &request : svc().requests()) {
      if (request.queryValue(QStringLiteral("action")) == u"archive_overview") ++count;
    }
    return count;
  }
  // Building and attaching the state is enough to start the first load, as loaded() calls nothing
  // else. The last constructor argument is a coroutine that finishes at once.
  void makeState() {
    m_state = std::make_unique<EnvironmentalArchiveWorkspaceState>(*m_harness->auth, m_harness->activity,
                                                                   *m_repository, [] { return QCoro::Task<>(); });
    m_state->attach();
  }
  // An overview alone could still be the stored snapshot, so this also waits for snapshotShown()
  // to drop, which means the server's answer is in place.
  void loaded() {
    makeState();
    QTRY_VERIFY(state().overview() && !state().snapshotShown() && !state().loading());
  }

 private Q_SLOTS:
  void init() {
    // Snapshots outlive the state that wrote them, as theSnapshotShowsBeforeTheServer() shows, so
    // without this a test could start with the archive of the one before.
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_harness = std::make_unique<Harness>();
    QVERIFY(m_harness->start());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"),
                      contextJson(kContext, QStringLiteral("3"), QStringLiteral("绿源")));
    // A failed check in init() makes Qt Test skip the test function, so no test runs without a
    // ready identity.
    QVERIFY(m_harness->auth->isIdentityContextReady());
    m_repository = std::make_unique<ApiEnvironmentalArchiveRepository>(*m_harness->auth);
    // Qt Test runs all the functions on one object, so values set by the previous test would
    // otherwise still be here.
    m_overview = overviewJson();
    m_overviewStatus = 200;
    m_overviewDelay = 0ms;
    m_searchDelay = 0ms;
    m_pages.clear();
    m_searches.clear();
    svc().on("GET", apiPath("organizations.php"), organizationOk({{"organizations", Json::array()}}));
    // Searches and overviews share this route and differ by action; whatever is not a search gets
    // the overview. Tests that register the same route again have to answer the overview
    // themselves.
    svc().on("GET", apiPath("file_spaces.php"), [this](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"archive_search") {
        // A parameter the request does not carry adds an empty part, so a plain text search gives
        // "许可||" and a directory opened without text gives "|permits-main|".
        const QString key = request.queryValue(QStringLiteral("q")) + QLatin1Char('|') +
                            request.queryValue(QStringLiteral("viewId")) + QLatin1Char('|') +
                            request.queryValue(QStringLiteral("cursor"));
        m_searches.append(key);
        return FakeReply::ok(m_pages.value(key, pageJson({}))).withDelay(m_searchDelay);
      }
      if (m_overviewStatus != 200) return FakeReply::error(m_overviewStatus, QStringLiteral("拒绝"), m_overviewStatus);
      return FakeReply::ok(m_overview).withDelay(m_overviewDelay);
    });
  }
  // Reverse order of creation: the state goes first because it was built on the repository and on
  // the harness's auth and activity registry.
  void cleanup() {
    m_state.reset();
    m_repository.reset();
    m_harness.reset();
  }

  // The kind number selects the exception in the switch of the test function below.
  void userFacingErrorGoesByTypeAndCode_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("auth") << 0 << QStringLiteral("登录状态已失效");
    QTest::newRow("401") << 1 << QStringLiteral("登录状态已失效");
    QTest::newRow("403") << 2 << QStringLiteral("当前身份无权访问");
    QTest::newRow("socket") << 3 << QStringLiteral("网络连接失败");
    QTest::newRow("time-out") << 4 << QStringLiteral("网络连接失败");
    QTest::newRow("500 whose message names the network") << 5 << QStringLiteral("请求失败，请稍后重试");
    QTest::newRow("other") << 6 << QStringLiteral("请求失败，请稍后重试");
  }
  void userFacingErrorGoesByTypeAndCode() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    std::exception_ptr error;
    switch (kind) {
      case 0: error = std::make_exception_ptr(api::AuthException(QStringLiteral("x"))); break;
      case 1: error = std::make_exception_ptr(api::ApiException(QStringLiteral("x"), 401)); break;
      case 2: error = std::make_exception_ptr(api::ApiException(QStringLiteral("x"), 403)); break;
      // Code 0 stands for a failure without an HTTP status here and must give the network text.
      case 3: error = std::make_exception_ptr(api::ApiException(QStringLiteral("网络连接失败"), 0)); break;
      case 4: error = std::make_exception_ptr(net::HttpError(net::HttpFailure::Timeout, QStringLiteral("t"))); break;
      // The message names the network, a socket and 403, yet the code is 500. A mapping that
      // looked at the message would give the network or the access text instead of the general
      // one.
      case 5: error = std::make_exception_ptr(api::ApiException(QStringLiteral("网络 Socket 403"), 500)); break;
      default: error = std::make_exception_ptr(std::runtime_error("boom")); break;
    }
    QCOMPARE(EnvironmentalArchiveWorkspaceState::_userFacingError(error), text);
  }

  // Two states live one after the other. The first stores a snapshot with three views; the second
  // must show those three until the delayed answer with one view replaces them.
  void theSnapshotShowsBeforeTheServer() {
    loaded();
    QCOMPARE(overviewRequests(), 1);
    // Sections and directories come from the first answer; top level in sort order.
    QCOMPARE(state().topLevelViews().size(), 2);
    QCOMPARE(state().topLevelViews().first().viewId, QStringLiteral("monitoring"));
    m_state.reset();

    // The delay leaves a window in which the snapshot can be seen. As the new answer holds a
    // single view, a size of 3 can only come from the snapshot.
    m_overviewDelay = 400ms;
    m_overview = overviewJson(Json::object(), Json::array({Json{{"id", "permits"}, {"title", "新目录"}}}));
    makeState();
    QTRY_VERIFY(state().snapshotShown());
    // A shown snapshot does not count as loading, even though the server's answer is still on its
    // way.
    QVERIFY(!state().loading());
    QCOMPARE(state().overview()->logicalViews.size(), 3);
    QTRY_VERIFY(!state().snapshotShown());
    QCOMPARE(state().overview()->logicalViews.first().title, QStringLiteral("新目录"));
  }

  void aSecondLoadJoinsTheRunningOne() {
    loaded();
    // Keeps the first load running when the second one starts; with a quick answer the two might
    // not overlap.
    m_overviewDelay = 200ms;
    const int before = overviewRequests();
    QPointer<EnvironmentalArchiveWorkspaceState> alive(m_state.get());
    int done = 0;
    // Both coroutines use this frame's locals by reference, so the test waits until done is 2
    // before it goes on. Each caller must be resumed, though only one request is sent.
    const auto loadOnce = [&]() -> QCoro::Task<> {
      co_await alive->_loadOverview();
      ++done;
    };
    async::runDetached(loadOnce());
    async::runDetached(loadOnce());
    QTRY_COMPARE(done, 2);
    QCOMPARE(overviewRequests(), before + 1);
  }

  void deniedAccessClearsTheArchiveAndTheMetadataCache_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("403") << 403 << QStringLiteral("当前身份无权访问") << true;
    QTest::newRow("500") << 500 << QStringLiteral("请求失败，请稍后重试") << false;
  }
  // Both rows run the same checks with the expectation turned by cleared: a 403 empties the
  // overview, the file page and the search text, while a 500 leaves all three as they were and
  // only sets the error.
  void deniedAccessClearsTheArchiveAndTheMetadataCache() {
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, cleared);
    loaded();
    state().setSearchText(QStringLiteral("许可"));
    // Gives the state a file page and a cached search, so that there is something to lose when
    // access is denied.
    m_pages.insert(QStringLiteral("许可||"), pageJson({1, 2}));
    async::runDetached(state()._search());
    QTRY_VERIFY(state().filePage());
    auto &cache = files::FileMetadataCache::of(*m_harness->auth);
    m_overviewStatus = status;
    async::runDetached(state()._loadOverview());
    QTRY_COMPARE(state().errorText(), std::optional<QString>(text));
    QVERIFY(!state().loading());
    QCOMPARE(!state().overview(), cleared);
    QCOMPARE(!state().filePage(), cleared);
    QCOMPARE(state().searchText().isEmpty(), cleared);
    if (cleared) {
      QCOMPARE(state().searchCacheSize(), 0);
      QVERIFY(!cache.peek(QStringLiteral("archive_search"), Json{{"action", "archive_search"}}));
    }
  }

  // The text is set with spaces around it but the server sees "许可||", so the test also covers
  // trimming. The delay keeps the first search open while the second starts.
  void identicalSearchesShareOneRequest() {
    loaded();
    m_searchDelay = 200ms;
    m_pages.insert(QStringLiteral("许可||"), pageJson({4, 5}));
    state().setSearchText(QStringLiteral(" 许可 "));
    async::runDetached(state()._search());
    async::runDetached(state()._search());
    QTRY_VERIFY(state().filePage() && !state().searching());
    QCOMPARE(m_searches, QStringList{QStringLiteral("许可||")});
    QCOMPARE(state().filePage()->items.size(), 2);
  }

  void aSearchOvertakenByANewerOneIsNotShown() {
    loaded();
    m_pages.insert(QStringLiteral("甲||"), pageJson({1}));
    m_pages.insert(QStringLiteral("乙||"), pageJson({2, 3}));
    m_searchDelay = 300ms;
    state().setSearchText(QStringLiteral("甲"));
    async::runDetached(state()._search());
    m_searchDelay = 0ms;
    state().setSearchText(QStringLiteral("乙"));
    async::runDetached(state()._search());
    QTRY_COMPARE(m_searches.size(), 2);
    QTRY_VERIFY(state().filePage());
    // Leaves time for a late answer to arrive and, if it were wrongly applied, to replace the
    // page. Two items mean the page of "乙"; the page of "甲" has one.
    QTest::qWait(400);
    QCOMPARE(state().filePage()->items.size(), 2);
    // The slower answer is still kept for its own key.
    QVERIFY(state().hasCachedPage({QStringLiteral("甲"), std::nullopt}));
  }

  // Thirteen searches, q0 to q12, against a limit of twelve: q0 is dropped and q1 stays. None of
  // these keys is in m_pages, so empty pages are cached like others.
  void theSearchCacheKeepsTwelvePages() {
    loaded();
    for (int i = 0; i < 13; ++i) {
      state().setSearchText(QStringLiteral("q%1").arg(i));
      async::runDetached(state()._search());
      // Each search has to finish before the next starts, so the pages enter the cache in a known
      // order.
      QTRY_VERIFY(!state().searching() && state().hasCachedPage({QStringLiteral("q%1").arg(i), std::nullopt}));
    }
    QCOMPARE(state().searchCacheSize(), 12);
    QVERIFY(!state().hasCachedPage({QStringLiteral("q0"), std::nullopt}));
    QVERIFY(state().hasCachedPage({QStringLiteral("q1"), std::nullopt}));
  }

  // Pages {1, 2} and {2, 3} merge to 1, 2, 3: the repeated file 2 appears once and keeps its place
  // at index 1, and hasMore is taken from the second page.
  void loadMoreFilesMergesByFileId() {
    loaded();
    m_pages.insert(QStringLiteral("a||"), pageJson({1, 2}, true, "c2"));
    m_pages.insert(QStringLiteral("a||c2"), pageJson({2, 3}, false));
    state().setSearchText(QStringLiteral("a"));
    async::runDetached(state()._search());
    QTRY_VERIFY(state().filePage() && !state().searching());
    async::runDetached(state()._loadMoreFiles());
    QTRY_VERIFY(!state().loadingMoreFiles() && state().filePage()->items.size() == 3);
    QCOMPARE(state().filePage()->items.at(1).fileId, 2);
    QVERIFY(!state().filePage()->hasMore);
    // No further page: nothing is sent.
    const int sent = int(m_searches.size());
    async::runDetached(state()._loadMoreFiles());
    // A request that should not exist cannot be awaited, so the test gives it a moment to show up.
    QTest::qWait(50);
    QCOMPARE(m_searches.size(), sent);
  }

  void aPageThatHasMoreButNoCursorLoadsNothing() {
    loaded();
    m_pages.insert(QStringLiteral("b||"), pageJson({1}, true, nullptr));
    state().setSearchText(QStringLiteral("b"));
    async::runDetached(state()._search());
    QTRY_VERIFY(state().filePage() && !state().searching());
    async::runDetached(state()._loadMoreFiles());
    // Checked without waiting: the flag must not be raised at all, since hasMore without a cursor
    // gives nothing to ask for.
    QVERIFY(!state().loadingMoreFiles());
    QCOMPARE(m_searches.size(), 1);
  }

  void directoriesOpenAndLeaveWithoutRequestsUntilALeaf() {
    loaded();
    const ArchiveLogicalView permits = state().topLevelViews().at(1);
    QCOMPARE(permits.viewId, QStringLiteral("permits"));
    // "permits" has a child, so opening it only lists that child. A search is sent only for a
    // directory without children, as with "permits-main" below.
    state()._openDirectory(permits);
    QCOMPARE(state().directoryPath(), QStringList{QStringLiteral("permits")});
    QCOMPARE(state().listedDirectories().size(), 1);
    QTest::qWait(20);
    QVERIFY(m_searches.isEmpty());

    m_pages.insert(QStringLiteral("|permits-main|"), pageJson({7, 8}));
    state()._openDirectory(state().listedDirectories().first());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(state().directoryPath(), (QStringList{QStringLiteral("permits"), QStringLiteral("permits-main")}));
    QCOMPARE(state().breadcrumbLabels(), (QStringList{QStringLiteral("许可与手续"), QStringLiteral("排污许可")}));
    QTRY_COMPARE(state().listedFiles().size(), 2);
    QCOMPARE(m_searches, QStringList{QStringLiteral("|permits-main|")});

    // Back leaves one level in the materials section, then the page.
    QVERIFY(!state().handleBack());
    QCOMPARE(state().directoryPath(), QStringList{QStringLiteral("permits")});
    QVERIFY(state().listedFiles().isEmpty());
    state()._openDirectory(state().listedDirectories().first());
    QTRY_VERIFY(!state().searching());
    // Crumb 0 is the root, not the first label: from permits / permits-main it empties the path.
    state().chooseCrumb(0);
    QVERIFY(state().directoryPath().isEmpty());
    QVERIFY(!state().openDirectory());
    QVERIFY(state().handleBack());
    QCOMPARE(m_searches.size(), 1);  // the second visit came from the cache
  }

  void pollingRunsOnlyWhileTheServerWorks() {
    m_overview = overviewJson({{"status", "running"}, {"stage", "grouping"}});
    loaded();
    QVERIFY(state().isPolling());
    m_overview = overviewJson({{"status", "completed"}});
    // The tick is called directly so that the test need not wait for the polling interval. Its
    // answer is "completed", which stops the polling; the two requests are the first load and this
    // tick.
    state()._onPollTick();
    QTRY_VERIFY(!state().isPolling());
    QCOMPARE(overviewRequests(), 2);
  }

  void aChangedDirectoryStructureDropsTheCachedPages() {
    loaded();
    state().setSearchText(QStringLiteral("x"));
    async::runDetached(state()._search());
    QTRY_VERIFY(state().hasCachedPage({QStringLiteral("x"), std::nullopt}));
    // The same directories: the cache stays.
    async::runDetached(state()._loadOverview(false));
    QTRY_COMPARE(overviewRequests(), 2);
    QTRY_VERIFY(!state().loading());
    // The request is counted when it reaches the server, before the state has dealt with the
    // answer, so a little time is left for a wrong clearing to happen.
    QTest::qWait(50);
    QVERIFY(state().hasCachedPage({QStringLiteral("x"), std::nullopt}));
    Json changed = views();
    // Identifiers, titles and order stay the same; a new revision on one view is enough to make
    // the cached pages stale.
    changed[0]["revision"] = 2;
    m_overview = overviewJson(Json::object(), changed);
    async::runDetached(state()._loadOverview(false));
    QTRY_VERIFY(!state().hasCachedPage({QStringLiteral("x"), std::nullopt}));
  }

  void theRegistryCanRefuseAWorkspaceSwitch() {
    loaded();
    int owner = 0;
    // The address of the local serves as the owner's key, and its busy callback always says yes.
    // The harness lives until cleanup(), so the owner is unregistered before the local goes.
    m_harness->activity.registerOwner(&owner, QStringLiteral("Upload"), {.busy = [] { return true; }});
    const int requests = int(svc().requests().size());
    const auto other = account::OrganizationWorkspace::fromJson(
        organizationJson(QStringLiteral("9"), QStringLiteral("org_member:9"), QStringLiteral("乙公司")));
    async::runDetached(state()._selectWorkspace(other));
    QTRY_VERIFY(state().errorText());
    QCOMPARE(*state().errorText(), QStringLiteral("请先保存当前内容并完成任务，再切换档案工作区"));
    QVERIFY(!state().switchingWorkspace());
    QVERIFY(state().overview());
    // The refusal comes before any network call, and the overview already shown stays.
    QCOMPARE(svc().requests().size(), requests);
    m_harness->activity.unregisterOwner(&owner);
  }

  void aWorkspaceSwitchLoadsTheOtherArchive() {
    const Json personal = contextJson(QStringLiteral("personal"));
    const Json first = contextJson(QStringLiteral("org_member:11"), QStringLiteral("u1"), QStringLiteral("甲公司"));
    const Json second = contextJson(QStringLiteral("org_member:12"), QStringLiteral("u2"), QStringLiteral("乙公司"));
    const Json contexts = Json::array({personal, first, second});
    svc().on("POST", apiPath("login.php"),
             FakeReply::ok(Json{{"sessionToken", "t9"},
                                {"userInfo", userJson(QStringLiteral("13800000001"), first, contexts)}}));
    // Signing in again before the state exists makes org_member:11 the starting workspace, in
    // place of the context from init().
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("t9"), first);
    svc().on("GET", apiPath("organization_workspace.php"),
             organizationOk(Json{{"organizations",
                                  Json::array({organizationJson(QStringLiteral("u1"), QStringLiteral("org_member:11"),
                                                                QStringLiteral("甲公司")),
                                               organizationJson(QStringLiteral("u2"), QStringLiteral("org_member:12"),
                                                                QStringLiteral("乙公司"))})}}));
    svc().on("POST", apiPath("switch_identity_context.php"), FakeReply::ok(switchProjection(second, contexts)));
    loaded();
    QTRY_COMPARE(state().workspaceEntries().size(), 3);
    QCOMPARE(m_harness->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("org_member:11")));
    // Entry 0 is personal, then come the two organisations, so index 2 is org_member:12.
    const account::OrganizationWorkspace target = state().workspaceEntries().at(2);
    QCOMPARE(target.contextId(), QStringLiteral("org_member:12"));
    async::runDetached(state()._selectWorkspace(target));
    QTRY_VERIFY(state().switchingWorkspace());
    // The old archive must be gone while the switch is still running, so that one workspace's
    // files are not shown under another.
    QVERIFY(!state().overview());
    QTRY_VERIFY(!state().switchingWorkspace() && state().overview() && !state().loading());
    QCOMPARE(m_harness->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("org_member:12")));
    // The last request carries the new context, so the archive was loaded after the identity had
    // changed.
    QCOMPARE(svc().lastRequest().queryValue(QStringLiteral("contextId")), QStringLiteral("org_member:12"));
    QCOMPARE(EnvironmentalArchiveWorkspaceState::workspaceLabel(state().selectedWorkspace()), QStringLiteral("乙公司"));
    // Choosing the current workspace again does nothing.
    const int requests = int(svc().requests().size());
    async::runDetached(state()._selectWorkspace(target));
    QVERIFY(!state().switchingWorkspace());
    QCOMPARE(int(svc().requests().size()), requests);
  }

  void aReorganisationRunsOnceFromQuestionToReply() {
    loaded();
    int reorganisations = 0;
    svc().on("POST", apiPath("file_spaces.php"), [&](const ServerRequest &) {
      ++reorganisations;
      // The overview changes along with the reply, so a later reload agrees that the task is
      // running and does not end the polling.
      m_overview = overviewJson({{"status", "running"}, {"stage", "grouping"}});
      return FakeReply::ok({{"directoryTask", {{"status", "running"}, {"stage", "grouping"}}}}).withDelay(100ms);
    });
    int asked = 0;
    bool answer = false;
    // The question stays open until answer is set, which lets the second call arrive in the
    // meantime. The short sleep returns control to the event loop between looks.
    const auto confirm = [&]() -> QCoro::Task<bool> {
      ++asked;
      while (!answer) co_await QCoro::sleepFor(10ms);
      co_return true;
    };
    async::runDetached(state()._reorganizeDirectory(confirm));
    // The flag and the registry's busy state are up before the question is answered. That is what
    // turns the second call away, so both asked and reorganisations end at 1.
    QVERIFY(state().reorganizing());
    QVERIFY(m_harness->activity.isBusy());
    async::runDetached(state()._reorganizeDirectory(confirm));
    answer = true;
    QTRY_VERIFY(!state().reorganizing());
    QCOMPARE(asked, 1);
    QCOMPARE(reorganisations, 1);
    QVERIFY(state().isPolling());
  }

  // The offset counts issues received, not issues shown. The overview brings 2, the first page 50,
  // of which id 2 is a repeat: offset 52, but 51 visible. The next 18 bring the offset to 70,
  // equal to openIssues, so nothing more is available.
  void issuesArePagedByFifty() {
    Json overview = overviewJson();
    overview["overview"]["issues"] = Json::array({Json{{"id", 1}, {"type", "expired"}, {"title", "甲"}},
                                                  Json{{"id", 2}, {"type", "missing"}, {"title", "乙"}}});
    overview["overview"]["summary"] = {{"openIssues", 70}};
    m_overview = overview;
    QList<qint64> offsets;
    // Registered before loaded(), because the first overview has to come from this handler too;
    // any action other than archive_issues gets the overview.
    svc().on("GET", apiPath("file_spaces.php"), [this, &offsets](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) != u"archive_issues") return FakeReply::ok(m_overview);
      const qint64 offset = request.queryValue(QStringLiteral("offset")).toLongLong();
      offsets.append(offset);
      Json issues = Json::array();
      const qint64 count = offset == 2 ? 50 : 18;
      // The first page repeats an issue of the overview, which stays where it is.
      for (qint64 i = 0; i < count; ++i) issues.push_back({{"id", offset == 2 && i == 0 ? 2 : 100 + offset + i}});
      return FakeReply::ok({{"issues", issues}});
    });
    loaded();
    QCOMPARE(state().issueOffset(), 2);
    QVERIFY(state().moreIssuesAvailable());
    async::runDetached(state()._loadMoreIssues());
    QTRY_VERIFY(!state().loadingMoreIssues());
    QCOMPARE(offsets, QList<qint64>{2});
    QCOMPARE(state().issueOffset(), 52);
    QCOMPARE(state().visibleIssues().size(), 2 + 49);
    QVERIFY(state().moreIssuesAvailable());
    async::runDetached(state()._loadMoreIssues());
    QTRY_VERIFY(!state().loadingMoreIssues() && offsets.size() == 2);
    QCOMPARE(offsets.last(), 52);
    QCOMPARE(state().issueOffset(), 70);
    QVERIFY(!state().moreIssuesAvailable());
    // An explicit reload starts the pages again from the overview.
    async::runDetached(state()._loadOverview());
    QTRY_COMPARE(state().visibleIssues().size(), 2);
  }

  void decisionsNeedAMatchingReceipt_data() {
    QTest::addColumn<bool>("matching");
    QTest::newRow("matching") << true;
    QTest::newRow("another issue") << false;
  }
  void decisionsNeedAMatchingReceipt() {
    QFETCH(bool, matching);
    loaded();
    svc().on("POST", apiPath("file_spaces.php"), [matching](const ServerRequest &request) {
      const Json body = Json::parse(request.body.toStdString());
      return FakeReply::json(200, {{"status", "ok"},
                                   {"success", true},
                                   {"data",
                                    {{"issue",
                                      {{"issueId", matching ? body.value("issueId", 0) : 99},
                                       {"status", "resolved"},
                                       {"requestId", body.value("requestId", "")}}}}}});
    });
    ArchiveIssue issue;
    issue.issueId = QStringLiteral("7");
    const int before = overviewRequests();
    async::runDetached(state()._updateReviewIssue(issue, QStringLiteral("resolve")));
    // The issue is marked as soon as the call starts and must be released in both rows, also when
    // the receipt is refused.
    QVERIFY(state().issuesBeingUpdated().contains(QStringLiteral("7")));
    QTRY_VERIFY(state().issuesBeingUpdated().isEmpty());
    if (matching) {
      QVERIFY(!state().errorText());
      // An accepted receipt leads to one reload of the overview; a refused one leaves the overview
      // alone and sets the error.
      QCOMPARE(overviewRequests(), before + 1);
    } else {
      QCOMPARE(state().errorText(), std::optional<QString>(QStringLiteral("未收到有效处理回执，请刷新后核对")));
      QCOMPARE(overviewRequests(), before);
    }
  }

  void theForegroundReloadKeepsTheSearchCache() {
    // Holds the first answer back so that onResumed() is called while there is no overview yet;
    // the count staying at 1 shows that it added no request.
    m_overviewDelay = 300ms;
    makeState();
    state().onResumed();  // nothing shown yet: nothing to refresh
    QTRY_VERIFY(state().overview() && !state().loading());
    QCOMPARE(overviewRequests(), 1);
    m_overviewDelay = 0ms;
    state().setSearchText(QStringLiteral("x"));
    async::runDetached(state()._search());
    QTRY_VERIFY(state().hasCachedPage({QStringLiteral("x"), std::nullopt}));
    state().onResumed();
    QTRY_COMPARE(overviewRequests(), 2);
    QTRY_VERIFY(!state().loading());
    QVERIFY(state().hasCachedPage({QStringLiteral("x"), std::nullopt}));
  }

  void anAnswerForTheOldIdentityIsDropped() {
    svc().on("GET", apiPath("file_spaces.php"), [](const ServerRequest &request) {
      const bool old = request.queryValue(QStringLiteral("contextId")) == kContext;
      return FakeReply::ok(overviewJson(Json::object(),
                                        Json::array({Json{{"id", old ? "old" : "new"}, {"title", old ? "旧" : "新"}}})))
          .withDelay(old ? 600ms : 0ms);
    });
    makeState();
    // The old request must have reached the server before the identity changes, or there would be
    // no late answer to drop.
    QTRY_COMPARE(overviewRequests(), 1);
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-2"),
                      contextJson(QStringLiteral("org_member:4"), QStringLiteral("4"), QStringLiteral("蓝天")));
    QTRY_VERIFY(state().overview() && !state().loading());
    // Longer than the 600 ms delay, so the old answer has had time to arrive when the view is
    // checked.
    QTest::qWait(700);
    QCOMPARE(state().overview()->logicalViews.first().viewId, QStringLiteral("new"));
  }

  // Units step by 1024: 1023 is still in bytes, and 1536 / 1024 gives "1.5 KB". From KB upwards
  // there is one decimal, and zero gives an empty text rather than "0 B".
  void sizeText_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QString();
    QTest::newRow("bytes") << qint64(1023) << QStringLiteral("1023 B");
    QTest::newRow("kb") << qint64(1536) << QStringLiteral("1.5 KB");
    QTest::newRow("mb") << qint64(1048576) << QStringLiteral("1.0 MB");
    QTest::newRow("gb") << qint64(1073741824) << QStringLiteral("1.0 GB");
  }
  void sizeText() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(archiveSizeText(bytes), text);
  }
};

// The test class is declared in a .cpp file with Q_OBJECT, so the .moc include has to follow it
// here.
VELTRO_TEST_MAIN(ArchiveWorkspaceStateTest)
#include "archive_workspace_state_test.moc"
