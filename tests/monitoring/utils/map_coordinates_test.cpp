// The conversion of device positions for the map, driven by the case file that the map page's
// script is checked against too, so both give the same results.

#include "monitoring/models/monitoring_readers.h"
#include "test_main.h"
#include "monitoring/utils/map_coordinates.h"

#include <QFile>
#include <cmath>

using namespace veltro;
using namespace veltro::monitoring;

namespace {

Json loadCases() {
  QFile file(QStringLiteral(MONITORING_TEST_DATA_DIR "/map_coordinate_cases.json"));
  if (!file.open(QIODevice::ReadOnly)) return Json::object();
  return json::parse(file.readAll());
}

double degrees(const Json &value) { return readers::number(&value).value_or(0.0); }

}  // namespace

class MapCoordinatesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cases_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lng");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("expectLat");
    QTest::addColumn<double>("expectLng");
    QTest::addColumn<QString>("expectSystem");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<bool>("roundTrip");
    const Json cases = loadCases();
    QVERIFY2(cases.contains("cases") && cases["cases"].size() >= 20, "the case file is missing or short");
    for (const Json &c : cases["cases"]) {
      const Json &expect = c["expect"];
      const bool accepted = expect.is_object();
      QTest::newRow(c["name"].get<std::string>().c_str())
          << json::qstr(c["system"].get<std::string>()) << degrees(c["lat"]) << degrees(c["lng"]) << accepted
          << (accepted ? expect["lat"].get<double>() : 0.0) << (accepted ? expect["lng"].get<double>() : 0.0)
          << (accepted ? json::qstr(expect["system"].get<std::string>()) : QString())
          << (accepted ? c["tolerance"].get<double>() : 0.0) << c.value("roundTrip", false);
    }
  }

  void cases() {
    QFETCH(QString, system);
    QFETCH(double, lat);
    QFETCH(double, lng);
    QFETCH(bool, accepted);
    QFETCH(double, expectLat);
    QFETCH(double, expectLng);
    QFETCH(QString, expectSystem);
    QFETCH(double, tolerance);
    QFETCH(bool, roundTrip);
    const std::optional<AiDeviceMapCoordinate> result = geographicMapCoordinate(system, lat, lng);
    QCOMPARE(result.has_value(), accepted);
    if (!result) return;
    QVERIFY2(std::abs(result->lat - expectLat) <= tolerance, qPrintable(QString::number(result->lat, 'g', 17)));
    QVERIFY2(std::abs(result->lng - expectLng) <= tolerance, qPrintable(QString::number(result->lng, 'g', 17)));
    QCOMPARE(result->coordSystem, expectSystem);
    if (roundTrip) {
      // The forward GCJ-02 offset of the result gives back the input, well below a millimetre.
      const auto [dLat, dLng] = detail::_gcjOffset(result->lat, result->lng);
      QVERIFY(std::abs(result->lat + dLat - lat) < 1e-8);
      QVERIFY(std::abs(result->lng + dLng - lng) < 1e-8);
    }
  }
};

VELTRO_TEST_MAIN(MapCoordinatesTest)
#include "map_coordinates_test.moc"
