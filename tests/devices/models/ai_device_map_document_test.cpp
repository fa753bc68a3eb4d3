// The device map page as text: the script address rule, the message
// document, the data constant (order, groups, escaping) and the reader of the page's events.

#include "foundation/json/json.h"
#include "devices/models/ai_device_map_document.h"
#include "test_main.h"

#include <QtTest/QtTest>
#include <cmath>

using namespace veltro;
using namespace veltro::devices;
using monitoring::AiDeviceGeofence;
using monitoring::AiDeviceHeatmapPoint;
using monitoring::AiDeviceMapConfig;
using monitoring::AiDeviceMapCoordinate;
using monitoring::AiDeviceMapPoint;

namespace {

// Checks both directions of the exchange with the map page, as text and JSON and without a
// browser. Towards the page, the script address is tested alone, then the whole HTML, then the
// data constant, which is parsed back so that the checks see the values the page's script would
// read. From the page, readMapEvent turns a message into a typed event or nothing. The helper
// functions build points and configurations that are valid by default, so each case differs only
// in what it is about.
AiDeviceMapPoint point(const QString &id, const QString &name, std::optional<double> lat, std::optional<double> lng,
                       const QString &system = QStringLiteral("WGS84"), const QString &status = QStringLiteral("正常")) {
  AiDeviceMapPoint p;
  p.serverId = id;
  p.item.machineId = id;
  p.item.sensorId = QStringLiteral("s");
  p.item.name = name;
  p.item.location = QStringLiteral("厂区");
  p.item.status = status;
  p.item.lat = lat;
  p.item.lng = lng;
  p.item.coordSystem = system;
  return p;
}

// Marks the service as configured and clears the message, which leaves the address and key to
// decide whether a script page is possible. The provider keeps its default;
// pageHoldsTheDataTheScriptAndTheTools relies on that default giving the Tianditu script.
AiDeviceMapConfig configured(std::optional<QString> url, std::optional<QString> key) {
  AiDeviceMapConfig config;
  config.configured = true;
  config.jsApiUrl = std::move(url);
  config.webJsKey = std::move(key);
  config.message.reset();
  return config;
}

using Optional = std::optional<QString>;

}  // namespace

class AiDeviceMapDocumentTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void scriptAddress_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<Optional>("url");
    QTest::addColumn<Optional>("key");
    // An unset value here means that no script address may be given at all.
    QTest::addColumn<Optional>("expected");
    // The configured key replaces tk=old, and the query is built anew: v=3.0 becomes v=4.0 and x=1
    // is dropped.
    QTest::newRow("key wins over tk") << "tianditu" << Optional("https://api.tianditu.gov.cn/api?v=3.0&tk=old&x=1")
                                      << Optional("k1") << Optional("https://api.tianditu.gov.cn/api?v=4.0&tk=k1");
    // Without a separate key the address's own tk is used, decoded and trimmed: "%20abc" becomes
    // "abc". Capitals in the provider and host and blanks around the address do no harm.
    QTest::newRow("tk of the address") << "Tianditu" << Optional(" https://API.tianditu.gov.cn/api?tk=%20abc ") << Optional()
                                       << Optional("https://api.tianditu.gov.cn/api?v=4.0&tk=abc");
    // The & of the key must be written %26, or the key would end at "k" and a new parameter would
    // begin.
    QTest::newRow("default address") << "tianditu" << Optional() << Optional("k&2")
                                     << Optional("https://api.tianditu.gov.cn/api?v=4.0&tk=k%262");
    // A plain http address is refused and not turned into https.
    QTest::newRow("http") << "tianditu" << Optional("http://api.tianditu.gov.cn/api") << Optional("k") << Optional();
    // The path has to be /api exactly; one more slash is enough for a refusal. The unusable-page
    // test below uses this same address.
    QTest::newRow("trailing slash") << "tianditu" << Optional("https://api.tianditu.gov.cn/api/") << Optional("k") << Optional();
    QTest::newRow("other host") << "tianditu" << Optional("https://evil.example/api") << Optional("k") << Optional();
    // A key of blanks counts as no key, and this address has no tk to take its place.
    QTest::newRow("no key") << "tianditu" << Optional("https://api.tianditu.gov.cn/api") << Optional("  ") << Optional();
    QTest::newRow("other provider") << "amap" << Optional() << Optional("k") << Optional();
  }
  void scriptAddress() {
    QFETCH(QString, provider);
    QFETCH(Optional, url);
    QFETCH(Optional, key);
    QFETCH(Optional, expected);
    AiDeviceMapConfig config = configured(url, key);
    config.provider = provider;
    QCOMPARE(tiandituScriptUrl(config), expected);
  }

  void escaping() {
    // The apostrophe is left as it is, so escaped text belongs in element content or in attributes
    // with double quotes.
    QCOMPARE(escapeMapHtml(QStringLiteral("a&\"<b>'")), QStringLiteral("a&amp;&quot;&lt;b&gt;'"));
    // The input is plain text, so an entity in it is escaped again. The & has to be replaced
    // first; done last, it would also change the entities just written for < and the quote.
    QCOMPARE(escapeMapHtml(QStringLiteral("&lt;")), QStringLiteral("&amp;lt;"));
  }

  void unconfiguredOrUnusableGivesTheMessageDocument() {
    AiDeviceMapConfig config;
    config.message = QStringLiteral("密钥<未配置>");
    // A point that could be placed is passed on purpose: without a configured service it makes no
    // difference, and the message is shown, escaped.
    QString page = buildTiandituMapHtml(config, {point("a", "A", 31, 121)});
    QVERIFY(page.contains(QStringLiteral("密钥&lt;未配置&gt;")));
    QVERIFY(!page.contains(QStringLiteral("<script")));
    config.message.reset();
    // With no message set, the page falls back to a fixed text.
    QVERIFY(buildTiandituMapHtml(config, {}).contains(QStringLiteral("地图服务未配置")));

    // Configured, but with an address that is refused, so there is nothing to load and the page
    // must hold no script at all.
    page = buildTiandituMapHtml(configured(QStringLiteral("https://api.tianditu.gov.cn/api/"), QStringLiteral("k")), {});
    QVERIFY(!page.contains(QStringLiteral("<script")));
  }

  void pageHoldsTheDataTheScriptAndTheTools() {
    const QString page =
        buildTiandituMapHtml(configured({}, QStringLiteral("k")), {point("a", "A", 31, 121)});
    QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\">")));
    QVERIFY(page.contains(QStringLiteral("upgrade-insecure-requests")));
    // Within the attribute the & of the address is written &amp;, which the browser turns back
    // before loading. A script that fails to load reports 'error' through veltroMapEnd.
    QVERIFY(page.contains(QStringLiteral("<script src=\"https://api.tianditu.gov.cn/api?v=4.0&amp;tk=k\" onerror=\"veltroMapEnd('error')\">")));
    for (const char *text : {"搜索地点", "定位", "标点", "经纬度", "测距", "清除", "影像", "选定", "取消", "GCJ-02",
                             "AiDeviceMapChannel", "GeneralMapChannel", "map-event", "VELTRO_GENERAL_MAP:"}) {
      // The second argument prints the missing text; the loop alone would not show which one
      // failed.
      QVERIFY2(page.contains(QString::fromUtf8(text)), text);
    }
    // The data comes before the map script, the page logic after the body.
    QVERIFY(page.indexOf(QStringLiteral("const MAP_DATA")) < page.indexOf(QStringLiteral("<script src=")));
    QVERIFY(page.indexOf(QStringLiteral("<div id=\"map\">")) < page.indexOf(QStringLiteral("window.addEventListener('load'")));
  }

  void dataLeavesOutWhatCannotBePlaced() {
    // Of the five, c has no latitude and d uses BD-09, so a, b and e remain. The status 停用 does
    // not remove b.
    QList<AiDeviceMapPoint> points{point("a", "A", 31, 121), point("b", "B</script><b>", 31, 121, "WGS84", "停用"),
                                   point("c", "C", {}, 121), point("d", "D", 31, 121, "BD-09"),
                                   point("e", "E", 31.2304, 121.4737, "GCJ-02")};
    // This field is what makes b an hj212 point with the label 212监测 below; a, without it, is
    // labelled VELTRO.
    points[1].mn = QStringLiteral("MN01");
    MapDocumentExtras extras;
    AiDeviceHeatmapPoint cell;
    cell.lat = 31.2304;
    cell.lng = 121.4737;
    cell.value = 0.9;
    cell.radiusMeters = 300;
    AiDeviceHeatmapPoint refused = cell;
    // The spelling without a hyphen must be refused as well, leaving one heat cell of the two.
    refused.coordSystem = QStringLiteral("BD09");
    extras.heatmapPoints = {cell, refused};
    const auto fence = [](const QString &name, int n, const QString &system) {
      AiDeviceGeofence f;
      f.name = name;
      // The corners zigzag: (31.00, 121.00), (31.01, 121.01), (31.02, 121.00). Only corner 1 takes
      // the given system, so a single corner that cannot be placed has to drop the whole fence.
      for (int i = 0; i < n; ++i) f.points.append(AiDeviceMapCoordinate{31.0 + i * 0.01, 121.0 + (i % 2) * 0.01, i == 1 ? system : QStringLiteral("WGS84")});
      return f;
    };
    // Four good corners, so being inactive is the only reason left for leaving this fence out.
    AiDeviceGeofence inactive = fence(QStringLiteral("停用围栏"), 4, QStringLiteral("WGS84"));
    inactive.active = false;
    // Only 厂界 passes: the second fence has two corners, which enclose no area, the third has a
    // BD-09 corner, and the last is inactive.
    extras.geofences = {fence(QStringLiteral("厂界"), 3, QStringLiteral("WGS84")), fence(QStringLiteral("两点"), 2, QStringLiteral("WGS84")),
                        fence(QStringLiteral("百度"), 3, QStringLiteral("BD-09")), inactive};

    const QByteArray data = mapDocumentData(points, extras);
    QVERIFY(!data.contains('<'));
    QVERIFY(data.contains("B\\u003c/script>\\u003cb>"));
    const Json value = json::parse(data);
    QCOMPARE(value.size(), 7u);  // with the view, null here
    const Json &placed = value.at("points");
    QCOMPARE(placed.size(), 3u);
    QStringList keys;
    for (const auto &[key, v] : placed.at(0).items()) keys << QString::fromStdString(key);
    // Compared as a list, so the order of the keys counts as well as their names.
    QCOMPARE(keys, (QStringList{"id", "name", "location", "status", "lng", "lat", "sourceKind", "sourceLabel", "coordSystem",
                                "sourceCoordSystem"}));
    QCOMPARE(placed.at(1).at("name"), "B</script><b>");
    QCOMPARE(placed.at(1).at("sourceKind"), "hj212");
    QCOMPARE(placed.at(1).at("sourceLabel"), "212监测");
    QCOMPARE(placed.at(0).at("sourceLabel"), "VELTRO");
    // Two points on one position: the page groups them by the same text of lng|lat.
    QCOMPARE(placed.at(0).at("lng"), placed.at(1).at("lng"));
    QCOMPARE(placed.at(2).at("coordSystem"), "WGS84");
    QCOMPARE(placed.at(2).at("sourceCoordSystem"), "GCJ-02");
    // The GCJ-02 position is converted: latitude 31.2304 becomes about 31.232329. The tolerance is
    // far below that shift of 0.0019 degrees, so an unconverted value fails.
    QVERIFY(std::fabs(placed.at(2).at("lat").get<double>() - 31.232329) < 2e-6);
    QCOMPARE(value.at("heatmap").size(), 1u);
    QCOMPARE(value.at("heatmap").at(0).at("value"), 0.9);
    QCOMPARE(value.at("heatmap").at(0).at("radius"), 300.0);
    QCOMPARE(value.at("fences").size(), 1u);
    QCOMPARE(value.at("fences").at(0).at("name"), "厂界");
    // The page gets longitude first, while AiDeviceMapCoordinate is filled latitude first: corner
    // 1 goes in as 31.01, 121.01 and comes out as [121.01, 31.01].
    QCOMPARE(value.at("fences").at(0).at("points").at(1), (Json::array({121.01, 31.01})));
    QVERIFY(value.at("bridgeId").is_null());
    QCOMPARE(value.at("bridgeSource"), "veltro-general-map");

    extras.bridgeId = QStringLiteral("b\"1");
    QCOMPARE(json::parse(mapDocumentData({}, extras)).at("bridgeId"), "b\"1");
    // Without a view the page fits its points; with one it opens there.
    QVERIFY(json::parse(mapDocumentData({}, extras)).at("view").is_null());
    // MapView takes longitude before latitude, the reverse of AiDeviceMapCoordinate above.
    extras.view = MapView{121.5, 31.25, 14};
    QCOMPARE(json::parse(mapDocumentData({}, extras)).at("view"),
             Json::parse(R"({"lng":121.5,"lat":31.25,"zoom":14})"));
  }

  void events_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");  // -1: ignored
    QTest::addColumn<QString>("detail");
    using Type = AiDeviceMapEvent::Type;
    QTest::newRow("ready") << R"({"bridgeId":null,"type":"ready"})" << int(Type::Ready) << "";
    QTest::newRow("error") << R"({"type":"error"})" << int(Type::Error) << "";
    QTest::newRow("device") << R"({"bridgeId":"x","type":"device","id":"m1:s1"})" << int(Type::Device) << "m1:s1";
    // An id that is not text makes the whole event void; it is not converted to "7".
    QTest::newRow("device without id") << R"({"type":"device","id":7})" << -1 << "";
    QTest::newRow("coordinate") << R"({"type":"coordinate","lng":121.5,"lat":31.25,"coord_system":"GCJ-02"})"
                                << int(Type::Coordinate) << "GCJ-02";
    // Longitude ends at 180, so 190 is refused even though the latitude and the system are fine.
    QTest::newRow("coordinate out of range") << R"({"type":"coordinate","lng":190,"lat":31,"coord_system":"WGS84"})" << -1 << "";
    // A number sent as text is not converted.
    QTest::newRow("coordinate as text") << R"({"type":"coordinate","lng":"1","lat":31,"coord_system":"WGS84"})" << -1 << "";
    QTest::newRow("location error") << R"({"type":"locationError"})" << int(Type::LocationError) << "";
    QTest::newRow("view") << R"({"type":"view","lng":121.5,"lat":31.25,"zoom":14})" << int(Type::View) << "14";
    QTest::newRow("view out of range") << R"({"type":"view","lng":121.5,"lat":31.25,"zoom":99})" << -1 << "";
    QTest::newRow("view without zoom") << R"({"type":"view","lng":121.5,"lat":31.25})" << -1 << "";
    // An unknown type is still a readable event and comes back as Other, unlike the rows with -1,
    // which give no event.
    QTest::newRow("other") << R"({"type":"zoom"})" << int(Type::Other) << "";
    QTest::newRow("not json") << "ready" << -1 << "";
    QTest::newRow("list") << R"(["ready"])" << -1 << "";
    QTest::newRow("type number") << R"({"type":1})" << -1 << "";
  }
  void events() {
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(QString, detail);
    const auto event = readMapEvent(text);
    QCOMPARE(event.has_value(), type >= 0);
    // For the ignored rows the check above has said everything, and there is no event to read.
    if (!event) return;
    QCOMPARE(int(event->type), type);
    if (event->type == AiDeviceMapEvent::Type::Device) QCOMPARE(event->id, detail);
    if (event->type == AiDeviceMapEvent::Type::View) {
      // Compared as text because the detail column is a string shared by all event types.
      QCOMPARE(QString::number(event->zoom), detail);
      QCOMPARE(event->lng, 121.5);
      QCOMPARE(event->lat, 31.25);
    }
    if (event->type == AiDeviceMapEvent::Type::Coordinate) {
      QCOMPARE(event->coordSystem, detail);
      QCOMPARE(event->lng, 121.5);
      QCOMPARE(event->lat, 31.25);
    }
  }
};

VELTRO_TEST_MAIN(AiDeviceMapDocumentTest)
#include "ai_device_map_document_test.moc"
