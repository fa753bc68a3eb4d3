#pragma once
// The names under which the device pages are registered with the context (AppContext::openScreen).
// The smart devices workspace hosts them by these names; until it does, the enterprise workspace
// placeholder offers them as entries.

namespace veltro::devices::routes {

inline constexpr char kAiDevices[] = "devices.ai_devices";
inline constexpr char kFacilityDashboard[] = "devices.facility_dashboard";
inline constexpr char kDeviceMap[] = "devices.device_map";

}  // namespace veltro::devices::routes
