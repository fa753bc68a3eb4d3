#pragma once
// What the configuration page hands the record rule and template panels: a copy of the
// configuration, the focus object, the object rows and the user's rights; and the page's callbacks,
// which are the only way these views reach the service.

#include "foundation/json/json.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::rules {

struct RulesPanelInputs {
  Json config = Json::object();
  std::optional<Json> focus;
  QList<Json> objects;
  bool canEdit = false;
  bool isManager = false;
  // The page writes: write entries stay disabled until it has finished.
  bool writing = false;
};

using PreviewRecord = std::function<QCoro::Task<Json>(Json templateRow, QString objectId, Json recordRule)>;
using AutomaticOptions = std::function<QCoro::Task<Json>()>;

}  // namespace veltro::rules
