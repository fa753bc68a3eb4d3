// The layout drawings' whitelist over outside bytes: a document read as a scene (its areas and
// points) and as facility fact rows, matched, annotated into the display scene and scheduled. What
// comes out keeps the kinds the drawings rely on.

#include "foundation/json/json.h"
#include "fuzz_support.h"
#include "business/models/enterprise_layout_runtime.h"
#include "devices/models/smart_json.h"
#include "devices/models/smart_scene_map.h"

using namespace veltro;
using namespace veltro::business;

namespace {

// Each key is optional: an absent one passes, a present one must have the right kind. It runs on
// the scene's own objects and again on the display scene's points and areas, so annotating must
// keep these kinds too.
void checkObject(const Json &object) {
  FUZZ_CHECK(object.is_object());
  // Identifiers and names may be text or numbers, so 12 and "12" both pass, while true or a list
  // fails.
  for (const char *key : {"id", "name", "label", "enterpriseAssetId", "objectId", "device_id", "node_id"}) {
    if (const Json *value = devices::smartFind(object, key)) FUZZ_CHECK(value->is_string() || value->is_number());
  }
  for (const char *key : {"color", "widget", "runtimeLayer"}) {
    if (const Json *value = devices::smartFind(object, key)) FUZZ_CHECK(value->is_string());
  }
  if (const Json *visual = devices::smartFind(object, "visual3d")) {
    FUZZ_CHECK(visual->is_object());
    if (const Json *model = devices::smartFind(*visual, "model")) FUZZ_CHECK(model->is_string());
    if (const Json *rotation = devices::smartFind(*visual, "rotation")) FUZZ_CHECK(rotation->is_number());
  }
}

}  // namespace

// One document serves as the scene and, through its "facts" key, as the fact rows. Without that
// key a null Json goes to smartRows and the scene is still run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::optional<Json> parsed = json::tryParse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
  if (!parsed) return 0;
  const Json &value = *parsed;
  const devices::SmartSceneMap scene = devices::SmartSceneMap::fromJson(value);
  const Json *rows = devices::smartFind(value, "facts");
  QList<Json> factRows;
  for (const Json &row : devices::smartRows(rows ? *rows : Json())) factRows.append(row);
  const EnterpriseLayoutFacts facts = EnterpriseLayoutFacts::fromRows(factRows);
  for (const Json &fact : facts.values()) {
    if (const Json *outlets = devices::smartFind(fact, "outlets")) {
      FUZZ_CHECK(outlets->is_array());
      for (const Json &outlet : *outlets) FUZZ_CHECK(outlet.is_object());
    }
    if (const Json *freshness = devices::smartFind(fact, "freshness")) FUZZ_CHECK(freshness->is_object());
  }
  // A fixed moment instead of the clock keeps a run repeatable: the same bytes give the same
  // freshness and expiry results.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1714521600, Qt::UTC);
  for (const Json &object : enterpriseLayoutObjects(scene)) {
    checkObject(object);
    (void)enterpriseLayoutAreaFact(object, facts, now);
    // Checked one way only: an outlet must be selectable with these facts, while other objects may
    // or may not be.
    if (enterpriseLayoutIsOutlet(object)) FUZZ_CHECK(enterpriseLayoutIsSelectable(object, facts));
  }
  // Sets the device layer and leaves the rest at their defaults; the points loop below relies on
  // this when it expects "device" on each point.
  EnterpriseLabelLayers layers;
  layers.device = true;
  const devices::SmartSceneMap display = enterpriseLayoutDisplayScene(scene, facts, layers, false, true, now);
  // The lookups are dereferenced directly, so the display layout has to hold "points", "areas" and
  // "connections" for any input.
  for (const Json &point : devices::smartRows(*devices::smartFind(display.layout, "points"))) {
    checkObject(point);
    FUZZ_CHECK(devices::smartTextOr(point, "runtimeLayer") == u"device");
  }
  for (const Json &area : devices::smartRows(*devices::smartFind(display.layout, "areas"))) checkObject(area);
  for (const Json &connection : *devices::smartFind(display.layout, "connections")) FUZZ_CHECK(connection.is_object());
  // No delay is a valid answer. A given one must be above zero, and the maximum itself is allowed.
  if (const std::optional<qint64> delay = enterpriseLayoutExpiryDelayMs(facts, now))
    FUZZ_CHECK(*delay > 0 && *delay <= kEnterpriseLayoutMaxExpiryMs);
  return 0;
}
