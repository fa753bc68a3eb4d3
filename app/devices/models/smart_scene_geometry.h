#pragma once
// The geometry of the 2D scene canvas, pure: the canvas height and fit scale for a region width,
// the rectangles of points and areas in scene units, the touch targets that keep 48 screen pixels at
// any zoom, and the area colours.

#include "foundation/json/json.h"
#include "devices/models/smart_scene_map.h"

#include <QRectF>
#include <optional>

namespace veltro::devices {

// min(800 from a 900 px region, else 420; width × sceneHeight / sceneWidth).
[[nodiscard]] double sceneCanvasHeight(double width, double sceneWidth, double sceneHeight);
// The scale that fits the whole scene into the canvas of that width.
[[nodiscard]] double sceneFitScale(double width, double sceneWidth, double sceneHeight);
[[nodiscard]] QRectF scenePointBounds(const SmartSceneMap &scene, const Json &point);
// None for an area without a numeric width and height: it is left off the canvas.
[[nodiscard]] std::optional<QRectF> sceneAreaBounds(const Json &area);
// The touch target of a point's rectangle at `zoom`: at least 48 screen pixels each way, centred,
// kept inside the scene.
[[nodiscard]] QRectF sceneHitBounds(const QRectF &bounds, double zoom, double sceneWidth, double sceneHeight);
// Colours as 0xAARRGGBB. "#" and six hex digits give that opaque colour; anything else the fallback.
[[nodiscard]] quint32 sceneAreaColor(const Json &area, quint32 fallback);
// Dark text (0xFF18202A) on a light fill, white on a dark one (WCAG relative luminance).
[[nodiscard]] quint32 sceneAreaNameColor(quint32 fill);

}  // namespace veltro::devices
