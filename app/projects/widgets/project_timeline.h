#pragma once
// The project timeline: every project of the enterprise on one dated line, each at the date of its
// most telling procedure event, in the section "项目手续时间轴". It holds no state; its owner builds
// a new one when the projects change. Element keys: "project-timeline" (the section),
// "project-timeline-empty", and either the shared timeline's event views (up to four projects,
// which it may lay out side by side) or the painted list "project-timeline-list" (more projects:
// a model and a delegate, no widget per project, so thousands of projects cost what is in view).

#include "foundation/json/json.h"
#include "business/widgets/enterprise_business_ui.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/list_view.h"

#include <QList>
#include <QWidget>
#include <functional>

namespace veltro::projects {

using ProjectTap = std::function<void(const Json &project)>;

// The timeline's events, in the order the view hands them on (undated projects last).
[[nodiscard]] QList<business::EnterpriseTimelineEvent> projectTimelineEvents(const QList<Json> &projects,
                                                                           const ProjectTap &onProject);

// One project as the painted list shows it.
struct ProjectTimelineRow {
  QString key;          // the project's "id", else its position ("#3") when it has none or a repeated one
  QString name;
  QString dateLine;     // as the shared timeline writes it
  QString description;  // "3 项手续事件"
  bool dated = false;
  int project = -1;     // its position in the given projects

  friend bool operator==(const ProjectTimelineRow &, const ProjectTimelineRow &) = default;
};

// The projects in the shared timeline's order (its date rule, ties in the order of the events).
[[nodiscard]] QList<ProjectTimelineRow> projectTimelineRows(const QList<Json> &projects);

class ProjectTimelineModel : public kit::KeyedListModel<ProjectTimelineRow> {
 public:
  enum Role : int {
    DateLineRole = Qt::UserRole + 1,
    DescriptionRole,
    DatedRole,
    ProjectRole,  // the position in the given projects
  };

  explicit ProjectTimelineModel(QObject *parent = nullptr);

  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
};

// The painted list: as tall as its rows up to kMaxHeight, then it scrolls by itself.
class ProjectTimelineList : public kit::ListView {
  Q_OBJECT

 public:
  static constexpr int kMaxHeight = 480;

  explicit ProjectTimelineList(QWidget *parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void updateGeometries() override;

 private:
  int m_height = 0;
};

class EnterpriseProjectTimeline : public QWidget {
  Q_OBJECT

 public:
  // Up to this many projects go to the shared timeline, which lays 2 to 4 events side by side.
  static constexpr int kSharedTimelineLimit = 4;

  EnterpriseProjectTimeline(const QList<Json> &projects, ProjectTap onProject, QWidget *parent = nullptr);

  // The shared timeline (up to four projects), else none.
  [[nodiscard]] business::EnterpriseTimeline *timeline() const { return m_timeline; }
  // The painted list and its model (more projects), else none.
  [[nodiscard]] ProjectTimelineList *list() const { return m_list; }
  [[nodiscard]] ProjectTimelineModel *model() const { return m_model; }

 private:
  void open(const QString &key);

  QList<Json> m_projects;
  ProjectTap m_onProject;
  business::EnterpriseTimeline *m_timeline = nullptr;
  ProjectTimelineList *m_list = nullptr;
  ProjectTimelineModel *m_model = nullptr;
};

}  // namespace veltro::projects
