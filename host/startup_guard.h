#pragma once
// The start-up rules of the host: no start while the installer or the update helper runs, and one
// running instance, whose window a second start brings to the front.

#include "host/system_services.h"

class QWidget;

namespace veltro::host {

class StartupGuard {
 public:
  enum class Decision {
    Run,               // this is the running instance now
    InstallerActive,   // the installer's or the update helper's mutex exists: exit 0
    AlreadyRunning,    // another instance runs: bring its window to the front, exit 0
  };

  // Checks "Global\VELTRO.enterprise.Install" and "...Setup", then creates "...Running" and holds it
  // for the guard's lifetime. When the running mutex cannot be created at all, the program runs
  // without it rather than not at all.
  [[nodiscard]] Decision decide();
  [[nodiscard]] bool holdsRunningMutex() const { return m_running.held(); }

 private:
  platform::host::NamedMutex m_running;
};

// Asks the instance that already runs to restore its window and bring it to the front.
bool activateRunningInstance();

// Restores a minimised window and brings it to the front.
void bringWindowToFront(QWidget *window);

}  // namespace veltro::host
