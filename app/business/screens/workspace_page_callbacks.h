#pragma once
// The enterprise workspace's own callbacks for the pages it opens by route (the record entry page,
// the case list and the runtime board): evidence capture, the automatic-record picker, the form and
// workflow template configuration, the record screens' archive evidence and a manager's site plan.
// The workspace's links hand them as the route's arguments, so these pages offer what the
// workspace's own pages offer; a page opened without them shows none of those controls.

#include "foundation/json/json.h"
#include "records/models/enterprise_evidence_capture.h"

#include <QList>
#include <QMetaType>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace veltro::business {

class FacilityRowsFeed;

struct WorkspacePageCallbacks {
  records::EnterpriseCaptureEvidence captureEvidence;
  std::function<QCoro::Task<std::optional<qint64>>()> pickAutomatic;
  std::function<QCoro::Task<QList<Json>>(Json scope)> configureRecordTemplates;
  std::function<QCoro::Task<QList<Json>>(Json scope)> configureWorkflowTemplates;
  // Archive evidence of the record screens as {"fileId", "name"} rows, and its opener.
  std::function<QCoro::Task<std::optional<QList<Json>>>()> pickRecordMaterials;
  std::function<QCoro::Task<>(Json material)> openRecordMaterial;
  // The workspace's editable site plan under a manager's runtime board (none for other users).
  std::function<QWidget *(std::shared_ptr<FacilityRowsFeed> feed)> layoutView;

  // The callbacks a route's arguments carry; none when they carry other things.
  [[nodiscard]] static WorkspacePageCallbacks of(const QVariant &arguments) {
    return arguments.canConvert<WorkspacePageCallbacks>() ? arguments.value<WorkspacePageCallbacks>() : WorkspacePageCallbacks{};
  }
};

}  // namespace veltro::business

Q_DECLARE_METATYPE(veltro::business::WorkspacePageCallbacks)
