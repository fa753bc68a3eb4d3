#pragma once
// The application lifecycle as the member services follow it (the composition root maps the
// window's state onto it): on the desktop resumed is the window shown, active or behind another
// program's; hidden (minimised or hidden) and detached are the background.

namespace veltro::members {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

}  // namespace veltro::members
