/*
 * Answers configuration reads with a runtime override where one is set, and with a compiled-in
 * value otherwise. The overrides sit in one process-wide struct without a lock, so they must be
 * set before other threads read them. Version, build, edition and client kind come from the build
 * alone. In a development build, applyDevelopmentEnvironment() fills the overrides from
 * environment variables and a published file.
 */
#include "foundation/config/build_config.h"

#include "veltro_build_config.h"
#include "foundation/config/published_map_script.h"

#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <QtGlobal>
#include <optional>

namespace veltro {
namespace {

struct Overrides {
  QString apiBase;
  QString aiBase;
  QString webHost;
  QString mapScriptEndpoint;
};

Overrides &overrides() {
  static Overrides value;
  return value;
}

// An empty override counts as unset, so setting an empty string brings back the built-in value.
QString pick(const QString &overridden, const char *builtIn) {
  return overridden.isEmpty() ? QString::fromUtf8(builtIn) : overridden;
}

// Lets callers append a path that starts with a slash without doubling it: " host// " becomes
// "host", and adding "/ai" gives "host/ai".
QString withoutTrailingSlash(QString value) {
  value = value.trimmed();
  while (value.endsWith(u'/')) value.chop(1);
  return value;
}

}  // namespace

QString BuildConfig::apiBase() { return pick(overrides().apiBase, VELTRO_CFG_API_BASE); }
QString BuildConfig::aiBase() { return pick(overrides().aiBase, VELTRO_CFG_AI_BASE); }
QString BuildConfig::webHost() { return pick(overrides().webHost, VELTRO_CFG_WEB_HOST); }
QString BuildConfig::mapScriptEndpoint() { return pick(overrides().mapScriptEndpoint, VELTRO_CFG_MAP_SCRIPT_ENDPOINT); }
QString BuildConfig::appVersion() { return QStringLiteral(VELTRO_CFG_APP_VERSION); }
QString BuildConfig::appBuild() { return QStringLiteral(VELTRO_CFG_APP_BUILD); }
QString BuildConfig::edition() { return QStringLiteral(VELTRO_CFG_EDITION); }
QString BuildConfig::clientKind() { return QStringLiteral(VELTRO_CFG_CLIENT_KIND); }
bool BuildConfig::isDevelopmentBuild() { return VELTRO_DEVELOPMENT_BUILD != 0; }

// Replaces three addresses together and leaves the map script endpoint as it was; that one has its
// own setter.
void BuildConfig::overrideOrigin(const QString &origin) {
  const QString base = withoutTrailingSlash(origin);
  overrides().apiBase = base + QStringLiteral("/service_app_3/api");
  overrides().aiBase = base + QStringLiteral("/ai");
  overrides().webHost = base + QStringLiteral("/web");
}

void BuildConfig::overrideApiBase(const QString &value) { overrides().apiBase = value; }
void BuildConfig::overrideAiBase(const QString &value) { overrides().aiBase = value; }
void BuildConfig::overrideWebHost(const QString &value) { overrides().webHost = value; }
void BuildConfig::overrideMapScriptEndpoint(const QString &value) { overrides().mapScriptEndpoint = value; }
void BuildConfig::clearOverrides() { overrides() = {}; }

namespace {

std::optional<PublishedMapScript> publishedMapScript() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  QFile file(folder + QStringLiteral("/veltro_dev_service/map-script.json"));
  // The size is checked before readAll(), so a file over 4096 bytes is not loaded. A missing
  // folder or file also gives nullopt, which the caller takes as nothing published.
  if (folder.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > 4096) return std::nullopt;
  return readPublishedMapScript(file.readAll());
}

}  // namespace

void BuildConfig::applyDevelopmentEnvironment() {
  // Other builds leave here, before the variables or the published file are read.
  if (!isDevelopmentBuild()) return;
  const QString origin = qEnvironmentVariable("VELTRO_DEV_SERVICE_ORIGIN").trimmed();
  if (!origin.isEmpty()) overrideOrigin(origin);
  QString mapScript = qEnvironmentVariable("VELTRO_DEV_MAP_SCRIPT_ENDPOINT").trimmed();
  // Started by hand rather than by scripts/run.sh (or after a restart of either program): the
  // stand-in's own published address and pin, so that its certificate is trusted as the run's would be.
  if (const std::optional<PublishedMapScript> published = publishedMapScript();
      published && (mapScript.isEmpty() || QUrl(mapScript).host() == QUrl(published->endpoint).host())) {
    // An endpoint from the environment wins over the published one. In that case the pin is used
    // only if both name the same host; the port is not compared.
    if (mapScript.isEmpty()) mapScript = published->endpoint;
    // Qt WebEngine reads this variable when it starts, so this must run before the engine is
    // initialised.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withTrustedCertificatePin(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), published->pin));
  }
  if (!mapScript.isEmpty()) overrideMapScriptEndpoint(mapScript);
}

}  // namespace veltro
