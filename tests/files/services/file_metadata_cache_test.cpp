// The file metadata cache: shared reads, identity binding, clears during reads, time limits on an
// injected clock, projections, size bounds and eviction, and the snapshot across restarts.

#include "file_cache_support.h"
#include "foundation/async/clock.h"
#include "foundation/crypto/crypto.h"
#include "foundation/store/snapshot_store.h"
#include "outcome.h"
#include "api/api_exception.h"
#include "files/services/file_metadata_cache.h"
#include "test_main.h"

#include <QFile>
#include <qcoro/qcorotimer.h>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// The snapshot test searches the stored bytes for the token and the phone number, so both are
// strings that would not turn up there by chance.
const QString kToken = QStringLiteral("tok-secret-1");
const QString kContext = QStringLiteral("org_member:3");
const QString kPhone = QStringLiteral("13912345678");

// A loader that counts its calls and answers `reply` after `delay`.
FileMetadataCache::Loader countingLoader(std::shared_ptr<int> calls, Json reply, std::chrono::milliseconds delay = 20ms) {
  // The captures live in the closure and not in the coroutine frame, so the closure must outlive
  // the task it returns. The counter is shared because the test reads it after the loader has run.
  return [calls, reply, delay]() -> QCoro::Task<Json> {
    ++*calls;
    co_await QCoro::sleepFor(delay);
    co_return reply;
  };
}

// Pairs go in one by one in the order given, so two calls with the same pairs can build objects
// that differ in order alone.
Json params(std::initializer_list<std::pair<const char *, Json>> pairs) {
  Json out = Json::object();
  for (const auto &[key, value] : pairs) out[key] = value;
  return out;
}

// The id tells which loader answered. "secret" is a key the cache does not keep, so a full reply
// can be told from its stored projection.
Json page(int id) {
  return Json::object({{"files", Json::array({Json::object({{"id", id}, {"name", "a.pdf"}, {"secret", "x"}})})},
                       {"total", 1}});
}

}  // namespace

// Every cache here gets a probe over m_account, so a test changes the identity by writing to that
// struct. start() leaves a read in flight for steps that must happen during it; run() is used
// where only the result matters.
class FileMetadataCacheTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Snapshots lie on disk and outlive a test, so leftovers could fill the next cache. The account
  // is made anew because tests change it in place.
  void init() {
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_account = std::make_shared<FileMetadataCache::Account>(signedInAccount(kToken, kContext, kPhone));
  }

  void identicalReadsShareOneRequest() {
    FileMetadataCache cache(probeOf(m_account), options());
    auto calls = std::make_shared<int>(0);
    // Both reads name the same parameters in opposite order. The key sorts them, so the second
    // read joins the first, its own loader stays unused and both get page(1).
    const auto first = start(cache.read(QStringLiteral("cloud"), params({{"offset", 0}, {"contextId", "c"}}),
                                        countingLoader(calls, page(1))));
    const auto second = start(cache.read(QStringLiteral("cloud"), params({{"contextId", "c"}, {"offset", 0}}),
                                         countingLoader(calls, page(2))));
    // This has to come before the waits: once both reads have ended, the count is back at 0.
    QCOMPARE(cache.pendingCount(), 1);
    EXPECT_VALUE(first);
    EXPECT_VALUE(second);
    QCOMPARE(*calls, 1);
    QCOMPARE(*first->value, page(1));
    QCOMPARE(*second->value, page(1));
    QCOMPARE(cache.pendingCount(), 0);
    // Done reads are not shared: the next one asks again.
    EXPECT_VALUE(run(cache.read(QStringLiteral("cloud"), params({{"contextId", "c"}, {"offset", 0}}),
                                countingLoader(calls, page(3)))));
    QCOMPARE(*calls, 2);
  }

  // Shared waiters get the one reply tree, a plain read its own copy; once the read ended the cache
  // holds none of it, so the tree goes with its last holder.
  void sharedReadsHandOverOneTree() {
    FileMetadataCache cache(probeOf(m_account), options());
    auto calls = std::make_shared<int>(0);
    const Json key = params({{"contextId", "c"}});
    // A weak pointer watches the tree without keeping it alive, so it can show when the last real
    // holder has gone.
    std::weak_ptr<const Json> tree;
    {
      const auto first = start(cache.readShared(QStringLiteral("cloud"), key, countingLoader(calls, page(1))));
      // A plain read sits between two shared ones to show that both kinds join the same pending
      // request. One loader call serves the three, so page(2) and page(3) do not appear.
      const auto copy = start(cache.read(QStringLiteral("cloud"), key, countingLoader(calls, page(2))));
      const auto second = start(cache.readShared(QStringLiteral("cloud"), key, countingLoader(calls, page(3))));
      QCOMPARE(cache.pendingCount(), 1);
      EXPECT_VALUE(first);
      EXPECT_VALUE(copy);
      EXPECT_VALUE(second);
      QCOMPARE(*calls, 1);
      QVERIFY(*first->value && *second->value);
      QCOMPARE(first->value->get(), second->value->get());
      QCOMPARE(**first->value, page(1));
      QCOMPARE(*copy->value, page(1));
      // Equal content is not enough here: the address must differ too, or a caller changing its
      // copy would change the tree the shared waiters hold.
      QVERIFY(&*copy->value != first->value->get());
      tree = *first->value;
    }
    // The outcomes went with the block above, but the last reference may be released only when the
    // event loop runs again, so the check retries.
    QTRY_VERIFY(tree.expired());
    QCOMPARE(cache.pendingCount(), 0);
    // The stored projection is the cache's own.
    const std::optional<Json> stored = cache.peek(QStringLiteral("cloud"), key);
    QVERIFY(stored);
    // The entry was made from page(1), yet "secret" is gone: what stays is the projection, not a
    // reference to the reply.
    const Json &file = stored->at("files").at(0);
    QVERIFY(file.at("name") == "a.pdf");
    QVERIFY(!file.contains("secret"));
  }

  // A key is a JSON array with the kind of read first, then one [name, value] pair per parameter,
  // sorted by name: "trashed" is passed first but "contextId" leads. A null parameter stays in the
  // key, so it differs from one left out.
  void keyIsSortedAndCompact() {
    QCOMPARE(FileMetadataCache::cacheKey(QStringLiteral("folders"), params({{"trashed", false}, {"contextId", "c1"}})),
             QStringLiteral(R"(["folders",["contextId","c1"],["trashed",false]])"));
    QCOMPARE(FileMetadataCache::cacheKey(QStringLiteral("cloud"), params({{"cursor", nullptr}})),
             QStringLiteral(R"(["cloud",["cursor",null]])"));
  }

  // Four rows change one field of the account, the last clears the cache as a file change would.
  // Both ways must void the running read alike.
  void identitySwitchDuringReadFailsAndStoresNothing_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("identity context") << "context";
    QTest::newRow("token") << "token";
    QTest::newRow("permissions") << "permissions";
    QTest::newRow("signed out") << "signout";
    QTest::newRow("file change") << "clear";
  }
  void identitySwitchDuringReadFailsAndStoresNothing() {
    QFETCH(QString, change);
    FileMetadataCache cache(probeOf(m_account), options());
    auto calls = std::make_shared<int>(0);
    const quint64 before = cache.generation();
    // The read has to be in flight while the change is made below; the 50 ms delay leaves room for
    // that.
    const auto read = start(cache.read(QStringLiteral("cloud"), Json::object(), countingLoader(calls, page(1), 50ms)));
    if (change == u"context") m_account->contextId = QStringLiteral("personal");
    if (change == u"token") m_account->token = QStringLiteral("tok-2");
    if (change == u"permissions") m_account->permissions = Json::array({true, {}, {}, {}, {}});
    if (change == u"signout") m_account->authenticated = false;
    if (change == u"clear") {
      cache.clear();
    } else {
      // Writing to the account does not by itself tell the cache anything in this test, so the
      // change is reported by hand.
      cache._identityChanged();
    }
    EXPECT_FAILURE(read, "ApiException", "身份或资料已变化，请重新加载", 409);
    QCOMPARE(cache.entryCount(), 0);
    // One change moves the generation by exactly one, whichever of the two ways it came.
    QCOMPARE(cache.generation(), before + 1);
    QVERIFY(!cache.peek(QStringLiteral("cloud"), Json::object()));
  }

  void unauthorisedReadClearsTheCache_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("clears");
    QTest::newRow("401") << 401 << true;
    QTest::newRow("403") << 403 << true;
    QTest::newRow("500") << 500 << false;
  }
  void unauthorisedReadClearsTheCache() {
    QFETCH(int, code);
    QFETCH(bool, clears);
    FileMetadataCache cache(probeOf(m_account), options());
    // The stored entry belongs to another kind of read than the failing one, so its loss proves
    // that the whole cache was cleared and not just the key that failed.
    fillCache(cache, QStringLiteral("folders"));
    // The named lambda lives to the end of the test, which keeps the captured code valid after the
    // coroutine has been suspended.
    const auto failing = [code]() -> QCoro::Task<Json> {
      co_await QCoro::sleepFor(1ms);
      throw api::ApiException(QStringLiteral("拒绝"), code);
    };
    EXPECT_FAILURE(run(cache.read(QStringLiteral("cloud"), Json::object(), failing)), "ApiException", "拒绝", code);
    QCOMPARE(cache.entryCount(), clears ? 0 : 1);
    QCOMPARE(cache.pendingCount(), 0);
  }

  // Two kinds of read with different limits age on one fake clock, so no real time passes. At 121
  // s "cloud" is stale while "file_detail" stays.
  void timeLimits() {
    async::FakeClock clock;
    FileMetadataCache cache(probeOf(m_account), options(&clock));
    fillCache(cache, QStringLiteral("file_detail"), params({{"fileId", 1}}));
    fillCache(cache, QStringLiteral("cloud"));
    clock.advance(121s);
    QVERIFY(!cache.peek(QStringLiteral("cloud"), Json::object()));
    QCOMPARE(cache.entryCount(), 1);  // the stale entry is dropped from memory
    // The steps add up: the detail entry is now 23 h 2 min 1 s old and still served. After two
    // more hours it is 25 h 2 min 1 s old and gone, so its limit lies between.
    clock.advance(23h);
    QCOMPARE(cache.peek(QStringLiteral("file_detail"), params({{"fileId", 1}})), std::optional<Json>(Json::object({{"total", 1}})));
    clock.advance(2h);
    QVERIFY(!cache.peek(QStringLiteral("file_detail"), params({{"fileId", 1}})));

    fillCache(cache, QStringLiteral("cloud"));
    // The limit is inclusive: an entry exactly 120 s old is still served, while the one of 121 s
    // above was not.
    clock.advance(120s);
    QVERIFY(cache.peek(QStringLiteral("cloud"), Json::object()));
  }

  void nothingIsKeptWithoutABinding() {
    // An account whose context is not ready yields no binding. The read still runs, but nothing is
    // stored that could later be served to an unknown identity.
    m_account->contextReady = false;
    FileMetadataCache cache(probeOf(m_account), options());
    QVERIFY(!cache.binding());
    fillCache(cache);
    QCOMPARE(cache.entryCount(), 0);
    QVERIFY(!cache.peek(QStringLiteral("cloud"), Json::object()));
  }

  void projection() {
    // The values probe the rules one by one: "secret" is not an allowed key, "summary" is dropped
    // unless it is a map, the map under "id" loses its unknown key and becomes {}, and null is
    // kept as null.
    Json reply = json::parse(R"({"secret": 1, "total": 3, "summary": "not a map", "files": [], "id": {"a": 1},
                                 "name": null, "hasMore": true})");
    for (int i = 0; i < 130; ++i) reply["files"].push_back(Json::object({{"id", i}, {"token", "t"}}));
    reply["title"] = std::string(600, 'a');
    QString emoji;
    // An emoji outside the basic plane takes two UTF-16 units, so 300 of them make 600. The cut to
    // 512 leaves 256 whole ones.
    for (int i = 0; i < 300; ++i) emoji += QStringLiteral("😀");
    reply["displayName"] = json::str(emoji);
    const Json projected = FileMetadataCache::_project(reply);
    // The order is compared as well: kept keys stay where the reply had them, so "files" remains
    // second although it was filled later.
    QCOMPARE(QList<std::string>({"total", "files", "id", "name", "hasMore", "title", "displayName"}),
             [&] {
               QList<std::string> keys;
               for (auto it = projected.begin(); it != projected.end(); ++it) keys << it.key();
               return keys;
             }());
    QCOMPARE(projected["files"].size(), size_t(100));
    QCOMPARE(projected["files"][5], Json::object({{"id", 5}}));
    QCOMPARE(projected["id"], Json::object());
    QVERIFY(projected["name"].is_null());
    QCOMPARE(projected["title"].get<std::string>().size(), size_t(512));
    // Cut at 512 code units, not inside a surrogate pair.
    QCOMPARE(json::qstr(projected["displayName"].get<std::string>()).size(), 512);
    QVERIFY(FileMetadataCache::_project(Json::object({{"summary", Json::object({{"count", 2}})}})).contains("summary"));
  }

  void largeRepliesAreReturnedButNotKept() {
    FileMetadataCache cache(probeOf(m_account), options());
    Json reply = Json::object({{"files", Json::array()}});
    // 100 items of two 500-character strings stay within the list limit of 100 and the string
    // limit of 512, so the projection does not shrink them. The result, over 100,000 bytes, is
    // below the total bound, so it is refused by a bound on the single entry.
    for (int i = 0; i < 100; ++i) reply["files"].push_back(Json::object({{"name", std::string(500, 'x')}, {"title", std::string(500, 'y')}}));
    auto calls = std::make_shared<int>(0);
    const auto out = run(cache.read(QStringLiteral("cloud"), Json::object(), countingLoader(calls, reply, 1ms)));
    EXPECT_VALUE(out);
    QCOMPARE(*out->value, reply);
    QCOMPARE(cache.entryCount(), 0);
  }

  void evictionOrderAndBytes() {
    FileMetadataCache cache(probeOf(m_account), options());
    // 129 different offsets are one more than the cache holds, so the oldest, offset 0, goes and
    // offset 1 becomes first.
    for (int i = 0; i < 129; ++i) fillCache(cache, QStringLiteral("cloud"), params({{"offset", i}}));
    QCOMPARE(cache.entryCount(), 128);
    const QString first = FileMetadataCache::cacheKey(QStringLiteral("cloud"), params({{"offset", 0}}));
    const QString second = FileMetadataCache::cacheKey(QStringLiteral("cloud"), params({{"offset", 1}}));
    QVERIFY(!cache.keys().contains(first));
    QCOMPARE(cache.keys().first(), second);
    // Reading a key again moves it to the end, so the next eviction takes the one after it.
    fillCache(cache, QStringLiteral("cloud"), params({{"offset", 1}}));
    QCOMPARE(cache.keys().last(), second);
    fillCache(cache, QStringLiteral("cloud"), params({{"offset", 500}}));
    QVERIFY(cache.keys().contains(second));
    QVERIFY(!cache.keys().contains(FileMetadataCache::cacheKey(QStringLiteral("cloud"), params({{"offset", 2}}))));
    // The reported size must equal the length of the real JSON, or the byte bound would be applied
    // to a wrong figure. The round trip below shows that this JSON is valid and compact.
    QCOMPARE(cache.entriesByteSize(), cache.entriesJson().size());
    QCOMPARE(json::dumpCompact(json::parse(cache.entriesJson())), cache.entriesJson());

    // The byte bound: about 60 KiB entries, at most four fit within 261,120 bytes.
    FileMetadataCache big(probeOf(m_account), options());
    Json reply = Json::object({{"files", Json::array()}});
    for (int i = 0; i < 100; ++i) reply["files"].push_back(Json::object({{"name", std::string(590, 'n')}}));
    // Six entries go in and four stay, so offsets 0 and 1 are evicted and offset 2 comes first.
    for (int i = 0; i < 6; ++i) fillCache(big, QStringLiteral("cloud"), params({{"offset", i}}), reply);
    QCOMPARE(big.entryCount(), 4);
    QCOMPARE(big.keys().first(), FileMetadataCache::cacheKey(QStringLiteral("cloud"), params({{"offset", 2}})));
    QVERIFY(big.entriesByteSize() <= FileMetadataCache::kMaxTotalBytes);
    QCOMPARE(big.entriesByteSize(), big.entriesJson().size());
  }

  void snapshotSurvivesARestartOfTheSameIdentity() {
    async::FakeClock clock;
    {
      FileMetadataCache cache(probeOf(m_account), options(&clock));
      // Loading is awaited before the fill and writing before the cache goes, so the snapshot on
      // disk is complete when it is read below.
      awaitTask(cache.ready());
      fillCache(cache, QStringLiteral("folders"), params({{"contextId", json::str(kContext)}}));
      awaitTask(cache.persisted());
    }
    const store::SnapshotStore snapshots(QStringLiteral("file_metadata"));
    const QString path = snapshots.filePath(QString::fromLatin1(FileMetadataCache::kSnapshotKey));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Only the owner may read or write the file; group and others have no such rights.
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    // Neither the identity nor its plain digest is on disk.
    QVERIFY(!bytes.contains(kToken.toUtf8()));
    QVERIFY(!bytes.contains(kPhone.toUtf8()));
    // The binding is computed from the account as it was when the snapshot was written, so this
    // has to stay above the change of permissions.
    QVERIFY(!bytes.contains(FileMetadataCache::identityBinding(*m_account)->toUtf8()));

    clock.advance(60s);
    FileMetadataCache restarted(probeOf(m_account), options(&clock));
    awaitTask(restarted.ready());
    QCOMPARE(restarted.peek(QStringLiteral("folders"), params({{"contextId", json::str(kContext)}})),
             std::optional<Json>(Json::object({{"total", 1}})));

    // Token and context stay the same; different permissions alone make another identity. Its
    // cache starts empty and also removes the snapshot it cannot use.
    m_account->permissions = Json::array({false, {"member"}, {}, {}, {}});
    FileMetadataCache other(probeOf(m_account), options(&clock));
    awaitTask(other.ready());
    QCOMPARE(other.entryCount(), 0);
    QVERIFY(!snapshots.contains(QString::fromLatin1(FileMetadataCache::kSnapshotKey)));
  }

  void emptyCacheRemovesTheSnapshot() {
    FileMetadataCache cache(probeOf(m_account), options());
    fillCache(cache);
    // The first wait makes sure that a snapshot exists at all; without it the final check could
    // pass with nothing ever written.
    awaitTask(cache.persisted());
    const store::SnapshotStore snapshots(QStringLiteral("file_metadata"));
    QVERIFY(snapshots.contains(QString::fromLatin1(FileMetadataCache::kSnapshotKey)));
    cache.clear();
    awaitTask(cache.persisted());
    QVERIFY(!snapshots.contains(QString::fromLatin1(FileMetadataCache::kSnapshotKey)));
  }

  void unreadableSnapshotIsLeftAlone() {
    store::SnapshotStore snapshots(QStringLiteral("file_metadata"));
    // The broken text is written before the cache is built, so it is what loading finds. Unlike
    // the snapshot of another identity, it stays on disk.
    QVERIFY(snapshots.write(QString::fromLatin1(FileMetadataCache::kSnapshotKey), "{not json"));
    FileMetadataCache cache(probeOf(m_account), options());
    awaitTask(cache.ready());
    QCOMPARE(cache.entryCount(), 0);
    QVERIFY(snapshots.contains(QString::fromLatin1(FileMetadataCache::kSnapshotKey)));
  }

  void invalidateSessionClearsOnlyItsSession() {
    FileMetadataCache cache(probeOf(m_account), options());
    fillCache(cache);
    // The call is static and reaches live caches by session. A missing token or another context
    // matches nothing here; the entry goes only when token and context both fit.
    FileMetadataCache::invalidateSession(std::nullopt, kContext);
    FileMetadataCache::invalidateSession(kToken, QStringLiteral("personal"));
    QCOMPARE(cache.entryCount(), 1);
    FileMetadataCache::invalidateSession(kToken, kContext);
    QCOMPARE(cache.entryCount(), 0);
  }

 private:
  // The clock is passed as a raw pointer, so a test must declare its FakeClock before the cache
  // that uses it.
  static FileMetadataCache::Options options(async::Clock *clock = nullptr) {
    FileMetadataCache::Options options;
    options.clock = clock;
    return options;
  }

  // Shared with the probes handed to the caches, so a change made here is seen by a cache built
  // earlier.
  std::shared_ptr<FileMetadataCache::Account> m_account;
};

VELTRO_TEST_MAIN(FileMetadataCacheTest)
#include "file_metadata_cache_test.moc"
