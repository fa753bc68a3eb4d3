#pragma once
// The project timeline: every project of the enterprise on one dated line, each at the date of its
// most telling procedure event, in the section "项目手续时间轴". It holds no state; its owner builds
// a new one when the projects change. Element keys: "project-timeline" (the section),
// "project-timeline-empty", and the timeline's own event views.

#include "foundation/json/json.h"
#include "widgets/business/enterprise_business_ui.h"

#include <QList>
#include <QWidget>
#include <functional>

namespace veltro::projects {

using ProjectTap = std::function<void(const Json &project)>;

// The timeline's events, in the order the view hands them on (undated projects last).
[[nodiscard]] QList<business::EnterpriseTimelineEvent> projectTimelineEvents(const QList<Json> &projects,
                                                                           const ProjectTap &onProject);

class EnterpriseProjectTimeline : public QWidget {
  Q_OBJECT

 public:
  EnterpriseProjectTimeline(const QList<Json> &projects, ProjectTap onProject, QWidget *parent = nullptr);

  [[nodiscard]] business::EnterpriseTimeline *timeline() const { return m_timeline; }

 private:
  business::EnterpriseTimeline *m_timeline = nullptr;
};

}  // namespace veltro::projects
