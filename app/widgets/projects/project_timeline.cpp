#include "widgets/projects/project_timeline.h"

#include "models/projects/project_rows.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace veltro::projects {

QList<business::EnterpriseTimelineEvent> projectTimelineEvents(const QList<Json> &projects, const ProjectTap &onProject) {
  struct Placed {
    QString sortText;
    const Json *project;
  };
  QList<Placed> placed;
  placed.reserve(projects.size());
  for (const Json &project : projects) placed.append({projectDateText(project).value_or(QStringLiteral("9999")), &project});
  std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) { return a.sortText < b.sortText; });

  QList<business::EnterpriseTimelineEvent> events;
  events.reserve(placed.size());
  for (const Placed &entry : placed) {
    const Json &project = *entry.project;
    business::EnterpriseTimelineEvent event;
    event.name = textAt(project, "name");
    const std::optional<QString> date = projectDateText(project);
    event.date = date ? json::str(*date) : Json();
    if (const auto key = projectKeyEvent(project)) {
      const QString title = textAt(*key, "title");
      event.displayDate = textAt(*key, "occurredAt") + QStringLiteral(" · ") + (title.isEmpty() ? QStringLiteral("手续事件") : title);
    } else {
      const QString filing = textAt(project, "filingAt");
      event.displayDate = filing.isEmpty() ? QStringLiteral("日期未记录") : filing;
    }
    const Json *all = json::find(project, "procedureEvents");
    const qsizetype count = all != nullptr && all->is_array() ? qsizetype(all->size()) : 0;
    event.description = QString::number(count) + QStringLiteral(" 项手续事件");
    if (onProject) event.onTap = [onProject, project] { onProject(project); };
    events.append(std::move(event));
  }
  return events;
}

EnterpriseProjectTimeline::EnterpriseProjectTimeline(const QList<Json> &projects, ProjectTap onProject, QWidget *parent)
    : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QWidget *content = nullptr;
  if (projects.isEmpty()) {
    auto *empty = new QLabel(QStringLiteral("暂无项目"));
    empty->setObjectName(QStringLiteral("project-timeline-empty"));
    content = empty;
  } else {
    m_timeline = new business::EnterpriseTimeline(projectTimelineEvents(projects, onProject));
    content = m_timeline;
  }
  auto *section = new business::EnterpriseSection(QStringLiteral("项目手续时间轴"), content, std::nullopt, nullptr, this);
  section->setObjectName(QStringLiteral("project-timeline"));
  layout->addWidget(section);
}

}  // namespace veltro::projects
