#include "host_channels.h"

#include "host/instance_activation.h"
#include "host/system_services.h"
#include "host/window_services.h"
#include "host_log.h"
#include "import_drop_target.h"
#include "member_native_proof_host.h"
#include "native_app_update_host.h"
#include "secure_read_once_guard.h"
#include "startup_guard.h"
#include "veltro_host_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace veltro::host {

namespace ph = platform::host;

HostChannelSettings defaultHostChannelSettings() {
  HostChannelSettings settings;
  const QString folder = QCoreApplication::applicationDirPath();
  settings.helperProgram = QDir(folder).filePath(QStringLiteral(VELTRO_HOST_HELPER_NAME));
  settings.hostProgram = QCoreApplication::applicationFilePath();
  settings.hostProcessId = QCoreApplication::applicationPid();
  settings.memberProofKey = QStringLiteral(VELTRO_HOST_MEMBER_PROOF_KEY);
  return settings;
}

void installHostChannels(QWidget *rootWindow, const std::shared_ptr<platform::BinaryMessenger> &messenger,
                         const std::shared_ptr<platform::BinaryMessenger> &toApplication,
                         const HostChannelSettings &settings) {
  new NativeAppUpdateHost(rootWindow, messenger, {settings.helperProgram, settings.hostProgram, settings.hostProcessId});
  new SecureReadOnceGuard(rootWindow, messenger, toApplication, ph::WindowServices::forWindow(rootWindow));
  new MemberNativeProofHost(messenger, settings.memberProofKey, settings.nowSeconds, rootWindow);
  // The application's view is the root window itself.
  new ImportDropTarget(rootWindow, messenger, toApplication, rootWindow);

  if (settings.listenForActivation) {
    auto *activation = new ph::InstanceActivationServer(rootWindow);
    if (!activation->listen(QString::fromUtf8(ph::kRunningMutex.data(), qsizetype(ph::kRunningMutex.size()))))
      qCWarning(lcHost) << "a second start cannot reach this instance";
    QObject::connect(activation, &ph::InstanceActivationServer::activationRequested, rootWindow,
                     [rootWindow] { bringWindowToFront(rootWindow); });
  }
}

}  // namespace veltro::host
