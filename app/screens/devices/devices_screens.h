#pragma once
// Registers the device pages with the context: each opener pushes the page, under an app bar with
// its title, on the navigator of the widget it is opened from.

namespace veltro {
class AppContext;
}

namespace veltro::devices {

void installDevicesScreens(AppContext &context);

}  // namespace veltro::devices
