// The local document cache against the fake service over TLS: the checks made before anything is
// requested, a cached copy read by range, owner-only permissions, deletion only strictly inside
// the cache root (also through a symbolic link), and eviction by age and size.

#include "await_task.h"
#include "fake_service.h"
#include "foundation/config/build_config.h"
#include "foundation/net/http_client.h"
#include "files/services/download_transfer_service.h"
#include "files/services/files_api.h"
#include "files/services/local_office_document_cache_io.h"
#include "test_certificates.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;
using veltro::server::ServedFile;

namespace {

// The same context and token go into updateSession and into the requests built by requestFor, so a
// request belongs to the bound session unless a test changes one side. Replies are registered
// under kPath, which therefore has to match the path that buildScopedFileDownloadUri makes from
// kContext.
const QString kPhone = QStringLiteral("13800000001");
const QString kContext = QStringLiteral("org_member:3");
const QString kToken = QStringLiteral("tok-1");
const QString kPath = QStringLiteral("/service_app_3/api/public_file_access.php");

// The text after the header is made of running lengths, so content changes with position and a
// read from a wrong offset shows up. The header is 9 bytes, so "9 " follows, then "11 " at length
// 11 and "14 " at length 14. The loop overshoots by a few bytes and left() cuts to the exact size;
// a size below 9 would cut into the header itself.
QByteArray pdfBytes(qsizetype size) {
  QByteArray bytes = "%PDF-1.7\n";
  while (bytes.size() < size) bytes += QByteArray::number(bytes.size() % 97) + ' ';
  return bytes.left(size);
}

// Reduces a task to one string that a test can compare. A cache exception gives its code, a
// transfer error its message, and other standard exceptions their what() text. The two specific
// handlers stand before std::exception, because handlers are tried in order and a base class
// placed first would take its derived types too.
template <typename T>
QString failure(QCoro::Task<T> task) {
  try {
    awaitTask(std::move(task));
  } catch (const LocalOfficeDocumentCacheException &error) {
    return error.code();
  } catch (const DownloadTransferError &error) {
    return error.message();
  } catch (const std::exception &error) {
    return QString::fromUtf8(error.what());
  }
  // Reached when the task ends normally. A test that expects a refusal then fails with this
  // readable text instead of comparing against an empty string.
  return QStringLiteral("no failure");
}

}  // namespace

class LocalOfficeDocumentCacheTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // A skip in initTestCase skips the whole class, so a machine that cannot supply the TLS
    // certificates reports a skip and no failures.
    if (!testCertificates().isValid()) QSKIP(qPrintable(testCertificates().error));
  }
  // The order matters. folders() reads m_dir, and the origin and certificates exist only once the
  // fake service has started. The certificates must be trusted and the origin overridden before a
  // request is built or sent. Each emplace also destroys what an earlier test left there, so every
  // test and data row gets a new directory.
  void init() {
    QVERIFY(m_dir.emplace().isValid());
    QVERIFY(m_fake.emplace().startTls());
    net::HttpClient::addTrustedCertificates(m_fake->caCertificates());
    BuildConfig::overrideOrigin(m_fake->origin());
    m_service.emplace(folders());
    awaitTask(m_service->updateSession(kPhone, kContext, kToken));
  }
  void cleanup() {
    // The transfer service goes before the server it talks to, the reverse of the order in init().
    // The directory stays until the next emplace or the end of the test object.
    m_service.reset();
    m_fake.reset();
  }

  // Each row is wrong in one respect and keeps the other values acceptable, so the code names the
  // check that refused it. "a.exe" agrees with "exe", for example, which leaves only the
  // unsupported extension. The last row is one byte above the limit: 250 * 1024 * 1024 =
  // 262144000.
  void refusedBeforeAnyRequest_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("fileId");
    QTest::addColumn<bool>("https");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("code");
    QTest::newRow("unknown extension") << "exe" << "a.exe" << 7LL << true << 10LL << "extension_unsupported";
    QTest::newRow("no dot") << "pdf" << "report" << 7LL << true << 10LL << "extension_mismatch";
    QTest::newRow("other extension") << "pdf" << "report.docx" << 7LL << true << 10LL << "extension_mismatch";
    QTest::newRow("file id 0") << "pdf" << "a.pdf" << 0LL << true << 10LL << "request_invalid";
    QTest::newRow("plain http") << "pdf" << "a.pdf" << 7LL << false << 10LL << "request_invalid";
    QTest::newRow("size 0") << "pdf" << "a.pdf" << 7LL << true << 0LL << "size_invalid";
    QTest::newRow("size above 250 MiB") << "pdf" << "a.pdf" << 7LL << true << 262144001LL << "size_invalid";
  }
  void refusedBeforeAnyRequest() {
    QFETCH(QString, extension);
    QFETCH(QString, fileName);
    QFETCH(qint64, fileId);
    QFETCH(bool, https);
    QFETCH(qint64, size);
    QFETCH(QString, code);
    // The address is built for file 7 before the fields are overwritten. In the "file id 0" row it
    // therefore still names file 7, and only the fileId field is wrong.
    LocalOfficeDocumentCacheRequest request = requestFor(fileName, 7);
    request.expectedExtension = extension;
    request.fileId = fileId;
    request.expectedSize = size;
    if (!https) {
      // Plain http is let through only to the development service on this machine.
      request.uri.setScheme(QStringLiteral("http"));
      request.uri.setHost(QStringLiteral("files.example.com"));
    }
    QCOMPARE(failure(cacheAuthenticatedOfficeDocument(&*m_service, request)), code);
    // The right code alone would not show when the check ran; an empty request list shows that it
    // ran before the network was used.
    QVERIFY(m_fake->requests().isEmpty());
  }

  void unboundServiceIsRefused() {
    // Empty values undo the binding made in init(). The request itself is valid, so the refusal
    // can only come from the missing identity.
    awaitTask(m_service->updateSession(QString(), QString(), QString()));
    QCOMPARE(failure(cacheAuthenticatedOfficeDocument(&*m_service, requestFor(QStringLiteral("a.pdf"), 7))),
             QStringLiteral("下载身份未就绪，请稍后重试"));
    QVERIFY(m_fake->requests().isEmpty());
  }

  void cachedCopyIsReadByRangeAndPrivate() {
    const QByteArray data = pdfBytes(100000);
    m_fake->on("GET", kPath, FakeReply::download(served(data)));
    // The mixed-case name and the padded upper-case extension must still match each other, so case
    // and surrounding spaces do not count in the comparison.
    LocalOfficeDocumentCacheRequest request = requestFor(QStringLiteral("Report.Pdf"), 7);
    request.expectedExtension = QStringLiteral("  PDF ");
    request.expectedSize = std::nullopt;  // an absent size passes
    const LocalOfficeDocumentCacheEntry entry = awaitTask(cacheAuthenticatedOfficeDocument(&*m_service, request));
    QCOMPARE(entry.size, data.size());
    QVERIFY(entry.localPath.startsWith(m_service->previewRoot()));
    QCOMPARE(entry.folder, QFileInfo(entry.localPath).absolutePath());
    QCOMPARE(m_fake->lastRequest().queryValue(QStringLiteral("preview")), QStringLiteral("true"));

    // Ranges are an offset and a length, cut at the end of the file. (10, 20) gives bytes 10 to
    // 29, and (99995, 100) gives the 5 bytes that are left. An offset at the end or past it yields
    // empty data, not an exception.
    QCOMPARE(awaitTask(readLocalOfficeDocumentCache(&*m_service, entry, 10, 20)), data.mid(10, 20));
    QCOMPARE(awaitTask(readLocalOfficeDocumentCache(&*m_service, entry, data.size() - 5, 100)), data.right(5));
    QVERIFY(awaitTask(readLocalOfficeDocumentCache(&*m_service, entry, data.size(), 10)).isEmpty());
    QVERIFY(awaitTask(readLocalOfficeDocumentCache(&*m_service, entry, data.size() + 10, 10)).isEmpty());

    std::unique_ptr<QIODevice> device = awaitTask(openLocalOfficeDocumentCache(&*m_service, entry));
    QCOMPARE(device->size(), data.size());
    // Seeking forward to 500 and then back to 3 needs a device with true random access; a
    // sequential stream would fail the second seek.
    QVERIFY(device->seek(500));
    QCOMPARE(device->read(10), data.mid(500, 10));
    QVERIFY(device->seek(3));
    QCOMPARE(device->read(4), data.mid(3, 4));

#ifdef Q_OS_UNIX
    // The mask holds every group and other permission bit. It must come out empty for the file,
    // its folder and the cache root alike.
    const QFileDevice::Permissions others = QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                                            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup;
    QCOMPARE(QFile::permissions(entry.localPath) & others, QFileDevice::Permissions());
    QCOMPARE(QFile::permissions(entry.folder) & others, QFileDevice::Permissions());
    QCOMPARE(QFile::permissions(localOfficeDocumentCacheRoot(*m_service)) & others, QFileDevice::Permissions());
#endif

    // After deletion the service no longer vouches for it.
    awaitTask(deleteLocalOfficeDocumentCache(&*m_service, entry));
    QVERIFY(!QFile::exists(entry.folder));
    // The entry is only a description held by the caller, so it can outlive the file. Using it
    // again must be refused, while the task stays in the list with the state missing.
    QCOMPARE(failure(readLocalOfficeDocumentCache(&*m_service, entry, 0, 10)), QStringLiteral("本地文件不可用或下载身份已变更"));
    QCOMPARE(m_service->tasks().first().state, DownloadTransferState::missing);
  }

  // The last two rows carry a path that begins with the root's own text, so comparing prefixes
  // would accept them. Only resolving the dot-dot steps and the link shows that they lead
  // elsewhere.
  void deletionStaysStrictlyInsideTheRoot_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("the root itself") << "root";
    QTest::newRow("outside") << "outside";
    QTest::newRow("dot-dot out of the root") << "dotdot";
    QTest::newRow("link out of the root") << "link";
  }
  void deletionStaysStrictlyInsideTheRoot() {
    QFETCH(QString, where);
    const QString root = localOfficeDocumentCacheRoot(*m_service);
    // The preview folder has to exist first, because the link is created in it and the final check
    // expects the root to be there.
    QVERIFY(QDir().mkpath(m_service->previewRoot()));
    const QString victim = m_dir->filePath(QStringLiteral("victim"));
    QVERIFY(QDir().mkpath(victim));
    QFile keep(victim + QStringLiteral("/keep.txt"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    QString folder;
    if (where == u"root") folder = root;
    if (where == u"outside") folder = victim;
    if (where == u"dotdot") folder = root + QStringLiteral("/../../victim");
    if (where == u"link") {
      folder = m_service->previewRoot() + QStringLiteral("/link");
      QVERIFY(QFile::link(victim, folder));
    }
    // The call has to finish without throwing: a folder that may not be deleted is passed over
    // silently. The file in victim is the witness, since following the path or the link would
    // remove it.
    awaitTask(deleteLocalOfficeDocumentCache(&*m_service, LocalOfficeDocumentCacheEntry{folder + "/keep.txt", folder, 0, {}}));
    QVERIFY(QFile::exists(victim + QStringLiteral("/keep.txt")));
    QVERIFY(QFile::exists(root));
  }

  // There is nothing to compare here; the test passes when the task ends without an exception.
  void absentEntryDeletesNothing() { awaitTask(deleteLocalOfficeDocumentCache(&*m_service, std::nullopt)); }

  void evictionByAgeAndSize() {
    QList<LocalOfficeDocumentCacheEntry> entries;
    for (int i = 1; i <= 3; ++i) {
      // The reply is registered anew in each pass so that the body agrees with the expected size:
      // pass 2 serves 2000 bytes and asks for 2000. Differing ids and names keep the three copies
      // apart.
      m_fake->on("GET", kPath, FakeReply::download(served(pdfBytes(1000 * i))));
      entries.append(awaitTask(cacheAuthenticatedOfficeDocument(
          &*m_service, requestFor(QStringLiteral("f%1.pdf").arg(i), i, 1000 * i))));
    }
    // The first copy is a month old.
    QFile old(entries[0].localPath);
    // QFile can set a file time only while the file is open, hence the open and close around it.
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(QDateTime::currentDateTimeUtc().addDays(-30), QFileDevice::FileModificationTime));
    old.close();
    LocalOfficeDocumentCacheLimits limits;
    limits.maximumBytes = 3500;  // 2000 + 3000 is above it: the older of the two goes, unless kept
    // The second copy is older than the third but is the one to keep, so the third goes instead
    // and 5000 bytes fall to 2000. With the month-old first copy that makes two removals.
    QCOMPARE(awaitTask(evictLocalOfficeDocumentCache(&*m_service, limits, entries[1].localPath)), 2);
    QVERIFY(!QFile::exists(entries[0].localPath));
    QVERIFY(QFile::exists(entries[1].localPath));
    QVERIFY(!QFile::exists(entries[2].localPath));
  }

 private:
  // The lambdas hold the path by value, so they need neither the test object nor m_dir when the
  // service calls them later.
  DownloadTransferService::Folders folders() const {
    const QString root = m_dir->path();
    return {[root] { return root + QStringLiteral("/data"); }, [root] { return root + QStringLiteral("/downloads"); },
            [root] { return root + QStringLiteral("/tmp"); }};
  }
  static ServedFile served(QByteArray data) {
    ServedFile file;
    file.data = std::move(data);
    // The quotes are part of the value, as HTTP entity tags require.
    file.etag = "\"v1\"";
    file.contentType = "application/pdf";
    return file;
  }
  // Builds a request that passes the checks, which tests then spoil in one field. It must run
  // after init(), since the address has to lead to the fake service's origin. The default size of
  // 100 is for tests that never reach a download; where a body is served, the size must match it
  // or be cleared.
  static LocalOfficeDocumentCacheRequest requestFor(const QString &name, qint64 fileId, qint64 size = 100) {
    LocalOfficeDocumentCacheRequest request;
    request.expectedExtension = QStringLiteral("pdf");
    request.expectedMimeType = QStringLiteral("application/pdf");
    request.expectedSize = size;
    request.fileId = fileId;
    request.fileName = name;
    request.headers = FilesApi::buildScopedFileAccessHeaders(kContext, kToken);
    request.uri = FilesApi::buildScopedFileDownloadUri(kContext, fileId, kToken, true);
    return request;
  }

  // Optionals allow these to be rebuilt for every test. Members are destroyed in reverse order, so
  // the service goes first and the directory last.
  std::optional<QTemporaryDir> m_dir;
  std::optional<FakeService> m_fake;
  std::optional<DownloadTransferService> m_service;
};

VELTRO_TEST_MAIN(LocalOfficeDocumentCacheTest)
#include "local_office_document_cache_test.moc"
