#pragma once
// The QtWebEngine runtime of the web surfaces.
//
// prepareWebEngine() runs before the application object exists (the engine's schemes and its
// shared OpenGL context must be known by then): in app_entry.cpp and in the tests' main.

#include "web_surface.h"

namespace veltro::platform {

// Registers the document, formula and call schemes and asks for shared OpenGL contexts. Before
// QApplication; once.
void prepareWebEngine();

// Whether the engine can run here: its process binary is present (QTWEBENGINEPROCESS_PATH, the
// library executables folder, or beside the program), and VELTRO_WEBVIEW is not "off" (which forces
// the fallback, for trying it).
[[nodiscard]] bool webEngineAvailable();

// The engine's surface maker (the default of webSurfaceFactory()).
class EngineWebSurfaceFactory final : public WebSurfaceFactory {
 public:
  [[nodiscard]] bool runtimeAvailable() const override;
  WebSurface *create(const WebSurfaceSettings &settings, QWidget *parent) override;
};

}  // namespace veltro::platform
