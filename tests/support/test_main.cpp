#include "test_main.h"

#include "credentials/credential_store.h"
#include "foundation/config/build_config.h"

#include <QSettings>
#include <QStandardPaths>

namespace veltro::test {

void prepareEnvironment() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
}

void prepareApplication() {
  QCoreApplication::setOrganizationName(QStringLiteral("VELTRO-test"));
  QCoreApplication::setApplicationName(QStringLiteral("veltro-enterprise-test"));
  QStandardPaths::setTestModeEnabled(true);
  QSettings().clear();
  veltro::platform::CredentialStore::setInstance(std::make_shared<veltro::platform::MemoryCredentialStore>());
  veltro::BuildConfig::clearOverrides();
}

}  // namespace veltro::test
