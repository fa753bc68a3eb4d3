#pragma once
// Entry point of the application module, called by the host program with its arguments, and the
// little the host and the application share besides the native channels themselves.

#include <functional>
#include <memory>

class QWidget;

namespace veltro::platform {
class BinaryMessenger;
}

namespace veltro {

// Called once the root window exists, before it is shown: the host installs the answers of its
// native channels there.
using HostSetup = std::function<void(QWidget *rootWindow)>;

// Runs the application until its window closes; answers the process exit code.
int runApplication(int &argc, char **argv, const HostSetup &hostSetup = {});

// Calls from the application to the host go over BinaryMessenger::instance(), where the host's
// handlers live. A channel that is also used the other way ("veltro/window_chrome", whose host
// calls "maximized") cannot have both sides' handlers on that one messenger, so calls from the
// host to the application go over a pair: the host sends on hostToApplicationMessenger(), and the
// application's handlers sit on its peer, applicationCallbackMessenger().
[[nodiscard]] std::shared_ptr<platform::BinaryMessenger> hostToApplicationMessenger();
[[nodiscard]] std::shared_ptr<platform::BinaryMessenger> applicationCallbackMessenger();

}  // namespace veltro
