// The stand-ins the account state drives until the file and member services arrive: the upload
// queue follows the account, presence binds only to member contexts, download transfers switch
// scope per phone and context, and a write empties the metadata caches of its session only.

#include "await_task.h"
#include "fake_service.h"
#include "foundation/async/clock.h"
#include "foundation/config/build_config.h"
#include "outcome.h"
#include "account/providers/auth_provider.h"
#include "files/providers/upload_provider.h"
#include "foundation/activity/activity_registry.h"
#include "files/services/download_transfer_service.h"
#include "files/services/file_metadata_cache.h"
#include "members/services/member_presence_service.h"
#include "file_cache_support.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;

// Drives the presence, upload, download and cache services with changing phones, contexts and
// tokens. Counters, scopes and signals show which changes count as a new session and which leave
// the state alone.
class StateHooksTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A binding needs org_member: followed by a positive number without leading zeros or trailing
  // text, and a token that is not empty.
  void presenceBindsOnlyMemberContexts_data() {
    QTest::addColumn<QString>("contextId");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("binds");
    QTest::newRow("member") << "org_member:12" << "t" << true;
    QTest::newRow("leading zero") << "org_member:012" << "t" << false;
    QTest::newRow("zero") << "org_member:0" << "t" << false;
    QTest::newRow("trailing text") << "org_member:12x" << "t" << false;
    QTest::newRow("unit context") << "org_unit:12" << "t" << false;
    QTest::newRow("personal") << "personal" << "t" << false;
    QTest::newRow("empty token") << "org_member:12" << "" << false;
  }
  void presenceBindsOnlyMemberContexts() {
    QFETCH(QString, contextId);
    QFETCH(QString, token);
    QFETCH(bool, binds);
    members::MemberPresenceService presence;
    // Starts from a valid binding, so a refused context must clear it and not merely fail to set
    // one. The spy is made afterwards and does not count this call.
    presence.bind(QStringLiteral("org_member:7"), QStringLiteral("old"));
    QSignalSpy spy(&presence, &members::MemberPresenceService::bindingChanged);
    presence.bind(contextId, token);
    QCOMPARE(presence.boundContextId().has_value(), binds);
    if (binds) QCOMPARE(*presence.boundContextId(), contextId);
    // Replacing the old binding and clearing it both signal once.
    QCOMPARE(spy.size(), 1);
    // The same binding again changes nothing.
    presence.bind(contextId, token);
    QCOMPARE(spy.size(), 1);
  }

  void uploadQueueFollowsTheAccount() {
    async::FakeClock clock;
    ActivityRegistry activity(clock);
    {
      // The inner block ends the provider's life before the registry's, so the last check can look
      // at the registry without it.
      files::UploadProvider uploads(account::AuthProvider::createApiService(std::nullopt), &activity);
      QVERIFY(activity.isRegistered(&uploads));
      QSignalSpy spy(&uploads, &files::UploadProvider::changed);

      uploads.updateAuthenticatedSession(account::AuthProvider::createApiService(QStringLiteral("t1")),
                                         QStringLiteral(" 13800000001 "), QStringLiteral("personal"));
      // The phone is trimmed, which is why the next update without blanks counts as the same
      // account.
      QCOMPARE(uploads.accountId(), QStringLiteral("13800000001"));
      QCOMPARE(uploads.activeContextId(), QStringLiteral("personal"));
      QCOMPARE(uploads.resetCount(), 1);
      // The wait succeeds only for a signal that comes after it starts, so the notification must
      // arrive later from the event loop. Account and context change together here, yet give one
      // signal.
      QVERIFY(spy.wait(1000));
      QCOMPARE(spy.size(), 1);

      // Same account, new context: no reset, one more notification.
      uploads.updateAuthenticatedSession(account::AuthProvider::createApiService(QStringLiteral("t1")),
                                         QStringLiteral("13800000001"), QStringLiteral("org_member:3"));
      QCOMPARE(uploads.resetCount(), 1);
      QVERIFY(spy.wait(1000));

      // Signed out: the previous account's queue is cleared and no context stays active.
      uploads.updateAuthenticatedSession(account::AuthProvider::createApiService(std::nullopt), std::nullopt,
                                         QStringLiteral("org_member:3"));
      // The missing phone counts as a change of account, and the context passed along with it is
      // ignored.
      QCOMPARE(uploads.resetCount(), 2);
      QVERIFY(uploads.activeContextId().isEmpty());
      QVERIFY(spy.wait(1000));
      QCOMPARE(spy.size(), 3);
    }
    // Once the provider is gone, it must leave no activity behind in the registry.
    QVERIFY(activity.isBusy() == false);
  }

  void downloadScopeFollowsPhoneAndContext() {
    files::DownloadTransferService transfers;
    awaitTask(transfers.updateSession(QStringLiteral("13800000001"), QStringLiteral("personal"), QStringLiteral("t1")));
    // Kept to compare with later: the test relies on the scope being equal or different, not on
    // its form.
    const auto scope = transfers.storageScope();
    QVERIFY(scope.has_value());
    QCOMPARE(transfers.sessionSwitchCount(), 1);

    // Only the token changed: the scope stays, nothing is switched.
    awaitTask(transfers.updateSession(QStringLiteral(" 13800000001 "), QStringLiteral("personal"), QStringLiteral("t2")));
    // The blanks around the phone are trimmed too; otherwise this call would count as a switch.
    QCOMPARE(transfers.sessionSwitchCount(), 1);
    QCOMPARE(transfers.token(), QStringLiteral("t2"));
    QCOMPARE(transfers.storageScope(), scope);

    awaitTask(transfers.updateSession(QStringLiteral("13800000001"), QStringLiteral("org_member:3"), QStringLiteral("t2")));
    // Phone and token are as before, so the new context alone causes the second switch and the new
    // scope.
    QCOMPARE(transfers.sessionSwitchCount(), 2);
    QVERIFY(transfers.storageScope() != scope);

    // A phone without a context has no scope at all, not one for the phone alone.
    QCOMPARE(files::DownloadTransferService::storageScopeFor(QStringLiteral("13800000001"), QString()), std::nullopt);
  }

  // The queue's requests end with it: an upload still waiting when it goes away is aborted.
  void uploadQueueRequestsEndWithIt() {
    FakeService service;
    QVERIFY(service.start());
    // The origin is overridden before the provider and its API service are made, so the request
    // goes to the local fake.
    BuildConfig::overrideOrigin(service.origin());
    // The reply is held back for good, so the request can end only by being aborted.
    service.on("GET", QStringLiteral("/service_app_3/api/file_spaces.php"), FakeReply::never());
    async::FakeClock clock;
    ActivityRegistry activity(clock);
    // Held by pointer so the test can destroy the provider while the request is open.
    auto uploads = std::make_unique<files::UploadProvider>(account::AuthProvider::createApiService(QStringLiteral("t1")),
                                                           &activity);
    const auto pending = start(uploads->filesApi().listCloudFolders(QStringLiteral("personal")));
    // Waits until the request has reached the service; otherwise the provider might go away before
    // anything was sent, and a different case would be tested.
    QVERIFY(service.waitForRequests(1));
    uploads.reset();
    EXPECT_FAILURE(pending, net::HttpFailure::Cancelled);
    // The override is static and would otherwise carry over into tests that run later in this
    // process.
    BuildConfig::clearOverrides();
  }

  // The two other caches each differ from the first in one part, the context or the token, so a
  // match on half of the pair would show up.
  void writesEmptyOnlyTheCachesOfTheirSession() {
    files::FileMetadataCache same(signedInAs(QStringLiteral("t1"), QStringLiteral("personal")));
    files::FileMetadataCache otherContext(signedInAs(QStringLiteral("t1"), QStringLiteral("org_member:3")));
    files::FileMetadataCache otherToken(signedInAs(QStringLiteral("t2"), QStringLiteral("personal")));
    for (files::FileMetadataCache *cache : {&same, &otherContext, &otherToken}) fillCache(*cache);

    // An empty token matches no session: the entry stays although the context fits.
    files::FileMetadataCache::invalidateSession(QString(), QStringLiteral("personal"));
    QCOMPARE(same.entryCount(), 1);

    files::FileMetadataCache::invalidateSession(QStringLiteral("t1"), QStringLiteral("personal"));
    QCOMPARE(same.entryCount(), 0);
    // The counter must read exactly 1 after the fill, the call without a token and the matching
    // call.
    QCOMPARE(same.generation(), quint64(1));
    QCOMPARE(otherContext.entryCount(), 1);
    QCOMPARE(otherToken.entryCount(), 1);
  }
};

VELTRO_TEST_MAIN(StateHooksTest)
#include "state_hooks_test.moc"
