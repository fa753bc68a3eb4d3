// The web engine module's entry: loaded by web_engine.cpp on the first web view.

#include "engine_call_page.h"
#include "engine_formula_page.h"
#include "engine_web_surface.h"
#include "web_engine.h"
#include "web_page_rules.h"
#include "web_profiles.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineUrlScheme>

#if defined(_WIN32)
#define VELTRO_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define VELTRO_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace veltro::platform {
namespace {

class EngineModule final : public WebEngineModule {
 public:
  WebSurface *createSurface(const WebSurfaceSettings &settings, QWidget *parent) override {
    return EngineWebSurface::create(settings, parent);
  }
  WebFormulaPageEngine *createFormulaPage(QObject *parent) override { return new EngineFormulaPage(parent); }
  WebCallPageEngine *createCallPage(QObject *parent) override { return new EngineCallPage(parent); }
  int liveProfileCount() const override { return WebProfiles::liveCount(); }
};

void registerScheme(const char *name) {
  QWebEngineUrlScheme scheme(name);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace
}  // namespace veltro::platform

VELTRO_MODULE_EXPORT veltro::platform::WebEngineModule *veltro_webengine_module() {
  using namespace veltro::platform;
  static EngineModule module;
  static bool prepared = false;
  if (!prepared) {
    prepared = true;
    // The engine's views draw through Qt Quick on OpenGL; the engine chooses that itself only when
    // it starts before the application object.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Before the first profile starts the engine. The document scheme is secure, so that a report
    // may show https images of an allowed host without mixed-content rules; the formula and call
    // pages need a secure origin (capture and the peer connection are only offered to one).
    registerScheme(kWebDocumentScheme);
    registerScheme(kWebFormulaScheme);
    registerScheme(kWebCallScheme);
  }
  return &module;
}
