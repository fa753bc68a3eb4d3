/*
 * Turns project records into timeline events and shows them in a titled section, or shows a label
 * when there are no projects. Each project gets a sort text from its key event or, failing that,
 * its filing date. The sorted entries keep their original index, through which the event texts and
 * tap actions find the record again.
 */
#include "widgets/projects/project_timeline.h"

#include "models/projects/project_rows.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace veltro::projects {

QList<business::EnterpriseTimelineEvent> projectTimelineEvents(const QList<Json> &projects, const ProjectTap &onProject) {
  struct Placed {
    QString sortText;
    int index;
    std::optional<Json> key;
  };
  QList<Placed> placed;
  placed.reserve(projects.size());
  for (int i = 0; i < projects.size(); ++i) {
    std::optional<Json> key = projectKeyEvent(projects.at(i));
    // A key event takes precedence even when its own date is empty; the filing date is read only
    // without one. Dates compare as text, so "9999" lands after year-first dates such as
    // "2024-03-01".
    QString date = key ? textAt(*key, "occurredAt") : textAt(projects.at(i), "filingAt");
    placed.append({date.isEmpty() ? QStringLiteral("9999") : date, i, std::move(key)});
  }
  // Stable, so projects with equal dates, and the undated ones, keep their input order.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) { return a.sortText < b.sortText; });

  // One shared copy of the records for the tap actions.
  const auto shared = onProject ? std::make_shared<const QList<Json>>(projects) : nullptr;
  QList<business::EnterpriseTimelineEvent> events;
  events.reserve(placed.size());
  for (const Placed &entry : placed) {
    const Json &project = projects.at(entry.index);
    business::EnterpriseTimelineEvent event;
    event.name = textAt(project, "name");
    // The filing date is read again because "9999" could also be the record's own text; only a
    // project with neither key event nor filing date gets an empty Json.
    event.date = entry.sortText == u"9999" && !entry.key && textAt(project, "filingAt").isEmpty() ? Json() : json::str(entry.sortText);
    if (entry.key) {
      const QString title = textAt(*entry.key, "title");
      event.displayDate = textAt(*entry.key, "occurredAt") + QStringLiteral(" · ") + (title.isEmpty() ? QStringLiteral("手续事件") : title);
    } else {
      const QString filing = textAt(project, "filingAt");
      event.displayDate = filing.isEmpty() ? QStringLiteral("日期未记录") : filing;
    }
    const Json *all = json::find(project, "procedureEvents");
    const qsizetype count = all != nullptr && all->is_array() ? qsizetype(all->size()) : 0;
    event.description = QString::number(count) + QStringLiteral(" 项手续事件");
    // The index is the position in the input, not in the sorted list: with dates 2024, none, 2023
    // the first event carries index 2. The lambda shares ownership of the copy, so a tap still
    // works after the caller's list is gone.
    if (onProject) event.onTap = [onProject, shared, index = entry.index] { onProject(shared->at(index)); };
    events.append(std::move(event));
  }
  return events;
}

EnterpriseProjectTimeline::EnterpriseProjectTimeline(const QList<Json> &projects, ProjectTap onProject, QWidget *parent)
    : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QWidget *content = nullptr;
  // With no projects m_timeline stays null, and so does what timeline() returns.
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
