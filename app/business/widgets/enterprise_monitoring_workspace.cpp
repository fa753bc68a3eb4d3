/*
 * Shows monitoring entries as a plan list and a report list, and a workbench's plan status as a
 * summary, with a keyed model behind each. setEntries() splits the entries into plans and sorted
 * reports, keeps both, and gives the models rows derived from them. A click comes back as a row
 * key, which open() resolves to the kept entry for the callback. Plan and summary rows are widgets
 * made by a factory and refreshed by an updater, while reports are painted by a delegate whose row
 * heights also set the height of the list.
 */
#include "business/widgets/enterprise_monitoring_workspace.h"

#include "records/models/enterprise_business_rows.h"
#include "business/widgets/enterprise_business_ui.h"
#include "kit/action_row.h"
#include "kit/icons.h"
#include "kit/model_row_view.h"
#include "kit/row_delegate.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace veltro::business {

namespace {

// Timeline geometry in pixels. With content starting at x = 0 the rule covers 16 to 17, the dot
// starts at 29 (17 + 12) and the text at 49 (29 + 8 + 12).
constexpr int kIndent = 16;
constexpr int kRule = 2;
constexpr int kDot = 8;

QString entryId(const Json &entry) { return records::textOrEmpty(json::find(entry, "id")); }

// Year headings and report tiles, painted: a report stands indented behind a 2 px rule.
class ReportRowDelegate : public kit::RowDelegate {
 public:
  using kit::RowDelegate::RowDelegate;

  // A row's whole height (what sizeHint gives) from its kind alone: the list sums these.
  [[nodiscard]] int rowHeight(MonitoringReportRow::Kind kind, bool categories) const {
    // Adds the base class's inset and padding above and below. The list sums these values for its
    // own height and has no scroll bars, so a mismatch with the real row height would cut off the
    // last rows or leave a gap.
    return contentHeight(kind, categories) + 2 * (kInsetV + kPaddingV);
  }

 protected:
  // Only the height counts (every text is elided on one line): no text is laid out to measure a
  // row, which over thousands of reports was a good part of the list's first layout.
  QSize naturalSize(const QModelIndex &index) const override {
    const auto kind = MonitoringReportRow::Kind(index.data(MonitoringReportModel::KindRole).toInt());
    const bool categories = index.data(MonitoringReportModel::HasCategoriesRole).toBool();
    return {kIndent + kRule + 48, contentHeight(kind, categories)};
  }

 private:
  // Must match the steps in paintContent(): 2 px between title and date, 4 px before the
  // categories. With line heights of 24, 16 and 14 a report takes 24 + 2 + 16 + 8 = 50, or 68 with
  // categories (4 + 14 more).
  [[nodiscard]] int contentHeight(MonitoringReportRow::Kind kind, bool categories) const {
    if (kind == MonitoringReportRow::Kind::Year) return metrics(kit::TextRole::TitleSmall).height() + 8;
    int height = metrics(kit::TextRole::BodyLarge).height() + 2 + metrics(kit::TextRole::BodySmall).height();
    if (categories) height += 4 + metrics(kit::TextRole::LabelSmall).height();
    return height + 8;
  }

 protected:

  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &,
                    const QModelIndex &index) const override {
    const kit::ColorScheme &colors = kit::Theme::current().colors();
    const auto kind = MonitoringReportRow::Kind(index.data(MonitoringReportModel::KindRole).toInt());
    if (kind == MonitoringReportRow::Kind::Year) {
      QRect line = content;
      // Sets the heading low in its row, near the reports below it. With a 20 px title the content
      // is 28 high, so from top 0 the bottom is 27 and the line starts at 27 - 20 - 2 = 5.
      line.setTop(content.bottom() - metrics(kit::TextRole::TitleSmall).height() - 2);
      drawLine(painter, line, index.data().toString(), kit::TextRole::TitleSmall, colors.onSurface);
      return;
    }
    // Antialiasing, pen and brush are changed for the rule and dot only; the restore below keeps
    // them from the texts. The year branch has returned before this, so save and restore stay
    // paired.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The timeline: a rule on the left, a dot in the primary colour.
    const QRect rule(content.left() + kIndent, content.top() - kit::RowDelegate::kPaddingV, kRule,
                     content.height() + 2 * kit::RowDelegate::kPaddingV);
    // The rule reaches through the padding above and below the content, towards the neighbouring
    // rows.
    painter->fillRect(rule, colors.outlineVariant);
    const int left = rule.right() + 12;
    const int titleHeight = metrics(kit::TextRole::BodyLarge).height();
    painter->setPen(Qt::NoPen);
    painter->setBrush(colors.primary);
    // Centred on the title line, not on the row: a 24 px title puts the dot (24 - 8) / 2 = 8 px
    // below the top.
    painter->drawEllipse(QRect(left, content.top() + (titleHeight - kDot) / 2, kDot, kDot));
    painter->restore();
    const int textLeft = left + kDot + 12;
    const int chevron = 20;
    // Leaves room for the chevron and never goes negative in a narrow view. With content from 0 to
    // 299 the texts get 299 - 20 - 49 = 230 px.
    const int width = std::max(0, content.right() - chevron - textLeft);
    int top = content.top();
    drawLine(painter, QRect(textLeft, top, width, titleHeight), index.data().toString(), kit::TextRole::BodyLarge,
             colors.onSurface);
    top += titleHeight + 2;
    const int dateHeight = metrics(kit::TextRole::BodySmall).height();
    drawLine(painter, QRect(textLeft, top, width, dateHeight), index.data(MonitoringReportModel::DateLineRole).toString(),
             kit::TextRole::BodySmall, colors.onSurfaceVariant);
    top += dateHeight + 4;
    const QStringList categories = index.data(MonitoringReportModel::CategoriesRole).toStringList();
    // The same test as HasCategoriesRole, which decides whether the row was given room for this
    // line.
    if (!categories.isEmpty()) {
      drawLine(painter, QRect(textLeft, top, width, metrics(kit::TextRole::LabelSmall).height()),
               categories.join(QStringLiteral("  ")), kit::TextRole::LabelSmall, colors.primary);
    }
    // An 18 px box, 2 px inside the 20 px kept free of text, centred on the height of the whole
    // content.
    const QRectF mark(content.right() - chevron + 2, content.center().y() - 9, 18, 18);
    kit::paintLineIcon(*painter, mark, kit::Icon::ChevronRight, colors.onSurfaceVariant);
  }
};

// One row of the summary. It is built without texts and filled by show(), so the same widget can
// be refreshed when its row changes.
class SummaryRow : public QWidget {
 public:
  explicit SummaryRow(QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, kit::tokens::kSpace6, 0, kit::tokens::kSpace6);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(kit::tokens::kSpace2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("monitoring-status-title"));
    m_title->setWordWrap(true);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("monitoring-status-subtitle"));
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(kit::Theme::current().font(kit::TextRole::BodySmall));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    layout->addLayout(texts, 1);
    m_trailing = new QHBoxLayout;
    layout->addLayout(m_trailing);
  }
  // Fills the row from the model and does not change its visibility: the name hides
  // QWidget::show() for callers of this class.
  void show(const QModelIndex &index) {
    setObjectName(index.data(kit::KeyRole).toString());
    m_title->setText(index.data().toString());
    m_subtitle->setText(index.data(MonitoringSummaryModel::SubtitleRole).toString());
    const QString label = index.data(MonitoringSummaryModel::LabelRole).toString();
    const bool warning = index.data(MonitoringSummaryModel::WarningRole).toBool();
    // The chip gets its label and warning state at construction, so a change of either replaces
    // it; otherwise it is kept. On the first call m_status is null and the delete does nothing.
    // Later the delete also takes the old chip out of the layout, leaving one chip in the row.
    if (!m_status || m_status->label() != label || m_warning != warning) {
      delete m_status;
      m_status = new EnterpriseStatus(label, warning, std::nullopt, this);
      m_status->setObjectName(QStringLiteral("monitoring-status-chip"));
      m_warning = warning;
      m_trailing->addWidget(m_status);
    }
  }

 private:
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
  QHBoxLayout *m_trailing = nullptr;
  EnterpriseStatus *m_status = nullptr;
  // The state the present chip was built with; it has no meaning until m_status is set.
  bool m_warning = false;
};

// The label has no parent yet; the caller puts it into a layout, which gives it one.
QLabel *emptyLine(const QString &text, const QString &key) {
  auto *label = new QLabel(text);
  label->setObjectName(key);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// ---- models ----

MonitoringPlanModel::MonitoringPlanModel(QObject *parent)
    : kit::KeyedListModel<MonitoringPlanTile>([](const MonitoringPlanTile &tile) { return tile.key; }, parent) {}

QVariant MonitoringPlanModel::data(const QModelIndex &index, int role) const {
  // Turns away indexes that are invalid, out of range or from another model, so entry() gets an
  // existing row.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const MonitoringPlanTile &tile = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return tile.title;
    case Qt::ToolTipRole:
      // This role carries the plan's second line: the row factory and updater in the workspace
      // read it as the ActionRow's subtitle. A missing subtitle becomes an empty string.
      return tile.subtitle.value_or(QString());
    default:
      // Other roles go to the base class, among them kit::KeyRole, which the row factory uses to
      // name the widget.
      return KeyedListModel::data(index, role);
  }
}

MonitoringReportModel::MonitoringReportModel(QObject *parent)
    : kit::KeyedListModel<MonitoringReportRow>([](const MonitoringReportRow &row) { return row.key; }, parent) {}

QVariant MonitoringReportModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const MonitoringReportRow &row = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return row.text;
    case KindRole:
      // Sent as an int; the delegate casts it back to the enum.
      return int(row.kind);
    case DateLineRole:
      return row.dateLine;
    case CategoriesRole:
      return row.categories;
    case EntryIndexRole:
      // Place of the report in the workspace's m_reportEntries, which is not the row number, since
      // year headings take rows too.
      return row.entryIndex;
    case HasCategoriesRole:
      // A role of its own, so that measuring a row does not need the list of categories.
      return !row.categories.isEmpty();
    default:
      return KeyedListModel::data(index, role);
  }
}

MonitoringSummaryModel::MonitoringSummaryModel(QObject *parent)
    : kit::KeyedListModel<MonitoringSummaryRow>([](const MonitoringSummaryRow &row) { return row.key; }, parent) {}

QVariant MonitoringSummaryModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const MonitoringSummaryRow &row = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return row.title;
    // This role and the two below are read by SummaryRow::show().
    case SubtitleRole:
      return row.subtitle;
    case LabelRole:
      return row.label;
    case WarningRole:
      return row.warning;
    default:
      return KeyedListModel::data(index, role);
  }
}

// ---- the report list ----

MonitoringReportList::MonitoringReportList(QWidget *parent) : kit::ListView(parent) {
  setObjectName(QStringLiteral("monitoring-reports"));
  setAccessibleName(QStringLiteral("检测报告"));
  auto *delegate = new ReportRowDelegate(this);
  delegate->setProperty("veltro.elides", true);  // it elides the texts it paints
  setItemDelegate(delegate);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  // With a fixed vertical policy the layout takes sizeHint() as the exact height, so that value
  // must cover the rows in full.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MonitoringReportList::sizeHint() const {
  // A row's height does not depend on the width, so the sum holds until the rows change; the
  // layout asks for it several times per pass.
  if (m_rowsHeight < 0) {
    // A negative m_rowsHeight means not measured yet. An empty list stores 0, which counts as
    // measured.
    int height = 0;
    const auto *rows = qobject_cast<const MonitoringReportModel *>(model());
    // ReportRowDelegate has no Q_OBJECT macro, so qobject_cast cannot be used for it.
    const auto *delegate = dynamic_cast<const ReportRowDelegate *>(itemDelegate());
    if (rows && delegate) {
      for (int row = 0; row < rows->rowCount(); ++row) {
        const MonitoringReportRow &entry = rows->entry(row);
        // Uses the same two inputs as naturalSize(), but reads them straight from the entry
        // without a QVariant per role.
        height += delegate->rowHeight(entry.kind, !entry.categories.isEmpty());
      }
    } else if (model()) {
      // With another model or delegate the view measures each row itself. Without a model the
      // height stays 0.
      for (int row = 0; row < model()->rowCount(); ++row) height += sizeHintForRow(row);
    }
    // Model changes do not clear this value; fitRows() must be called after the rows change.
    m_rowsHeight = height;
  }
  return {kit::ListView::sizeHint().width(), m_rowsHeight + 2 * frameWidth()};
}

// The minimum height is the full height, so a layout may narrow the list down to 120 px but not
// shorten it.
QSize MonitoringReportList::minimumSizeHint() const { return {120, sizeHint().height()}; }

void MonitoringReportList::fitRows() {
  // Cleared first, or sizeHint() would return the old sum.
  m_rowsHeight = -1;
  setFixedHeight(sizeHint().height());
}

// ---- the workspace ----

EnterpriseMonitoringWorkspace::EnterpriseMonitoringWorkspace(QList<Json> entries, QWidget *trailing, OnOpen onOpen,
                                                             QWidget *parent)
    : QWidget(parent), m_onOpen(std::move(onOpen)) {
  setObjectName(QStringLiteral("monitoring-workspace"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace16);

  auto *plans = new QWidget;
  auto *planLayout = new QVBoxLayout(plans);
  planLayout->setContentsMargins(0, 0, 0, 0);
  m_plans = new MonitoringPlanModel(this);
  m_planRows = new kit::ModelRowView(m_plans, plans);
  m_planRows->setObjectName(QStringLiteral("monitoring-plans"));
  m_planRows->setAccessibleName(QStringLiteral("检测方案"));
  // The object name doubles as the row's key: the click handler reads it back and passes it to
  // open(), so it must stay equal to the key in the model.
  m_planRows->setRowFactory([this](const QModelIndex &index, QWidget *parent) -> QWidget * {
    auto *row = new kit::ActionRow(kit::Icon::Description, index.data().toString(), index.data(Qt::ToolTipRole).toString(),
                                   true, parent);
    row->setObjectName(index.data(kit::KeyRole).toString());
    connect(row, &QAbstractButton::clicked, this, [this, row] { open(row->objectName()); });
    return row;
  });
  // Refreshes the texts only. The object name stays as the factory set it, so a widget must go on
  // standing for the same key. The cast holds because the factory makes nothing but ActionRow.
  m_planRows->setRowUpdater([](QWidget *row, const QModelIndex &index) {
    auto *tile = static_cast<kit::ActionRow *>(row);
    tile->setTitle(index.data().toString());
    tile->setSubtitle(index.data(Qt::ToolTipRole).toString());
  });
  m_noPlans = emptyLine(QStringLiteral("暂无检测方案"), QStringLiteral("monitoring-plans-empty"));
  planLayout->addWidget(m_noPlans);
  planLayout->addWidget(m_planRows);
  layout->addWidget(new EnterpriseSection(QStringLiteral("方案 · 检测计划"), plans, std::nullopt, trailing));

  auto *reports = new QWidget;
  auto *reportLayout = new QVBoxLayout(reports);
  reportLayout->setContentsMargins(0, 0, 0, 0);
  m_reports = new MonitoringReportModel(this);
  m_reportList = new MonitoringReportList(reports);
  m_reportList->setModel(m_reports);
  connect(m_reportList, &kit::ListView::rowActivated, this, &EnterpriseMonitoringWorkspace::open);
  m_noReports = emptyLine(QStringLiteral("暂无检测报告"), QStringLiteral("monitoring-reports-empty"));
  reportLayout->addWidget(m_noReports);
  reportLayout->addWidget(m_reportList);
  layout->addWidget(new EnterpriseSection(QStringLiteral("检测报告"), reports));
  // Comes last, as it fills both models and shows or hides the lists and empty lines made above.
  setEntries(std::move(entries));
}

void EnterpriseMonitoringWorkspace::setEntries(QList<Json> entries) {
  // The plans must be picked out before the next line moves `entries` away.
  m_planEntries = monitoringPlans(entries);
  MonitoringSortedReports sorted = monitoringSortedReports(std::move(entries));
  // Moves out the reports alone; sorted.sortKeys is still needed for the report rows below.
  m_reportEntries = std::move(sorted.reports);
  QList<MonitoringPlanTile> tiles;
  tiles.reserve(m_planEntries.size());
  for (qsizetype i = 0; i < m_planEntries.size(); ++i) {
    const Json &plan = m_planEntries.at(i);
    QString key = QStringLiteral("monitoring-entry-") + entryId(plan);
    // Keys must differ, because open() finds a plan by its key. A repeated id gets its position
    // added: two plans with id 7 at positions 0 and 2 become "monitoring-entry-7" and
    // "monitoring-entry-7#2". Plans without an id are told apart the same way.
    for (const MonitoringPlanTile &tile : tiles) {
      if (tile.key == key) key += QStringLiteral("#%1").arg(i);
    }
    // One tile per plan, in the same order, so a tile's row is also its index in m_planEntries;
    // open() depends on this.
    tiles.append({key, monitoringTileTitle(plan), monitoringPlanSubtitle(plan)});
  }
  m_plans->setEntries(tiles);
  m_reports->setEntries(monitoringReportRows(m_reportEntries, sorted.sortKeys));
  m_noPlans->setVisible(tiles.isEmpty());
  m_planRows->setVisible(!tiles.isEmpty());
  m_noReports->setVisible(m_reportEntries.isEmpty());
  m_reportList->setVisible(!m_reportEntries.isEmpty());
  // Must follow the new report rows, since the height is summed from them.
  m_reportList->fitRows();
}

// Does nothing without a callback or for a key that neither model knows. Plans are looked up
// first, then reports.
void EnterpriseMonitoringWorkspace::open(const QString &key) {
  if (!m_onOpen) return;
  const int planRow = m_plans->rowOf(key);
  if (planRow >= 0 && planRow < m_planEntries.size()) {
    m_onOpen(m_planEntries.at(planRow));
    return;
  }
  const int reportRow = m_reports->rowOf(key);
  if (reportRow < 0) return;
  const MonitoringReportRow &row = m_reports->entry(reportRow);
  // Year headings have no entry to open and are ignored. A report is found through entryIndex, not
  // its row: with one heading on top, the report in row 2 has entry index 1.
  if (row.kind == MonitoringReportRow::Kind::Report && row.entryIndex >= 0 && row.entryIndex < m_reportEntries.size()) {
    m_onOpen(m_reportEntries.at(row.entryIndex));
  }
}

// ---- the summary ----

EnterpriseMonitoringSummary::EnterpriseMonitoringSummary(const work::EnterpriseWorkbench &workbench, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("monitoring-summary"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *body = new QWidget;
  auto *bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  m_model = new MonitoringSummaryModel(this);
  auto *rows = new kit::ModelRowView(m_model, body);
  rows->setObjectName(QStringLiteral("monitoring-summary-rows"));
  rows->setAccessibleName(QStringLiteral("方案执行情况"));
  // Makes an empty row and ignores the index; the texts arrive through the updater below.
  rows->setRowFactory([](const QModelIndex &, QWidget *parent) -> QWidget * { return new SummaryRow(parent); });
  rows->setRowUpdater([](QWidget *row, const QModelIndex &index) { static_cast<SummaryRow *>(row)->show(index); });
  m_empty = emptyLine(QStringLiteral("暂无可核对的监测方案要求"), QStringLiteral("monitoring-summary-empty"));
  bodyLayout->addWidget(m_empty);
  bodyLayout->addWidget(rows);
  layout->addWidget(new EnterpriseSection(QStringLiteral("方案执行情况"), body));
  // Needs m_model and m_empty, so it comes after both are made.
  setWorkbench(workbench);
}

// Derives the rows from the workbench and does not keep it, so a later change to the workbench
// shows only after another call.
void EnterpriseMonitoringSummary::setWorkbench(const work::EnterpriseWorkbench &workbench) {
  const QList<MonitoringSummaryRow> rows = monitoringSummaryRows(workbench);
  m_model->setEntries(rows);
  m_empty->setVisible(rows.isEmpty());
}

}  // namespace veltro::business
