#include "startup_guard.h"

#include "host/instance_activation.h"
#include "host_log.h"

#include <QWidget>

namespace veltro::host {

namespace ph = platform::host;

StartupGuard::Decision StartupGuard::decide() {
  if (ph::NamedMutex::exists(ph::kInstallMutex) || ph::NamedMutex::exists(ph::kSetupMutex))
    return Decision::InstallerActive;
  ph::NamedMutex::Outcome outcome;
  int error = 0;
  m_running = ph::NamedMutex::create(ph::kRunningMutex, outcome, &error);
  switch (outcome) {
    case ph::NamedMutex::Outcome::Created:
      return Decision::Run;
    case ph::NamedMutex::Outcome::AlreadyExists:
      return Decision::AlreadyRunning;
    case ph::NamedMutex::Outcome::Failed:
      qCWarning(lcHost) << "running mutex unavailable, error" << error;
      return Decision::Run;
  }
  return Decision::Run;
}

bool activateRunningInstance() {
  return ph::requestActivation(QString::fromUtf8(ph::kRunningMutex.data(), qsizetype(ph::kRunningMutex.size())));
}

void bringWindowToFront(QWidget *window) {
  if (!window) return;
  if (window->isMinimized()) window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  if (!window->isVisible()) window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace veltro::host
