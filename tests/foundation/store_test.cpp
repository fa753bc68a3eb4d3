// Preferences under the store's key prefix, snapshot files, and the local copies of unsent input
// (per account and identity, entries replaced and removed, damaged files read as outside input).

#include "foundation/crypto/crypto.h"
#include "foundation/store/preferences.h"
#include "foundation/store/snapshot_store.h"
#include "foundation/store/unsent_input_store.h"
#include "test_main.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using veltro::Json;
using veltro::store::Preferences;
using veltro::store::SnapshotStore;
namespace json = veltro::json;

namespace {

// These are the permission bits beyond the owner's. A file's permissions masked with this must
// leave nothing: mode 0644 would leave ReadGroup and ReadOther, mode 0600 leaves an empty set. The
// extra User bits that Qt may report lie outside the mask, so they cannot upset the comparison.
constexpr QFileDevice::Permissions kGroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                   QFileDevice::WriteOther | QFileDevice::ExeOther;

// The result is ten bytes longer than the size asked for, because the opening text is put in front
// of the fill. It is never closed, so it is not valid JSON, and a round trip works only if the
// store treats snapshots as plain bytes.
QByteArray bigSnapshot(char fill, qsizetype size) {
  QByteArray data(size, fill);
  data.prepend("{\"items\":[");
  return data;
}

}  // namespace

// Checks the stores by writing through their own interface and then looking at the same data from
// outside, through a separate QSettings or the files on disk. The tests share the application's
// default settings and one snapshot folder, so they depend on init() emptying both before every
// test function and data row. Areas opened inside a test are not covered by that and are emptied
// by the test itself.
class StoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();
  void preferencesUseThePrefix();
  void preferencesTypedValues();
  // Qt Test pairs this with the slot of the same name without "_data": it fills the table first,
  // then the test runs once per row. Renaming one of the two alone breaks the pairing.
  void preferencesTolerantReads_data();
  void preferencesTolerantReads();
  void preferencesKeysWithPrefix();
  void snapshotRoundTripUnderHashedName();
  void snapshotFilesAreOwnerOnly();
  void snapshotReplaceIsAtomic();
  void snapshotRemove();
  void unsentInputPerAccountAndIdentity();
  void unsentInputReaderRefusesDamage_data();
  void unsentInputReaderRefusesDamage();

 private:
  // Lives as long as the test object, so files would carry over from one test to the next without
  // the removal in init().
  SnapshotStore m_snapshots{QStringLiteral("test_snapshots")};
};

// A failed check here makes Qt Test skip the test function, so no test runs on leftovers. The
// clear() drops everything in the application's default settings, not just the prefixed keys.
void StoreTest::init() {
  QSettings().clear();
  QVERIFY(m_snapshots.removeAll());
}

// Also runs after a failed test. The result of removeAll() is not checked here, since init()
// repeats the removal and does check it.
void StoreTest::cleanup() {
  QSettings().clear();
  m_snapshots.removeAll();
}

void StoreTest::preferencesUseThePrefix() {
  auto &prefs = Preferences::instance();
  QCOMPARE(&prefs, &Preferences::instance());
  prefs.setText(QStringLiteral("last_phone"), QStringLiteral("张三 13800000000"));

  QSettings raw;
  // A second QSettings object sees the value without a sync(), because QSettings objects on the
  // same location share their data within a process.
  QCOMPARE(raw.value(QStringLiteral("veltro.enterprise.last_phone")).toString(), QStringLiteral("张三 13800000000"));
  QVERIFY(!raw.contains(QStringLiteral("last_phone")));
  QVERIFY(prefs.contains(QStringLiteral("last_phone")));
  QCOMPARE(prefs.text(QStringLiteral("last_phone")), QStringLiteral("张三 13800000000"));

  // A key written without the prefix by someone else is not ours.
  raw.setValue(QStringLiteral("foreign"), QStringLiteral("x"));
  raw.sync();
  QVERIFY(!prefs.contains(QStringLiteral("foreign")));

  prefs.remove(QStringLiteral("last_phone"));
  QVERIFY(!prefs.contains(QStringLiteral("last_phone")));
  // Looks past the Preferences interface: the stored key itself must be gone, not merely blanked.
  QVERIFY(!QSettings().contains(QStringLiteral("veltro.enterprise.last_phone")));
  QCOMPARE(prefs.text(QStringLiteral("last_phone"), QStringLiteral("fallback")), QStringLiteral("fallback"));
}

void StoreTest::preferencesTypedValues() {
  auto &prefs = Preferences::instance();
  const qint64 big = 1718000000123;  // milliseconds since the epoch do not fit an int
  prefs.setInteger(QStringLiteral("synced_at"), big);
  prefs.setBool(QStringLiteral("remember"), true);
  prefs.setBool(QStringLiteral("dark"), false);
  // The keys are inserted out of alphabetical order, so an object type or a store that sorted them
  // would show up in the text comparison below.
  Json value = Json::object();
  value["zeta"] = 1;
  value["alpha"] = 2.0;
  value["名称"] = "车间";
  prefs.setJson(QStringLiteral("filters"), value);

  QCOMPARE(prefs.integer(QStringLiteral("synced_at")), big);
  QCOMPARE(prefs.boolean(QStringLiteral("remember")), true);
  // The fallback is the opposite of the stored value, so false can only have come from the store.
  QCOMPARE(prefs.boolean(QStringLiteral("dark"), true), false);
  const auto read = prefs.json(QStringLiteral("filters"));
  QVERIFY(read);
  QCOMPARE(*read, value);
  // Key order and the fractional 2.0 survive: the value is kept as compact JSON text.
  QCOMPARE(prefs.text(QStringLiteral("filters")), QStringLiteral(R"({"zeta":1,"alpha":2.0,"名称":"车间"})"));

  // Missing keys give the fallbacks.
  QCOMPARE(prefs.integer(QStringLiteral("missing"), -5), -5);
  QCOMPARE(prefs.boolean(QStringLiteral("missing"), true), true);
  QVERIFY(!prefs.json(QStringLiteral("missing")));
}

// The integer column holds -1 where the text is no whole number, which is the fallback the test
// passes. The three readings are independent: "1.5" is valid JSON but is not cut down to 1, and
// "FALSE" is a flag although JSON accepts only lower case.
void StoreTest::preferencesTolerantReads_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<qint64>("integer");
  QTest::addColumn<int>("flag");  // -1: the fallback
  QTest::addColumn<bool>("isJson");
  // Blanks around the number are tolerated by the integer and JSON readings. As a flag 42 is
  // neither 0 nor 1, so the fallback is expected.
  QTest::newRow("number text") << " 42 " << qint64(42) << -1 << true;
  QTest::newRow("true") << "true" << qint64(-1) << 1 << true;
  QTest::newRow("zero") << "0" << qint64(0) << 0 << true;
  QTest::newRow("FALSE") << "FALSE" << qint64(-1) << 0 << false;
  QTest::newRow("words") << "abc" << qint64(-1) << -1 << false;
  QTest::newRow("fraction") << "1.5" << qint64(-1) << -1 << true;
  QTest::newRow("empty") << "" << qint64(-1) << -1 << false;
}

void StoreTest::preferencesTolerantReads() {
  QFETCH(QString, stored);
  QFETCH(qint64, integer);
  QFETCH(int, flag);
  QFETCH(bool, isJson);
  auto &prefs = Preferences::instance();
  prefs.setText(QStringLiteral("value"), stored);
  QCOMPARE(prefs.integer(QStringLiteral("value"), -1), integer);
  // A text that is no flag must give back whichever fallback is passed. Asking with both values
  // tells that apart from a fixed answer.
  if (flag < 0) {
    QCOMPARE(prefs.boolean(QStringLiteral("value"), true), true);
    QCOMPARE(prefs.boolean(QStringLiteral("value"), false), false);
  } else {
    // The fallback is always the opposite of the expected flag: for flag 0 it passes true and
    // expects false, for flag 1 it passes false and expects true. A read that wrongly fell back
    // therefore fails.
    QCOMPARE(prefs.boolean(QStringLiteral("value"), flag == 0), flag == 1);
  }
  QCOMPARE(prefs.json(QStringLiteral("value")).has_value(), isJson);
}

// The keys are written as b before a but expected in sorted order, and they come back without the
// store's own prefix.
void StoreTest::preferencesKeysWithPrefix() {
  auto &prefs = Preferences::instance();
  prefs.setText(QStringLiteral("draft.b"), QStringLiteral("2"));
  prefs.setText(QStringLiteral("draft.a"), QStringLiteral("1"));
  prefs.setText(QStringLiteral("drafts"), QStringLiteral("3"));
  prefs.setText(QStringLiteral("other"), QStringLiteral("4"));
  QSettings raw;
  raw.setValue(QStringLiteral("draft.c"), QStringLiteral("not ours"));
  raw.sync();

  // The dot is part of the match, so "drafts" is left out here and joins only for the shorter
  // prefix below.
  QCOMPARE(prefs.keysWithPrefix(QStringLiteral("draft.")), QStringList({"draft.a", "draft.b"}));
  QCOMPARE(prefs.keysWithPrefix(QStringLiteral("draft")), QStringList({"draft.a", "draft.b", "drafts"}));
  // An empty prefix lists all the store's keys. The count of four holds only because init()
  // cleared the settings, and "draft.c" is not in it since it was written without the store's
  // prefix.
  QCOMPARE(prefs.keysWithPrefix(QString()).size(), 4);
  QVERIFY(prefs.keysWithPrefix(QStringLiteral("none.")).isEmpty());
}

void StoreTest::snapshotRoundTripUnderHashedName() {
  // The NUL character separates the two parts of the identity. It has to survive into the hash, or
  // the expected file name below would not match.
  const QString identity = QStringLiteral("13812345678") + QChar(0) + QStringLiteral("ctx-1");
  const QByteArray data = bigSnapshot('a', 6 * 1024 * 1024);
  QVERIFY(!m_snapshots.contains(identity));
  QVERIFY(!m_snapshots.read(identity));
  QVERIFY(m_snapshots.write(identity, data));

  const QString expectedDir =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/test_snapshots");
  QCOMPARE(m_snapshots.directory(), expectedDir);
  const QString path = m_snapshots.filePath(identity);
  // The name is the SHA-256 of the identity's UTF-8 bytes in hex. Changing this derivation would
  // leave existing snapshots under names that are no longer looked up.
  QCOMPARE(path, expectedDir + u'/' + veltro::crypto::sha256Hex(identity.toUtf8()));
  QVERIFY(QFile::exists(path));
  QVERIFY(!path.contains(QStringLiteral("13812345678")));

  QVERIFY(m_snapshots.contains(identity));
  const auto read = m_snapshots.read(identity);
  QVERIFY(read);
  // The sizes are compared first, so a shortened read fails with both lengths: 6291466 bytes are
  // expected, 6 MiB plus the ten in front.
  QCOMPARE(read->size(), data.size());
  QVERIFY(*read == data);
  // Another identity is another file.
  QVERIFY(!m_snapshots.read(QStringLiteral("13812345678")));

  // An empty snapshot is a snapshot, not a missing one.
  QVERIFY(m_snapshots.write(QStringLiteral("empty"), QByteArray()));
  // A null and an empty QByteArray compare equal, so what this tells apart is a present value from
  // std::nullopt.
  QCOMPARE(m_snapshots.read(QStringLiteral("empty")), std::optional(QByteArray()));
}

void StoreTest::snapshotFilesAreOwnerOnly() {
#ifndef Q_OS_UNIX
  QSKIP("POSIX permissions only");
#else
  const QString identity = QStringLiteral("owner-only");
  // A file left readable by an older build gets tightened by the next write.
  QVERIFY(QDir().mkpath(m_snapshots.directory()));
  QFile old(m_snapshots.filePath(identity));
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  // Sets mode 0644 explicitly, so the starting point does not depend on the umask.
  QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                             QFileDevice::ReadOther));

  QVERIFY(m_snapshots.write(identity, QByteArray("new")));
  const auto permissions = QFile::permissions(m_snapshots.filePath(identity));
  QVERIFY(permissions.testFlag(QFileDevice::ReadOwner));
  QVERIFY(permissions.testFlag(QFileDevice::WriteOwner));
  QVERIFY(!permissions.testFlag(QFileDevice::ExeOwner));
  QCOMPARE(permissions & kGroupOrOther, QFileDevice::Permissions());

  // The other case: with no earlier file, the tight permissions must come from the creation
  // itself, whatever the umask allows.
  QVERIFY(m_snapshots.write(QStringLiteral("fresh"), QByteArray("x")));
  QCOMPARE(QFile::permissions(m_snapshots.filePath(QStringLiteral("fresh"))) & kGroupOrOther,
           QFileDevice::Permissions());
#endif
}

void StoreTest::snapshotReplaceIsAtomic() {
  const QString identity = QStringLiteral("atomic");
  // The two snapshots differ in fill and in length, so a mixture of both, or an old tail left
  // behind the new data, equals neither.
  const QByteArray first = bigSnapshot('1', 3 * 1024 * 1024);
  const QByteArray second = bigSnapshot('2', 2 * 1024 * 1024);
  QVERIFY(m_snapshots.write(identity, first));

  // A reader that opened the old snapshot keeps reading it whole: the new one arrives as a new
  // file renamed over the old name, never by rewriting the old file in place.
  QFile reader(m_snapshots.filePath(identity));
  QVERIFY(reader.open(QIODevice::ReadOnly));
#ifdef Q_OS_UNIX
  struct stat before {};
  // stat() goes by path, not by the open handle, so the second call reports whatever file then
  // bears the name.
  QCOMPARE(::stat(QFile::encodeName(reader.fileName()).constData(), &before), 0);
#endif
  QVERIFY(m_snapshots.write(identity, second));
  QVERIFY(reader.readAll() == first);
#ifdef Q_OS_UNIX
  struct stat after {};
  QCOMPARE(::stat(QFile::encodeName(reader.fileName()).constData(), &after), 0);
  // The inode numbers can be compared reliably because the reader is still open: it keeps the old
  // inode in use, so the new file cannot be given the same number.
  QVERIFY(before.st_ino != after.st_ino);
#endif
  QVERIFY(m_snapshots.read(identity) == second);
  // No temporary file is left beside it.
  QCOMPARE(QDir(m_snapshots.directory()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
}

void StoreTest::snapshotRemove() {
  QVERIFY(m_snapshots.write(QStringLiteral("a"), QByteArray("1")));
  QVERIFY(m_snapshots.write(QStringLiteral("b"), QByteArray("2")));
  QVERIFY(m_snapshots.remove(QStringLiteral("a")));
  QVERIFY(!m_snapshots.contains(QStringLiteral("a")));
  QVERIFY(m_snapshots.contains(QStringLiteral("b")));
  QVERIFY(m_snapshots.remove(QStringLiteral("a")));  // nothing left to remove is fine

  // Other areas are separate folders.
  SnapshotStore other(QStringLiteral("test_snapshots_other"));
  // The same identity is used in both areas with different contents, "2" and "3", so a shared
  // folder would show as a lost or wrong value.
  QVERIFY(other.write(QStringLiteral("b"), QByteArray("3")));
  QVERIFY(m_snapshots.removeAll());
  QVERIFY(!m_snapshots.contains(QStringLiteral("b")));
  QCOMPARE(other.read(QStringLiteral("b")), std::optional(QByteArray("3")));
  // This area is outside what init() and cleanup() empty.
  QVERIFY(other.removeAll());
}

void StoreTest::unsentInputPerAccountAndIdentity() {
  using veltro::store::UnsentInputStore;
  // Both objects are opened on the same area name. The second serves only to empty the folder,
  // before the test in case an earlier run stopped halfway, and again at the end.
  UnsentInputStore store(QStringLiteral("test_unsent"));
  SnapshotStore files(QStringLiteral("test_unsent"));
  QVERIFY(files.removeAll());
  const QString mine = UnsentInputStore::scopeOf(QStringLiteral("13800000000"), QStringLiteral("ctx-1"));
  const QString otherIdentity = UnsentInputStore::scopeOf(QStringLiteral("13800000000"), QStringLiteral("ctx-2"));
  // An account of blanks only yields an empty scope, and put() refuses an empty scope, so input
  // without an account is not stored.
  QVERIFY(UnsentInputStore::scopeOf(QStringLiteral(" "), QStringLiteral("ctx")).isEmpty());
  // Without a scope nothing is kept.
  QVERIFY(!store.put(QString(), QStringLiteral("record:e1"), Json{{"text", "a"}}));

  QVERIFY(store.put(mine, QStringLiteral("record:e1"), Json{{"text", "鼓风机"}}));
  QVERIFY(store.put(mine, QStringLiteral("case:new"), Json{{"title", "异味"}}));
  QVERIFY(store.put(mine, QStringLiteral("record:e1"), Json{{"text", "鼓风机，已加油"}}));
  // Three puts leave two entries, because the second one for "record:e1" replaced the first.
  QCOMPARE(store.entries(mine).size(), 2);
  QCOMPARE(json::textOf(store.find(mine, QStringLiteral("record:e1"))->content["text"]), QStringLiteral("鼓风机，已加油"));
  QVERIFY(!store.find(otherIdentity, QStringLiteral("record:e1")));
  // The file names neither the phone nor the context, and is the owner's only.
  const QString path = store.filePath(mine);
  QVERIFY(!path.contains(QStringLiteral("13800000000")) && !path.contains(QStringLiteral("ctx-1")));
#ifdef Q_OS_UNIX
  QCOMPARE(QFile::permissions(path) & kGroupOrOther, QFileDevice::Permissions());
#endif
  QVERIFY(store.remove(mine, QStringLiteral("record:e1")));
  QVERIFY(!store.find(mine, QStringLiteral("record:e1")));
  QVERIFY(store.remove(mine, QStringLiteral("case:new")));
  // The last entry gone takes the file with it.
  QVERIFY(!QFile::exists(path));
  QVERIFY(files.removeAll());
}

// Damage to the file as a whole refuses it, while damage to single entries costs only those
// entries.
void StoreTest::unsentInputReaderRefusesDamage_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<int>("entries");  // -1: not a local copy file
  QTest::newRow("empty") << QByteArray() << -1;
  QTest::newRow("not json") << QByteArray("{\"version\":1,") << -1;
  QTest::newRow("other version") << QByteArray(R"({"version":2,"entries":[]})") << -1;
  QTest::newRow("entries not a list") << QByteArray(R"({"version":1,"entries":{}})") << -1;
  QTest::newRow("good") << QByteArray(R"({"version":1,"entries":[{"key":"k","savedAt":"2026-03-02T02:00:00.000Z","content":{"a":1}}]})") << 1;
  QTest::newRow("bad entries skipped")
      << QByteArray(R"({"version":1,"entries":[1,{"key":"","savedAt":"2026-03-02T02:00:00Z","content":{}},)"
                    R"({"key":"k","savedAt":"yesterday","content":{}},{"key":"k","savedAt":"2026-03-02T02:00:00Z","content":[1]},)"
                    R"({"key":"a\u0001b","savedAt":"2026-03-02T02:00:00Z","content":{}},)"
                    R"({"key":"ok","savedAt":"2026-03-02T02:00:00Z","content":{}}]})")
      << 1;
  QTest::newRow("repeated key keeps the last")
      << QByteArray(R"({"version":1,"entries":[{"key":"k","savedAt":"2026-03-02T02:00:00Z","content":{"n":1}},)"
                    R"({"key":"k","savedAt":"2026-03-02T03:00:00Z","content":{"n":2}}]})")
      << 1;
}

void StoreTest::unsentInputReaderRefusesDamage() {
  QFETCH(QByteArray, bytes);
  QFETCH(int, entries);
  const auto parsed = veltro::store::parseUnsentInputFile(bytes);
  // A refused file is an empty optional, which differs from a readable file holding no entries.
  if (entries < 0) {
    QVERIFY(!parsed);
    return;
  }
  QVERIFY(parsed);
  QCOMPARE(parsed->size(), entries);
  // What is read writes back to the same entries.
  const auto again = veltro::store::parseUnsentInputFile(veltro::store::encodeUnsentInputFile(*parsed));
  QVERIFY(again);
  QCOMPARE(again->size(), parsed->size());
  for (qsizetype i = 0; i < parsed->size(); ++i) {
    QCOMPARE(again->at(i).key, parsed->at(i).key);
    QCOMPARE(again->at(i).savedAt, parsed->at(i).savedAt);
    QCOMPARE(again->at(i).content, parsed->at(i).content);
  }
  // The count alone cannot show which duplicate won. The later entry has n = 2, so 1 here would
  // mean the first was kept. Comparing with a QByteArray compares the tag's text, not its pointer.
  if (QTest::currentDataTag() == QByteArray("repeated key keeps the last")) QCOMPARE(parsed->at(0).content["n"], Json(2));
}

// The class with Q_OBJECT is defined in a .cpp file, so moc's output has to be included here,
// after the class definition.
VELTRO_TEST_MAIN(StoreTest)
#include "store_test.moc"
