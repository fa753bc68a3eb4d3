// Plain downloads, local saving and opening with the system: status and empty answers, redirects
// kept on their origin, safe and unique local names, no executable opened, office type checks, and
// the same calls going through the bound transfer service.

#include "await_task.h"
#include "fake_service.h"
#include "foundation/config/build_config.h"
#include "outcome.h"
#include "files/services/authenticated_file_download_service.h"
#include "files/services/download_transfer_service.h"
#include "files/services/files_api.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;

namespace {

// The bound tests pass this context and kToken both to updateSession and to the FilesApi builders,
// so the session and the request always name the same context and token.
const QString kContext = QStringLiteral("org_member:3");
const QString kToken = QStringLiteral("tok-1");

net::HttpHeaders bearer() { return {{"authorization", "Bearer " + kToken.toUtf8()}}; }

// Runs the task to its end and turns the outcome into text a data row can compare: the message of
// a DownloadTransferError, the type name of an HttpError, or an empty string on success. The
// task's result is dropped. Another kind of exception is not caught here, so it cannot pass for an
// expected failure.
template <typename T>
QString failureText(QCoro::Task<T> task) {
  try {
    awaitTask(std::move(task));
  } catch (const DownloadTransferError &error) {
    return error.message();
  } catch (const net::HttpError &error) {
    return error.typeName();
  }
  return {};
}

}  // namespace

// Qt Test runs init() and cleanup() around each test function, and around each data row of one, so
// routes, saved files and opened paths never carry over from one row to the next.
class AuthenticatedFileDownloadTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    // Replacing the QTemporaryDir deletes the folder of the row before. An empty folder matters to
    // the name tests: a leftover file would turn an expected "a_b_c_d.txt" into "a_b_c_d (1).txt".
    QVERIFY(m_dir.emplace().isValid());
    QVERIFY(m_fake.emplace().start());
    // Taken from the running fake, so it has to follow start(). The URIs that FilesApi builds are
    // given no origin by the tests, yet must reach this server.
    BuildConfig::overrideOrigin(m_fake->origin());
    m_opened.clear();
  }
  void cleanup() { m_fake.reset(); }

  void fetchFailures_data() {
    QTest::addColumn<ServerReply>("reply");
    QTest::addColumn<QString>("error");
    QTest::newRow("404") << ServerReply::text(404, "no") << QStringLiteral("file_download_http_404");
    // A 200 without a single byte counts as a failed download, with its own error, not as an empty
    // file.
    QTest::newRow("empty 200") << ServerReply::bytes(200, "", "application/pdf") << QStringLiteral("empty_file_download");
  }
  void fetchFailures() {
    QFETCH(ServerReply, reply);
    QFETCH(QString, error);
    m_fake->on("GET", "/f", reply);
    QCOMPARE(failureText(fetchAuthenticatedUri(m_fake->url("/f"), QStringLiteral("a.pdf"), bearer())), error);
  }

  void redirectsStayOnTheirOrigin() {
    FakeService other;
    QVERIFY(other.start());
    // The second fake has an origin of its own. Its route answers with real content, so a redirect
    // that was followed would succeed and return an empty failure text.
    other.on("GET", "/x", ServerReply::bytes(200, "stolen", "application/pdf"));
    m_fake->on("GET", "/away", ServerReply::redirect(302, other.url("/x").toEncoded()));
    QCOMPARE(failureText(fetchAuthenticatedUri(m_fake->url("/away"), QStringLiteral("a.pdf"), bearer())),
             QStringLiteral("RedirectException"));
    // The error alone would not show that the request stayed home; zero requests here shows the
    // bearer header was never sent to the other origin.
    QCOMPARE(other.requests().size(), 0);

    m_fake->on("GET", "/here", ServerReply::redirect(302, "/file"));
    // %E6%8A%A5 is the UTF-8 form of 报. The name is percent-decoded even in the plain filename
    // parameter, and it replaces the "a.pdf" that was asked for.
    m_fake->on("GET", "/file", ServerReply::bytes(200, "pdf", "application/pdf")
                                   .withHeader("Content-Disposition", "attachment; filename=\"%E6%8A%A5.pdf\""));
    const AuthenticatedFileDownload download =
        awaitTask(fetchAuthenticatedUri(m_fake->url("/here"), QStringLiteral("a.pdf"), bearer()));
    QCOMPARE(download.bytes, QByteArray("pdf"));
    QCOMPARE(download.fileName, QStringLiteral("报.pdf"));
    // The last request is the one for /file, so this checks that the authorization header survives
    // a redirect within the same origin.
    QCOMPARE(m_fake->lastRequest().header("authorization"), "Bearer " + kToken.toUtf8());
  }

  void savedNamesAreSafeAndNeverReplaceAFile() {
    const PlainFileAccess access = plain();
    // The colon and the slash each become an underscore, while the CR LF pair becomes a single
    // one: a:b/c\r\nd.txt gives a_b_c_d.txt.
    const auto first = awaitTask(savePublicFileBytesToPath("one", QStringLiteral("a:b/c\r\nd.txt"), access));
    QCOMPARE(QFileInfo(*first).fileName(), QStringLiteral("a_b_c_d.txt"));
    // The same name again gets a counter before its type, and the bytes of the first file stay as
    // they were.
    const auto second = awaitTask(savePublicFileBytesToPath("two", QStringLiteral("a:b/c\r\nd.txt"), access));
    QCOMPARE(QFileInfo(*second).fileName(), QStringLiteral("a_b_c_d (1).txt"));
    QFile kept(*first);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("one"));
    // Nothing usable is left of a name made only of forbidden characters, so the fallback name is
    // used.
    const auto bare = awaitTask(savePublicFileBytesToPath("x", QStringLiteral("/:?*"), access));
    QCOMPARE(QFileInfo(*bare).fileName(), QStringLiteral("download"));
  }

  void savedFilesOpenUnlessExecutable() {
    QVERIFY(awaitTask(savePublicFileBytes("pdf", QStringLiteral("r.pdf"), plain())));
    // The result is true for the program as well: it reports the save, not the opening. Only
    // m_opened tells the two apart.
    QVERIFY(awaitTask(savePublicFileBytes("MZ", QStringLiteral("setup.exe"), plain())));
    QCOMPARE(m_opened.size(), 1);
    QVERIFY(m_opened.first().endsWith(QStringLiteral("/r.pdf")));

    // A server that names another type than the one asked for: saved, not opened.
    m_fake->on("GET", "/d", ServerReply::bytes(200, "x", "application/octet-stream")
                                .withHeader("Content-Disposition", "attachment; filename=\"r.bat\""));
    QVERIFY(awaitTask(downloadAuthenticatedUri(QStringLiteral("r.pdf"), bearer(), m_fake->url("/d"), std::nullopt, plain())));
    QCOMPARE(m_opened.size(), 1);
  }

  // Windows' list of dangerous types, read as Windows reads the name.
  void programTypes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("program");
    for (const char *type : {"exe", "bat", "cmd", "com", "js", "chm", "msc", "vb", "vbs", "wsc", "ws", "wsf", "scf",
                             "application", "appref-ms", "settingcontent-ms", "xll", "inf", "lnk", "url", "jar", "ps1",
                             "psm1", "msi", "msp", "hta", "cpl", "reg", "scr", "pif", "iso", "vhd", "library-ms"}) {
      QTest::addRow("%s", type) << QStringLiteral("文件.") + QString::fromLatin1(type) << true;
    }
    QTest::newRow("upper case") << "发票.EXE" << true;
    // Windows drops dots and blanks at the end of a file name, so this one would land on disk as
    // 报告.exe.
    QTest::newRow("trailing dot") << "报告.exe." << true;
    QTest::newRow("trailing blanks and dots") << "报告.exe . " << true;
    // On NTFS a colon after the name selects a stream of that same file, so the type is the part
    // before the colon.
    QTest::newRow("a stream of the file") << "报告.exe:zone" << true;
    // Code that reads the name as a C string stops at the NUL and sees 报告.exe, whatever follows
    // it.
    QTest::newRow("cut by a decoded NUL") << QStringLiteral("报告.exe") + QChar(0) + QStringLiteral(".pdf") << true;
    QTest::newRow("a path") << "C:\\Users\\a\\Downloads\\quarterly.exe" << true;
    QTest::newRow("only the type") << ".exe" << true;
    QTest::newRow("pdf") << "发票.pdf" << false;
    QTest::newRow("docx") << "方案.docx" << false;
    // Only the last type counts, so .exe in the middle does not make a PDF a program.
    QTest::newRow("program type inside the name") << "setup.exe.pdf" << false;
    QTest::newRow("no type") << "README" << false;
    // Without a dot there is no type, even though the whole name spells one.
    QTest::newRow("a word, not a type") << "exe" << false;
  }
  void programTypes() {
    QFETCH(QString, name);
    QFETCH(bool, program);
    QCOMPARE(isExecutableFileName(name), program);
  }

  // A downloaded program never reaches the opener, by any path: saved and opened, renamed by the
  // answer, opened with another application (plain and through the bound transfer list), opened
  // from the list, or handed to the opener itself.
  void programsNeverReachTheOpener() {
    const PlainFileAccess access = plain();
    QVERIFY(awaitTask(savePublicFileBytes("MZ", QStringLiteral("发票.exe"), access)));
    QVERIFY(awaitTask(savePublicFileBytes("MZ", QStringLiteral("说明.bat"), access)));
    QVERIFY(awaitTask(savePublicFileBytes("x", QStringLiteral("报告.exe."), access)));
    m_fake->on("GET", "/renamed", ServerReply::bytes(200, "MZ", "application/octet-stream")
                                      .withHeader("Content-Disposition", "attachment; filename=\"quarterly.exe\""));
    QVERIFY(awaitTask(downloadAuthenticatedUri(QStringLiteral("quarterly.exe"), bearer(), m_fake->url("/renamed"),
                                               std::nullopt, access)));
    // The requested name is a harmless .pdf, so the block can only come from the name in the
    // answer. The file is still saved, and localPath points to it.
    const ExternalFileOpenResult plainOpen = awaitTask(openAuthenticatedFileWithOtherApp(
        std::nullopt, QStringLiteral("报表.pdf"), bearer(), QString(), m_fake->url("/renamed"), access));
    QCOMPARE(plainOpen.status, ExternalFileOpenStatus::blocked);
    QVERIFY(QFileInfo(plainOpen.localPath).isFile());
    QVERIFY(plainOpen.localPath.endsWith(QStringLiteral(".exe")));

    // PlainFileAccess keeps a bare pointer to this service, so the service is declared first and
    // outlives the access that uses it.
    DownloadTransferService transfers(folders());
    awaitTask(transfers.updateSession(QStringLiteral("13800000001"), kContext, kToken));
    PlainFileAccess bound = access;
    bound.transfers = &transfers;
    const QString path = QStringLiteral("/service_app_3/api/public_file_access.php");
    // A name without a type, which the answer names a program.
    m_fake->on("GET", path, ServerReply::bytes(200, "MZ", "application/octet-stream")
                                .withHeader("Content-Disposition", "attachment; filename*=UTF-8''quarterly.exe"));
    const QUrl uri = FilesApi::buildScopedFileDownloadUri(kContext, 9, kToken);
    const net::HttpHeaders headers = FilesApi::buildScopedFileAccessHeaders(kContext, kToken);
    const ExternalFileOpenResult boundOpen =
        awaitTask(openAuthenticatedFileWithOtherApp(std::nullopt, QStringLiteral("报表"), headers, QString(), uri, bound));
    QCOMPARE(boundOpen.status, ExternalFileOpenStatus::blocked);
    QVERIFY(boundOpen.localPath.endsWith(QStringLiteral("/quarterly.exe")));
    QCOMPARE(transfers.tasks().size(), 1);
    // The last three attempts skip the download and start from files already on disk. The test
    // launcher always returns true, so false means it was not called or its answer was overruled.
    QVERIFY(!awaitTask(transfers.open(transfers.tasks().first().id, launcher())));
    QVERIFY(!awaitTask(openLocalFileWithSystemApp(boundOpen.localPath, launcher())));
    QVERIFY(!awaitTask(openLocalFileWithSystemApp(plainOpen.localPath, launcher())));
    // Checked once at the end, so it covers every attempt above.
    QCOMPARE(m_opened, QStringList());
  }

  // The names a save writes from outside, on the plain path: the name on disk is the name checked.
  void plainSaveNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("saved");
    QTest::newRow("device name") << "con" << "_con";
    // Windows reserves device names with a type added too, so NUL.txt needs the underscore just as
    // con does.
    QTest::newRow("device name with a type") << "NUL.txt" << "_NUL.txt";
    QTest::newRow("trailing dot") << "报告.exe." << "报告.exe";
    QTest::newRow("parent folder") << ".." << "download";
    QTest::newRow("control characters") << QStringLiteral("a\u0001b\u001f.txt") << "a_b_.txt";
    // The NUL becomes a visible underscore, so the name really ends in .pdf for every reader.
    QTest::newRow("a decoded NUL") << QStringLiteral("报告.exe") + QChar(0) + QStringLiteral(".pdf") << "报告.exe_.pdf";
    // 296 + 4 = 300 characters go in; the stem is cut to 100 and the type is kept, giving 104.
    QTest::newRow("300 characters") << QString(296, u'x') + QStringLiteral(".pdf") << QString(100, u'x') + QStringLiteral(".pdf");
    QTest::newRow("separators") << "a:b/c\r\nd.txt" << "a_b_c_d.txt";
  }
  void plainSaveNames() {
    QFETCH(QString, name);
    QFETCH(QString, saved);
    const std::optional<QString> path = awaitTask(savePublicFileBytesToPath("bytes", name, plain()));
    QVERIFY(path);
    QCOMPARE(QFileInfo(*path).fileName(), saved);
    QVERIFY(QFileInfo(*path).isFile());
    // The file must sit directly in the save folder, which would fail if ".." or a separator in a
    // name had an effect on the path.
    QCOMPARE(QFileInfo(*path).absolutePath(), QDir(m_dir->filePath(QStringLiteral("Downloads/VELTRO"))).absolutePath());
  }

  void officeDocumentsKeepTheirType_data() {
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("served");
    QTest::addColumn<QString>("error");
    QTest::newRow("docx served as pdf") << "a.docx" << "a.pdf" << "download_file_type_mismatch";
    // The check works one way only: a requested office type must come back as such, while a
    // requested PDF may come back as a docx. The empty error marks the row that succeeds.
    QTest::newRow("pdf served as docx") << "a.pdf" << "a.docx" << "";
  }
  void officeDocumentsKeepTheirType() {
    QFETCH(QString, requested);
    QFETCH(QString, served);
    QFETCH(QString, error);
    m_fake->on("GET", "/o", ServerReply::bytes(200, "PK..", "application/octet-stream")
                                .withHeader("Content-Disposition", "attachment; filename=\"" + served.toUtf8() + "\""));
    auto open = openAuthenticatedFileWithOtherApp(std::nullopt, requested, bearer(), QString(), m_fake->url("/o"),
                                                        plain());
    if (!error.isEmpty()) {
      QCOMPARE(failureText(std::move(open)), error);
      return;
    }
    QCOMPARE(awaitTask(std::move(open)).status, ExternalFileOpenStatus::opened);
    // The file is opened under the served name, not the requested one.
    QVERIFY(m_opened.first().endsWith(served));
  }

  void boundServiceTakesTheDownloads() {
    DownloadTransferService transfers(folders());
    awaitTask(transfers.updateSession(QStringLiteral("13800000001"), kContext, kToken));
    PlainFileAccess access = plain();
    access.transfers = &transfers;
    const QString path = QStringLiteral("/service_app_3/api/public_file_access.php");
    m_fake->on("GET", path, ServerReply::bytes(200, "%PDF-1.7", "application/pdf").withHeader("ETag", "\"a\""));
    const QUrl uri = FilesApi::buildScopedFileDownloadUri(kContext, 5, kToken);
    const net::HttpHeaders headers = FilesApi::buildScopedFileAccessHeaders(kContext, kToken);
    QVERIFY(awaitTask(downloadAuthenticatedUri(QStringLiteral("r.pdf"), headers, uri, std::nullopt, access)));
    QCOMPARE(transfers.tasks().size(), 1);
    QCOMPARE(transfers.tasks().first().state, DownloadTransferState::completed);
    QCOMPARE(awaitTask(openAuthenticatedFileWithOtherApp(std::nullopt, QStringLiteral("r.pdf"), headers, QString(), uri,
                                                         access))
                 .status,
             ExternalFileOpenStatus::opened);
    QCOMPARE(m_fake->requests().size(), 1);  // the second call reused the completed transfer
    // One launch in total for the download and the open together.
    QCOMPARE(m_opened.size(), 1);

    // Reveal shows the file; once the file is gone neither open nor reveal does anything.
    const QString id = transfers.tasks().first().id;
    QStringList revealed;
    // The path is taken by value so that the coroutine owns its copy. The lambda's capture lives
    // in the lambda object, so it is kept in a named variable that outlasts each await.
    const FileRevealer revealer = [&revealed](QString path) -> QCoro::Task<bool> {
      revealed.append(path);
      co_return true;
    };
    QVERIFY(awaitTask(transfers.reveal(id, revealer)));
    QCOMPARE(revealed, QStringList{*transfers.tasks().first().localPath});
    // Removed behind the service's back, while the list still holds the transfer as completed.
    QVERIFY(QFile::remove(revealed.first()));
    QVERIFY(!awaitTask(transfers.reveal(id, revealer)));
    QVERIFY(!awaitTask(transfers.open(id, launcher())));
    // The entry stays in the list and changes from completed to missing.
    QCOMPARE(transfers.tasks().first().state, DownloadTransferState::missing);
    QCOMPARE(revealed.size(), 1);
  }

 private:
  // Stands in for the system opener: it records the path and starts nothing. All launchers write
  // to the same m_opened, so counts add up over a whole test.
  SystemFileLauncher launcher() {
    return [this](const QString &path) {
      m_opened.append(path);
      return true;
    };
  }
  // Leaves transfers untouched, which gives the plain path; the bound tests set that pointer on
  // their own copy.
  PlainFileAccess plain() {
    PlainFileAccess access;
    const QString folder = m_dir->filePath(QStringLiteral("Downloads/VELTRO"));
    // The folder is captured by value, and only its temporary parent exists at first, so the save
    // has to create the rest.
    access.savedFilesFolder = [folder] { return folder; };
    access.launcher = launcher();
    return access;
  }
  // The three functions are matched by position: data, downloads, then temporary files. Each holds
  // its own copy of the root.
  DownloadTransferService::Folders folders() const {
    const QString root = m_dir->path();
    return {[root] { return root + QStringLiteral("/data"); }, [root] { return root + QStringLiteral("/downloads"); },
            [root] { return root + QStringLiteral("/tmp"); }};
  }

  // Optional so that init() can rebuild it in place for each row.
  std::optional<QTemporaryDir> m_dir;
  std::optional<FakeService> m_fake;
  QStringList m_opened;
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
VELTRO_TEST_MAIN(AuthenticatedFileDownloadTest)
#include "authenticated_file_download_test.moc"
