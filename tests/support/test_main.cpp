/*
 * Gives a test process its own platform, names, folders and stores, and drains its event loop on
 * request. prepareEnvironment() has to run before the QApplication is constructed and
 * prepareApplication() after it. The latter records the paths this process may create, and
 * removeOwnFiles() deletes them when the application object goes.
 */
#include "test_main.h"

#include "credentials/credential_store.h"
#include "foundation/config/build_config.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

namespace veltro::test {

void prepareEnvironment() {
  // Qt reads this when the application is constructed; a platform already set in the environment
  // is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
}

namespace {
QStringList &ownFiles() {
  static QStringList paths;
  return paths;
}

void removeOwnFiles() {
  for (const QString &path : std::as_const(ownFiles())) {
    if (QFileInfo(path).isDir()) {
      QDir(path).removeRecursively();
    } else {
      QFile::remove(path);
    }
  }
}
}  // namespace

void prepareApplication() {
  // One application name per process: ctest runs test programs side by side, and a shared settings
  // file or data folder would let one program see another's preferences.
  QCoreApplication::setOrganizationName(QStringLiteral("VELTRO-test"));
  QCoreApplication::setApplicationName(
      QStringLiteral("veltro-enterprise-test-%1").arg(QCoreApplication::applicationPid()));
  QStandardPaths::setTestModeEnabled(true);
  QSettings().clear();
  // Taken after the names are set, because these paths are built from them.
  ownFiles() = {QSettings().fileName(),
                QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
                QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                QStandardPaths::writableLocation(QStandardPaths::CacheLocation)};
  qAddPostRoutine(removeOwnFiles);
  veltro::platform::CredentialStore::setInstance(std::make_shared<veltro::platform::MemoryCredentialStore>());
  veltro::BuildConfig::clearOverrides();
}

void settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
  QElapsedTimer total;
  total.start();
  QElapsedTimer idle;
  idle.start();
  while (total.elapsed() < limit.count()) {
    // Sent by hand, since processEvents() called outside exec() can leave deferred deletes
    // pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (dispatcher && dispatcher->processEvents(QEventLoop::AllEvents)) {
      // Any event restarts the quiet time, so with the defaults a timer firing every 10 ms keeps
      // this going until the 2 s limit.
      idle.restart();
      continue;
    }
    if (idle.elapsed() >= quiet.count()) return;
    // A moment for loopback sockets and helper threads to deliver what they have.
    QThread::msleep(1);
  }
}

}  // namespace veltro::test
