#pragma once
// The application lifecycle as the member services follow it (the composition root maps the
// window's state onto it): resumed is the window shown and active.

namespace veltro::members {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

}  // namespace veltro::members
