#pragma once
// The web engine (QtWebEngine) as a module of its own, veltro_webengine, loaded on first use: the
// program links no engine library, so a start that shows no web view pays for neither the engine's
// libraries nor the shared OpenGL context it wants (a software rasteriser or the GPU driver, at
// every start otherwise). The first web surface, formula page or call page loads the module; just
// before, the shared context is made and the module registers the document, formula and call
// schemes as it starts, which the engine accepts only before its first profile.
//
// A program that links the engine itself (the benchmarks comparing with a plain view) calls
// loadWebEngine() right after its application object, before it makes a profile of its own.

#include "web_surface.h"

#include <QObject>

#include <functional>

namespace veltro::platform {

class WebFormulaPageEngine;
class WebCallPageEngine;

// What the module makes. Its one exported function (kWebEngineModuleEntry) prepares the engine and
// returns the process's one maker.
class WebEngineModule {
 public:
  virtual ~WebEngineModule() = default;
  // nullptr when the settings are not usable.
  virtual WebSurface *createSurface(const WebSurfaceSettings &settings, QWidget *parent) = 0;
  virtual WebFormulaPageEngine *createFormulaPage(QObject *parent) = 0;
  virtual WebCallPageEngine *createCallPage(QObject *parent) = 0;
  // How many engine profiles are alive (per feature and identity; ended ones go with their last page).
  [[nodiscard]] virtual int liveProfileCount() const = 0;
};
using WebEngineModuleEntry = WebEngineModule *(*)();
inline constexpr char kWebEngineModuleEntry[] = "veltro_webengine_module";

// Whether the engine can run here, without loading it: the module was built beside the program,
// the engine's process binary is present (QTWEBENGINEPROCESS_PATH, the library executables folder,
// or beside the program), and VELTRO_WEBVIEW is not "off" (which forces the fallback, for trying it).
[[nodiscard]] bool webEngineAvailable();

// Whether the module is loaded already.
[[nodiscard]] bool webEngineLoaded();

// Loads the module once (a later call answers at once): the shared OpenGL context, the library, the
// schemes. nullptr where it cannot load; the reason goes to the log. The GUI thread, after the
// application object.
WebEngineModule *loadWebEngine();

// Loads the module a moment later, so that a view's "准备中" state is painted first, then calls
// `done` with whether it loaded (at once when that is known already). Nothing when `context` went.
void loadWebEngineSoon(QObject *context, std::function<void(bool loaded)> done);

// The engine's surface maker (the default of webSurfaceFactory()): loads the module on the first
// surface.
class EngineWebSurfaceFactory final : public WebSurfaceFactory {
 public:
  [[nodiscard]] bool runtimeAvailable() const override;
  [[nodiscard]] bool isReady() const override;
  void prepare(QObject *context, std::function<void()> done) override;
  WebSurface *create(const WebSurfaceSettings &settings, QWidget *parent) override;
};

}  // namespace veltro::platform
