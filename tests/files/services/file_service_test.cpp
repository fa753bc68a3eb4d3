// The file service against the fake service and a real account state: the identity guard, the
// session refresh, the cache on reads, clearing after changes and the snapshot-only service.

#include "auth_test_support.h"
#include "endpoint_test.h"
#include "file_cache_support.h"
#include "foundation/store/snapshot_store.h"
#include "outcome.h"
#include "files/services/file_service.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

const QString kPhone = QStringLiteral("13800000001");
const QString kToken = QStringLiteral("tok-1");
const QString kContext = QStringLiteral("org_member:3");

// The one folder has a name, a key that the cache keeps, so it can be checked in a fresh reply and
// in a cached one.
ServerReply foldersReply() {
  return FakeReply::ok({{"folders", Json::array({Json{{"id", 1}, {"name", "合同"}}})}});
}

}  // namespace

// service() builds a new FileService on each call, often a temporary that is gone while its read
// is still running. Reads and cache entries therefore must not depend on the service object; what
// the tests share is the account state and the request scope.
class FileServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_harness = std::make_unique<auth::Harness>();
    QVERIFY(m_harness->start());
    // The second context is the one signed in with, so kContext is current at the start of a test
    // and "personal" is there to switch to.
    m_contexts = Json::array({auth::contextJson(QStringLiteral("personal")),
                              auth::contextJson(kContext, QStringLiteral("3"), QStringLiteral("绿源"))});
    m_harness->signIn(kPhone, kToken, m_contexts[1]);
    QVERIFY(m_harness->auth->isIdentityContextReady());
    QCOMPARE(m_harness->auth->currentIdentityContextId(), std::optional<QString>(kContext));
  }
  void cleanup() {
    // Requests are cancelled before the harness goes, since they use its account state and its
    // fake service.
    m_scope.cancelAll();
    m_scope.reset();
    m_harness.reset();
  }

  void readsCarryTheCurrentIdentity() {
    svc().on("GET", apiPath("file_spaces.php"), foldersReply());
    const auto out = run(service().listCloudFolders());
    EXPECT_VALUE(out);
    const ServerRequest request = svc().lastRequest();
    // The caller passed no context; the service filled in the current one and took the token from
    // the account state.
    QCOMPARE(queryText(request), QStringLiteral("action=folders&contextId=") + kContext);
    QCOMPARE(request.header("authorization"), QByteArray("Bearer ") + kToken.toUtf8());
  }

  void identityLoadingFailsBeforeSending() {
    // A second harness that nobody signed in to has neither a context nor a session, so the two
    // guards can be seen one after the other: first 409 for the context, then 401 for the session.
    auth::Harness fresh;
    QVERIFY(fresh.start());
    FileService loading(*fresh.auth, m_scope);
    EXPECT_FAILURE(run(loading.listCloudFolders()), "FileIdentityContextNotReadyException", "当前身份正在加载，请稍候",
                   409);
    try {
      (void)loading._requireIdentityContextId();
      QFAIL("no identity context expected");
    } catch (const api::ApiException &error) {
      QCOMPARE(error.errorKey(), std::optional<QString>("FILE_IDENTITY_CONTEXT_NOT_READY"));
    }
    // An explicit context passes the check; not signed in, the call still stops before sending.
    EXPECT_FAILURE(run(loading.listCloudFolders(QStringLiteral(" personal "))), "AuthException", "用户未登录", 401);
    QCOMPARE(fresh.svc.requests().size(), 0);
  }

  void lateReplyOfAnotherIdentityIsRefused() {
    // The delay keeps the reply back until the switch has been committed.
    svc().on("GET", apiPath("file_spaces.php"), foldersReply().withDelay(300ms));
    m_harness->commitEverySwitch(m_contexts);
    const auto out = start(service().listCloudFolders());
    // The request must have left under the old identity before the switch starts; otherwise the
    // read would simply run under the new one.
    QVERIFY(svc().waitForRequests(1));
    awaitTask(m_harness->auth->identity().switchIdentityContext(QStringLiteral("personal")));
    QCOMPARE(m_harness->auth->currentIdentityContextId(), std::optional<QString>("personal"));
    EXPECT_FAILURE(out, "ApiException", "身份已切换，请重新加载", 409);
    QCOMPARE(service().metadata().entryCount(), 0);
  }

  void authFailureRefreshesOnceWithoutRetry() {
    svc().on("GET", apiPath("file_spaces.php"), FakeReply::json(401, {{"status", "error"}, {"message", "令牌失效"}}));
    const auto out = run(service().listCloudFolders());
    EXPECT_FAILURE(out, "AuthException");
    // The account state's refresh expires the session and answers false: no second request.
    int fileRequests = 0;
    // Only file requests are counted, because the refresh may send requests of its own. The
    // comparison adds 1 for a match and 0 otherwise.
    for (const ServerRequest &request : svc().requests()) fileRequests += request.path.endsWith("file_spaces.php");
    QCOMPARE(fileRequests, 1);
    QVERIFY(!m_harness->auth->hasUsableSession());
  }

  void identicalReadsShareOneRequestAndAreCached() {
    svc().on("GET", apiPath("file_spaces.php"), foldersReply().withDelay(100ms));
    const auto first = start(service().listCloudFolders());
    // The second read comes from another service object and names the context outright, while the
    // first takes the current one. Both resolve to the same key and so share one request.
    const auto second = start(FileService(*m_harness->auth, m_scope).listCloudFolders(kContext));
    EXPECT_VALUE(first);
    EXPECT_VALUE(second);
    QCOMPARE(svc().requests().size() - signInRequests(), 1);
    QCOMPARE(*first->value, *second->value);
    // The snapshot-only service answers from what the reads above stored.
    const auto snapshot = run(service().snapshots().listCloudFolders());
    EXPECT_VALUE(snapshot);
    QCOMPARE((*snapshot->value)["folders"][0]["name"], Json("合同"));
  }

  void failedChangeStillClearsTheCache() {
    svc().on("GET", apiPath("file_spaces.php"), foldersReply());
    EXPECT_VALUE(run(service().listCloudFolders()));
    QCOMPARE(service().metadata().entryCount(), 1);
    // The failure arrives as HTTP 200 with code 409 in the reply. The service clears the cache
    // even so, whereas the plain endpoint client keeps it after a failed write.
    svc().on("POST", apiPath("file_spaces.php"), FakeReply::error(200, QStringLiteral("名称重复"), 409));
    EXPECT_FAILURE(run(service().renameCloudFile(5, QStringLiteral("新名.pdf"))), "ApiException", "名称重复", 409);
    QCOMPARE(service().metadata().entryCount(), 0);
    QCOMPARE(requestJson(svc().lastRequest()),
             (Json{{"action", "rename_file"}, {"contextId", json::str(kContext)}, {"fileId", 5}, {"name", "新名.pdf"}}));
  }

  void changeDuringAReadVoidsIt() {
    svc().on("GET", apiPath("file_spaces.php"), foldersReply().withDelay(300ms));
    svc().on("POST", apiPath("file_spaces.php"), FakeReply::ok({{"id", 9}}));
    const auto listing = start(service().listCloudFolders());
    // The change finishes within the 300 ms for which the listing is held back. The listing then
    // fails, so a list from before the change is not taken for a current one.
    EXPECT_VALUE(run(service().createCloudFolder(QStringLiteral("新建"), 0)));
    EXPECT_FAILURE(listing, "ApiException", "身份或资料已变化，请重新加载", 409);
    // Parent 0 means the root and is left out of the body. The listing was sent earlier, so the
    // last request is the change.
    QCOMPARE(requestJson(svc().lastRequest()),
             (Json{{"action", "create_folder"}, {"contextId", json::str(kContext)}, {"name", "新建"}}));
  }

  void snapshotDetailKeepsOnlyAllowedKeys() {
    svc().on("GET", apiPath("get_file_detail.php"),
             FakeReply::ok({{"id", 12}, {"name", "许可证.pdf"}, {"type", "pdf"}, {"date", "2024-01-01"}, {"size", 30}}));
    // With nothing stored yet the snapshot service reports a miss and does not ask the server.
    EXPECT_FAILURE(run(service().snapshots().getFileDetail(12)), "std::exception", "FileMetadataCacheMiss");
    const auto fresh = run(service().getFileDetail(12));
    EXPECT_VALUE(fresh);
    QCOMPARE(fresh->value->type, std::optional<QString>("pdf"));
    const auto cached = run(service().snapshots().getFileDetail(12));
    EXPECT_VALUE(cached);
    QCOMPARE(cached->value->name, QStringLiteral("许可证.pdf"));
    QCOMPARE(cached->value->size, std::optional<qint64>(30));
    // The fresh detail had type and date, but the projection drops these keys, so a detail from
    // the cache comes without them.
    QVERIFY(!cached->value->type);
    QVERIFY(!cached->value->date);
  }

  void uploadReadsTheNewFile() {
    const PickedFile file = PickedFile::fromBytes(QStringLiteral("台账.xlsx"), "PK\x03\x04");
    svc().on("POST", apiPath("upload_file.php"), FakeReply::ok({{"newFile", {{"id", 41}, {"name", "台账.xlsx"}}}}));
    const auto uploaded = run(service().uploadFile(file));
    EXPECT_VALUE(uploaded);
    QCOMPARE(uploaded->value->id, std::optional<qint64>(41));

    svc().on("GET", apiPath("file_spaces.php"), foldersReply());
    // This puts an entry into the cache, so that the clearing checked at the end can be seen.
    EXPECT_VALUE(run(service().listCloudFolders()));
    // "newFile" is a string here and not a map, so no file can be read from it. The upload did
    // happen on the server, so the call fails but the cache is cleared all the same.
    svc().on("POST", apiPath("upload_file.php"), FakeReply::ok({{"newFile", "41"}}));
    EXPECT_FAILURE(run(service().uploadFile(file)), "ApiException", "上传成功，但服务器未返回有效的文件信息", 0);
    QCOMPARE(service().metadata().entryCount(), 0);
  }

 private:
  [[nodiscard]] FakeService &svc() { return m_harness->svc; }
  [[nodiscard]] FileService service() { return FileService(*m_harness->auth, m_scope); }
  // Counts the requests that went elsewhere than to the file spaces endpoint; the total less this
  // number gives the file requests.
  [[nodiscard]] qsizetype signInRequests() {
    qsizetype count = 0;
    for (const ServerRequest &request : svc().requests()) count += !request.path.contains("file_spaces.php");
    return count;
  }

  std::unique_ptr<auth::Harness> m_harness;
  // Index 0 is personal, index 1 the organisation. The same list is given to the harness to answer
  // switches.
  Json m_contexts;
  // Declared after the harness: its requests end before the account state goes.
  net::RequestScope m_scope;
};

VELTRO_TEST_MAIN(FileServiceTest)
#include "file_service_test.moc"
