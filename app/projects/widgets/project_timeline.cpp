/*
 * Turns a list of project records into a dated timeline section and picks one of three bodies for
 * it: a label when there are no projects, the shared timeline widget for a few, and a painted list
 * for more. Both filled bodies start from buildEvents, which gives each project one date and sorts
 * by it. The list then reorders those events by the shared timeline's rule and flattens them into
 * keyed rows. Its delegate measures and paints a row from model roles. A row carries its project's
 * position in the input list, which is how an activated key leads back to the record.
 */
#include "projects/widgets/project_timeline.h"

#include "projects/models/project_rows.h"
#include "kit/row_delegate.h"
#include "kit/theme.h"

#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace veltro::projects {

namespace {

// The events of step 2 and, for each, the position of its project.
QList<business::EnterpriseTimelineEvent> buildEvents(const QList<Json> &projects, const ProjectTap &onProject,
                                                     QList<int> *positions) {
  // A project's place in the sort: the text compared, its position in the input, and its key event
  // if it has one, kept so that it need not be worked out again after sorting.
  struct Placed {
    QString sortText;
    int index;
    std::optional<Json> key;
  };
  QList<Placed> placed;
  placed.reserve(projects.size());
  for (int i = 0; i < projects.size(); ++i) {
    std::optional<Json> key = projectKeyEvent(projects.at(i));
    // The filing date is consulted only when there is no key event at all. A project left without
    // a date sorts under "9999", which as text comes after a date such as "2024-05-01".
    QString date = key ? textAt(*key, "occurredAt") : textAt(projects.at(i), "filingAt");
    placed.append({date.isEmpty() ? QStringLiteral("9999") : date, i, std::move(key)});
  }
  // Dates compare as plain text, which matches their order in time as long as they are written
  // year first at a fixed width: "2023-12-31" comes before "2024-01-05". Stability matters,
  // because projects with equal dates keep their input order.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) { return a.sortText < b.sortText; });

  // One shared copy of the records for the tap actions.
  const auto shared = onProject ? std::make_shared<const QList<Json>>(projects) : nullptr;
  QList<business::EnterpriseTimelineEvent> events;
  events.reserve(placed.size());
  if (positions) positions->reserve(placed.size());
  for (const Placed &entry : placed) {
    const Json &project = projects.at(entry.index);
    business::EnterpriseTimelineEvent event;
    event.name = textAt(project, "name");
    // A project with neither a key event nor a filing date gets a null date here rather than the
    // "9999" it was sorted by.
    event.date = entry.sortText == u"9999" && !entry.key && textAt(project, "filingAt").isEmpty() ? Json() : json::str(entry.sortText);
    if (entry.key) {
      const QString title = textAt(*entry.key, "title");
      event.displayDate = textAt(*entry.key, "occurredAt") + QStringLiteral(" · ") + (title.isEmpty() ? QStringLiteral("手续事件") : title);
    } else {
      const QString filing = textAt(project, "filingAt");
      event.displayDate = filing.isEmpty() ? QStringLiteral("日期未记录") : filing;
    }
    const Json *all = json::find(project, "procedureEvents");
    // A missing or non-array "procedureEvents" counts as 0.
    const qsizetype count = all != nullptr && all->is_array() ? qsizetype(all->size()) : 0;
    event.description = QString::number(count) + QStringLiteral(" 项手续事件");
    // The action owns a copy of the callback and a share of the records, so it works after this
    // function's arguments are gone. It captures the input position, not the sorted one.
    if (onProject) event.onTap = [onProject, shared, index = entry.index] { onProject(shared->at(index)); };
    // Appended in step with events: positions[k] is the project behind events[k].
    if (positions) positions->append(entry.index);
    events.append(std::move(event));
  }
  return events;
}

// Geometry of a row, as the shared timeline's stacked form: the marker at the left, the texts 16
// to its right.
constexpr int kMarker = 12;
constexpr int kTextLeft = kMarker + 16;
constexpr int kGap = 4;
// Measuring and painting share this limit. If they differed, the name could run past the height
// reserved for it or leave a gap.
constexpr int kNameLines = 3;
constexpr kit::TextRole kDateRole = kit::TextRole::BodySmall;
constexpr kit::TextRole kNameRole = kit::TextRole::TitleSmall;
constexpr kit::TextRole kDescriptionRole = kit::TextRole::BodyMedium;

// The height methods and paintContent must add up the same pieces in the same order (date, gap,
// name, gap, count), because painting relies on the room that measuring reserved.
class ProjectTimelineDelegate : public kit::RowDelegate {
 public:
  using kit::RowDelegate::RowDelegate;

 protected:
  // The name is the only text that wraps (the date and the count are one line each, elided): its
  // width once, so that a row whose name fits is measured without a text layout.
  QSize naturalSize(const QModelIndex &index) const override {
    // The width at which the name stays on one line: 28 pixels before the text plus the name's
    // advance, so a name 100 wide gives 128.
    const int name = metrics(kNameRole).horizontalAdvance(index.data(Qt::DisplayRole).toString());
    return {kTextLeft + name, heightOf(metrics(kNameRole).height())};
  }

  int heightForWidth(const QModelIndex &index, QSize natural, int width) const override {
    // Only a row narrower than its natural width pays for wrapping. With a natural width of 128, a
    // row 120 wide wraps the name into 92.
    if (natural.width() <= width) return natural.height();
    const QStringList name = wrappedLines(index.data(Qt::DisplayRole).toString(), kNameRole, std::max(1, width - kTextLeft), kNameLines);
    return heightOf(int(std::max<qsizetype>(1, name.size())) * metrics(kNameRole).height());
  }

  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                    const QModelIndex &index) const override {
    const kit::ColorScheme &colors = kit::Theme::current().colors();
    const QColor muted = colors.onSurfaceVariant.isValid() ? colors.onSurfaceVariant : colors.onSurface;
    const QColor line = colors.outlineVariant.isValid() ? colors.outlineVariant : colors.onSurface;
    const QColor outline = colors.outline.isValid() ? colors.outline : colors.onSurface;
    const bool dated = index.data(ProjectTimelineModel::DatedRole).toBool();
    // The connector runs through the row's padding to the markers above and below.
    const qreal x = content.left() + 5.5;
    // The offsets centre the marker on the connector: the circle spans 0.5 to 11.5 from the
    // content's left, with its middle at 6, and the line spans 5.5 to 6.5.
    const QRectF marker(content.left() + 0.5, content.top() + 4.5, 11, 11);
    // The first row draws no line above its marker and the last none below, so the connector
    // starts and ends at a marker.
    if (index.row() > 0) painter->fillRect(QRectF(x, option.rect.top(), 1, marker.top() - option.rect.top()), line);
    if (index.row() + 1 < index.model()->rowCount()) {
      // QRect::bottom() is the last pixel row inside the rectangle, so + 1 is needed to reach the
      // edge where the next row begins.
      painter->fillRect(QRectF(x, marker.bottom(), 1, option.rect.bottom() + 1 - marker.bottom()), line);
    }
    // A dated project has a filled marker, an undated one a hollow marker.
    painter->setPen(QPen(dated ? colors.primary : outline, 1));
    painter->setBrush(dated ? colors.primary : colors.surface);
    painter->drawEllipse(marker);

    QRect text = content.adjusted(kTextLeft, 0, 0, 0);
    const int dateHeight = metrics(kDateRole).height();
    drawLine(painter, QRect(text.topLeft(), QSize(text.width(), dateHeight)), index.data(ProjectTimelineModel::DateLineRole).toString(),
             kDateRole, muted);
    text.setTop(text.top() + dateHeight + kGap);
    // The name is the row's link: it opens the project.
    const int nameHeight = drawWrapped(painter, text, index.data(Qt::DisplayRole).toString(), kNameRole, colors.primary, kNameLines);
    // The name takes up at least one line even when it is empty, the same minimum as in
    // heightForWidth.
    text.setTop(text.top() + std::max(nameHeight, metrics(kNameRole).height()) + kGap);
    drawLine(painter, QRect(text.topLeft(), QSize(text.width(), metrics(kDescriptionRole).height())),
             index.data(ProjectTimelineModel::DescriptionRole).toString(), kDescriptionRole, muted);
  }

 private:
  int heightOf(int name) const { return metrics(kDateRole).height() + kGap + name + kGap + metrics(kDescriptionRole).height(); }
};

}  // namespace

QList<business::EnterpriseTimelineEvent> projectTimelineEvents(const QList<Json> &projects, const ProjectTap &onProject) {
  return buildEvents(projects, onProject, nullptr);
}

QList<ProjectTimelineRow> projectTimelineRows(const QList<Json> &projects) {
  QList<int> positions;
  // Without a tap callback buildEvents makes no shared copy of the records; the painted list opens
  // a project through its position instead.
  const QList<business::EnterpriseTimelineEvent> events = buildEvents(projects, {}, &positions);
  QList<ProjectTimelineRow> rows;
  rows.reserve(events.size());
  QSet<QString> keys;
  keys.reserve(events.size());
  // The order holds indexes into the sorted events, so positions is needed to get back to the
  // input: with positions {1, 0}, at = 0 means the project at input position 1.
  for (const int at : business::enterpriseTimelineOrder(events)) {
    const business::EnterpriseTimelineEvent &event = events.at(at);
    ProjectTimelineRow row;
    row.project = positions.at(at);
    row.key = textAt(projects.at(row.project), "id");
    // Keys must be unique, since open() looks a row up by key. If the projects at 0 and 5 share an
    // id, the first one in timeline order keeps it and the other becomes "#0" or "#5".
    if (row.key.isEmpty() || keys.contains(row.key)) row.key = QStringLiteral("#") + QString::number(row.project);
    keys.insert(row.key);
    row.name = event.name;
    row.dateLine = business::enterpriseTimelineDateLine(event);
    row.description = event.description.value_or(QString());
    row.dated = business::enterpriseTimelineIsDated(event);
    rows.append(std::move(row));
  }
  return rows;
}

ProjectTimelineModel::ProjectTimelineModel(QObject *parent)
    : kit::KeyedListModel<ProjectTimelineRow>([](const ProjectTimelineRow &row) { return row.key; }, parent) {}

QVariant ProjectTimelineModel::data(const QModelIndex &index, int role) const {
  // An invalid index, or one with a parent, yields an empty value before the row is read.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const ProjectTimelineRow &row = entry(index.row());
  switch (role) {
    case Qt::DisplayRole: return row.name;
    case Qt::AccessibleTextRole: return row.name + QStringLiteral("，") + row.dateLine + QStringLiteral("，") + row.description;
    case DateLineRole: return row.dateLine;
    case DescriptionRole: return row.description;
    case DatedRole: return row.dated;
    case ProjectRole: return row.project;
    default: return kit::KeyedListModel<ProjectTimelineRow>::data(index, role);
  }
}

QHash<int, QByteArray> ProjectTimelineModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(DateLineRole, "dateLine");
  names.insert(DescriptionRole, "description");
  names.insert(DatedRole, "dated");
  names.insert(ProjectRole, "project");
  return names;
}

ProjectTimelineList::ProjectTimelineList(QWidget *parent) : kit::ListView(parent) {
  setObjectName(QStringLiteral("project-timeline-list"));
  setAccessibleName(QStringLiteral("项目手续时间轴"));
  setItemDelegate(new ProjectTimelineDelegate(this));
  setSelectionMode(QAbstractItemView::NoSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  // The fixed vertical policy makes a layout take the height from the size hints, which report
  // m_height.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMouseTracking(true);
  viewport()->setCursor(Qt::PointingHandCursor);
  // The rows sit on the section's surface.
  QPalette surface = palette();
  surface.setColor(QPalette::Base, Qt::transparent);
  setPalette(surface);
  viewport()->setAutoFillBackground(false);
}

QSize ProjectTimelineList::sizeHint() const { return {kit::ListView::sizeHint().width(), m_height}; }
QSize ProjectTimelineList::minimumSizeHint() const { return {0, m_height}; }

// Fits the widget's height to its rows whenever the view recomputes its geometry. Rows 300 high
// give 300, rows 900 high give kMaxHeight and a scrolling list, and no model or no rows gives 0.
void ProjectTimelineList::updateGeometries() {
  kit::ListView::updateGeometries();
  const int rows = model() && model()->rowCount() > 0 ? contentsSize().height() + 2 * frameWidth() : 0;
  const int height = std::min(rows, kMaxHeight);
  // Changing the height resizes the view, which can bring control back here. The comparison ends
  // that loop, and m_height is stored first so that a nested call and the size hints see the new
  // value.
  if (height != m_height) {
    m_height = height;
    setFixedHeight(height);
    updateGeometry();
  }
}

EnterpriseProjectTimeline::EnterpriseProjectTimeline(const QList<Json> &projects, ProjectTap onProject, QWidget *parent)
    : QWidget(parent), m_projects(projects), m_onProject(std::move(onProject)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QWidget *content = nullptr;
  if (projects.isEmpty()) {
    auto *empty = new QLabel(QStringLiteral("暂无项目"));
    empty->setObjectName(QStringLiteral("project-timeline-empty"));
    content = empty;
  } else if (projects.size() <= kSharedTimelineLimit) {
    // Uses the member, since the onProject parameter was moved from in the initializer list.
    m_timeline = new business::EnterpriseTimeline(projectTimelineEvents(projects, m_onProject));
    content = m_timeline;
  } else {
    // The model belongs to this widget. Its entries are set before the list attaches, so the list
    // starts with all its rows.
    m_model = new ProjectTimelineModel(this);
    m_model->setEntries(projectTimelineRows(projects));
    m_list = new ProjectTimelineList;
    m_list->setModel(m_model);
    connect(m_list, &kit::ListView::rowActivated, this, &EnterpriseProjectTimeline::open);
    content = m_list;
  }
  auto *section = new business::EnterpriseSection(QStringLiteral("项目手续时间轴"), content, std::nullopt, nullptr, this);
  section->setObjectName(QStringLiteral("project-timeline"));
  layout->addWidget(section);
}

// Runs only for the painted list, the one case in which m_model exists. An unknown key, an unset
// callback or a position outside m_projects does nothing.
void EnterpriseProjectTimeline::open(const QString &key) {
  const int row = m_model->rowOf(key);
  if (row < 0 || !m_onProject) return;
  const int project = m_model->entry(row).project;
  if (project >= 0 && project < m_projects.size()) m_onProject(m_projects.at(project));
}

}  // namespace veltro::projects
