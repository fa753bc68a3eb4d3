#pragma once
// Everything the host installs on its window before it is shown: the answers of its native channels
// (except the window chrome, see window_chrome_host.h) and the listener for a second start.

#include "channels/method_channel.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace veltro::host {

struct HostChannelSettings {
  QString helperProgram;   // absolute path of the update helper
  QString hostProgram;     // absolute path of this program
  qint64 hostProcessId = 0;
  QString memberProofKey;  // 64 lower-case hexadecimal characters; never logged
  std::function<qint64()> nowSeconds;  // empty: the system clock
  bool listenForActivation = true;
};

// The settings of this run of the host program: the helper beside the executable, the process id,
// the proof key of the build settings.
[[nodiscard]] HostChannelSettings defaultHostChannelSettings();

// Creates the channel answers as children of `rootWindow`: they live and die with it. They answer on
// `messenger` and call the application on `toApplication`.
void installHostChannels(QWidget *rootWindow, const std::shared_ptr<platform::BinaryMessenger> &messenger,
                         const std::shared_ptr<platform::BinaryMessenger> &toApplication,
                         const HostChannelSettings &settings);

}  // namespace veltro::host
