// The transfer service's account binding and state file: loading repairs what the disk shows,
// damaged files do not block the account, and a change of identity keeps the old table on disk.

#include "await_task.h"
#include "outcome.h"
#include "foundation/crypto/crypto.h"
#include "files/services/download_transfer_service.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;

namespace {

// Checks how the transfer service binds to an account, loads and repairs its table, saves and
// serves files, and lets go of the account again. Phone and context together give a storage scope,
// which names the state file, the folder of saved files and the folder of previews under one
// temporary directory. Tests that load a table write the files first, then call updateSession, and
// read the outcome from tasks() or from the disk. Saving needs a bound session, so updateSession
// comes before a successful saveBytes.
const QString kPhone = QStringLiteral("13800000001");
const QString kContext = QStringLiteral("org_member:3");
const QString kToken = QStringLiteral("tok-1");

// Has a file id but no sourceKey, totalBytes or contentHash. A test sets those it needs, and a
// source key found later was filled in by the service.
DownloadTransferRecord record(const QString &id, DownloadTransferState state) {
  DownloadTransferRecord out;
  out.id = id;
  out.fileName = QStringLiteral("report.pdf");
  out.createdAt = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9));
  out.state = state;
  out.fileId = 9;
  return out;
}

QString id(char digit) { return QString(QStringLiteral("00000000-0000-4000-8000-00000000000")) + QChar::fromLatin1(digit); }

// Creates missing folders and replaces an existing file, since WriteOnly truncates. The file is
// closed on return, so the service can open it afterwards.
bool writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The user text the operation failed with; empty when it did not fail.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
  try {
    awaitTask(std::move(task));
  } catch (const DownloadTransferError &error) {
    return error.message();
  }
  return {};
}

}  // namespace

class DownloadTransferServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls this before each test and each data row. emplace removes the previous directory
  // and makes a new one, so no test sees files of another.
  void init() { QVERIFY(m_dir.emplace().isValid()); }

  // With an empty context there is no scope and so nowhere to store anything. persist() still
  // reports success, and not even a folder is created.
  void unboundServiceTouchesNoFile() {
    DownloadTransferService service(folders());
    awaitTask(service.updateSession(kPhone, QString(), kToken));
    QCOMPARE(service.storageScope(), std::nullopt);
    QVERIFY(service.tasks().isEmpty());
    QVERIFY(service.persist());
    QVERIFY(QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  }

  void loadingRepairsStatesFromTheDisk() {
    // The static lookup gives the scope without a service, so the files can be in place before one
    // is bound.
    const QString scope = *DownloadTransferService::storageScopeFor(kPhone, kContext);
    DownloadTransferRecord done = record(id('1'), DownloadTransferState::completed);
    done.totalBytes = 5;
    DownloadTransferRecord resized = record(id('2'), DownloadTransferState::completed);
    resized.totalBytes = 99;
    DownloadTransferRecord gone = record(id('3'), DownloadTransferState::completed);
    DownloadTransferRecord running = record(id('4'), DownloadTransferState::downloading);
    // All four have the same createdAt, so the time alone cannot order them; the tasks are
    // expected in the reverse of this order, which puts running first.
    QVERIFY(writeFile(stateFile(scope), encodeTransferStateFile({done, resized, gone, running})));
    const QString saved = m_dir->filePath(QStringLiteral("downloads/VELTRO/") + scope);
    QVERIFY(writeFile(saved + "/" + id('1') + "/report.pdf", "12345"));
    QVERIFY(writeFile(saved + "/" + id('2') + "/report.pdf", "12345"));
    // Unfinished bytes lie under the final name plus .part. The downloading record comes back as
    // paused and can resume, with these 3 bytes as its progress.
    QVERIFY(writeFile(saved + "/" + id('4') + "/report.pdf.part", "123"));

    DownloadTransferService service(folders());
    awaitTask(service.updateSession(kPhone, kContext, kToken));
    const QList<DownloadTransferTask> tasks = service.tasks();
    QCOMPARE(tasks.size(), 4);
    // Newest first.
    QCOMPARE(tasks[0].id, id('4'));
    QCOMPARE(tasks[0].state, DownloadTransferState::paused);
    QCOMPARE(tasks[0].receivedBytes, 3);
    QVERIFY(tasks[0].canResume);
    QCOMPARE(tasks[1].state, DownloadTransferState::missing);
    QCOMPARE(tasks[2].state, DownloadTransferState::missing);
    QCOMPARE(tasks[3].state, DownloadTransferState::completed);
    QCOMPARE(tasks[3].receivedBytes, 5);
    QCOMPARE(tasks[3].localPath, saved + "/" + id('1') + "/report.pdf");
    QCOMPARE(service.activeCount(), 0);
    // Loading never writes.
    QCOMPARE(QFile(stateFile(scope)).size(), encodeTransferStateFile({done, resized, gone, running}).size());
  }

  void damagedEntryCostsOnlyItself() {
    const QString scope = *DownloadTransferService::storageScopeFor(kPhone, kContext);
    QByteArray bytes = encodeTransferStateFile({record(id('1'), DownloadTransferState::failed)});
    // Index 1 is right after the opening bracket, and the inserted text ends with a comma, so the
    // file stays a valid array, now of two entries.
    bytes.insert(1, R"({"id":"broken"},)");
    QVERIFY(writeFile(stateFile(scope), bytes));
    DownloadTransferService service(folders());
    awaitTask(service.updateSession(kPhone, kContext, kToken));
    QCOMPARE(service.tasks().size(), 1);
    QCOMPARE(service.skippedOnLoad(), 1);
    QVERIFY(service.tasks()[0].canRetry);
  }

  void corruptFileIsMovedAside() {
    const QString scope = *DownloadTransferService::storageScopeFor(kPhone, kContext);
    QVERIFY(writeFile(stateFile(scope), "{not json"));
    DownloadTransferService service(folders());
    awaitTask(service.updateSession(kPhone, kContext, kToken));
    QVERIFY(service.tasks().isEmpty());
    // The damaged file is kept under another name, which leaves the way free for persist() to
    // write a new, empty table.
    QVERIFY(!QFile::exists(stateFile(scope)));
    QVERIFY(QFile::exists(stateFile(scope) + ".corrupt"));
    QVERIFY(service.persist());
    QCOMPARE(QFile(stateFile(scope)).size(), 2);  // "[]"
  }

  void identityChangeKeepsTheOldTableOnDisk() {
    const QString scope = *DownloadTransferService::storageScopeFor(kPhone, kContext);
    QVERIFY(writeFile(stateFile(scope), encodeTransferStateFile({record(id('1'), DownloadTransferState::queued)})));
    DownloadTransferService service(folders());
    awaitTask(service.updateSession(kPhone, kContext, kToken));
    QCOMPARE(service.tasks().size(), 1);

    // Same identity, new token: the table stays.
    awaitTask(service.updateSession(QStringLiteral(" ") + kPhone, kContext, QStringLiteral("tok-2")));
    QCOMPARE(service.tasks().size(), 1);
    // The blank before the phone is ignored and a new token is no new identity, so the count is
    // still the 1 of the first binding.
    QCOMPARE(service.sessionSwitchCount(), 1);

    // A new context alone is a change of identity: the table in memory is empty afterwards, and
    // the old one is read back from its own file below, with queued stored as paused.
    awaitTask(service.updateSession(kPhone, QStringLiteral("personal"), kToken));
    QVERIFY(service.tasks().isEmpty());
    QFile file(stateFile(scope));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto stored = decodeTransferStateFile(file.readAll());
    QVERIFY(stored && stored->records.size() == 1);
    QCOMPARE(stored->records[0].state, DownloadTransferState::paused);
    QVERIFY(stored->records[0].sourceKey.has_value());
    QVERIFY(!QFile::exists(stateFile(scope) + ".tmp"));
  }

  // Context and token both change here while the phone stays, and the key for file 9 must stay the
  // same. A file id of 0 has no key.
  void sourceKeyIgnoresContextAndToken() {
    DownloadTransferService service(folders());
    awaitTask(service.updateSession(kPhone, kContext, kToken));
    const auto key = service.canonicalSourceKey(9);
    QVERIFY(key && key->size() == 64);
    QCOMPARE(service.canonicalSourceKey(0), std::nullopt);
    awaitTask(service.updateSession(kPhone, QStringLiteral("personal"), QStringLiteral("other")));
    QCOMPARE(service.canonicalSourceKey(9), key);
  }

  void savedBytesAreFoundAgainBySource() {
    DownloadTransferService service(folders());
    QCOMPARE(failureOf(service.saveBytes("abc", QStringLiteral("a.txt"))), QStringLiteral("请先绑定下载身份"));
    awaitTask(service.updateSession(kPhone, kContext, kToken));
    const Json source = Json::parse(R"({"kind":"work","id":5})");
    const DownloadTransferTask first = awaitTask(service.saveBytes("abc", QStringLiteral("dir/a.txt"), source));
    QCOMPARE(first.state, DownloadTransferState::completed);
    QCOMPARE(first.fileName, QStringLiteral("a.txt"));
    QVERIFY(first.localPath && QFile::exists(*first.localPath));
    // The same bytes with the same source give back the first record, even though another name is
    // asked for.
    QCOMPARE(awaitTask(service.saveBytes("abc", QStringLiteral("b.txt"), source)).id, first.id);
    // Without a source, or with another one, each call is a new record.
    QVERIFY(awaitTask(service.saveBytes("abc", QStringLiteral("a.txt"))).id != first.id);
    // The same members in another order count as another source, because Json keeps member order
    // and compares it.
    QVERIFY(awaitTask(service.saveBytes("abc", QStringLiteral("a.txt"), Json::parse(R"({"id":5,"kind":"work"})"))).id !=
            first.id);
    QCOMPARE(service.tasks().size(), 3);
    QCOMPARE(awaitTask(service.readBytes(first.id)), QByteArray("abc"));
  }

  void emptyBytesAreRefused() {
    DownloadTransferService service(folders());
    awaitTask(service.updateSession(kPhone, kContext, kToken));
    QVERIFY(!failureOf(service.saveBytes(QByteArray(), QStringLiteral("a.txt"))).isEmpty());
    QVERIFY(service.tasks().isEmpty());
  }

  void changedFilesAreNoLongerServed() {
    DownloadTransferService service(folders());
    awaitTask(service.updateSession(kPhone, kContext, kToken));
    const DownloadTransferTask changed = awaitTask(service.saveBytes("abcd", QStringLiteral("a.txt")));
    const DownloadTransferTask deleted = awaitTask(service.saveBytes("wxyz", QStringLiteral("b.txt")));
    QVERIFY(writeFile(*changed.localPath, "abcX"));  // same length, other bytes
    QVERIFY(QFile::remove(*deleted.localPath));
    // abcX has the length of abcd, so a length check would pass and only the hash tells them
    // apart.
    QCOMPARE(failureOf(service.readBytes(changed.id)), QStringLiteral("本地文件校验失败"));
    QCOMPARE(awaitTask(service.localPathFor(changed.id)), changed.localPath);  // no hash check there
    QCOMPARE(awaitTask(service.localPathFor(deleted.id)), std::nullopt);
    QCOMPARE(failureOf(service.readBytes(QStringLiteral("nope"))), QStringLiteral("本地文件不可用"));

    // Refreshing does check the hash, so the changed file is marked missing like the deleted one.
    // readBytes then reports it as unavailable instead of failing its check.
    awaitTask(service.refreshLocalFiles());
    for (const DownloadTransferTask &task : service.tasks()) QCOMPARE(task.state, DownloadTransferState::missing);
    QCOMPARE(failureOf(service.readBytes(changed.id)), QStringLiteral("本地文件不可用"));
  }

  void refreshRemovesLeftoverPreviewOfSavedRecord() {
    DownloadTransferService service(folders());
    awaitTask(service.updateSession(kPhone, kContext, kToken));
    const DownloadTransferTask saved = awaitTask(service.saveBytes("abcd", QStringLiteral("a.txt")));
    // The record is a saved copy, so a file under its id in the preview folder is a leftover;
    // refreshing removes it and leaves the saved file alone.
    const QString leftover = service.previewRoot() + "/" + saved.id + "/a.txt";
    QVERIFY(writeFile(leftover, "abcd"));
    awaitTask(service.markCacheDeleted(*saved.localPath));  // a saved copy is not a preview
    QCOMPARE(service.tasks()[0].state, DownloadTransferState::completed);
    awaitTask(service.refreshLocalFiles());
    QVERIFY(!QFile::exists(leftover));
    QVERIFY(QFile::exists(*saved.localPath));
    QCOMPARE(service.tasks()[0].state, DownloadTransferState::completed);
  }

  // A preview copy of a server file beside a saved record of an older table (no source, file id or
  // hash): the same bytes under the same name make the preview a saved copy, and the old record
  // goes while the user's file stays.
  void refreshTakesOverALegacySavedCopy_data() {
    QTest::addColumn<QByteArray>("legacyBytes");
    QTest::addColumn<QString>("legacyName");
    QTest::addColumn<bool>("takenOver");
    QTest::newRow("same bytes and name") << QByteArray("%PDF same") << QStringLiteral("report.pdf") << true;
    // Nine bytes like the preview, so the length matches and only the content differs; the next
    // row has 11 bytes.
    QTest::newRow("other bytes") << QByteArray("%PDF diff") << QStringLiteral("report.pdf") << false;
    QTest::newRow("other length") << QByteArray("%PDF longer") << QStringLiteral("report.pdf") << false;
    QTest::newRow("other name") << QByteArray("%PDF same") << QStringLiteral("other.pdf") << false;
  }
  void refreshTakesOverALegacySavedCopy() {
    QFETCH(QByteArray, legacyBytes);
    QFETCH(QString, legacyName);
    QFETCH(bool, takenOver);
    const QByteArray bytes = "%PDF same";
    const QString scope = *DownloadTransferService::storageScopeFor(kPhone, kContext);
    DownloadTransferRecord legacy = record(id('1'), DownloadTransferState::completed);
    // Without file id, source key or hash, name and bytes are all that can link this record to the
    // preview.
    legacy.fileId.reset();
    legacy.fileName = legacyName;
    DownloadTransferRecord preview = record(id('2'), DownloadTransferState::completed);
    preview.isCache = true;
    preview.contentHash = crypto::sha256Hex(bytes);
    QVERIFY(writeFile(stateFile(scope), encodeTransferStateFile({legacy, preview})));
    const QString legacyFile = m_dir->filePath("downloads/VELTRO/" + scope + "/" + id('1') + "/" + legacyName);
    const QString previewFile = m_dir->filePath("tmp/veltro_preview/" + scope + "/" + id('2') + "/report.pdf");
    QVERIFY(writeFile(legacyFile, legacyBytes));
    QVERIFY(writeFile(previewFile, bytes));

    DownloadTransferService service(folders());
    awaitTask(service.updateSession(kPhone, kContext, kToken));
    awaitTask(service.refreshLocalFiles());
    const QList<DownloadTransferTask> tasks = service.tasks();
    QCOMPARE(tasks.size(), takenOver ? 1 : 2);
    QCOMPARE(tasks[0].id, id('2'));
    QCOMPARE(tasks[0].state, DownloadTransferState::completed);
    QCOMPARE(tasks[0].isCache, !takenOver);
    QCOMPARE(QFile::exists(previewFile), !takenOver);
    QVERIFY(QFile::exists(legacyFile));  // the user's file is never deleted
    // The preview file is gone by now, so these bytes come from a copy outside the preview folder.
    if (takenOver) QCOMPARE(awaitTask(service.readBytes(id('2'))), bytes);
    // Written: a new service of the account sees the same.
    DownloadTransferService again(folders());
    // The test never calls persist(), so a changed table must have been written by
    // refreshLocalFiles itself.
    awaitTask(again.updateSession(kPhone, kContext, kToken));
    QCOMPARE(again.tasks().size(), tasks.size());
    QCOMPARE(again.tasks()[0].isCache, !takenOver);
  }

  // Reading and checking run off the event loop; what comes back after the identity changed is
  // dropped, and nothing of the old account is written.
  void fileWorkOfALeftIdentityIsDropped() {
    DownloadTransferService service(folders());
    awaitTask(service.updateSession(kPhone, kContext, kToken));
    // 4 << 20 is 4,194,304 bytes. The replacement written below has the same length, so only a
    // look at the content can notice it.
    const QByteArray bytes(4 << 20, 'q');
    const DownloadTransferTask saved = awaitTask(service.saveBytes(bytes, QStringLiteral("a.bin")));
    QVERIFY(writeFile(*saved.localPath, QByteArray(bytes.size(), 'r')));  // a refresh would mark it missing

    // startTask does not wait for the result, so both jobs are still open when the identity
    // changes. Awaiting either here would finish it under the old identity.
    auto read = startTask(service.readBytes(saved.id));
    auto refresh = startTask(service.refreshLocalFiles());
    QVERIFY(!read->done && !refresh->done);  // both wait on their worker
    awaitTask(service.updateSession(QStringLiteral("13900000002"), kContext, kToken));
    QVERIFY(waitFor([&] { return read->done && refresh->done; }));
    QVERIFY(read->error);
    try {
      std::rethrow_exception(read->error);
    } catch (const DownloadTransferError &error) {
      QCOMPARE(error.message(), QStringLiteral("下载身份已变更"));
    }
    // The reader has to learn that there is no result, while a refresh has nothing to return and
    // ends without an error.
    QVERIFY(!refresh->error);

    // Going back loads the table from disk. It still says completed, so the dropped refresh did
    // not store missing; loading itself does not notice the changed content.
    awaitTask(service.updateSession(kPhone, kContext, kToken));
    QCOMPARE(service.tasks().size(), 1);
    QCOMPARE(service.tasks()[0].state, DownloadTransferState::completed);
  }

 private:
  // Three functions in the order data, downloads and temporary files. Each captures its own copy
  // of root, as the local variable is gone when the service calls them.
  DownloadTransferService::Folders folders() const {
    const QString root = m_dir->path();
    return {[root] { return root + QStringLiteral("/data"); }, [root] { return root + QStringLiteral("/downloads"); },
            [root] { return root + QStringLiteral("/tmp"); }};
  }
  QString stateFile(const QString &scope) const {
    return m_dir->filePath(QStringLiteral("data/download_transfers/") + scope + QStringLiteral(".json"));
  }

  // An optional, so that init() can replace the directory; it holds no value until init() has run.
  std::optional<QTemporaryDir> m_dir;
};

VELTRO_TEST_MAIN(DownloadTransferServiceTest)
#include "download_transfer_service_test.moc"
