#pragma once
// Build settings of the client (cmake/VeltroSettings.cmake), with overrides for tests and, in
// development builds only, for the local development service.

#include <QString>

namespace veltro {

class BuildConfig {
 public:
  // The service API base, e.g. "https://<host>/service_app_3/api" (no trailing "/").
  [[nodiscard]] static QString apiBase();
  // The AI API base (a second host, no path prefix).
  [[nodiscard]] static QString aiBase();
  // The web host of the release feeds and the download page.
  [[nodiscard]] static QString webHost();
  // The map service's script interface ("https://<host>/api?v=4.0"); the map page accepts a script
  // address only on its host and path.
  [[nodiscard]] static QString mapScriptEndpoint();
  [[nodiscard]] static QString appVersion();   // "4.2.5"
  [[nodiscard]] static QString appBuild();     // "8250"
  [[nodiscard]] static QString edition();      // "enterprise"
  [[nodiscard]] static QString clientKind();   // the X-VEltro-Client token
  [[nodiscard]] static bool isDevelopmentBuild();

  // Points the three addresses at another origin (tests and the development service):
  // apiBase = origin + "/service_app_3/api", aiBase = origin + "/ai", webHost = origin + "/web".
  static void overrideOrigin(const QString &origin);
  static void overrideApiBase(const QString &value);
  static void overrideAiBase(const QString &value);
  static void overrideWebHost(const QString &value);
  static void overrideMapScriptEndpoint(const QString &value);
  static void clearOverrides();

  // Development builds read VELTRO_DEV_SERVICE_ORIGIN and VELTRO_DEV_MAP_SCRIPT_ENDPOINT (the
  // development service's stand-in map script) once at start, and the stand-in's published address
  // and certificate pin ("veltro_dev_service/map-script.json" in the user's data folder), which the
  // web engine is told to trust; release builds never do.
  static void applyDevelopmentEnvironment();
};

}  // namespace veltro
