// The resumable installer download against the fake service: ranges and their answers, the size,
// encoding and hash checks, free space, links, the lock across processes, sharing and cancelling.

#include "await_task.h"
#include "test_files.h"
#include "fake_service.h"
#include "foundation/async/clock.h"
#include "update/services/app_update_errors.h"
#include "update/services/app_update_file_lock.h"
#include "update/services/app_update_service.h"
#include "test_main.h"
#include "update_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::update;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

// Sizes in the free-space rows are built from this, so a row such as 100 * kMiB is a qint64
// product and does not overflow an int.
constexpr qint64 kMiB = 1048576;

// Turns a stored exception into the text the tests compare. The pointer must not be null, because
// rethrowing a null one is undefined; downloadFailure() checks for that first. Another exception
// type gets the "unexpected: " prefix, so it cannot pass for an expected update error.
QString failure(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const update::NativeAppUpdateError &e) {
    return e.text();
  } catch (const std::exception &e) {
    return QStringLiteral("unexpected: ") + QString::fromUtf8(e.what());
  }
}

// Fails the running test when the file cannot be written.
void writeFileChecked(const QString &path, const QByteArray &data) { QVERIFY(veltro::test::writeFile(path, data)); }

// Keeps the progress reports in the order they came, as pairs of received and total bytes. The
// callback holds a pointer to this object, so it must outlive the download that reports to it.
struct Progress {
  QList<std::pair<qint64, qint64>> reports;
  update::NativeAppUpdateService::ProgressCallback callback() {
    return [this](qint64 received, qint64 total) { reports.append({received, total}); };
  }
};

}  // namespace

// Each test sets routes on the shared fake service, puts files into a fresh folder where needed,
// runs a download with options() and then looks at three things: the returned path or error text,
// the files left behind, and the requests that reached the service. The partial file is the final
// path plus ".part", and its identity is that path plus ".json". Tests about waiting put a
// FakeClock into the options, while the others run on real time with the event loop turning.
class UpdateDownloadTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The service is started once and keeps its address for the whole class, so init() has to clear
  // what the test before left in it.
  void initTestCase() { QVERIFY(m_service.start()); }

  // Runs before every test and again before every data row. The artifact comes last because it is
  // built from the bytes and the running service's address.
  void init() {
    m_service.clearRoutes();
    m_service.clearRequests();
    m_dir = std::make_unique<QTemporaryDir>();
    m_space = SpaceStub{};
    // The literal ranges further down rest on this size: with 300000 bytes the last one is 299999,
    // and a partial file of 120000 leaves 180000 to fetch. Change it and those rows must change
    // too.
    m_data = installerBytes(300000);
    m_artifact = artifactFor(m_data, m_service.url(QStringLiteral("/web/enterprise/veltro.exe")).toString());
  }

  // The plain case, with nothing on disk beforehand. Both helper files must be gone at the end,
  // otherwise the next download would find remains of a finished one.
  void downloadsAndVerifies() {
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::range(m_data));
    update::NativeAppUpdateService service(options());
    Progress progress;
    const QString file = awaitTask(service.download(m_artifact, progress.callback()));
    QCOMPARE(file, finalPath());
    QCOMPARE(readFile(file), m_data);
    QVERIFY(!QFile::exists(partialPath()));
    QVERIFY(!QFile::exists(partialPath() + ".json"));
    const auto request = m_service.requests().at(0);
    // Asking for "identity" keeps the bytes on the wire equal to the bytes of the installer, so
    // that offsets, the size and the hash all count the same thing.
    QCOMPARE(request.header("accept-encoding"), QByteArray("identity"));
    QVERIFY(!request.hasHeader("range"));
    QCOMPARE(progress.reports.first(), (std::pair<qint64, qint64>(0, m_data.size())));
    QCOMPARE(progress.reports.last(), (std::pair<qint64, qint64>(m_data.size(), m_data.size())));
    // Progress may repeat a value but must not go back. With the first and last reports pinned
    // above, this covers the whole way from 0 to 300000.
    for (int i = 1; i < progress.reports.size(); ++i) QVERIFY(progress.reports[i].first >= progress.reports[i - 1].first);
    // A download from the start asks for free space once, in the download folder. Compare the two
    // calls when a resume has to start over.
    QCOMPARE(m_space.calls, 1);
    QCOMPARE(m_space.folders.value(0), m_dir->path());
  }

  // Both halves of the saved state are needed here: 120000 right bytes and the matching identity.
  // The open range "bytes=120000-" then asks for the other 180000, and progress starts at 120000
  // rather than 0.
  void resumesFromItsPartialFile() {
    writePartial(120000, m_artifact.downloadIdentity());
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::range(m_data));
    update::NativeAppUpdateService service(options());
    Progress progress;
    QCOMPARE(readFile(awaitTask(service.download(m_artifact, progress.callback()))), m_data);
    QCOMPARE(m_service.requests().at(0).header("range"), QByteArray("bytes=120000-"));
    QCOMPARE(progress.reports.first(), (std::pair<qint64, qint64>(120000, m_data.size())));
  }

  // The second row passes an empty identity, for which writePartial() writes no ".json" at all. A
  // partial file that cannot be tied to this artifact counts the same as one of another build.
  void discardsAPartialFileOfAnotherDownload_data() {
    QTest::addColumn<QString>("identity");
    QTest::newRow("another build") << QStringLiteral("{\"url\":\"x\"}");
    QTest::newRow("no identity file") << QString();
  }

  void discardsAPartialFileOfAnotherDownload() {
    QFETCH(QString, identity);
    writePartial(120000, identity);
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::range(m_data));
    update::NativeAppUpdateService service(options());
    QCOMPARE(readFile(awaitTask(service.download(m_artifact))), m_data);
    // The missing range header is the real proof. The bytes on disk are a true prefix of the
    // installer, so the finished file would look right even if they had been kept.
    QVERIFY(!m_service.requests().at(0).hasHeader("range"));
  }

  // The last argument of the reply makes the service send the whole file although a range was
  // asked for. Appending that to the 120000 bytes on disk would give a wrong file, so the old
  // bytes have to be dropped.
  void startsOverWhenTheServerIgnoresTheRange() {
    writePartial(120000, m_artifact.downloadIdentity());
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::range(m_data, "application/octet-stream", false));
    update::NativeAppUpdateService service(options());
    QCOMPARE(readFile(awaitTask(service.download(m_artifact))), m_data);
    QCOMPARE(m_service.requests().at(0).header("range"), QByteArray("bytes=120000-"));
    // Free space is checked for what is missing, then again for the whole installer.
    QCOMPARE(m_space.calls, 2);
  }

  // Against 120000 saved bytes of 300000, the only fitting answer is "bytes 120000-299999/300000".
  // Each of the first three rows gets one number wrong, and the fourth has no header. The last row
  // describes the whole file correctly but answers a request that asked for no range.
  void refusesARangeThatDoesNotFit_data() {
    QTest::addColumn<qint64>("partial");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::newRow("starts elsewhere") << qint64(120000) << QByteArray("bytes 100000-299999/300000");
    QTest::newRow("ends early") << qint64(120000) << QByteArray("bytes 120000-299998/300000");
    QTest::newRow("other total") << qint64(120000) << QByteArray("bytes 120000-299999/300001");
    QTest::newRow("missing") << qint64(120000) << QByteArray();
    QTest::newRow("without a partial file") << qint64(0) << QByteArray("bytes 0-299999/300000");
  }

  void refusesARangeThatDoesNotFit() {
    QFETCH(qint64, partial);
    QFETCH(QByteArray, contentRange);
    if (partial > 0) writePartial(partial, m_artifact.downloadIdentity());
    // The body holds the right bytes in every row, as it starts at the partial size. Only the
    // header, or its absence, can therefore cause the refusal.
    ServerReply reply = FakeReply::bytes(206, m_data.mid(partial), "application/octet-stream");
    if (!contentRange.isEmpty()) reply = reply.withHeader("Content-Range", contentRange);
    m_service.on("GET", "/web/enterprise/veltro.exe", reply);
    update::NativeAppUpdateService service(options());
    QCOMPARE(downloadFailure(service), QStringLiteral("更新包续传范围与发布清单不符"));
  }

  // A 416 to a resumed request means the saved offset is of no use, so the download drops the
  // range and asks once more from the start. The sequence gives the first request the 416 and the
  // second the full file.
  void restartsWhenTheRangeIsRefused() {
    writePartial(120000, m_artifact.downloadIdentity());
    m_service.onSequence("GET", "/web/enterprise/veltro.exe",
                         {FakeReply::empty(416).withHeader("Content-Range", "bytes */300000"),
                          FakeReply::bytes(200, m_data, "application/octet-stream")});
    update::NativeAppUpdateService service(options());
    QCOMPARE(readFile(awaitTask(service.download(m_artifact))), m_data);
    QCOMPARE(m_service.requests().size(), 2);
    QVERIFY(!m_service.requests().at(1).hasHeader("range"));
  }

  // There is no partial file, so no range that could be dropped for a second try. The 416 is then
  // reported like any other HTTP status.
  void aRefusedRangeFromTheStartFails() {
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::empty(416));
    update::NativeAppUpdateService service(options());
    QCOMPARE(downloadFailure(service), QStringLiteral("更新下载失败：HTTP 416"));
  }

  // An empty expected text stands for a download that succeeds. The second row shows that the
  // encoding name is compared without regard to case.
  void checksTheTransferEncoding_data() {
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("expected");
    QTest::newRow("gzip") << QByteArray("gzip") << QStringLiteral("更新包传输编码无效");
    QTest::newRow("identity in capitals") << QByteArray("IDENTITY") << QString();
  }

  void checksTheTransferEncoding() {
    QFETCH(QByteArray, encoding);
    QFETCH(QString, expected);
    // The body is the plain installer even in the gzip row, so size and hash would both match and
    // the header alone leads to the refusal.
    m_service.on("GET", "/web/enterprise/veltro.exe",
                 FakeReply::bytes(200, m_data, "application/octet-stream").withHeader("Content-Encoding", encoding));
    update::NativeAppUpdateService service(options());
    if (expected.isEmpty()) {
      QCOMPARE(readFile(awaitTask(service.download(m_artifact))), m_data);
    } else {
      QCOMPARE(downloadFailure(service), expected);
    }
  }

  void refusesAStatedLengthOtherThanTheSize() {
    // One byte more than the artifact allows: 300001 against 300000.
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::bytes(200, m_data + "x", "application/octet-stream"));
    update::NativeAppUpdateService service(options());
    QCOMPARE(downloadFailure(service), QStringLiteral("更新包大小与发布清单不符"));
  }

  // A chunked reply states no length up front, so the excess shows only while the bytes are
  // counted: 200000 in the first chunk and 100005 in the second make 300005. What was written is
  // then removed, since it must not become the base of a resume.
  void refusesABodyLongerThanTheSize() {
    m_service.on("GET", "/web/enterprise/veltro.exe",
                 ServerReply::chunked(200, {m_data.left(200000), m_data.mid(200000) + "extra"}));
    update::NativeAppUpdateService service(options());
    QCOMPARE(downloadFailure(service), QStringLiteral("更新包超过发布大小"));
    QVERIFY(!QFile::exists(partialPath()));
  }

  void aTruncatedTransferResumesNextTime() {
    m_service.on("GET", "/web/enterprise/veltro.exe",
                 FakeReply::bytes(200, m_data, "application/octet-stream").closedAfter(100000));
    update::NativeAppUpdateService service(options());
    QCOMPARE(downloadFailure(service), QStringLiteral("更新包传输中断，请重试以继续下载"));
    const qint64 kept = QFileInfo(partialPath()).size();
    // How much reaches the disk before the connection drops depends on buffering, so only the
    // bounds are fixed. The second half of the test builds the expected range from the size really
    // kept.
    QVERIFY2(kept > 0 && kept <= 100000, qPrintable(QString::number(kept)));
    QVERIFY(!QFile::exists(finalPath()));

    m_service.clearRequests();
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::range(m_data));
    // The same service object is used again, which also shows that a failed download is not handed
    // out to later callers.
    QCOMPARE(readFile(awaitTask(service.download(m_artifact))), m_data);
    QCOMPARE(m_service.requests().at(0).header("range"), "bytes=" + QByteArray::number(kept) + "-");
  }

  // Flipping bits in one byte leaves the size at 300000, so the length checks pass and only the
  // hash can tell. The partial file must go as well: at full length it would leave nothing to
  // fetch, and the next try would start from the same bad bytes.
  void aWrongDigestIsNeverReturned() {
    QByteArray other = m_data;
    // The XOR value is not zero, so this byte differs from the original whatever it was.
    other[1000] = char(other[1000] ^ 0x5a);
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::range(other));
    update::NativeAppUpdateService service(options());
    QCOMPARE(downloadFailure(service), QStringLiteral("更新包校验失败，请重新下载"));
    QVERIFY(!QFile::exists(partialPath()));
    QVERIFY(!QFile::exists(finalPath()));
  }

  // An installer at the final path that matches the artifact ends the work early. The caller still
  // gets one report of 300000 of 300000, so a progress display reaches its end without a request
  // or a free-space check.
  void aVerifiedInstallerIsReturnedAtOnce() {
    writeFileChecked(finalPath(), m_data);
    update::NativeAppUpdateService service(options());
    Progress progress;
    QCOMPARE(awaitTask(service.download(m_artifact, progress.callback())), finalPath());
    QCOMPARE(progress.reports, (QList<std::pair<qint64, qint64>>{{m_data.size(), m_data.size()}}));
    QCOMPARE(m_service.requests().size(), 0);
    QCOMPARE(m_space.calls, 0);
  }

  // All 300000 bytes are there, so a range would begin past the last byte. The file is checked and
  // moved to the final path instead. No route is set, so a request could not deliver the installer
  // here.
  void aCompletePartialFileIsPromotedWithoutARequest() {
    writePartial(m_data.size(), m_artifact.downloadIdentity());
    update::NativeAppUpdateService service(options());
    QCOMPARE(readFile(awaitTask(service.download(m_artifact))), m_data);
    QCOMPARE(m_service.requests().size(), 0);
    QVERIFY(!QFile::exists(partialPath() + ".json"));
  }

  void aDamagedInstallerIsDownloadedAgain() {
    // The replacement has the right length, so size alone would accept it; the hash decides that
    // it has to be fetched again.
    writeFileChecked(finalPath(), installerBytes(m_data.size(), 'q'));
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::range(m_data));
    update::NativeAppUpdateService service(options());
    QCOMPARE(readFile(awaitTask(service.download(m_artifact))), m_data);
  }

  // The margin is 64 MiB on top of the installer: 100 MiB needs 164, and 150 is refused although
  // the file itself would fit. The 2 GiB rows test the limit to the byte, with a size one above
  // the largest signed 32-bit number.
  void checksFreeSpaceWithAMargin_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<QString>("expected");
    const QString refused = QStringLiteral("空间不足，无法下载更新");
    const QString asked = QStringLiteral("更新下载失败：HTTP 404");  // past the check
    QTest::newRow("100 MiB, 150 MiB free") << 100 * kMiB << 150 * kMiB << refused;
    QTest::newRow("100 MiB, 164 MiB free") << 100 * kMiB << 164 * kMiB << asked;
    QTest::newRow("2 GiB, one byte short") << qint64(2147483648LL) << qint64(2147483648LL + 64 * kMiB - 1) << refused;
    QTest::newRow("2 GiB, just enough") << qint64(2147483648LL) << qint64(2147483648LL + 64 * kMiB) << asked;
  }

  void checksFreeSpaceWithAMargin() {
    QFETCH(qint64, size);
    QFETCH(qint64, free);
    QFETCH(QString, expected);
    // Only the stated size changes, and no file of that length exists. The 404 ends the download
    // as soon as the space check lets it through.
    m_artifact.size = size;
    m_space.freeBytes = free;
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::text(404, "no"));
    update::NativeAppUpdateService service(options());
    QCOMPARE(downloadFailure(service), expected);
  }

  void waitsForAnotherProcessOnlyForAWhile() {
    QDir().mkpath(m_dir->path());
    // The test holds the lock itself, through the same call and path the download uses, and so
    // plays the other process.
    auto held = update::UpdateFileLock::tryAcquire(finalPath() + ".lock");
    QCOMPARE(held.outcome, update::UpdateFileLock::Outcome::Acquired);
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::range(m_data));
    async::FakeClock clock;
    auto o = options();
    o.clock = &clock;
    update::NativeAppUpdateService service(o);
    auto state = startTask(service.download(m_artifact));
    // Time on the fake clock moves only through advance(). The download must already be asleep on
    // it, or the first step would pass before there is a wait to measure.
    QVERIFY(QTest::qWaitFor([&] { return clock.sleeperCount() > 0; }, 2000));
    // At 29 s the download still waits and at 31 s it has given up, so the limit lies between the
    // two. The route above is ready to answer, which gives the check for zero requests its
    // meaning.
    clock.advance(29s);
    QVERIFY(!state->done);
    clock.advance(2s);
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 2000));
    QCOMPARE(failure(state->error), QStringLiteral("另一个程序正在下载此更新，请稍后重试"));
    QCOMPARE(m_service.requests().size(), 0);
  }

  void goesOnOnceTheOtherProcessLetsGo() {
    QDir().mkpath(m_dir->path());
    auto held = update::UpdateFileLock::tryAcquire(finalPath() + ".lock");
    QCOMPARE(held.outcome, update::UpdateFileLock::Outcome::Acquired);
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::range(m_data));
    async::FakeClock clock;
    auto o = options();
    o.clock = &clock;
    update::NativeAppUpdateService service(o);
    auto state = startTask(service.download(m_artifact));
    QVERIFY(QTest::qWaitFor([&] { return clock.sleeperCount() > 0; }, 2000));
    clock.advance(5s);
    // The lock is released after 5 s of waiting, and the next second lets the sleeping download
    // look again and find it free. In all 6 s pass, well inside the limit of the test above.
    held.lock.reset();
    clock.advance(1s);
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 5000));
    QVERIFY(!state->error);
    QCOMPARE(readFile(*state->value), m_data);
  }

  // Each name is the ending put after the installer's file name, so "part.json" links the identity
  // file. "exe" adds nothing and links the installer itself, and "folder" replaces the whole
  // download folder.
  void refusesLinks_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << "folder" << QStringLiteral("更新目录不能是符号链接");
    QTest::newRow("partial") << "part" << QStringLiteral("更新缓存不能是符号链接");
    QTest::newRow("identity") << "part.json" << QStringLiteral("更新缓存不能是符号链接");
    QTest::newRow("lock") << "lock" << QStringLiteral("更新缓存不能是符号链接");
    QTest::newRow("installer") << "exe" << QStringLiteral("更新缓存不能是符号链接");
  }

  void refusesLinks() {
    QFETCH(QString, which);
    QFETCH(QString, expected);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("target");
    // The target has the very bytes the artifact describes. A link is thus refused for being a
    // link, even where its content would pass the hash.
    writeFileChecked(target, m_data);
    auto o = options();
    if (which == "folder") {
      QVERIFY(QFile::link(elsewhere.path(), m_dir->filePath("linked")));
      o.directory = m_dir->filePath("linked");
    } else {
      const QString name = m_artifact.fileName() + (which == "exe" ? QString() : u'.' + which);
      QVERIFY(QFile::link(target, m_dir->filePath(name)));
    }
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::range(m_data));
    update::NativeAppUpdateService service(o);
    QCOMPARE(downloadFailure(service), expected);
    QCOMPARE(readFile(target), m_data);  // never written through
  }

  // The 200 ms delay keeps the first download running while the second one starts. Both callers
  // must get the same path from a single request; two separate transfers would write to the same
  // partial file.
  void sharesDownloadsOfOneIdentity() {
    m_service.on("GET", "/web/enterprise/veltro.exe",
                 FakeReply::bytes(200, m_data, "application/octet-stream").withDelay(200ms));
    update::NativeAppUpdateService service(options());
    auto first = startTask(service.download(m_artifact));
    auto second = startTask(service.download(m_artifact));
    QVERIFY(QTest::qWaitFor([&] { return first->done && second->done; }, 5000));
    QVERIFY(!first->error && !second->error);
    QCOMPARE(*first->value, *second->value);
    QCOMPARE(m_service.requests().size(), 1);
  }

  void disposingCancelsAndKeepsThePartialFile() {
    m_service.on("GET", "/web/enterprise/veltro.exe",
                 ServerReply::chunked(200, {m_data.left(100000), m_data.mid(100000)}, 400ms));
    auto service = std::make_unique<update::NativeAppUpdateService>(options());
    Progress progress;
    auto state = startTask(service->download(m_artifact, progress.callback()));
    // The first report is the starting point and the second follows the first chunk. Disposing now
    // falls into the 400 ms pause before the second chunk, which is why the partial file can be
    // expected to have exactly 100000 bytes.
    QVERIFY(QTest::qWaitFor([&] { return progress.reports.size() >= 2; }, 5000));
    service->dispose();
    QVERIFY(QTest::qWaitFor([&] { return state->done; }, 5000));
    QCOMPARE(failure(state->error), QStringLiteral("更新下载已取消"));
    QCOMPARE(QFileInfo(partialPath()).size(), qint64(100000));
    // Without its identity file the partial file would be discarded by the next download, so the
    // two have to be kept together.
    QVERIFY(QFile::exists(partialPath() + ".json"));
    // A disposed service takes no new work: a later call fails with the same text as the one that
    // was cut off.
    QCOMPARE(failure(startedFailure(service->download(m_artifact))), QStringLiteral("更新下载已取消"));
  }

  // The target of a redirect has to pass the same origin check as the artifact's own address, or a
  // permitted server could send the download anywhere.
  void refusesARedirectToAnUntrustedAddress() {
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::redirect(302, "https://elsewhere.example/a.exe"));
    update::NativeAppUpdateService service(options());
    QCOMPARE(downloadFailure(service), QStringLiteral("更新地址必须来自正式 HTTPS 下载站"));
  }

  // The relative location is resolved against the first address and stays on the permitted origin.
  // The second request must carry the encoding header again.
  void followsATrustedRedirect() {
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::redirect(302, "/cdn/veltro.exe"));
    m_service.on("GET", "/cdn/veltro.exe", FakeReply::range(m_data));
    update::NativeAppUpdateService service(options());
    QCOMPARE(readFile(awaitTask(service.download(m_artifact))), m_data);
    QCOMPARE(m_service.requests().at(1).header("accept-encoding"), QByteArray("identity"));
  }

  void asksTheHostForFreeSpace() {
    UpdateChannelHost host;
    // The cast comes before the shift, because shifting an int by 40 bits is undefined. The answer
    // is 5 TiB, which also takes the value past 32 bits on its way over the channel.
    host.handler = [](const platform::MethodCall &) { return platform::MethodResult::success(qint64(5) << 40); };
    m_service.on("GET", "/web/enterprise/veltro.exe", FakeReply::range(m_data));
    auto o = options();
    o.availableBytes = nullptr;  // the channel
    update::NativeAppUpdateService service(o);
    QCOMPARE(readFile(awaitTask(service.download(m_artifact))), m_data);
    const auto calls = host.callsOf(QStringLiteral("availableBytes"));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).arguments.value(u"directory").toString(), QDir::toNativeSeparators(m_dir->path()));
  }

  void aMissingFreeSpaceAnswerFails_data() {
    QTest::addColumn<int>("answer");  // 0 null, 1 error, 2 not implemented
    QTest::addColumn<QString>("expected");
    QTest::newRow("null") << 0 << QStringLiteral("无法确认可用磁盘空间");
    QTest::newRow("host error") << 1 << QStringLiteral("更新目录无效");
    QTest::newRow("no host") << 2 << QStringLiteral("无法确认可用磁盘空间");
  }

  // Calls the channel function directly, without a download around it. The host's own error text
  // is passed on, while an empty answer and an unimplemented method share one general message.
  void aMissingFreeSpaceAnswerFails() {
    QFETCH(int, answer);
    QFETCH(QString, expected);
    UpdateChannelHost host;
    host.handler = [answer](const platform::MethodCall &) {
      if (answer == 1) return platform::MethodResult::error(QStringLiteral("UPDATE_INVALID_DIRECTORY"), QStringLiteral("更新目录无效"));
      if (answer == 2) return platform::MethodResult::notImplemented();
      return platform::MethodResult::success();
    };
    QCOMPARE(failure(startedFailure(windowsUpdateAvailableBytes(m_dir->path()))), expected);
  }

  // A file that does not qualify gives false rather than an error, even when it is missing. The
  // link row has the right bytes behind it and is still not accepted.
  void verification_data() {
    QTest::addColumn<QString>("content");  // "right", "short", "other", "missing", "link"
    QTest::addColumn<bool>("verified");
    QTest::newRow("right") << "right" << true;
    QTest::newRow("short") << "short" << false;
    QTest::newRow("same size, other bytes") << "other" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("link to the right bytes") << "link" << false;
  }

  void verification() {
    QFETCH(QString, content);
    QFETCH(bool, verified);
    const QString path = m_dir->filePath("installer.exe");
    QTemporaryDir elsewhere;
    if (content == "right") writeFileChecked(path, m_data);
    if (content == "short") writeFileChecked(path, m_data.left(100));
    if (content == "other") writeFileChecked(path, installerBytes(m_data.size(), 'z'));
    if (content == "link") {
      writeFileChecked(elsewhere.filePath("t"), m_data);
      QVERIFY(QFile::link(elsewhere.filePath("t"), path));
    }
    QCOMPARE(awaitTask(update::NativeAppUpdateService::isVerified(path, m_artifact)), verified);
  }

 private:
  // The common settings; a test changes its copy before it creates the service. The fragment
  // timeout of 5 s is far above the longest pause a fake reply makes here, 400 ms, so it does not
  // end those transfers early.
  update::NativeAppUpdateService::Options options() {
    update::NativeAppUpdateService::Options o;
    o.origins = loopbackPolicy(m_service);
    o.directory = m_dir->path();
    o.availableBytes = m_space.function();
    o.downloadFragmentTimeout = 5s;
    return o;
  }

  QString finalPath() const { return m_dir->filePath(m_artifact.fileName()); }
  QString partialPath() const { return finalPath() + ".part"; }

  // Writes a true prefix of the installer, so a resumed download can still end with the right
  // hash. An empty identity leaves the ".json" file out.
  void writePartial(qint64 bytes, const QString &identity) {
    writeFileChecked(partialPath(), m_data.left(bytes));
    if (!identity.isEmpty()) writeFileChecked(partialPath() + ".json", identity.toUtf8());
  }

  // Runs the event loop until the task is done or 5 s have passed. The result is null for a task
  // that succeeded and also for one still running, so callers that expect an error must allow for
  // null.
  template <typename T>
  static std::exception_ptr startedFailure(QCoro::Task<T> task) {
    auto state = startTask(std::move(task));
    if (!QTest::qWaitFor([&] { return state->done; }, 5000)) return {};
    return state->error;
  }

  // A null error becomes a readable text, so a download that did not fail shows up as a text
  // mismatch instead of reaching failure() with a null pointer.
  QString downloadFailure(update::NativeAppUpdateService &service) {
    const auto error = startedFailure(service.download(m_artifact));
    return error ? failure(error) : QStringLiteral("<no failure>");
  }

  FakeService m_service;
  // Replaced in init(), which deletes the folder of the test before along with its files.
  std::unique_ptr<QTemporaryDir> m_dir;
  SpaceStub m_space;
  QByteArray m_data;
  update::NativeAppUpdateArtifact m_artifact;
};

VELTRO_TEST_MAIN(UpdateDownloadTest)
#include "update_download_test.moc"
