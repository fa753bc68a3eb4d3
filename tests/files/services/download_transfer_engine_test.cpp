// The transfer engine against the fake service: fresh downloads, resumption by range with If-Range,
// the 200 / 206 / 416 rules, refused answers, pause, the two slots, identity changes and reuse.

#include "await_task.h"
#include "fake_service.h"
#include "foundation/config/build_config.h"
#include "foundation/crypto/crypto.h"
#include "files/services/download_transfer_service.h"
#include "files/services/files_api.h"
#include "files/services/local_office_document_validation.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;
using veltro::server::ServedFile;

namespace {

// The phone and the context together select the storage scope, and with it the state file and
// folders. The token is not part of it, so a test can change the token and keep its records.
const QString kPhone = QStringLiteral("13800000001");
const QString kContext = QStringLiteral("org_member:3");
const QString kToken = QStringLiteral("tok-1");
// Fake replies are registered under this path, so the URIs that request() builds from kContext
// have to land here.
const QString kPath = QStringLiteral("/service_app_3/api/public_file_access.php");
// The quotes belong to the value: an entity tag is a quoted string, and the tests compare If-Range
// with it byte for byte.
const QByteArray kTag = "\"v1\"";

// Each byte depends only on its index and the seed, so payload(100) equals the first 100 bytes of
// payload(300). Tests that resume a transfer rely on this when they serve a freshly made payload
// of the full length.
QByteArray payload(qsizetype size, char seed = 'a') {
  QByteArray bytes(size, Qt::Uninitialized);
  // With seed 'a', index 0 gives 'a', index 1 gives 'h' (7) and index 4 gives 'f' (28 % 23 = 5).
  // The i / 251 term shifts the pattern every 251 bytes, so it does not simply repeat every 23
  // bytes and a tail joined at the wrong offset shows up. Another seed shifts all bytes by the
  // same amount.
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char(seed + (i * 7 + i / 251) % 23);
  return bytes;
}

ServedFile served(QByteArray data, QByteArray etag = kTag) {
  ServedFile file;
  file.data = std::move(data);
  file.etag = std::move(etag);
  file.contentType = "application/pdf";
  return file;
}

// A missing file and an empty one both give an empty array, so a comparison proves that the file
// exists only when the expected bytes are not empty.
QByteArray readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Empty means either that the call is still running or that it ended without an error. Tests wait
// for done first, and check error itself where the text is left open.
QString failureText(const std::shared_ptr<TaskState<DownloadTransferTask>> &state) {
  if (!state->done || !state->error) return {};
  try {
    std::rethrow_exception(state->error);
  } catch (const DownloadTransferError &error) {
    return error.message();
  } catch (const LocalOfficeDocumentCacheException &error) {
    // Document validation failures are told apart by their code, so this returns code() where the
    // transfer errors return their message. The general std::exception handler has to stay last,
    // or it could take errors meant for the two handlers before it.
    return error.code();
  } catch (const std::exception &error) {
    return QString::fromUtf8(error.what());
  }
  return {};
}

}  // namespace

// The class is declared in a .cpp file, so the code moc generates for Q_OBJECT has to be included
// at the end of this same file.
class DownloadTransferEngineTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this before each test function and before each data row, so every row starts with
  // an empty directory, no recorded requests and an empty transfer table.
  void init() {
    // Emplacing a new directory destroys the one from the previous test. cleanup() leaves m_dir
    // alone, so the files outlive the service that wrote them.
    QVERIFY(m_dir.emplace().isValid());
    QVERIFY(m_fake.emplace().start());
    // The origin is read after start() and set before the service exists, so every URI built later
    // points at the fake.
    BuildConfig::overrideOrigin(m_fake->origin());
    m_service.emplace(folders());
    // Downloads are tied to an identity, so the session has to be in place before a test asks for
    // a file.
    awaitTask(m_service->updateSession(kPhone, kContext, kToken));
  }
  void cleanup() {
    // The service goes first, so that its transfers end while the server they talk to still
    // exists.
    m_service.reset();
    m_fake.reset();
  }

  void freshDownloadIsHashedAndNamedByTheServer() {
    const QByteArray data = payload(300000);
    ServedFile file = served(data);
    // The percent-encoded bytes are UTF-8, three for each of the two characters. The decoded name
    // must win over the report.pdf that the caller asked for.
    file.contentDisposition = "attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf";
    m_fake->on("GET", kPath, FakeReply::download(file));
    const DownloadTransferTask task = awaitTask(m_service->download(request(7, QStringLiteral("report.pdf"))));
    QCOMPARE(task.state, DownloadTransferState::completed);
    QCOMPARE(task.fileName, QStringLiteral("报告.pdf"));
    QCOMPARE(task.fileId, 7);
    QCOMPARE(readFile(*task.localPath), data);
    // The .part name exists only during the transfer; a completed file is found under its final
    // name alone.
    QVERIFY(!QFile::exists(*task.localPath + ".part"));
    const ServerRequest sent = m_fake->lastRequest();
    // Range offsets count bytes of the file, so the body must arrive without content coding, or
    // the size on disk could not serve as the next offset.
    QCOMPARE(sent.header("accept-encoding"), QByteArray("identity"));
    QCOMPARE(sent.header("authorization"), "Bearer " + kToken.toUtf8());
    QVERIFY(!sent.hasHeader("range"));
    // The hash made while streaming is the file's.
    QCOMPARE(awaitTask(m_service->readBytes(task.id)), data);
    const QByteArray state = readFile(m_service->stateFilePath());
    // The expected hash is computed here from the source bytes, independently of the one the
    // service made.
    QVERIFY(state.contains(crypto::sha256Hex(data).toLatin1()));
    // In the JSON the tag sits in an array, with its own quotes escaped. The check looks for the
    // exact bytes, so a change in the spacing or layout of the state file breaks it.
    QVERIFY(state.contains("\"etag\":[\"\\\"v1\\\"\"]"));
    // The credential is never kept on disk.
    QVERIFY(!state.contains(kToken.toUtf8()));
    // Completion must give the slot back and stop the sampler; nothing may keep ticking without a
    // running transfer.
    QCOMPARE(m_service->runningCount(), 0);
    QVERIFY(!m_service->isSampling());
  }

  void interruptedDownloadResumesWithRangeAndIfRange_data() {
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("validator");
    QTest::newRow("strong tag") << kTag << QByteArray() << kTag;
    // If-Range requires a strong validator. A W/ tag does not promise identical bytes, so the
    // Last-Modified date has to be sent in its place.
    QTest::newRow("weak tag gives way to the date") << QByteArray("W/\"w\"") << QByteArray("Tue, 01 Dec 2026 08:00:00 GMT")
                                                    << QByteArray("Tue, 01 Dec 2026 08:00:00 GMT");
  }
  void interruptedDownloadResumesWithRangeAndIfRange() {
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, validator);
    const QByteArray data = payload(400000);
    ServedFile file = served(data, tag);
    file.lastModified = lastModified;
    // std::exchange returns true for the first request only and leaves false behind, so the first
    // answer breaks off and later ones are whole. The handler refers to this local, so the
    // transfer must be over before the test returns.
    bool cut = true;
    m_fake->on("GET", kPath, [&, file](const ServerRequest &request) {
      ServerReply reply = ServerReply::download(request, file);
      if (std::exchange(cut, false)) reply = reply.closedAfter(150000);
      return reply;
    });
    auto first = startTask(m_service->download(request(8, QStringLiteral("a.pdf"))));
    QVERIFY(waitFor([&] { return first->done; }));
    QCOMPARE(failureText(first).isEmpty(), false);
    DownloadTransferTask task = m_service->tasks().first();
    QCOMPARE(task.state, DownloadTransferState::failed);
    QCOMPARE(task.errorMessage, QStringLiteral("下载失败，请重试"));
    QVERIFY(task.canRetry);
    const QString partial = m_service->savedRoot() + "/" + task.id + "/a.pdf.part";
    // The partial file holds exactly what arrived before the cut, and its size becomes the offset
    // of the next request.
    QCOMPARE(QFileInfo(partial).size(), 150000);

    awaitTask(m_service->resume(task.id));
    // The end of resume() does not tell how the transfer went, so the outcome is read from the
    // task list.
    QVERIFY(waitFor([&] { return m_service->tasks().first().state == DownloadTransferState::completed; }));
    const ServerRequest resumed = m_fake->lastRequest();
    // Offsets start at 0: the 150000 bytes on disk are 0 to 149999, so the first missing one is
    // 150000.
    QCOMPARE(resumed.header("range"), QByteArray("bytes=150000-"));
    QCOMPARE(resumed.header("if-range"), validator);
    task = m_service->tasks().first();
    QCOMPARE(readFile(*task.localPath), data);
    QCOMPARE(awaitTask(m_service->readBytes(task.id)), data);  // the prefix was hashed with the rest
  }

  // A paused record with a partial file: what the server answers to the range request.
  void resumedAnswers_data() {
    QTest::addColumn<QByteArray>("serverTag");
    QTest::addColumn<bool>("rangeRefused");
    QTest::addColumn<int>("requests");
    // Two requests: the one that is cut, then the range request. Its If-Range no longer matches,
    // so the server answers 200 with the whole file.
    QTest::newRow("changed tag: whole file again") << QByteArray("\"v2\"") << false << 2;
    // Three requests: the one that is cut, the range request answered with 416, and a last one
    // without a range.
    QTest::newRow("416: again without range") << kTag << true << 3;
  }
  void resumedAnswers() {
    QFETCH(QByteArray, serverTag);
    QFETCH(bool, rangeRefused);
    QFETCH(int, requests);
    // The old and new contents differ at every index. If any of the 120000 old bytes stayed in
    // front of the new body, the comparison at the end would fail.
    const QByteArray old = payload(200000, 'k');
    const QByteArray data = payload(250000);
    bool cut = true;
    const ServedFile first = served(old);
    const ServedFile now = served(data, serverTag);
    m_fake->on("GET", kPath, [&, first, now](const ServerRequest &request) {
      if (std::exchange(cut, false)) return ServerReply::download(request, first).closedAfter(120000);
      // Only requests with a range are refused, so the transfer can finish only by asking again
      // without one.
      if (rangeRefused && request.hasHeader("range")) return ServerReply::empty(416);
      return ServerReply::download(request, now);
    });
    auto call = startTask(m_service->download(request(9, QStringLiteral("b.pdf"))));
    QVERIFY(waitFor([&] { return call->done; }));
    const QString id = m_service->tasks().first().id;
    awaitTask(m_service->resume(id));
    QVERIFY(waitFor([&] { return m_service->tasks().first().state == DownloadTransferState::completed; }));
    QCOMPARE(m_fake->requests().size(), requests);
    // Index 0 is the interrupted download, index 1 the first request after resume().
    QCOMPARE(m_fake->requests().at(1).header("range"), QByteArray("bytes=120000-"));
    // The last request must have no range only in the 416 row. In the other row the second operand
    // is true, because there the range request is also the last one.
    QVERIFY(!m_fake->lastRequest().hasHeader("range") || !rangeRefused);
    QCOMPARE(readFile(*m_service->tasks().first().localPath), data);
    QCOMPARE(awaitTask(m_service->readBytes(id)), data);
  }

  void refusedAnswers_data() {
    QTest::addColumn<ServerReply>("reply");
    QTest::addColumn<QString>("shown");
    // Answers without usable content, such as an error status, a redirect or a dropped connection,
    // keep the partial file for another try. Answers whose body cannot continue that file discard
    // it.
    QTest::addColumn<bool>("partialKept");
    const QString retry = QStringLiteral("下载失败，请重试");
    QTest::newRow("404") << ServerReply::text(404, "gone") << QStringLiteral("下载失败（HTTP 404）") << true;
    QTest::newRow("redirect not followed") << ServerReply::redirect(302, "http://elsewhere.invalid/x")
                                           << QStringLiteral("下载失败（HTTP 302）") << true;
    QTest::newRow("connection refused mid-way") << ServerReply::closeWithoutAnswer() << retry << true;
    QTest::newRow("compressed") << ServerReply::bytes(200, "zz", "application/pdf").withHeader("Content-Encoding", "gzip")
                                << retry << false;
    // The tag matches, so the offset alone decides: the body starts at byte 5 while the request
    // asked for byte 100 onwards.
    QTest::newRow("206 at another offset")
        << ServerReply::bytes(206, "xyz", "application/pdf").withHeader("ETag", kTag).withHeader("Content-Range",
                                                                                              "bytes 5-7/8")
        << retry << false;
    // The range is exactly the one asked for, bytes 100 to 299 of 300, so only the different tag
    // can cause the refusal.
    QTest::newRow("206 with another tag")
        << ServerReply::bytes(206, payload(200), "application/pdf")
               .withHeader("ETag", "\"v9\"")
               .withHeader("Content-Range", "bytes 100-299/300")
        << retry << false;
    QTest::newRow("206 without Content-Range") << ServerReply::bytes(206, "xyz", "application/pdf") << retry << false;
  }
  // A record with 100 bytes on disk and the tag "v1" asks for the rest; the answer is refused.
  void refusedAnswers() {
    QFETCH(ServerReply, reply);
    QFETCH(QString, shown);
    QFETCH(bool, partialKept);
    const QString id = interruptedRecord(100);
    const QString partial = m_service->savedRoot() + "/" + id + "/c.pdf.part";
    // This reply takes the place of the one interruptedRecord() registered on the same path, so it
    // answers the resumed request.
    m_fake->on("GET", kPath, reply);
    awaitTask(m_service->resume(id));
    // The record was failed before the resume as well, so the state alone does not show that a
    // request went out. The range check that follows does, because interruptedRecord() cleared the
    // earlier requests.
    QVERIFY(waitFor([&] { return m_service->tasks().first().state == DownloadTransferState::failed; }));
    QCOMPARE(m_fake->lastRequest().header("range"), QByteArray("bytes=100-"));
    const DownloadTransferTask task = m_service->tasks().first();
    QCOMPARE(task.errorMessage, shown);
    QCOMPARE(QFile::exists(partial), partialKept);
    // The received count follows the disk: 100 while the partial file is kept, 0 once it is gone.
    QCOMPARE(task.receivedBytes, partialKept ? 100 : 0);
  }

  void callerGetsTheCheckText_data() {
    QTest::addColumn<ServerReply>("reply");
    QTest::addColumn<QString>("fileName");
    // An empty text means that the call must fail but its wording is not checked.
    QTest::addColumn<QString>("error");
    // A first download sends no range, so there is nothing to drop for a second attempt, and the
    // 416 goes to the caller as an error.
    QTest::newRow("416 without range") << ServerReply::empty(416) << QStringLiteral("a.pdf")
                                       << QStringLiteral("服务器下载范围无效");
    // The content type still says PDF; the extension in the server's file name is what conflicts
    // with the requested a.pdf.
    QTest::newRow("server names a docx") << ServerReply::bytes(200, "abc", "application/pdf")
                                                .withHeader("Content-Disposition", "attachment; filename=\"a.docx\"")
                                         << QStringLiteral("a.pdf") << QStringLiteral("文件类型不匹配");
    // A 200 with no bytes counts as an incomplete download, not as a valid empty file.
    QTest::newRow("empty body") << ServerReply::bytes(200, "", "application/pdf") << QStringLiteral("a.pdf")
                                << QStringLiteral("文件下载不完整");
    QTest::newRow("cut short") << ServerReply::bytes(200, payload(5000), "application/pdf").closedAfter(100)
                               << QStringLiteral("a.pdf") << QString();
  }
  void callerGetsTheCheckText() {
    QFETCH(ServerReply, reply);
    QFETCH(QString, fileName);
    QFETCH(QString, error);
    m_fake->on("GET", kPath, reply);
    auto call = startTask(m_service->download(request(3, fileName)));
    QVERIFY(waitFor([&] { return call->done; }));
    // This comes before the text check because the "cut short" row has no expected text and rests
    // on this line alone.
    QVERIFY(call->error);
    if (!error.isEmpty()) QCOMPARE(failureText(call), error);
    QCOMPARE(m_service->tasks().first().state, DownloadTransferState::failed);
  }

  void sizeLimitsStopBeforeWriting() {
    m_fake->on("GET", kPath, FakeReply::download(served(payload(5000))));
    DownloadTransferService::DownloadRequest limited = request(4, QStringLiteral("a.pdf"));
    // The body has 5000 bytes, 1000 above the limit. The transfer must be refused before any
    // partial file is created.
    limited.maximumBytes = 4000;
    auto call = startTask(m_service->download(limited));
    QVERIFY(waitFor([&] { return call->done; }));
    QCOMPARE(failureText(call), QStringLiteral("文件超过大小限制"));
    const QString id = m_service->tasks().first().id;
    QVERIFY(!QFile::exists(m_service->savedRoot() + "/" + id + "/a.pdf.part"));

    DownloadTransferService::DownloadRequest sized = request(5, QStringLiteral("b.pdf"));
    // One byte less than the served 5000: the expected size has to match exactly, and a longer
    // body fails just as a shorter one does.
    sized.expectedSize = 4999;
    auto second = startTask(m_service->download(sized));
    QVERIFY(waitFor([&] { return second->done; }));
    QCOMPARE(failureText(second), QStringLiteral("文件下载不完整"));
  }

  void officeDocumentsAreChecked() {
    // An xlsx file is a ZIP container and starts with the bytes PK, so this content fails on its
    // first bytes. The neutral content type set below gives no hint, which leaves the decision to
    // the validation of the file.
    ServedFile file = served("%PDF-1.7 not a workbook");
    file.contentType = "application/octet-stream";
    m_fake->on("GET", kPath, FakeReply::download(file));
    DownloadTransferService::DownloadRequest preview = request(6, QStringLiteral("a.xlsx"), true);
    preview.validationExtension = QStringLiteral("xlsx");
    auto call = startTask(m_service->download(preview));
    QVERIFY(waitFor([&] { return call->done; }));
    QCOMPARE(failureText(call), QStringLiteral("signature_mismatch"));
  }

  void pauseKeepsThePartialFileAndResumeGoesOn() {
    const QByteArray data = payload(200000);
    bool slow = true;
    const ServedFile file = served(data);
    m_fake->on("GET", kPath, [&, file](const ServerRequest &request) {
      ServerReply reply = ServerReply::download(request, file);
      // Only the first request is held back; the one after resume() gets the normal answer,
      // including the range handling.
      if (!std::exchange(slow, false)) return reply;
      // The first 60000 bytes at once, the rest much later.
      ServerReply held = ServerReply::bytes(200, data.left(60000), "application/pdf").withHeader("ETag", kTag);
      return held.withFragment(std::chrono::seconds(30), data.mid(60000));
    });
    auto call = startTask(m_service->download(request(11, QStringLiteral("p.pdf"))));
    // The record may not exist yet when polling starts, and first() must not be called on an empty
    // list, so isEmpty() is tested before it.
    QVERIFY(waitFor([&] { return !m_service->tasks().isEmpty() && m_service->tasks().first().receivedBytes == 60000; }));
    const QString id = m_service->tasks().first().id;
    QElapsedTimer clock;
    clock.start();
    auto pausing = startTask(m_service->pause(id));
    QVERIFY(waitFor([&] { return pausing->done; }));
    // The rest of the body is 30 seconds away, so a pause that waited for the network would miss
    // this limit by far.
    QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_service->tasks().first().state, DownloadTransferState::paused);
    QVERIFY(m_service->tasks().first().canResume);
    QCOMPARE(QFileInfo(m_service->savedRoot() + "/" + id + "/p.pdf.part").size(), 60000);
    QVERIFY(!call->done);  // the caller waits for the transfer to complete

    awaitTask(m_service->resume(id));
    // The original call, made before the pause, completes through the resumed run; the caller does
    // not have to ask again.
    QVERIFY(waitFor([&] { return call->done; }));
    QVERIFY(!call->error);
    QCOMPARE(m_fake->lastRequest().header("range"), QByteArray("bytes=60000-"));
    QCOMPARE(readFile(*call->value->localPath), data);
  }

  void twoCallsForOneFileShareOneRun() {
    m_fake->on("GET", kPath, FakeReply::download(served(payload(100000))));
    auto a = startTask(m_service->download(request(12, QStringLiteral("a.pdf"))));
    auto b = startTask(m_service->download(request(12, QStringLiteral("a.pdf"))));
    QVERIFY(waitFor([&] { return a->done && b->done; }));
    QVERIFY(!a->error && !b->error);
    QCOMPARE(a->value->id, b->value->id);
    // One request for two callers shows that the second joined the running transfer instead of
    // starting its own.
    QCOMPARE(m_fake->requests().size(), 1);
    // Completed and still intact: reused without asking the server.
    QCOMPARE(awaitTask(m_service->download(request(12, QStringLiteral("a.pdf")))).id, a->value->id);
    QCOMPARE(m_fake->requests().size(), 1);
    // Another expected size is another transfer.
    DownloadTransferService::DownloadRequest other = request(12, QStringLiteral("a.pdf"));
    // The served body has 100000 bytes, so this transfer cannot succeed. What matters is that it
    // sends its own request and gets its own record instead of reusing the completed one.
    other.expectedSize = 5;
    auto c = startTask(m_service->download(other));
    QVERIFY(waitFor([&] { return c->done; }));
    QCOMPARE(m_fake->requests().size(), 2);
    QCOMPARE(m_service->tasks().size(), 2);
  }

  void atMostTwoRunAtOnce() {
    const QByteArray data = payload(1000);
    m_fake->on("GET", kPath, [data](const ServerRequest &) {
      // Each answer stays open for 400 ms after its first 10 bytes, long enough for the runs to
      // overlap and for polling to see them.
      return ServerReply::bytes(200, data.left(10), "application/pdf").withFragment(std::chrono::milliseconds(400), data.mid(10));
    });
    QList<std::shared_ptr<TaskState<DownloadTransferTask>>> calls;
    for (int i = 1; i <= 3; ++i) calls.append(startTask(m_service->download(request(20 + i, QStringLiteral("f.pdf")))));
    int most = 0;
    QVERIFY(waitFor([&] {
      // The peak is taken on every poll. Comparing it with exactly 2 afterwards proves both that
      // the limit holds and that two transfers really run in parallel.
      most = std::max(most, m_service->runningCount());
      return std::all_of(calls.cbegin(), calls.cend(), [](const auto &call) { return call->done; });
    }, 8000));
    QCOMPARE(most, 2);
    QCOMPARE(m_fake->requests().size(), 3);
    for (const auto &call : calls) QVERIFY(!call->error);
    QVERIFY(!m_service->isSampling());
  }

  void identityChangeReleasesTheCallerAndPausesTheRecord() {
    const QByteArray data = payload(1000);
    m_fake->on("GET", kPath, [data](const ServerRequest &) {
      return ServerReply::bytes(200, data.left(100), "application/pdf").withHeader("ETag", kTag).withFragment(std::chrono::seconds(30), data.mid(100));
    });
    auto call = startTask(m_service->download(request(30, QStringLiteral("i.pdf"))));
    QVERIFY(waitFor([&] { return !m_service->tasks().isEmpty() && m_service->tasks().first().receivedBytes == 100; }));
    // The path has to be read before the switch, because afterwards the service works with the new
    // identity's scope.
    const QString stateFile = m_service->stateFilePath();
    awaitTask(m_service->updateSession(kPhone, QStringLiteral("personal"), kToken));
    QVERIFY(waitFor([&] { return call->done; }));
    QCOMPARE(failureText(call), QStringLiteral("下载身份已变更"));
    // The table shows only the current identity's records; the old one lives on in its own state
    // file, which is decoded next.
    QVERIFY(m_service->tasks().isEmpty());
    const auto stored = decodeTransferStateFile(readFile(stateFile));
    QVERIFY(stored && stored->records.size() == 1);
    QCOMPARE(stored->records.first().state, DownloadTransferState::paused);

    // Headers of the old identity are refused.
    auto stale = startTask(m_service->download(request(31, QStringLiteral("j.pdf"))));
    // request() builds its URI and headers from kContext whatever the session is, so after the
    // switch to "personal" this call carries the previous identity.
    QVERIFY(waitFor([&] { return stale->done; }));
    QCOMPARE(failureText(stale), QStringLiteral("下载身份已变更"));
  }

  void requestsCarryTheCurrentSession() {
    const QString id = interruptedRecord(100);
    // A new token for the same identity: the transfer asks with it.
    awaitTask(m_service->updateSession(kPhone, kContext, QStringLiteral("tok-2")));
    m_fake->on("GET", kPath, [](const ServerRequest &request) { return ServerReply::download(request, served(payload(300))); });
    awaitTask(m_service->resume(id));
    QVERIFY(waitFor([&] { return m_service->tasks().first().state == DownloadTransferState::completed; }));
    // The record was created with tok-1, so the header must come from the session at the time of
    // the request and not from the original call.
    QCOMPARE(m_fake->lastRequest().header("authorization"), QByteArray("Bearer tok-2"));
    QCOMPARE(m_fake->lastRequest().header("range"), QByteArray("bytes=100-"));
  }

  void loadedRecordIsRequestedFromItsFileId() {
    const QString id = interruptedRecord(100);
    // The old service has to be gone before the new one opens the same folders, so that only one
    // of them writes the state file.
    m_service.reset();  // the application ends
    DownloadTransferService restarted(folders());
    // The stored table is available once the session is set, because the identity decides which
    // state file belongs to it.
    awaitTask(restarted.updateSession(kPhone, kContext, QStringLiteral("tok-3")));
    QCOMPARE(restarted.tasks().first().receivedBytes, 100);
    QVERIFY(restarted.tasks().first().canRetry);
    m_fake->on("GET", kPath, [](const ServerRequest &request) { return ServerReply::download(request, served(payload(300))); });
    awaitTask(restarted.resume(id));
    QVERIFY(waitFor([&] { return restarted.tasks().first().state == DownloadTransferState::completed; }));
    const ServerRequest sent = m_fake->lastRequest();
    QCOMPARE(sent.header("authorization"), QByteArray("Bearer tok-3"));
    QCOMPARE(sent.header("if-range"), kTag);
    // 50 is the file id that interruptedRecord() asked for. The restarted service was never given
    // a URI, so it has to build one from the stored id and the current session.
    QCOMPARE(sent.queryValue(QStringLiteral("id")), QStringLiteral("50"));
    // The first 100 bytes were written by the previous service and the other 200 by this one;
    // together they must give the whole file.
    QCOMPARE(awaitTask(restarted.readBytes(id)), payload(300));
  }

  void disposeEndsRunsAsPaused() {
    const QByteArray data = payload(1000);
    m_fake->on("GET", kPath, [data](const ServerRequest &) {
      return ServerReply::bytes(200, data.left(100), "application/pdf").withHeader("ETag", kTag).withFragment(std::chrono::seconds(30), data.mid(100));
    });
    auto call = startTask(m_service->download(request(40, QStringLiteral("d.pdf"))));
    QVERIFY(waitFor([&] { return !m_service->tasks().isEmpty() && m_service->tasks().first().receivedBytes == 100; }));
    const QString stateFile = m_service->stateFilePath();
    m_service->dispose();
    // Lets the work that dispose() set off finish before the table and the state file are
    // examined.
    settle();
    QCOMPARE(m_service->tasks().first().state, DownloadTransferState::paused);
    const auto stored = decodeTransferStateFile(readFile(stateFile));
    QVERIFY(stored && stored->records.size() == 1);
    QCOMPARE(stored->records.first().state, DownloadTransferState::paused);
    QVERIFY(waitFor([&] { return call->done; }));
    // Unlike a pause, which leaves the caller waiting, dispose() has to end the call with an
    // error, since no later resume could complete it.
    QVERIFY(call->error);
  }

  void updatePreparationPausesAndWrites() {
    const QByteArray data = payload(400000);
    m_fake->on("GET", kPath, [data](const ServerRequest &) {
      ServerReply reply = ServerReply::bytes(200, data.left(100000), "application/pdf").withHeader("ETag", kTag);
      // Pieces 1 to 3 start at 100000, 200000 and 300000. The delays keep the body coming in, so
      // that there is a speed to measure.
      for (int i = 1; i < 4; ++i) reply = reply.withFragment(std::chrono::milliseconds(300), data.mid(i * 100000, 100000));
      return reply;
    });
    auto call = startTask(m_service->download(request(70, QStringLiteral("u.pdf"))));
    // At least, not exactly, 100000: another piece may arrive between two polls.
    QVERIFY(waitFor([&] { return !m_service->tasks().isEmpty() && m_service->tasks().first().receivedBytes >= 100000; }));
    // The sampler measures the speed while the body comes in.
    QVERIFY(m_service->isSampling());
    QVERIFY(waitFor([&] { return m_service->tasks().first().bytesPerSecond > 0; }, 3000));
    QCOMPARE(m_service->activeCount(), 1);
    awaitTask(m_service->prepareForUpdate());
    QCOMPARE(m_service->activeCount(), 0);
    // The run must really have ended when prepareForUpdate() is done, not just have been asked to
    // stop.
    QCOMPARE(m_service->runningCount(), 0);
    const DownloadTransferTask task = m_service->tasks().first();
    QCOMPARE(task.state, DownloadTransferState::paused);
    QCOMPARE(task.bytesPerSecond, 0.0);
    const auto stored = decodeTransferStateFile(readFile(m_service->stateFilePath()));
    QVERIFY(stored && stored->records.size() == 1);
    QCOMPARE(stored->records.first().state, DownloadTransferState::paused);
    QVERIFY(QFileInfo(m_service->savedRoot() + "/" + task.id + "/u.pdf.part").size() >= 100000);
    // The transfer is only paused, so the caller is neither answered nor given an error.
    QVERIFY(!call->done);
  }

  void duplicatesLeaveTheTableButSavedFilesStay() {
    // A saved record of an earlier version of the program: no source, no hash, the same name.
    const QByteArray data = payload(5000);
    // The service is taken down before the files are planted, so it cannot overwrite them, and the
    // new one reads them when its session is set.
    m_service.reset();
    const QString scope = *DownloadTransferService::storageScopeFor(kPhone, kContext);
    DownloadTransferRecord legacy;
    legacy.id = QStringLiteral("00000000-0000-4000-8000-000000000001");
    legacy.fileName = QStringLiteral("m.pdf");
    legacy.createdAt = QDateTime::currentDateTime();
    legacy.state = DownloadTransferState::completed;
    legacy.totalBytes = data.size();
    // This must match the service's own layout of scope, record id and file name, or the record
    // would not be matched with its file.
    const QString legacyPath = m_dir->filePath("downloads/VELTRO/" + scope + "/" + legacy.id + "/m.pdf");
    QDir().mkpath(QFileInfo(legacyPath).absolutePath());
    QFile legacyFile(legacyPath);
    QVERIFY(legacyFile.open(QIODevice::WriteOnly) && legacyFile.write(data) == data.size());
    // Closing flushes the bytes to disk before the service looks at the file.
    legacyFile.close();
    const QString stateFile = m_dir->filePath("data/download_transfers/" + scope + ".json");
    QDir().mkpath(QFileInfo(stateFile).absolutePath());
    QFile state(stateFile);
    QVERIFY(state.open(QIODevice::WriteOnly) && state.write(encodeTransferStateFile({legacy})) > 0);
    state.close();
    m_service.emplace(folders());
    awaitTask(m_service->updateSession(kPhone, kContext, kToken));
    QCOMPARE(m_service->tasks().size(), 1);

    m_fake->on("GET", kPath, FakeReply::download(served(data)));
    const DownloadTransferTask task = awaitTask(m_service->download(request(60, QStringLiteral("m.pdf"))));
    // The new download has the same name and the same bytes, so its record replaces the old one
    // instead of standing beside it.
    QCOMPARE(m_service->tasks().size(), 1);
    QCOMPARE(m_service->tasks().first().id, task.id);
    QVERIFY(QFile::exists(legacyPath));  // the user's file is not deleted
  }

  // A preview download of a file the user saved under an older table (a saved record without source,
  // file id or hash, same name and bytes) becomes a saved copy, as if the user had asked for one.
  void previewOfALegacySavedFileIsKeptAsSaved_data() {
    QTest::addColumn<bool>("sameBytes");
    QTest::newRow("same bytes") << true;
    QTest::newRow("other bytes") << false;
  }
  void previewOfALegacySavedFileIsKeptAsSaved() {
    QFETCH(bool, sameBytes);
    const QByteArray data = payload(70000);
    const QString scope = *DownloadTransferService::storageScopeFor(kPhone, kContext);
    DownloadTransferRecord legacy;
    legacy.id = QStringLiteral("00000000-0000-4000-8000-000000000001");
    legacy.fileName = QStringLiteral("plan.pdf");
    legacy.createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5));
    legacy.state = DownloadTransferState::completed;
    m_service.reset();
    const QString legacyFile = m_dir->filePath("downloads/VELTRO/" + scope + "/" + legacy.id + "/plan.pdf");
    QDir().mkpath(QFileInfo(legacyFile).absolutePath());
    QDir().mkpath(m_dir->filePath("data/download_transfers"));
    {
      QFile state(m_dir->filePath("data/download_transfers/" + scope + ".json"));
      QVERIFY(state.open(QIODevice::WriteOnly));
      state.write(encodeTransferStateFile({legacy}));
      QFile file(legacyFile);
      QVERIFY(file.open(QIODevice::WriteOnly));
      // The other file has the same name and the same length of 70000, so only a comparison of the
      // contents can tell the two apart.
      file.write(sameBytes ? data : payload(70000, 'm'));
    }
    m_service.emplace(folders());
    awaitTask(m_service->updateSession(kPhone, kContext, kToken));
    QCOMPARE(m_service->tasks().size(), 1);

    m_fake->on("GET", kPath, FakeReply::download(served(data)));
    const DownloadTransferTask task = awaitTask(m_service->download(request(31, QStringLiteral("plan.pdf"), true)));
    QCOMPARE(task.state, DownloadTransferState::completed);
    // The call asked for a preview. With equal bytes the result is turned into a saved copy under
    // savedRoot(); otherwise it stays a cache file under previewRoot().
    QCOMPARE(task.isCache, !sameBytes);
    QVERIFY(task.localPath->startsWith(sameBytes ? m_service->savedRoot() : m_service->previewRoot()));
    QCOMPARE(readFile(*task.localPath), data);
    // The older record is merged into the new one; its file is the user's and stays.
    QCOMPARE(m_service->tasks().size(), sameBytes ? 1 : 2);
    QVERIFY(QFile::exists(legacyFile));
  }

 private:
  DownloadTransferService::Folders folders() const {
    // The path is copied into the three functions, so they do not depend on m_dir after this call.
    // All folders lie inside the temporary directory and disappear with it.
    const QString root = m_dir->path();
    return {[root] { return root + QStringLiteral("/data"); }, [root] { return root + QStringLiteral("/downloads"); },
            [root] { return root + QStringLiteral("/tmp"); }};
  }

  // The preview flag goes into both the URI and isCache, so the server and the service are told
  // the same thing.
  static DownloadTransferService::DownloadRequest request(qint64 fileId, const QString &name, bool preview = false) {
    DownloadTransferService::DownloadRequest out;
    out.uri = FilesApi::buildScopedFileDownloadUri(kContext, fileId, kToken, preview);
    out.headers = FilesApi::buildScopedFileAccessHeaders(kContext, kToken);
    out.fileName = name;
    out.isCache = preview;
    return out;
  }

  // A failed record of c.pdf with `bytes` bytes on disk and the validator "v1".
  QString interruptedRecord(qint64 bytes) {
    // The body is three times the part that arrives. For 100 it has 300 bytes: the first 100 are
    // delivered, then the connection closes, and the next request has to ask for bytes=100-.
    const QByteArray data = payload(bytes * 3);
    // The headers first, then part of the body, then the connection drops.
    m_fake->on("GET", kPath, ServerReply::bytes(200, QByteArray(), "application/pdf")
                                 .withHeader("ETag", kTag)
                                 .withFragment(std::chrono::milliseconds(50), data.left(bytes))
                                 .withFragment(std::chrono::milliseconds(50), data.mid(bytes))
                                 .closedAfter(bytes));
    auto call = startTask(m_service->download(request(50, QStringLiteral("c.pdf"))));
    // QVERIFY returns without a value and cannot be used in a function that returns a string, so a
    // timeout gives an empty id.
    if (!waitFor([&] { return call->done; })) return {};
    // With the first download's request removed, lastRequest() in the calling test can only show
    // what was sent after the resume.
    m_fake->clearRequests();
    return m_service->tasks().first().id;
  }

  // Members are destroyed in reverse order, so even without cleanup() the service would go before
  // the fake, and the fake before the directory.
  std::optional<QTemporaryDir> m_dir;
  std::optional<FakeService> m_fake;
  std::optional<DownloadTransferService> m_service;
};

VELTRO_TEST_MAIN(DownloadTransferEngineTest)
#include "download_transfer_engine_test.moc"
