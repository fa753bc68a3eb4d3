// File space endpoints, scoped file access and whole-file uploads against the fake service: what
// each call sends and how each failure reaches the caller.

#include "endpoint_test.h"
#include "files/services/files_api.h"
#include "files/models/picked_file.h"
#include "api/api_endpoint_support.h"
#include "files/services/file_metadata_cache.h"
#include "file_cache_support.h"
#include "test_main.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

const QString kContext = QStringLiteral("org_member:7");
const QString kToken = QStringLiteral("tok-1");

using Pairs = QList<std::pair<QString, QString>>;

// Pairs keep the order of the query and come fully decoded, so a test can check the order and
// write expected values as plain text.
Pairs queryPairs(const ServerRequest &request) {
  Pairs pairs;
  for (const auto &[key, value] : QUrlQuery(QString::fromLatin1(request.query)).queryItems(QUrl::FullyDecoded)) {
    pairs.append({key, value});
  }
  return pairs;
}

QString bodyText(const ServerRequest &request) {
  return QString::fromUtf8(request.body);
}

// A part without a file name is a form field; the file part is skipped and checked on its own
// through parts.last().
Pairs multipartFields(const QList<MultipartPart> &parts) {
  Pairs fields;
  for (const MultipartPart &part : parts) {
    if (part.fileName.isEmpty()) fields.append({part.name, QString::fromUtf8(part.body)});
  }
  return fields;
}

}  // namespace

// EndpointTest supplies the fake service, the client and the header checks. A typical test
// registers a reply for a path, runs one call and then inspects the last request the service
// received. QObject has to stay the first base, as moc requires.
class FileSpacesTest : public QObject, public EndpointTest<FilesApi> {
  Q_OBJECT

 private:
  // One directory serves the whole test object and is removed with it. Files of the same name from
  // different tests overwrite each other.
  QTemporaryDir m_dir;

  [[nodiscard]] FilesApi api() { return client(kToken); }

  // Returns an empty path if the file cannot be opened. The QFile is closed on return, so the
  // bytes are flushed before a caller reads the file.
  QString writeFile(const QString &name, const QByteArray &bytes) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(bytes);
    return path;
  }

  // Uploads pass false for json, because their content type is multipart with a boundary. A failed
  // check returns from this helper only; the calling test goes on.
  void verifyIdentityHeaders(const ServerRequest &request, bool json) {
    verifyAuthorization(request, kToken);
    verifyIdentityContext(request, kContext);
    verifyClientHeaders(request);
    if (json) QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
  }

 private Q_SLOTS:
  void init() {
    QVERIFY(m_dir.isValid());
    QVERIFY(startService());
  }

  void cleanup() { stopService(); }

  // The limit is held to 1 to 100 and the offset to 0 to 2147483648, so 3000000000 is sent as
  // 2147483648. A blank keyword and a folder id of 0 or below are left out of the query.
  void listCloudFilesQuery_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<qint64>("folderId");
    QTest::addColumn<QString>("expected");
    QTest::newRow("limit held to 1") << 0 << qint64(5) << QString() << qint64(0)
                                     << "action=files&space=cloud&contextId=org_member:7&limit=1&offset=5";
    QTest::newRow("limit held to 100") << 500 << qint64(0) << QString() << qint64(0)
                                       << "action=files&space=cloud&contextId=org_member:7&limit=100&offset=0";
    QTest::newRow("negative offset") << 20 << qint64(-4) << QStringLiteral("  ") << qint64(-1)
                                     << "action=files&space=cloud&contextId=org_member:7&limit=20&offset=0";
    QTest::newRow("keyword and folder") << 20 << qint64(3000000000LL) << QStringLiteral(" 报告 ") << qint64(9)
                                        << "action=files&space=cloud&contextId=org_member:7&limit=20"
                                           "&offset=2147483648&q=报告&folderId=9";
  }

  void listCloudFilesQuery() {
    QFETCH(int, limit);
    QFETCH(qint64, offset);
    QFETCH(QString, keyword);
    QFETCH(qint64, folderId);
    QFETCH(QString, expected);
    // The reply has to hold a "files" list for the call to give a value; the test itself looks
    // only at the request.
    service().on("GET", apiPath("file_spaces.php"), FakeReply::ok({{"files", nlohmann::ordered_json::array()}}));
    FilesApi::CloudFileListQuery options;
    options.limit = limit;
    options.offset = offset;
    options.keyword = keyword;
    options.folderId = folderId;
    // The blanks around the context are trimmed before it goes into the query and the header.
    auto out = run(api().listCloudFiles(QStringLiteral(" org_member:7 "), options));
    EXPECT_VALUE(out);
    const ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QStringList pairs;
    for (const auto &[key, value] : queryPairs(request)) pairs << key + u'=' + value;
    // The pairs are joined into one string so that their order is checked along with their values.
    QCOMPARE(pairs.join(u'&'), expected);
    verifyIdentityHeaders(request, true);
  }

  void listCloudFilesQueryOrderWithEveryOption() {
    FilesApi::CloudFileListQuery options;
    // The options are set in a mixed order on purpose to show that the query has its own:
    // includeFileSummary comes before contextId. Limit and offset appear without being set, while
    // keyword and folderId are missing because they are not.
    options.includeFileSummary = true;
    options.cursor = QStringLiteral(" c1 ");
    options.systemKey = QStringLiteral("sys");
    options.rootOnly = true;
    options.sessionId = QStringLiteral("s1");
    options.fileType = QStringLiteral("pdf");
    options.originType = QStringLiteral("chat");
    options.conversationOnly = true;
    options.conversationQuery = QStringLiteral("cq");
    options.question = QStringLiteral("qq");
    options.resultType = QStringLiteral("rt");
    options.createdFrom = QStringLiteral("2026-01-01");
    options.createdTo = QStringLiteral("2026-02-01");
    options.trashed = true;
    QStringList keys;
    for (const auto &[key, value] : FilesApi::buildListCloudFilesQuery(kContext, options)) keys << key;
    QCOMPARE(keys.join(u','), QStringLiteral("action,space,includeFileSummary,contextId,limit,offset,cursor,systemKey,"
                                              "rootOnly,sessionId,fileType,originType,conversationOnly,"
                                              "conversationQuery,question,resultType,createdFrom,createdTo,trashed"));
  }

  void missingContextSendsNothing_data() {
    QTest::addColumn<int>("call");
    // The row number picks the call in the switch of the test; anything above 4 is the upload.
    for (int call = 0; call < 6; ++call) QTest::newRow(qPrintable(QString::number(call))) << call;
  }

  void missingContextSendsNothing() {
    QFETCH(int, call);
    // A context of blanks counts as missing, just like no context at all.
    const std::optional<QString> blank = QStringLiteral("  ");
    std::shared_ptr<Outcome<Json>> out;
    switch (call) {
      case 0: out = run(api().listCloudFiles(blank)); break;
      case 1: out = run(api().listCloudFolders(std::nullopt)); break;
      case 2: out = run(api().getFileDetail(3, blank)); break;
      case 3: out = run(api().getUploadHistory(blank)); break;
      case 4: out = run(api().renameCloudFile(blank, 3, QStringLiteral("a"))); break;
      default: out = run(api().uploadFile(QStringLiteral("云盘"), files::PickedFile::fromBytes(QStringLiteral("a.txt"), "x"), blank)); break;
    }
    EXPECT_FAILURE(out, "ApiException", "缺少身份上下文，无法访问档案", 400);
    // The check runs before any network access. No reply is registered here, so a request that
    // slipped through would show in this count.
    QCOMPARE(service().requests().size(), 0);
  }

  void foldersDetailAndHistoryQueries() {
    service().on("GET", apiPath("file_spaces.php"), FakeReply::ok({{"folders", nlohmann::ordered_json::array()}}));
    service().on("GET", apiPath("get_file_detail.php"), FakeReply::ok({{"id", 12}}));
    service().on("GET", apiPath("get_upload_history.php"), FakeReply::ok(nlohmann::ordered_json::array({{{"id", 1}}})));
    // "trashed" is sent as "1" when asked for and left out otherwise, as the next call shows; it
    // is not sent as "0".
    EXPECT_VALUE(run(api().listCloudFolders(kContext, true)));
    QCOMPARE(queryPairs(service().lastRequest()),
             (Pairs{{"action", "folders"}, {"contextId", kContext}, {"trashed", "1"}}));
    EXPECT_VALUE(run(api().listCloudFolders(kContext)));
    QCOMPARE(queryPairs(service().lastRequest()), (Pairs{{"action", "folders"}, {"contextId", kContext}}));
    EXPECT_VALUE(run(api().getFileDetail(12, kContext)));
    QCOMPARE(queryPairs(service().lastRequest()), (Pairs{{"id", "12"}, {"contextId", kContext}}));
    // The call gives no limit, so the 50 in the query is the default of the client.
    auto history = run(api().getUploadHistory(kContext));
    EXPECT_VALUE(history);
    QVERIFY(history->value->is_array());
    // The context of the history travels in the header alone.
    QCOMPARE(queryPairs(service().lastRequest()), (Pairs{{"limit", "50"}}));
    verifyIdentityHeaders(service().lastRequest(), true);
  }

  void historyThatIsNoListIsATypeError() {
    // The reply is a success, but its data is a map where a list is needed. That surfaces as a
    // type error and not as an empty history.
    service().on("GET", apiPath("get_upload_history.php"), FakeReply::ok({{"items", 1}}));
    EXPECT_FAILURE(run(api().getUploadHistory(kContext)), "ApiTypeError");
  }

  void writesSendTheirBodies_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("body");
    // arg() returns a new string and leaves the template as it is, so one head serves every row.
    const QString head = QStringLiteral("{\"action\":\"%1\",\"contextId\":\"org_member:7\"");
    QTest::newRow("restore file") << 0 << head.arg("restore_file") + ",\"fileId\":5}";
    QTest::newRow("delete file") << 1 << head.arg("delete_file") + ",\"fileId\":5}";
    // An absent target is written as null when copying or moving, which differs from creating a
    // folder: there an absent parent, or parent 0, leaves the key out.
    QTest::newRow("copy without folder") << 2 << head.arg("copy_file") + ",\"fileId\":5,\"folderId\":null}";
    QTest::newRow("move to folder") << 3 << head.arg("move_file") + ",\"fileId\":5,\"folderId\":8}";
    // The name is sent as typed, leading blank included, while the context is trimmed.
    QTest::newRow("rename file") << 4 << head.arg("rename_file") + ",\"fileId\":5,\"name\":\" 新 名.pdf\"}";
    QTest::newRow("restore folder") << 5 << head.arg("restore_folder") + ",\"folderId\":8}";
    QTest::newRow("delete folder") << 6 << head.arg("delete_folder") + ",\"folderId\":8}";
    QTest::newRow("move folder to root") << 7 << head.arg("move_folder") + ",\"folderId\":8,\"parentId\":null}";
    QTest::newRow("rename folder") << 8 << head.arg("rename_folder") + ",\"folderId\":8,\"name\":\"资料\"}";
    QTest::newRow("create folder at root") << 9 << head.arg("create_folder") + ",\"name\":\"资料\"}";
    QTest::newRow("create folder, parent 0") << 10 << head.arg("create_folder") + ",\"name\":\"资料\"}";
    QTest::newRow("create folder in parent") << 11 << head.arg("create_folder") + ",\"name\":\"资料\",\"parentId\":3}";
  }

  void writesSendTheirBodies() {
    QFETCH(int, call);
    QFETCH(QString, body);
    service().on("POST", apiPath("file_spaces.php"), FakeReply::ok({{"ok", true}}));
    const FilesApi files = api();
    const QString context = QStringLiteral(" org_member:7 ");
    std::shared_ptr<Outcome<Json>> out;
    switch (call) {
      case 0: out = run(files.restoreCloudFile(context, 5)); break;
      case 1: out = run(files.softDeleteCloudFile(context, 5)); break;
      case 2: out = run(files.copyCloudFile(context, 5, std::nullopt)); break;
      case 3: out = run(files.moveCloudFile(context, 5, 8)); break;
      case 4: out = run(files.renameCloudFile(context, 5, QStringLiteral(" 新 名.pdf"))); break;
      case 5: out = run(files.restoreCloudFolder(context, 8)); break;
      case 6: out = run(files.softDeleteCloudFolder(context, 8)); break;
      case 7: out = run(files.moveCloudFolder(context, 8, std::nullopt)); break;
      case 8: out = run(files.renameCloudFolder(context, 8, QStringLiteral("资料"))); break;
      case 9: out = run(files.createCloudFolder(context, QStringLiteral("资料"))); break;
      case 10: out = run(files.createCloudFolder(context, QStringLiteral("资料"), 0)); break;
      default: out = run(files.createCloudFolder(context, QStringLiteral("资料"), 3)); break;
    }
    EXPECT_VALUE(out);
    const ServerRequest request = service().lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.query, QByteArray());
    // The body is compared as text and not as parsed JSON, so the order of the keys and the lack
    // of white space count too.
    QCOMPARE(bodyText(request), body);
    verifyIdentityHeaders(request, true);
  }

  void successfulWriteEmptiesTheSessionCache() {
    files::FileMetadataCache cache(signedInAs(kToken, kContext));
    // Same token, other context: this cache must keep its entry when the first one is emptied.
    files::FileMetadataCache other(signedInAs(kToken, QStringLiteral("personal")));
    fillCache(cache);
    fillCache(other);
    // The first write is refused and the second accepted, so one test shows both sides: a refused
    // write leaves the cache alone, an accepted one empties it.
    service().onSequence("POST", apiPath("file_spaces.php"),
                      {FakeReply::error(200, QStringLiteral("名称重复"), 409), FakeReply::ok({{"id", 5}})});
    auto failed = run(api().renameCloudFile(kContext, 5, QStringLiteral("a")));
    EXPECT_FAILURE(failed, "ApiException", "名称重复", 409);
    QCOMPARE(cache.entryCount(), 1);
    // The client was given no cache. It reaches the right one through the session, that is the
    // token and context it sends.
    EXPECT_VALUE(run(api().renameCloudFile(kContext, 5, QStringLiteral("a"))));
    QCOMPARE(cache.entryCount(), 0);
    QCOMPARE(other.entryCount(), 1);
  }

  void failuresReachTheCaller() {
    // Each registration replaces the one before for the same path, so the four kinds of failure
    // follow one another: no answer, a bare HTTP 401, an error code inside an HTTP 200 reply, and
    // no reply in time.
    service().on("GET", apiPath("file_spaces.php"), FakeReply::closeWithoutAnswer());
    EXPECT_FAILURE(run(api().listCloudFolders(kContext)), "ApiException", "网络连接失败", 0);
    service().on("GET", apiPath("file_spaces.php"), FakeReply::empty(401));
    EXPECT_FAILURE(run(api().listCloudFolders(kContext)), "AuthException", "登录状态已失效 (401)", 401);
    // HTTP 200 with code 403 in the body: the caller sees the code of the body and an
    // ApiException, not the AuthException of the bare 401.
    service().on("GET", apiPath("file_spaces.php"), FakeReply::error(200, QStringLiteral("无权访问"), 403));
    EXPECT_FAILURE(run(api().listCloudFolders(kContext)), "ApiException", "无权访问", 403);
    service().on("GET", apiPath("file_spaces.php"), FakeReply::never());
    // Set last, so that the much shorter time limits do not touch the cases above.
    api::fileapi::setTimeoutScaleForTesting(0.01);
    auto timedOut = run(api().listCloudFolders(kContext));
    QVERIFY(timedOut->failure);
    QCOMPARE(timedOut->failure->type, QStringLiteral("TimeoutException"));
  }

  void feedbackPostsTheCallersMap() {
    // Success with null data still counts as a value.
    service().on("POST", apiPath("handle_feedback.php"), FakeReply::ok(nullptr));
    Json payload = Json::object();
    payload["action"] = "rename";
    payload["file_id"] = 4;
    // The context stays in the body exactly as the caller put it; the client adds no identity
    // header of its own to this call.
    payload["contextId"] = "personal";
    payload["new_name"] = "新.pdf";
    EXPECT_VALUE(run(api().sendFeedback(payload)));
    const ServerRequest request = service().lastRequest();
    QCOMPARE(bodyText(request), QStringLiteral("{\"action\":\"rename\",\"file_id\":4,\"contextId\":\"personal\",\"new_name\":\"新.pdf\"}"));
    QVERIFY(!request.hasHeader("X-VEltro-Identity-Context"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok-1"));
    service().on("POST", apiPath("handle_feedback.php"), FakeReply::error(200, QStringLiteral("文件不存在"), 404));
    EXPECT_FAILURE(run(api().sendFeedback(payload)), "ApiException", "文件不存在", 404);
  }

  void scopedAccessHeaders() {
    const net::HttpHeaders headers = FilesApi::buildScopedFileAccessHeaders(QStringLiteral(" ctx "), QStringLiteral(" t "));
    // Token and context are trimmed and come first. Content-type and accept are left out, as these
    // headers serve file access and not a JSON call.
    QCOMPARE(headers.size(), 7);
    QCOMPARE(headers.at(0), (std::pair<QByteArray, QByteArray>("authorization", "Bearer t")));
    QCOMPARE(headers.at(1), (std::pair<QByteArray, QByteArray>("X-VEltro-Identity-Context", "ctx")));
    QCOMPARE(headers.at(2).first, QByteArray("X-VEltro-Client"));
    for (const auto &[name, value] : headers) {
      QVERIFY(name.compare("content-type", Qt::CaseInsensitive) != 0);
      QVERIFY(name.compare("accept", Qt::CaseInsensitive) != 0);
    }
  }

  void scopedAccessChecks_data() {
    QTest::addColumn<qint64>("fileId");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("message");
    // Each row leaves the arguments checked later invalid as well where it can: with file id 0 the
    // token and context are blank too, yet the file id is the one reported. This fixes the order
    // of the checks.
    QTest::newRow("file id first") << qint64(0) << "" << "" << "fileId" << "文件 ID 必须大于 0";
    QTest::newRow("token second") << qint64(1) << " " << "" << "sessionToken" << "登录令牌不能为空";
    QTest::newRow("context last") << qint64(1) << "t" << " " << "contextId" << "文件操作必须指定身份上下文";
  }

  void scopedAccessChecks() {
    QFETCH(qint64, fileId);
    QFETCH(QString, token);
    QFETCH(QString, context);
    QFETCH(QString, argument);
    QFETCH(QString, message);
    try {
      (void)FilesApi::buildScopedFileDownloadUri(context, fileId, token);
      QFAIL("no failure");
    } catch (const api::ArgumentError &error) {
      QCOMPARE(error.name(), argument);
      QCOMPARE(error.message(), message);
    }
    // The header builder takes no file id, so the row about the id is skipped. In the other two
    // rows the token or the context is blank, which it must refuse as well.
    if (fileId > 0) {
      QVERIFY_THROWS_EXCEPTION(api::ArgumentError, (void)FilesApi::buildScopedFileAccessHeaders(context, token));
    }
  }

  void scopedDownloadUriKeepsTheTokenOut() {
    const QUrl url = FilesApi::buildScopedFileDownloadUri(QStringLiteral(" org_member:7 "), 42,
                                                            QStringLiteral("secret-token"), true);
    // The query is cut off to compare the bare address; the pairs are then checked separately and
    // decoded.
    QCOMPARE(url.adjusted(QUrl::RemoveQuery).toString(), service().origin() + "/service_app_3/api/public_file_access.php");
    Pairs query;
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) query.append({key, value});
    QCOMPARE(query, (Pairs{{"id", "42"}, {"contextId", kContext}, {"preview", "true"}}));
    // The token is required by the call but must not appear in the address, where logs and
    // histories could pick it up. It travels in the access headers instead.
    QVERIFY(!url.toString().contains(QStringLiteral("secret")));
    // Without the flag the parameter is left out altogether; it is not sent as "false".
    QVERIFY(!FilesApi::buildScopedFileDownloadUri(kContext, 42, QStringLiteral("t")).toString().contains(u"preview"));
  }

  void transportNamesAndContentTypes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArray>("contentType");
    // The extension is what follows the last dot, in lower case, so "archive.tar.gz" gives "gz". A
    // missing, empty, non-ASCII or overlong extension falls back to "bin".
    QTest::newRow("chinese pdf") << "报告.PDF" << "upload.pdf" << QByteArray("application/pdf");
    QTest::newRow("double extension") << "archive.tar.gz" << "upload.gz" << QByteArray("application/gzip");
    QTest::newRow("no dot") << "README" << "upload.bin" << QByteArray("application/octet-stream");
    QTest::newRow("ends in dot") << "report." << "upload.bin" << QByteArray("application/octet-stream");
    // The limit is 16 characters: "abcdefghijklmnopq" has 17 and is replaced, while the 16 of the
    // next row are kept. Being unknown, that extension still gets the general binary type.
    QTest::newRow("17 characters") << "a.abcdefghijklmnopq" << "upload.bin" << QByteArray("application/octet-stream");
    QTest::newRow("16 characters") << "a.abcdefghijklmnop" << "upload.abcdefghijklmnop"
                                   << QByteArray("application/octet-stream");
    QTest::newRow("not ascii extension") << "a.文档" << "upload.bin" << QByteArray("application/octet-stream");
    // Blanks around the name are trimmed first; otherwise the extension would end in a space.
    QTest::newRow("xlsm") << " book.XLSM " << "upload.xlsm" << QByteArray("application/vnd.ms-excel.sheet.macroEnabled.12");
    QTest::newRow("markdown") << "notes.markdown" << "upload.markdown" << QByteArray("text/markdown");
    QTest::newRow("7z") << "a.7z" << "upload.7z" << QByteArray("application/x-7z-compressed");
  }

  void transportNamesAndContentTypes() {
    QFETCH(QString, name);
    QFETCH(QString, transport);
    QFETCH(QByteArray, contentType);
    QCOMPARE(FilesApi::uploadTransportFileName(name), transport);
    QCOMPARE(FilesApi::uploadContentTypeForFileName(name), contentType);
  }

  void multipartFileSources_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("source");  // 0 file on disk, 1 gone path with bytes, 2 empty bytes, 3 gone path, 4 nothing
    QTest::addColumn<QString>("failure");
    // A readable path is used as it is, and bytes step in when the path is gone. Empty bytes, a
    // gone path without bytes and no source at all each have a message of their own.
    QTest::newRow("file on disk") << "a.pdf" << 0 << "";
    QTest::newRow("gone path with bytes") << "a.pdf" << 1 << "";
    QTest::newRow("empty bytes") << "a.pdf" << 2 << "文件内容为空，请重新选择";
    QTest::newRow("gone path") << "a.pdf" << 3 << "文件源已失效，请重新选择";
    QTest::newRow("nothing") << "a.pdf" << 4 << "当前平台无法读取文件，请重新选择";
    // The source is a good file here, so the failure can come only from the name.
    QTest::newRow("blank name") << "  " << 0 << "文件名无效，请重新选择文件";
  }

  void multipartFileSources() {
    QFETCH(QString, name);
    QFETCH(int, source);
    QFETCH(QString, failure);
    files::PickedFile file;
    file.name = name;
    // Nothing creates this file, so the path is valid in form but cannot be read.
    const QString gone = m_dir.filePath(QStringLiteral("gone.pdf"));
    switch (source) {
      case 0: file.path = writeFile(QStringLiteral("a.pdf"), "%PDF-1"); break;
      case 1: file.path = gone; file.bytes = QByteArray("mem"); break;
      // Empty bytes are set, which is not the same as no bytes: case 4 sets neither and gets
      // another message.
      case 2: file.bytes = QByteArray(); break;
      case 3: file.path = gone; break;
      default: break;
    }
    try {
      const FilesApi::UploadFilePart part = FilesApi::buildUploadMultipartFile(file);
      // Reached only if the builder did not throw, so a row that names a failure must stop here.
      QVERIFY2(failure.isEmpty(), "expected a failure");
      QCOMPARE(part.fieldName, QStringLiteral("file"));
      QCOMPARE(part.fileName, QStringLiteral("upload.pdf"));
      QCOMPARE(part.contentType, QByteArray("application/pdf"));
      if (source == 0) {
        QCOMPARE(part.path, *file.path);
        // "%PDF-1" has 6 bytes. For a file on disk the part carries the path and the length, so
        // the content can be streamed when it is sent.
        QCOMPARE(part.length, qint64(6));
      } else {
        QCOMPARE(part.bytes, QByteArray("mem"));
      }
    } catch (const api::ApiException &error) {
      // In a row that expects success the failure text is empty, so an unexpected exception is
      // caught by this comparison.
      QCOMPARE(error.message(), failure);
      QCOMPARE(error.errorCode(), qint64(0));
    }
  }

  void uploadFileSendsFieldsAndStreamedPart() {
    service().on("POST", apiPath("upload_file.php"), FakeReply::ok({{"id", 77}}));
    files::FileMetadataCache cache(signedInAs(kToken, kContext));
    fillCache(cache);
    // 3 MiB and 17 bytes plus the 5 of the prefix make 3145750 bytes, an uneven size that also
    // tests the last, partly filled block of a stream.
    QByteArray content(3 * 1024 * 1024 + 17, 'r');
    content.prepend("%PDF-");
    // The file on disk ends in ".bin" but the picked name in ".PDF"; the transport name and the
    // content type follow the picked name.
    files::PickedFile file = files::PickedFile::fromPath(writeFile(QStringLiteral("x.bin"), content), QStringLiteral(" 报告.PDF "));
    // The extra fields compete with the arguments. The context of the call wins over "forged",
    // while the category given here replaces the one passed as the first argument.
    const FilesApi::UploadFields fields{{"contextId", "forged"},
                                          {"category", "_archive_originals"},
                                          {"upload_request_id", " Req-1 "},
                                          {"note", "备注"}};
    auto out = run(api().uploadFile(QStringLiteral("云盘"), file, kContext, fields));
    EXPECT_VALUE(out);
    QCOMPARE((*out->value)["id"].get<int>(), 77);
    const ServerRequest request = service().lastRequest();
    verifyIdentityHeaders(request, false);
    QVERIFY(request.header("content-type").startsWith("multipart/form-data; boundary="));
    // The header takes the trimmed request id, while the form field below keeps the blanks the
    // caller gave.
    QCOMPARE(request.header("X-Request-Id"), QByteArray("Req-1"));
    const QList<MultipartPart> parts = requestMultipart(request);
    QCOMPARE(multipartFields(parts), (Pairs{{"category", "_archive_originals"},
                                            {"contextId", kContext},
                                            {"upload_request_id", " Req-1 "},
                                            {"note", "备注"},
                                            {"original_filename_utf8", "报告.PDF"}}));
    // The file comes after the fields, which lets a server read them before the content.
    QCOMPARE(parts.last().name, QStringLiteral("file"));
    QCOMPARE(parts.last().fileName, QStringLiteral("upload.pdf"));
    QCOMPARE(parts.last().contentType, QByteArray("application/pdf"));
    QCOMPARE(parts.last().body, content);
    QCOMPARE(cache.entryCount(), 0);
  }

  void uploadCloudFileFields_data() {
    QTest::addColumn<qint64>("folderId");
    QTest::addColumn<QString>("originType");
    QTest::addColumn<QString>("requestId");
    QTest::addColumn<QString>("expected");
    const QString base = QStringLiteral("category=云盘,storage_space=cloud,learning_mode=none,parse_policy=on_demand,"
                                        "folder_kind=user,");
    // Folder 0 and an empty request id leave their fields out, and a blank origin becomes
    // "cloud_upload".
    QTest::newRow("defaults") << qint64(0) << "  " << "" << base + "origin_type=cloud_upload,original_filename_utf8=a.txt,contextId=org_member:7";
    // Here the request id is trimmed in the form field too, unlike the plain upload, which passes
    // extra fields on unchanged.
    QTest::newRow("folder and id") << qint64(4) << " chat " << " r1 "
                                   << base + "origin_type=chat,cloud_folder_id=4,upload_request_id=r1,"
                                             "original_filename_utf8=a.txt,contextId=org_member:7";
  }

  // The fields are compared with their order. This call puts contextId last, after the original
  // name, whereas the plain upload with extra fields has it near the front.
  void uploadCloudFileFields() {
    QFETCH(qint64, folderId);
    QFETCH(QString, originType);
    QFETCH(QString, requestId);
    QFETCH(QString, expected);
    service().on("POST", apiPath("upload_file.php"), FakeReply::ok({{"id", 1}}));
    EXPECT_VALUE(run(api().uploadCloudFile(files::PickedFile::fromBytes(QStringLiteral("a.txt"), "hello"), kContext,
                                           requestId, folderId, originType)));
    const QList<MultipartPart> parts = requestMultipart(service().lastRequest());
    QStringList fields;
    for (const auto &[key, value] : multipartFields(parts)) fields << key + u'=' + value;
    QCOMPARE(fields.join(u','), expected);
    QCOMPARE(parts.last().body, QByteArray("hello"));
    QCOMPARE(parts.last().contentType, QByteArray("text/plain"));
  }

  void uploadFailures() {
    files::FileMetadataCache cache(signedInAs(kToken, kContext));
    // One entry is stored before the failures, and the counts below show that none of them clears
    // it.
    fillCache(cache);
    const files::PickedFile file = files::PickedFile::fromBytes(QStringLiteral("a.txt"), "hello");
    service().on("POST", apiPath("upload_file.php"), FakeReply::closeWithoutAnswer());
    EXPECT_FAILURE(run(api().uploadFile(QStringLiteral("云盘"), file, kContext)), "ApiException",
                   "上传失败，网络连接异常", 0);
    service().on("POST", apiPath("upload_file.php"), FakeReply::error(200, QStringLiteral("空间不足"), 507));
    EXPECT_FAILURE(run(api().uploadFile(QStringLiteral("云盘"), file, kContext)), "ApiException", "空间不足", 507);
    // A server that refuses the size may send no body at all; the message is then chosen from the
    // HTTP status.
    service().on("POST", apiPath("upload_file.php"), FakeReply::empty(413));
    EXPECT_FAILURE(run(api().uploadFile(QStringLiteral("云盘"), file, kContext)), "ApiException",
                   "上传失败：文件体积超过服务器限制，请压缩后重试", 413);
    QCOMPARE(cache.entryCount(), 1);
    service().on("POST", apiPath("upload_file.php"), FakeReply::never());
    // Shrinks the upload time limit to a thousandth, so the silent server runs into it at once. An
    // upload reports this as an ApiException with code 0, not as the TimeoutException that reads
    // give.
    api::fileapi::setTimeoutScaleForTesting(0.001);
    EXPECT_FAILURE(run(api().uploadFile(QStringLiteral("云盘"), file, kContext)), "ApiException",
                   "上传超时，请检查网络后重试", 0);
    QCOMPARE(cache.entryCount(), 1);
  }
};

VELTRO_TEST_MAIN(FileSpacesTest)
#include "file_spaces_test.moc"
