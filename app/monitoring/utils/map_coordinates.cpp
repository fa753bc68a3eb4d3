/*
 * Checks a position's numbers, then picks by system name whether to pass, invert or refuse it. The
 * inversion calls _gcjOffset repeatedly on its own improving estimate. Neither function keeps
 * state, and both take latitude before longitude.
 */
#include "monitoring/utils/map_coordinates.h"

#include <cmath>

namespace veltro::monitoring {

namespace detail {

std::pair<double, double> _gcjOffset(double lat, double lng) {
  constexpr double pi = 3.141592653589793;
  constexpr double a = 6378245.0;
  constexpr double ee = 0.00669342162296594323;
  constexpr double aTimesOneMinusEe = 6335552.717000426;
  const double x = lng - 105.0;
  const double y = lat - 35.0;
  double dLat = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::abs(x));
  double dLng = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::abs(x));
  const double common = (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
  dLat += common + (20.0 * std::sin(y * pi) + 40.0 * std::sin(y / 3.0 * pi)) * 2.0 / 3.0 +
          (160.0 * std::sin(y / 12.0 * pi) + 320.0 * std::sin(y * pi / 30.0)) * 2.0 / 3.0;
  dLng += common + (20.0 * std::sin(x * pi) + 40.0 * std::sin(x / 3.0 * pi)) * 2.0 / 3.0 +
          (150.0 * std::sin(x / 12.0 * pi) + 300.0 * std::sin(x / 30.0 * pi)) * 2.0 / 3.0;
  const double r = lat * pi / 180.0;
  const double m = 1.0 - ee * std::sin(r) * std::sin(r);
  const double s = std::sqrt(m);
  // The offsets above are lengths; dividing by the local radii of the ellipsoid turns them into
  // degrees. The longitude radius shrinks with the cosine of the latitude.
  return {dLat * 180.0 / ((aTimesOneMinusEe / (m * s)) * pi), dLng * 180.0 / ((a / s) * std::cos(r) * pi)};
}

}  // namespace detail

std::optional<AiDeviceMapCoordinate> geographicMapCoordinate(const QString &coordSystem, double lat, double lng) {
  if (!std::isfinite(lat) || !std::isfinite(lng)) return std::nullopt;
  if (std::abs(lat) > 90.0 || std::abs(lng) > 180.0) return std::nullopt;
  // Case and hyphens do not matter, so "gcj-02" matches "GCJ02", but a name with a blank such as
  // "WGS 84" is refused.
  const QString key = coordSystem.toUpper().remove(u'-');
  if (key == u"WGS84" || key == u"CGCS2000") return AiDeviceMapCoordinate{lat, lng, coordSystem};
  if (key != u"GCJ02") return std::nullopt;
  const QString wgs84 = QStringLiteral("WGS84");
  if (lng < 72.004 || lng > 137.8347 || lat < 0.8293 || lat > 55.8271) return AiDeviceMapCoordinate{lat, lng, wgs84};
  // Fixed-point inversion: each step moves the estimate by what its forward transform misses.
  double phi = lat;
  double lambda = lng;
  for (int step = 0; step < 8; ++step) {
    // Both offsets come from the same estimate before either coordinate moves. With lng 116.400
    // and an offset of 0.006, for instance, lambda becomes 116.394, and the next step measures the
    // offset there.
    const auto [dPhi, dLambda] = detail::_gcjOffset(phi, lambda);
    lambda += lng - (lambda + dLambda);
    phi += lat - (phi + dPhi);
  }
  return AiDeviceMapCoordinate{phi, lambda, wgs84};
}

}  // namespace veltro::monitoring
