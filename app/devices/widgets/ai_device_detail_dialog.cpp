/*
 * Loads one device's details over the monitoring API and shows them on three pages, overview,
 * trend and run records. The first show starts a read and two timers. Each finished read stores
 * its result or an error in members, and render() alone decides from those members which view and
 * page appear. The page renderers then redraw from the stored reply, so switching a tab or the
 * hour window costs no request. A guard taken from m_load before each read tells the resumed
 * coroutine whether it may still touch the dialog. The free functions at the top hold the
 * calculations and need no widget.
 */
#include "devices/widgets/ai_device_detail_dialog.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "foundation/text/date_time.h"
#include "account/models/organization_workspace.h"
#include "monitoring/monitoring_api.h"
#include "charts/widgets/device_line_chart.h"
#include "devices/widgets/device_view_elements.h"
#include "kit/app_style.h"
#include "kit/flow_layout.h"
#include "kit/progress_ring.h"
#include "kit/segmented_button.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include "foundation/text/shared_texts.h"

VELTRO_DECLARE_LOG_AREA(lcDeviceDetail)
VELTRO_LOG_AREA(lcDeviceDetail, "DeviceDetail")

namespace veltro::devices {

using monitoring::AiDeviceDetail;
using monitoring::DataPoint;
using monitoring::OnOffRecord;

// ---- rules ----

std::optional<TrendChartRange> trendChartRange(const QList<DataPoint> &points) {
  // Both stay empty until a finite value is seen, so a list that is empty or holds only NaN or
  // infinite values gives no range. Example: values 20 to 23 get a pad of 0.3, become 19.7 to
  // 23.3, use step 0.5, and end as 19.5 to 23.5 with an interval of 1.
  std::optional<double> low;
  std::optional<double> high;
  for (const DataPoint &point : points) {
    if (!std::isfinite(point.value)) continue;
    low = std::min(low.value_or(point.value), point.value);
    high = std::max(high.value_or(point.value), point.value);
  }
  if (!low) return std::nullopt;
  double lo = *low;
  double hi = *high;
  const double span = std::abs(hi - lo);
  // A flat line has no span to take a tenth of, so it gets half a unit on either side. A constant
  // 5.03 becomes 4.53 to 5.53, which step 0.1 widens to 4.5 to 5.6.
  if (span >= 1e-6) {
    const double pad = std::max(span * 0.1, 0.2);
    lo -= pad;
    hi += pad;
  } else {
    lo -= 0.5;
    hi += 0.5;
  }
  // Readings near zero would otherwise pull the axis well below it. Values 0 to 1 get a pad of
  // 0.2, and the bottom of -0.2 is raised to -0.1.
  lo = std::max(lo, -0.1);
  TrendChartRange range;
  // The step is chosen from the padded range, and both ends then move outward to a multiple of it,
  // so rounding never cuts off the padding.
  range.step = std::abs(hi - lo) >= 2 ? 0.5 : 0.1;
  range.minY = std::floor(lo / range.step) * range.step;
  range.maxY = std::ceil(hi / range.step) * range.step;
  // Callers rely on maxY being above minY, because the interval below is derived from their
  // difference.
  if (range.maxY <= range.minY) range.maxY = range.minY + range.step;
  double interval = (range.maxY - range.minY) / 4;
  if (interval <= 1e-6) interval = range.step;
  // Four intervals fill the range unless that would make them finer than the step the ends were
  // rounded to.
  range.interval = std::max(interval, range.step);
  return range;
}

// Only the first and last points are compared, so the list has to run from oldest to newest; a
// reversed one gives a negative difference and false. The division drops the remainder: 20 hours
// 59 minutes counts as 20 and shows no date.
bool trendChartShowsDate(const QList<DataPoint> &points) {
  if (points.size() < 2 || !points.first().time || !points.last().time) return false;
  return points.first().time->secsTo(*points.last().time) / 3600 >= 21;
}

// Shows at most two units and cuts off the rest without rounding. 90061 seconds is 1 day, 1 hour,
// 1 minute and 1 second, and reads "1天1小时". Zero and negative input both read "0秒".
QString formatDuration(qint64 s) {
  if (s < 1) return QStringLiteral("0秒");
  const qint64 days = s / 86400;
  const qint64 hours = (s % 86400) / 3600;
  const qint64 minutes = (s % 3600) / 60;
  const qint64 seconds = s % 60;
  if (days >= 1) return QStringLiteral("%1天%2小时").arg(days).arg(hours);
  if (hours >= 1) return QStringLiteral("%1小时%2分钟").arg(hours).arg(minutes);
  if (minutes < 1) return QStringLiteral("%1秒").arg(seconds);
  return QStringLiteral("%1分钟%2秒").arg(minutes).arg(seconds);
}

// The larger of the reported duration and the time since the start is used, so a local clock that
// runs behind can't show less than the reply did. With 120 reported and a start 130 seconds before
// the clock the result is 130. Ended periods, and current ones with no start time, keep the
// reported number.
qint64 displayDurationSec(const OnOffRecord &record, const QDateTime &clock) {
  if (!record.isCurrent || !record.startTime) return record.durationSec;
  return std::max(record.durationSec, record.startTime->secsTo(clock));
}

// The order of the keys is a preference, not a comparison: a valid 1 hour point wins even if a
// later list holds a newer one. The next list is tried only when the one before is missing, is not
// an array or has no usable point.
std::optional<DataPoint> readOverviewPoint(const Json &data) {
  if (!data.is_object()) return std::nullopt;
  for (const char *key : {"averages_1h", "averages_3h", "averages_24h"}) {
    const auto it = data.find(key);
    if (it == data.end() || !it->is_array()) continue;
    std::optional<DataPoint> newest;
    for (const Json &element : *it) {
      if (!element.is_object()) continue;
      const auto value = element.find("value");
      // The type is tested before get<double>() because the JSON library throws on a value that
      // isn't a number, and one bad element should cost only itself.
      if (value == element.end() || !value->is_number() || !std::isfinite(value->get<double>())) continue;
      const auto time = element.find("time");
      const QString text = time == element.end() ? QString() : (time->is_string() ? QString::fromStdString(time->get<std::string>()) : json::textOf(*time));
      const std::optional<QDateTime> when = time::parseIsoLenient(text);
      if (!when) continue;
      // The scan does not depend on the order of the array. The comparison is strict, so of two
      // points with the same time the earlier element stays.
      if (!newest || *when > *newest->time) newest = DataPoint{*when, value->get<double>()};
    }
    if (newest) return newest;
  }
  return std::nullopt;
}

// ---- dialog ----

namespace {

// Plain text is set explicitly because QLabel otherwise guesses the format, and names, notes and
// remarks from the reply could then be rendered as markup.
QLabel *plain(const QString &text, QWidget *parent, const QString &name = {}) {
  auto *label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// takeAt() hands over the layout item, so it is deleted here, while its widget waits for the event
// loop in case one of its own handlers is still running. Only widgets placed directly in the
// layout are removed; those inside a nested layout would stay behind, so the row layouts must hold
// widgets alone.
void clear(QVBoxLayout *layout) {
  while (QLayoutItem *item = layout->takeAt(0)) {
    // Out of the tree at once, so that the rows shown next are the only children.
    if (QWidget *widget = item->widget()) {
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
}

QString dateTimeText(const std::optional<QDateTime> &time) {
  return time ? time::formatUtc8(*time, u"yyyy-MM-dd HH:mm:ss") : QString();
}

// The location tile reacts to clicks only when it has somewhere to go.
class Tile : public DeviceCard {
 public:
  // Empty means the tile ignores clicks; addTile in renderOverview() also picks the cursor by it.
  std::function<void()> onTap;
  using DeviceCard::DeviceCard;

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (onTap && event->button() == Qt::LeftButton) onTap();
  }
};

}  // namespace

// Builds the whole widget tree once; afterwards render() only switches stack pages and refills
// their rows. No request is made here, and both timers are created stopped, to be started by
// showEvent().
AiDeviceDetailDialog::AiDeviceDetailDialog(Inputs inputs, QWidget *parent)
    : kit::Dialog(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("ai-device-detail-dialog"));
  setTitle(m_inputs.deviceName);
  addAction(kit::texts::close(), QStringLiteral("ai-device-detail-close"), QDialog::Rejected);
  auto *body = new QWidget();
  body->setMinimumWidth(kit::tokens::kAiDeviceDetailDialogBodyMinWidth);
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  m_states = new QStackedWidget(body);
  column->addWidget(m_states);

  m_loadingView = new QWidget(m_states);
  m_loadingView->setObjectName(QStringLiteral("ai-device-detail-loading"));
  auto *ring = new QVBoxLayout(m_loadingView);
  ring->addWidget(new kit::ProgressRing(32, m_loadingView), 0, Qt::AlignCenter);
  m_states->addWidget(m_loadingView);
  m_stateText = plain(QString(), m_states, QStringLiteral("ai-device-detail-state"));
  m_stateText->setAlignment(Qt::AlignCenter);
  m_states->addWidget(m_stateText);

  m_content = new QWidget(m_states);
  auto *content = new QVBoxLayout(m_content);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(kit::tokens::kSpace10);
  m_tabs = new kit::SegmentedButton(m_content);
  m_tabs->setObjectName(QStringLiteral("ai-device-detail-tabs"));
  m_tabs->setShowSelectedIcon(false);
  m_tabs->setSegments({{QStringLiteral("概览"), QStringLiteral("概览"), {}, QStringLiteral("ai-device-detail-tab-overview"), true},
                       {QStringLiteral("趋势"), QStringLiteral("趋势"), {}, QStringLiteral("ai-device-detail-tab-trend"), true},
                       {QStringLiteral("记录"), QStringLiteral("记录"), {}, QStringLiteral("ai-device-detail-tab-records"), true}});
  // m_tab stores the segment's own text, and render() and the clock timer compare against the same
  // literals. A renamed segment has to be renamed there too, or its page falls through to the
  // overview.
  connect(m_tabs, &kit::SegmentedButton::selectionChanged, this, [this](const QStringList &selected) {
    m_tab = selected.value(0, QStringLiteral("概览"));
    render();
  });
  content->addWidget(m_tabs, 0, Qt::AlignLeft);
  m_errorLine = plain(QString(), m_content, QStringLiteral("ai-device-detail-error"));
  kit::setTextColor(m_errorLine, QStringLiteral("error"));
  content->addWidget(m_errorLine);
  auto *scroll = new QScrollArea(m_content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // A short window shrinks the scrolled body, never the tabs or the actions.
  scroll->setMinimumHeight(kit::tokens::kAiDeviceDetailDialogScrollMinHeight);
  // Created without a parent because QScrollArea takes ownership in setWidget().
  m_pages = new QStackedWidget();
  scroll->setWidget(m_pages);
  content->addWidget(scroll, 1);

  m_overview = new QWidget(m_pages);
  m_overviewRows = new QVBoxLayout(m_overview);
  m_overviewRows->setAlignment(Qt::AlignTop);
  m_pages->addWidget(m_overview);

  m_trend = new QWidget(m_pages);
  auto *trend = new QVBoxLayout(m_trend);
  trend->setAlignment(Qt::AlignTop);
  m_hoursChoice = new kit::SegmentedButton(m_trend);
  m_hoursChoice->setObjectName(QStringLiteral("ai-device-detail-hours"));
  m_hoursChoice->setShowSelectedIcon(false);
  m_hoursChoice->setSegments({{QStringLiteral("1"), QStringLiteral("1小时"), {}, {}, true},
                              {QStringLiteral("3"), QStringLiteral("3小时"), {}, {}, true},
                              {QStringLiteral("24"), QStringLiteral("24小时"), {}, {}, true}});
  connect(m_hoursChoice, &kit::SegmentedButton::selectionChanged, this, [this](const QStringList &selected) {
    // The segment values are the window lengths as digits; renderTrend() picks the list of
    // averages by this number.
    m_hours = selected.value(0, QStringLiteral("1")).toInt();
    render();
  });
  trend->addWidget(m_hoursChoice, 0, Qt::AlignLeft);
  m_trendTitle = plain(QString(), m_trend, QStringLiteral("ai-device-detail-trend-title"));
  kit::setTextStyle(m_trendTitle, kit::TextRole::TitleSmall);
  trend->addWidget(m_trendTitle);
  m_trendArea = new QStackedWidget(m_trend);
  m_trendEmpty = new EmptyBox(QString(), m_trendArea);
  m_trendEmpty->setObjectName(QStringLiteral("ai-device-detail-trend-empty"));
  m_trendEmpty->setFixedHeight(kit::tokens::kAiDeviceDetailDialogTrendEmptyHeight);
  m_chart = new charts::DeviceLineChart(m_trendArea);
  m_chart->setObjectName(QStringLiteral("ai-device-detail-trend-chart"));
  m_chart->setChangeDuration(150);
  m_chart->setFixedHeight(kit::tokens::kAiDeviceDetailDialogChartHeight);
  m_trendArea->addWidget(m_trendEmpty);
  m_trendArea->addWidget(m_chart);
  trend->addWidget(m_trendArea);
  m_pages->addWidget(m_trend);

  m_records = new QWidget(m_pages);
  m_recordRows = new QVBoxLayout(m_records);
  m_recordRows->setAlignment(Qt::AlignTop);
  m_pages->addWidget(m_records);
  m_states->addWidget(m_content);
  setContent(body);

  m_refreshTimer = new QTimer(this);
  m_refreshTimer->setInterval(kRefreshMs);
  // Passing false keeps what is on screen during a periodic read and leaves an earlier error
  // visible until a read succeeds.
  connect(m_refreshTimer, &QTimer::timeout, this, [this] { _refreshDetails(false); });
  m_clockTimer = new QTimer(this);
  m_clockTimer->setInterval(kClockMs);
  // The clock moves on whichever tab is shown, but only the records page displays anything that
  // depends on it, so the other pages aren't rebuilt every second.
  connect(m_clockTimer, &QTimer::timeout, this, [this] {
    m_clock = QDateTime::currentDateTime();
    if (m_tab == u"记录") renderRecords();
  });
  // With no detail yet and m_loading initially true, this selects the loading view before anything
  // is read.
  render();
}

// The generation is advanced before the requests are cancelled. If a cancelled read resumes with
// an exception, it finds its guard stale and returns without touching a member.
AiDeviceDetailDialog::~AiDeviceDetailDialog() {
  m_load.next();
  m_requests.cancelAll();
}

// The value lasts only until the next clock tick or successful read, both of which set the current
// time again.
void AiDeviceDetailDialog::setClockForTesting(const QDateTime &clock) {
  m_clock = clock;
  render();
}

void AiDeviceDetailDialog::setRefreshIntervalForTesting(int ms) { m_refreshTimer->setInterval(ms); }

// m_started makes this a one-time start, so showing the dialog again neither repeats the loading
// read nor restarts the timers.
void AiDeviceDetailDialog::showEvent(QShowEvent *event) {
  kit::Dialog::showEvent(event);
  if (m_started) return;
  m_started = true;
  // Nothing is read before the first frame.
  QTimer::singleShot(0, this, [this] {
    // The identity can change between the show event and this call. identityChanged() checks it
    // again, so a dialog that is merely hidden is not rejected here.
    if (!isVisible() || !identityHolds()) {
      identityChanged();
      return;
    }
    _refreshDetails(true);
    m_refreshTimer->start();
    m_clockTimer->start();
  });
}

// Both ids go through a normalizer before they are compared, so two spellings of one identity
// don't close the dialog. A dialog opened with a blank id takes the current one as its own, and
// the check then holds whatever the account does.
bool AiDeviceDetailDialog::identityHolds() const {
  const std::optional<QString> current = account::normalizeDeviceMapIdentityContextId(
      m_inputs.currentIdentityContextId ? m_inputs.currentIdentityContextId() : std::nullopt);
  const QString given = m_inputs.identityContextId.value_or(QString()).trimmed();
  const std::optional<QString> mine =
      given.isEmpty() ? current : account::normalizeDeviceMapIdentityContextId(given);
  return mine == current;
}

// Can be called on every account notification: it returns while the identity still matches, and
// also once closing has begun. Setting m_closing first stops render() and new reads, and hiding
// the views removes the old identity's data before the dialog itself goes.
void AiDeviceDetailDialog::identityChanged() {
  if (m_closing || identityHolds()) return;
  m_closing = true;
  m_load.next();  // a read in flight writes nothing
  m_refreshTimer->stop();
  m_clockTimer->stop();
  m_states->hide();
  // reject() waits for the event loop, so the caller's notification finishes before the dialog
  // closes. The user may have closed it by then, hence the visibility check.
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) reject();
  });
}

// A call during a running read is dropped, not queued. This works because refreshTask() sets
// m_inFlight before its first co_await, and whichever branch ends a read that is still valid
// resets it.
void AiDeviceDetailDialog::_refreshDetails(bool showLoading) {
  if (m_inFlight || m_closing) return;
  async::runDetached(lcDeviceDetail, refreshTask(showLoading));
}

QCoro::Task<> AiDeviceDetailDialog::refreshTask(bool showLoading) {
  // Advancing first and taking the guard afterwards ties the guard to this read alone; a later
  // next() makes it stale.
  m_load.next();
  const async::Guard guard = m_load.guard();
  QString contextId = m_inputs.identityContextId.value_or(QString()).trimmed();
  // The id the dialog was opened with wins, and the account's current one only fills in for a
  // blank. If both are blank the request carries no context id.
  if (contextId.isEmpty() && m_inputs.currentIdentityContextId) {
    contextId = m_inputs.currentIdentityContextId().value_or(QString()).trimmed();
  }
  m_inFlight = true;
  if (showLoading) {
    m_loading = true;
    m_error.reset();
    render();
  }
  try {
    const monitoring::MonitoringApi api(m_inputs.client, m_requests);
    const Json data = co_await api.getAiDeviceDetails(m_inputs.machineId, m_inputs.sensorId, false,
                                                      contextId.isEmpty() ? std::nullopt : std::optional<QString>(contextId));
    // This has to come before any member access, since the dialog may have been destroyed or begun
    // closing during the wait. The guard itself lives in the coroutine frame and can still be read
    // then.
    if (!guard) co_return;
    m_inFlight = false;
    // Parsing into a local first means that a reply which fails to parse throws before m_detail
    // changes, and the last good detail stays on screen under the error line.
    AiDeviceDetail detail = AiDeviceDetail::fromJson(data);
    m_detail = std::move(detail);
    // Taken from the raw reply, not from the parsed detail, so both members always describe the
    // same read.
    m_overviewPoint = readOverviewPoint(data);
    m_error.reset();
    m_loading = false;
    // Brings the clock up to the moment of the new records, so the current period is not drawn
    // with the time of the last tick.
    m_clock = QDateTime::currentDateTime();
    render();
  } catch (...) {
    if (!guard) co_return;
    m_inFlight = false;
    qCDebug(lcDeviceDetail).noquote() << "AI device detail load failed: " + async::exceptionMessage(std::current_exception());
    // The user sees a fixed text while the exception's own message goes to the debug log. m_detail
    // is left alone, so a failed periodic read doesn't empty the dialog.
    m_error = QStringLiteral("设备详情加载失败，请重试");
    m_loading = false;
    render();
  }
}

// Once a detail has arrived the content view stays, and later errors only show in its error line.
// Before that the choice is the loading view, then the error, then the empty text.
void AiDeviceDetailDialog::render() {
  if (m_closing) return;
  if (!m_detail) {
    if (m_loading) {
      m_states->setCurrentWidget(m_loadingView);
    } else {
      m_stateText->setText(m_error.value_or(QStringLiteral("暂无设备详情")));
      kit::setTextColor(m_stateText, m_error ? QStringLiteral("error") : QStringLiteral("onSurfaceVariant"));
      m_states->setCurrentWidget(m_stateText);
    }
    return;
  }
  m_states->setCurrentWidget(m_content);
  m_tabs->setSelected({m_tab});
  m_errorLine->setVisible(m_error.has_value());
  m_errorLine->setText(m_error.value_or(QString()));
  if (m_tab == u"趋势") {
    m_pages->setCurrentWidget(m_trend);
    renderTrend();
  } else if (m_tab == u"记录") {
    m_pages->setCurrentWidget(m_records);
    renderRecords();
  } else {
    m_pages->setCurrentWidget(m_overview);
    renderOverview();
  }
}

// Needs m_detail to be set, which render() has checked. The rows are rebuilt on each call, so no
// pointer to a card or tile may be kept across calls.
void AiDeviceDetailDialog::renderOverview() {
  clear(m_overviewRows);
  const AiDeviceDetail &detail = *m_detail;
  auto *card = new DeviceCard(m_overview);
  card->setObjectName(QStringLiteral("ai-device-detail-overview"));
  auto *cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                                 kit::tokens::kSpace12);
  auto *title = plain(QStringLiteral("最近历史均值"), card);
  kit::setTextStyle(title, kit::TextRole::TitleSmall);
  cardColumn->addWidget(title);
  if (m_overviewPoint) {
    auto *value = plain(QString::number(m_overviewPoint->value, 'f', 2) + u' ' + detail.unitSymbol, card,
                        QStringLiteral("ai-device-detail-overview-value"));
    kit::setTextStyle(value, kit::TextRole::HeadlineSmall);
    cardColumn->addWidget(value);
    // The time can be dereferenced without a test because readOverviewPoint() returns only points
    // whose time was parsed.
    cardColumn->addWidget(plain(time::formatUtc8(*m_overviewPoint->time, u"yyyy-MM-dd HH:mm"), card,
                                QStringLiteral("ai-device-detail-overview-time")));
  } else {
    cardColumn->addWidget(plain(QStringLiteral("暂无测量数据"), card, QStringLiteral("ai-device-detail-overview-value")));
  }
  m_overviewRows->addWidget(card);
  card->show();

  auto *tiles = new QWidget(m_overview);
  auto *flow = new kit::FlowLayout(tiles, 8, 8);
  // The key is part of the object names of the tile, its value and its supporting line, so it has
  // to be unique among the tiles.
  const auto addTile = [&](const QString &key, const QString &label, const QString &value, const QString &supporting,
                           bool wide, std::function<void()> onTap) {
    auto *tile = new Tile(tiles);
    tile->setObjectName(QStringLiteral("ai-device-detail-") + key);
    tile->onTap = std::move(onTap);
    // Tests the tile's copy, because the parameter has just been moved from.
    if (tile->onTap) tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumWidth(wide ? kit::tokens::kAiDeviceDetailDialogTileMinWidth
                               : kit::tokens::kAiDeviceDetailDialogTileCompactMinWidth);
    tile->setMaximumWidth(wide ? kit::tokens::kAiDeviceDetailDialogTileMaxWidth
                               : kit::tokens::kAiDeviceDetailDialogTileCompactMaxWidth);
    auto *rows = new QVBoxLayout(tile);
    rows->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
    rows->addWidget(plain(label, tile));
    auto *text = plain(value, tile, QStringLiteral("ai-device-detail-") + key + QStringLiteral("-value"));
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    rows->addWidget(text);
    if (!supporting.isEmpty()) {
      auto *line = plain(supporting, tile, QStringLiteral("ai-device-detail-") + key + QStringLiteral("-supporting"));
      kit::setTextColor(line, QStringLiteral("primary"));
      rows->addWidget(line);
    }
    flow->addWidget(tile);
  };
  // The symbol is preferred, then the unit's name, then a text saying that none is configured.
  QString unit = detail.unitSymbol.trimmed();
  if (unit.isEmpty()) unit = detail.unitName.trimmed();
  addTile(QStringLiteral("unit"), QStringLiteral("单位"), unit.isEmpty() ? QStringLiteral("未配置") : unit, {}, false, {});
  const QString location = detail.location.trimmed();
  // Presence is tested, not the number, so a latitude or longitude of 0 still counts. One
  // coordinate without the other is treated as none.
  const bool coordinates = detail.lat && detail.lng;
  if (!location.isEmpty() || coordinates) {
    QString supporting;
    std::function<void()> onTap;
    if (coordinates) {
      // Six decimals are always written: 39.9 and 116.4 read "39.900000, 116.400000" before the
      // map hint.
      supporting = QString::number(*detail.lat, 'f', 6) + QStringLiteral(", ") + QString::number(*detail.lng, 'f', 6) +
                   QStringLiteral(" · 查看地图");
      if (m_inputs.showOnMap) onTap = m_inputs.showOnMap;
    }
    addTile(QStringLiteral("location"), QStringLiteral("位置"), location.isEmpty() ? QStringLiteral("已记录坐标") : location,
            supporting, true, std::move(onTap));
  }
  m_overviewRows->addWidget(tiles);
  tiles->show();
  if (!detail.info.isEmpty()) m_overviewRows->addWidget(plain(QStringLiteral("信息: ") + detail.info, m_overview, QStringLiteral("ai-device-detail-info")));
  if (!detail.remark.isEmpty()) m_overviewRows->addWidget(plain(QStringLiteral("备注: ") + detail.remark, m_overview, QStringLiteral("ai-device-detail-remark")));
  // Children added to a page that is already on screen start hidden, so they are shown now and not
  // left for the layout to show later.
  for (QWidget *child : m_overview->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) child->show();
}

void AiDeviceDetailDialog::renderTrend() {
  const AiDeviceDetail &detail = *m_detail;
  m_hoursChoice->setSelected({QString::number(m_hours)});
  m_trendTitle->setText(QStringLiteral("最近 %1 小时").arg(m_hours));
  // Any window other than 3 or 24 falls back to the 1 hour averages.
  const QList<DataPoint> points = m_hours == 3 ? detail.averages3h : m_hours == 24 ? detail.averages24h : detail.averages1h;
  const std::optional<TrendChartRange> range = trendChartRange(points);
  // An empty list and a list without one finite value both lead to the empty box, but with
  // different texts, so the user can tell missing data from unusable data.
  if (points.isEmpty() || !range) {
    m_trendEmpty->setText(points.isEmpty() ? QStringLiteral("无数据") : QStringLiteral("无效数据"));
    m_trendArea->setCurrentWidget(m_trendEmpty);
    return;
  }
  QList<QPointF> line;
  // The x value is the point's index, not its time, so points are evenly spaced even where
  // readings are missing. A value that isn't finite keeps its place in the line, which keeps the
  // indexes in step with the label and tooltip lookups below.
  for (qsizetype i = 0; i < points.size(); ++i) {
    line.append(QPointF(double(i), std::isfinite(points.at(i).value) ? points.at(i).value : 0));
  }
  charts::DeviceChartAxes axes;
  axes.minX = 0;
  axes.maxX = double(std::max<qsizetype>(0, points.size() - 1));
  axes.minY = range->minY;
  axes.maxY = range->maxY;
  axes.yInterval = range->interval;
  // From four points on the width is split into five: 11 points end at x = 10 and give an interval
  // of 2.
  axes.xInterval = points.size() < 4 ? 1.0 : (axes.maxX / 5 > 0 ? axes.maxX / 5 : 1.0);
  axes.hideEndLabels = false;
  const TrendChartRange r = *range;
  // The chart calls this after the function has returned, so the range is captured by value. The
  // top label is left blank, and so is a bottom of -0.1, which is only the room kept under zero.
  axes.leftLabel = [r](double v) {
    if (std::abs(v - r.maxY) <= 1e-6) return QString();
    if (std::abs(v - r.minY) <= 1e-6 && std::abs(r.minY + 0.1) <= 1e-6) return QString();
    return QString::number(v, 'f', r.interval < 0.1 ? 2 : 1);
  };
  const bool withDate = trendChartShowsDate(points);
  // Leaves about six time labels however long the list is: 61 points give one every 12. Short
  // lists are held at one per point, since 4 points would otherwise give 0.6.
  axes.bottomInterval = points.size() <= 1 ? 1 : std::max(double(points.size() - 1) / 5, 1.0);
  // Labels in the screens' one zone, as the tooltip shows them.
  axes.bottomLabel = [points, withDate](double v) {
    // The chart passes a position on the axis, which is rounded to the nearest point; positions
    // outside the list and points without a time get no label.
    const qsizetype i = qsizetype(std::round(v));
    if (i < 0 || i >= points.size() || !points.at(i).time) return QString();
    return time::formatUtc8(*points.at(i).time, withDate ? u"MM-dd HH:mm" : u"HH:mm");
  };
  const QString unit = detail.unitSymbol;
  // The tooltip owns its copies of the points and the unit, so it stays valid when the next read
  // replaces m_detail. It returns the value line and the time line, with "N/A" for a value that
  // isn't finite.
  m_chart->setChart({charts::DeviceChartLine{line, kit::Theme::current().colors().primary, 2, true, false}}, axes,
                    [points, unit](double x) -> QStringList {
                      const qsizetype i = qsizetype(std::round(x));
                      if (i < 0 || i >= points.size()) return {};
                      const double value = points.at(i).value;
                      return {(std::isfinite(value) ? QString::number(value, 'f', 1) : QStringLiteral("N/A")) + u' ' + unit,
                              points.at(i).time ? time::formatUtc8(*points.at(i).time, u"yyyy-MM-dd HH:mm:ss") : QString()};
                    });
  m_trendArea->setCurrentWidget(m_chart);
}

// The clock timer calls this directly, past the check in render(), so it tests for a loaded detail
// itself. While the tab is open the rows are rebuilt every second to let the current duration
// count up.
void AiDeviceDetailDialog::renderRecords() {
  if (!m_detail) return;
  clear(m_recordRows);
  auto *title = plain(QStringLiteral("最近 14 天运行记录"), m_records);
  kit::setTextStyle(title, kit::TextRole::TitleSmall);
  m_recordRows->addWidget(title);
  QList<OnOffRecord> records = m_detail->onOffRecords;
  if (records.isEmpty()) {
    auto *none = plain(QStringLiteral("无记录"), m_records, QStringLiteral("ai-device-detail-no-records"));
    none->setAlignment(Qt::AlignCenter);
    kit::setTextColor(none, QStringLiteral("onSurfaceVariant"));
    m_recordRows->addWidget(none);
    none->show();
    return;
  }
  // Newest first, on a copy, so the stored detail keeps the reply's order. A record without a
  // start compares as an invalid QDateTime, which sorts before all valid ones and therefore lands
  // last here. Records with equal starts keep their order from the reply.
  std::stable_sort(records.begin(), records.end(), [](const OnOffRecord &a, const OnOffRecord &b) {
    return a.startTime.value_or(QDateTime()) > b.startTime.value_or(QDateTime());
  });
  // Each state's dot in the colour its records are drawn in.
  auto *legend = new QWidget(m_records);
  legend->setObjectName(QStringLiteral("ai-device-detail-record-legend"));
  auto *legendRow = new QHBoxLayout(legend);
  legendRow->setContentsMargins(0, 0, 0, 0);
  legendRow->setSpacing(kit::tokens::kSpace12);
  // The legend has its colours as literals while the cards below take theirs from the kit's
  // tokens, so a change to one side has to be made on the other.
  for (const auto &[text, rgb] : {std::pair{QStringLiteral("在线-启动"), 0x1E8E3E}, std::pair{QStringLiteral("在线-停止"), 0xB06000},
                                   std::pair{QStringLiteral("离线-停止"), 0x6B7280}}) {
    auto *chip = new QLabel(legend);
    chip->setObjectName(QStringLiteral("ai-device-detail-record-legend-item"));
    // Rich text is needed for the coloured dot, and only the fixed texts above go into it.
    chip->setTextFormat(Qt::RichText);
    chip->setText(QStringLiteral("<span style=\"color:%1\">●</span> %2").arg(QColor::fromRgb(rgb).name(), text));
    legendRow->addWidget(chip);
  }
  legendRow->addStretch(1);
  m_recordRows->addWidget(legend);
  int index = 0;
  for (const OnOffRecord &record : records) {
    // Offline takes precedence: a record that is running but not online is still drawn in the
    // offline colour.
    const QColor color = record.online && record.running ? QColor(kit::tokens::kGoodInk)
                         : record.online                 ? QColor(kit::tokens::kWarningInk)
                                                         : QColor(kit::tokens::kAiDeviceDetailDialogOffline);
    auto *card = new DeviceCard(m_records);
    QColor tint = color;
    tint.setAlphaF(0.06f);
    card->setTint(tint, color);
    // The index counts positions after sorting, so record 0 is the newest, and a given record's
    // name can change with the next read.
    card->setObjectName(QStringLiteral("ai-device-detail-record-%1").arg(index++));
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
    QString head = record.stateLabel;
    if (record.isCurrent) head += QStringLiteral("  [当前]");
    if (!record.note.trimmed().isEmpty()) head += QStringLiteral("  [") + record.note.trimmed() + u']';
    auto *state = plain(head, card);
    QPalette palette = state->palette();
    palette.setColor(QPalette::WindowText, color);
    state->setPalette(palette);
    QFont bold = state->font();
    bold.setBold(true);
    state->setFont(bold);
    rows->addWidget(state);
    // A record without an end time is shown as lasting until "现在"; a missing start leaves the left
    // side blank.
    rows->addWidget(plain(dateTimeText(record.startTime) + QStringLiteral(" ~ ") +
                              (record.endTime ? dateTimeText(record.endTime) : QStringLiteral("现在")),
                          card, QStringLiteral("ai-device-detail-record-period")));
    rows->addWidget(plain(QStringLiteral("持续: ") + formatDuration(displayDurationSec(record, m_clock)), card,
                          QStringLiteral("ai-device-detail-record-duration")));
    m_recordRows->addWidget(card);
  }
  for (QWidget *child : m_records->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) child->show();
}

}  // namespace veltro::devices
