#pragma once
// The replies of the site plan endpoint: a page of site plans, one site plan (a scene of the smart
// scene format with its revision, its recognised labels and what the recognition could not place),
// and the state of one recognition request. Present values of the wrong type fail the reading
// (api::ApiTypeError); absent ones take their defaults.

#include "foundation/json/json.h"
#include "devices/models/smart_scene_map.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::inspection {

struct InspectionLayoutDocument {
  std::optional<qint64> taskId;
  std::optional<QString> requestId;
  bool existingScene = false;
  bool editable = true;
  bool hasBackground = false;
  devices::SmartSceneMap scene;
  qint64 revision = 0;
  // The archive file the plan was recognised from ("fileId", "originalName"), when there is one.
  std::optional<Json> source;
  // Each {"areaId", "kind", "text"}; an "areaId" of null belongs to no area yet.
  QList<Json> labels;
  QStringList unresolved;

  [[nodiscard]] static InspectionLayoutDocument fromJson(const Json &map);
};

struct InspectionLayoutPage {
  QList<InspectionLayoutDocument> items;
  bool hasMore = false;
  std::optional<qint64> nextTaskId;

  [[nodiscard]] static InspectionLayoutPage fromJson(const Json &map);
};

struct InspectionLayoutStatus {
  qint64 taskId = 0;
  QString requestId;
  QString state;
  QString stage;
  std::optional<InspectionLayoutDocument> result;
  QString errorKey;
  QString message;

  [[nodiscard]] bool completed() const { return state == u"completed"; }
  [[nodiscard]] bool failed() const { return state == u"failed"; }
  // Neither completed nor failed: the recognition still runs.
  [[nodiscard]] bool running() const { return !completed() && !failed(); }

  [[nodiscard]] static InspectionLayoutStatus fromJson(const Json &map);
};

}  // namespace veltro::inspection
