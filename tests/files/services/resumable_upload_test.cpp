// The resumable chunked upload against a fake upload server: the session steps it sends, resuming
// from what the server holds, the checks of the server's session, retries, cancellation and
// progress.

#include "endpoint_test.h"
#include "files/services/files_api.h"
#include "foundation/crypto/crypto.h"
#include "files/models/picked_file.h"
#include "api/api_endpoint_support.h"
#include "files/services/file_metadata_cache.h"
#include "file_cache_support.h"
#include "test_main.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;

namespace {

const QString kContext = QStringLiteral("org_member:7");
const QString kToken = QStringLiteral("tok-1");
// Written in upper case on purpose of the checks below, which expect the lower-case form in every
// step sent to the server.
const QString kRequestId = QStringLiteral("6F1C2B3A-4D5E-4F60-8A7B-1C2D3E4F5A6B");
// 256 KiB, the smallest chunk size the client accepts from a server: 262143 is among the refused
// sizes below.
constexpr qint64 kChunk = 262144;

using Pairs = QList<std::pair<QString, QString>>;

// Returns the first field with that name. A missing field gives an empty string, which
// toLongLong() turns into 0, so callers that need to notice absence must compare the text.
QString value(const Pairs &fields, const QString &key) {
  for (const auto &[name, text] : fields) {
    if (name == key) return text;
  }
  return {};
}

// The server side of the upload session: answers the four steps, keeps the chunks it received and
// fails chunk attempts on demand.
struct FakeUploadServer {
  // The default session lacks nothing, so an upload against it goes straight from start to
  // completion. Tests change it before uploading, usually through setMissing().
  ordered_json session = {{"chunkSize", kChunk}, {"missingChunks", ordered_json::array()}, {"uploadedBytes", 0}};
  QList<ServerReply> chunkFailures;  // answers for the next chunk attempts, used up in order
  QList<Pairs> forms;                // start, complete and cancel steps
  QList<Pairs> chunkFields;
  QList<MultipartPart> chunkParts;
  QMap<qint64, QByteArray> received;
  std::function<void()> onChunk;     // called as each chunk arrives
  std::function<void()> onStart;     // called as the start step arrives

  // Lists the form steps in the order they arrived. Chunk requests are multipart and are kept in
  // chunkFields, so they never appear here.
  [[nodiscard]] QStringList actions() const {
    QStringList list;
    for (const Pairs &form : forms) list << value(form, QStringLiteral("action"));
    return list;
  }

  ServerReply handle(const ServerRequest &request) {
    // The content type separates the steps: a chunk comes as multipart, while start, complete and
    // cancel come as plain forms.
    if (request.header("content-type").startsWith("multipart/form-data")) {
      const QList<MultipartPart> parts = requestMultipart(request);
      Pairs fields;
      for (const MultipartPart &part : parts) {
        // Parts without a file name are text fields; the part with one carries the chunk's bytes.
        if (part.fileName.isEmpty()) fields.append({part.name, QString::fromUtf8(part.body)});
      }
      // Fields are stored before a failure may be answered, so chunkFields counts attempts, while
      // chunkParts and received hold only accepted chunks. With two failures and one success there
      // are three entries here and one in received.
      chunkFields.append(fields);
      if (onChunk) onChunk();
      if (!chunkFailures.isEmpty()) return chunkFailures.takeFirst();
      // Relies on the client sending the chunk as the last part, after all text fields.
      chunkParts.append(parts.last());
      received.insert(value(fields, QStringLiteral("chunk_index")).toLongLong(), parts.last().body);
      // The total is summed from the map, not counted up per request. A chunk accepted twice
      // replaces its earlier entry and is therefore counted once.
      qint64 total = 0;
      for (const QByteArray &bytes : received) total += bytes.size();
      return FakeReply::ok({{"uploadSession", {{"uploadedBytes", total}}}});
    }
    const Pairs form = requestForm(request);
    forms.append(form);
    const QString action = value(form, QStringLiteral("action"));
    if (action == u"upload_session_start") {
      // Runs before the answer is sent. The form already carries the file's digest, so a test can
      // change the file here after it was hashed and before the first chunk is read.
      if (onStart) onStart();
      return FakeReply::ok({{"uploadSession", session}});
    }
    if (action == u"upload_session_complete") return FakeReply::ok({{"newFile", {{"id", 9}, {"name", "a.bin"}}}});
    // The cancel step ends up here: a successful answer with an empty object.
    return FakeReply::ok(ordered_json::object());
  }
};

}  // namespace

// Each test sets up the session on m_server, runs an upload through upload(), and then compares
// what the server recorded with what should have been sent. Progress reports and retry pauses are
// collected on the client's side in m_progress and m_delays.
class ResumableUploadTest : public QObject, public EndpointTest<FilesApi> {
  Q_OBJECT

 private:
  std::unique_ptr<FakeUploadServer> m_server;
  // Unlike the server, this directory is shared by all tests; fileOf() overwrites the one file in
  // it.
  QTemporaryDir m_dir;
  QList<std::pair<qint64, qint64>> m_progress;
  RecordedDelays m_delays;

  [[nodiscard]] FilesApi api() { return client(kToken); }

  // The name on disk and the name given to the picked file differ, so a test can tell which of
  // them is sent. The second has a space and non-ASCII letters. The file is closed before it is
  // picked, so that its full content is on disk. A second call in one test replaces the content
  // behind an earlier result.
  files::PickedFile fileOf(const QByteArray &bytes) {
    const QString path = m_dir.filePath(QStringLiteral("upload.dat"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    return files::PickedFile::fromPath(path, QStringLiteral("记录 01.xlsx"));
  }

  // The i / 7 term keeps chunks distinct. i * 31 alone repeats every 256 bytes, so all chunks of
  // 262144 bytes would be equal and a mixed-up index would go unnoticed. With it, byte 0 is 0,
  // while byte 262144 is 262144 / 7 = 37449, whose low eight bits are 73.
  static QByteArray content(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 31 + i / 7) & 0xFF);
    return bytes;
  }

  // Runs an upload with the usual category and fields. Progress goes to m_progress, and the pauses
  // between retries go to m_delays, where tests can compare them.
  std::shared_ptr<Outcome<Json>> upload(const files::PickedFile &file, std::function<bool()> isCancelled = {},
                                        QString requestId = kRequestId) {
    const FilesApi::UploadFields fields{{"upload_request_id", requestId}, {"storage_space", "cloud"}};
    return run(api().uploadFileResumable(
        QStringLiteral("智能分类"), file, kContext, fields, std::move(isCancelled),
        [this](qint64 sent, qint64 total) { m_progress.append({sent, total}); }, m_delays.delay()));
  }

  // Takes JSON values rather than integers, because tests also send numbers as strings, null and
  // values that are no index at all.
  void setMissing(const ordered_json &missing, const ordered_json &chunkSize = kChunk) {
    m_server->session["missingChunks"] = missing;
    m_server->session["chunkSize"] = chunkSize;
  }

 private Q_SLOTS:
  void init() {
    QVERIFY(m_dir.isValid());
    QVERIFY(startService());
    m_server = std::make_unique<FakeUploadServer>();
    // The handler looks up m_server when a request arrives, so it uses the server made for the
    // current test.
    service().on("POST", apiPath("upload_file.php"), [this](const ServerRequest &request) { return m_server->handle(request); });
    m_progress.clear();
    m_delays = RecordedDelays();
  }

  void cleanup() { stopService(); }

  void uploadsEveryMissingChunk() {
    // 2 * 262144 + 1000 = 525288 bytes: two full chunks and a last one of 1000 bytes.
    const QByteArray bytes = content(2 * kChunk + 1000);
    setMissing({0, 1, 2});
    files::FileMetadataCache cache(signedInAs(kToken, kContext));
    fillCache(cache);
    auto out = upload(fileOf(bytes));
    EXPECT_VALUE(out);
    QCOMPARE((*out->value)["newFile"]["id"].get<int>(), 9);
    // The cache is never handed to the upload, yet a completed upload must empty it; otherwise
    // file lists would keep showing the state before the new file.
    QCOMPARE(cache.entryCount(), 0);

    const QString sessionId = kRequestId.toLower();
    QCOMPARE(m_server->actions(), (QStringList{"upload_session_start", "upload_session_complete"}));
    // The comparison covers the order of the fields as well as their values. The client asks for
    // chunks of 1048576 bytes here, but the session answers 262144, and the chunks below follow
    // the server's size.
    QCOMPARE(m_server->forms.at(0),
             (Pairs{{"action", "upload_session_start"},
                    {"category", "智能分类"},
                    {"upload_request_id", sessionId},
                    {"storage_space", "cloud"},
                    {"original_filename_utf8", "记录 01.xlsx"},
                    {"file_size", QString::number(bytes.size())},
                    {"file_sha256", crypto::sha256Hex(bytes)},
                    {"chunk_size", "1048576"},
                    {"contextId", kContext}}));
    QCOMPARE(m_server->forms.at(1), (Pairs{{"action", "upload_session_complete"},
                                           {"upload_session_id", sessionId},
                                           {"contextId", kContext}}));
    QCOMPARE(m_server->chunkFields.size(), 3);
    for (int i = 0; i < 3; ++i) {
      // mid() stops at the end of the data, so for i = 2 it starts at 524288 and yields the
      // remaining 1000 bytes.
      const QByteArray expected = bytes.mid(i * kChunk, kChunk);
      QCOMPARE(m_server->chunkFields.at(i), (Pairs{{"action", "upload_session_chunk"},
                                                   {"upload_session_id", sessionId},
                                                   {"chunk_index", QString::number(i)},
                                                   {"chunk_sha256", crypto::sha256Hex(expected)},
                                                   {"contextId", kContext}}));
      QCOMPARE(m_server->chunkParts.at(i).name, QStringLiteral("chunk"));
      QCOMPARE(m_server->chunkParts.at(i).fileName, QStringLiteral("chunk.bin"));
      QCOMPARE(m_server->chunkParts.at(i).contentType, QByteArray("application/octet-stream"));
      QCOMPARE(m_server->received.value(i), expected);
    }
    // Identity and credential must accompany every request of the session, chunks included, not
    // just the start step.
    for (const ServerRequest &request : service().requests()) {
      QCOMPARE(request.header("X-VEltro-Identity-Context"), kContext.toUtf8());
      QCOMPARE(request.header("authorization"), QByteArray("Bearer tok-1"));
      QVERIFY(!request.header("content-type").startsWith("application/json"));
    }
    // Progress only grows, never passes the size, and ends at (size, size).
    QVERIFY(!m_progress.isEmpty());
    qint64 last = 0;
    for (const auto &[sent, total] : m_progress) {
      QCOMPARE(total, qint64(bytes.size()));
      QVERIFY(sent >= last || sent == m_progress.first().first);
      QVERIFY(sent <= total);
      last = std::max(last, sent);
    }
    QCOMPARE(m_progress.last(), (std::pair<qint64, qint64>(bytes.size(), bytes.size())));
    // Slices of 64 KiB are reported while a chunk is sent.
    QVERIFY(m_progress.contains(std::pair<qint64, qint64>(65536, bytes.size())));
  }

  // Of the five entries only 2 and "0" are usable: an index may come as a string, while negative,
  // fractional and non-numeric entries are skipped. The chunks go out in the server's order, not
  // sorted. The stored byte count also arrives as a string and sets the first progress report,
  // 262144 of 786432.
  void resumesWithWhatTheServerLacks() {
    const QByteArray bytes = content(3 * kChunk);
    m_server->session["uploadedBytes"] = "262144";
    setMissing({2, "0", -1, "x", 1.5});
    EXPECT_VALUE(upload(fileOf(bytes)));
    QStringList sent;
    for (const Pairs &fields : m_server->chunkFields) sent << value(fields, QStringLiteral("chunk_index"));
    QCOMPARE(sent, (QStringList{"2", "0"}));
    QCOMPARE(m_progress.first(), (std::pair<qint64, qint64>(kChunk, bytes.size())));
  }

  // Digests of chunks of the requested size are made with the whole file's; other sizes are hashed
  // as each chunk is read. Either way each chunk's digest and bytes must match, in any order.
  void chunkDigestsMatchWhatIsSent_data() {
    QTest::addColumn<bool>("inMemory");
    QTest::addColumn<qint64>("chunkSize");
    QTest::newRow("file, requested chunk size") << false << qint64(1048576);
    QTest::newRow("file, server's chunk size") << false << kChunk;
    QTest::newRow("memory, requested chunk size") << true << qint64(1048576);
    QTest::newRow("memory, server's chunk size") << true << kChunk;
  }

  void chunkDigestsMatchWhatIsSent() {
    QFETCH(bool, inMemory);
    QFETCH(qint64, chunkSize);
    // At 1048576 bytes per chunk this makes 2098152 bytes, so index 2 is again a chunk of 1000
    // bytes, whichever size the row uses.
    const QByteArray bytes = content(2 * chunkSize + 1000);
    setMissing({2, 0, 1}, chunkSize);  // the short last chunk first
    EXPECT_VALUE(upload(inMemory ? files::PickedFile::fromBytes(QStringLiteral("a.bin"), bytes) : fileOf(bytes)));
    QCOMPARE(value(m_server->forms.at(0), QStringLiteral("file_sha256")), crypto::sha256Hex(bytes));
    QCOMPARE(m_server->chunkFields.size(), 3);
    for (const Pairs &fields : m_server->chunkFields) {
      const qint64 index = value(fields, QStringLiteral("chunk_index")).toLongLong();
      const QByteArray expected = bytes.mid(index * chunkSize, chunkSize);
      QCOMPARE(value(fields, QStringLiteral("chunk_sha256")), crypto::sha256Hex(expected));
      QCOMPARE(m_server->received.value(index), expected);
    }
  }

  // A file cut short after the start fails at the turn of the chunk it cuts, after the chunks
  // before it, and the session is kept for a later attempt.
  void fileCutShortFailsAtItsChunk() {
    setMissing({0, 1, 2});
    const files::PickedFile file = fileOf(content(3 * kChunk));
    // 262154 bytes remain: chunk 0 can still be read whole, but chunk 1 finds only 10 of its
    // 262144 bytes. The cut comes after hashing, so the start step itself succeeds.
    m_server->onStart = [this] { QVERIFY(QFile::resize(m_dir.filePath(QStringLiteral("upload.dat")), kChunk + 10)); };
    EXPECT_FAILURE(upload(file), "ApiException", "文件读取中断，请重新选择文件", 0);
    QCOMPARE(m_server->received.keys(), QList<qint64>{0});
    // Neither completion nor cancellation is sent, which is what leaves the session open on the
    // server.
    QCOMPARE(m_server->actions(), QStringList{QStringLiteral("upload_session_start")});
  }

  void duplicateIndexesAreSentOnce() {
    // The string "1" counts as the same index as the number 1. The first occurrence decides the
    // order, so 1 goes before 0.
    setMissing({1, 0, 1, "1"});
    EXPECT_VALUE(upload(fileOf(content(2 * kChunk))));
    QStringList sent;
    for (const Pairs &fields : m_server->chunkFields) sent << value(fields, QStringLiteral("chunk_index"));
    QCOMPARE(sent, (QStringList{"1", "0"}));
  }

  void nothingMissingGoesStraightToCompletion() {
    // Far more than the 1000 bytes of the file, so the reported progress has to be limited to the
    // file's size.
    m_server->session["uploadedBytes"] = 99999999;
    const QByteArray bytes = content(1000);
    EXPECT_VALUE(upload(fileOf(bytes)));
    QCOMPARE(m_server->chunkFields.size(), 0);
    QCOMPARE(m_server->actions(), (QStringList{"upload_session_start", "upload_session_complete"}));
    // More than the file never shows.
    QCOMPARE(m_progress.first(), (std::pair<qint64, qint64>(1000, 1000)));
  }

  // The values are kept as JSON text, so a row can tell the string "0" from null and can hold a
  // number too large for a signed 64-bit integer.
  void rejectsAnInvalidSession_data() {
    QTest::addColumn<QByteArray>("chunkSize");
    QTest::addColumn<QByteArray>("missing");
    QTest::addColumn<QString>("message");
    const QString session = QStringLiteral("服务器未返回有效的上传会话");
    const QString range = QStringLiteral("上传分片范围无效，请重新选择文件");
    QTest::newRow("chunk size 0") << QByteArray("\"0\"") << QByteArray("[0]") << session;
    QTest::newRow("chunk size missing") << QByteArray("null") << QByteArray("[0]") << session;
    QTest::newRow("chunk size not a number") << QByteArray("\"abc\"") << QByteArray("[0]") << session;
    QTest::newRow("chunk size 1") << QByteArray("1") << QByteArray("[0]") << session;
    QTest::newRow("chunk size below 256 KiB") << QByteArray("262143") << QByteArray("[0]") << session;
    QTest::newRow("chunk size above 8 MiB") << QByteArray("8388609") << QByteArray("[0]") << session;
    // An index past the end is a range failure, found before any chunk is sent; no cancel step.
    QTest::newRow("index past the end") << QByteArray("262144") << QByteArray("[0, 2]") << range;
    QTest::newRow("huge index") << QByteArray("262144") << QByteArray("[\"99999999999\"]") << range;
    // This is 2^64 - 1, which would turn into -1 if forced into a signed 64-bit value. Negative
    // indexes are skipped, as resumesWithWhatTheServerLacks() shows, so the chunk would be
    // silently left out instead of refused.
    QTest::newRow("index beyond the signed range") << QByteArray("262144") << QByteArray("[18446744073709551615]")
                                                   << range;
  }

  void rejectsAnInvalidSession() {
    QFETCH(QByteArray, chunkSize);
    QFETCH(QByteArray, missing);
    QFETCH(QString, message);
    setMissing(ordered_json::parse(missing.toStdString()), ordered_json::parse(chunkSize.toStdString()));
    // 262149 bytes make two chunks, 0 and 1, at the smallest chunk size. Index 2 is thus the first
    // one past the end.
    auto out = upload(fileOf(content(kChunk + 5)));
    EXPECT_FAILURE(out, "ApiException", message, 0);
    QCOMPARE(m_server->chunkFields.size(), 0);
    QCOMPARE(m_server->actions(), QStringList{"upload_session_start"});
  }

  void largestChunkSizeIsAccepted() {
    // Exactly 8 MiB, given as a string. The file is smaller than one such chunk, so chunk 0
    // carries all of it.
    setMissing({0}, "8388608");
    const QByteArray bytes = content(300000);
    EXPECT_VALUE(upload(fileOf(bytes)));
    QCOMPARE(m_server->received.value(0), bytes);
  }

  void retriesAChunkTwice() {
    setMissing({0});
    // One failure is an HTTP error, the other an HTTP 200 whose body reports an error code. Both
    // count as failed attempts and are tried again.
    m_server->chunkFailures = {FakeReply::error(500, QStringLiteral("暂时不可用"), 500),
                               FakeReply::error(200, QStringLiteral("分片校验失败"), 4001)};
    const QByteArray bytes = content(1000);
    EXPECT_VALUE(upload(fileOf(bytes)));
    QCOMPARE(m_server->chunkFields.size(), 3);
    // The pause doubles between attempts: 400 before the second and 800 before the third.
    QCOMPARE(*m_delays.pauses, (QList<qint64>{400, 800}));
    QCOMPARE(m_server->received.value(0), bytes);
  }

  // After the third failed attempt the error reaches the caller. A server's own message and code
  // pass through unchanged, a dropped connection gets a message about resuming with code 0, and an
  // expired sign-in keeps its own exception type.
  void thirdFailureEndsTheUpload_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    QTest::newRow("server error passes") << 0 << "ApiException" << "分片校验失败" << qint64(4001);
    QTest::newRow("dropped connection") << 1 << "ApiException" << "上传连接中断，已保留进度，可继续上传" << qint64(0);
    QTest::newRow("expired sign-in passes") << 2 << "AuthException" << "登录状态已失效 (401)" << qint64(401);
  }

  void thirdFailureEndsTheUpload() {
    QFETCH(int, kind);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(qint64, code);
    setMissing({0, 1});
    const ServerReply failure = kind == 0   ? FakeReply::error(200, QStringLiteral("分片校验失败"), 4001)
                                : kind == 1 ? FakeReply::closeWithoutAnswer()
                                            : FakeReply::empty(401);
    // The network stack may itself send a request again once over a connection that closed
    // without an answer, so a dropped connection keeps failing for as long as it is asked.
    for (int i = 0; i < (kind == 1 ? 8 : 3); ++i) m_server->chunkFailures.append(failure);
    auto out = upload(fileOf(content(kChunk + 10)));
    EXPECT_FAILURE(out, type, message, code);
    // For a dropped connection the number of requests seen depends on the network stack, so it is
    // not compared. The pauses are, since they count the client's own attempts.
    if (kind != 1) QCOMPARE(m_server->chunkFields.size(), 3);
    QCOMPARE(*m_delays.pauses, (QList<qint64>{400, 800}));
    // The server keeps the session so that the upload can go on later.
    QCOMPARE(m_server->actions(), QStringList{"upload_session_start"});
  }

  void timeoutOfAStep() {
    service().on("POST", apiPath("upload_file.php"), FakeReply::never());
    // The time limits shrink to 0.5 percent, so a server that never answers runs into them
    // quickly.
    api::fileapi::setTimeoutScaleForTesting(0.005);
    EXPECT_FAILURE(upload(fileOf(content(100))), "ApiException", "上传暂时中断，已保留进度，可继续上传", 0);
  }

  // The check runs before the start step, so the only request is a cancel. Its session id is the
  // lower-case request id, which the client knows without any answer from the server.
  void cancelledBeforeTheStart() {
    auto out = upload(fileOf(content(100)), [] { return true; });
    EXPECT_FAILURE(out, "ApiException", "上传已取消", 0);
    QCOMPARE(m_server->forms.size(), 1);
    QCOMPARE(m_server->forms.at(0), (Pairs{{"action", "upload_session_cancel"},
                                           {"upload_session_id", kRequestId.toLower()},
                                           {"contextId", kContext}}));
  }

  void cancelledBetweenChunks() {
    setMissing({0, 1, 2});
    bool cancel = false;
    // The flag rises while the first chunk is being handled. Two more are missing, but the client
    // asks again before going on, so only one chunk request is seen.
    m_server->onChunk = [&] { cancel = true; };
    auto out = upload(fileOf(content(3 * kChunk)), [&] { return cancel; });
    EXPECT_FAILURE(out, "ApiException", "上传已取消", 0);
    QCOMPARE(m_server->chunkFields.size(), 1);
    QCOMPARE(m_server->actions(), (QStringList{"upload_session_start", "upload_session_cancel"}));
  }

  void cancelledWhileAChunkIsSent() {
    // One chunk of 4 MiB makes many slices of 64 KiB, and the flag rises once 131072 bytes are
    // reported. The request must therefore be given up in the middle of the chunk, not at its end.
    setMissing({0}, "4194304");
    bool cancel = false;
    // Calls the API directly because upload() has its own progress callback, and this test needs
    // to raise the flag from there.
    auto out = run(api().uploadFileResumable(
        QStringLiteral("智能分类"), fileOf(content(4194304)), kContext, {{"upload_request_id", kRequestId}},
        [&] { return cancel; },
        [&](qint64 sent, qint64) {
          if (sent >= 2 * 65536) cancel = true;
        },
        m_delays.delay()));
    EXPECT_FAILURE(out, "ApiException", "上传已取消", 0);
    QVERIFY(m_server->received.isEmpty());
    // No pause was taken, so a cancelled chunk is not treated as a failed attempt to be repeated.
    QVERIFY(m_delays.pauses->isEmpty());
    QCOMPARE(m_server->actions().last(), QStringLiteral("upload_session_cancel"));
  }

  void cancelStepFailureIsIgnored() {
    // Replaces the handler set in init(), so the cancel request itself fails. The caller still
    // gets the cancellation, not the connection error.
    service().on("POST", apiPath("upload_file.php"), FakeReply::closeWithoutAnswer());
    EXPECT_FAILURE(upload(fileOf(content(100)), [] { return true; }), "ApiException", "上传已取消", 0);
  }

  // A context of one space counts as missing. The version 6 UUID is well formed, so its refusal
  // shows that the version digit is checked and not just the layout.
  void checksBeforeSending_data() {
    QTest::addColumn<QString>("requestId");
    QTest::addColumn<int>("source");  // 0 file, 1 empty file, 2 nothing, 3 bytes
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    QTest::newRow("no context") << kRequestId << 0 << " " << "缺少身份上下文，无法访问档案" << qint64(400);
    QTest::newRow("uuid v6") << "1ec9414c-232a-6b00-b3c8-9e6bdeced846" << 0 << kContext
                             << "上传请求标识无效，请重新选择文件" << qint64(0);
    QTest::newRow("not a uuid") << "abc" << 0 << kContext << "上传请求标识无效，请重新选择文件" << qint64(0);
    QTest::newRow("empty file") << kRequestId << 1 << kContext << "文件内容为空，请重新选择" << qint64(0);
    QTest::newRow("no source") << kRequestId << 2 << kContext << "当前平台无法读取文件，请重新选择" << qint64(0);
  }

  void checksBeforeSending() {
    QFETCH(QString, requestId);
    QFETCH(int, source);
    QFETCH(QString, context);
    QFETCH(QString, message);
    QFETCH(qint64, code);
    files::PickedFile file = source == 1 ? fileOf(QByteArray()) : fileOf(content(10));
    // Neither a path nor bytes are present. The size is 0 as well, yet the expected message is
    // about the missing source, so that check has to come before the one for empty content.
    if (source == 2) file = files::PickedFile{QStringLiteral("a.txt"), 0, std::nullopt, std::nullopt};
    auto out = run(api().uploadFileResumable(QStringLiteral("c"), file, context, {{"upload_request_id", requestId}}));
    EXPECT_FAILURE(out, "ApiException", message, code);
    // Even the cancel step is absent: these checks fail before there is a session to give up.
    QCOMPARE(service().requests().size(), 0);
  }

  void uploadsBytesInMemory() {
    setMissing({0, 1});
    // One full chunk and one of 77 bytes. Joining the received pieces must give the original data,
    // and the digest must match the one for a file with the same content.
    const QByteArray bytes = content(kChunk + 77);
    EXPECT_VALUE(upload(files::PickedFile::fromBytes(QStringLiteral("a.png"), bytes)));
    QCOMPARE(m_server->received.value(0) + m_server->received.value(1), bytes);
    QCOMPARE(value(m_server->forms.at(0), QStringLiteral("file_sha256")), crypto::sha256Hex(bytes));
  }
};

VELTRO_TEST_MAIN(ResumableUploadTest)
#include "resumable_upload_test.moc"
