#pragma once
// The host's answers on the native channel "veltro/window_chrome": "initialize" (the application
// draws its own title bar from now on; answers whether the window is maximized), "minimize",
// "toggleMaximize" (answers whether it is maximized afterwards), "drag" (the window follows the
// pointer as if its caption were held), "close"; anything else is not implemented. After
// "initialize" the host calls "maximized" with the current state whenever the window's size
// changes.

class QWidget;

namespace veltro::host {

void installWindowChromeHost(QWidget *rootWindow);

}  // namespace veltro::host
