#pragma once
// Registers the device pages with the context: each opener pushes the page, under an app bar with
// its title, on the navigator of the widget it is opened from. The same pages, without the app bar,
// are registered as pages (AppContext::createPage) for the smart devices workspace to host.

namespace veltro {
class AppContext;
}

namespace veltro::devices {

void installDevicesScreens(AppContext &context);

}  // namespace veltro::devices
