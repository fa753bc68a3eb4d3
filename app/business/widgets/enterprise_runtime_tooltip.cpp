/*
 * Shows one object's devices as a card of state rows and power curves, with chips that choose how
 * far back the curves reach. The state object requests history for a window ending at a stored
 * anchor time, lays the answer over the owner's items by "objectId" and emits changed(). The
 * widget answers each changed() by reading that state again and rebuilding its rows. Device states
 * are judged at the current time, while curves are drawn against the anchor, so that a chart's
 * axis and the requested window agree.
 */
#include "business/widgets/enterprise_runtime_tooltip.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "devices/models/enterprise_drawing_state.h"
#include "business/widgets/enterprise_power_chart.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltro::business {

namespace {

// A small filled dot in a state colour (none: no colour, an empty space of the same size).
class StateDot : public QWidget {
 public:
  StateDot(std::optional<quint32> color, int size, QWidget *parent) : QWidget(parent), m_color(color) {
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    if (!m_color) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // fromRgba keeps the alpha byte of the colour, which the plain quint32 constructor of QColor
    // would drop.
    painter.setBrush(QColor::fromRgba(*m_color));
    painter.drawEllipse(rect());
  }

 private:
  std::optional<quint32> m_color;
};

}  // namespace

// Days come from integer division, so 72 gives "3天" while 36 would give "1天". The offered ranges
// above 23 are whole multiples of 24 and lose nothing.
QString enterpriseRuntimeRangeLabel(int hours) {
  if (hours <= 23) return QString::number(hours) + QStringLiteral("小时");
  return QString::number(hours / 24) + QStringLiteral("天");
}

// A null clock means the system clock. m_clock is declared before m_anchor and so is initialised
// first, which the anchor needs because it reads the time through it. The clock is held as a plain
// pointer and must outlive this object.
RuntimeTooltipState::RuntimeTooltipState(QList<Json> items, RuntimeHistoryLoader loadHistory, async::Clock *clock,
                                         QObject *parent)
    : QObject(parent), m_items(std::move(items)), m_loadHistory(std::move(loadHistory)),
      m_clock(clock ? clock : &async::Clock::system()), m_anchor(m_clock->nowUtc()) {}

RuntimeTooltipState::~RuntimeTooltipState() = default;

// Builds the merged rows afresh on each call and leaves m_items and m_history as they are. The
// result has one row per item in the items' order; history entries that match no item are left
// out.
QList<Json> RuntimeTooltipState::rows() const {
  QList<Json> rows;
  rows.reserve(m_items.size());
  for (const Json &item : m_items) {
    // A non-object item becomes an empty object, because writing a string key into another JSON
    // type such as a number throws. The row stays in the list, so indexes still match the items.
    Json row = item.is_object() ? item : Json::object();
    if (m_history) {
      // Once history is loaded, it alone supplies curves: an item that came with its own trend but
      // has no history entry ends up with an empty one.
      row["trend"] = Json::array();
      const Json *id = json::find(item, "objectId");
      for (const Json &history : *m_history) {
        const Json *historyId = json::find(history, "objectId");
        // A missing id on either side is no match, so two entries without ids are not paired with
        // each other.
        if (!id || !historyId || *id != *historyId) continue;
        // History values win over the item's for the same key, and keys the history lacks keep the
        // item's value. The first entry with the id is used; later duplicates are ignored.
        for (auto it = history.begin(); it != history.end(); ++it) row[it.key()] = it.value();
        break;
      }
    }
    rows.append(std::move(row));
  }
  return rows;
}

// Runs up to the co_await before returning to the caller, so listeners see the new range and the
// loading flag at once. The previous history stays in place during the load and also after a
// failure, which only sets the error.
QCoro::Task<> RuntimeTooltipState::range(int hours) {
  m_range = hours;
  m_loading = true;
  m_error.reset();
  // Advancing the generation outdates the guards of earlier loads. The guard for this load must be
  // taken afterwards, or it would belong to the old generation.
  m_requests.next();
  const async::Guard guard = m_requests.guard();
  Q_EMIT changed();
  const QDateTime to = m_anchor;
  // The window is counted back from the anchor, not from the present: 6 hours is 21600 seconds
  // before it. Switching chips therefore changes the length of the window but not its end.
  const QDateTime from = to.addSecs(-qint64(hours) * 3600);
  try {
    // Without a loader the result is an empty history, not an error; the rows then show that they
    // have no curve.
    QList<Json> rows = m_loadHistory ? co_await m_loadHistory(from, to) : QList<Json>();
    // An outdated answer leaves without touching anything, m_loading included, since that flag now
    // belongs to the newer load.
    if (!guard) co_return;
    m_history = std::move(rows);
  } catch (...) {
    // The same test applies to failures, so that an old request cannot put its error over a newer
    // one's result.
    if (!guard) co_return;
    m_error = QStringLiteral("曲线暂时无法读取");
  }
  m_loading = false;
  Q_EMIT changed();
}

// Equal items are dropped early, so an owner may pass the same list repeatedly without causing a
// reload.
void RuntimeTooltipState::setItems(QList<Json> items) {
  if (items == m_items) return;
  m_items = std::move(items);
  // A running load has already computed its window from the anchor. Moving the anchor now would
  // draw its answer against another window, so only the items change, and the history is matched
  // to them by id when it arrives.
  if (m_loading) {
    Q_EMIT changed();
    return;
  }
  m_anchor = m_clock->nowUtc();
  async::runDetached(range(m_range));
}

// Builds the fixed parts once: heading, range chips, progress bar, retry button and the container
// for the rows. What changes later is left to render().
EnterpriseRuntimeTooltip::EnterpriseRuntimeTooltip(Input input, QWidget *parent)
    : QWidget(parent), m_input(std::move(input)) {
  setObjectName(QStringLiteral("runtime-tooltip"));
  setAttribute(Qt::WA_StyledBackground, true);
  const kit::Theme &theme = kit::Theme::current();
  const int padding = m_input.compact ? 8 : 12;
  setStyleSheet(QStringLiteral("#runtime-tooltip { background: %1; border-radius: %2px; }")
                    .arg(theme.colors().surfaceContainer.name())
                    .arg(m_input.compact ? 12 : 16));
  // The state is a child of this widget and is deleted with it.
  m_state = new RuntimeTooltipState(m_input.runtimeItems, m_input.loadHistory, m_input.clock, this);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(padding, padding, padding, padding);
  outer->setSpacing(kit::tokens::kSpace8);
  auto *heading = new QHBoxLayout;
  auto *title = new QLabel(m_input.title, this);
  title->setObjectName(QStringLiteral("runtime-tooltip-title"));
  title->setFont(theme.font(kit::TextRole::TitleMedium));
  title->setWordWrap(true);
  heading->addWidget(title, 1);
  if (m_input.showClose) {
    auto *close = new kit::Button(QString(), kit::ButtonVariant::Icon, this);
    close->setObjectName(QStringLiteral("runtime-tooltip-close"));
    close->setIcon(kit::lineIcon(kit::Icon::Close, theme.colors().onSurfaceVariant, 20));
    close->setIconSize(QSize(20, 20));
    close->setAccessibleName(QStringLiteral("关闭详情"));
    close->setToolTip(QStringLiteral("关闭详情"));
    connect(close, &QAbstractButton::clicked, this, [this] {
      if (m_input.onClose) m_input.onClose();
    });
    heading->addWidget(close);
  }
  outer->addLayout(heading);

  auto *chips = new QWidget(this);
  auto *chipLayout = new kit::FlowLayout(chips, 6, 6);
  for (int hours : RuntimeTooltipState::kRanges) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Choice, enterpriseRuntimeRangeLabel(hours), chips);
    // render() finds the selected chip by this name, so the pattern must stay the same in both
    // places.
    chip->setObjectName(QStringLiteral("curve-range-%1").arg(hours));
    chip->setCheckable(true);
    // Pressing the selected chip reloads it.
    connect(chip, &QAbstractButton::clicked, this, [this, hours] { async::runDetached(m_state->range(hours)); });
    chipLayout->addWidget(chip);
    m_chips.append(chip);
  }
  outer->addWidget(chips);

  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("runtime-tooltip-progress"));
  // An equal minimum and maximum of 0 puts the bar into Qt's busy mode, with no percentage.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  outer->addWidget(m_progress);
  m_retry = new kit::Button(QString(), kit::ButtonVariant::Text, this);
  m_retry->setObjectName(QStringLiteral("runtime-tooltip-retry"));
  connect(m_retry, &QAbstractButton::clicked, this, [this] { async::runDetached(m_state->range(m_state->rangeHours())); });
  outer->addWidget(m_retry, 0, Qt::AlignLeft);

  m_rows = new QWidget(this);
  m_rowsLayout = new QVBoxLayout(m_rows);
  m_rowsLayout->setContentsMargins(0, 0, 0, 0);
  m_rowsLayout->setSpacing(kit::tokens::kSpace8);
  outer->addWidget(m_rows);

  // The button exists only when there is a callback, which is why its handler can call it without
  // a test; calling an empty std::function throws.
  if (m_input.onOpenDetail) {
    auto *open = new kit::Button(QStringLiteral("查看设备详情"), kit::ButtonVariant::Text, this);
    open->setObjectName(QStringLiteral("runtime-tooltip-open-detail"));
    connect(open, &QAbstractButton::clicked, this, [this] { m_input.onOpenDetail(); });
    outer->addWidget(open, 0, Qt::AlignRight);
  }

  // Connected before the first load, because range() emits changed() before it first waits.
  // render() uses the chips, bar, retry button and rows layout, so it must come after all of them
  // are made.
  connect(m_state, &RuntimeTooltipState::changed, this, &EnterpriseRuntimeTooltip::render);
  render();
  async::runDetached(m_state->range(3));
}

EnterpriseRuntimeTooltip::~EnterpriseRuntimeTooltip() = default;

// Brings the card in line with the state. It may run several times per load, at the start, at the
// end and when items change in between, so it has to clear the old rows first.
void EnterpriseRuntimeTooltip::render() {
  const kit::Theme &theme = kit::Theme::current();
  for (kit::Chip *chip : m_chips) {
    chip->setSelected(chip->objectName() == QStringLiteral("curve-range-%1").arg(m_state->rangeHours()));
  }
  // The bar shows while there is no history to look at. A later reload keeps the existing curves
  // on screen without it.
  m_progress->setVisible(m_state->loading() && !m_state->hasHistory());
  m_retry->setVisible(m_state->error().has_value());
  if (m_state->error()) m_retry->setText(*m_state->error() + QStringLiteral(" · 重试"));

  // The card shows a handful of devices: its rows are made anew on each change.
  while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
    // The layout item does not own its widget, so both are deleted, and the widget must be fetched
    // before its item goes.
    delete item->widget();
    delete item;
  }
  const QList<Json> rows = m_state->rows();
  if (rows.isEmpty()) {
    auto *empty = new QLabel(QStringLiteral("尚无关联设备数据"), m_rows);
    empty->setObjectName(QStringLiteral("runtime-tooltip-empty"));
    m_rowsLayout->addWidget(empty);
    return;
  }
  // One maximum taken over all rows goes to every chart, so curve heights can be compared between
  // devices.
  const double maximum = enterprisePowerMaximum(rows);
  // In a compact card with one device, the row gives the state label and the latest power instead
  // of the device name and summary.
  const bool single = m_input.compact && rows.size() == 1;
  const QDateTime now = (m_input.clock ? m_input.clock : &async::Clock::system())->nowUtc();
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const Json &row = rows.at(i);
    auto *box = new QWidget(m_rows);
    box->setObjectName(QStringLiteral("runtime-tooltip-row-%1").arg(i));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::tokens::kSpace4);
    auto *line = new QHBoxLayout;
    line->setSpacing(kit::tokens::kSpace8);
    line->addWidget(new StateDot(devices::enterpriseDrawingColor(devices::enterpriseDrawingState(row, now)), 10, box));
    QString label;
    QString summary;
    if (single) {
      label = devices::enterpriseDeviceStateLabel(row, now);
      const Json *latest = json::find(row, "latestValue");
      // Two fixed decimals: 3.456 reads "3.46 kW". A missing or non-numeric value leaves the
      // summary empty.
      if (latest && latest->is_number()) summary = QString::number(latest->get<double>(), 'f', 2) + QStringLiteral(" kW");
    } else {
      label = json::toText(json::find(row, "objectName"));
      if (label.isEmpty()) label = QStringLiteral("设备");
      summary = devices::enterpriseDeviceSummary(row, now);
    }
    auto *name = new QLabel(label, box);
    name->setObjectName(QStringLiteral("runtime-tooltip-label-%1").arg(i));
    name->setFont(theme.font(kit::TextRole::LabelLarge));
    name->setWordWrap(true);
    line->addWidget(name, 1);
    auto *status = new QLabel(summary, box);
    status->setObjectName(QStringLiteral("runtime-tooltip-summary-%1").arg(i));
    status->setFont(theme.font(kit::TextRole::BodySmall));
    line->addWidget(status);
    column->addLayout(line);
    const Json *trend = json::find(row, "trend");
    if (!trend || !trend->is_array() || trend->empty()) {
      auto *none = new QLabel(QStringLiteral("暂无曲线"), box);
      none->setObjectName(QStringLiteral("runtime-tooltip-no-curve-%1").arg(i));
      none->setFont(theme.font(kit::TextRole::BodySmall));
      column->addWidget(none);
    } else {
      EnterprisePowerChart::Input chart;
      chart.row = row;
      // The same calculation as in range(), so the chart's axis covers the window that was
      // requested.
      chart.windowStart = m_state->anchor().addSecs(-qint64(m_state->rangeHours()) * 3600);
      chart.windowEnd = m_state->anchor();
      chart.maximum = maximum;
      chart.height = m_input.compact ? 110 : 150;
      column->addWidget(new EnterprisePowerChart(std::move(chart), box));
    }
    m_rowsLayout->addWidget(box);
  }
}

}  // namespace veltro::business
