// The device map readers: configuration, points, heat cells, fences and their coordinate forms.

#include "monitoring/models/ai_device_map_models.h"
#include "monitoring/models/monitoring_readers.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::monitoring;

namespace {

Json doc(const char *text) { return json::parse(text); }

// Flattens the points into one string, so a single comparison checks their count, order, axes and
// system. Latitude is printed first while raw pairs are read longitude first, so [121.1,31.1]
// comes out as 31.1,121.1@GCJ-02. QString::number keeps six significant digits by default; a
// difference beyond those would not show.
QString describe(const QList<AiDeviceMapCoordinate> &points) {
  QStringList parts;
  for (const AiDeviceMapCoordinate &p : points) {
    parts.append(QStringLiteral("%1,%2@%3").arg(QString::number(p.lat), QString::number(p.lng), p.coordSystem));
  }
  return parts.join(u' ');
}

}  // namespace

// Most tests here are pairs: Qt Test runs a _data slot first, then calls the slot of the same name
// once per row. The names and types given to QFETCH must match the addColumn calls, or the test
// fails while running.
class MapModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void config_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("coordSystem");
    QTest::addColumn<QString>("message");
    // Another provider turns the flag off even though the reply says configured is true, and the
    // reader's own message replaces the "ok" that was sent.
    QTest::newRow("other provider") << QByteArray(R"({"provider":"AMap","configured":true,"message":"ok"})") << false
                                    << "AMap" << "CGCS2000" << "地图服务未配置";
    // The flag needs a JSON boolean: the text "true" here and the number 1 in the last row both
    // read as not configured.
    QTest::newRow("configured as text") << QByteArray(R"({"configured":"true"})") << false << "tianditu"
                                        << "CGCS2000" << "";
    // A filled js_api_url is enough to count as configured when the reply has no flag at all.
    QTest::newRow("script address only") << QByteArray(R"({"js_api_url":" /map/api.js "})") << true
                                         << "tianditu" << "CGCS2000" << "";
    // The provider is matched without regard to case but kept as sent apart from the outer spaces,
    // whereas the system is both trimmed and put in capitals: " gcj-02" becomes GCJ-02.
    QTest::newRow("map_configured, provider in capitals")
        << QByteArray(R"({"provider":" TIANDITU ","map_configured":true,"coordSystem":" gcj-02","message":" 已配置 "})")
        << true << "TIANDITU" << "GCJ-02" << "已配置";
    QTest::newRow("blank system") << QByteArray(R"({"configured":true,"coord_system":"  "})") << true << "tianditu"
                                  << "CGCS2000" << "";
    QTest::newRow("configured as 1") << QByteArray(R"({"configured":1,"provider":null})") << false << "tianditu"
                                     << "CGCS2000" << "";
  }

  void config() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, configured);
    QFETCH(QString, provider);
    QFETCH(QString, coordSystem);
    QFETCH(QString, message);
    const AiDeviceMapConfig config = AiDeviceMapConfig::fromJson(json::parse(reply));
    QCOMPARE(config.configured, configured);
    QCOMPARE(config.provider, provider);
    QCOMPARE(config.coordSystem, coordSystem);
    // An absent message and an empty one compare the same here, so the rows expecting "" accept
    // either.
    QCOMPARE(config.message.value_or(QString()), message);
  }

  // A default object already carries the "not configured" message; a reply without a message does
  // not get it, as the rows above show.
  void configStartsUnconfigured() {
    const AiDeviceMapConfig start;
    QVERIFY(!start.configured);
    QCOMPARE(start.provider, QStringLiteral("tianditu"));
    QCOMPARE(start.coordSystem, QStringLiteral("CGCS2000"));
    QCOMPARE(start.message, QStringLiteral("地图服务未配置"));
    const AiDeviceMapConfig keys = AiDeviceMapConfig::fromJson(doc(R"({"jsApiUrl":"u","webJsKey":" k "})"));
    QCOMPARE(keys.jsApiUrl, QStringLiteral("u"));
    QCOMPARE(keys.webJsKey, QStringLiteral("k"));
    QVERIFY(!keys.configured);  // only "js_api_url" counts for the flag
  }

  void points_data() {
    QTest::addColumn<QByteArray>("point");
    QTest::addColumn<bool>("hj212");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("coordinates");
    // Without an id of its own the point gets one joined from machine and sensor, and a station
    // adds the hj212 prefix. Coordinates are printed latitude first with six decimals.
    QTest::newRow("station number") << QByteArray(R"({"machine_id":"m","sensor_id":"s","mn":" 88 ","lat":31.23,"lng":121.47})")
                                    << true << "hj212:m:s" << "31.230000, 121.470000";
    // The source has to contain HJ212, not equal it. The point's own id wins after trimming, and a
    // latitude without a longitude gives the placeholder text instead of half a position.
    QTest::newRow("gateway source") << QByteArray(R"({"id":" p1 ","source":"HJ212 gateway","latitude":"30.5"})") << true
                                    << "p1" << "暂无坐标";
    // Unlike the source, the kind is compared as a whole, so hj212x is no station. The missing
    // sensor leaves an empty part after the colon: "m:".
    QTest::newRow("kind with more letters") << QByteArray(R"({"machine_id":"m","device_kind":"hj212x","lng":1})")
                                            << false << "m:" << "暂无坐标";
    // The kind ignores case, a numeric id turns into text, and a longitude sent as text is still
    // read as a number.
    QTest::newRow("kind in capitals") << QByteArray(R"({"deviceType":"HJ212","id":5,"lat":-1.5,"lng":"2"})") << true
                                      << "5" << "-1.500000, 2.000000";
    // A blank id counts as missing, so the joined form is used, without the prefix because nothing
    // marks this point as a station.
    QTest::newRow("own line") << QByteArray(R"({"machine_id":"m","sensor_id":"s","id":"  "})") << false << "m:s"
                              << "暂无坐标";
  }

  void points() {
    QFETCH(QByteArray, point);
    QFETCH(bool, hj212);
    QFETCH(QString, id);
    QFETCH(QString, coordinates);
    const AiDeviceMapPoint read = AiDeviceMapPoint::fromJson(json::parse(point));
    QCOMPARE(read.isHj212(), hj212);
    QCOMPARE(read.id(), id);
    QCOMPARE(read.coordinateText(), coordinates);
  }

  void pointFailsWithItsDevicePart() {
    // A number in machine_id throws instead of becoming "3", unlike the numeric id in the rows
    // above, which is accepted. The error passes through the point reader unchanged in type.
    QVERIFY_THROWS_EXCEPTION(MonitoringTypeError, (void)AiDeviceMapPoint::fromJson(doc(R"({"machine_id":3})")));
    const AiDeviceMapPoint point = AiDeviceMapPoint::fromJson(doc(R"({"status":"online","coord_system":" wgs84"})"));
    QCOMPARE(point.item.status, QStringLiteral("正常"));
    QCOMPARE(point.item.coordSystem, QStringLiteral("WGS84"));
  }

  void heatCells_data() {
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lng");
    // The strength is held between 0 and 1, so a count of 3 becomes 1. Missing coordinates read as
    // 0 and a missing radius as 500.
    QTest::newRow("count 3") << QByteArray(R"({"count":3})") << 1.0 << 500.0 << 0.0 << 0.0;
    // Below the range the value stops at 0, and a radius of 0 is replaced by 500, as is the
    // negative one further down.
    QTest::newRow("negative value") << QByteArray(R"({"value":-0.2,"radius":0})") << 0.0 << 500.0 << 0.0 << 0.0;
    // normalized_value is taken before value, and numbers sent as text are accepted. Here y gives
    // the latitude and lon the longitude.
    QTest::newRow("normalized first") << QByteArray(R"({"normalized_value":"0.25","value":0.9,"radius_m":"120",
        "y":31,"lon":121})") << 0.25 << 120.0 << 31.0 << 121.0;
    // A null does not stop the search: the next key holding a strength, weight, supplies 0.5.
    QTest::newRow("null falls through") << QByteArray(R"({"normalizedValue":null,"weight":0.5,"radiusMeters":-3})")
                                        << 0.5 << 500.0 << 0.0 << 0.0;
    // A strength that cannot be read becomes 1, not 0, so the cell still counts in full. The text
    // "NaN" does not pass as a radius and gives 500.
    QTest::newRow("unreadable weight") << QByteArray(R"({"intensity":"high","radius":"NaN","x":"7"})") << 1.0 << 500.0
                                       << 0.0 << 7.0;
  }

  void heatCells() {
    QFETCH(QByteArray, cell);
    QFETCH(double, value);
    QFETCH(double, radius);
    QFETCH(double, lat);
    QFETCH(double, lng);
    const AiDeviceHeatmapPoint read = AiDeviceHeatmapPoint::fromJson(json::parse(cell));
    // QCOMPARE allows doubles a relative tolerance, which shrinks to nothing at zero, so an
    // expected 0.0 must be met exactly.
    QCOMPARE(read.value, value);
    QCOMPARE(read.radiusMeters, radius);
    QCOMPARE(read.lat, lat);
    QCOMPARE(read.lng, lng);
    // No row names a system, so this checks the default for them all.
    QCOMPARE(read.coordSystem, QStringLiteral("GCJ-02"));
  }

  void heatCellKind() {
    QVERIFY(AiDeviceHeatmapPoint::fromJson(doc(R"({"source":"site-HJ212"})")).isHj212());
    // A station number alone does not mark a heat cell as HJ 212, although it does mark a point.
    QVERIFY(!AiDeviceHeatmapPoint::fromJson(doc(R"({"mn":"88"})")).isHj212());
    // The system is kept exactly as sent, spaces and case included, unlike on a point, where "
    // wgs84" becomes WGS84.
    QCOMPARE(AiDeviceHeatmapPoint::fromJson(doc(R"({"coord_system":" wgs84 "})")).coordSystem, QStringLiteral(" wgs84 "));
  }

  void fencePoints_data() {
    QTest::addColumn<QByteArray>("fence");
    QTest::addColumn<QString>("points");
    // The value is a string holding JSON, which is parsed before its pairs are read.
    QTest::newRow("JSON text of pairs") << QByteArray(R"({"coordinates":"[[121.1,31.1],[121.2,31.2],[121.3,31.3]]"})")
                                        << "31.1,121.1@GCJ-02 31.2,121.2@GCJ-02 31.3,121.3@GCJ-02";
    // Pairs in plain text are split at semicolons, and a piece that is no pair is dropped without
    // failing the fence.
    QTest::newRow("pairs text") << QByteArray(R"({"path":"121.4,31.2;121.5,31.3; bad"})")
                                << "31.2,121.4@GCJ-02 31.3,121.5@GCJ-02";
    // Six elements give four points: the object without a longitude and the one-number array are
    // dropped. In the last array the third number is ignored, so ["2","3",9] is latitude 3,
    // longitude 2.
    QTest::newRow("objects") << QByteArray(R"({"points":[{"lat":"31","lng":121,"coord_system":"WGS84"},{"y":1,"x":2},
        {"lat":1},"121,31",[1],["2","3",9]]})")
                             << "31,121@WGS84 1,2@GCJ-02 31,121@GCJ-02 3,2@GCJ-02";
    // The feature is unwrapped to its geometry, then the outer ring of the first polygon is used.
    // The second ring [[9,9]] and the second polygon [[[7,8]]] are left out.
    QTest::newRow("feature multipolygon") << QByteArray(R"({"polygon_geojson":{"type":"Feature","geometry":{
        "type":"MultiPolygon","coordinates":[[[[1,2],[3,4],[5,6]],[[9,9]]],[[[7,8]]]]}}})")
                                          << "2,1@GCJ-02 4,3@GCJ-02 6,5@GCJ-02";
    // dumpCompact escapes the quotes of the inner JSON, which arrives as text. The type is
    // accepted in lower case too, and again just the first ring counts.
    QTest::newRow("polygon text") << json::dumpCompact(Json{{"geojson", R"({"type":"polygon","coordinates":[[[1,2],[3,4]],[[5,6]]]})"}})
                                  << "2,1@GCJ-02 4,3@GCJ-02";
    // An empty list does not count as an answer, so the reader goes on to geojson.
    QTest::newRow("empty points fall back") << QByteArray(R"({"points":[],"geojson":{"type":"Polygon","coordinates":[[[1,2]]]}})")
                                            << "2,1@GCJ-02";
    // One point is enough to stop the search, even though it cannot outline an area; geojson is
    // then not used.
    QTest::newRow("one point wins") << QByteArray(R"({"points":[[5,6]],"geojson":{"type":"Polygon","coordinates":[[[1,2]]]}})")
                                    << "6,5@GCJ-02";
    QTest::newRow("feature without geometry") << QByteArray(R"({"polygon":{"type":"Feature"}})") << "";
    QTest::newRow("empty polygon") << QByteArray(R"({"geojson":{"type":"Polygon","coordinates":[]}})") << "";
    // Coordinates of a line are already a flat list, so no ring is picked from them as for a
    // polygon.
    QTest::newRow("line string as is") << QByteArray(R"({"geojson":{"type":"LineString","coordinates":[[1,2],[3,4]]}})")
                                       << "2,1@GCJ-02 4,3@GCJ-02";
    QTest::newRow("geojson pairs text") << QByteArray(R"({"geojson":" 1,2;3,4 "})") << "2,1@GCJ-02 4,3@GCJ-02";
    QTest::newRow("nothing") << QByteArray(R"({"points":null,"geojson":""})") << "";
    // A system on the fence overrides the one on a point and covers bare pairs. Without it a
    // point's own system holds, then GCJ-02, as the "objects" row shows.
    QTest::newRow("fence system wins") << QByteArray(R"({"coord_system":"WGS84","points":[{"lat":1,"lng":2,"coord_system":"GCJ-02"},[3,4]]})")
                                       << "1,2@WGS84 4,3@WGS84";
  }

  void fencePoints() {
    QFETCH(QByteArray, fence);
    QFETCH(QString, points);
    QCOMPARE(describe(AiDeviceGeofence::fromJson(json::parse(fence)).points), points);
  }

  void fenceActive_data() {
    QTest::addColumn<QByteArray>("fence");
    QTest::addColumn<bool>("active");
    QTest::newRow("停用") << QByteArray(R"({"status":"停用"})") << false;
    // A fence that says nothing about its state counts as active.
    QTest::newRow("no keys") << QByteArray(R"({})") << true;
    QTest::newRow("is_enabled yes") << QByteArray(R"({"is_enabled":"yes"})") << true;
    // active is looked at before enabled, so its 0 decides against the true.
    QTest::newRow("active 0") << QByteArray(R"({"active":0,"enabled":true})") << false;
    QTest::newRow("null active falls to is_active") << QByteArray(R"({"active":null,"is_active":"启用"})") << true;
    // "yes" is accepted for a flag such as is_enabled but not for a status, which is matched
    // against its own words; an unknown status word means inactive.
    QTest::newRow("status yes is not active") << QByteArray(R"({"state":"yes"})") << false;
    QTest::newRow("status ENABLED") << QByteArray(R"({"status":" ENABLED "})") << true;
    QTest::newRow("enabled text no") << QByteArray(R"({"enabled":"no"})") << false;
  }

  void fenceActive() {
    QFETCH(QByteArray, fence);
    QFETCH(bool, active);
    QCOMPARE(AiDeviceGeofence::fromJson(json::parse(fence)).active, active);
  }

  void fenceName() {
    QCOMPARE(AiDeviceGeofence::fromJson(doc(R"({})")).name, QStringLiteral("未命名围栏"));
    // A null name moves on to fence_name, whose spaces are kept.
    QCOMPARE(AiDeviceGeofence::fromJson(doc(R"({"name":null,"fence_name":" 厂界 "})")).name, QStringLiteral(" 厂界 "));
    // A number becomes its JSON text, so 2.0 keeps its decimal and does not turn into 2.
    QCOMPARE(AiDeviceGeofence::fromJson(doc(R"({"title":2.0})")).name, QStringLiteral("2.0"));
  }
};

// The moc include below is needed because the Q_OBJECT class is declared in a source file; without
// it the class's meta-object code would be missing at link time.
VELTRO_TEST_MAIN(MapModelsTest)
#include "map_models_test.moc"
