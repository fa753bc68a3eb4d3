// The archive reads through the file service's guard: the cached archive file search, the
// uncached overview and workspace search, and the identity check across the wait.

#include "auth_test_support.h"
#include "endpoint_test.h"
#include "file_cache_support.h"
#include "foundation/store/snapshot_store.h"
#include "outcome.h"
#include "archive/services/archive_file_service.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::archive;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// Tests how ArchiveFileService resolves the identity, shares and caches replies, and guards
// against a change of identity while waiting. A harness supplies a fake service and a signed-in
// account; each call builds a short-lived service object on that account and the shared request
// scope. The normal variant may ask the server, while the snapshots variant answers from what is
// already cached. Most checks therefore count requests or cache entries as well as looking at the
// reply.
const QString kPhone = QStringLiteral("13800000001");
const QString kToken = QStringLiteral("tok-1");
const QString kContext = QStringLiteral("org_member:3");

ServerReply filesReply() {
  return FakeReply::ok({{"files", Json::array({Json{{"id", 1}, {"name", "排污许可证.pdf"}}})}, {"total", 1}});
}

}  // namespace

class ArchiveFileServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_harness = std::make_unique<auth::Harness>();
    QVERIFY(m_harness->start());
    // The account has two contexts and signs in with the second, so std::nullopt in the tests
    // resolves to kContext. The list is kept because the switching test needs it again.
    m_contexts = Json::array({auth::contextJson(QStringLiteral("personal")),
                              auth::contextJson(kContext, QStringLiteral("3"), QStringLiteral("绿源"))});
    m_harness->signIn(kPhone, kToken, m_contexts[1]);
    QVERIFY(m_harness->auth->isIdentityContextReady());
  }
  // Pending requests are cancelled before the account and fake service go away. The scope is a
  // member and lives on through all tests, so it is reset for the next one.
  void cleanup() {
    m_scope.cancelAll();
    m_scope.reset();
    m_harness.reset();
  }

  void archiveFileSearchIsSharedAndCached() {
    // The delay keeps the first request open while the second call starts, which is what lets the
    // two share it.
    svc().on("GET", apiPath("file_spaces.php"), filesReply().withDelay(100ms));
    ArchiveApi::EnvironmentalArchiveSearch search;
    search.keyword = QStringLiteral(" 许可 ");
    search.offset = 50;
    // One call leaves the context out and the other names it. Both resolve to the same identity
    // and search, so they must end in a single request.
    const auto first = start(service().searchEnvironmentalArchive(std::nullopt, search));
    const auto second = start(service().searchEnvironmentalArchive(kContext, search));
    EXPECT_VALUE(first);
    EXPECT_VALUE(second);
    QCOMPARE(fileRequests(), 1);
    QCOMPARE(queryText(svc().lastRequest()),
             QStringLiteral("action=files&space=environmental_archive&contextId=%1&limit=50&offset=50&q=许可")
                 .arg(kContext));
    QCOMPARE(svc().lastRequest().header("authorization"), QByteArray("Bearer ") + kToken.toUtf8());

    // The snapshots variant finds the entry the shared request stored, under the same context and
    // search.
    const auto snapshot = run(snapshots().searchEnvironmentalArchive(kContext, search));
    EXPECT_VALUE(snapshot);
    QCOMPARE((*snapshot->value)["files"][0]["name"], Json("排污许可证.pdf"));
    // Another page is another entry.
    search.offset = 100;
    EXPECT_FAILURE(run(snapshots().searchEnvironmentalArchive(kContext, search)), "std::exception",
                   "FileMetadataCacheMiss");
  }

  void overviewAndWorkspaceSearchAlwaysAsk() {
    svc().on("GET", apiPath("file_spaces.php"), FakeReply::ok({{"summary", {{"openIssues", 2}}}}));
    EXPECT_VALUE(run(service().getEnvironmentalArchiveOverview(std::nullopt)));
    EXPECT_VALUE(run(service().getEnvironmentalArchiveOverview(kContext)));
    // The same overview asked for twice gives two requests, unlike the file search above.
    QCOMPARE(fileRequests(), 2);
    QCOMPARE(queryText(svc().lastRequest()), QStringLiteral("action=archive_overview&contextId=") + kContext);

    EXPECT_VALUE(run(service().searchArchiveWorkspace(kContext, QStringLiteral(" c2 "), QStringLiteral(" 废水 "),
                                                      QStringLiteral("entity:org:3:77"))));
    // The four-part scope entity:org:3:77 is reduced to its last part as entityId=77, and the
    // words and cursor are trimmed.
    QCOMPARE(queryText(svc().lastRequest()),
             QStringLiteral("action=archive_search&contextId=%1&limit=50&q=废水&entityId=77&cursor=c2").arg(kContext));
    QCOMPARE(service().metadataEntries(), 0);
  }

  void lateReplyOfAnotherIdentityIsRefused() {
    // The long delay leaves time to switch identity before the reply arrives.
    svc().on("GET", apiPath("file_spaces.php"), FakeReply::ok({{"summary", Json::object()}}).withDelay(300ms));
    m_harness->commitEverySwitch(m_contexts);
    const auto out = start(service().getEnvironmentalArchiveOverview(std::nullopt));
    // The request must have left under the old identity before the switch. Switching earlier would
    // let the call resolve to the new one, and nothing would be refused.
    QVERIFY(svc().waitForRequests(1));
    awaitTask(m_harness->auth->identity().switchIdentityContext(QStringLiteral("personal")));
    EXPECT_FAILURE(out, "ApiException", "身份已切换，请重新加载", 409);
  }

  void notReadyFailsBeforeSending() {
    // This harness is started but never signed in, so its account has no identity ready. The
    // request count below is read from its own fake service, not from the shared one.
    auth::Harness fresh;
    QVERIFY(fresh.start());
    const ArchiveFileService loading(files::FileService(*fresh.auth, m_scope));
    EXPECT_FAILURE(run(loading.searchArchiveWorkspace(std::nullopt)), "FileIdentityContextNotReadyException",
                   "当前身份正在加载，请稍候", 409);
    QCOMPARE(fresh.svc.requests().size(), 0);
  }

 private:
  struct Service : ArchiveFileService {
    Service(account::AuthProvider &account, net::RequestScope &scope, bool snapshotsOnly)
        : ArchiveFileService(snapshotsOnly ? files::FileService(account, scope).snapshots()
                                           : files::FileService(account, scope)),
          m_cache(&files::FileService(account, scope).metadata()) {}
    [[nodiscard]] int metadataEntries() const { return int(m_cache->entryCount()); }
    files::FileMetadataCache *m_cache;
  };
  [[nodiscard]] FakeService &svc() { return m_harness->svc; }
  // A new object is built on every call. The cache tests still work across calls because the
  // cached metadata outlives the single service object.
  [[nodiscard]] Service service() { return Service(*m_harness->auth, m_scope, false); }
  [[nodiscard]] Service snapshots() { return Service(*m_harness->auth, m_scope, true); }
  [[nodiscard]] int fileRequests() {
    int count = 0;
    // Adds 1 for each request whose path matches, so traffic to other endpoints, such as a switch
    // of identity, does not disturb the counts.
    for (const ServerRequest &request : svc().requests()) count += request.path.endsWith("file_spaces.php");
    return count;
  }

  std::unique_ptr<auth::Harness> m_harness;
  Json m_contexts;
  net::RequestScope m_scope;
};

VELTRO_TEST_MAIN(ArchiveFileServiceTest)
#include "archive_file_service_test.moc"
