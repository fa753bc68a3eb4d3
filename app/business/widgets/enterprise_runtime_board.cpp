/*
 * Reads a business day's runtime rows page by page, joins them with the enterprise's assets and
 * draws the result as chips and an outlet tree. Control runs in a loop: start(), the poll, the
 * expiry timer, a return to the foreground or the refresh button runs load(), which stores the
 * rows, arms the next expiry timer and emits changed(), and render() redraws from the state.
 * Counts, filter and tree are all judged at one shared instant, m_refreshTime, which a failed load
 * moves forward while the old rows stay. Coroutines test a guard after each wait before they touch
 * members, because the object may be gone by then.
 */
#include "business/widgets/enterprise_runtime_board.h"

#include "business/controllers/facility_rows_feed.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "devices/models/enterprise_drawing_state.h"
#include "work/services/enterprise_work_service.h"
#include "business/widgets/enterprise_outlet_tree.h"
#include "kit/app_lifecycle.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace veltro::business {

namespace {

constexpr std::chrono::seconds kPollPeriod{30};
constexpr qint64 kExpiryLeadMs = 15000;

// A missing value and a null one both give an empty string, so callers test for "no id" with
// isEmpty().
QString idText(const Json *value) { return value && !value->is_null() ? json::textOf(*value) : QString(); }

// Anything but a list counts as an empty list, and null entries are dropped, so the walk below
// needs no checks of its own.
QStringList idList(const Json &asset, std::string_view key) {
  QStringList ids;
  const Json *list = json::find(asset, key);
  if (!list || !list->is_array()) return ids;
  for (const Json &id : *list) {
    if (!id.is_null()) ids.append(json::textOf(id));
  }
  return ids;
}

// Assets of other types get no item of their own; they serve as links on the way from a device to
// its outlets.
bool isDevice(const Json &asset) {
  const QString type = idText(json::find(asset, "type"));
  return type == u"equipment" || type == u"unit" || type == u"process";
}

}  // namespace

// Works in two passes: the first makes one item per device with the outlets found by walking the
// asset graph, the second lays the runtime rows over them by "objectId". Ids are compared as text.
// The order is that of the devices in `assets`, then that of rows whose object has no item yet.
QList<Json> enterpriseAssetRuntimeItems(const QList<Json> &assets, const QList<Json> &rows) {
  // Holds pointers into `assets`, so the list must stay unchanged while the map is used. With a
  // duplicate id the later asset wins.
  QHash<QString, const Json *> byId;
  for (const Json &asset : assets) {
    if (asset.is_object()) byId.insert(idText(json::find(asset, "id")), &asset);
  }
  QList<QString> order;
  QHash<QString, Json> items;
  for (const Json &asset : assets) {
    if (!asset.is_object() || !isDevice(asset)) continue;
    const QString key = idText(json::find(asset, "id"));
    // Depth first through systems and parents; the parent is pushed last and so taken first.
    QStringList outlets;
    // Ends the walk when parents or systems refer to each other in a circle, and keeps a node
    // reached by two paths from being expanded twice.
    QSet<QString> visited;
    QStringList stack{key};
    while (!stack.isEmpty()) {
      const QString id = stack.takeLast();
      if (visited.contains(id)) continue;
      visited.insert(id);
      const Json *node = byId.value(id);
      if (!node) continue;
      if (idText(json::find(*node, "type")) == u"outlet" && !outlets.contains(id)) outlets.append(id);
      for (const QString &outlet : idList(*node, "outletIds")) {
        if (!outlets.contains(outlet)) outlets.append(outlet);
      }
      // For a device with systems S1 and S2 and parent P the stack becomes S1, S2, P, so P and all
      // it leads to come first, then S2, then S1. This sets the order of the outlets.
      stack.append(idList(*node, "systemIds"));
      const QString parent = idText(json::find(*node, "parentId"));
      if (!parent.isEmpty()) stack.append(parent);
    }
    Json links = Json::array();
    for (const QString &outlet : outlets) {
      const Json *known = byId.value(outlet);
      // An outlet id that no asset carries is left out, since there is nothing to link to.
      if (!known) continue;
      const Json *name = json::find(*known, "name");
      links.push_back(Json{{"id", json::str(outlet)}, {"name", name ? *name : Json()}});
    }
    const Json *id = json::find(asset, "id");
    const Json *name = json::find(asset, "name");
    const Json *location = json::find(asset, "location");
    Json item{{"objectId", id ? *id : Json()},
              {"objectName", name ? *name : Json()},
              {"workshopName", location ? *location : Json()},
              {"outlets", std::move(links)}};
    // A repeated device id keeps its first place in the order, while the item built last replaces
    // the earlier one.
    if (!items.contains(key)) order.append(key);
    items.insert(key, std::move(item));
  }
  for (const Json &row : rows) {
    if (!row.is_object()) continue;
    const QString key = idText(json::find(row, "objectId"));
    auto it = items.find(key);
    // A row of an unknown object starts from an empty item and so has just the row's own fields,
    // with no "outlets" unless the row brings them.
    if (it == items.end()) {
      order.append(key);
      it = items.insert(key, Json::object());
    }
    // The row wins over the asset field by field, even with a null value; fields the row lacks,
    // usually "outlets", stay. Several rows of one object merge, the later one on top.
    for (auto field = row.begin(); field != row.end(); ++field) (*it)[field.key()] = field.value();
  }
  QList<Json> result;
  result.reserve(order.size());
  for (const QString &key : order) result.append(items.value(key));
  return result;
}

// Each row can give two window ends, one per time stamp, and the earliest one still ahead of `now`
// counts. Example: received 12:00:00 with a window of 60 s ends at 12:01:00; asked at 12:00:10 the
// answer is 12:00:45, asked at 12:00:50 it is 12:01:00.
std::optional<QDateTime> enterpriseRuntimeExpiry(const QList<Json> &rows, const QDateTime &now) {
  // Compared in milliseconds; a date value is made only for a new earliest end.
  const qint64 nowMs = now.toMSecsSinceEpoch();
  std::optional<QDateTime> earliest;
  qint64 earliestMs = 0;
  for (const Json &row : rows) {
    const Json *freshness = json::find(row, "freshness");
    const Json *window = freshness && freshness->is_object() ? json::find(*freshness, "windowSeconds") : nullptr;
    if (!window || !window->is_number()) continue;
    // Fractions of a second are cut off, 90.7 becoming 90. The negated comparison that follows
    // also turns away NaN, which would make the cast to an integer undefined.
    const double seconds = std::trunc(window->get<double>());
    // Windows beyond what a date holds never close.
    if (!(std::fabs(seconds) < 8.64e12)) continue;
    const qint64 windowMs = static_cast<qint64>(seconds) * 1000;
    for (const char *key : {"latestReceivedAt", "latestMeasurementObservedAt"}) {
      const std::optional<QDateTime> time = devices::enterpriseTelemetryTime(json::find(row, key));
      if (!time) continue;
      // Both within ±8.64e15 ms: the sum cannot overflow.
      const qint64 endMs = time->toMSecsSinceEpoch() + windowMs;
      // An end at or before `now` is passed over; otherwise a closed window would give a wait of
      // zero and the board would ask again without pause.
      if (endMs <= nowMs || (earliest && endMs >= earliestMs)) continue;
      const QDateTime end = time->addSecs(static_cast<qint64>(seconds));
      if (!end.isValid()) continue;
      earliest = end;
      earliestMs = endMs;
    }
  }
  if (!earliest) return std::nullopt;
  const QDateTime lead = earliest->addMSecs(-kExpiryLeadMs);
  // Within the last 15 s the lead time has passed, so the end itself is returned. The result is
  // later than `now` in both cases, which scheduleExpiry() relies on for a positive wait.
  return lead > now ? lead : *earliest;
}

QString enterpriseRuntimeBusinessDate(const QDateTime &now) {
  // The offset is fixed and does not depend on the machine's time zone: 17:00 UTC on 1 May gives 2
  // May.
  return now.toOffsetFromUtc(8 * 3600).date().toString(QStringLiteral("yyyy-MM-dd"));
}

QCoro::Task<QList<Json>> enterpriseLoadFacilityRows(work::EnterpriseWorkService *service, QDateTime start, QDateTime end,
                                                    async::Guard guard, std::function<bool()> isCurrent) {
  QList<Json> collected;
  while (true) {
    // The number of rows collected so far is the offset of the next page: 0 first, then 50 after a
    // full page of 50.
    const Json page = co_await service->loadFacilityMatrix(start, end, collected.size());
    // The guard is tested before `isCurrent`, since that callback may reach into an owner that is
    // gone. The page just read is not added.
    if (!guard) co_return QList<Json>(collected);
    if (isCurrent && !isCurrent()) co_return QList<Json>();
    const Json *items = json::find(page, "items");
    qsizetype added = 0;
    if (items && !items->is_null()) {
      if (!items->is_array()) throw std::runtime_error("facility_matrix items are not a list");
      for (const Json &row : *items) {
        if (!row.is_object()) continue;
        collected.append(row);
        ++added;
      }
    }
    const Json *more = json::find(page, "hasMore");
    // A missing "hasMore", or one that is not a boolean, ends the paging like false.
    if (!more || !more->is_boolean() || !more->get<bool>()) break;
    // Without a new row the offset would not move and the same page would be asked for endlessly.
    // Entries that are not objects do not count as rows.
    if (added == 0) throw std::runtime_error("Empty page");
  }
  co_return QList<Json>(collected);
}

// ---- state ----

RuntimeBoardState::RuntimeBoardState(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {
  // The clock must be set before now() is first called, which is the next step.
  if (!m_options.clock) m_options.clock = &async::Clock::system();
  m_refreshTime = now();
}

// Ends the life guards, so a load or the poll loop that wakes up later returns before it uses
// `self` or `this`.
RuntimeBoardState::~RuntimeBoardState() { m_life.next(); }

QDateTime RuntimeBoardState::now() const { return m_options.clock->nowUtc(); }

void RuntimeBoardState::start() {
  if (m_started) return;
  m_started = true;
  async::runDetached(load());
  // The lambda captures nothing and takes its values as parameters: parameters are copied into the
  // coroutine's frame, while captures would vanish with the temporary lambda at the first
  // suspension. It sleeps first because the first load has just been started.
  async::runDetached([](RuntimeBoardState *self, async::Clock *clock, async::Guard life) -> QCoro::Task<> {
    while (life) {
      co_await clock->sleep(kPollPeriod);
      if (!life) co_return;
      self->pollTick();
    }
  }(this, m_options.clock, m_life.guard()));
}

void RuntimeBoardState::pollTick() {
  // A tick that finds a load running or the board out of use is dropped, not made up for; the next
  // one comes a period later.
  if (!current() || !resumedOrUnknown() || m_loading) return;
  if (m_options.isVisible && !m_options.isVisible()) return;
  async::runDetached(load());
}

// Visibility is not asked here, so a covered board also reads fresh rows on the return to the
// foreground.
void RuntimeBoardState::resumed() {
  if (!current() || m_loading) return;
  async::runDetached(load());
}

// Does not test m_loading itself; pollTick(), resumed(), the expiry timer and the refresh button
// do so first to keep loads from overlapping. changed() is emitted twice, at the start and at the
// end.
QCoro::Task<> RuntimeBoardState::load() {
  const async::Guard life = m_life.guard();
  m_loading = true;
  ++m_loadCount;
  Q_EMIT changed();
  // Shifted to UTC+8 so that its calendar date is the business date; it serves as both start and
  // end, hence a single day.
  const QDateTime day = now().toOffsetFromUtc(8 * 3600);
  try {
    if (!m_options.service) throw std::runtime_error("no service");
    QList<Json> rows = co_await enterpriseLoadFacilityRows(m_options.service, day, day, life);
    // Must come before any member is touched. It also discards the partial rows the reader returns
    // when the guard fails.
    if (!life) co_return;
    // Rows that arrive when the workspace is no longer current are dropped, but m_loading is still
    // cleared below so that a later load can run.
    if (current()) {
      m_refreshTime = now();
      m_rowsReadAt = m_refreshTime;
      m_rows = std::move(rows);
      m_error.reset();
      // Reads m_rows, so it has to follow their assignment.
      scheduleExpiry();
      if (m_options.feed) m_options.feed->publish(m_rows);
    }
  } catch (...) {
    if (!life) co_return;
    // The rows and m_rowsReadAt stay as they were. Only the judging time moves on, so freshness is
    // judged at the time of the failure and staleNotice() can tell how the read compares with it.
    m_refreshTime = now();
    m_error = QString::fromUtf16(kRuntimeBoardErrorText);
  }
  m_loading = false;
  Q_EMIT changed();
}

std::optional<QString> RuntimeBoardState::staleNotice() const {
  if (!m_error || m_rows.isEmpty() || !m_rowsReadAt.isValid()) return std::nullopt;
  // Business time (UTC+8), as the rows' own times are read.
  const QDateTime read = m_rowsReadAt.toOffsetFromUtc(8 * 3600);
  // A read at 23:59:50 followed by a failure at 00:00:20 falls on another business day, so the
  // notice shows the date as well.
  const bool today = read.date() == m_refreshTime.toOffsetFromUtc(8 * 3600).date();
  return QStringLiteral("显示的是 %1 的状态").arg(read.toString(today ? QStringLiteral("HH:mm:ss") : QStringLiteral("MM-dd HH:mm")));
}

void RuntimeBoardState::scheduleExpiry() {
  // Makes the guard of the timer armed before invalid, so that one superseded by new rows does
  // nothing when it wakes.
  m_expiry.next();
  const QDateTime at = now();
  m_expiryDue = enterpriseRuntimeExpiry(m_rows, at);
  if (!m_expiryDue) return;
  const auto wait = std::chrono::milliseconds(at.msecsTo(*m_expiryDue));
  async::runDetached([](RuntimeBoardState *self, async::Clock *clock, async::Guard guard,
                        std::chrono::milliseconds wait) -> QCoro::Task<> {
    co_await clock->sleep(wait);
    if (!guard) co_return;
    self->m_expiryDue.reset();
    if (!self->current() || self->m_loading || !self->resumedOrUnknown()) co_return;
    // A successful load() calls scheduleExpiry(), which ends this timer's own guard. That does no
    // harm, as the guard is not tested again after this point.
    co_await self->load();
  }(this, m_options.clock, m_expiry.guard(), wait));
}

void RuntimeBoardState::setFilter(std::optional<QString> filter) {
  if (!m_options.enterpriseMode) filter.reset();
  if (filter == m_filter) return;
  m_filter = std::move(filter);
  Q_EMIT changed();
}

// Counts the rows as read, not the tree's items, so a device without a row is not in any count.
// Two "abnormal" and three "offline" rows give 5 for "abnormal".
int RuntimeBoardState::count(const QString &state) const {
  int n = 0;
  for (const Json &row : m_rows) {
    const std::optional<QString> drawn = devices::enterpriseDrawingState(row, m_refreshTime);
    if (drawn == state || (state == u"abnormal" && drawn == u"offline")) ++n;
  }
  return n;
}

QList<Json> RuntimeBoardState::treeItems() const { return enterpriseAssetRuntimeItems(m_options.assets, m_rows); }

bool RuntimeBoardState::matchesStatus(const Json &item) const {
  if (!m_filter) return true;
  const std::optional<QString> drawn = devices::enterpriseDrawingState(item, m_refreshTime);
  // The same rule as in count(); the two must change together, or a chip's number would no longer
  // fit the filtered tree.
  return drawn == *m_filter || (*m_filter == u"abnormal" && drawn == u"offline");
}

QList<Json> RuntimeBoardState::visibleItems() const {
  QList<Json> items = treeItems();
  if (!m_filter) return items;
  QList<Json> kept;
  for (Json &item : items) {
    if (matchesStatus(item)) kept.append(std::move(item));
  }
  return kept;
}

QList<Json> RuntimeBoardState::itemsToOpen(const QString &id, bool isOutlet) const {
  QList<Json> picked;
  for (const Json &item : treeItems()) {
    if (isOutlet) {
      const Json *outlets = json::find(item, "outlets");
      if (!outlets || !outlets->is_array()) continue;
      for (const Json &outlet : *outlets) {
        if (outlet.is_object() && idText(json::find(outlet, "id")) == id) {
          picked.append(item);
          // An item that lists the outlet twice is still picked once.
          break;
        }
      }
    } else if (idText(json::find(item, "objectId")) == id) {
      picked.append(item);
    }
  }
  return picked;
}

// ---- view ----

namespace {

struct ChipSpec {
  const char *state;
  const char16_t *label;
};
constexpr ChipSpec kChips[] = {{"running", u"开启"}, {"stopped", u"停用"}, {"abnormal", u"异常 / 离线"}};

QIcon dotIcon(const QString &state) {
  // A state without a drawing colour gets a neutral grey.
  const QColor color = QColor::fromRgba(devices::enterpriseDrawingColor(state).value_or(0xFF888888u));
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QRectF(4, 4, 8, 8));
  return QIcon(pixmap);
}

}  // namespace

EnterpriseRuntimeBoard::EnterpriseRuntimeBoard(Input input, QWidget *parent) : QWidget(parent), m_input(std::move(input)) {
  setObjectName(QStringLiteral("runtime-board"));
  const kit::Theme &theme = kit::Theme::current();
  RuntimeBoardState::Options options;
  options.enterpriseMode = m_input.enterpriseMode;
  options.assets = m_input.assets;
  options.service = m_input.service;
  options.isCurrent = m_input.isCurrent;
  options.clock = m_input.clock;
  options.feed = m_input.feed;
  const QPointer<EnterpriseRuntimeBoard> self(this);
  // Goes through the QPointer, so it answers false once the board is gone.
  options.isVisible = [self] { return self && self->isShownOnScreen(); };
  options.isResumed = [] {
    const kit::AppLifecycle::State state = kit::AppLifecycle::instance().state();
    // Detached stands for a lifecycle not known yet and must not hold back the poll.
    return state == kit::AppLifecycle::State::Resumed || state == kit::AppLifecycle::State::Detached;
  };
  m_state = new RuntimeBoardState(std::move(options), this);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace8);
  auto *heading = new QHBoxLayout;
  m_title = new QLabel(m_input.enterpriseMode ? QStringLiteral("企业运行") : QStringLiteral("排口与设备"), this);
  m_title->setObjectName(QStringLiteral("runtime-board-title"));
  m_title->setFont(theme.font(kit::TextRole::TitleMedium));
  heading->addWidget(m_title, 1);
  m_refresh = new kit::Button(QString(), kit::ButtonVariant::Icon, this);
  m_refresh->setObjectName(QStringLiteral("runtime-board-refresh"));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, theme.colors().onSurfaceVariant, 20));
  m_refresh->setToolTip(QStringLiteral("刷新运行状态"));
  m_refresh->setAccessibleName(QStringLiteral("刷新运行状态"));
  connect(m_refresh, &QAbstractButton::clicked, this, [this] {
    if (!m_state->loading()) async::runDetached(m_state->load());
  });
  heading->addWidget(m_refresh);
  layout->addLayout(heading);

  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("runtime-board-progress"));
  // An empty range makes Qt show a busy bar without a percentage.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  layout->addWidget(m_progress);
  m_error = new QLabel(this);
  m_error->setObjectName(QStringLiteral("runtime-board-error"));
  m_error->setWordWrap(true);
  m_error->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors().error.name()));
  layout->addWidget(m_error);
  // The poll failed but the rows of the last good read stay: say how old they are.
  m_stale = new QLabel(this);
  m_stale->setObjectName(QStringLiteral("runtime-board-stale"));
  m_stale->setWordWrap(true);
  m_stale->setFont(theme.font(kit::TextRole::BodySmall));
  layout->addWidget(m_stale);

  m_chips = new QWidget(this);
  auto *chipLayout = new kit::FlowLayout(m_chips, 8, 8);
  for (const ChipSpec &spec : kChips) {
    const QString state = QString::fromLatin1(spec.state);
    auto *chip = new kit::Chip(kit::Chip::Kind::Filter, QString::fromUtf16(spec.label), m_chips);
    chip->setObjectName(QStringLiteral("runtime-status-") + state);
    chip->setCheckable(true);
    chip->setLeadingIcon(dotIcon(state));
    // Unchecking the chosen chip clears the filter. Choosing another replaces it, and render()
    // then resets the selection of every chip, so one at most stays selected.
    connect(chip, &QAbstractButton::clicked, this, [this, state](bool checked) {
      m_state->setFilter(checked ? std::optional<QString>(state) : std::nullopt);
    });
    chipLayout->addWidget(chip);
    m_chipOf.append({state, chip});
  }
  m_chips->setVisible(m_input.enterpriseMode);
  layout->addWidget(m_chips);

  m_layout = m_input.layoutView ? m_input.layoutView : new QWidget(this);
  // The board takes over the view given by the caller; its object name is kept if it has one.
  m_layout->setParent(this);
  if (m_layout->objectName().isEmpty()) m_layout->setObjectName(QStringLiteral("runtime-board-layout"));
  layout->addWidget(m_layout);
  m_subtitle = new QLabel(QStringLiteral("排口与设备"), this);
  m_subtitle->setObjectName(QStringLiteral("runtime-board-subtitle"));
  m_subtitle->setFont(theme.font(kit::TextRole::TitleSmall));
  m_subtitle->setVisible(m_input.enterpriseMode);
  layout->addWidget(m_subtitle);

  m_tree = new EnterpriseOutletTree(
      [this](const QString &id, bool isOutlet) {
        if (m_input.onOpenObject) m_input.onOpenObject(id, m_state->itemsToOpen(id, isOutlet));
      },
      m_input.showTrends, this);
  m_tree->setFitsRows(m_input.inScrollingPage);
  // In a scrolling page the tree is as high as its rows and takes no stretch; elsewhere it fills
  // the remaining height.
  layout->addWidget(m_tree, m_input.inScrollingPage ? 0 : 1);

  connect(m_state, &RuntimeBoardState::changed, this, &EnterpriseRuntimeBoard::render);
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, m_state,
          [state = m_state](kit::AppLifecycle::State now) {
            if (now == kit::AppLifecycle::State::Resumed) state->resumed();
          });
  // Draws the idle state once. The signal is connected before start(), so the changes of the first
  // load reach render() too.
  render();
  m_state->start();
}

EnterpriseRuntimeBoard::~EnterpriseRuntimeBoard() = default;

bool EnterpriseRuntimeBoard::isShownOnScreen() const {
  // A covered page or a hidden tab is hidden by its stack; a page covered by an opaque sheet leaves
  // no visible region.
  return isVisible() && !visibleRegion().isEmpty();
}

void EnterpriseRuntimeBoard::render() {
  // Holds while loading with no rows yet. Later polls keep the tree in view, so it does not
  // flicker every 30 s.
  const bool firstLoad = m_state->loading() && m_state->rows().isEmpty();
  m_refresh->setEnabled(!m_state->loading());
  m_progress->setVisible(firstLoad);
  m_error->setVisible(m_state->error().has_value());
  m_error->setText(m_state->error().value_or(QString()));
  const std::optional<QString> stale = m_state->staleNotice();
  m_stale->setVisible(stale.has_value());
  m_stale->setText(stale.value_or(QString()));
  for (const auto &[state, chip] : m_chipOf) {
    // The label is built anew each time so that counts do not pile up in the text. The words
    // repeat those in kChips and have to be kept the same.
    chip->setText(QString::fromUtf16(state == u"running" ? u"开启" : state == u"stopped" ? u"停用" : u"异常 / 离线") +
                  QStringLiteral("  ") + QString::number(m_state->count(state)));
    chip->setSelected(m_state->filter() == state);
  }
  m_layout->setVisible(!m_state->filter().has_value());
  m_tree->setVisible(!firstLoad);
  if (!firstLoad) m_tree->setItems(m_state->visibleItems(), m_state->refreshTime());
}

}  // namespace veltro::business
