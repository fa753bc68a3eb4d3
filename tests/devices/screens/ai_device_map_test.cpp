// The device map against the fake service: the three layers and the fence rule, the payload list
// reader, source and layer switches, failures of a layer or of the whole load, the identity rules,
// the point tiles' actions, and the HJ 212 station dialog.

#include "endpoint_test.h"
#include "layout_walker.h"
#include "devices/screens/ai_device_management_page.h"
#include "devices/screens/ai_device_map_content.h"
#include "monitoring/monitoring_api.h"
#include "foundation/config/build_config.h"
#include "test_main.h"
#include "devices/widgets/ai_device_detail_dialog.h"
#include "devices/widgets/ai_device_map_hosts.h"
#include "devices/widgets/ai_device_map_static_preview.h"
#include "devices/widgets/hj212_map_device_dialog.h"
#include "kit/segmented_button.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>

using namespace veltro;
using namespace veltro::devices;
using namespace veltro::test;
using namespace std::chrono_literals;
using ordered_json = nlohmann::ordered_json;

namespace {

// Runs the device map on canned answers: first the bare AiDeviceMapContentState, then the content
// widget and the pages around it, and last the station dialog. init() gives these five paths good
// answers; a test replaces the one it cares about, starts a load and waits for loadEnded, whose
// count grows by one per load. Checks on dropped answers come after a wait longer than the delay
// those answers were given. The dialogs read the current identity through a callback, so a test
// can switch it under an open dialog.
const QString kConfig = apiPath("ai_device_map_config.php");
const QString kPoints = apiPath("ai_device_map_points.php");
const QString kHeat = apiPath("ai_device_map_heatmap.php");
const QString kFences = apiPath("ai_device_map_geofences.php");
const QString kHj212 = apiPath("hj212_device_dashboard.php");

// An item counts as an HJ 212 station through its mn field, which is set on request and repeats
// the machine id. Without it the same object is a plain sensor.
ordered_json point(const char *machine, const char *sensor, const char *name, bool hj212 = false) {
  ordered_json item{{"machine_id", machine}, {"sensor_id", sensor}, {"name", name}, {"status", "online"},
                    {"lat", 31.23}, {"lng", 121.47}};
  if (hj212) item["mn"] = machine;
  return item;
}

// One device of each source: M1 is a plain sensor and MN9 carries an mn, so filtering by a source
// leaves one of the two.
ordered_json twoPoints() { return {{"points", {point("M1", "PM25", "一号颗粒物"), point("MN9", "w01018", "总排口", true)}}}; }

// The first cell names no source and the second has no value. Both are counted, 2 in all, while
// the hj212 filter keeps just the second.
ordered_json heat() {
  return {{"heatmap", {{{"lat", 31.2}, {"lng", 121.4}, {"value", 0.5}}, {{"lat", 31.3}, {"lng", 121.5}, {"source", "hj212"}}}}};
}

// One active and one inactive fence, so the size of the list (2) can be told from the number of
// active ones (1). The corner pairs put longitude first, 121.4 before 31.2, unlike the named lat
// and lng of the points.
ordered_json fences() {
  return {{"geofences",
           {{{"name", "厂区"}, {"active", true}, {"points", {{121.4, 31.2}, {121.5, 31.2}, {121.5, 31.3}}}},
            {{"name", "旧区"}, {"active", false}, {"points", {{121.4, 31.2}, {121.5, 31.2}, {121.5, 31.3}}}}}}};
}

// selected is the station the service says it has chosen, which need not be the one asked for. The
// empty lists use ordered_json::array(), because empty braces would not make a JSON array.
ordered_json dashboard(const char *selected) {
  return {{"available", true},
          {"devices", {{{"mn", "MN9"}, {"name", "总排口"}, {"online", true}}, {{"mn", "MN8"}, {"name", "雨排口"}}}},
          {"selected_mn", selected},
          {"metrics", ordered_json::array()},
          {"model_results", ordered_json::array()}};
}

// A null context gives std::nullopt, a scope with no identity at all, which is not the same as an
// empty text.
DeviceMapScope scopeOf(const char *context, bool signedIn = true) {
  return {signedIn, QStringLiteral("tok"), context ? std::optional<QString>(QString::fromLatin1(context)) : std::nullopt};
}

ServerReply delayed(ServerReply reply, std::chrono::milliseconds delay) {
  reply.delay = delay;
  return reply;
}

QStringList pointNames(const QList<monitoring::AiDeviceMapPoint> &points) {
  QStringList names;
  for (const auto &item : points) names << item.item.name;
  return names;
}

}  // namespace

// Qt Test runs the private slots that take no arguments, with init() and cleanup() around each one
// and around each row of a _data table. Each row therefore begins with a newly started service and
// the default answers.
class AiDeviceMapTest : public QObject, public EndpointTest<monitoring::MonitoringApi> {
  Q_OBJECT

 private Q_SLOTS:
  // A failed QVERIFY in init() keeps the test function from running, so no test goes on without
  // the service. A later on() for the same path takes the place of the answer given here.
  void init() {
    QVERIFY(startService());
    service().on("GET", kConfig, FakeReply::ok({{"provider", "other"}}));
    service().on("GET", kPoints, FakeReply::ok(twoPoints()));
    service().on("GET", kHeat, FakeReply::ok(heat()));
    service().on("GET", kFences, FakeReply::ok(fences()));
    service().on("GET", kHj212, FakeReply::ok(dashboard("MN9")));
  }

  void cleanup() { stopService(); }

  // The context comes with spaces around it and must be trimmed, both in the state and in the
  // contextId of the requests.
  void personalSpaceLoadsAllThreeLayers() {
    AiDeviceMapContentState state;
    QSignalSpy ended(&state, &AiDeviceMapContentState::loadEnded);
    state.start(scopeOf(" personal "));
    QVERIFY(state.isLoading());
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(!state.isLoading());
    QVERIFY(!state.message());
    QCOMPARE(state.identityContextId(), std::optional<QString>(QStringLiteral("personal")));
    QCOMPARE(pointNames(state.points()), (QStringList{"一号颗粒物", "总排口"}));
    QCOMPARE(state.heatmapPoints().size(), 2);
    QCOMPARE(state.geofences().size(), 2);
    QCOMPARE(state.activeFenceCount(), 1);
    // The request asks for enabled fences, yet the fake answer holds an inactive one too. The
    // state has to sort that out itself, hence 2 fences and 1 active.
    QCOMPARE(queryText(service().requests("GET", kFences).first()), QStringLiteral("enabled_only=1&contextId=personal"));
    QVERIFY(queryText(service().requests("GET", kPoints).first()).endsWith(QStringLiteral("contextId=personal")));
    // Fences are off until switched on; only active ones are drawn.
    QVERIFY(state.visibleGeofences().isEmpty());
    state.setShowFences(true);
    QCOMPARE(state.visibleGeofences().size(), 1);
    QVERIFY(state.visibleHeatmapPoints().isEmpty());
    state.setShowHeatmap(true);
    QCOMPARE(state.visibleHeatmapPoints().size(), 2);
  }

  // For an org_member context no fence request goes out, the fence switch is hidden and the
  // summary says 0, although the fake service would have answered with 2 fences.
  void anOrganizationSendsNoFenceRequest() {
    AiDeviceMapContent::Options options;
    options.scope = [] { return scopeOf("org_member:7"); };
    AiDeviceMapContent content(options);
    content.resize(900, 900);
    content.show();
    QSignalSpy ended(&content.state(), &AiDeviceMapContentState::loadEnded);
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(service().requests("GET", kFences).isEmpty());
    QVERIFY(content.state().geofences().isEmpty());
    QVERIFY(!content.findChild<QAbstractButton *>("ai-device-map-layer-fences")->isVisible());
    QVERIFY(content.findChild<QAbstractButton *>("ai-device-map-layer-heatmap")->isVisible());
    QCOMPARE(content.findChild<QLabel *>("ai-device-map-summary-fences")->text(), QStringLiteral("围栏 0 个"));
    QCOMPARE(content.findChild<QLabel *>("ai-device-map-summary-points")->text(), QStringLiteral("点位 2 个"));
    QCOMPARE(content.findChild<QLabel *>("ai-device-map-summary-heat")->text(), QStringLiteral("热力单元 2 个"));
  }

  void theListIsFoundUnderAnyKeyOrResult_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("devices inside result")
        << QByteArray(R"({"result":{"devices":[{"machine_id":"A","sensor_id":"1","name":"甲"}]}})") << QStringList{"甲"};
    // points exists but holds 5, so the reader goes on to items instead of stopping at the first
    // key it finds.
    QTest::newRow("points not a list, items used")
        << QByteArray(R"({"points":5,"items":[{"machine_id":"B","sensor_id":"2","name":"乙"}]})") << QStringList{"乙"};
    QTest::newRow("elements that are not objects skipped")
        << QByteArray(R"({"points":[1,"x",{"machine_id":"C","sensor_id":"3","name":"丙"}]})") << QStringList{"丙"};
    // points is an object here and not a list. That gives no points and no message: an answer
    // without a list is not treated as a failure.
    QTest::newRow("no list") << QByteArray(R"({"points":{"a":1}})") << QStringList{};
  }

  void theListIsFoundUnderAnyKeyOrResult() {
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, names);
    // Parsed from text so that the shape stays as the row writes it; with nested braces the
    // library decides by its own rules whether an object or an array is meant.
    service().on("GET", kPoints, FakeReply::ok(ordered_json::parse(reply.toStdString())));
    AiDeviceMapContentState state;
    QSignalSpy ended(&state, &AiDeviceMapContentState::loadEnded);
    state.start(scopeOf("personal"));
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(pointNames(state.points()), names);
    QVERIFY(!state.message());
  }

  // The reload brings M1 alone, while the heat answer still has its hj212 cell, and yet the filter
  // goes back to all. What decides is the source of the device points; a filter left on hj212
  // would show an empty list.
  void aReloadWithoutTheChosenSourceFallsBackToAll() {
    AiDeviceMapContentState state;
    QSignalSpy ended(&state, &AiDeviceMapContentState::loadEnded);
    state.start(scopeOf("personal"));
    QTRY_COMPARE(ended.count(), 1);
    state.setSourceFilter(MapDeviceSourceFilter::hj212);
    QCOMPARE(pointNames(state.filteredMapPoints()), QStringList{"总排口"});
    QCOMPARE(state.filteredHeatmapPoints().size(), 1);
    // The count goes by source and not by the filter in force: with hj212 chosen, the plain sensor
    // M1 is still counted.
    QCOMPARE(state._sourceCount(MapDeviceSourceFilter::veltro), 1);
    service().on("GET", kPoints, FakeReply::ok({{"points", {point("M1", "PM25", "一号颗粒物")}}}));
    state.loadMapData();
    QTRY_COMPARE(ended.count(), 2);
    QCOMPARE(state.sourceFilter(), MapDeviceSourceFilter::all);
  }

  // The points switch acts on the map and its summary, which falls to 0. The tiles of the list
  // follow the source filter instead, so both stay until hj212 is chosen.
  void turningPointsOffEmptiesTheMapButKeepsTheList() {
    AiDeviceMapContent::Options options;
    options.scope = [] { return scopeOf("personal"); };
    AiDeviceMapContent content(options);
    content.resize(900, 900);
    content.show();
    QSignalSpy ended(&content.state(), &AiDeviceMapContentState::loadEnded);
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(content.findChild<QWidget *>("ai-device-map-tile-M1-PM25"));
    content.findChild<QAbstractButton *>("ai-device-map-layer-points")->click();
    QVERIFY(!content.state().showPoints());
    QVERIFY(content.state().visibleMapPoints().isEmpty());
    QCOMPARE(content.findChild<QLabel *>("ai-device-map-summary-points")->text(), QStringLiteral("点位 0 个"));
    QCOMPARE(content.container()->preview()->findChildren<QWidget *>().isEmpty(), false);
    settle();
    QVERIFY(content.findChild<QWidget *>("ai-device-map-tile-M1-PM25"));
    QVERIFY(content.findChild<QWidget *>("ai-device-map-tile-MN9-w01018"));
    // The source switch follows the counts and filters the list.
    auto *sources = content.findChild<kit::SegmentedButton *>("ai-device-map-sources");
    QVERIFY(sources->isVisible());
    sources->findChild<QAbstractButton *>(QStringLiteral("ai-device-map-sources-hj212"))->click();
    QCOMPARE(content.state().sourceFilter(), MapDeviceSourceFilter::hj212);
    settle();
    QVERIFY(!content.findChild<QWidget *>("ai-device-map-tile-M1-PM25"));
  }

  // A layer switched on or off makes the page anew where the user left the map, not fitted anew.
  void aSwitchedLayerKeepsThePanAndZoom() {
    // The variable and the endpoint override hold for the whole process. They are set before the
    // content is made and taken back at the end, so that later tests do not run with them.
    qputenv(kMapTestModeVariable, "1");
    BuildConfig::overrideMapScriptEndpoint(QStringLiteral("https://127.0.0.1:9/api"));
    service().on(
        "GET", kConfig,
        FakeReply::ok(
            {{"provider", "tianditu"}, {"configured", true}, {"js_api_url", "https://127.0.0.1:9/api?v=4.0&tk=demo"}}));
    AiDeviceMapContent::Options options;
    options.scope = [] { return scopeOf("personal"); };
    AiDeviceMapContent content(options);
    content.resize(900, 900);
    content.show();
    QSignalSpy ended(&content.state(), &AiDeviceMapContentState::loadEnded);
    QTRY_COMPARE(ended.count(), 1);
    // A null view means that no position has been reported yet. The wait makes sure the first page
    // exists before a message is fed to it.
    QTRY_VERIFY(content.container() && content.container()->html().contains(QStringLiteral("\"view\":null")));
    content.container()->handleMapMessage(QStringLiteral(R"({"type":"view","lng":121.5,"lat":31.25,"zoom":14})"));
    content.findChild<QAbstractButton *>("ai-device-map-layer-heatmap")->click();
    // The new page has to carry the three numbers reported above, 121.5, 31.25 and 14. If it does
    // not, the first 200 characters of the page are printed.
    QTRY_VERIFY2(content.container()->html().contains(QStringLiteral(R"("view":{"lng":121.5,"lat":31.25,"zoom":14})")),
                 qPrintable(content.container()->html().left(200)));
    BuildConfig::clearOverrides();
    qunsetenv(kMapTestModeVariable);
  }

  // There are two kinds of failure. An error answer for one layer costs that layer and adds a line
  // to the message; a bad configuration or an unreadable point ends the load as a whole and leaves
  // the former data standing.
  void aFailedLayerJoinsTheMessageAndAFailedConfigurationKeepsTheData() {
    service().on("GET", kHeat, FakeReply::text(500, "oops"));
    AiDeviceMapContentState state;
    QSignalSpy ended(&state, &AiDeviceMapContentState::loadEnded);
    state.start(scopeOf("personal"));
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(state.message(), std::optional<QString>(QStringLiteral("热力图加载失败：请重试")));
    QCOMPARE(state.points().size(), 2);
    QCOMPARE(state.geofences().size(), 2);
    QVERIFY(state.heatmapPoints().isEmpty());

    // Heat still answers 500 from above, so now two layers fail. Their lines are joined by a line
    // break, points before heat.
    service().on("GET", kPoints, FakeReply::text(500, "oops"));
    state.loadMapData();
    QTRY_COMPARE(ended.count(), 2);
    QCOMPARE(state.message(), std::optional<QString>(QStringLiteral("设备点位加载失败：请重试\n热力图加载失败：请重试")));

    // A load with good points in between, so that there are 2 points to keep when the
    // configuration fails next. Heat goes on failing, but its line gives way to the single message
    // for the whole load.
    service().on("GET", kPoints, FakeReply::ok(twoPoints()));
    state.loadMapData();
    QTRY_COMPARE(ended.count(), 3);
    service().on("GET", kConfig, FakeReply::ok(ordered_json::array({1})));
    state.loadMapData();
    QTRY_COMPARE(ended.count(), 4);
    QCOMPARE(state.message(), std::optional<QString>(QStringLiteral("地图加载失败，请重试")));
    QCOMPARE(state.points().size(), 2);
    // A point that cannot be read fails the whole load as well.
    service().on("GET", kConfig, FakeReply::ok({{"provider", "other"}}));
    // machine_id is a number instead of a text. An element that is not an object is skipped, but
    // an object with a wrong field is refused, and the 2 points read earlier remain.
    service().on("GET", kPoints, FakeReply::ok({{"points", {{{"machine_id", 5}}}}}));
    state.loadMapData();
    QTRY_COMPARE(ended.count(), 5);
    QCOMPARE(state.message(), std::optional<QString>(QStringLiteral("地图加载失败，请重试")));
    QCOMPARE(state.points().size(), 2);
  }

  void anEmptyOrganizationShowsOnlyItsCard_data() {
    QTest::addColumn<bool>("heatFails");
    QTest::addColumn<bool>("onlyCard");
    QTest::newRow("nothing there") << false << true;
    QTest::newRow("a layer error") << true << false;
  }

  void anEmptyOrganizationShowsOnlyItsCard() {
    QFETCH(bool, heatFails);
    QFETCH(bool, onlyCard);
    service().on("GET", kPoints, FakeReply::ok({{"points", ordered_json::array()}}));
    service().on("GET", kHeat, heatFails ? FakeReply::text(500, "oops") : FakeReply::ok({{"heatmap", ordered_json::array()}}));
    AiDeviceMapContent::Options options;
    options.scope = [] { return scopeOf("org_member:7"); };
    AiDeviceMapContent content(options);
    content.resize(900, 700);
    content.show();
    QSignalSpy ended(&content.state(), &AiDeviceMapContentState::loadEnded);
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(content.findChild<QWidget *>("ai-device-map-org-empty")->isVisible(), onlyCard);
    QCOMPARE(content.findChild<QWidget *>("ai-device-map-box")->isVisible(), !onlyCard);
    // With a failed layer the card does not stand in for the map: the box stays and the list says
    // that there are no devices. Without devices there is no source to choose, so that switch is
    // hidden.
    if (!onlyCard) {
      settle();
      QCOMPARE(content.findChild<QLabel *>("ai-device-map-list-empty")->text(), QStringLiteral("当前组织暂无设备"));
      QVERIFY(!content.findChild<QWidget *>("ai-device-map-sources")->isVisible());
    }
  }

  void identityStates_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("hasContext");
    QTest::addColumn<QString>("message");
    QTest::newRow("no identity context") << true << false << "当前身份暂不可用";
    QTest::newRow("signed out") << false << true << "请先登录以查看地图";
  }

  void identityStates() {
    QFETCH(bool, signedIn);
    QFETCH(bool, hasContext);
    QFETCH(QString, message);
    AiDeviceMapContentState state;
    state.start(scopeOf(hasContext ? "personal" : nullptr, signedIn));
    settle();
    QVERIFY(!state.isLoading());
    QCOMPARE(state.message(), std::optional<QString>(message));
    // The load is refused before anything is sent; settle() has left time for a stray request to
    // show up.
    QVERIFY(service().requests("GET", kConfig).isEmpty());
  }

  void aContextSwitchDropsTheRunningLoad() {
    service().on("GET", kPoints, delayed(FakeReply::ok(twoPoints()), 300ms));
    AiDeviceMapContentState state;
    QSignalSpy ended(&state, &AiDeviceMapContentState::loadEnded);
    state.start(scopeOf("personal"));
    // The first request has to be at the service before the answer is replaced. Otherwise the old
    // load would get the new list and there would be no late answer to drop.
    QTRY_COMPARE(service().requests("GET", kPoints).size(), 1);
    service().on("GET", kPoints, FakeReply::ok({{"points", {point("Z1", "S", "新组织设备")}}}));
    state._handleAuthChange(scopeOf("org_member:8"));
    QVERIFY(state.points().isEmpty());
    QVERIFY(state.isLoading());
    // Two loads were started and the dropped one reports its end as well, hence 2.
    QTRY_COMPARE(ended.count(), 2);
    // 400 ms outlasts the 300 ms delay, so the late answer for personal would have shown itself by
    // now.
    QTest::qWait(400);
    QCOMPARE(pointNames(state.points()), QStringList{"新组织设备"});
    QCOMPARE(state.identityContextId(), std::optional<QString>(QStringLiteral("org_member:8")));
    // The same scope again changes nothing and sends nothing.
    const qsizetype sent = service().requests("GET", kConfig).size();
    state._handleAuthChange(scopeOf("org_member:8"));
    settle();
    QCOMPARE(service().requests("GET", kConfig).size(), sent);
  }

  void detailOpensTheDialogOfThePointsLine() {
    std::optional<QString> current = QStringLiteral("personal");
    AiDeviceMapContent::Options options;
    options.scope = [] { return scopeOf("personal"); };
    options.currentIdentityContextId = [&current] { return current; };
    AiDeviceMapContent content(options);
    content.resize(900, 900);
    content.show();
    QSignalSpy ended(&content.state(), &AiDeviceMapContentState::loadEnded);
    QTRY_COMPARE(ended.count(), 1);
    QSignalSpy opened(&content, &AiDeviceMapContent::dialogOpened);
    // This point has an mn, so its button opens the station dialog. The machine id goes out as mn
    // and the sensor id as metric_code.
    content.findChild<QAbstractButton *>("ai-device-map-detail-MN9-w01018")->click();
    QCOMPARE(opened.count(), 1);
    // A QPointer reads as null once the dialog is deleted, so the wait for closing can accept a
    // hidden dialog as well as a deleted one.
    QPointer<QWidget> station = opened.at(0).at(0).value<QWidget *>();
    QVERIFY(qobject_cast<Hj212MapDeviceDialog *>(station));
    QTRY_VERIFY(station->isVisible());
    QTRY_VERIFY(!qobject_cast<Hj212MapDeviceDialog *>(station)->isLoading());
    const ServerRequest asked = service().requests("GET", kHj212).first();
    QVERIFY(queryText(asked).contains(QStringLiteral("mn=MN9")));
    QVERIFY(queryText(asked).contains(QStringLiteral("metric_code=w01018")));
    // Another identity closes it.
    current = QStringLiteral("org_member:7");
    // accountChanged() carries no value; the new identity is learned from the callback, so current
    // has to be changed first.
    content.accountChanged();
    QTRY_VERIFY(!station || !station->isVisible());

    current = QStringLiteral("personal");
    content.findChild<QAbstractButton *>("ai-device-map-detail-M1-PM25")->click();
    QCOMPARE(opened.count(), 2);
    QPointer<QWidget> detail = opened.at(1).at(0).value<QWidget *>();
    QVERIFY(qobject_cast<AiDeviceDetailDialog *>(detail));
    QTRY_VERIFY(detail->isVisible());
    qobject_cast<QDialog *>(detail.data())->reject();
  }

  // The location tile of a device dialog opened from the map closes the dialog and opens the
  // further map page in the window (under a modal dialog it could not be seen).
  void theDialogsLocationOpensTheMapPageInItsPlace() {
    service().on("GET", apiPath("get_ai_device_details.php"),
                 FakeReply::ok({{"machine_id", "M1"}, {"sensor_id", "PM25"}, {"name", "一号颗粒物"}, {"lat", 31.23},
                                {"lng", 121.47}, {"averages_1h", ordered_json::array()}}));
    int pagesOpened = 0;
    AiDeviceMapContent::Options options;
    options.scope = [] { return scopeOf("personal"); };
    options.currentIdentityContextId = [] { return std::optional<QString>(QStringLiteral("personal")); };
    options.openMapPage = [&pagesOpened](QWidget *) { ++pagesOpened; };
    AiDeviceMapContent content(options);
    content.resize(900, 900);
    content.show();
    QSignalSpy ended(&content.state(), &AiDeviceMapContentState::loadEnded);
    QTRY_COMPARE(ended.count(), 1);
    QSignalSpy opened(&content, &AiDeviceMapContent::dialogOpened);
    content.findChild<QAbstractButton *>("ai-device-map-detail-M1-PM25")->click();
    QPointer<AiDeviceDetailDialog> dialog = qobject_cast<AiDeviceDetailDialog *>(opened.at(0).at(0).value<QWidget *>());
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->detail().has_value());
    QWidget *location = dialog->findChild<QWidget *>("ai-device-detail-location");
    QVERIFY(location);
    QTest::mouseClick(location, Qt::LeftButton);
    // The callback has run by the time the click returns, while the closing of the dialog is
    // waited for.
    QCOMPARE(pagesOpened, 1);
    QTRY_VERIFY(!dialog || !dialog->isVisible());
  }

  void thePageFitsAtBothSizes_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }

  void thePageFitsAtBothSizes() {
    QFETCH(QSize, size);
    AiDeviceMapContent::Options options;
    options.scope = [] { return scopeOf("personal"); };
    AiDeviceMapPage page(options);
    page.resize(size);
    page.show();
    QSignalSpy ended(&page.content()->state(), &AiDeviceMapContentState::loadEnded);
    QTRY_COMPARE(ended.count(), 1);
    settle();
    VERIFY_LAYOUT(&page);
    grabPicture(&page, QStringLiteral("device_map_%1x%2.png").arg(size.width()).arg(size.height()));
    page.findChild<QAbstractButton *>("ai-device-map-refresh")->click();
    QTRY_COMPARE(ended.count(), 2);
  }

  // The AI device page's map mode embeds the body, and showing the map reloads it through the body.
  void theDevicePageMapModeEmbedsTheBody() {
    service().on("GET", apiPath("get_ai_devices.php"), FakeReply::ok({{"devices", ordered_json::array()}}));
    service().on("GET", kHj212, FakeReply::ok(dashboard("MN9")));
    AiDeviceManagementPage::Options options;
    options.scope = [] { return DeviceAccountScope{true, QStringLiteral("tok"), QStringLiteral("org_member:7")}; };
    options.makeMap = [] {
      AiDeviceMapContent::Options map;
      map.scope = [] { return scopeOf("org_member:7"); };
      map.maxWidth = 900;
      map.mapHeight = 300;
      return new AiDeviceMapContent(map);
    };
    AiDeviceManagementPage page(options);
    page.resize(1280, 720);
    page.show();
    QVERIFY(page.mapContent());
    QCOMPARE(page.mapContent()->findChild<QWidget *>("ai-device-map-box")->height(), 300);
    QSignalSpy ended(&page.mapContent()->state(), &AiDeviceMapContentState::loadEnded);
    // A state on its own reads the points itself in map mode, as ai_device_state_test.cpp checks.
    // In a page with an embedded body, that reading is left to the body.
    page.state().setViewMode(QStringLiteral("map"));
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(page.mapContent()->state().points().size(), 2);
    page.state().setViewMode(QStringLiteral("list"));
    page.state().setViewMode(QStringLiteral("map"));
    QTRY_COMPARE(ended.count(), 2);
    // The page state's own map read is not used.
    QVERIFY(page.state().mapPoints().isEmpty());
  }

  // ---- the HJ 212 station dialog ----

  Hj212MapDeviceDialog::Inputs stationInputs(const QString &sensor, std::optional<QString> *current) {
    // This stands among the private slots but takes arguments, so Qt Test does not run it as a
    // test. The callback reads through the pointer at each call, which lets a test change the
    // identity under an open dialog. The variable must therefore outlive the dialog; the tests
    // declare it first.
    Hj212MapDeviceDialog::Inputs inputs;
    inputs.client = api::ApiService(QStringLiteral("tok"), api::ApiService::_normalizeBaseUrl());
    inputs.machineId = QStringLiteral("MN9");
    inputs.sensorId = sensor;
    inputs.deviceName = QStringLiteral("总排口");
    inputs.identityContextId = QStringLiteral("personal");
    inputs.currentIdentityContextId = [current] { return *current; };
    return inputs;
  }

  // Building the dialog is enough to start its request; it is not shown here. An empty sensor
  // leaves metric_code out of the query altogether instead of sending it empty.
  void aStationWithoutSensorIsAskedWithoutMetricCode() {
    std::optional<QString> current = QStringLiteral("personal");
    Hj212MapDeviceDialog dialog(stationInputs(QString(), &current));
    QTRY_VERIFY(!dialog.isLoading());
    const QString query = queryText(service().requests("GET", kHj212).first());
    QVERIFY(!query.contains(QStringLiteral("metric_code")));
    QVERIFY(query.contains(QStringLiteral("contextId=personal")));
    QVERIFY(dialog.dashboard().has_value());
  }

  // In the room a 800x600 window leaves a dialog, the station's body scrolls and its close action
  // stays in view.
  void theStationDialogFitsAShortWindow() {
    std::optional<QString> current = QStringLiteral("personal");
    Hj212MapDeviceDialog dialog(stationInputs(QStringLiteral("w01018"), &current));
    QTRY_VERIFY(!dialog.isLoading());
    // 720x552 is cut to the largest size allowed and then raised to the minimum hint. The raise
    // could hide a dialog that is too tall, so the next line checks the hint itself: a hint of 600
    // would make the dialog 600 high and fail there.
    dialog.resize(QSize(720, 552).boundedTo(dialog.maximumSize()).expandedTo(dialog.minimumSizeHint()));
    QVERIFY(dialog.minimumSizeHint().height() <= 552);
    dialog.show();
    settle();
    QAbstractButton *close = dialog.findChild<QAbstractButton *>("hj212-map-device-close");
    QVERIFY(close && close->isVisible());
    // geometry() is relative to the button's parent, so it is moved by the parent's origin within
    // the dialog. A button at (10, 5) in a bar at (0, 500) lies at (10, 505), and its whole
    // rectangle must be inside.
    QVERIFY(dialog.rect().contains(close->geometry().translated(close->parentWidget()->mapTo(&dialog, QPoint()))));
    VERIFY_LAYOUT(&dialog);
  }

  void anotherModelReloadsTheSelectedStation() {
    std::optional<QString> current = QStringLiteral("personal");
    service().on("GET", kHj212, FakeReply::ok(dashboard("MN8")));
    Hj212MapDeviceDialog dialog(stationInputs(QStringLiteral("w01018"), &current));
    QTRY_VERIFY(!dialog.isLoading());
    dialog._selectModel(monitoring::Hj212ModelType::anomaly);
    QTRY_VERIFY(!dialog.isLoading());
    // The dialog was opened for MN9, but the service answered with MN8 as selected. The next
    // request follows the answer and not the inputs.
    const QString query = queryText(service().requests("GET", kHj212).last());
    QVERIFY(query.contains(QStringLiteral("mn=MN8")));
    QVERIFY(query.contains(QStringLiteral("anomaly")));
  }

  void aReplyOvertakenByAnotherStationIsDropped() {
    std::optional<QString> current = QStringLiteral("personal");
    Hj212MapDeviceDialog dialog(stationInputs(QStringLiteral("w01018"), &current));
    QTRY_VERIFY(!dialog.isLoading());
    service().on("GET", kHj212, delayed(FakeReply::ok(dashboard("MN9")), 300ms));
    dialog._load(QStringLiteral("MN9"));
    service().on("GET", kHj212, FakeReply::ok(dashboard("MN8")));
    dialog._load(QStringLiteral("MN8"));
    QTRY_VERIFY(!dialog.isLoading());
    // Longer than the 300 ms given to the MN9 answer, so a late one would have replaced MN8 by
    // now.
    QTest::qWait(400);
    QCOMPARE(dialog.dashboard()->selectedMn, std::optional<QString>(QStringLiteral("MN8")));
    // A failure keeps what was shown.
    service().on("GET", kHj212, FakeReply::text(500, "oops"));
    // After a failed load the error and the last dashboard stand side by side.
    dialog._load();
    QTRY_VERIFY(!dialog.isLoading());
    QCOMPARE(dialog.error(), std::optional<QString>(QStringLiteral("设备详情加载失败，请重试")));
    QVERIFY(dialog.dashboard().has_value());
  }

  // The dialog lives on the stack, so it can still be asked after it has closed. The 300 ms wait
  // outlasts the 200 ms answer, which must not fill the dashboard of a closed dialog.
  void anIdentitySwitchClosesTheDialogAndDropsItsLoad() {
    std::optional<QString> current = QStringLiteral("personal");
    service().on("GET", kHj212, delayed(FakeReply::ok(dashboard("MN9")), 200ms));
    Hj212MapDeviceDialog dialog(stationInputs(QStringLiteral("w01018"), &current));
    dialog.show();
    QTRY_VERIFY(dialog.isVisible());
    current = QStringLiteral("org_member:1");
    dialog.identityChanged();
    QTRY_VERIFY(!dialog.isVisible());
    QTest::qWait(300);
    QVERIFY(!dialog.dashboard().has_value());
  }
};

// A class with Q_OBJECT declared in a .cpp file needs its generated .moc included after it, or its
// meta-object code is missing at link time.
VELTRO_TEST_MAIN(AiDeviceMapTest)
#include "ai_device_map_test.moc"
