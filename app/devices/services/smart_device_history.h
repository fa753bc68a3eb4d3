#pragma once
// The smart-device client as the enterprise work service's neighbour: its asset history.

#include "work/services/enterprise_work_neighbours.h"

namespace veltro::devices {

// Makes, per call, a SmartDeviceService for the identity context and token that answers the work
// service's asset history.
[[nodiscard]] work::SmartDeviceFactory smartDeviceHistoryFactory();

}  // namespace veltro::devices
