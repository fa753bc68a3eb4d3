#pragma once
// Bringing the window of the instance that already runs to the front.
//
// Windows finds that window by its title. Here the running host listens on a local socket in the
// private lock folder (lockDirectory()), named after its running mutex, and a second start sends it
// one fixed request. Nothing else is read from the socket.

#include <QObject>
#include <QString>
#include <QStringView>

class QLocalServer;

namespace veltro::platform::host {

// The socket's path for a mutex name, or empty when the lock folder is unusable.
[[nodiscard]] QString activationSocketPath(QStringView mutexName);

class InstanceActivationServer : public QObject {
  Q_OBJECT
 public:
  explicit InstanceActivationServer(QObject *parent = nullptr);
  ~InstanceActivationServer() override;

  // Only while holding the mutex: a socket left behind by an ended holder is removed first.
  bool listen(QStringView mutexName);

 Q_SIGNALS:
  void activationRequested();

 private:
  void acceptConnections();

  QLocalServer *m_server = nullptr;
};

// Asks the running instance to bring its window to the front; true once it confirmed.
[[nodiscard]] bool requestActivation(QStringView mutexName, int timeoutMs = 2000);

}  // namespace veltro::platform::host
