// The operation report repository (report list, delivery, HTML sharing) and the result-delivery
// client against the fake service: request addresses, headers and bodies, file replies and their
// names, envelopes and failures, time limits, and the identity check around a share. Then the
// delivery dialog's state and the period records state. Runs with the machine's zone set to New York.

#include "await_task.h"
#include "records/controllers/operation_delivery_state.h"
#include "records/controllers/operation_reports_state.h"
#include "records/controllers/period_records_state.h"
#include "fake_service.h"
#include "foundation/net/http_client.h"
#include "records/services/enterprise_operation_reports420_repository.h"
#include "records/services/government_workspace_client.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"
#include "work/models/enterprise_rows.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace veltro;
using namespace veltro::records;
using namespace veltro::test;

namespace {

// Both constants are full paths: the fake service answers under them, while the repository has to
// arrive at the same paths from a base address that ends in /api.
const QString kReports = QStringLiteral("/api/enterprise_operation_reports420.php");
const QString kShare = QStringLiteral("/api/government_workspace.php");

// No time limits are set here; a test that needs short ones calls setTimeLimits afterwards. The
// suffix lets a test vary the end of the base address. The result is a shared pointer because the
// state classes further down are handed the repository too.
std::shared_ptr<EnterpriseOperationReports420Repository> repositoryOn(FakeService &service, QString suffix = QStringLiteral("/api")) {
  EnterpriseOperationReports420Repository::Config config;
  config.baseUrl = service.origin() + suffix;
  config.contextId = QStringLiteral("ctx-1");
  config.enterpriseId = QStringLiteral("ent-9");
  config.token = QStringLiteral("tok");
  return std::make_shared<EnterpriseOperationReports420Repository>(config);
}

// Turns the outcome of a task into one text that can be compared. The ApiException handler stands
// first so that its plain message is used; another exception is marked with "other: ", and a task
// that succeeds gives "no failure", so neither passes for an expected message.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
  try {
    (void)awaitTask(std::move(task), 8000);
  } catch (const api::ApiException &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QStringLiteral("other: ") + QString::fromUtf8(e.what());
  }
  return QStringLiteral("no failure");
}

// The status starts as 200 and can be changed on the returned reply. An empty disposition adds no
// header at all, which is how the tests ask for the default names.
ServerReply fileReply(QByteArray type, QByteArray disposition, QByteArray body) {
  ServerReply reply = FakeReply::bytes(200, std::move(body), std::move(type));
  if (!disposition.isEmpty()) reply.headers.append({"Content-Disposition", disposition});
  return reply;
}

}  // namespace

// A text of these UTF-16 code units, lone surrogates and control characters included.
static QString units(std::initializer_list<char16_t> codes) {
  QString out;
  // The units are added one by one without decoding, so U+0000 and half a surrogate pair arrive in
  // the text as given.
  for (const char16_t code : codes) out.append(QChar(code));
  return out;
}

class OperationReportsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void listReadsItemsWithItsHeaders() {
    FakeService service;
    QVERIFY(service.start());
    // The text between the two reports is dropped from the result, and an id may be a number or a
    // text: three entries give two items.
    service.on("GET", kReports,
               FakeReply::ok({{"items", Json::array({{{"id", 1}, {"kind", "weekly"}}, "junk", {{"id", "m"}, {"kind", "monthly"}}})}}));
    // Trailing slashes of the base address are dropped.
    auto repository = repositoryOn(service, QStringLiteral("/api///"));
    const QList<Json> items = awaitTask(repository->loadReports());
    QCOMPARE(items.size(), 2);
    QVERIFY(service.waitForRequests(1));
    const auto &request = service.requests().at(0);
    QCOMPARE(request.path, kReports);
    QCOMPARE(request.queryValue(QStringLiteral("contextId")), QStringLiteral("ctx-1"));
    QCOMPARE(request.queryValue(QStringLiteral("enterpriseId")), QStringLiteral("ent-9"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("x-veltro-identity-context"), QByteArray("ctx-1"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
  }

  void deliveryNamesAndFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("disposition");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("print");
    QTest::addColumn<QString>("name");      // expected file name, or empty for a failure
    QTest::addColumn<QString>("failure");
    // The percent-encoded bytes of filename* are decoded as UTF-8: %E8%BF%90%E8%A1%8C is 运行.
    QTest::newRow("utf-8 name") << 200 << QByteArray("application/pdf") << QByteArray("attachment; filename*=UTF-8''%E8%BF%90%E8%A1%8C.pdf")
                                << QByteArray("%PDF") << false << QStringLiteral("运行.pdf") << QString();
    // Without a name in the header the content type picks a default one; with print set, as two
    // rows further, it is the print name whatever the type.
    QTest::newRow("zip without a name") << 200 << QByteArray("application/zip") << QByteArray() << QByteArray("PK") << false
                                        << QStringLiteral("运行记录批量导出.zip") << QString();
    QTest::newRow("png without a name") << 200 << QByteArray("image/png") << QByteArray() << QByteArray("PNG") << false
                                        << QStringLiteral("运行记录.png") << QString();
    QTest::newRow("print whatever its type") << 200 << QByteArray("application/octet-stream") << QByteArray() << QByteArray("<p>")
                                             << true << QStringLiteral("运行记录打印.html") << QString();
    // After decoding, the name reads ../../evil\run.pdf. Slash and backslash both count as
    // separators, and the part after the last of them is kept.
    QTest::newRow("a folder in the name is dropped") << 200 << QByteArray("application/pdf")
                                                     << QByteArray("attachment; filename*=UTF-8''..%2F..%2Fevil%5Crun.pdf")
                                                     << QByteArray("%PDF") << false << QStringLiteral("run.pdf") << QString();
    // Parameter name and charset are matched in any letter case. The extension comes from
    // application/pdf, so .exe is replaced.
    QTest::newRow("the extension follows the content") << 200 << QByteArray("application/pdf")
                                                       << QByteArray("attachment; FILENAME*=utf-8''report.exe") << QByteArray("%PDF")
                                                       << false << QStringLiteral("report.pdf") << QString();
    QTest::newRow("a name of dots") << 200 << QByteArray("application/zip") << QByteArray("attachment; filename*=UTF-8''..")
                                    << QByteArray("PK") << false << QStringLiteral("运行记录批量导出.zip") << QString();
    // A JSON body is read as an envelope and not handed on as a file, so here even a successful
    // one means that the delivery failed.
    QTest::newRow("success envelope is no document") << 200 << QByteArray("application/json")
                                                     << QByteArray() << QByteArray(R"({"status":"success","data":{}})") << false
                                                     << QString() << QStringLiteral("文档内容未生成");
    QTest::newRow("error of a 500") << 500 << QByteArray("application/json") << QByteArray() << QByteArray(R"({"error":"x"})")
                                    << false << QString() << QStringLiteral("x");
    // Both members are present, and message goes before error. The envelope is read although the
    // type says text/html.
    QTest::newRow("message wins") << 403 << QByteArray("text/html") << QByteArray()
                                  << QByteArray(R"({"message":"无权导出","error":"x"})") << false << QString() << QStringLiteral("无权导出");
    QTest::newRow("json that is no object") << 200 << QByteArray("application/json") << QByteArray() << QByteArray("[1]") << false
                                            << QString() << QStringLiteral("运行报表暂不可用");
    // A body that is neither a document nor JSON gives the general text; the gateway's HTML does
    // not appear in the message.
    QTest::newRow("neither file nor envelope") << 502 << QByteArray("text/html") << QByteArray() << QByteArray("<html>bad gateway")
                                               << false << QString() << QStringLiteral("运行报表暂不可用");
  }

  void deliveryNamesAndFailures() {
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, disposition);
    QFETCH(QByteArray, body);
    QFETCH(bool, print);
    QFETCH(QString, name);
    QFETCH(QString, failure);
    FakeService service;
    QVERIFY(service.start());
    ServerReply reply = fileReply(type, disposition, body);
    reply.status = status;
    service.on("POST", kReports, reply);
    auto repository = repositoryOn(service);
    OperationDeliveryOptions options;
    options.print = print;
    if (name.isEmpty()) {
      QCOMPARE(failureOf(repository->deliver({QStringLiteral("r1")}, QStringLiteral("records"), options)), failure);
      return;
    }
    const OperationRecordDelivery delivery = awaitTask(repository->deliver({QStringLiteral("r1")}, QStringLiteral("records"), options));
    QCOMPARE(delivery.name, name);
    QCOMPARE(delivery.bytes, body);
  }

  void deliveryBodyInItsOrder() {
    FakeService service;
    QVERIFY(service.start());
    service.on("POST", kReports, fileReply("application/zip", {}, "PK"));
    auto repository = repositoryOn(service);
    OperationDeliveryOptions options;
    options.dateFrom = QDate(2025, 2, 27);
    options.dateTo = QDate(2025, 3, 1);
    options.outletIds = {QStringLiteral("o1")};
    // An empty list of formats is sent as ["pdf"], while the empty list of ids is sent as it
    // stands.
    options.formats = {};
    (void)awaitTask(repository->deliver({}, QStringLiteral("records"), options));
    QVERIFY(service.waitForRequests(1));
    // The body is compared byte by byte, so the order of the members is part of what is checked.
    // Dates are written as calendar days without a time.
    QCOMPARE(service.requests().at(0).body,
             QByteArray(R"({"enterpriseId":"ent-9","contextId":"ctx-1","kind":"records","ids":[],"outletIds":["o1"],"dateFrom":"2025-02-27","dateTo":"2025-03-01","formats":["pdf"],"mode":"export"})"));
  }

  void callsRunOutWithTheirOwnTexts() {
    FakeService service;
    QVERIFY(service.start());
    service.on("GET", kReports, FakeReply::never());
    service.on("POST", kReports, FakeReply::never());
    service.on("POST", kShare, FakeReply::never());
    // The real limits are compared as constants, since the calls below run with 150 ms each and so
    // do not show them.
    QCOMPARE(EnterpriseOperationReports420Repository::kReadLimit, std::chrono::seconds(25));
    QCOMPARE(EnterpriseOperationReports420Repository::kShareLimit, std::chrono::seconds(30));
    QCOMPARE(EnterpriseOperationReports420Repository::kDeliveryLimit, std::chrono::seconds(60));
    auto repository = repositoryOn(service);
    repository->setTimeLimits(std::chrono::milliseconds(150), std::chrono::milliseconds(150), std::chrono::milliseconds(150));
    // The same event, a reply that does not come, is reported with a text of its own for reading,
    // generating and sharing.
    QCOMPARE(failureOf(repository->loadReports()), QStringLiteral("运行报表读取超时，请稍后重试"));
    QCOMPARE(failureOf(repository->deliver({QStringLiteral("a")}, QStringLiteral("records"))), QStringLiteral("文档生成超时，请稍后重试"));
    QCOMPARE(failureOf(repository->shareHtmlDocument(QStringLiteral("<p/>"), QStringLiteral("t"), 1, std::nullopt, [] { return true; })),
             QStringLiteral("分享链接生成超时，请稍后重试"));
    QCOMPARE(operationDeliveryErrorText(std::make_exception_ptr(net::HttpError(net::HttpFailure::Socket, QStringLiteral("s")))),
             QStringLiteral("网络连接失败，请检查网络后重试"));
  }

  void shareSavesThenPublishesAndChecksTheLink_data() {
    QTest::addColumn<QByteArray>("published");
    QTest::addColumn<QString>("expected");
    QTest::newRow("https link") << json::dumpCompact(Json{{"status", "success"}, {"data", {{"url", "https:" "//s.example/r/1"}}}})
                                << QStringLiteral("https://s.example/r/1");
    // The path is resolved on the fake service's own address, which is not https, so the link is
    // refused like the plain http one in the next row.
    QTest::newRow("a path on the endpoint's host is no https link")
        << QByteArray(R"({"status":"success","data":{"path":"/r/2"}})") << QStringLiteral("分享服务未返回可访问的HTTPS链接");
    QTest::newRow("plain http") << json::dumpCompact(Json{{"status", "success"}, {"data", {{"url", "http:" "//s.example/r/1"}}}})
                                << QStringLiteral("分享服务未返回可访问的HTTPS链接");
    // The envelope brings no message, so the general text is used.
    QTest::newRow("refused") << QByteArray(R"({"status":"error"})") << QStringLiteral("操作未完成");
  }

  void shareSavesThenPublishesAndChecksTheLink() {
    QFETCH(QByteArray, published);
    QFETCH(QString, expected);
    FakeService service;
    QVERIFY(service.start());
    // Sharing takes two requests to one address: the first saves the document and returns the
    // version id, the second publishes that version. The replies are used up in this order.
    service.onSequence("POST", kShare,
                       {FakeReply::json(200, {{"status", "success"}, {"data", {{"result", {{"version_id", 41}}}}}}),
                        FakeReply::text(200, published, "application/json")});
    auto repository = repositoryOn(service);
    auto task = repository->shareHtmlDocument(QStringLiteral("<p>x</p>"), QStringLiteral("周报"), 7, std::nullopt, [] { return true; });
    if (expected.startsWith(u"https")) {
      QCOMPARE(awaitTask(std::move(task)), expected);
    } else {
      QCOMPARE(failureOf(std::move(task)), expected);
    }
    // Both requests are seen in the failing rows too, because the link can be judged only after
    // publishing.
    QVERIFY(service.waitForRequests(2));
    const auto &save = service.requests().at(0);
    QCOMPARE(save.queryValue(QStringLiteral("action")), QStringLiteral("save_result"));
    QCOMPARE(save.queryValue(QStringLiteral("contextId")), QStringLiteral("ctx-1"));
    QCOMPARE(save.header("x-veltro-identity-context"), QByteArray("ctx-1"));
    const Json body = json::parse(save.body);
    QCOMPARE(body["materials"]["source_label"], Json("企业工作文档"));
    QCOMPARE(body["materials"]["source_metadata"], (Json{{"source_type", "enterprise_html_snapshot"}, {"html_snapshot", "<p>x</p>"}}));
    QCOMPARE(body["materials"]["file_source_context_id"], Json("ctx-1"));
    QCOMPARE(body["sections"][0]["body"], Json("周报"));
    const Json publish = json::parse(service.requests().at(1).body);
    // The number 41 from the save reply is sent on as the text "41". No password was given, and
    // the body has no member for one.
    QCOMPARE(json::dumpCompact(publish), QByteArray(R"({"version_id":"41","mode":"public","valid_days":7})"));
  }

  void shareDropsARepliesAfterTheIdentityChanged() {
    FakeService service;
    QVERIFY(service.start());
    service.on("POST", kShare, FakeReply::json(200, {{"status", "success"}, {"data", {{"result", {{"version_id", "v1"}}}}}}));
    auto repository = repositoryOn(service);
    auto current = std::make_shared<bool>(true);
    int asked = 0;
    // The first question comes before the save and is answered with true; the second comes once
    // the save has been sent and gets false. asked is captured by reference, which works because
    // the task is awaited before the test ends.
    auto task = repository->shareHtmlDocument(QStringLiteral("<p/>"), QStringLiteral("t"), 1, QStringLiteral("pw"), [current, &asked] {
      ++asked;
      if (asked == 2) *current = false;  // turns while the save is under way
      return *current;
    });
    QCOMPARE(failureOf(std::move(task)), QStringLiteral("工作身份已切换，请返回原身份继续。"));
    QCOMPARE(service.requests().size(), 1);  // nothing was published
    // Without a current identity nothing is sent at all.
    service.clearRequests();
    // An empty function counts as an identity that is not current.
    QCOMPARE(failureOf(repository->shareHtmlDocument(QStringLiteral("<p/>"), QStringLiteral("t"), 1, std::nullopt, {})),
             QStringLiteral("工作身份已切换，请返回原身份继续。"));
    QCOMPARE(service.requests().size(), 0);
  }

  void standaloneBodyCutsSections() {
    // An empty text gives an empty list, not one section with an empty body.
    const Json empty = json::parse(GovernmentWorkspaceClient::standaloneBody({}, QStringLiteral("l"), Json::object(),
                                                                             QStringLiteral("t"), QStringLiteral("c"), {}));
    QCOMPARE(empty["sections"], Json::array());
    // 76001 is 2 * 38000 + 1, so the sections hold 38000, 38000 and 1 units, and their ids count
    // up from report1.
    const QString text(76001, u'字');
    const Json body = json::parse(GovernmentWorkspaceClient::standaloneBody(
        text, QStringLiteral("l"), Json::object(), QStringLiteral("标题"), QStringLiteral("c"), QStringLiteral("s")));
    QCOMPARE(body["sections"].size(), size_t(3));
    QCOMPARE(body["sections"][2]["id"], Json("report3"));
    QCOMPARE(json::qstr(body["sections"][1]["body"].get<std::string>()).size(), 38000);
    QCOMPARE(json::qstr(body["sections"][2]["body"].get<std::string>()).size(), 1);
    QCOMPARE(body["sections"][0]["title"], Json("标题"));
    QCOMPARE(body["purpose"], Json("analysis"));
  }

  // A cut that would split a surrogate pair ends one unit earlier; the pieces still join to the text.
  void standaloneBodyKeepsSurrogatePairs() {
    // The limit of 38000 would take units 0 to 37999 and end on the first half of the emoji, so
    // the first section stops at 37999 units and the second begins with the whole pair.
    QString text(37999, u'a');
    text += QString::fromUcs4(U"\U0001F600");  // units 37999 and 38000
    text += QStringLiteral("bc");
    const Json body = json::parse(GovernmentWorkspaceClient::standaloneBody(text, QStringLiteral("l"), Json::object(),
                                                                            QStringLiteral("t"), QStringLiteral("c"), {}));
    QCOMPARE(body["sections"].size(), size_t(2));
    const QString first = json::qstr(body["sections"][0]["body"].get<std::string>());
    const QString second = json::qstr(body["sections"][1]["body"].get<std::string>());
    QCOMPARE(first.size(), 37999);
    QCOMPARE(second, QString::fromUcs4(U"\U0001F600") + QStringLiteral("bc"));
    QCOMPARE(first + second, text);
  }

  // The body is written as text: byte for byte what nlohmann writes for the same document, built
  // as a Json tree of the same members.
  void standaloneBodyBytesAsDumped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");
    QTest::newRow("empty") << QString() << QString() << QString();
    const QString quoted = QString::fromUtf8(R"(他说"好"\n不是换行 \\ \" \u0041 /)");
    QTest::newRow("quotes and backslashes") << quoted << QStringLiteral("\"标题\"") << QStringLiteral("\\");
    // JSON requires escapes for the units below U+0020. U+007F, U+0080 and U+009F lie above that
    // and have to come out as nlohmann writes them.
    QTest::newRow("control characters")
        << units({'a', 0x0, 'b', 0x1, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0x1B, 0x1F, 0x7F, 0x80, 0x9F, 'c'})
        << QStringLiteral("\t") << QStringLiteral("\r\n");
    QTest::newRow("four-byte characters") << QString::fromUcs4(U"😀𠀀 表情 \U0010FFFF") << QString::fromUcs4(U"𝄞")
                                          << QStringLiteral("s");
    // Half pairs have no UTF-8 form of their own. Whatever json::str puts in their place in the
    // tree, the direct writer must put as well.
    QTest::newRow("lone surrogates") << units({'a', 0xD800, 'b', 0xDC00, 'c', 0xDBFF}) << units({0xDFFF, 0xDC00, 0xD800})
                                     << QString();
    // The pair at 37999 moves the first cut back, so the sections have 37999, 38000 and 3 units.
    // Quotes and line breaks take two characters in the output, which must not shift the cuts, as
    // these are counted in the unescaped text.
    QTest::newRow("cut beside a pair") << (QString(37999, u'"') + QString::fromUcs4(U"😀") + QString(38001, u'\n'))
                                       << QStringLiteral("t") << QStringLiteral("s");
    QTest::newRow("byte order mark and bidi") << units({0xFEFF, 0x5F00, 0x5934, 0x202E, 0x2028, 0x2029, 0xFFFF})
                                              << units({0xFEFF}) << QString();
  }
  void standaloneBodyBytesAsDumped() {
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(QString, summary);
    const Json metadata{{"source_type", "enterprise_environmental_inspection"}, {"n", 3}, {"q", "\"\\\x01"}};
    Json sections = Json::array();
    int number = 0;
    // The expected sections are built here by the plain form of the rule for cuts, with the same
    // kSectionLength.
    for (qsizetype at = 0; at < text.size();) {
      qsizetype length = std::min(GovernmentWorkspaceClient::kSectionLength, text.size() - at);
      // The piece is shortened only when text follows and it ends on the first half of a pair.
      // length > 1 keeps the loop moving: a piece of one unit cut to zero would leave at where it
      // is.
      if (at + length < text.size() && length > 1 && text.at(at + length - 1).isHighSurrogate()) --length;
      sections.push_back(Json{{"id", "report" + std::to_string(++number)},
                              {"title", json::str(title)},
                              {"body", json::str(text.mid(at, length))},
                              {"kind", "inference"},
                              {"source_entry_ids", Json::array()},
                              {"photo_file_ids", Json::array()},
                              {"approved", false}});
      at += length;
    }
    const Json document{{"title", json::str(title)},
                        {"summary", json::str(summary)},
                        {"purpose", "analysis"},
                        {"materials",
                         {{"source_label", "来源"},
                          {"file_ids", Json::array()},
                          {"file_source_context_id", "org_member:3"},
                          {"source_metadata", metadata}}},
                        {"sections", std::move(sections)},
                        {"allow_web", false},
                        {"network_sources", Json::array()},
                        {"document_file_ids", Json::array()}};
    const QByteArray body = GovernmentWorkspaceClient::standaloneBody(text, QStringLiteral("来源"), metadata, title,
                                                                      QStringLiteral("org_member:3"), summary);
    // Two writers must agree with the body, nlohmann's own dump and the compact one. dump throws
    // on ill-formed UTF-8, so the strings in the tree have to be well-formed.
    QCOMPARE(body, QByteArray::fromStdString(document.dump()));
    QCOMPARE(body, json::dumpCompact(document));
  }

  // Ill-formed UTF-8 in the metadata is written as U+FFFD, as the compact writer always did (where
  // nlohmann would refuse the document).
  void standaloneBodyReplacesIllFormedMetadata() {
    // The literal is split before c because c is a hexadecimal digit and would otherwise be read
    // as part of \x80. The length 11 counts the bytes of both parts.
    const Json metadata{{"name", std::string("a\xC3(b\xED\xA0\x80" "c\xF0\x9F\x98", 11)}};
    const QByteArray body = GovernmentWorkspaceClient::standaloneBody(QStringLiteral("x"), QStringLiteral("l"), metadata,
                                                                      QStringLiteral("t"), QStringLiteral("c"), {});
    // \xC3 is followed by no continuation byte and becomes one U+FFFD, with the bracket kept. The
    // three bytes of an encoded surrogate become three, while the unfinished sequence \xF0\x9F\x98
    // at the end becomes one.
    const QByteArray expected = QByteArrayLiteral("\"source_metadata\":{\"name\":\"a\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                                  "c\xEF\xBF\xBD\"}");
    QVERIFY(body.contains(expected));
    QCOMPARE(json::parse(body)["sections"][0]["body"], Json("x"));
  }

  void clientRepliesAndPaths() {
    const QUrl endpoint(QStringLiteral("https://api.example/x/government_workspace.php?a=1"));
    // The path replaces the url that came with it. It starts with a slash, so it is resolved from
    // the root of the endpoint's host, without the folder x and without the query.
    const Json data = GovernmentWorkspaceClient::readReply(200, R"({"status":"success","data":{"path":"/r/9","url":"old"}})", endpoint);
    QCOMPARE(data["url"], Json("https://api.example/r/9"));
    try {
      (void)GovernmentWorkspaceClient::readReply(200, "[1]", QUrl());
      QFAIL("no failure");
    } catch (const FieldInspectionException &e) {
      // A JSON array is no envelope, so there are no details to pass on; the refused envelope
      // below keeps its message, status code and details.
      QCOMPARE(e.message(), QStringLiteral("服务响应无效"));
      QVERIFY(!e.details().has_value());
    }
    // The HTTP status is 200, but the envelope's status is "ok" and not "success", and that makes
    // it a failure.
    try {
      (void)GovernmentWorkspaceClient::readReply(200, R"({"status":"ok","message":"旧格式"})", endpoint);
      QFAIL("no failure");
    } catch (const FieldInspectionException &e) {
      QCOMPARE(e.message(), QStringLiteral("旧格式"));
      QCOMPARE(e.statusCode(), std::optional<int>(200));
      QVERIFY(e.details().has_value());
    }
    work::GovernmentWorkspaceService::Config config;
    config.contextId = QStringLiteral("c 1");
    config.endpoint = endpoint.toString();
    config.isActive = [] { return true; };
    GovernmentWorkspaceClient client(config);
    // The endpoint's own a=1 is gone: action and contextId make up the whole query. Decoding gives
    // back the blank in "c 1".
    QCOMPARE(client.uri(QStringLiteral("save_result")).query(QUrl::FullyDecoded), QStringLiteral("action=save_result&contextId=c 1"));
    // A client lent by the caller stays open on dispose.
    net::RequestScope scope;
    // scope is declared before lent, so it is destroyed after the client that was given its
    // address.
    config.client = &scope;
    GovernmentWorkspaceClient lent(config);
    lent.dispose();
    QVERIFY(!scope.isCancelled());
    QVERIFY(!lent.ownsClient());
  }

  void workServiceSharesThroughTheNeighbours() {
    FakeService service;
    QVERIFY(service.start());
    service.onSequence("POST", kShare,
                       {FakeReply::json(200, {{"status", "success"}, {"data", {{"result", {{"version_id", "v7"}}}}}}),
                        FakeReply::json(200, {{"status", "success"}, {"data", {{"url", "https://s.example/v7"}}}})});
    work::EnterpriseWorkService::Options options;
    options.baseUrl = service.origin() + QStringLiteral("/api");
    // The work service gets both implementations through factories; the dynamic_cast below shows
    // that the reports object is of the class from this namespace.
    options.neighbours.governmentWorkspace = governmentWorkspaceFactory();
    options.neighbours.operationReports = operationReportsFactory();
    work::EnterpriseWorkService work(QStringLiteral("ctx-1"), QStringLiteral("ent-9"), QStringLiteral("tok"), options);
    QCOMPARE(awaitTask(work.shareHtmlDocument(QStringLiteral("<p/>"), QStringLiteral("日报"), 3)), QStringLiteral("https://s.example/v7"));
    // The variable work does not get in the way here, because variables are passed over when the
    // name before :: is looked up.
    std::unique_ptr<work::EnterpriseOperationReports420Repository> reports = work.operationReports();
    auto *repository = dynamic_cast<EnterpriseOperationReports420Repository *>(reports.get());
    QVERIFY(repository);
    QCOMPARE(repository->enterpriseId(), QStringLiteral("ent-9"));
    QVERIFY(!repository->ownsClient());
    reports->dispose();  // the service's client stays open
    // A further request through the work service succeeds after the dispose, which shows that the
    // shared client was left open.
    service.on("GET", QStringLiteral("/api/enterprise_workflows.php"), FakeReply::ok({{"x", 1}}));
    QCOMPARE(awaitTask(work._request(QStringLiteral("workbench")))["x"], Json(1));
  }

  void deliveryStateChoices() {
    async::FakeClock clock(QDateTime(QDate(2025, 2, 28), QTime(17, 0), Qt::UTC));  // 1 March in UTC+8
    FakeService service;
    QVERIFY(service.start());
    service.on("POST", kReports, fileReply("application/pdf", {}, "%PDF"));
    // a names its outlet directly, b through its snapshot, and c repeats a's outlet under another
    // name and has no time.
    const QList<Json> records{
        Json{{"id", "a"}, {"objectType", "outlet"}, {"objectId", "o1"}, {"objectName", "一号"}, {"occurredAt", "2025-02-28T09:00:00+08:00"}},
        Json{{"id", "b"}, {"objectSnapshot", {{"outletId", "o2"}, {"outletName", "二号"}}}, {"occurredAt", "2025-02-20T09:00:00+08:00"}},
        Json{{"id", "c"}, {"objectType", "outlet"}, {"objectId", "o1"}, {"objectName", "一号排口"}}};
    OperationDeliveryState state(repositoryOn(service), {{}, QStringLiteral("records"), records, false, false}, clock);
    QCOMPARE(state.title(), QStringLiteral("导出运行记录"));
    QCOMPARE(state.count(), 3);
    // o1 is listed once, at its first place but with the name from the later record.
    QCOMPARE(state.outlets(), (TextPairs{{"o1", "一号排口"}, {"o2", "二号"}}));
    // Three days counting today, 1 March, start on 27 February. b is older and c has no time, so a
    // alone is left.
    state.choosePreset(3);
    QCOMPARE(state.range(), (std::optional<RecordDateRange>(RecordDateRange{QDate(2025, 2, 27), QDate(2025, 3, 1)})));
    QCOMPARE(state.count(), 1);
    state.setOutlet(QStringLiteral("o2"), true);
    // Outlet and dates are combined: o2 has just record b, which the range leaves out, and a count
    // of zero stops the run.
    QCOMPARE(state.count(), 0);
    QVERIFY(!state.canRun());
    state.clearOutlets();
    state.setFormat(QStringLiteral("pdf"), false);  // the only format stays
    QCOMPARE(state.formats(), QStringList{"pdf"});
    // png has to be added before pdf can go, since the last format cannot be removed.
    state.setFormat(QStringLiteral("png"), true);
    state.setFormat(QStringLiteral("pdf"), false);
    QCOMPARE(state.formats(), QStringList{"png"});
    const std::optional<OperationRecordDelivery> delivery = awaitTask(state.run());
    QVERIFY(delivery.has_value());
    const Json body = json::parse(service.requests().at(0).body);
    QCOMPARE(body["dateFrom"], Json("2025-02-27"));
    QCOMPARE(body["dateTo"], Json("2025-03-01"));
    QCOMPARE(body["formats"], Json::array({"png"}));
    QVERIFY(!state.isBusy());

    // Reports with nothing ticked cannot run; a failure keeps the choice and shows its text.
    service.on("POST", kReports, FakeReply::json(500, {{"message", "报表生成失败"}}));
    // Reports are picked by ticking them instead of by filter, so a run is refused until one is
    // selected.
    OperationDeliveryState reports(repositoryOn(service), {{}, QStringLiteral("weekly"), {Json{{"id", "w1"}}}, true, false}, clock);
    QCOMPARE(reports.title(), QStringLiteral("打印运行周报"));
    QVERIFY(!reports.canRun());
    reports.setSelected(QStringLiteral("w1"), true);
    // run does not throw on a failed delivery: it gives no value and leaves the text in error, and
    // the selection stays for another try.
    QVERIFY(!awaitTask(reports.run()).has_value());
    QCOMPARE(reports.error(), std::optional<QString>(QStringLiteral("报表生成失败")));
    QCOMPARE(reports.selected(), QStringList{"w1"});
    // One document: its one id, no outlets, no dates.
    OperationDeliveryState single(repositoryOn(service), {{QStringLiteral("a")}, QStringLiteral("records"), {records[0]}, false, true}, clock);
    QCOMPARE(single.title(), QStringLiteral("导出本份内容"));
    QVERIFY(!single.choosesByFilter());
    QCOMPARE(single.count(), 1);
  }

  void reportListLoadsOncePerRepository() {
    FakeService service;
    QVERIFY(service.start());
    service.onSequence("GET", kReports,
                       {FakeReply::error(500, QStringLiteral("运行报表暂不可用"), 500),
                        FakeReply::ok({{"items", Json::array({{{"id", "w"}, {"kind", "weekly"}}})}})});
    OperationReportsState state(repositoryOn(service));
    QSignalSpy changed(&state, &OperationReportsState::changed);
    state.load();
    QTRY_VERIFY(state.hasFailed());
    state.retry();
    QTRY_VERIFY(state.isLoaded());
    QCOMPARE(state.itemsOf(QStringLiteral("weekly")).size(), 1);
    QCOMPARE(state.itemsOf(QStringLiteral("monthly")).size(), 0);  // filtered, not asked again
    state.load();
    // The two loads are the failed one and the retry; a load on a loaded state starts nothing.
    QCOMPARE(state.loadCount(), 2);
  }

  void periodRecordsRows() {
    // Each id stands for one case: r1 is readable, r2 hidden without a reason, r3 hidden with one,
    // r4 available but with a text for a record, and 5 is no text and has no item. recordCount is
    // 9 although five ids are given.
    const Json answer{{"summary",
                       {{"id", "ps"}, {"recordIds", Json::array({"r1", "r2", "r3", "r4", 5})}, {"recordCount", 9}, {"hasAbnormality", true}}},
                      {"items",
                       Json::array({{{"recordId", "r1"}, {"state", "available"}, {"record", {{"id", "r1"}, {"title", "巡检"}, {"status", "draft"}}}},
                                    {{"recordId", "r2"}, {"state", "hidden"}},
                                    {{"recordId", "r3"}, {"state", "hidden"}, {"reason", "仅负责人可见"}},
                                    {{"recordId", "r4"}, {"state", "available"}, {"record", "not a map"}}})}};
    auto current = std::make_shared<bool>(false);
    int loads = 0;
    QStringList opened;
    PeriodRecordsState state(
        [&loads, answer](QString, QString) -> QCoro::Task<Json> {
          ++loads;
          co_return answer;
        },
        Json{{"id", "ps"}, {"fingerprint", "f"}, {"period", "本周"}}, [current] { return *current; },
        [&opened](Json record) -> QCoro::Task<> {
          opened.append(json::stringOr(record["id"]));
          co_return;
        },
        [](Json) -> QCoro::Task<> { throw work::EnterpriseWorkException(QStringLiteral("周期已被他人核实"), 409); });
    state.ensureLoaded();
    QCOMPARE(loads, 0);  // not while the identity is not current
    *current = true;
    state.ensureLoaded();
    QTRY_VERIFY(state.hasOutcome());
    // The count is taken from the summary's recordCount, not from the five ids.
    QCOMPARE(state.recordCount(), 9);
    QVERIFY(state.isIncomplete());  // no integrity given
    QVERIFY(state.hasAbnormality());
    QVERIFY(!state.canReview());
    const QList<PeriodRecordRow> rows = state.rows();
    QCOMPARE(rows.size(), 5);
    QVERIFY(rows[0].available);
    QCOMPARE(rows[0].subtitle, QStringLiteral("时间未记录 · 草稿"));
    QCOMPARE(rows[1].subtitle, QStringLiteral("记录已隐藏，当前不可打开"));
    QCOMPARE(rows[2].subtitle, QStringLiteral("仅负责人可见"));
    // The state "available" is not enough: without an object as its record the row is not
    // available.
    QVERIFY(!rows[3].available);
    QCOMPARE(rows[4].subtitle, QStringLiteral("当前记录不可读取，请刷新后重试"));
    awaitTask(state.open(QStringLiteral("r1")));
    QCOMPARE(opened, QStringList{"r1"});
    // The second load may still be under way when open has returned, so the check waits for it.
    QTRY_COMPARE(loads, 2);  // reloaded after the record closed
    // The reviewer has no co_return, so it is no coroutine and throws during the call itself,
    // before there is a task to await; review must turn that into the error text as well.
    awaitTask(state.review());
    QCOMPARE(state.reviewError(), std::optional<QString>(QStringLiteral("周期已被他人核实")));
    *current = false;
    awaitTask(state.open(QStringLiteral("r1")));
    // open does nothing once the identity is no longer current, so the list keeps its one entry.
    QCOMPARE(opened.size(), 1);
    // An empty summary is a format error and not a period without records.
    QVERIFY_THROWS_EXCEPTION(work::EnterpriseFormatError, (void)PeriodRecordsState::checkAnswer(Json{{"summary", Json::object()}, {"items", Json::array()}}));
  }
};

VELTRO_TEST_MAIN(OperationReportsTest)
#include "operation_reports_test.moc"
