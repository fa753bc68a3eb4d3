// The record runtime curves: the outlets an object reaches through the assets, the card's title,
// the rows it keeps, and the card against the fake service (read on first unfolding only, pages,
// failure and retry, a workspace that went away, rows with and without a trend). The machine's zone
// is New York (set by CMake), so the record's local day is not the UTC day.

#include "await_task.h"
#include "fake_service.h"
#include "test_main.h"

#include "foundation/async/clock.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_power_chart.h"
#include "business/widgets/enterprise_record_runtime.h"
#include "kit/app_style.h"
#include "kit/theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::business;
using namespace veltro::test;

namespace {

// Routes are registered under this path and requests counted by it. It has to match what the
// service asks for, which is the "/api" base URL set in workService() followed by the script's
// name.
const QString kPath = QStringLiteral("/api/enterprise_workflows.php");

// Outlets o1 and o2; system s1 lists o1; unit u1 (parent s1) and pump p1 (outlet o2 directly);
// u2's parent chain loops (u2 → u3 → u2); loner has nothing.
QList<Json> assets() {
  // The ids mix strings with the number 7 on purpose: an object that names itself by 7 and a
  // runtime row whose id is the text "7" must both find the same pump. u3 carries "systemIds", so
  // the loop between u2 and u3 still has one way out, through s1 to o1.
  return {Json{{"id", "o1"}, {"type", "outlet"}, {"name", "1号排口"}},
          Json{{"id", "o2"}, {"type", "outlet"}, {"name", "2号排口"}},
          Json{{"id", "s1"}, {"type", "system"}, {"name", "污水处理系统"}, {"outletIds", Json::array({"o1"})}},
          Json{{"id", "u1"}, {"type", "unit"}, {"name", "曝气池"}, {"parentId", "s1"}},
          Json{{"id", 7}, {"type", "equipment"}, {"name", "提升泵"}, {"outletIds", Json::array({"o2"})}},
          Json{{"id", "u2"}, {"type", "unit"}, {"name", "环A"}, {"parentId", "u3"}},
          Json{{"id", "u3"}, {"type", "unit"}, {"name", "环B"}, {"parentId", "u2"}, {"systemIds", Json::array({"s1"})}},
          Json{{"id", "loner"}, {"type", "equipment"}, {"name", "独立风机"}}};
}

// Builds one row of the service's reply. With trend false the "trend" key is left out altogether.
// The two trend points, 12:00Z and 13:00Z on 1 June 2024, are 08:00 and 09:00 in New York, so they
// lie within the local day the card draws.
Json runtimeRow(const std::string &id, bool trend = true, Json outlets = Json::array()) {
  Json row{{"objectId", id}, {"objectName", "设备" + id}, {"state", "running"}, {"latestValue", 3.5}, {"outlets", outlets}};
  if (trend) {
    row["trend"] = Json::array({{{"observedAt", "2024-06-01T12:00:00Z"}, {"value", 3.0}}, {{"observedAt", "2024-06-01T13:00:00Z"}, {"value", 3.5}}});
  }
  return row;
}

// The fake server has to be running first, because its origin goes into the base URL;
// initTestCase() starts it before init() comes here.
std::unique_ptr<work::EnterpriseWorkService> workService(FakeService &service) {
  work::EnterpriseWorkService::Options options;
  options.baseUrl = service.origin() + QStringLiteral("/api");
  return std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent"), QStringLiteral("tok"), options);
}

template <typename T>
T *child(QWidget *root, const QString &key) {
  // findChild searches all levels below root by object name and type and gives null when nothing
  // matches, so a lookup alone also tells whether a row exists.
  return root->findChild<T *>(key);
}

}  // namespace

class RecordRuntimeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    QVERIFY(m_server.start());
  }

  // QtTest runs this before each test function and again before each of its data rows, so routes,
  // counted requests, the service and the window start fresh. The layout is installed on the
  // window here because open() adds the card to m_window->layout().
  void init() {
    kit::setAnimationsEnabled(false);
    m_server.clearRoutes();
    m_server.clearRequests();
    m_service = workService(m_server);
    m_current = true;
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    new QVBoxLayout(m_window.get());
    m_window->show();
  }

  // The window goes first: it owns the cards, and they hold a raw pointer to the service.
  void cleanup() {
    m_window.reset();
    m_service.reset();
  }

  void outletIds_data() {
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QStringList>("outlets");
    QTest::addColumn<QString>("title");
    QTest::newRow("an outlet itself") << QByteArray(R"({"objectId":"o1"})") << QStringList{"o1"} << "1号排口 · 设备曲线";
    QTest::newRow("unit through its parent system") << QByteArray(R"({"id":"u1"})") << QStringList{"o1"} << "1号排口 · 设备曲线";
    QTest::newRow("numeric id, outlets listed") << QByteArray(R"({"objectId":7})") << QStringList{"o2"} << "2号排口 · 设备曲线";
    // The walk from u2 reaches u3, which points back to u2. It has to stop there and still use
    // u3's "systemIds": u2, u3, s1, o1.
    QTest::newRow("a parent chain that loops") << QByteArray(R"({"objectId":"u2"})") << QStringList{"o1"} << "1号排口 · 设备曲线";
    QTest::newRow("no outlet reachable") << QByteArray(R"({"objectId":"loner"})") << QStringList{} << "设备运行曲线";
    QTest::newRow("unknown object") << QByteArray(R"({"objectId":"nope"})") << QStringList{} << "设备运行曲线";
  }
  void outletIds() {
    QFETCH(QByteArray, object);
    QFETCH(QStringList, outlets);
    QFETCH(QString, title);
    const Json row = Json::parse(object.toStdString());
    // Compared as sets, so the order in which the outlets are found does not matter.
    QCOMPARE(recordOutletIds(row, assets()), QSet<QString>(outlets.begin(), outlets.end()));
    QCOMPARE(enterpriseRecordRuntimeTitle(row, assets()), title);
  }

  void subtitle_data() {
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("subtitle");
    // "objectName" wins when both names are given; "x" must not show.
    QTest::newRow("object name") << QByteArray(R"({"objectName":"曝气池","name":"x"})") << "人工补充 · 曝气池";
    QTest::newRow("name") << QByteArray(R"({"name":"提升泵"})") << "人工补充 · 提升泵";
    QTest::newRow("nothing") << QByteArray("{}") << "人工补充 · 当前设备";
  }
  void subtitle() {
    QFETCH(QByteArray, object);
    QFETCH(QString, subtitle);
    QCOMPARE(enterpriseRecordRuntimeSubtitle(Json::parse(object.toStdString())), subtitle);
  }

  void keepsTheRowsOfRelatedDevices() {
    // u1 reaches o1 like s1 and u3: their rows stay, and a device linked to o1 through "outlets";
    // the pump (o2) and the loner go.
    const QList<Json> rows{runtimeRow("u1"), runtimeRow("7"), runtimeRow("s1"), runtimeRow("loner"),
                           runtimeRow("x9", true, Json::array({{{"id", "o1"}}})), runtimeRow("u3"), Json("not a row")};
    QStringList kept;
    // The rows keep the order they came in, and the last entry, a plain string, has to drop out
    // without an error since it has no "objectId" to read.
    for (const Json &row : enterpriseRecordRuntimeRows(rows, Json{{"objectId", "u1"}}, assets())) kept << json::textOf(row["objectId"]);
    QCOMPARE(kept, (QStringList{"u1", "s1", "x9", "u3"}));
    // Without a reachable outlet only the object's own row.
    kept.clear();
    for (const Json &row : enterpriseRecordRuntimeRows(rows, Json{{"id", "loner"}}, assets())) kept << json::textOf(row["objectId"]);
    QCOMPARE(kept, QStringList{"loner"});
  }

  void readsOnFirstUnfoldingOnlyInPagesOfTheRecordDay() {
    // Three full pages and a last one: the device's row comes on the last page.
    m_server.on("GET", kPath, [](const ServerRequest &request) {
      // Offsets 0, 50 and 100 each give 50 rows of other devices with hasMore true; offset 150
      // gives the two wanted rows with hasMore false. A complete read is therefore four requests,
      // and a card that stopped after the first page would show nothing.
      const int offset = request.queryValue(QStringLiteral("offset")).toInt();
      Json items = Json::array();
      if (offset < 150) {
        for (int i = 0; i < 50; ++i) items.push_back(runtimeRow("other" + std::to_string(offset + i)));
      } else {
        items.push_back(runtimeRow("u1"));
        items.push_back(runtimeRow("s1", false));
      }
      return FakeReply::ok({{"items", items}, {"hasMore", offset < 150}});
    });
    // 21:30 on 1 June in New York is already 2 June in UTC: the local day is asked.
    auto *card = open(QDateTime(QDate(2024, 6, 1), QTime(21, 30)));
    QCOMPARE(card->tile()->title(), QStringLiteral("1号排口 · 设备曲线"));
    QVERIFY(!card->tile()->isExpanded());
    QVERIFY(child<QLabel>(card, "record-runtime-note")->text().startsWith(QStringLiteral("本表补充当前设备的人工记录")));
    QCOMPARE(card->loadState(), EnterpriseRecordRuntime::Load::None);
    QCOMPARE(m_server.requestCount("GET", kPath), 0);

    card->tile()->header()->click();
    QTRY_COMPARE_WITH_TIMEOUT(card->loadState(), EnterpriseRecordRuntime::Load::Loaded, 10000);
    const QList<ServerRequest> sent = m_server.requests("GET", kPath);
    // Four requests in rising offset order show that the pages are asked for one after another.
    // The date, 2024-06-01, is checked at both ends of the range: with the UTC day it would read
    // 2024-06-02.
    QCOMPARE(sent.size(), 4);
    QStringList offsets;
    for (const ServerRequest &request : sent) offsets << request.queryValue(QStringLiteral("offset"));
    QCOMPARE(offsets, (QStringList{"0", "50", "100", "150"}));
    QCOMPARE(sent.at(0).queryValue(QStringLiteral("action")), QStringLiteral("facility_matrix"));
    QCOMPARE(sent.at(0).queryValue(QStringLiteral("startDate")), QStringLiteral("2024-06-01"));
    QCOMPARE(sent.at(0).queryValue(QStringLiteral("endDate")), QStringLiteral("2024-06-01"));
    QCOMPARE(sent.at(0).queryValue(QStringLiteral("limit")), QStringLiteral("50"));

    // The device's own row with its chart over the local day; the system's row without a trend.
    QCOMPARE(card->rows().size(), 2);
    // Just the two ends of the label are fixed here: the device name in front and the latest value
    // 3.5 written with two decimals behind. What stands between them is left open.
    const QString label = child<QLabel>(card, "record-runtime-label-0")->text();
    QVERIFY2(label.startsWith(QStringLiteral("设备u1 · ")) && label.endsWith(QStringLiteral(" · 3.50 kW")), qPrintable(label));
    // Rows added to a shown card are shown on the next turn of the event loop.
    EnterprisePowerChart *chart = nullptr;
    // The lookup sits inside the retried condition because the chart may not exist yet at the
    // first try.
    QTRY_VERIFY((chart = child<EnterprisePowerChart>(card, "record-runtime-chart-0")) && chart->isVisible());
    QVERIFY(chart->series().drawable);
    QTRY_VERIFY(child<QLabel>(card, "record-runtime-no-curve-1")->isVisible());
    QCOMPARE(card->dayStart(), QDateTime(QDate(2024, 6, 1), QTime(0, 0)));

    // Folding and unfolding again keeps the load.
    card->tile()->header()->click();
    card->tile()->header()->click();
    QVERIFY(card->tile()->isExpanded());
    // Both counters are needed: loadCount() tells that no second load began, and the request count
    // tells that no page was fetched again.
    QCOMPARE(card->loadCount(), 1);
    QCOMPARE(m_server.requestCount("GET", kPath), 4);
  }

  void failureOffersTheRetry_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("error reply") << 0;
    QTest::newRow("empty page promising more") << 1;
    QTest::newRow("items not a list") << 2;
  }
  void failureOffersTheRetry() {
    QFETCH(int, kind);
    if (kind == 0) {
      m_server.onSequence("GET", kPath, {FakeReply::error(500, QStringLiteral("服务异常"), 500)});
    } else if (kind == 1) {
      // An empty page gives the reader no rows to advance by, so with hasMore true it could ask
      // for the same offset without end. The card has to end in Failed here.
      m_server.on("GET", kPath, [](const ServerRequest &) { return FakeReply::ok({{"items", Json::array()}, {"hasMore", true}}); });
    } else {
      // The reply itself succeeds, but "items" is a string. That counts as a failure and not as an
      // empty list, which would show the card as loaded without data.
      m_server.on("GET", kPath, [](const ServerRequest &) { return FakeReply::ok({{"items", "x"}, {"hasMore", false}}); });
    }
    auto *card = open(QDateTime(QDate(2024, 6, 1), QTime(9, 0)));
    card->tile()->setExpanded(true);
    QTRY_COMPARE_WITH_TIMEOUT(card->loadState(), EnterpriseRecordRuntime::Load::Failed, 10000);
    auto *retry = child<QPushButton>(card, "record-runtime-retry");
    QVERIFY(retry->isVisible());
    QCOMPARE(retry->text(), QStringLiteral("曲线读取失败，重试"));

    // The retry reads again from the first page.
    m_server.clearRequests();
    // The requests were cleared just before, so first() further down is the first request of the
    // retry and not one from the failed load.
    m_server.on("GET", kPath, [](const ServerRequest &) { return FakeReply::ok({{"items", Json::array({runtimeRow("u1")})}, {"hasMore", false}}); });
    retry->click();
    QTRY_COMPARE_WITH_TIMEOUT(card->loadState(), EnterpriseRecordRuntime::Load::Loaded, 10000);
    QCOMPARE(m_server.requests("GET", kPath).first().queryValue(QStringLiteral("offset")), QStringLiteral("0"));
    QVERIFY(!retry->isVisible());
    QVERIFY(child<QWidget>(card, "record-runtime-row-0"));
  }

  void aWorkspaceThatWentAwayShowsNoRows() {
    m_server.on("GET", kPath, [this](const ServerRequest &) {
      // The flag turns while the request is being answered: the card was current when it asked and
      // no longer is when the rows arrive. The load still ends as Loaded, but the row for u1 is
      // dropped and the empty text shows.
      m_current = false;
      return FakeReply::ok({{"items", Json::array({runtimeRow("u1")})}, {"hasMore", false}});
    });
    auto *card = open(QDateTime(QDate(2024, 6, 1), QTime(9, 0)));
    card->tile()->setExpanded(true);
    QTRY_COMPARE_WITH_TIMEOUT(card->loadState(), EnterpriseRecordRuntime::Load::Loaded, 10000);
    QVERIFY(card->rows().isEmpty());
    QCOMPARE(child<QLabel>(card, "record-runtime-empty")->text(), QStringLiteral("所选日期暂无设备运行数据"));
  }

 private:
  // The card keeps the service and the clock as raw pointers, so both must outlive it. Its parent
  // is the window, which deletes it in cleanup(). isCurrent reads m_current each time it is asked,
  // so a test can end the workspace after the card is open.
  EnterpriseRecordRuntime *open(const QDateTime &date) {
    EnterpriseRecordRuntime::Input input;
    input.service = m_service.get();
    input.assets = assets();
    input.object = Json{{"objectType", "unit"}, {"objectId", "u1"}, {"objectName", "曝气池"}};
    input.date = date;
    input.isCurrent = [this] { return m_current; };
    input.clock = &m_clock;
    auto *card = new EnterpriseRecordRuntime(std::move(input), m_window.get());
    m_window->layout()->addWidget(card);
    return card;
  }

  FakeService m_server;
  std::unique_ptr<work::EnterpriseWorkService> m_service;
  std::unique_ptr<QWidget> m_window;
  // 14:00 UTC is 10:00 in New York on the same date.
  async::FakeClock m_clock{QDateTime(QDate(2024, 6, 1), QTime(14, 0), Qt::UTC)};
  bool m_current = true;
};

VELTRO_TEST_MAIN(RecordRuntimeTest)
#include "record_runtime_test.moc"
