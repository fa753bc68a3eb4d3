#pragma once
// What a layout view needs of a site plan: the scene, its revision (part of the embedded view's key)
// and whether the drawing is a live scene (only then are runtime facts loaded and refreshed). The
// inspection workbench hands its documents over as this, so the views do not depend on it.

#include "devices/models/smart_scene_map.h"

namespace veltro::devices {

struct EnterpriseLayoutDocument {
  SmartSceneMap scene;
  qint64 revision = 0;
  bool existingScene = false;
};

} // namespace veltro::devices
