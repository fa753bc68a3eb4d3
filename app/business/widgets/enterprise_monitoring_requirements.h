#pragma once
// The editor of a monitoring plan's requirements ("应测事项") over a requirements model the caller
// owns: a block per requirement (heading, object, metrics, period start, count, due date) that
// follows its row through adds and removes, so typed text stays with its requirement. A keystroke
// changes that row only. It checks nothing; the caller does when it saves.
//
// Element keys: "monitoring-requirements", "monitoring-requirements-add"; per block
// "monitoring-requirement-<id>", its close button "monitoring-requirement-remove-<id>", object
// "monitoring-requirement-object-<id>", fields "<id>:metrics" and "<id>:count", dates
// "<id>:periodStart" and "<id>:dueAt".

#include "foundation/json/json.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace veltro::kit {
class Button;
class ModelRowView;
}  // namespace veltro::kit

namespace veltro::business {

class EnterpriseMonitoringRequirementsModel;

class EnterpriseMonitoringRequirements : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QList<Json> objects;  // the objects that may be monitored
    QList<Json> rows;     // the rows handed to the object picker
    bool editable = true;
    std::function<bool()> isCurrent;  // after the date picker
  };

  EnterpriseMonitoringRequirements(EnterpriseMonitoringRequirementsModel *model, Options options, QWidget *parent = nullptr);

  [[nodiscard]] kit::Button *addButton() const { return m_add; }

 private:
  QPointer<EnterpriseMonitoringRequirementsModel> m_model;
  Options m_options;
  kit::Button *m_add = nullptr;
};

}  // namespace veltro::business
