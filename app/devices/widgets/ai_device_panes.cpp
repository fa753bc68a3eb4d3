#include "devices/widgets/ai_device_panes.h"

#include "foundation/text/date_time.h"
#include "charts/widgets/device_line_chart.h"
#include "kit/button.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/progress_ring.h"
#include "kit/segmented_button.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/transitions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

using monitoring::AiDeviceDetailData;
using monitoring::AiDeviceListItem;

namespace {

constexpr int kMetaFadeMs = 220;

QLabel *mutedLabel(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  kit::setTextColor(label, QStringLiteral("onSurfaceVariant"));
  return label;
}

QWidget *centredRing(QWidget *parent) {
  auto *box = new QWidget(parent);
  auto *layout = new QVBoxLayout(box);
  layout->addWidget(new kit::ProgressRing(28, box), 0, Qt::AlignCenter);
  return box;
}

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

}  // namespace

// ---- single device ----

ChartAndDetailPane::ChartAndDetailPane(const AiDeviceListItem &device, QWidget *parent)
    : DeviceCard(parent), m_device(device) {
  setObjectName(QStringLiteral("ai-device-chart-pane"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace14, kit::tokens::kSpace16,
                             kit::tokens::kSpace14);
  column->setSpacing(kit::tokens::kSpace10);

  m_name = new QLabel(this);
  m_name->setObjectName(QStringLiteral("ai-device-chart-name"));
  kit::setTextStyle(m_name, kit::TextRole::TitleMedium);
  column->addWidget(m_name);

  m_area = new QStackedWidget(this);
  // A fixed height keeps the card from jumping when the ring, the message and the chart replace
  // one another.
  m_area->setFixedHeight(kit::tokens::kAiDevicePanesSingleAreaHeight);
  m_loading = centredRing(m_area);
  m_loading->setObjectName(QStringLiteral("ai-device-chart-loading"));
  m_message = mutedLabel(QString(), m_area);
  m_message->setObjectName(QStringLiteral("ai-device-chart-message"));
  m_chart = new charts::DeviceLineChart(m_area);
  m_chart->setObjectName(QStringLiteral("ai-device-chart"));
  m_chart->setChangeDuration(250);
  m_area->addWidget(m_loading);
  m_area->addWidget(m_message);
  m_area->addWidget(m_chart);
  column->addWidget(m_area);

  auto *row = new QHBoxLayout();
  row->setSpacing(kit::tokens::kSpace10);
  m_status = new DeviceCard(this);
  m_status->setObjectName(QStringLiteral("ai-device-status-strip"));
  m_status->setMinimumHeight(kit::tokens::kAiDevicePanesStatusMinHeight);
  // Clicks and key presses on the strip are picked up in eventFilter, which makes it work as a
  // control.
  m_status->installEventFilter(this);
  auto *strip = new QHBoxLayout(m_status);
  strip->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace4, kit::tokens::kSpace12, kit::tokens::kSpace4);
  strip->setSpacing(kit::tokens::kSpace6);
  m_statusIcon = new QLabel(m_status);
  strip->addWidget(m_statusIcon);
  auto *statusLabel = new QLabel(QStringLiteral("状态"), m_status);
  strip->addWidget(statusLabel);
  m_statusText = new QLabel(m_status);
  m_statusText->setObjectName(QStringLiteral("ai-device-status-text"));
  m_statusText->setMinimumWidth(kit::tokens::kAiDevicePanesStatusTextMinWidth);
  strip->addWidget(m_statusText, 1);
  m_expandText = new QLabel(m_status);
  m_expandText->setObjectName(QStringLiteral("ai-device-status-expand"));
  strip->addWidget(m_expandText);
  row->addWidget(m_status, 1);
  auto *detail = new kit::Button(kit::texts::showDetails(), kit::ButtonVariant::Tonal, this);
  detail->setObjectName(QStringLiteral("ai-device-open-detail"));
  connect(detail, &QPushButton::clicked, this, &ChartAndDetailPane::openDetail);
  row->addWidget(detail);
  column->addLayout(row);

  m_meta = new DeviceCard(this);
  m_meta->setObjectName(QStringLiteral("ai-device-meta"));
  m_meta->setMaximumWidth(kit::tokens::kAiDevicePanesMetaMaxWidth);
  m_metaRows = new QVBoxLayout(m_meta);
  m_metaRows->setContentsMargins(kit::tokens::kSpace14, kit::tokens::kSpace10, kit::tokens::kSpace14,
                                 kit::tokens::kSpace10);
  m_metaRows->setSpacing(kit::tokens::kSpace6);
  m_meta->hide();
  column->addWidget(m_meta, 0, Qt::AlignLeft | Qt::AlignTop);
  // With no data, no load and no error this first call ends on 最近无数据, and it fills the name and
  // status left blank above.
  setInputs(device, std::nullopt, false, false);
}

// Picks one page of m_area by priority: a running load hides even data already at hand, then
// missing or empty averages give a message, and hasError only changes the wording of that message.
// An error that arrives together with usable data therefore leaves the chart on show.
void ChartAndDetailPane::setInputs(const AiDeviceListItem &device, const std::optional<AiDeviceDetailData> &chartData,
                                   bool isChartLoading, bool hasError) {
  m_device = device;
  m_name->setText(device.name);
  if (isChartLoading) {
    m_area->setCurrentWidget(m_loading);
  } else if (!chartData || chartData->averages5min.isEmpty()) {
    m_message->setText(hasError ? QStringLiteral("图表加载失败") : QStringLiteral("最近无数据"));
    m_area->setCurrentWidget(m_message);
  } else if (const std::optional<SingleChartPlot> plot = singleChartPlot(*chartData)) {
    // Copies, because the chart calls the closures below after this method has returned, when the
    // caller's chartData may be gone. The chart's x is an index into this list.
    const QList<monitoring::ChartDataPoint> samples = chartData->averages5min;
    const QString unit = chartData->unitSymbol.value_or(QString());
    charts::DeviceChartAxes axes;
    axes.minX = 0;
    axes.maxX = double(samples.size() - 1);
    axes.minY = plot->range.bottom;
    axes.maxY = plot->range.top;
    // A quarter of the range, so 10 to 30 gives steps of 5; a flat range would give 0, so 1 stands
    // in for it.
    axes.yInterval = (axes.maxY - axes.minY) / 4 > 0 ? (axes.maxY - axes.minY) / 4 : 1;
    // Thirteen points give a step of 3, four or fewer a step of 1, which also keeps a single point
    // from giving 0.
    axes.xInterval = plot->points.size() <= 4 ? 1.0 : double(plot->points.size() - 1) / 4;
    axes.leftLabel = [unit](double v) { return twoDecimals(v) + u' ' + unit; };
    axes.bottomInterval = singleChartLabelInterval(plot->points.size());
    axes.bottomLabel = [samples](double x) {
      // The small addend lets an x of 2.9999999999 count as sample 3, where floor alone would give
      // 2. An x between two samples takes the earlier one, and one outside the list gets no label.
      const qsizetype index = qsizetype(std::floor(x + 1e-9));
      if (index < 0 || index >= samples.size()) return QString();
      const std::optional<QDateTime> time = readChartTime(samples.at(index).time);
      return time ? time::formatUtc8(*time, u"HH:mm") : QString();
    };
    charts::DeviceChartLine line{plot->points, kit::Theme::current().colors().primary, 2.6, true, false};
    const QList<QPointF> points = plot->points;
    m_chart->setChart({line}, axes, [samples, points, unit](double x) -> QStringList {
      const QPointF *nearest = nullptr;
      // Linear search for the point closest to the pointer. The strict comparison keeps the first
      // one on a tie: with points at 2 and then 4, a pointer at 3 picks 2.
      for (const QPointF &point : points) {
        if (!nearest || std::abs(point.x() - x) < std::abs(nearest->x() - x)) nearest = &point;
      }
      if (!nearest) return {};
      // The point's x leads back to its sample and so to the time; an unreadable time leaves the
      // second line empty and keeps the value.
      const qsizetype index = qsizetype(nearest->x());
      const std::optional<QDateTime> time =
          index >= 0 && index < samples.size() ? readChartTime(samples.at(index).time) : std::nullopt;
      return {twoDecimals(nearest->y()) + u' ' + unit,
              time ? time::formatUtc8(*time, u"yyyy-MM-dd HH:mm:ss") : QString()};
    });
    m_area->setCurrentWidget(m_chart);
  } else {
    m_message->setText(QStringLiteral("无图表数据点"));
    m_area->setCurrentWidget(m_message);
  }
  // The status comes first because it clears m_metaExpanded for a device that is not 正常, and
  // renderMeta reads that flag.
  renderStatus();
  renderMeta();
}

// Paints the strip from m_device.status and m_metaExpanded. Only 正常 makes it a control, with hand
// cursor, focus, accessible name and expand text; with another status it is a plain readout.
void ChartAndDetailPane::renderStatus() {
  const QColor color = QColor::fromRgba(monitoring::aiDeviceStatusColor(m_device.status));
  QColor tint = color;
  tint.setAlphaF(0.1f);
  m_status->setTint(tint, Qt::transparent);
  m_statusIcon->setPixmap(statusIcon(m_device.status, 18).pixmap(18, 18));
  m_statusText->setText(m_device.status);
  QPalette palette = m_statusText->palette();
  palette.setColor(QPalette::WindowText, color);
  m_statusText->setPalette(palette);
  QFont bold = m_statusText->font();
  bold.setBold(true);
  m_statusText->setFont(bold);
  const bool normal = m_device.status == u"正常";
  m_status->setCursor(normal ? Qt::PointingHandCursor : Qt::ArrowCursor);
  m_expandText->setVisible(normal);
  // The strip is the expand control, so the keyboard reaches it too.
  m_status->setFocusPolicy(normal ? Qt::StrongFocus : Qt::NoFocus);
  m_status->setAccessibleName(normal ? (m_metaExpanded ? QStringLiteral("收起设备信息") : QStringLiteral("展开设备信息")) : QString());
  m_expandText->setText(m_metaExpanded ? QStringLiteral("收起 ▲") : QStringLiteral("展开 ▼"));
  // Cleared after the texts are set: the expand label may still read 收起, but it is hidden, and the
  // next call writes it anew. A device that returns to 正常 thus starts with the panel closed.
  if (!normal) m_metaExpanded = false;
}

// Rebuilds the rows of an open panel from m_device on each call, so new inputs show up while it
// stays open.
void ChartAndDetailPane::renderMeta() {
  const bool show = m_device.status == u"正常" && m_metaExpanded;
  if (!show) {
    // A closing panel may still be fading out; it hides itself at the end.
    if (!m_metaExpanded && m_meta->graphicsEffect()) return;
    m_meta->hide();
    return;
  }
  m_meta->show();
  while (QLayoutItem *item = m_metaRows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto *title = new QLabel(QStringLiteral("设备信息"), m_meta);
  kit::setTextStyle(title, kit::TextRole::TitleSmall);
  m_metaRows->addWidget(title);
  title->show();
  const auto addRow = [this](const QString &key, const QString &label, const QString &value) {
    auto *row = new QLabel(label + QStringLiteral(": ") + value, m_meta);
    row->setObjectName(QStringLiteral("ai-device-meta-") + key);
    row->setWordWrap(true);
    // Wrapped text is limited to about two lines: with a line spacing of 20 the limit is 40 plus
    // the slack.
    row->setMaximumHeight(row->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlackWide);
    m_metaRows->addWidget(row);
    row->show();
  };
  addRow(QStringLiteral("recent"), QStringLiteral("最近活跃"), recentActiveText(m_device.latestTime));
  if (!m_device.location.isEmpty()) addRow(QStringLiteral("location"), QStringLiteral("位置"), m_device.location);
  if (!m_device.info.isEmpty()) addRow(QStringLiteral("info"), QStringLiteral("信息"), m_device.info);
  if (!m_device.remark.isEmpty()) addRow(QStringLiteral("remark"), QStringLiteral("备注"), m_device.remark);
}

// Flips the panel for a 正常 device. The guard is needed because eventFilter forwards left clicks on
// the strip whatever the status.
void ChartAndDetailPane::toggleMeta() {
  if (m_device.status != u"正常") return;
  m_metaExpanded = !m_metaExpanded;
  renderStatus();
  if (m_metaExpanded) {
    renderMeta();
    kit::fadeSlideIn(m_meta, kMetaFadeMs, 0.06, QEasingCurve::OutCubic);
  } else {
    // renderMeta is left out on closing: with no effect on the panel yet it would hide it at once,
    // leaving nothing to fade.
    kit::fadeSlideOut(m_meta, kMetaFadeMs, 0.06, QEasingCurve::InCubic);
  }
}

// Turns input on the strip into toggleMeta. A release of any mouse button is consumed, though only
// the left one toggles; other keys than Space, Return and Enter pass on, so Tab still moves the
// focus.
bool ChartAndDetailPane::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_status && event->type() == QEvent::MouseButtonRelease) {
    if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) toggleMeta();
    return true;
  }
  if (watched == m_status && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
      toggleMeta();
      return true;
    }
  }
  return DeviceCard::eventFilter(watched, event);
}

// ---- comparison ----

CombinedDeviceChartPane::CombinedDeviceChartPane(QWidget *parent) : DeviceCard(parent) {
  setObjectName(QStringLiteral("combined_device_chart"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace14, kit::tokens::kSpace16,
                             kit::tokens::kSpace14);
  column->setSpacing(kit::tokens::kSpace10);
  auto *titleRow = new QHBoxLayout();
  auto *title = new QLabel(QStringLiteral("设备对比"), this);
  kit::setTextStyle(title, kit::TextRole::TitleMedium);
  titleRow->addWidget(title, 1);
  m_ring = new kit::ProgressRing(16, this);
  m_ring->setObjectName(QStringLiteral("combined-device-chart-loading"));
  titleRow->addWidget(m_ring);
  column->addLayout(titleRow);
  m_description = new QLabel(this);
  m_description->setObjectName(QStringLiteral("combined-device-chart-description"));
  kit::setTextColor(m_description, QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_description);
  m_modes = new kit::SegmentedButton(this);
  m_modes->setObjectName(QStringLiteral("combined-device-chart-mode"));
  m_modes->setShowSelectedIcon(false);
  m_modes->setSegments({{QStringLiteral("auto"), QStringLiteral("自动"), {}, {}, true},
                        {QStringLiteral("raw"), QStringLiteral("原始值"), {}, {}, true},
                        {QStringLiteral("baseline"), QStringLiteral("趋势"), {}, {}, true},
                        {QStringLiteral("range"), QStringLiteral("量程"), {}, {}, true}});
  // Selected before the connect, so this cannot reach render() while the area, chart and legend it
  // uses are not built yet.
  m_modes->setSelected({QStringLiteral("auto")});
  connect(m_modes, &kit::SegmentedButton::selectionChanged, this, [this](const QStringList &selected) {
    // value(0) gives an empty string for an empty selection, which ends up as automatic, as an
    // unknown id would.
    const QString value = selected.value(0);
    setDisplayMode(value == u"raw"        ? CompareDisplayMode::raw
                   : value == u"baseline" ? CompareDisplayMode::baseline
                   : value == u"range"    ? CompareDisplayMode::range
                                          : CompareDisplayMode::automatic);
  });
  column->addWidget(m_modes, 0, Qt::AlignLeft);
  m_area = new QStackedWidget(this);
  m_area->setFixedHeight(kit::tokens::kAiDevicePanesCompareAreaHeight);
  m_empty = new EmptyBox(QString(), m_area);
  m_empty->setObjectName(QStringLiteral("combined-device-chart-empty"));
  m_chart = new charts::DeviceLineChart(m_area);
  m_chart->setObjectName(QStringLiteral("combined-device-chart-plot"));
  m_chart->setChangeDuration(250);
  m_area->addWidget(m_empty);
  m_area->addWidget(m_chart);
  column->addWidget(m_area);
  m_legend = new QWidget(this);
  m_legend->setObjectName(QStringLiteral("combined-device-chart-legend"));
  new kit::FlowLayout(m_legend, 8, 7);
  column->addWidget(m_legend);
  render();
}

// The inputs are kept because a later mode change draws again without new ones.
void CombinedDeviceChartPane::setInputs(const QList<AiDeviceListItem> &devices,
                                        const QHash<QString, AiDeviceDetailData> &chartDataByKey,
                                        const QSet<QString> &loadingKeys) {
  m_devices = devices;
  m_data = chartDataByKey;
  m_loadingKeys = loadingKeys;
  render();
}

// Serves both a click on the segments and calls from code, which is why it also sets the selection
// on the button.
void CombinedDeviceChartPane::setDisplayMode(CompareDisplayMode mode) {
  m_displayMode = mode;
  // Indexed by the enum's integer value, so the order must match that of CompareDisplayMode, and
  // the texts must match the segment ids given in the constructor.
  static const char *kValues[] = {"auto", "raw", "baseline", "range"};
  m_modes->setSelected({QString::fromLatin1(kValues[int(mode)])});
  render();
}

// Redraws the whole card from the stored inputs and mode. Without a series it stops at a message,
// and the chart keeps its former content on the hidden page.
void CombinedDeviceChartPane::render() {
  bool loading = false;
  // Only keys of listed devices count, so a load for a device no longer compared does not turn the
  // ring on.
  for (const AiDeviceListItem &device : m_devices) loading = loading || m_loadingKeys.contains(device.key());
  m_ring->setVisible(loading);
  const QList<CompareSeries> series = buildCompareSeries(m_devices, m_data);
  const CompareDisplayMode effective = effectiveDisplayMode(m_displayMode, series);
  m_description->setText(chartModeText(series, effective));

  auto *flow = static_cast<kit::FlowLayout *>(m_legend->layout());
  while (QLayoutItem *item = flow->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (m_devices.isEmpty() || series.isEmpty()) {
    // No devices outranks loading, and loading outranks no curves. The loading text appears only
    // while there is no series at all; once there is one, the chart is drawn and the ring alone
    // tells of the rest.
    m_empty->setText(m_devices.isEmpty() ? QStringLiteral("选择设备")
                     : loading           ? QStringLiteral("正在读取曲线...")
                                         : QStringLiteral("所选设备暂无可合并曲线"));
    m_area->setCurrentWidget(m_empty);
    m_legend->hide();
    return;
  }
  const ComparePlot plot = comparePlot(series, effective);
  QList<charts::DeviceChartLine> lines;
  // plot.lines and plot.raw run parallel to series, so index i means the same device in all three.
  for (qsizetype i = 0; i < series.size(); ++i) {
    lines.append(charts::DeviceChartLine{plot.lines.at(i), series.at(i).color, 2.4, false, plot.lines.at(i).size() <= 10});
  }
  charts::DeviceChartAxes axes;
  axes.minX = 0;
  // The axis counts positions in plot.times, shared by the lines; max keeps an empty list at 0
  // where size minus one would be -1.
  axes.maxX = double(std::max<qsizetype>(0, plot.times.size() - 1));
  axes.minY = plot.range.bottom;
  axes.maxY = plot.range.top;
  axes.yInterval = plot.yInterval;
  axes.xInterval = plot.xInterval;
  axes.horizontalGridOpacity = 0.34;
  axes.verticalGridOpacity = 0.18;
  const double span = plot.range.top - plot.range.bottom;
  axes.leftLabel = [effective, span](double v) { return formatYAxisLabel(effective, v, span); };
  axes.bottomInterval = plot.xInterval;
  const QStringList times = plot.times;
  axes.bottomLabel = [times](double x) {
    // The nearest time, not the one before as in the single pane: 2.6 gives index 3.
    const qsizetype index = qsizetype(std::round(x));
    if (index < 0 || index >= times.size()) return QString();
    return formatChartTime(times.at(index), false);
  };
  // One entry per line: its point nearest to the pointer, so devices sampled at other times still
  // show; name and value on lines of their own, as a long name would cut the value.
  m_chart->setChart(lines, axes, [series, plot, effective](double x) -> QStringList {
    if (plot.times.isEmpty()) return {};
    // An x beyond the ends is held within the list: with 5 times, 6.2 gives index 4.
    const qsizetype index = std::clamp<qsizetype>(qsizetype(std::round(x)), 0, plot.times.size() - 1);
    const QString time = plot.times.at(index);
    // The first entry is the time at the pointer; a series with points then adds two, so two such
    // devices make five entries.
    QStringList texts{formatChartTime(time)};
    for (qsizetype i = 0; i < series.size(); ++i) {
      const QList<QPointF> &points = plot.lines.at(i);
      const QPointF *nearest = nullptr;
      for (const QPointF &point : points) {
        if (!nearest || std::abs(point.x() - x) < std::abs(nearest->x() - x)) nearest = &point;
      }
      if (!nearest) continue;
      const qsizetype at = std::clamp<qsizetype>(qsizetype(std::round(nearest->x())), 0, plot.times.size() - 1);
      const QString pointTime = plot.times.at(at);
      // The tooltip gives the raw value, as the line's y may be converted for the mode. It is
      // looked up by time, and y serves only if that time has no entry.
      const double raw = plot.raw.at(i).value(pointTime, nearest->y());
      const double plotted = displayValueForMode(series.at(i), effective, raw);
      const QString unit = series.at(i).unit();
      QString value = twoDecimals(raw) + (unit.isEmpty() ? QString() : u' ' + unit) + formatDisplayValueForTooltip(effective, plotted);
      // With the pointer at index 4 and this device's closest point at 3, the time of 3 is
      // appended, so the reader sees that the value is from another moment.
      if (pointTime != time) value += QStringLiteral(" · ") + formatChartTime(pointTime, false);
      texts << series.at(i).device.name << value;
    }
    // Only the time was added, so no tooltip text is given instead of a lone heading.
    if (texts.size() == 1) return {};
    return texts;
  });
  m_area->setCurrentWidget(m_chart);
  for (const CompareSeries &line : series) {
    auto *pill = new QLabel(m_legend);
    pill->setObjectName(QStringLiteral("combined-device-chart-legend-item"));
    // The tag makes QLabel read rich text, so the label is escaped to keep a name with < or & as
    // typed. Both values go into one arg call, so a %1 inside a name is not replaced.
    pill->setText(QStringLiteral("<span style=\"color:%1\">●</span> %2")
                      .arg(line.color.name(), line.legendLabel().toHtmlEscaped()));
    flow->addWidget(pill);
    pill->show();
  }
  m_legend->show();
}

}  // namespace veltro::devices
