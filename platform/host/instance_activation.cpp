/*
 * Lets a second start reach the running instance over a local socket whose name both sides derive
 * from the mutex name. The server waits on each connection for one fixed request, answers it and
 * emits a signal. The client blocks until the answer is there or its time is used up. Both sides
 * compare whole messages, so other text neither activates nor confirms anything.
 */
#include "instance_activation.h"

#include "system_services.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace veltro::platform::host {

namespace {
constexpr QByteArrayView kRequest = "activate\n";
constexpr QByteArrayView kAnswer = "ok\n";
constexpr int kConnectionLifetimeMs = 2000;
}  // namespace

QString activationSocketPath(QStringView mutexName) {
  std::string name = lockFileName(mutexName.toUtf8().toStdString());
  if (name.empty()) return {};
  // A non-empty result of lockFileName() ends in ".lock", so the cut cannot underflow: "App.lock"
  // becomes "App" and then "App.activate".
  name.resize(name.size() - std::string_view(".lock").size());
#if defined(Q_OS_WIN)
  // A pipe name, which may not hold a folder; the server admits only this user.
  return QString::fromStdString(name + ".activate");
#else
  const auto folder = lockDirectory();
  if (!folder) return {};
  return QString::fromStdString(pathToUtf8(*folder / (name + ".activate")));
#endif
}

InstanceActivationServer::InstanceActivationServer(QObject *parent) : QObject(parent) {}

InstanceActivationServer::~InstanceActivationServer() = default;

bool InstanceActivationServer::listen(QStringView mutexName) {
  const QString path = activationSocketPath(mutexName);
  if (path.isEmpty()) return false;
  delete m_server;
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(path);
  if (!m_server->listen(path)) return false;
  connect(m_server, &QLocalServer::newConnection, this, &InstanceActivationServer::acceptConnections);
  return true;
}

void InstanceActivationServer::acceptConnections() {
  while (QLocalSocket *socket = m_server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that says nothing useful is dropped soon.
    QTimer::singleShot(kConnectionLifetimeMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // The request may arrive in pieces; a short one stays buffered until a later readyRead
      // completes its 9 bytes.
      if (socket->bytesAvailable() < kRequest.size()) return;
      const QByteArray request = socket->read(kRequest.size());
      if (request == kRequest) {
        socket->write(kAnswer.data(), kAnswer.size());
        // Sends the answer before the signal's handlers run, as the client waits for a limited
        // time.
        socket->flush();
        Q_EMIT activationRequested();
      }
      socket->disconnectFromServer();
    });
  }
}

bool requestActivation(QStringView mutexName, int timeoutMs) {
  const QString path = activationSocketPath(mutexName);
  if (path.isEmpty()) return false;
  QElapsedTimer clock;
  clock.start();
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kRequest.data(), kRequest.size());
  // timeoutMs bounds the whole exchange: after 300 of 2000 ms, 1700 are left. The minimum of 1
  // matters because -1 would wait without limit.
  if (!socket.waitForBytesWritten(qMax(1, timeoutMs - int(clock.elapsed())))) return false;
  QByteArray answer;
  while (answer.size() < kAnswer.size()) {
    const int left = timeoutMs - int(clock.elapsed());
    if (left <= 0 || !socket.waitForReadyRead(left)) break;
    answer += socket.read(kAnswer.size() - answer.size());
  }
  return answer == kAnswer;
}

}  // namespace veltro::platform::host
