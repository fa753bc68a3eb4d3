// corvalane: the host program. It keeps to one running instance, starts the application module with its
// arguments and answers the application's native channels.
#include "app_entry.h"
#include "host_channels.h"
#include "startup_guard.h"
#include "window_chrome_host.h"

#include "channels/method_channel.h"

#include <QCoreApplication>
#include <QWidget>

int main(int argc, char **argv) {
  veltro::host::StartupGuard guard;
  switch (guard.decide()) {
    case veltro::host::StartupGuard::Decision::InstallerActive:
      return 0;
    case veltro::host::StartupGuard::Decision::AlreadyRunning: {
      QCoreApplication app(argc, argv);
      veltro::host::activateRunningInstance();
      return 0;
    }
    case veltro::host::StartupGuard::Decision::Run:
      break;
  }

  // The host answers on the process-wide messenger and calls the application on its own one.
  const auto hostSetup = [](QWidget *rootWindow) {
    veltro::host::installWindowChromeHost(rootWindow);
    veltro::host::installHostChannels(rootWindow, veltro::platform::BinaryMessenger::instancePtr(),
                                      veltro::platform::hostToApplicationMessenger(), veltro::host::defaultHostChannelSettings());
  };
  return veltro::runApplication(argc, argv, hostSetup);
}
