// Device, HJ 212, map and facility reads, the environmental archive, external authorizations and
// the scoped EIA review against the fake service.

#include "files_test_support.h"
#include "models/eia/external_authorization.h"
#include "models/monitoring/hj212_model_type.h"
#include "models/files/picked_file.h"
#include "services/api/api_endpoint_support.h"
#include "test_main.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace veltro;
using namespace veltro::api;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;

namespace {

// Sends calls of the real ApiService to a local fake service and checks both the request that went
// out and the value or failure that came back. For each test init starts a new FakeService, points
// the global origin at it and installs a catch-all answer, which single tests replace with their
// own replies for a path. The data-driven tests pick a call by number and compare its whole query
// as text, parameter order included. Timeouts are reached quickly by shrinking a global scale,
// which has to be restored after each test.
const QString kContext = QStringLiteral("org_member:7");
using Pairs = QList<std::pair<QString, QString>>;

// Decodes the query so that expected rows can be written in plain text, for example
// contextId=org_member:7 even if the colon was sent as %3A. The pairs keep the order in which they
// were sent, so a reordered parameter fails the comparison.
QString queryText(const ServerRequest &request) {
  QStringList pairs;
  for (const auto &[key, value] : QUrlQuery(QString::fromLatin1(request.query)).queryItems(QUrl::FullyDecoded)) {
    pairs << key + u'=' + value;
  }
  return pairs.join(u'&');
}

// Keeps the text parts in the order sent and leaves out parts with a file name. The upload test
// can therefore address fields by index and look at the file part separately.
Pairs multipartFields(const QList<MultipartPart> &parts) {
  Pairs fields;
  for (const MultipartPart &part : parts) {
    if (part.fileName.isEmpty()) fields.append({part.name, QString::fromUtf8(part.body)});
  }
  return fields;
}

}  // namespace

class DevicesArchiveTest : public QObject {
  Q_OBJECT

 private:
  // Replaced in init, so the list of received requests starts empty. The tests that expect zero
  // requests rely on this.
  std::unique_ptr<FakeService> m_svc;
  // Shared by all tests of the run and removed with the test object, so files written by different
  // tests need different names.
  QTemporaryDir m_dir;

  // Gives a new client by value with a fixed token, which the read tests expect back as the bearer
  // header. It takes its address from the origin set in init.
  [[nodiscard]] api::ApiService api() const { return api::ApiService(QStringLiteral("tok"), api::ApiService::_normalizeBaseUrl()); }

 private Q_SLOTS:
  void init() {
    QVERIFY(m_dir.isValid());
    m_svc = std::make_unique<FakeService>();
    QVERIFY(m_svc->start());
    // The origin exists only after start, and clients built before this line would not point at
    // the new service.
    BuildConfig::overrideOrigin(m_svc->origin());
    // Answers every request that has no reply of its own, so tests that only care about the
    // request need no setup. It also means that a request sent by mistake would succeed, which is
    // why the tests for local refusals count requests.
    m_svc->onAnyOther([](const ServerRequest &) { return FakeReply::ok({{"ok", true}}); });
    // The scale is global, and a failed check leaves a test function early. Resetting it here and
    // in cleanup keeps a shortened timeout from reaching the next test.
    api::fileapi::setTimeoutScaleForTesting(1.0);
  }

  void cleanup() {
    m_svc.reset();
    api::fileapi::setTimeoutScaleForTesting(1.0);
  }

  // The call column selects the case in the test below, so a new row needs a matching case there;
  // the highest number falls to default. The identityHeader column tells whether the context has
  // to travel as a header.
  void deviceReadsSendTheirQueries_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("identityHeader");
    QTest::newRow("devices without context") << 0 << "get_ai_devices.php" << "" << false;
    QTest::newRow("devices") << 1 << "get_ai_devices.php" << "contextId=org_member:7" << false;
    // The blank sensor id is still sent, as an empty value, while the machine id is trimmed. In
    // the next row false drops get_s altogether and the blank context drops contextId.
    QTest::newRow("details with series") << 2 << "get_ai_device_details.php"
                                         << "machine_id=m1&sensor_id=&get_s=1&contextId=org_member:7" << false;
    QTest::newRow("details") << 3 << "get_ai_device_details.php" << "machine_id=m1&sensor_id=s2" << false;
    // Here a blank mn is left out completely, unlike the empty sensor_id above.
    QTest::newRow("hj212 blank mn") << 4 << "hj212_device_dashboard.php" << "model=anomaly&contextId=org_member:7"
                                    << false;
    QTest::newRow("hj212") << 5 << "hj212_device_dashboard.php"
                           << "mn=MN01&metric_code=w01018&model=correlation&contextId=org_member:7" << false;
    QTest::newRow("map config") << 6 << "ai_device_map_config.php" << "" << false;
    QTest::newRow("geofences") << 7 << "ai_device_map_geofences.php" << "enabled_only=1&contextId=org_member:7" << false;
    QTest::newRow("heatmap") << 8 << "ai_device_map_heatmap.php" << "coord_system=GCJ-02&contextId=org_member:7" << false;
    QTest::newRow("points") << 9 << "ai_device_map_points.php"
                            << "include_offline=1&coord_system=GCJ-02&contextId=org_member:7" << false;
    QTest::newRow("facility dashboard") << 10 << "get_ai_facility_dashboard.php"
                                        << "include_details=0&score_contract=2&contextId=org_member:7" << false;
    QTest::newRow("facility dashboard of one") << 11 << "get_ai_facility_dashboard.php"
                                               << "include_details=1&score_contract=2&facility_public_id=f-1" << false;
    // The report calls put the context in the header and not in the query. Facility id 0 means no
    // facility_id parameter, the offset -1 goes out unchanged, and an empty object id is still
    // sent as objectId=.
    QTest::newRow("facility reports") << 12 << "get_ai_facility_reports.php"
                                      << "limit=20&offset=-1&auto_generate=0&record_source=automatic&objectId=" << true;
    // Without a context there is no header either. The object id keeps its blanks here, whereas
    // the facility id of the dashboard row above is trimmed from " f-1 " to f-1.
    QTest::newRow("facility reports of one") << 13 << "get_ai_facility_reports.php"
                                             << "limit=5&offset=10&auto_generate=0&facility_id=3"
                                                "&record_source=automatic&objectId= o1 " << false;
    QTest::newRow("report detail") << 14 << "get_ai_facility_report_detail.php" << "id=8&objectId=o2" << true;
  }

  void deviceReadsSendTheirQueries() {
    QFETCH(int, call);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(bool, identityHeader);
    const api::ApiService client = api();
    std::shared_ptr<Outcome<Json>> out;
    switch (call) {
      case 0: out = run(client.getAiDevices()); break;
      case 1: out = run(client.getAiDevices(QStringLiteral(" org_member:7 "))); break;
      case 2: out = run(client.getAiDeviceDetails(" m1 ", "  ", true, kContext)); break;
      case 3: out = run(client.getAiDeviceDetails("m1", "s2", false, QStringLiteral(" "))); break;
      case 4: out = run(client.getHj212DeviceDashboard(kContext, "  ", monitoring::Hj212ModelType::anomaly)); break;
      case 5: out = run(client.getHj212DeviceDashboard(kContext, " MN01 ", monitoring::Hj212ModelType::correlation, QStringLiteral(" w01018 "))); break;
      case 6: out = run(client.getAiDeviceMapConfig()); break;
      case 7: out = run(client.getAiDeviceMapGeofences(kContext)); break;
      case 8: out = run(client.getAiDeviceMapHeatmap(kContext)); break;
      case 9: out = run(client.getAiDeviceMapPoints(kContext)); break;
      case 10: out = run(client.getAiFacilityDashboard(false, kContext)); break;
      case 11: out = run(client.getAiFacilityDashboard(true, std::nullopt, QStringLiteral(" f-1 "))); break;
      case 12: out = run(client.getAiFacilityReports(kContext, 0, 20, QString(), -1)); break;
      case 13: out = run(client.getAiFacilityReports(std::nullopt, 3, 5, QStringLiteral(" o1 "), 10)); break;
      default: out = run(client.getAiFacilityReportDetail(8, kContext, QStringLiteral("o2"))); break;
    }
    EXPECT_VALUE(out);
    const ServerRequest request = m_svc->lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, apiPath(path));
    QCOMPARE(queryText(request), query);
    // Both directions are checked: a header that appears where the row says false fails as well.
    QCOMPARE(request.hasHeader("X-VEltro-Identity-Context"), identityHeader);
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
  }

  // Parsing is exact about case: anomaly is recognised, while Trend with a capital gives no value.
  void hj212ModelValues() {
    QCOMPARE(monitoring::Hj212ModelType(monitoring::Hj212ModelType::trend).wireValue(), QStringLiteral("trend"));
    QCOMPARE(monitoring::Hj212ModelType(monitoring::Hj212ModelType::threshold).wireValue(), QStringLiteral("threshold"));
    QCOMPARE(monitoring::Hj212ModelType::fromValue(QStringLiteral("anomaly")), std::optional<monitoring::Hj212ModelType>(monitoring::Hj212ModelType::anomaly));
    QVERIFY(!monitoring::Hj212ModelType::fromValue(QStringLiteral("Trend")));
  }

  void deviceFailures() {
    // Multiplies the client's time limits, so that a limit of 20 seconds would run out after 100
    // milliseconds and the replies that never come do not hold up the run.
    api::fileapi::setTimeoutScaleForTesting(0.005);
    m_svc->on("GET", apiPath("get_ai_devices.php"), FakeReply::never());
    auto listTimeout = run(api().getAiDevices(kContext));
    // The device list lets the timeout through under its own type, while the map and HJ 212 reads
    // below turn it into an ApiException with code 408.
    QCOMPARE(listTimeout->failure->type, QStringLiteral("TimeoutException"));
    m_svc->on("GET", apiPath("ai_device_map_config.php"), FakeReply::never());
    EXPECT_FAILURE(run(api().getAiDeviceMapConfig()), "ApiException", "请求超时", 408);
    m_svc->on("GET", apiPath("hj212_device_dashboard.php"), FakeReply::never());
    EXPECT_FAILURE(run(api().getHj212DeviceDashboard(kContext, "mn", monitoring::Hj212ModelType::trend)), "ApiException", "请求超时", 408);
    // A connection closed without an answer is reported with code 0, which keeps it apart from a
    // timeout.
    m_svc->on("GET", apiPath("ai_device_map_points.php"), FakeReply::closeWithoutAnswer());
    EXPECT_FAILURE(run(api().getAiDeviceMapPoints(kContext)), "ApiException", "网络连接失败", 0);
    // This replaces the silent reply set for the same path above. The HTTP status is 200, so the
    // failure and its code 404 have to come from the body.
    m_svc->on("GET", apiPath("hj212_device_dashboard.php"), FakeReply::error(200, QStringLiteral("设备不存在"), 404));
    EXPECT_FAILURE(run(api().getHj212DeviceDashboard(kContext, "mn", monitoring::Hj212ModelType::trend)), "ApiException", "设备不存在", 404);
    // An array where an object is expected must end in a failure and not in a value. Only the
    // start of the message is compared, because the detail after the colon depends on the error.
    m_svc->on("GET", apiPath("hj212_device_dashboard.php"), FakeReply::ok(ordered_json::array()));
    auto typeError = run(api().getHj212DeviceDashboard(kContext, "mn", monitoring::Hj212ModelType::trend));
    QVERIFY(typeError->failure);
    QVERIFY(typeError->failure->message.startsWith(QStringLiteral("获取 212 设备数据失败: ")));
    QCOMPARE(typeError->failure->code, qint64(0));
  }

  // As above, the call column matches the switch below. The three workspace rows with a usable key
  // show how one key argument turns into either entityId or viewId.
  void archiveQueries_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("query");
    QTest::newRow("overview") << 0 << "action=archive_overview&contextId=org_member:7";
    QTest::newRow("search, defaults") << 1 << "action=files&space=environmental_archive&contextId=org_member:7&limit=50&offset=0";
    // The offset 9999999999 passed by the test is capped at 2147483648, and the cursor " c " is
    // trimmed. Each filter that is set adds its own parameter, in this fixed order.
    QTest::newRow("search, everything") << 2
                                        << "action=files&space=environmental_archive&contextId=org_member:7&limit=50"
                                           "&offset=2147483648&cursor=c&q=排污&enterprise=e1&validityStatus=expired"
                                           "&createdFrom=2026-01-01&createdTo=2026-02-01";
    // The key " ENTITY:permit:42 " is trimmed, its prefix is matched without regard to case, and
    // the part after the last colon becomes entityId=42. The empty cursor adds no parameter.
    QTest::newRow("workspace, entity key") << 3
                                           << "action=archive_search&contextId=org_member:7&limit=50&q=许可&entityId=42";
    QTest::newRow("workspace, view key") << 4 << "action=archive_search&contextId=org_member:7&limit=50&viewId=permits&cursor=n";
    // A key without a prefix counts as a view, so overview gives the same kind of parameter as
    // view:permits does.
    QTest::newRow("workspace, plain key") << 5 << "action=archive_search&contextId=org_member:7&limit=50&viewId=overview";
    // The key entity: has nothing after the colon, so neither entityId nor viewId is sent and the
    // search stays unrestricted.
    QTest::newRow("workspace, key ending in colon") << 6 << "action=archive_search&contextId=org_member:7&limit=50";
  }

  void archiveQueries() {
    QFETCH(int, call);
    QFETCH(QString, query);
    const api::ApiService client = api();
    std::shared_ptr<Outcome<Json>> out;
    // No case sets the limit, so the limit=50 in the search rows comes from the defaults of this
    // struct.
    api::ApiService::EnvironmentalArchiveSearch search;
    switch (call) {
      case 0: out = run(client.getEnvironmentalArchiveOverview(kContext)); break;
      // The negative offset becomes 0 and the blank keyword is dropped, which leaves the query of
      // a search with defaults.
      case 1: search.offset = -3; search.keyword = QStringLiteral(" "); out = run(client.searchEnvironmentalArchive(kContext, search)); break;
      case 2:
        search.offset = 9999999999LL;
        search.cursor = QStringLiteral(" c ");
        search.keyword = QStringLiteral("排污");
        search.enterprise = QStringLiteral("e1");
        search.validityStatus = QStringLiteral("expired");
        search.createdFrom = QStringLiteral("2026-01-01");
        search.createdTo = QStringLiteral("2026-02-01");
        out = run(client.searchEnvironmentalArchive(kContext, search));
        break;
      case 3: out = run(client.searchArchiveWorkspace(kContext, QString(), QStringLiteral(" 许可 "), QStringLiteral(" ENTITY:permit:42 "))); break;
      case 4: out = run(client.searchArchiveWorkspace(kContext, QStringLiteral("n"), QString(), QStringLiteral("view:permits"))); break;
      case 5: out = run(client.searchArchiveWorkspace(kContext, std::nullopt, std::nullopt, QStringLiteral("overview"))); break;
      default: out = run(client.searchArchiveWorkspace(kContext, std::nullopt, std::nullopt, QStringLiteral("entity:"))); break;
    }
    EXPECT_VALUE(out);
    const ServerRequest request = m_svc->lastRequest();
    QCOMPARE(request.path, apiPath("file_spaces.php"));
    QCOMPARE(queryText(request), query);
    // The archive calls send the context twice, in the query and in this header, and both have to
    // name the same one.
    QCOMPARE(request.header("X-VEltro-Identity-Context"), kContext.toUtf8());
  }

  // A blank and an absent context are refused alike, with code 400 made by the client itself. The
  // request count proves that nothing was sent, since the catch-all would have answered.
  void archiveNeedsAContext() {
    EXPECT_FAILURE(run(api().getEnvironmentalArchiveOverview(QStringLiteral(" "))), "ApiException",
                   "缺少身份上下文，无法访问档案", 400);
    EXPECT_FAILURE(run(api().searchArchiveWorkspace(std::nullopt)), "ApiException", "缺少身份上下文，无法访问档案", 400);
    QCOMPARE(m_svc->requests().size(), 0);
  }

  void externalAuthorizations() {
    // One handler serves both calls, because list and detail share the path and differ only in the
    // action parameter.
    m_svc->on("GET", apiPath("external_authorizations.php"), [](const ServerRequest &request) {
      if (request.queryValue(QStringLiteral("action")) == u"detail") {
        return FakeReply::ok({{"item", {{"id", 5}, {"title", "第三方检测"}}},
                              {"status_logs", ordered_json::array({{{"id", 1}}, 2})},
                              {"scope_summary", " 仅限许可证 "}});
      }
      // Four rows of mixed quality go out and two items are expected below, so rows that cannot be
      // used are skipped without failing the list.
      return FakeReply::ok({{"rows", ordered_json::array({{{"id", 1}}, {{"id", 0}}, "x", {{"title", "t"}}})}});
    });
    auto list = run(api().getExternalAuthorizations(QStringLiteral(" Active ")));
    EXPECT_VALUE(list);
    QCOMPARE(list->value->items.size(), 2);
    QCOMPARE(queryText(m_svc->lastRequest()), QStringLiteral("action=list&limit=50&status=active"));
    QVERIFY(!m_svc->lastRequest().hasHeader("X-VEltro-Identity-Context"));
    // A status the client does not know is left out of the query, so the call asks for the
    // unfiltered list and does not fail. The value " Active " above is trimmed and put in lower
    // case instead.
    EXPECT_VALUE(run(api().getExternalAuthorizations(QStringLiteral("unknown"))));
    QCOMPARE(queryText(m_svc->lastRequest()), QStringLiteral("action=list&limit=50"));
    auto detail = run(api().getExternalAuthorizationDetail(5));
    EXPECT_VALUE(detail);
    QCOMPARE(detail->value->authorization.id(), qint64(5));
    // The answer held two log entries, an object and the bare number 2; only the object is kept.
    QCOMPARE(detail->value->authorization.statusLogs().size(), 1);
    QCOMPARE(detail->value->scopeSummary, QStringLiteral("仅限许可证"));
    QCOMPARE(queryText(m_svc->lastRequest()), QStringLiteral("action=detail&id=5"));
    // Earlier calls have already been counted, so the number is saved here to show that id 0 is
    // refused without another request.
    const int sent = m_svc->requests().size();
    EXPECT_FAILURE(run(api().getExternalAuthorizationDetail(0)), "ApiException", "请选择有效的外部授权记录", 0);
    QCOMPARE(m_svc->requests().size(), sent);
  }

  // The title is required, and of description and note at least one must have text after trimming.
  // The last row gives only a note: the empty description is still sent as an empty string, and
  // the list of file ids is there even though none were given.
  void authorizationDrafts_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("body");
    QTest::newRow("no title") << " " << "d" << "" << "草稿标题不能为空" << "";
    QTest::newRow("no content") << "t" << " " << " " << "草稿内容或补充说明至少填写一项" << "";
    QTest::newRow("only a note") << " 授权 " << "" << " 补充 " << ""
                                 << "{\"title\":\"授权\",\"description\":\"\",\"supplementNote\":\"补充\",\"relatedFileIds\":[]}";
  }

  void authorizationDrafts() {
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, note);
    QFETCH(QString, failure);
    QFETCH(QString, body);
    // The title comes last in this call, after description and note. All three are strings, so a
    // swapped order would still compile.
    auto out = run(api().submitExternalAuthorizationDraft(description, note, title));
    if (!failure.isEmpty()) {
      EXPECT_FAILURE(out, "ApiException", failure, 0);
      QCOMPARE(m_svc->requests().size(), 0);
      return;
    }
    EXPECT_VALUE(out);
    QCOMPARE(m_svc->lastRequest().path, apiPath("external_authorization_drafts.php"));
    // The body is compared as text, which fixes the order of the keys as well as their values.
    QCOMPARE(QString::fromUtf8(m_svc->lastRequest().body), body);
  }

  // A blank context stands for the personal space here, unlike in the archive calls, which refuse
  // it. These calls also spell the parameter context_id and not contextId.
  void eiaReviewReads_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("identity");
    QTest::newRow("projects, personal") << 0 << "action=eia_projects&context_id=personal" << QByteArray("personal");
    QTest::newRow("bootstrap") << 1 << "action=eia_bootstrap&context_id=org_member:7" << QByteArray("org_member:7");
    QTest::newRow("result entry") << 2 << "action=eia_result_entry&id=p9&context_id=org_member:7" << QByteArray("org_member:7");
  }

  void eiaReviewReads() {
    QFETCH(int, call);
    QFETCH(QString, query);
    QFETCH(QByteArray, identity);
    std::shared_ptr<Outcome<Json>> out;
    switch (call) {
      case 0: out = run(api().getScopedEiaReviewProjects(QStringLiteral("  "))); break;
      case 1: out = run(api().getScopedEiaReviewBootstrap(kContext)); break;
      default: out = run(api().getScopedEiaReviewProjectResultEntry(QStringLiteral(" p9 "), kContext)); break;
    }
    EXPECT_VALUE(out);
    QCOMPARE(m_svc->lastRequest().path, apiPath("ai_chat_workflows.php"));
    QCOMPARE(queryText(m_svc->lastRequest()), query);
    QCOMPARE(m_svc->lastRequest().header("X-VEltro-Identity-Context"), identity);
  }

  // The first attempt gets no answer and times out, and the second succeeds. A retry may reach a
  // service that has already taken the first upload, so both attempts must carry the same request
  // id for it to recognise them as one.
  void eiaUploadRetriesOnceWithTheSameRequestId() {
    const QString path = m_dir.filePath(QStringLiteral("report.docx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("PK\x03\x04 report");
    // Closing writes the buffered bytes to disk, and the upload reads the file through its path.
    file.close();
    api::fileapi::setTimeoutScaleForTesting(0.002);
    m_svc->onSequence("POST", apiPath("ai_chat_workflows.php"), {FakeReply::never(), FakeReply::ok({{"projectId", "p1"}})});
    RecordedDelays delays;
    // The empty QString leaves the request id to the client, and the absent context becomes
    // personal. File name, experience code and validation type are passed with blanks to show that
    // they are trimmed. The delay is handed in so that the pause between attempts can be recorded.
    auto out = run(api().uploadScopedEiaReviewProject(files::PickedFile::fromPath(path, QStringLiteral(" 环评报告书.docx ")),
                                                       QString(), std::nullopt, QStringLiteral(" 12345 "),
                                                       QStringLiteral(" code "), delays.delay()));
    EXPECT_VALUE(out);
    QCOMPARE((*out->value)["projectId"].get<std::string>(), std::string("p1"));
    // Two attempts have one pause between them, so exactly one entry is expected.
    QCOMPARE(*delays.pauses, QList<qint64>{300});
    const QList<ServerRequest> requests = m_svc->requests("POST", apiPath("ai_chat_workflows.php"));
    QCOMPARE(requests.size(), 2);
    const ServerRequest request = requests.last();
    QCOMPARE(queryText(request), QStringLiteral("action=eia_upload&context_id=personal"));
    QCOMPARE(request.header("X-VEltro-Identity-Context"), QByteArray("personal"));
    QVERIFY(request.header("content-type").startsWith("multipart/form-data"));
    const QList<MultipartPart> parts = requestMultipart(request);
    const Pairs fields = multipartFields(parts);
    QCOMPARE(fields.size(), 6);
    QCOMPARE(fields.at(0), (std::pair<QString, QString>("action", "eia_upload")));
    QCOMPARE(fields.at(1), (std::pair<QString, QString>("context_id", "personal")));
    QCOMPARE(fields.at(2), (std::pair<QString, QString>("validation_type", "code")));
    QCOMPARE(fields.at(3), (std::pair<QString, QString>("experience_code", "12345")));
    // The id is generated, so only the name of the field can be compared here; its value is
    // checked against the first attempt below.
    QCOMPARE(fields.at(4).first, QStringLiteral("client_request_id"));
    QCOMPARE(fields.at(5), (std::pair<QString, QString>("original_filename_utf8", "环评报告书.docx")));
    // Both attempts carry the same request id.
    QCOMPARE(multipartFields(requestMultipart(requests.first())).at(4), fields.at(4));
    QCOMPARE(parts.last().name, QStringLiteral("file"));
    // The file part carries a plain ASCII name that keeps only the extension, and the real name
    // travels in original_filename_utf8. The Chinese name therefore does not depend on how a
    // multipart header is decoded.
    QCOMPARE(parts.last().fileName, QStringLiteral("upload.docx"));
    QCOMPARE(parts.last().contentType, QByteArray("application/octet-stream"));
    QCOMPARE(parts.last().body, QByteArray("PK\x03\x04 report"));
  }

  // Covers the refusals made before sending first, then the three ways in which a sent upload can
  // fail.
  void eiaUploadFailures() {
    api::fileapi::setTimeoutScaleForTesting(0.002);
    RecordedDelays delays;
    auto noPath = run(api().uploadScopedEiaReviewProject(files::PickedFile::fromBytes(QStringLiteral("a.pdf"), "x"), QString(),
                                                          kContext, QString(), QStringLiteral("credits"), delays.delay()));
    EXPECT_FAILURE(noPath, "ApiException", "当前平台无法获取上传文件路径", 0);
    // This file has no path either, yet the failure is the ArgumentError, so the request id is
    // checked before the file.
    auto badId = run(api().uploadScopedEiaReviewProject(files::PickedFile::fromBytes(QStringLiteral("a.pdf"), "x"),
                                                         QStringLiteral("nope"), kContext, QString(),
                                                         QStringLiteral("credits"), delays.delay()));
    QCOMPARE(badId->failure->type, QStringLiteral("ArgumentError"));
    QCOMPARE(m_svc->requests().size(), 0);

    const QString path = m_dir.filePath(QStringLiteral("r.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-");
    file.close();
    // Every attempt stays unanswered now, so the timeout remains after the retry. The message
    // points to the project list, because the service may have received the file, and the code is
    // 0 where the device reads give 408.
    m_svc->on("POST", apiPath("ai_chat_workflows.php"), FakeReply::never());
    EXPECT_FAILURE(run(api().uploadScopedEiaReviewProject(files::PickedFile::fromPath(path), QString(), kContext, QString(),
                                                          QStringLiteral("credits"), delays.delay())),
                   "ApiException", "上传超时，请稍后查看项目列表", 0);
    m_svc->on("POST", apiPath("ai_chat_workflows.php"), FakeReply::closeWithoutAnswer());
    EXPECT_FAILURE(run(api().uploadScopedEiaReviewProject(files::PickedFile::fromPath(path), QString(), kContext, QString(),
                                                          QStringLiteral("credits"), delays.delay())),
                   "ApiException", "上传失败，网络连接异常", 0);
    // An error stated by the service in its body keeps its own message and code, 402 here, and is
    // not replaced by the general upload messages above.
    m_svc->on("POST", apiPath("ai_chat_workflows.php"), FakeReply::error(200, QStringLiteral("额度不足"), 402));
    EXPECT_FAILURE(run(api().uploadScopedEiaReviewProject(files::PickedFile::fromPath(path), QString(), kContext, QString(),
                                                          QStringLiteral("credits"), delays.delay())),
                   "ApiException", "额度不足", 402);
  }
};

VELTRO_TEST_MAIN(DevicesArchiveTest)
#include "devices_archive_test.moc"
