/*
 * Shows one dashboard snapshot as station chips, a metric curve, a table of points and a model
 * result. The constructor builds the lasting widgets once; setInputs stores a new snapshot and
 * render() fills them from it, replacing the station and metric chips. Station and model choices
 * leave as signals, and the owner answers through setInputs. The metric choice is kept here, and a
 * click on a metric renders the same snapshot again. Without usable data render() shows a loading,
 * error or empty state and returns before it touches the content.
 */
#include "devices/widgets/hj212_device_monitoring_section.h"

#include "devices/widgets/device_chart_rules.h"
#include "charts/widgets/device_line_chart.h"
#include "devices/widgets/device_view_elements.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/flow_layout.h"
#include "kit/progress_ring.h"
#include "kit/segmented_button.h"
#include "kit/state_view.h"
#include "foundation/text/shared_texts.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::devices {

using monitoring::Hj212DeviceDashboard;
using monitoring::Hj212DeviceMetric;
using monitoring::Hj212MetricPoint;
using monitoring::Hj212ModelResult;
using monitoring::Hj212ModelType;

// ---- table ----

Hj212PointTableModel::Hj212PointTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// Updates by difference instead of resetting the model, so attached views keep their state. Going
// from 5 rows to 3 removes rows 3 and 4 and rewrites 0 to 2; going from 3 to 5 rewrites 0 to 2 and
// inserts 3 and 4. Points beyond kMaxRows are dropped from the end.
void Hj212PointTableModel::setPoints(const QList<Hj212MetricPoint> &points) {
  const QList<Hj212MetricPoint> next = points.mid(0, kMaxRows);
  const int before = int(m_points.size());
  const int after = int(next.size());
  if (after < before) {
    // The range is inclusive, and the list may change only between the begin and end calls,
    // because views rely on rowCount() agreeing with what was announced.
    beginRemoveRows({}, after, before - 1);
    m_points = m_points.mid(0, after);
    endRemoveRows();
  }
  const int common = std::min(before, after);
  for (int row = 0; row < common; ++row) m_points[row] = next.at(row);
  // Without shared rows the last index would be row -1 and invalid, hence the test.
  if (common > 0) Q_EMIT dataChanged(index(0, 0), index(common - 1, columnCount() - 1), {Qt::DisplayRole});
  if (after > before) {
    beginInsertRows({}, before, after - 1);
    // The shared rows already hold the new values, so this assignment adds just the announced
    // tail.
    m_points = next;
    endInsertRows();
  }
}

// A cell as parent has no rows, which is what makes this a flat table and not a tree.
int Hj212PointTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_points.size()); }

int Hj212PointTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 4; }

QVariant Hj212PointTableModel::data(const QModelIndex &index, int role) const {
  // Only display text is supplied; for other roles, such as alignment or colour, the empty result
  // leaves the view's defaults in place.
  if (!index.isValid() || index.row() >= m_points.size() || role != Qt::DisplayRole) return {};
  const Hj212MetricPoint &point = m_points.at(index.row());
  switch (index.column()) {
    case 0:
      return point.time;
    case 1:
      // A missing value shows as a dash and so stays distinct from a real 0, which shows as 0.00.
      return point.value ? QString::number(*point.value, 'f', 2) : QStringLiteral("-");
    case 2:
      return point.flag.value_or(QStringLiteral("-"));
    case 3:
      return point.valid ? QStringLiteral("有效") : QStringLiteral("异常");
    default:
      return {};
  }
}

QVariant Hj212PointTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  // The order of the titles has to match the cases in data(), and their number the 4 in
  // columnCount().
  static const char16_t *kTitles[] = {u"时间", u"数值", u"标记", u"质量"};
  return section >= 0 && section < 4 ? QString::fromUtf16(kTitles[section]) : QVariant();
}

// ---- overflow hint ----

namespace {

// Fades from transparent to the fill an untinted DeviceCard paints, so a wide child seems to run
// out into the card. Both ends are the same colour and differ only in alpha, which keeps the hue
// steady.
class FadeOverlay : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    QLinearGradient gradient(0, 0, width(), 0);
    QColor background = kit::Theme::current().colors().surfaceContainerLowest;
    QColor clear = background;
    clear.setAlphaF(0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(1, background);
    p.fillRect(rect(), gradient);
  }
};

QLabel *boldLabel(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  kit::setTextStyle(label, kit::TextRole::TitleSmall);
  return label;
}

// Hands the card's layout back through column, which must not be null. The constructor below
// reuses one variable for all its cards, so the widgets of a card have to be added before the next
// call.
DeviceCard *surface(QWidget *parent, QVBoxLayout **column) {
  auto *card = new DeviceCard(parent);
  *column = new QVBoxLayout(card);
  (*column)->setContentsMargins(kit::tokens::kSpace14, kit::tokens::kSpace12, kit::tokens::kSpace14,
                                kit::tokens::kSpace12);
  (*column)->setSpacing(kit::tokens::kSpace10);
  return card;
}

}  // namespace

// The scroll area takes ownership of the child. The fade and the button are not in the layout:
// they lie over the scroll area as siblings, and refresh() places them by hand.
HorizontalOverflowHint::HorizontalOverflowHint(QWidget *child, const QString &hintKey, QWidget *parent) : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_scroll = new QScrollArea(this);
  m_scroll->setWidget(child);
  // The child follows the width of the viewport but does not shrink below its minimum, so
  // scrolling starts once that minimum no longer fits.
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  layout->addWidget(m_scroll);
  m_fade = new FadeOverlay(this);
  // Lets clicks and the wheel through to the content under the fade.
  m_fade->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_button = new QToolButton(this);
  m_button->setObjectName(hintKey);
  m_button->setText(QStringLiteral("›"));
  m_button->setToolTip(QStringLiteral("滑动到最右侧"));
  m_button->setAccessibleName(QStringLiteral("滑动到最右侧"));
  // Moving the bar is enough: its valueChanged signal runs refresh(), which then hides the hint.
  connect(m_button, &QToolButton::clicked, this,
          [this] { m_scroll->horizontalScrollBar()->setValue(m_scroll->horizontalScrollBar()->maximum()); });
  QScrollBar *bar = m_scroll->horizontalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, &HorizontalOverflowHint::refresh);
  connect(bar, &QScrollBar::rangeChanged, this, &HorizontalOverflowHint::refresh);
  // The child can change size or ask for a new layout while this widget keeps its own size, so
  // resizeEvent alone would miss some changes.
  child->installEventFilter(this);
  refresh();
}

// Allows a few pixels of play so the hint does not linger over a trivial remainder. A range of 2
// or less counts as no overflow; with a maximum of 100 the hint shows at 95 and is gone at 96.
bool HorizontalOverflowHint::hintVisible() const {
  const QScrollBar *bar = m_scroll->horizontalScrollBar();
  return bar->maximum() > 2 && bar->value() < bar->maximum() - 4;
}

// Works everything out afresh from the present sizes and scroll position, so it can be called from
// any signal and in any order.
void HorizontalOverflowHint::refresh() {
  const bool visible = hintVisible();
  // Three tenths of the width, at most 72: a width of 200 gives 60, and one of 300 gives 72
  // instead of 90.
  const int fadeWidth = std::min(72, int(width() * 0.3));
  m_fade->setGeometry(width() - fadeWidth, 0, fadeWidth, height());
  m_button->adjustSize();
  m_button->move(width() - m_button->width() - 4, (height() - m_button->height()) / 2);
  m_fade->setVisible(visible);
  m_button->setVisible(visible);
  // The button is raised second and so ends up above the fade.
  m_fade->raise();
  m_button->raise();
}

void HorizontalOverflowHint::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  refresh();
}

// Only observes: the event goes on to the base class, whose result is returned, so the child still
// receives it.
bool HorizontalOverflowHint::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) refresh();
  return QWidget::eventFilter(watched, event);
}

// ---- section ----

Hj212DeviceMonitoringSection::Hj212DeviceMonitoringSection(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hj212-monitoring-section"));
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout *column = nullptr;
  m_content = new QWidget(this);
  auto *content = new QVBoxLayout(m_content);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(kit::tokens::kSpace12);

  auto *stationCard = surface(m_content, &column);
  m_stations = new QWidget(stationCard);
  m_stations->setObjectName(QStringLiteral("hj212-stations"));
  m_stationFlow = new kit::FlowLayout(m_stations, 8, 8);
  m_stationFlow->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_stations);
  content->addWidget(stationCard);

  auto *chartCard = surface(m_content, &column);
  auto *header = new QHBoxLayout();
  m_chartTitle = boldLabel(QString(), chartCard);
  m_chartTitle->setObjectName(QStringLiteral("hj212-chart-title"));
  header->addWidget(m_chartTitle, 1);
  m_chartRing = new kit::ProgressRing(16, chartCard);
  m_chartRing->setObjectName(QStringLiteral("hj212-chart-loading"));
  header->addWidget(m_chartRing);
  column->addLayout(header);
  m_metrics = new QWidget(chartCard);
  m_metrics->setObjectName(QStringLiteral("hj212-metrics"));
  m_metricFlow = new kit::FlowLayout(m_metrics, 8, 8);
  m_metricFlow->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_metrics);
  m_chartArea = new QStackedWidget(chartCard);
  // A fixed height keeps the cards below in place when the curve and the empty box change places.
  m_chartArea->setFixedHeight(kit::tokens::kHj212DeviceMonitoringSectionChartAreaHeight);
  m_chartEmpty = new EmptyBox(QString(), m_chartArea);
  m_chartEmpty->setObjectName(QStringLiteral("hj212-chart-empty"));
  m_chart = new charts::DeviceLineChart(m_chartArea);
  m_chart->setObjectName(QStringLiteral("hj212-chart"));
  m_chart->setChangeDuration(150);
  m_chartArea->addWidget(m_chartEmpty);
  m_chartArea->addWidget(m_chart);
  column->addWidget(m_chartArea);
  content->addWidget(chartCard);

  auto *tableCard = surface(m_content, &column);
  column->addWidget(boldLabel(QStringLiteral("数据表格"), tableCard));
  m_tableArea = new QStackedWidget(tableCard);
  m_tableEmpty = new EmptyBox(QStringLiteral("暂无表格数据"), m_tableArea);
  m_tableEmpty->setObjectName(QStringLiteral("hj212-table-empty"));
  // render() switches this stack by number, so the empty box has to be added first as 0 and the
  // table second as 1. The same holds for m_resultArea.
  m_tableArea->addWidget(m_tableEmpty);
  m_tableModel = new Hj212PointTableModel(this);
  // Created without a parent because the overflow hint's scroll area adopts it further down.
  m_table = new QTableView();
  m_table->setObjectName(QStringLiteral("hj212-data-table"));
  m_table->setModel(m_tableModel);
  m_table->verticalHeader()->hide();
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionMode(QAbstractItemView::NoSelection);
  m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Both of the table's own bars are off: its height is fixed below, and sideways scrolling
  // belongs to the overflow hint around it.
  m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // This minimum is what makes the surrounding scroll area overflow on a narrow screen; without it
  // the table would shrink and the hint would not appear.
  m_table->setMinimumWidth(kit::tokens::kHj212DeviceMonitoringSectionTableMinWidth);
  // Room for the header and 8 rows of 30 px, which is 240, plus the extra. The 30 must stay equal
  // to the default section size set next, or the rows no longer match the height.
  m_table->setFixedHeight(m_table->horizontalHeader()->sizeHint().height() + 8 * 30 +
                          kit::tokens::kHj212DeviceMonitoringSectionTableHeightExtra);
  m_table->verticalHeader()->setDefaultSectionSize(30);
  m_tableArea->addWidget(new HorizontalOverflowHint(m_table, QStringLiteral("hj212-data-table-overflow-hint"), m_tableArea));
  column->addWidget(m_tableArea);
  content->addWidget(tableCard);

  auto *modelCard = surface(m_content, &column);
  m_modelSelector = new kit::SegmentedButton();
  m_modelSelector->setObjectName(QStringLiteral("hj212-model-selector-segments"));
  m_modelSelector->setShowSelectedIcon(false);
  QList<kit::Segment> segments;
  for (Hj212ModelType type : {Hj212ModelType(Hj212ModelType::trend), Hj212ModelType(Hj212ModelType::threshold),
                              Hj212ModelType(Hj212ModelType::anomaly), Hj212ModelType(Hj212ModelType::correlation)}) {
    // The wire value is the segment's id: the selection signal returns it and fromValue() turns it
    // back into a type.
    segments.append({type.wireValue(), type.label(), {}, QStringLiteral("hj212-model-") + type.wireValue(), true});
  }
  m_modelSelector->setSegments(segments);
  connect(m_modelSelector, &kit::SegmentedButton::selectionChanged, this, [this](const QStringList &selected) {
    // value(0) yields an empty string when nothing is selected, and the signal is sent only if the
    // text converts to a type.
    if (const std::optional<Hj212ModelType> type = Hj212ModelType::fromValue(selected.value(0))) Q_EMIT modelChosen(*type);
  });
  auto *selectorHint = new HorizontalOverflowHint(m_modelSelector, QStringLiteral("hj212-model-selector-overflow-hint"), modelCard);
  selectorHint->setObjectName(QStringLiteral("hj212-model-selector"));
  // A scroll area does not take the exact height of its child, so the row is fixed to the
  // selector's own height plus the extra.
  selectorHint->setFixedHeight(m_modelSelector->sizeHint().height() +
                               kit::tokens::kHj212DeviceMonitoringSectionSelectorHintHeightExtra);
  column->addWidget(selectorHint);
  column->addWidget(boldLabel(QStringLiteral("数据建模结果"), modelCard));
  m_resultArea = new QStackedWidget(modelCard);
  m_resultEmpty = new EmptyBox(QStringLiteral("该建模方式暂无结果"), m_resultArea);
  m_resultEmpty->setObjectName(QStringLiteral("hj212-result-empty"));
  m_resultArea->addWidget(m_resultEmpty);
  auto *result = new QWidget(m_resultArea);
  auto *resultColumn = new QVBoxLayout(result);
  resultColumn->setContentsMargins(0, 0, 0, 0);
  auto *resultRow = new QHBoxLayout();
  m_resultTitle = boldLabel(QString(), result);
  m_resultTitle->setObjectName(QStringLiteral("hj212-result-title"));
  m_resultTitle->setWordWrap(true);
  resultRow->addWidget(m_resultTitle, 1);
  m_resultScore = new QLabel(result);
  m_resultScore->setObjectName(QStringLiteral("hj212-result-score"));
  resultRow->addWidget(m_resultScore);
  resultColumn->addLayout(resultRow);
  m_resultSummary = new QLabel(result);
  m_resultSummary->setObjectName(QStringLiteral("hj212-result-summary"));
  m_resultSummary->setWordWrap(true);
  resultColumn->addWidget(m_resultSummary);
  m_resultItems = new QLabel(result);
  m_resultItems->setObjectName(QStringLiteral("hj212-result-items"));
  m_resultItems->setWordWrap(true);
  // Plain text keeps the line breaks that join the items and shows markup inside an item as it was
  // written.
  m_resultItems->setTextFormat(Qt::PlainText);
  resultColumn->addWidget(m_resultItems);
  m_resultArea->addWidget(result);
  column->addWidget(m_resultArea);
  content->addWidget(modelCard);
  content->addStretch(1);
  // One state view for the first load, the failure and the empty section, each with its title.
  m_states = new kit::StateView(QStringLiteral("hj212"), m_content, this);
  m_states->setPageNames({.message = QStringLiteral("hj212-state-message"),
                          .title = QStringLiteral("hj212-state-title"),
                          .action = QStringLiteral("hj212-state-action")});
  // Retry after a failure and refresh on an empty section end in the same signal, so the owner
  // handles one request for both.
  connect(m_states, &kit::StateView::retryRequested, this, &Hj212DeviceMonitoringSection::retryRequested);
  connect(m_states, &kit::StateView::emptyActionRequested, this, &Hj212DeviceMonitoringSection::retryRequested);
  root->addWidget(m_states);
  // Has to stay last, because render() uses the widgets created above.
  render();
}

// Replaces all four inputs together and renders without comparing, so even equal inputs rebuild
// the chips. The chosen metric code is not touched, which lets the choice survive a refresh.
void Hj212DeviceMonitoringSection::setInputs(const std::optional<Hj212DeviceDashboard> &dashboard, bool loading,
                                             const std::optional<QString> &errorMessage, Hj212ModelType selectedModel) {
  m_dashboard = dashboard;
  m_loading = loading;
  m_error = errorMessage;
  m_model = selectedModel;
  render();
}

// Returns a pointer into the held dashboard, so it is valid only until setInputs replaces that and
// must not be stored. If the chosen code is absent from the present metrics the first metric is
// used, but the code is kept and applies again once that metric returns.
const Hj212DeviceMetric *Hj212DeviceMonitoringSection::selectedMetric() const {
  if (!m_dashboard || m_dashboard->metrics.isEmpty()) return nullptr;
  if (m_selectedMetricCode) {
    for (const Hj212DeviceMetric &metric : m_dashboard->metrics) {
      if (metric.code == *m_selectedMetricCode) return &metric;
    }
  }
  return &m_dashboard->metrics.first();
}

// Loading and failure take over the section only while no dashboard is held. With one present its
// data stays on screen, and loading shows just as the ring by the title and in the text of an
// empty chart.
void Hj212DeviceMonitoringSection::render() {
  const QString emptyTitle = QStringLiteral("暂无 212 协议监测设备");
  const QString noData = QStringLiteral("当前没有可展示的设备数据。");
  const QString refresh = QStringLiteral("刷新");
  // Tested before the error, so a new attempt shows as loading even if the last error is still
  // held.
  if (m_loading && !m_dashboard) {
    m_states->showLoading();
    return;
  }
  if (m_error && !m_dashboard) {
    m_states->showError(*m_error, kit::texts::retry(), QStringLiteral("212 监测数据暂不可用"));
    return;
  }
  if (!m_dashboard || !m_dashboard->available) {
    // The dashboard's own message is preferred; the general text covers a missing dashboard and
    // one without a message.
    const QString message = m_dashboard && m_dashboard->message ? *m_dashboard->message : noData;
    m_states->showEmpty(message, kit::Icon::Info, refresh, emptyTitle);
    return;
  }
  // The code below takes the first device when none is selected, so an empty list must not get
  // past this point.
  if (m_dashboard->devices.isEmpty()) {
    m_states->showEmpty(noData, kit::Icon::Info, refresh, emptyTitle);
    return;
  }
  m_states->showContent();
  const Hj212DeviceDashboard &dashboard = *m_dashboard;

  // Stations.
  while (QLayoutItem *item = m_stationFlow->takeAt(0)) {
    // takeAt() releases only the layout item, and the chip remains a child of m_stations, so both
    // have to be deleted or old chips would pile up.
    delete item->widget();
    delete item;
  }
  // Falls back to the first station when the dashboard names none. If it names one that is not in
  // the list, no chip is marked.
  const QString selectedMn = dashboard.selectedMn.value_or(dashboard.devices.first().mn);
  for (const monitoring::Hj212DeviceSummary &station : dashboard.devices) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Choice, station.name, m_stations);
    chip->setObjectName(QStringLiteral("hj212-station-") + station.mn);
    chip->setLeadingIcon(statusIcon(station.online ? QStringLiteral("正常") : QStringLiteral("停用"), 16));
    const bool shown = station.mn == selectedMn;
    chip->setSelected(shown);
    // A copy, because station refers into m_dashboard, which may have been replaced by the time
    // the queued signal runs.
    const QString mn = station.mn;
    // The mark stays on the station shown until the owner's dashboard names another.
    // Queued: the owner's answer rebuilds these chips, the clicked one among them.
    connect(chip, &QAbstractButton::clicked, this, [this, chip, mn, shown] {
      chip->setSelected(shown);
      QMetaObject::invokeMethod(this, [this, mn] { Q_EMIT stationChosen(mn); }, Qt::QueuedConnection);
    });
    m_stationFlow->addWidget(chip);
    // A child created under a parent that is already visible starts hidden, so it is shown
    // explicitly.
    chip->show();
  }

  // Chart.
  const Hj212DeviceMetric *metric = selectedMetric();
  m_chartTitle->setText(metric ? metric->name : QStringLiteral("监测数据图表"));
  m_chartRing->setVisible(m_loading);
  while (QLayoutItem *item = m_metricFlow->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // With a single metric there is nothing to choose: the row is hidden and the chart title alone
  // names it.
  m_metrics->setVisible(dashboard.metrics.size() > 1);
  if (dashboard.metrics.size() > 1) {
    for (const Hj212DeviceMetric &each : dashboard.metrics) {
      const QString label = each.unit ? each.name + u' ' + *each.unit : each.name;
      auto *chip = new kit::Chip(kit::Chip::Kind::Choice, label, m_metrics);
      chip->setObjectName(QStringLiteral("hj212-metric-") + each.code);
      // Compares with the metric in use and not with the stored code, so the first chip is marked
      // when the choice has fallen back to it.
      chip->setSelected(metric && metric->code == each.code);
      const QString code = each.code;
      connect(chip, &QAbstractButton::clicked, this, [this, code] {
        m_selectedMetricCode = code;
        // Rebuilt after the click returns: the chip being clicked is among those replaced.
        QMetaObject::invokeMethod(this, &Hj212DeviceMonitoringSection::render, Qt::QueuedConnection);
      });
      m_metricFlow->addWidget(chip);
      chip->show();
    }
  }
  // Three outcomes: no points at all, points that give a plot, and points from which no plot can
  // be made, which get a message of their own.
  if (!metric || metric->points.isEmpty()) {
    m_chartEmpty->setText(m_loading ? QStringLiteral("正在读取曲线...") : QStringLiteral("暂无可展示曲线"));
    m_chartArea->setCurrentWidget(m_chartEmpty);
  } else if (const std::optional<Hj212ChartPlot> plot = hj212ChartPlot(*metric)) {
    charts::DeviceChartAxes axes;
    // The x axis counts points, not time: 25 points run from 0 to 24, and the tooltip turns x back
    // into an index.
    axes.minX = 0;
    axes.maxX = double(plot->points.size() - 1);
    axes.minY = plot->range.bottom;
    axes.maxY = plot->range.top;
    // Divides the range into four equal steps: 10 to 30 gives an interval of 5.
    axes.yInterval = (axes.maxY - axes.minY) / 4;
    axes.border = false;
    axes.hideEndLabels = false;
    axes.leftLabel = [](double v) { return QString::number(v, 'f', 1); };
    // Copied for the tooltip function, which outlives this call, while plot is a local and metric
    // points into a dashboard that may be replaced.
    const QStringList times = plot->times;
    const QList<QPointF> points = plot->points;
    const QString unit = metric->unit.value_or(QString());
    m_chart->setChart({charts::DeviceChartLine{plot->points, kit::Theme::current().colors().primary, 2.4, true, false}}, axes,
                      [times, points, unit](double x) -> QStringList {
                        // Picks the nearest point: 3.4 leads to index 3 and 3.6 to 4. The bounds
                        // test uses points alone, so times must have the same length.
                        const qsizetype index = qsizetype(std::round(x));
                        if (index < 0 || index >= points.size()) return {};
                        return {QString::number(points.at(index).y(), 'f', 2) + (unit.isEmpty() ? QString() : u' ' + unit),
                                formatMetricTime(times.at(index))};
                      });
    m_chartArea->setCurrentWidget(m_chart);
  } else {
    m_chartEmpty->setText(QStringLiteral("暂无有效曲线点"));
    m_chartArea->setCurrentWidget(m_chartEmpty);
  }

  // Table.
  if (!metric || metric->points.isEmpty()) {
    // The model is emptied as well, so rows of an earlier metric do not remain behind the empty
    // box.
    m_tableModel->setPoints({});
    m_tableArea->setCurrentIndex(0);
  } else {
    m_tableModel->setPoints(metric->points);
    m_tableArea->setCurrentIndex(1);
  }

  // Model result.
  m_modelSelector->setSelected({m_model.wireValue()});
  // Points into the held dashboard and is used only within this call. If several results have the
  // selected type, the first one counts.
  const Hj212ModelResult *result = nullptr;
  for (const Hj212ModelResult &each : dashboard.modelResults) {
    if (each.type == m_model) {
      result = &each;
      break;
    }
  }
  // When the selected type has no result, the first of the others is shown, while the selector
  // still marks the selected type. The empty box therefore appears only if there are no results at
  // all.
  if (!result && !dashboard.modelResults.isEmpty()) result = &dashboard.modelResults.first();
  if (!result) {
    m_resultArea->setCurrentIndex(0);
    // Returning here skips nothing because the model result is the last part; anything added after
    // it would be left out whenever there is no result.
    return;
  }
  m_resultTitle->setText(result->title);
  m_resultScore->setVisible(result->score.has_value());
  if (result->score) m_resultScore->setText(QStringLiteral("评分 ") + QString::number(*result->score, 'f', 2));
  // Hidden when empty, so a label without text takes no space in the column.
  m_resultSummary->setVisible(!result->summary.isEmpty());
  m_resultSummary->setText(result->summary);
  QStringList lines;
  // Shows at most four items; mid() simply returns fewer when the list is shorter.
  for (const QString &item : result->items.mid(0, 4)) lines << QStringLiteral("• ") + item;
  m_resultItems->setVisible(!lines.isEmpty());
  m_resultItems->setText(lines.join(u'\n'));
  m_resultArea->setCurrentIndex(1);
}

}  // namespace veltro::devices
