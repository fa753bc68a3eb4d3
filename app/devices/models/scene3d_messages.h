#pragma once
// The messages between a 3D view and its page. The page sees only a whitelisted copy of the layout:
// texts, numbers and bools under known keys (a layout text reaches the page as data, never as markup,
// and nothing else of the stored document leaves the application). Messages from the page are
// outside text: scene3dMessage keeps only a map of the view's own channel.

#include "foundation/json/json.h"

#include <QString>
#include <optional>

namespace veltro::devices {

// The layout as the renderer sees it: "areas", "points" and "connections" always present.
[[nodiscard]] Json scene3dLayout(const Json &layout);
// The scene map's rule for its 2D canvas, for its 3D view too: an area without a numeric width and
// height is left out, with the connections ending on it. The layout comes back as it was when every
// area has a size.
[[nodiscard]] Json scene3dWithoutUnsizedAreas(Json layout);
// {"kind": "area" | "point", "id"} for an id of the layout's areas (looked at first) or points; none else.
[[nodiscard]] std::optional<Json> scene3dSelection(const Json &layout, const std::optional<QString> &id);
// Null, or a map whose text "id" names an object of the layout of exactly that "kind".
[[nodiscard]] bool validScene3dSelection(const Json &layout, const Json &selection);
// A text is read as JSON, a map taken as it is; the result only when it is a map of `channel`.
[[nodiscard]] std::optional<Json> scene3dMessage(const Json &raw, const QString &channel);

struct Scene3dStateInput {
  Json layout = Json::object();
  std::optional<QString> selectedId;
  bool active = false;
  bool interactive = false;
  bool interior = true;
  qint64 resetRevision = 0;
};

// {"channel", "type": "state", "layout", "selection", "active", "interactive", "interior", "resetRevision"}.
[[nodiscard]] Json scene3dState(const QString &channel, const Scene3dStateInput &input);
[[nodiscard]] Json scene3dDisposeMessage(const QString &channel);
// "window.scene3dReceive(" + the JSON text + ");".
[[nodiscard]] QString scene3dScript(const Json &message);
// scene3dScript(scene3dState(channel, input)), written straight from the layout without the copy:
// a state goes to the page on every rebuild of its owner, and layouts run to thousands of objects.
[[nodiscard]] QString scene3dStateScript(const QString &channel, const Scene3dStateInput &input);

}  // namespace veltro::devices
