// The environmental archive endpoints of ArchiveApi against the fake service: the queries of the
// overview and the searches, and the identity context they need.

#include "endpoint_test.h"
#include "archive/services/archive_api.h"
#include "test_main.h"

#include <QUrlQuery>

using namespace veltro;
using namespace veltro::archive;
using namespace veltro::test;
using ordered_json = nlohmann::ordered_json;

namespace {

// Checks what ArchiveApi puts on the wire for the archive overview and the two searches, with a
// fake service that answers ok to everything. Each data row pairs a call number with the exact
// query text, and archiveQueries maps that number to one API call, waits for it and reads the last
// request the fake received. The second test covers the opposite case, where a call without a
// usable context fails before anything is sent. The service is started and stopped around every
// row, so request counts begin at zero.
const QString kContext = QStringLiteral("org_member:7");

}  // namespace

class ArchiveApiTest : public QObject, public EndpointTest<ArchiveApi> {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    // The catch-all reply means no row depends on a route or a meaningful body; a wrong path or
    // query shows up in the comparisons on the recorded request.
    service().onAnyOther([](const ServerRequest &) { return FakeReply::ok({{"ok", true}}); });
  }

  void cleanup() { stopService(); }

  void archiveQueries_data() {
    // The number has to agree with the case labels in archiveQueries; 8 has no label there and
    // runs through default.
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("query");
    QTest::newRow("overview") << 0 << "action=archive_overview&contextId=org_member:7";
    // The call passes offset -3 and a blank keyword: the offset is raised to 0 and the keyword is
    // left out instead of being sent as an empty q.
    QTest::newRow("search, defaults") << 1 << "action=files&space=environmental_archive&contextId=org_member:7&limit=50&offset=0";
    // The offset is capped as well: 9999999999 goes out as 2147483648. The cursor " c " is trimmed
    // to c.
    QTest::newRow("search, everything") << 2
                                        << "action=files&space=environmental_archive&contextId=org_member:7&limit=50"
                                           "&offset=2147483648&cursor=c&q=排污&enterprise=e1&validityStatus=expired"
                                           "&createdFrom=2026-01-01&createdTo=2026-02-01";
    // A scope of four or more fragments names one object by its last fragment; a shorter one is a view id.
    QTest::newRow("workspace, entity scope") << 3
                                             << "action=archive_search&contextId=org_member:7&limit=50&q=许可&entityId=42";
    QTest::newRow("workspace, view scope") << 4 << "action=archive_search&contextId=org_member:7&limit=50&viewId=7&cursor=n";
    QTest::newRow("workspace, plain key") << 5 << "action=archive_search&contextId=org_member:7&limit=50&viewId=overview";
    // "entity:a:b:" has four fragments but the last one is empty, so neither entityId nor viewId
    // is sent.
    QTest::newRow("workspace, scope ending in colon") << 6 << "action=archive_search&contextId=org_member:7&limit=50";
    // Three fragments are too few to name an object, so the key travels whole as viewId even
    // though it starts with entity.
    QTest::newRow("workspace, three-segment entity key")
        << 7 << "action=archive_search&contextId=org_member:7&limit=50&viewId=entity:permit:42";
    QTest::newRow("workspace, two-segment key") << 8 << "action=archive_search&contextId=org_member:7&limit=50&viewId=view:permits";
  }

  void archiveQueries() {
    QFETCH(int, call);
    QFETCH(QString, query);
    const ArchiveApi api = client();
    std::shared_ptr<Outcome<Json>> out;
    ArchiveApi::EnvironmentalArchiveSearch search;
    switch (call) {
      case 0: out = run(api.getEnvironmentalArchiveOverview(kContext)); break;
      case 1: search.offset = -3; search.keyword = QStringLiteral(" "); out = run(api.searchEnvironmentalArchive(kContext, search)); break;
      case 2:
        search.offset = 9999999999LL;
        search.cursor = QStringLiteral(" c ");
        search.keyword = QStringLiteral("排污");
        search.enterprise = QStringLiteral("e1");
        search.validityStatus = QStringLiteral("expired");
        search.createdFrom = QStringLiteral("2026-01-01");
        search.createdTo = QStringLiteral("2026-02-01");
        out = run(api.searchEnvironmentalArchive(kContext, search));
        break;
      case 3:
        // The second argument is the cursor and the third the search words. The scope is trimmed
        // and its prefix matched regardless of case, so " ENTITY:permit:company:42 " becomes
        // entityId=42.
        out = run(api.searchArchiveWorkspace(kContext, QString(), QStringLiteral(" 许可 "),
                                             QStringLiteral(" ENTITY:permit:company:42 ")));
        break;
      case 4:
        out = run(api.searchArchiveWorkspace(kContext, QStringLiteral("n"), QString(), QStringLiteral("view:dimension:permits:7")));
        break;
      case 5: out = run(api.searchArchiveWorkspace(kContext, std::nullopt, std::nullopt, QStringLiteral("overview"))); break;
      case 6: out = run(api.searchArchiveWorkspace(kContext, std::nullopt, std::nullopt, QStringLiteral("entity:a:b:"))); break;
      case 7: out = run(api.searchArchiveWorkspace(kContext, std::nullopt, std::nullopt, QStringLiteral("entity:permit:42"))); break;
      default: out = run(api.searchArchiveWorkspace(kContext, std::nullopt, std::nullopt, QStringLiteral("view:permits"))); break;
    }
    EXPECT_VALUE(out);
    const ServerRequest request = service().lastRequest();
    QCOMPARE(request.path, apiPath("file_spaces.php"));
    QCOMPARE(queryText(request), query);
    // The context travels twice, in the query and in this header, and both must name the same
    // identity.
    QCOMPARE(request.header("X-VEltro-Identity-Context"), kContext.toUtf8());
  }

  void archiveNeedsAContext() {
    // A blank context counts as a missing one, so it gives the same 400 as std::nullopt below.
    EXPECT_FAILURE(run(client().getEnvironmentalArchiveOverview(QStringLiteral(" "))), "ApiException",
                   "缺少身份上下文，无法访问档案", 400);
    EXPECT_FAILURE(run(client().searchArchiveWorkspace(std::nullopt)), "ApiException", "缺少身份上下文，无法访问档案", 400);
    QCOMPARE(service().requests().size(), 0);
  }

};

VELTRO_TEST_MAIN(ArchiveApiTest)
#include "archive_api_test.moc"
