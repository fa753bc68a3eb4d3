// The workbench cache of the enterprise work service against the fake service: one shared load,
// loads overtaken by writes, the persisted snapshot with its 7-day and 8 MiB rules (on a fake
// clock), invalidation, disposal and the pruning of other identities' snapshots.

#include "await_task.h"
#include "foundation/text/date_time.h"
#include "test_main.h"
#include "work_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// Opens the folder the service itself persists to, so a test can plant, read or check a snapshot
// file without going through the service. Each call makes a new store object; what the calls share
// is the folder on disk.
store::SnapshotStore snapshots() {
  return store::SnapshotStore(QString::fromLatin1(EnterpriseWorkService::kSnapshotFolder));
}

// Joins the text by hand instead of through the JSON library, so a test can pass a savedAt that is
// no date or a data value that is no object. The default data gives userId 7, which the tests look
// for to recognise a planted snapshot.
QByteArray snapshotText(const QString &savedAt, const QByteArray &data = R"({"actor":{"userId":7}})") {
  return R"({"savedAt":")" + savedAt.toUtf8() + R"(","data":)" + data + "}";
}

// Reads the file behind the service's back, so the result shows what was really persisted. Empty
// when no snapshot exists; after a load, await snapshotWritesSettled() first, or the file may not
// be written yet.
std::optional<Json> storedSnapshot(const EnterpriseWorkService &work) {
  const std::optional<QByteArray> text = snapshots().read(work.snapshotKey());
  if (!text) return std::nullopt;
  return json::parse(*text);
}

}  // namespace

// The tests script replies on the fake service, then drive the real work service. run() waits for
// a task to end, while start() leaves it under way so that a write, an invalidation or a disposal
// can be slipped in before the delayed reply arrives. Memory state is checked through
// cachedWorkbench(), disk state through snapshots().
class EnterpriseWorkbenchCacheTest : public QObject, public EndpointTest<EnterpriseWorkService> {
  Q_OBJECT

 private Q_SLOTS:
  // Snapshots are files and outlive a test, so they are cleared here as well as in cleanup(): a
  // run that ended early may have left some. The new clock undoes any advance made by the test
  // before.
  void init() {
    QVERIFY(startService());
    EnterpriseWorkService::removeAllSnapshots();
    m_clock = std::make_unique<async::FakeClock>();
  }
  void cleanup() {
    stopService();
    EnterpriseWorkService::removeAllSnapshots();
  }

  void callersDuringALoadShareIt() {
    // The delay keeps the first load open while the second call is made; with an immediate answer
    // the test could not tell a shared load from two separate ones.
    service().on("GET", kWorkPath, FakeReply::ok({{"actor", {{"userId", 7}}}}).withDelay(100ms));
    auto work = service_();
    const auto first = start(work->loadWorkbench());
    const auto second = start(work->loadWorkbench());
    EXPECT_VALUE(first);
    EXPECT_VALUE(second);
    QCOMPARE(service().requests().size(), 1);
    // sameObject asks for the same shared object, which is stricter than equal content: both
    // callers and the cache must hold one workbench.
    QVERIFY(first->value->sameObject(*second->value));
    QVERIFY(work->cachedWorkbench()->sameObject(*first->value));
    QCOMPARE(queryText(service().lastRequest()),
             QStringLiteral("action=workbench&contextId=org_member:9&enterpriseId=12"));
  }

  void aWriteDuringALoadRepeatsIt() {
    service().onSequence("GET", kWorkPath,
                         {FakeReply::ok({{"v", 1}}).withDelay(200ms), FakeReply::ok({{"v", 2}}).withDelay(50ms)});
    service().on("POST", kWorkPath, FakeReply::ok(Json::object()));
    auto work = service_();
    const auto load = start(work->loadWorkbench());
    // The GET must have reached the service before the write starts, otherwise the write would
    // come first and there would be no load to overtake.
    QVERIFY(service().waitForRequests(1));
    EXPECT_VALUE(run(work->saveAsset(Json::object())));
    EXPECT_VALUE(load);
    // The caller gets the repeat's answer, v 2. The first answer, v 1, was asked for before the
    // write and is dropped without the caller noticing.
    QCOMPARE(load->value->data(), (Json{{"v", 2}}));
    QCOMPARE(service().requestCount("GET", kWorkPath), 2);
    QVERIFY(work->cachedWorkbench()->sameObject(*load->value));
  }

  void aSecondWriteDuringTheRepeatFails() {
    service().on("GET", kWorkPath, FakeReply::ok({{"v", 1}}).withDelay(200ms));
    service().on("POST", kWorkPath, FakeReply::ok(Json::object()));
    auto work = service_();
    const auto load = start(work->loadWorkbench());
    QVERIFY(service().waitForRequests(1));
    EXPECT_VALUE(run(work->saveAsset(Json::object())));
    // Counts GETs alone because the POST is a request too. Once the second GET is in, the repeat
    // is under way and the next write overtakes it.
    QVERIFY(waitFor([&] { return service().requestCount("GET", kWorkPath) == 2; }, 5000));
    EXPECT_VALUE(run(work->saveAsset(Json::object())));
    // Both GETs are answered with success, so this 409 is raised by the work service itself: it
    // repeats a load once, then gives up and caches nothing.
    EXPECT_FAILURE(load, "EnterpriseWorkException", "资料正在更新，请稍后刷新", 409);
    QVERIFY(!work->cachedWorkbench());
  }

  void anInvalidatedLoadIsNotJoined() {
    service().on("GET", kWorkPath, FakeReply::ok({{"v", 1}}).withDelay(150ms));
    auto work = service_();
    const auto first = start(work->loadWorkbench());
    QVERIFY(service().waitForRequests(1));
    // Invalidation overtakes the load just as a write does, and also keeps later callers from
    // joining it. Three GETs would mean that the first load's repeat had gone out on its own.
    work->invalidateWorkbench();
    const auto second = start(work->loadWorkbench());
    EXPECT_VALUE(first);
    EXPECT_VALUE(second);
    // The first load's repeat joined the second one.
    QCOMPARE(service().requestCount("GET", kWorkPath), 2);
    QVERIFY(first->value->sameObject(*second->value));
  }

  void aReloadWithNothingNewKeepsTheObject() {
    service().on("GET", kWorkPath, FakeReply::ok({{"ratio", 2.0}, {"n", 1}}));
    auto work = service_();
    const auto first = run(work->loadWorkbench());
    EXPECT_VALUE(first);
    EXPECT_VALUE(run(work->snapshotWritesSettled()));
    // Taken before the clock moves, because the second load writes the same snapshot file again.
    const QString firstSavedAt = json::qstr(storedSnapshot(*work).value()["savedAt"].get<std::string>());
    m_clock->advance(std::chrono::hours(1));
    const auto second = run(work->loadWorkbench());
    EXPECT_VALUE(second);
    QVERIFY(second->value->sameObject(*first->value));
    EXPECT_VALUE(run(work->snapshotWritesSettled()));
    const Json stored = storedSnapshot(*work).value();
    const QString secondSavedAt = json::qstr(stored["savedAt"].get<std::string>());
    // The object in memory is kept, yet the snapshot is rewritten with the new time. An unchanged
    // workbench thus has its 7 days counted from the latest load, here 3600 s later.
    QCOMPARE(time::parseIsoLenient(firstSavedAt)->secsTo(*time::parseIsoLenient(secondSavedAt)), 3600);
    // Key order and the number form 2.0 must survive the round trip to disk.
    QCOMPARE(json::dumpCompact(stored["data"]), QByteArray(R"({"ratio":2.0,"n":1})"));

    // 1 and 1.0 are the same number but not the same content.
    service().on("GET", kWorkPath, FakeReply::ok({{"ratio", 2}, {"n", 1}}));
    const auto third = run(work->loadWorkbench());
    EXPECT_VALUE(third);
    QVERIFY(!third->value->sameObject(*first->value));
  }

  void restoreBySnapshotAge_data() {
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<bool>("restored");
    QTest::newRow("6 days") << qint64(6 * 86400) << true;
    // The limit is inclusive: 604800 s is still restored and 604801 s is not. A negative age puts
    // savedAt an hour ahead of the clock, which counts as fresh.
    QTest::newRow("exactly 7 days") << qint64(7 * 86400) << true;
    QTest::newRow("7 days and 1 s") << qint64(7 * 86400 + 1) << false;
    QTest::newRow("in the future") << qint64(-3600) << true;
  }
  void restoreBySnapshotAge() {
    QFETCH(qint64, ageSeconds);
    QFETCH(bool, restored);
    auto work = service_();
    // Counted back from the fake clock, the one the service is given, so the one-second boundary
    // does not depend on how long the test takes.
    const QString savedAt = time::toIsoLocal(m_clock->nowUtc().addSecs(-ageSeconds).toLocalTime());
    QVERIFY(snapshots().write(work->snapshotKey(), snapshotText(savedAt)));
    const auto out = run(work->restoreCachedWorkbench());
    EXPECT_VALUE(out);
    QCOMPARE(out->value->has_value(), restored);
    // A snapshot that is too old is deleted by the restore, not just passed over.
    QCOMPARE(snapshots().contains(work->snapshotKey()), restored);
    if (restored) {
      QCOMPARE(out->value->value().userId(), 7);
      QVERIFY(work->cachedWorkbench()->sameObject(**out->value));
    }
    QCOMPARE(service().requests().size(), 0);
  }

  void unusableSnapshots_data() {
    QTest::addColumn<QByteArray>("text");
    // Text without a usable savedAt is deleted like an expired snapshot, while text of the wrong
    // shape is ignored and left in place. In both cases the restore succeeds with an empty result
    // instead of failing.
    QTest::addColumn<bool>("kept");
    QTest::newRow("savedAt not a date") << snapshotText(QStringLiteral("yesterday")) << false;
    QTest::newRow("savedAt missing") << QByteArray(R"({"data":{}})") << false;
    QTest::newRow("not json") << QByteArray("{\"savedAt\":") << true;
    QTest::newRow("not an object") << QByteArray("[1]") << true;
    QTest::newRow("data a list") << snapshotText(QStringLiteral("2024-06-01T08:00:00Z"), "[]") << true;
  }
  void unusableSnapshots() {
    QFETCH(QByteArray, text);
    QFETCH(bool, kept);
    auto work = service_();
    QVERIFY(snapshots().write(work->snapshotKey(), text));
    const auto out = run(work->restoreCachedWorkbench());
    EXPECT_VALUE(out);
    QVERIFY(!out->value->has_value());
    QCOMPARE(snapshots().contains(work->snapshotKey()), kept);
  }

  void snapshotsBelongToTheirIdentity() {
    service().on("GET", kWorkPath, FakeReply::ok({{"actor", {{"userId", 7}}}}));
    auto first = service_();
    EXPECT_VALUE(run(first->loadWorkbench()));
    EXPECT_VALUE(run(first->snapshotWritesSettled()));
    QVERIFY(snapshots().contains(first->snapshotKey()));
    QVERIFY(first->snapshotKey().startsWith(u"enterprise_workbench_v1_"));
    // The prefix has 24 characters and the part that tells identities apart has 64.
    QCOMPARE(first->snapshotKey().size(), 24 + 64);

    auto sameAgain = service_();
    QCOMPARE(sameAgain->snapshotKey(), first->snapshotKey());
    const auto restored = run(sameAgain->restoreCachedWorkbench());
    EXPECT_VALUE(restored);
    QVERIFY(restored->value->has_value());

    // The token is part of the identity: with the same member and enterprise but another token,
    // the key differs and the first session's snapshot is not found.
    auto otherToken = service_(QStringLiteral("tok-2"));
    QVERIFY(otherToken->snapshotKey() != first->snapshotKey());
    const auto none = run(otherToken->restoreCachedWorkbench());
    EXPECT_VALUE(none);
    QVERIFY(!none->value->has_value());
  }

  void theSnapshotSizeLimit_data() {
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("written");
    QTest::newRow("8388608 bytes") << 0 << true;
    QTest::newRow("8388609 bytes") << 1 << false;
  }
  void theSnapshotSizeLimit() {
    QFETCH(int, extra);
    QFETCH(bool, written);
    auto work = service_();
    // An older, valid snapshot is planted first, so the oversized case can show that it is removed
    // and not merely left unreplaced.
    QVERIFY(snapshots().write(work->snapshotKey(), snapshotText(time::toIsoLocal(m_clock->nowUtc().toLocalTime()))));
    // The limit applies to the whole file, so the padding is what remains after the wrapper: 30
    // fixed characters plus the timestamp. A timestamp of 25 characters would leave 8388608 - 55 =
    // 8388553. The clock must stand still from here to the load, so that the service writes a
    // timestamp of this length.
    const int savedAtLength = int(time::toIsoLocal(m_clock->nowUtc().toLocalTime()).size());
    // {"savedAt":"…","data":{"p":"…"}}
    const int padding = int(EnterpriseWorkService::kMaxSnapshotBytes) - (12 + savedAtLength + 9 + 6 + 2 + 1) + extra;
    service().on("GET", kWorkPath, FakeReply::ok({{"p", std::string(size_t(padding), 'x')}}));
    const auto out = run(work->loadWorkbench());
    EXPECT_VALUE(out);
    // Being too large for the disk does not fail the load or keep the workbench out of memory.
    QVERIFY(work->cachedWorkbench());
    EXPECT_VALUE(run(work->snapshotWritesSettled()));
    const std::optional<QByteArray> stored = snapshots().read(work->snapshotKey());
    if (written) {
      QCOMPARE(stored.value().size(), qsizetype(EnterpriseWorkService::kMaxSnapshotBytes));
    } else {
      // The older snapshot would show a workbench older than the one in memory: it goes too.
      QVERIFY(!stored);
    }
  }

  void invalidationRemovesTheSnapshot() {
    service().on("GET", kWorkPath, FakeReply::ok({{"actor", {{"userId", 7}}}}));
    auto work = service_();
    EXPECT_VALUE(run(work->loadWorkbench()));
    // Called without awaiting snapshotWritesSettled(), so a write still pending from the load must
    // not bring the snapshot back either.
    work->invalidateWorkbench();
    QVERIFY(!work->cachedWorkbench());
    const auto out = run(work->restoreCachedWorkbench());
    EXPECT_VALUE(out);
    QVERIFY(!out->value->has_value());
    QVERIFY(!snapshots().contains(work->snapshotKey()));
  }

  void aLoadedWorkbenchWinsOverTheSnapshot() {
    // The user ids differ on purpose, 8 from the service and 7 in the planted snapshot, so the
    // result tells which source won.
    service().on("GET", kWorkPath, FakeReply::ok({{"actor", {{"userId", 8}}}}));
    auto work = service_();
    QVERIFY(snapshots().write(work->snapshotKey(), snapshotText(time::toIsoLocal(m_clock->nowUtc().toLocalTime()))));
    const auto loaded = run(work->loadWorkbench());
    EXPECT_VALUE(loaded);
    const auto restored = run(work->restoreCachedWorkbench());
    EXPECT_VALUE(restored);
    QCOMPARE(restored->value->value().userId(), 8);
  }

  void disposal() {
    service().on("GET", kWorkPath, FakeReply::ok({{"actor", {{"userId", 7}}}}).withDelay(100ms));
    // Declared before the work service and therefore destroyed after it, since the options hold
    // only a pointer to it.
    net::RequestScope lent;
    EnterpriseWorkService::Options options;
    options.client = &lent;
    options.clock = m_clock.get();
    auto work = makeWorkService(options);
    QVERIFY(snapshots().write(work->snapshotKey(), snapshotText(time::toIsoLocal(m_clock->nowUtc().toLocalTime()))));
    const auto load = start(work->loadWorkbench());
    QVERIFY(service().waitForRequests(1));
    work->dispose();
    // A load under way still answers its callers but stores nothing.
    EXPECT_VALUE(load);
    QCOMPARE(load->value->userId(), 7);
    QVERIFY(!work->cachedWorkbench());
    const auto restored = start(work->restoreCachedWorkbench());
    // Checked before anything waits: after disposal the restore ends within the call itself, with
    // an empty result.
    QVERIFY(restored->done);  // at once
    QVERIFY(!restored->value->has_value());
    // Disposal leaves the snapshot for the next session of this identity.
    QVERIFY(snapshots().contains(work->snapshotKey()));
    EXPECT_FAILURE(run(work->loadWorkbench()), net::HttpFailure::Cancelled);
  }

  void aRefusalAfterTheServiceIsGoneStillDropsTheSnapshot() {
    service().on("GET", kWorkPath, FakeReply::error(403, QStringLiteral("无权限"), 403).withDelay(100ms));
    net::RequestScope lent;
    EnterpriseWorkService::Options options;
    options.client = &lent;
    auto work = makeWorkService(options);
    QVERIFY(snapshots().write(work->snapshotKey(), snapshotText(QStringLiteral("2024-06-01T08:00:00Z"))));
    // Copied now because the service that could name the key is destroyed before the check.
    const QString key = work->snapshotKey();
    // A read other than the workbench's: a 403 on it drops the workbench snapshot too, even though
    // the reply arrives after the service object is gone.
    const auto load = start(work->loadSpecialWorks());
    QVERIFY(service().waitForRequests(1));
    work.reset();
    EXPECT_FAILURE(load, "EnterpriseWorkException", "无权限", 403);
    QVERIFY(!snapshots().contains(key));
  }

  void pruning() {
    auto work = service_();
    const QByteArray text = snapshotText(QStringLiteral("2024-06-01T08:00:00Z"));
    QVERIFY(snapshots().write(work->snapshotKey(), text));
    QVERIFY(snapshots().write(QStringLiteral("enterprise_workbench_v1_other"), text));
    QVERIFY(snapshots().write(QStringLiteral("enterprise_workbench_v1_old"), text));
    // All three files carry the same savedAt, so only the modification time can set this one
    // apart: pruning by age goes by the file's time, not its content. Qt needs the file open to
    // change that time.
    QFile old(snapshots().filePath(QStringLiteral("enterprise_workbench_v1_old")));
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(QDateTime::currentDateTimeUtc().addDays(-8), QFileDevice::FileModificationTime));
    old.close();

    // The system clock is used here, not the fake one, because the file times come from the
    // system.
    EnterpriseWorkService::pruneExpiredSnapshots(QDateTime::currentDateTimeUtc());
    QVERIFY(!snapshots().contains(QStringLiteral("enterprise_workbench_v1_old")));
    QVERIFY(snapshots().contains(QStringLiteral("enterprise_workbench_v1_other")));

    // Age plays no part here: the other identity's file is new and still goes, while this
    // service's own stays.
    work->pruneOtherSnapshots();
    QVERIFY(!snapshots().contains(QStringLiteral("enterprise_workbench_v1_other")));
    QVERIFY(snapshots().contains(work->snapshotKey()));
    // The snapshot must not be readable by the group or by others, so masking with those two bits
    // has to leave nothing.
    QCOMPARE(QFileInfo(snapshots().filePath(work->snapshotKey())).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());

    EnterpriseWorkService::removeAllSnapshots();
    QVERIFY(!snapshots().contains(work->snapshotKey()));
  }

 private:
  // Hands the service a plain pointer to the fake clock, so the service must be gone before init()
  // replaces the clock; the tests see to that by keeping it in a local variable.
  std::unique_ptr<EnterpriseWorkService> service_(QString token = kTestToken) {
    EnterpriseWorkService::Options options;
    options.clock = m_clock.get();
    return makeWorkService(std::move(options), std::move(token));
  }

  std::unique_ptr<async::FakeClock> m_clock;
};

VELTRO_TEST_MAIN(EnterpriseWorkbenchCacheTest)
#include "enterprise_workbench_cache_test.moc"
