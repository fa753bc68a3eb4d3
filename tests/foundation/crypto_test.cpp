// Digests, HMAC, secure random values and UUIDs.

#include "await_task.h"
#include "foundation/crypto/crypto.h"
#include "foundation/crypto/uuid.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace crypto = veltro::crypto;
namespace uuid = veltro::uuid;

namespace {

// Checks the digest, HMAC, random and UUID functions against fixed vectors, patterns and one
// another. Qt Test calls a slot once for each row that its _data partner adds, and QFETCH reads
// the columns of that row by name. The file digests are coroutines: startTask starts one and
// returns a shared result, which the test polls while the event loop moves the work on. Those
// tests write their input into one temporary folder, and compare the answer with the in-memory
// digest that the known vectors cover.
QByteArray pseudoRandomBytes(qsizetype size, quint32 seed) {
  // Leaving the bytes uninitialised is fine because the loop below writes all of them.
  QByteArray bytes(size, Qt::Uninitialized);
  // The same seed gives the same bytes on each run, so a failing digest can be reproduced.
  QRandomGenerator generator(seed);
  // The upper bound is exclusive: the values are 0 to 255.
  for (char &c : bytes) c = char(generator.bounded(256));
  return bytes;
}

}  // namespace

class CryptoTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sha256KnownVectors_data();
  void sha256KnownVectors();
  void sha256FileMatchesBytes_data();
  void sha256FileMatchesBytes();
  void sha256FileYieldsBetweenFragments();
  void sha256FileFailures_data();
  void sha256FileFailures();
  void hmacRfc4231_data();
  void hmacRfc4231();
  void secureRandom();
  void uuidV4FormatAndUniqueness();
  void uuidV5Vectors_data();
  void uuidV5Vectors();

 private:
  // Removed with the test object. The tests share it, so they use different file names.
  QTemporaryDir m_dir;
};

void CryptoTest::sha256KnownVectors_data() {
  QTest::addColumn<QByteArray>("data");
  QTest::addColumn<QString>("hex");
  QTest::newRow("empty") << QByteArray() << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  QTest::newRow("abc") << QByteArray("abc") << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // 56 bytes: the padding byte and the 8-byte length no longer fit into the 64-byte block, so a
  // second block is needed.
  QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                              << "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
  // Exactly 15625 blocks of 64 bytes, so the padding fills a block of its own.
  QTest::newRow("a million a") << QByteArray(1000000, 'a')
                               << "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
}

void CryptoTest::sha256KnownVectors() {
  QFETCH(QByteArray, data);
  QFETCH(QString, hex);
  QCOMPARE(crypto::sha256Hex(data), hex);
  QCOMPARE(crypto::sha256(data).toHex(), hex.toLatin1());
  // Fed in uneven fragments, and again after a result (which starts it over).
  crypto::Sha256 hash;
  // The second round reuses the object and fails if result() leaves anything of the first message
  // behind.
  for (int round = 0; round < 2; ++round) {
    qsizetype at = 0;
    // Fragments of 1, 4, 13, 40, 121 and so on: the first four end at byte 58, so the fifth
    // crosses a block boundary. With empty data nothing is added and result() is asked at once.
    for (qsizetype fragment = 1; at < data.size(); fragment = fragment * 3 + 1) {
      const qsizetype take = std::min(fragment, data.size() - at);
      hash.addData(QByteArrayView(data).sliced(at, take));
      at += take;
    }
    QCOMPARE(hash.result().toHex(), hex.toLatin1());
  }
}

void CryptoTest::sha256FileMatchesBytes_data() {
  // The row values need the exact column type, hence the qsizetype casts below.
  QTest::addColumn<qsizetype>("size");
  QTest::newRow("empty") << qsizetype(0);
  QTest::newRow("one byte") << qsizetype(1);
  QTest::newRow("exactly one fragment") << qsizetype(1024 * 1024);
  // 3150049 bytes, so the last read is shorter than the others.
  QTest::newRow("several fragments and a tail") << qsizetype(3 * 1024 * 1024 + 4321);
}

void CryptoTest::sha256FileMatchesBytes() {
  QFETCH(qsizetype, size);
  // The seed follows the size, so the rows do not share their leading bytes.
  const QByteArray bytes = pseudoRandomBytes(size, quint32(size) + 7);
  const QString path = m_dir.filePath(QStringLiteral("digest-%1.bin").arg(size));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), size);
  // Closing flushes the buffer; the digest opens the path by itself and could otherwise see a
  // short file.
  file.close();

  const auto out = veltro::test::startTask(crypto::sha256FileHex(path));
  // The macro runs the event loop while it waits, which lets the coroutine continue.
  QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
  QVERIFY(!out->error);
  // A missing value becomes an empty string and fails the comparison with a readable message.
  QCOMPARE(out->value.value_or(QString()), crypto::sha256Hex(bytes));
}

void CryptoTest::sha256FileYieldsBetweenFragments() {
  // 4 MiB and one byte: the fifth fragment holds a single byte.
  const QByteArray bytes = pseudoRandomBytes(4 * 1024 * 1024 + 1, 42);
  const QString path = m_dir.filePath(QStringLiteral("yield.bin"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();

  int ticks = 0;
  QTimer ticker;
  // An interval of zero fires once per pass of the event loop, so ticks counts the passes made
  // while the digest runs.
  ticker.setInterval(0);
  connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
  ticker.start();

  const auto out = veltro::test::startTask(crypto::sha256FileHex(path));
  // The digest of five fragments cannot be done before the event loop has run.
  QVERIFY(!out->done);
  QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
  QVERIFY(!out->error);
  QCOMPARE(out->value.value_or(QString()), crypto::sha256Hex(bytes));
  // Other work ran between the fragments.
  QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
}

void CryptoTest::sha256FileFailures_data() {
  QTest::addColumn<QString>("path");
  QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("does-not-exist.bin"));
  // This path exists but is a directory, so an existence check alone would not catch it.
  QTest::newRow("folder") << m_dir.path();
}

void CryptoTest::sha256FileFailures() {
  QFETCH(QString, path);
  const auto out = veltro::test::startTask(crypto::sha256FileHex(path));
  QTRY_VERIFY_WITH_TIMEOUT(out->done, 5000);
  // The exception is kept in the result, not thrown here; rethrowing it below is how its type can
  // be examined.
  QVERIFY(out->error);
  try {
    std::rethrow_exception(out->error);
  } catch (const crypto::FileDigestError &e) {
    // The message has to name the path, so that a user can tell which file failed.
    QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
  } catch (...) {
    QFAIL("not a FileDigestError");
  }
}

void CryptoTest::hmacRfc4231_data() {
  QTest::addColumn<QByteArray>("key");
  QTest::addColumn<QByteArray>("data");
  QTest::addColumn<QString>("hex");
  // A key shorter than the 64-byte block is padded with zeros.
  QTest::newRow("case 2: short key") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                                     << "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
  // 131 bytes exceed the 64-byte block, so HMAC uses the digest of the key in its place.
  QTest::newRow("case 6: key longer than a block")
      << QByteArray(131, '\xaa') << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
      << "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54";
}

void CryptoTest::hmacRfc4231() {
  QFETCH(QByteArray, key);
  QFETCH(QByteArray, data);
  QFETCH(QString, hex);
  QCOMPARE(crypto::hmacSha256Hex(key, data), hex);
  QCOMPARE(crypto::hmacSha256(key, data), QByteArray::fromHex(hex.toLatin1()));
}

void CryptoTest::secureRandom() {
  // Size 0 is a valid request and gives an empty array.
  for (const qsizetype size : {0, 1, 5, 32}) QCOMPARE(crypto::secureRandomBytes(size).size(), size);
  QVERIFY(crypto::secureRandomBytes(32) != crypto::secureRandomBytes(32));

  // 16 random bytes make 32 lower-case digits.
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
  const QString a = crypto::randomHex(16);
  QVERIFY2(hex.match(a).hasMatch(), qPrintable(a));
  QVERIFY(a != crypto::randomHex(16));
}

void CryptoTest::uuidV4FormatAndUniqueness() {
  // The 4 is the version digit. The variant bits are 10, which leaves 8, 9, a or b as the first
  // digit of the fourth group.
  static const QRegularExpression dashed(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  static const QRegularExpression compact(QStringLiteral("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$"));
  QSet<QString> seen;
  for (int i = 0; i < 1000; ++i) {
    const QString a = uuid::uuidV4();
    const QString b = uuid::uuidV4Compact();
    QVERIFY2(dashed.match(a).hasMatch(), qPrintable(a));
    QVERIFY2(compact.match(b).hasMatch(), qPrintable(b));
    seen.insert(a);
    seen.insert(b);
  }
  // 1000 rounds with two values each; a single repeated value would make the set smaller.
  QCOMPARE(seen.size(), 2000);
}

void CryptoTest::uuidV5Vectors_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("expected");
  // Expected values from python3: uuid.uuid5(uuid.NAMESPACE_URL, name).
  QTest::newRow("example url") << "http://www.example.com/" << "fcde3c85-2270-590f-9e7c-ee003d65e0e2";
  QTest::newRow("workflow key") << "veltro-workflow:card-1" << "3f1c05ed-6701-5d85-8b52-6934f7287935";
  QTest::newRow("non-ASCII name is hashed as UTF-8") << QStringLiteral("车间排放记录")
                                                    << "ee6b5543-a5ac-5dad-90ce-5f615ce56c37";
  // A null name counts as an empty one: the result is the hash of the namespace alone.
  QTest::newRow("empty name") << QString() << "1b4db7eb-4057-5ddf-91e0-36dec72071f5";
}

void CryptoTest::uuidV5Vectors() {
  QFETCH(QString, name);
  QFETCH(QString, expected);
  QCOMPARE(uuid::uuidV5Url(name), expected);
}

VELTRO_TEST_MAIN(CryptoTest)
#include "crypto_test.moc"
