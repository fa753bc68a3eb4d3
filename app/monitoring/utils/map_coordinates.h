#pragma once
// Positions for the map, which draws in CGCS2000 (treated as WGS-84). WGS-84 and CGCS2000 pass
// unchanged; GCJ-02 inside mainland China's box is turned back into WGS-84; other systems and
// impossible positions are refused so that they are not drawn. The generated map page repeats
// this conversion in its script; tests/monitoring/utils/map_coordinate_cases.json holds the cases
// both must agree on.

#include "monitoring/models/ai_device_map_models.h"

#include <QString>
#include <optional>
#include <utility>

namespace veltro::monitoring {

[[nodiscard]] std::optional<AiDeviceMapCoordinate> geographicMapCoordinate(const QString &coordSystem, double lat,
                                                                           double lng);

namespace detail {
// (latitude offset, longitude offset) in degrees that GCJ-02 adds to a WGS-84 position near
// (lat, lng).
[[nodiscard]] std::pair<double, double> _gcjOffset(double lat, double lng);
}  // namespace detail

}  // namespace veltro::monitoring
