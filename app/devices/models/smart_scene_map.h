#pragma once
// A scene of the scene endpoint and the layout document it carries. The accessors read the document
// leniently on every call: a malformed member falls back to its default, nothing fails.

#include "foundation/json/json.h"

#include <QString>

namespace veltro::devices {

struct SmartSceneMap {
  QString sceneId;
  QString name;
  QString organizationId;
  Json layout = Json::object();

  // From a scene object of the list, of a runtime reply or of an enterprise layout document.
  [[nodiscard]] static SmartSceneMap fromJson(const Json &scene);

  [[nodiscard]] int version() const;
  [[nodiscard]] double width() const;
  [[nodiscard]] double height() const;
  [[nodiscard]] Json points() const;
  // Version 2 only; empty otherwise.
  [[nodiscard]] Json areas() const;
  // Version 2 only: the connections whose two ends name a known area or point id.
  [[nodiscard]] Json connections() const;
  [[nodiscard]] double pointWidth(const Json &point) const;
  [[nodiscard]] double pointHeight(const Json &point) const;
  // Every parent before its children, siblings in document order, each id once.
  [[nodiscard]] Json orderedAreas() const;
};

}  // namespace veltro::devices
