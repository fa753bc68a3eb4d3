/*
 * Computes canvas sizes, scales, rectangles and colours for a scene from plain numbers and JSON
 * members, keeping no state between calls. sceneFitScale relies on sceneCanvasHeight, so height
 * limit and scale agree. Bad sizes lead to a fallback value instead of reaching a division.
 */
#include "devices/models/smart_scene_geometry.h"

#include "devices/models/smart_json.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace veltro::devices {

namespace {

double finiteOr(std::optional<double> value, double fallback) {
  return value && std::isfinite(*value) ? *value : fallback;
}

// Converts one sRGB channel from 0–255 to linear light from 0 to 1, the form that the luminance
// weights in sceneAreaNameColor expect.
double channel(int value) {
  const double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double sceneCanvasHeight(double width, double sceneWidth, double sceneHeight) {
  const double cap = width >= 900 ? 800 : 420;
  // Writing the test as !(x > 0) also catches NaN, for which every ordered comparison is false.
  if (!(sceneWidth > 0) || !std::isfinite(sceneHeight) || !std::isfinite(width)) return cap;
  return std::max(0.0, std::min(cap, width * sceneHeight / sceneWidth));
}

double sceneFitScale(double width, double sceneWidth, double sceneHeight) {
  if (!(sceneWidth > 0) || !(sceneHeight > 0) || !(width > 0)) return 1;
  // The tighter side wins. An 800×1600 scene in a 1000 px region gets a canvas height of 800, so
  // the choice is between 1.25 and 0.5, and 0.5 is used.
  const double scale = std::min(width / sceneWidth, sceneCanvasHeight(width, sceneWidth, sceneHeight) / sceneHeight);
  return std::isfinite(scale) && scale > 0 ? scale : 1;
}

QRectF scenePointBounds(const SmartSceneMap &scene, const Json &point) {
  return QRectF(finiteOr(smartNumber(smartFind(point, "x")), 0), finiteOr(smartNumber(smartFind(point, "y")), 0),
                scene.pointWidth(point), scene.pointHeight(point));
}

std::optional<QRectF> sceneAreaBounds(const Json &area) {
  const std::optional<double> width = smartNumber(smartFind(area, "width"));
  const std::optional<double> height = smartNumber(smartFind(area, "height"));
  if (!width || !height || !std::isfinite(*width) || !std::isfinite(*height)) return std::nullopt;
  return QRectF(finiteOr(smartNumber(smartFind(area, "x")), 0), finiteOr(smartNumber(smartFind(area, "y")), 0), *width, *height);
}

QRectF sceneHitBounds(const QRectF &bounds, double zoom, double sceneWidth, double sceneHeight) {
  // 48 screen pixels are 48 / zoom scene units: at zoom 0.5 a 20×20 rectangle grows to 96×96.
  const double m = zoom > 0 && std::isfinite(zoom) ? 48.0 / zoom : 48.0;
  const double w = std::max(bounds.width(), m);
  const double h = std::max(bounds.height(), m);
  const QPointF centre = bounds.center();
  // The inner max keeps the upper limit from dropping below 0, which std::clamp requires. In a
  // scene narrower than the target, the target starts at 0 and reaches past the edge.
  const double left = std::clamp(centre.x() - w / 2, 0.0, std::max(0.0, sceneWidth - w));
  const double top = std::clamp(centre.y() - h / 2, 0.0, std::max(0.0, sceneHeight - h));
  return QRectF(left, top, w, h);
}

quint32 sceneAreaColor(const Json &area, quint32 fallback) {
  static const QRegularExpression kHex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
  const QString text = smartTextOr(area, "color");
  if (!kHex.match(text).hasMatch()) return fallback;
  return 0xFF000000u | text.mid(1).toUInt(nullptr, 16);
}

quint32 sceneAreaNameColor(quint32 fill) {
  const double l = 0.2126 * channel(int((fill >> 16) & 0xFF)) + 0.7152 * channel(int((fill >> 8) & 0xFF)) +
                   0.0722 * channel(int(fill & 0xFF));
  // The threshold equals a luminance of about 0.337. White gives 1.1025 and gets dark text; the
  // grey 0x808080 gives about 0.07 and gets white. The alpha byte plays no part.
  return (l + 0.05) * (l + 0.05) > 0.15 ? 0xFF18202Au : 0xFFFFFFFFu;
}

}  // namespace veltro::devices
