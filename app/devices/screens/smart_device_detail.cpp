/*
 * Shows one smart device with its measurements, outputs, trend, forecast and operation records,
 * and sends output commands after a confirmation. User choices change the selection fields and
 * start _load, which fills the state that render draws. Two clock-driven loops run beside it: one
 * rereads the device state, the other follows commands whose result is open. Results arrive
 * through coroutines, so after an await the code first tests that the page still exists and then a
 * generation counter or the identity before it writes. Lost access or a changed identity stops the
 * loops and puts a notice in place of the page.
 */
#include "devices/screens/smart_device_detail.h"

#include "foundation/text/date_time.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/crypto.h"
#include "devices/models/smart_device_texts.h"
#include "devices/screens/smart_device_dialogs.h"
#include "api/api_exception.h"
#include "devices/services/smart_device_log.h"
#include "devices/services/smart_device_service.h"
#include "devices/widgets/smart_device_chart.h"
#include "kit/keyboard.h"
#include "kit/button.h"
#include "kit/retry_row.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/chip.h"
#include "kit/chip_row.h"
#include "kit/confirm_dialog.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <QApplication>
#include <QToolTip>
#include <cstring>
#include <limits>
#include <qcoro/qcorosignal.h>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

namespace {

// The labels double as the values of m_section: the chips carry them, _load and render compare
// against them, and the series key contains them. Text and logic therefore change together.
const QString kOverview = QStringLiteral("概览");
const QString kTrend = QStringLiteral("趋势");
const QString kForecast = QStringLiteral("预测");
const QString kRecords = QStringLiteral("记录");
const QString kStaleText = QStringLiteral("暂未取得最新状态，保留上次数据");
const QString kRightsNote = QStringLiteral("请设备管理员在岚枢工具的设备人员权限中授权");

QLabel *textLabel(const QString &text, const QString &name, QWidget *parent, kit::TextRole role = kit::TextRole::BodyMedium) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  kit::setTextStyle(label, role);
  return label;
}

QFrame *cardFrame(QWidget *parent, const QString &name) {
  auto *frame = new QFrame(parent);
  frame->setObjectName(name);
  kit::setStyleRole(frame, QStringLiteral("card"));
  frame->setFrameShape(QFrame::StyledPanel);
  return frame;
}

// A number as the output card shows it: whole numbers without decimals, others with one.
QString outputNumber(double value) {
  // So 12.0 gives 12, 12.34 gives 12.3 and 4.96 gives 5.0, since the test looks at the value
  // before rounding.
  return value == std::trunc(value) ? QString::number(value, 'f', 0) : QString::number(value, 'f', 1);
}

QString sixDigits(double value) {
  const double magnitude = std::fabs(value);
  // Below 1e-6 the fixed form would lose the digits and from 1e6 on it would grow too long, so
  // 1234567 becomes 1.23457e+06. Zero is kept out of this branch, and the next step keeps it away
  // from log10, which has no finite value for it.
  if (value != 0 && (magnitude < 1e-6 || magnitude >= 1e6)) return QString::number(value, 'e', 5);
  // Six significant digits with trailing zeros kept.
  const int integerDigits = magnitude < 1 ? 1 : int(std::floor(std::log10(magnitude))) + 1;
  // For 23.456 there are two integer digits, which leaves four decimals and gives 23.4560;
  // 123456.7 has six and gets no decimals.
  return QString::number(value, 'f', std::max(0, 6 - integerDigits));
}

// The request id of an output command: "app-", microseconds since 1970, "-" and a secure random number.
// A uniform secure random number in [0, bound).
quint32 secureBelow(quint32 bound) {
  // A whole multiple of bound. A plain remainder over the full 32-bit range would favour small
  // results, so draws from limit on are thrown away: for 999999 the limit is 4293995706, which is
  // 4294 times the bound. The bound must not be zero.
  const quint32 limit = std::numeric_limits<quint32>::max() - std::numeric_limits<quint32>::max() % bound;
  // For the bound used in this file fewer than one draw in four thousand is rejected, so a second
  // round is rare.
  while (true) {
    const QByteArray bytes = crypto::secureRandomBytes(4);
    quint32 value = 0;
    std::memcpy(&value, bytes.constData(), sizeof value);
    if (value < limit) return value % bound;
  }
}

// The clock delivers milliseconds, so the microsecond figure ends in three zeros: 5 ms after the
// epoch gives app-5000- followed by a number from 0 to 999998. The random part makes equal ids for
// two commands of the same millisecond unlikely.
QString outputRequestId(const QDateTime &now) {
  return QStringLiteral("app-") + QString::number(now.toMSecsSinceEpoch() * 1000) + u'-' +
         QString::number(secureBelow(999999));
}

// n columns of at least minWidth (times the text factor), clamped to 1..5.
int gridColumns(int available, double minWidth) {
  // The application's text scale is fixed at 1 on this desktop; wider text would raise the minimum.
  const double factor = 1.0;
  // With 700 pixels and a minimum of 156 the quotient is about 4.49, so four columns; 100 pixels
  // would give zero and is raised to one. The lower bound matters because fillGrid divides by the
  // result.
  return std::clamp(int(std::floor(available / (minWidth * factor))), 1, 5);
}

// Fills row by row: with two columns the fifth child, index 4, lands in row 2, column 0. The equal
// stretch also counts for a column without a card, so a single card does not spread over the full
// width.
void fillGrid(QGridLayout *grid, const QList<QWidget *> &children, int columns) {
  for (int i = 0; i < children.size(); ++i) grid->addWidget(children[i], i / columns, i % columns);
  for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
}

}  // namespace

// Draws once from the device handed in, or from the service's cached copy when there is one, and
// then starts the first load, so the page has content while the request runs. The coroutines use
// the service through a bare pointer, so it must outlive the page.
SmartDeviceDetail::SmartDeviceDetail(SmartDevice device, SmartDeviceService *service, QString backLabel, bool firmware,
                                     IsCurrent isCurrent, QWidget *parent)
    : QWidget(parent),
      m_device(std::move(device)),
      m_service(service),
      m_backLabel(std::move(backLabel)),
      m_firmware(firmware),
      m_isCurrent(std::move(isCurrent)) {
  setObjectName(QStringLiteral("smart-device-detail"));
  const kit::AppLifecycle::State state = kit::AppLifecycle::instance().state();
  // At construction the Detached state counts as foreground, so the page may refresh; later
  // changes of state go by isForeground alone.
  m_resumed = state == kit::AppLifecycle::State::Detached || kit::AppLifecycle::instance().isForeground();
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, this,
          [this](kit::AppLifecycle::State) { setResumed(kit::AppLifecycle::instance().isForeground()); });
  // The cached copy has to replace the device before the first sensor is picked, since that choice
  // comes from its measurements.
  if (const std::optional<SmartDevice> cached = m_service->cachedDevice(m_device.deviceId)) m_device = *cached;
  if (!m_device.measurements.isEmpty()) m_sensorId = m_device.measurements.first().sensorId;
  buildView();
  render();
  async::runDetached(lcSmartDevices, _load());
}

// Coroutines that are still waiting hold a guard taken from m_life. Advancing it ends these
// guards, so a resumed coroutine returns before it touches the destroyed page; the code after an
// await therefore asks the guard before it reads a member.
SmartDeviceDetail::~SmartDeviceDetail() {
  ++m_outputGeneration;
  ++m_snapshotGeneration;
  m_life.next();
}

// True while no newer _load has begun and the identity the page was opened under still holds.
// Callers ask the guard first, because this reads members.
bool SmartDeviceDetail::current(quint64 generation) const {
  return m_loadGeneration == generation && m_isCurrent();
}

// ---- state, loads and refresh ----

QCoro::Task<SmartDevice> SmartDeviceDetail::_readState() {
  // Overlapping callers, such as a load and a timed refresh, share one network read. The first
  // caller creates m_stateRead and performs the request; later ones wait for its signal and take
  // the same device or the same error.
  if (m_stateRead) {
    // Held separately, since m_stateRead may have been cleared or replaced by the time the wait
    // ends. A read already marked done is used at once, as its signal has gone out and would not
    // come again.
    QPointer<SmartStateRead> read = m_stateRead;
    if (!read->done) co_await qCoro(read.data(), &SmartStateRead::finished);
    if (!read) throw net::HttpError(net::HttpFailure::Cancelled, QStringLiteral("device page is gone"));
    if (read->error) std::rethrow_exception(read->error);
    // A copy: every waiter reads the same result, and co_return moves from a non-const lvalue.
    co_return SmartDevice(*read->device);
  }
  QPointer<SmartStateRead> read = new SmartStateRead;
  // As a child of the page the read dies with it, which is why the waiters and the code below test
  // the QPointer.
  read->setParent(this);
  m_stateRead = read;
  const auto guard = m_life.guard();
  std::exception_ptr error;
  std::optional<SmartDevice> result;
  // The exception is caught and stored, because waiters must be released on failure too; this
  // caller gets it rethrown at the end.
  try {
    result = co_await m_service->device(m_device.deviceId);
  } catch (...) {
    error = std::current_exception();
  }
  if (read) {
    // Result and done flag are stored before the signal, since a waiter reads them when it
    // resumes. deleteLater takes the place of delete because resumed waiters still read from the
    // object.
    read->done = true;
    read->device = result;
    read->error = error;
    Q_EMIT read->finished();
    read->deleteLater();
  }
  // The guard comes first because m_stateRead belongs to the page. The comparison leaves a newer
  // read in place.
  if (guard && m_stateRead == read) m_stateRead = nullptr;
  if (error) std::rethrow_exception(error);
  co_return *result;
}

// Runs one load: the device state if asked for, then the data of the chosen section. A start
// raises m_loadGeneration, so an older load still waiting finds itself outdated after its await
// and returns without writing. With more set, records continue from the cursor instead of being
// replaced.
QCoro::Task<> SmartDeviceDetail::_load(bool more, bool refreshState) {
  if (!m_isCurrent()) co_return;
  const quint64 g = ++m_loadGeneration;
  // A timed refresh that is still reading loses its right to write; it notices the changed number
  // and drops its result.
  ++m_snapshotGeneration;
  const auto guard = m_life.guard();
  m_loading = true;
  m_error.reset();
  m_accessLost = false;
  // The set has no fixed order, so the ids are sorted before they enter the key. Trend with sensor
  // t1, window 24h and related sensors b and a gives 趋势|t1|24h|a,b. Reloading the same choice
  // keeps the old curve on screen, while a different key drops it so that it cannot appear under
  // the wrong sensor or window.
  QStringList related(m_relatedSensorIds.begin(), m_relatedSensorIds.end());
  related.sort();
  const QString key = QStringList{m_section, m_sensorId.value_or(QString()), m_window, related.join(u',')}.join(u'|');
  if (key != m_seriesKey) m_series.reset();
  m_seriesKey = key;
  render();

  QString area = QStringLiteral("设备状态");
  try {
    if (refreshState) {
      // A failed state read does not end the load: the former device stays, the stale notice
      // appears and the section is still fetched. Lost access is the exception and is rethrown to
      // the outer handler.
      try {
        SmartDevice device = co_await _readState();
        // The order matters: the guard tells whether the page exists, and current may be called
        // only if it does. The same pair follows the other awaits of this method.
        if (!guard || !current(g)) co_return;
        m_device = std::move(device);
        m_staleNotice.reset();
        render();
      } catch (...) {
        if (!guard || !current(g)) co_return;
        const std::exception_ptr error = std::current_exception();
        (void)smartReadFailure(error, QStringLiteral("设备状态"));
        if (smartAccessLost(error)) throw;
        m_staleNotice = kStaleText;
        render();
      }
    }
    // The new state may no longer contain the chosen sensor. The first measurement then takes its
    // place, or none when the list is empty, in which case trend and forecast skip their request.
    const bool known = std::any_of(m_device.measurements.begin(), m_device.measurements.end(),
                                   [this](const SmartMeasurement &m) { return m_sensorId && m.sensorId == *m_sensorId; });
    if (!known) {
      m_sensorId = m_device.measurements.isEmpty() ? std::nullopt
                                                   : std::optional<QString>(m_device.measurements.first().sensorId);
    }
    area = m_section == kOverview ? QStringLiteral("输出状态") : m_section;
    const QString deviceId = m_device.deviceId;
    if (m_section == kTrend) {
      if (m_sensorId) {
        SmartSeries series = co_await m_service->trend(deviceId, *m_sensorId, m_window);
        if (!guard || !current(g)) co_return;
        // Remembers the cursors already followed. A cursor that comes back would keep the loop
        // running forever, so it is reported as an error.
        QSet<QString> used;
        while (series.nextCursor) {
          const QString cursor = *series.nextCursor;
          if (used.contains(cursor)) throw api::ApiException(QStringLiteral("设备分页未能继续"), 0);
          used.insert(cursor);
          const SmartSeries page = co_await m_service->trend(deviceId, *m_sensorId, m_window, cursor);
          if (!guard || !current(g)) co_return;
          // The pages are joined into one curve, which makes sense only if unit and time range
          // agree. If they moved between two requests, the partial result is dropped and the load
          // fails with a message asking for a retry.
          if (page.unit != series.unit || page.from != series.from || page.to != series.to) {
            throw api::ApiException(QStringLiteral("设备数据时间范围或单位已变化，请重试"), 0);
          }
          series.points.append(page.points);
          series.nextCursor = page.nextCursor;
          // Status and explanation came with the first page alone, so the joined series carries
          // neither and gets a general confidence text.
          series.status.clear();
          series.explanation.clear();
          series.confidence = QStringLiteral("趋势估计，供人工判断");
          // Equal limits with different labels keep the limits under a neutral label. Different
          // limits, say 0 to 100 on one page and 0 to 50 on the next, give no common reference, so
          // limits and label go and renderTrend leaves the range line out.
          if (page.rangeMin == series.rangeMin && page.rangeMax == series.rangeMax) {
            if (page.rangeLabel != series.rangeLabel) series.rangeLabel = QStringLiteral("末次采集量程参考");
          } else {
            series.rangeMin.reset();
            series.rangeMax.reset();
            series.rangeLabel.clear();
          }
        }
        // Assigned after the last page, so a half-fetched curve is not drawn.
        m_series = std::move(series);
      }
    } else if (m_section == kForecast) {
      if (m_sensorId) {
        QStringList ids(m_relatedSensorIds.begin(), m_relatedSensorIds.end());
        ids.sort();
        SmartSeries series = co_await m_service->forecast(deviceId, *m_sensorId, m_window, ids);
        if (!guard || !current(g)) co_return;
        m_series = std::move(series);
      }
    } else if (m_section == kRecords) {
      const SmartReceiptPage page = co_await m_service->records(deviceId, more ? m_recordsCursor : std::nullopt);
      if (!guard || !current(g)) co_return;
      // A further page goes behind the rows on hand; a plain load replaces them. The cursor moves
      // in both cases, and an empty one hides the button for earlier records.
      if (more) {
        m_records.append(page.items);
      } else {
        m_records = page.items;
      }
      m_recordsCursor = page.nextBeforeId;
    } else {
      // The outputs can fail on their own: the measurements remain and the error gets a row with
      // its own retry. The old nodes are cleared, so no output card is drawn from an outdated
      // list.
      try {
        QList<SmartNode> nodes = co_await m_service->nodes(deviceId);
        if (!guard || !current(g)) co_return;
        m_nodes = std::move(nodes);
        m_nodesError.reset();
      } catch (...) {
        if (!guard || !current(g)) co_return;
        const std::exception_ptr error = std::current_exception();
        if (smartAccessLost(error)) throw;
        m_nodes.clear();
        m_nodesError = smartReadFailure(error, QStringLiteral("输出状态"));
      }
    }
    if (!guard || !current(g)) co_return;
    // m_loading must fall before the timed refresh can work, as it refuses to run during a load.
    // Restarting the loop also puts the next timed read a full period after this load.
    m_loading = false;
    render();
    _syncRefresh();
  } catch (...) {
    if (!guard || !current(g)) co_return;
    const std::exception_ptr error = std::current_exception();
    m_loading = false;
    // area tells the user which step failed. On lost access the records, the series and the nodes
    // are dropped before render swaps the page, so a later draw finds nothing of them.
    m_error = smartReadFailure(error, area);
    m_accessLost = smartAccessLost(error);
    if (m_accessLost) loseAccess();
    render();
  }
}

// m_accessLost has to be set before _syncOutputRefresh, which reads it through _canPollOutputs and
// then ends the output loop. The raised generation makes a refresh under way discard its result,
// and the cleared flag ends the snapshot loop at its next wake-up.
void SmartDeviceDetail::loseAccess() {
  m_accessLost = true;
  m_records.clear();
  m_series.reset();
  m_nodes.clear();
  ++m_snapshotGeneration;
  m_snapshotRunning = false;
  _syncOutputRefresh();
}

// One reading of the device state outside a load. It yields to a running load, is kept single by
// m_refreshing, and needs a visible page, the foreground, access and the same identity. A failure
// keeps the old device and shows the stale notice.
QCoro::Task<> SmartDeviceDetail::_refreshSnapshot() {
  if (!m_visible || !m_resumed || m_loading || m_refreshing || m_accessLost || !m_isCurrent()) co_return;
  // Compared again after the await: a new load, a change of visibility or a change of life cycle
  // raises the number, and the result is then ignored.
  const quint64 s = m_snapshotGeneration;
  const auto guard = m_life.guard();
  m_refreshing = true;
  render();
  const auto stillCurrent = [this, s] { return m_snapshotGeneration == s && m_visible && m_resumed && m_isCurrent(); };
  try {
    SmartDevice device = co_await _readState();
    if (!guard) co_return;
    if (stillCurrent()) {
      m_device = std::move(device);
      m_staleNotice.reset();
    }
  } catch (...) {
    if (!guard) co_return;
    if (stillCurrent()) {
      const std::exception_ptr error = std::current_exception();
      (void)smartReadFailure(error, QStringLiteral("设备状态"));
      m_staleNotice = kStaleText;
      // Access was withdrawn while the page stood open: both loops stop and the render below shows
      // the notice. The section data is not cleared here, but it is no longer drawn.
      if (smartAccessLost(error)) {
        m_accessLost = true;
        ++m_snapshotGeneration;
        m_snapshotRunning = false;
        _syncOutputRefresh();
      }
    }
  }
  // Reset after success and failure alike; a flag left standing would block further refreshes.
  m_refreshing = false;
  render();
  // The generation moved during the read, so its result was dropped. If the page may still read, a
  // new attempt starts now instead of a period later; should a load be running, that attempt
  // returns at once.
  if (m_snapshotGeneration != s && m_visible && m_resumed && m_isCurrent() && !m_accessLost) {
    async::runDetached(lcSmartDevices, _refreshSnapshot());
  }
}

// Restarts or stops the periodic state read to match visibility, life cycle and access. An earlier
// loop is not cancelled directly: it compares m_snapshotTimer when it wakes and returns on a
// mismatch, so at most one loop goes on reading.
void SmartDeviceDetail::_syncRefresh() {
  ++m_snapshotGeneration;
  const quint64 timer = ++m_snapshotTimer;
  m_snapshotRunning = false;
  if (m_visible && m_resumed && !m_accessLost) {
    m_snapshotRunning = true;
    m_snapshotEverStarted = true;
    async::runDetached(lcSmartDevices, snapshotLoop(timer));
  }
  _syncOutputRefresh();
}

// Sleeps before it reads, so the first timed read comes one period after the start. A caller that
// needs a reading sooner starts _refreshSnapshot itself, as setVisibleState and setResumed do.
QCoro::Task<> SmartDeviceDetail::snapshotLoop(quint64 timer) {
  const auto guard = m_life.guard();
  async::Clock &clock = m_service->clock();
  while (true) {
    co_await clock.sleep(kSnapshotPeriod);
    // The loop ends when a newer _syncRefresh replaced it or access was lost.
    if (!guard || !m_snapshotRunning || m_snapshotTimer != timer) co_return;
    // Under another identity no further read may go out from this page; the loop ends and a read
    // in flight becomes outdated.
    if (!m_isCurrent()) {
      m_snapshotRunning = false;
      ++m_snapshotGeneration;
      co_return;
    }
    // Started detached, so a slow answer does not stretch the period. If the previous read is
    // still running, m_refreshing turns this one into a no-op.
    async::runDetached(lcSmartDevices, _refreshSnapshot());
  }
}

void SmartDeviceDetail::setVisibleState(bool visible) {
  if (visible == m_visible) return;
  // Worked out before m_visible changes. The first show needs no extra read, as the constructor
  // has started a load; a later one reads at once, because the state may have aged while the page
  // was hidden.
  const bool returning = !m_visible && m_snapshotEverStarted;
  m_visible = visible;
  _syncRefresh();
  if (visible && returning) async::runDetached(lcSmartDevices, _refreshSnapshot());
}

void SmartDeviceDetail::setResumed(bool resumed) {
  // A repeated notice changes nothing, so the loop keeps its rhythm. Back in the foreground, a
  // visible page reads at once instead of waiting for the period.
  if (resumed == m_resumed) return;
  m_resumed = resumed;
  _syncRefresh();
  if (m_resumed && m_visible) async::runDetached(lcSmartDevices, _refreshSnapshot());
}

void SmartDeviceDetail::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  setVisibleState(isVisible());
}

void SmartDeviceDetail::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  setVisibleState(false);
}

// Loads the section without reading the device state again. If the section stays the same, so does
// the series key, and the curve remains visible during the reload.
void SmartDeviceDetail::setSection(const QString &section) {
  m_section = section;
  async::runDetached(lcSmartDevices, _load(false, false));
}

void SmartDeviceDetail::setWindow(const QString &window) {
  m_window = window;
  async::runDetached(lcSmartDevices, _load(false, false));
}

void SmartDeviceDetail::setSensor(const QString &sensorId) {
  m_sensorId = sensorId;
  // The new main sensor leaves the related set; otherwise the forecast would be asked to relate a
  // sensor to itself.
  m_relatedSensorIds.remove(sensorId);
  async::runDetached(lcSmartDevices, _load(false, false));
}

// The set holds at most four ids. Removing works at any size, while adding a fifth changes nothing
// and returns before the reload.
void SmartDeviceDetail::toggleRelated(const QString &sensorId) {
  if (m_relatedSensorIds.contains(sensorId)) {
    m_relatedSensorIds.remove(sensorId);
  } else if (m_relatedSensorIds.size() < 4) {
    m_relatedSensorIds.insert(sensorId);
  } else {
    return;
  }
  async::runDetached(lcSmartDevices, _load(false, false));
}

// ---- output state and controls ----

bool SmartDeviceDetail::_matchesReportedOutputBoot(const std::optional<SmartOutputState> &state) const {
  // Decides whether a state belongs to the device's present run. If the device names boot B2 but
  // its own output state still says B1, a state from B2 passes, and one from B1 or none at all
  // fails. With no boot id, or when the device's own state matches it, this test lets everything
  // through and the age comparison decides alone.
  const std::optional<QString> &boot = m_device.bootId;
  const bool ownMatches = m_device.outputState && m_device.outputState->bootId == boot;
  if (boot && !ownMatches) return state && state->bootId == *boot;
  return true;
}

// Chooses between the state from a command receipt and the one in the device report. The receipt
// wins while it fits the boot and is newer, so a later report takes over without the receipt
// having to be cleared.
std::optional<SmartOutputState> SmartDeviceDetail::_latestOutputState() const {
  if (m_receiptOutputState && _matchesReportedOutputBoot(m_receiptOutputState) &&
      m_receiptOutputState->isNewerThan(m_device.outputState)) {
    return m_receiptOutputState;
  }
  return m_device.outputState;
}

// Receipts can arrive late or out of order. Comparing with the latest state known, whatever its
// source, keeps an old receipt from turning the display back.
void SmartDeviceDetail::_recordOutputState(const SmartReceipt &receipt) {
  if (receipt.outputState && _matchesReportedOutputBoot(receipt.outputState) &&
      receipt.outputState->isNewerThan(_latestOutputState())) {
    m_receiptOutputState = receipt.outputState;
  }
}

// The page's own entry comes first, and the service is asked for nodes without one. A request
// found that way has no start time on this page until _syncOutputRefresh sets it.
std::optional<QString> SmartDeviceDetail::_pendingOutput(const SmartNode &node) const {
  if (const auto it = m_pendingRequests.constFind(node.nodeId); it != m_pendingRequests.constEnd()) return *it;
  return m_service->pendingOutputRequest(node);
}

// Rights go by kind of output. An unknown kind gives none, so a new kind stays locked until it is
// added here.
bool SmartDeviceDetail::nodeRights(const SmartNode &node) const {
  if (node.kind == u"relay") return m_device.canControlRelay;
  if (node.kind == u"ao") return m_device.canControlAo;
  if (node.kind == u"vfd") return m_device.canControlVfd;
  return false;
}

// An output is busy while a request runs, while the outcome of a sent command is open, or while a
// request id is on record. The dialogs are not opened for a busy output.
bool SmartDeviceDetail::inProgress(const SmartNode &node) const {
  return m_checking.contains(node.nodeId) || m_unconfirmed.contains(node.nodeId) || _pendingOutput(node).has_value();
}

// If an output state exists it answers alone, even when it has no value for this node; the plain
// values serve when there is no state. Mixing the two could put a number under the time of a state
// it does not belong to.
std::optional<double> SmartDeviceDetail::outputValue(const SmartNode &node) const {
  if (const std::optional<SmartOutputState> latest = _latestOutputState()) return latest->value(node.nodeId);
  if (const auto it = m_device.outputValues.constFind(node.nodeId); it != m_device.outputValues.constEnd()) return *it;
  return std::nullopt;
}

// Fresh means reported by the device itself, of good quality and still within its time limit. A
// newer state taken from a receipt is not fresh, as it differs from the device's own. Without a
// limit, or at the exact moment it is reached, the answer is no as well.
bool SmartDeviceDetail::outputFresh(const SmartNode &node) const {
  const std::optional<SmartOutputState> latest = _latestOutputState();
  const QDateTime now = m_service->clock().nowUtc();
  return outputValue(node) && (!latest || (latest->quality == u"ok" && latest == m_device.outputState)) &&
         m_device.online && !m_staleNotice && m_device.outputsFreshUntil && now < *m_device.outputsFreshUntil;
}

// A clamped ao output reads as switched off whatever its value, and outputCard then shows the set
// value in a line of its own. Otherwise an ao value of 5000 with a known state becomes 设定 5000 mV,
// with mV standing in when the node has no unit.
QString SmartDeviceDetail::outputValueText(const SmartNode &node) const {
  const std::optional<SmartOutputState> latest = _latestOutputState();
  const std::optional<double> v = outputValue(node);
  const bool clamped = node.kind == u"ao" && latest && latest->aoClamped;
  if (clamped) return QStringLiteral("输出已关闭");
  if (!v) return QStringLiteral("暂无上报值");
  if (node.kind == u"relay") return *v == 1 ? QStringLiteral("已接通") : QStringLiteral("已断开");
  return (node.kind == u"ao" && latest ? QStringLiteral("设定 ") : QString()) + outputNumber(*v) + u' ' +
         (node.unit.isEmpty() ? QStringLiteral("mV") : node.unit);
}

// Names the origin of the value. A state that came from a receipt and is not yet in the device's
// report is called a receipt, a fresh value with no command under way a device report, and the
// rest the last report. A simulated device gets demonstration wording for the first two.
QString SmartDeviceDetail::outputSourceText(const SmartNode &node) const {
  const std::optional<SmartOutputState> latest = _latestOutputState();
  if (latest && latest == m_receiptOutputState && latest != m_device.outputState) {
    return m_device.simulated ? QStringLiteral("演示回执") : QStringLiteral("操作回执");
  }
  if (!_pendingOutput(node) && !m_checking.contains(node.nodeId) && outputFresh(node)) {
    return m_device.simulated ? QStringLiteral("演示数据") : QStringLiteral("设备上报");
  }
  return QStringLiteral("上次上报");
}

// Gate for the card's buttons. The tests for open requests keep a second command from being
// prepared while the first is unresolved. _sendOutput checks rights, readiness and open requests
// again, because they can change while a dialog is open.
bool SmartDeviceDetail::outputControlsEnabled(const SmartNode &node) const {
  return nodeRights(node) && m_device.controlReady && node.canControl && m_device.online && !m_loading &&
         !m_checking.contains(node.nodeId) && !m_unconfirmed.contains(node.nodeId) && !_pendingOutput(node) &&
         !m_staleNotice;
}

// The receipt's own expiry takes precedence. Without it the limit is 30 seconds from the start of
// tracking, so a command tracked since 10:00:00 counts as timed out from 10:00:30 on, that second
// included. With neither time there is no deadline and no timeout.
bool SmartDeviceDetail::_outputTimedOut(const SmartNode &node, const std::optional<SmartReceipt> &receipt) const {
  std::optional<QDateTime> deadline;
  if (receipt && receipt->expiresAt) {
    deadline = receipt->expiresAt;
  } else if (const auto it = m_trackingSince.constFind(node.nodeId); it != m_trackingSince.constEnd()) {
    deadline = it->addSecs(30);
  }
  return deadline && !(m_service->clock().nowUtc() < *deadline);
}

// An open command comes before a result, and its timeout is tested first, since an expired receipt
// may still say pending. After that follow a stored message and then the settled receipt. An
// unknown status, or no receipt, gives an empty text, and outputCard leaves the line out.
QString SmartDeviceDetail::outputStatusText(const SmartNode &node) const {
  const std::optional<SmartReceipt> receipt =
      m_receipts.contains(node.nodeId) ? std::optional<SmartReceipt>(m_receipts.value(node.nodeId)) : std::nullopt;
  const bool simulated = m_device.simulated;
  if (inProgress(node)) {
    if (_outputTimedOut(node, receipt)) return QStringLiteral("响应超时，正在确认");
    if (receipt && receipt->status == u"pending") return simulated ? QStringLiteral("等待演示执行…") : QStringLiteral("等待设备执行…");
    if (receipt && receipt->status == u"delivered") return simulated ? QStringLiteral("演示正在执行…") : QStringLiteral("设备正在执行…");
    return m_busyLabels.value(node.nodeId, QStringLiteral("正在确认结果…"));
  }
  if (m_resultMessages.contains(node.nodeId)) return m_resultMessages.value(node.nodeId);
  if (!receipt) return {};
  if (receipt->status == u"acked") {
    return simulated || receipt->simulated ? QStringLiteral("演示操作已完成") : QStringLiteral("操作已完成");
  }
  if (receipt->status == u"failed") return QStringLiteral("操作失败");
  if (receipt->status == u"expired") return QStringLiteral("设备未及时响应");
  if (receipt->status == u"cancelled") return QStringLiteral("操作已取消");
  return {};
}

// ---- sending and receipts ----

QCoro::Task<> SmartDeviceDetail::_askOutput(SmartNode node, bool on) {
  // The node arrives as a copy, because m_nodes can be replaced while the dialog is open.
  if (!m_isCurrent() || inProgress(node)) co_return;
  // An output switches real equipment: the user confirms what is about to happen first.
  QPointer<SmartDeviceDetail> self(this);
  kit::ConfirmDialogOptions options;
  options.title = on ? QStringLiteral("接通输出？") : QStringLiteral("断开输出？");
  options.message = QStringLiteral("设备：") + m_device.name + QStringLiteral("\n输出：") + node.name +
                    QStringLiteral("\n目标状态：") + (on ? QStringLiteral("接通") : QStringLiteral("断开"));
  options.confirmLabel = on ? QStringLiteral("接通") : QStringLiteral("断开");
  options.objectName = QStringLiteral("smart-output-confirm");
  const bool confirmed = co_await kit::showConfirmDialog(this, options);
  // The page can have been destroyed during the dialog, so self is tested before m_isCurrent,
  // which is a member. A changed identity stops the command even after a confirmation.
  if (!self || !confirmed || !m_isCurrent()) co_return;
  co_await _sendOutput(node, Json(on));
}

QCoro::Task<> SmartDeviceDetail::_setAnalog(SmartNode node) {
  if (!m_isCurrent() || inProgress(node)) co_return;
  QPointer<SmartDeviceDetail> self(this);
  // Starting value for the dialog, rounded to a whole number, so 4999.6 is offered as 5000.
  // Without a plain value on record the dialog gets none.
  std::optional<qint64> initial;
  if (const auto it = m_device.outputValues.constFind(node.nodeId); it != m_device.outputValues.constEnd()) {
    initial = qint64(std::llround(*it));
  }
  // The value is entered first and then confirmed together with the names of device and output. No
  // value, or no confirmation, ends the method without sending.
  const std::optional<qint64> value = co_await askAnalogValue(this, node, initial);
  if (!self || !value || !m_isCurrent()) co_return;
  kit::ConfirmDialogOptions options;
  options.title = QStringLiteral("设置输出？");
  options.message = QStringLiteral("设备：") + m_device.name + QStringLiteral("\n输出：") + node.name +
                    QStringLiteral("\n目标值：") + QString::number(*value) + QStringLiteral(" mV");
  options.confirmLabel = QStringLiteral("确认设置");
  options.objectName = QStringLiteral("smart-output-confirm");
  const bool confirmed = co_await kit::showConfirmDialog(this, options);
  if (!self || !confirmed || !m_isCurrent()) co_return;
  co_await _sendOutput(node, Json(*value));
}

// Sends one command and books its course under the node id. m_checking holds the node while the
// request runs; afterwards the command is settled, refused or left open for the output loop. A
// command that may have reached the device counts as open, so it is not offered again before its
// outcome is known.
QCoro::Task<> SmartDeviceDetail::_sendOutput(SmartNode node, Json value) {
  // Tested again, because another command for this output may have begun while the dialogs were
  // open.
  if (!m_isCurrent() || m_checking.contains(node.nodeId) || m_unconfirmed.contains(node.nodeId) || _pendingOutput(node)) {
    co_return;
  }
  SmartDeviceService *service = m_service;
  const auto guard = m_life.guard();
  // Required after an await before the maps are written. The device id is part of it, so a result
  // is not booked under another device.
  const auto sameDevice = [&] {
    return guard && m_isCurrent() && m_device.deviceId == node.deviceId && m_service == service;
  };
  const QString id = node.nodeId;
  m_checking.insert(id);
  m_busyLabels.insert(id, node.kind == u"relay" ? (value.is_boolean() && value.get<bool>() ? QStringLiteral("正在接通…")
                                                                                               : QStringLiteral("正在断开…"))
                                                : QStringLiteral("正在设置…"));
  // A message left from the previous command would hide the receipt of this one, since
  // outputStatusText looks at messages first.
  m_resultMessages.remove(id);
  // Turns true just before the request goes out. The error handler uses it to tell a command that
  // was not sent from one that may have been.
  bool sent = false;
  render();
  QString requestId;
  try {
    // Rights and readiness can have changed since the button was drawn. Then nothing is sent and
    // the page's error row says so.
    if (!nodeRights(node) || !m_device.controlReady || !m_device.online || !node.canControl) {
      m_error = QStringLiteral("操作权限或设备就绪状态已变化，请刷新核对");
      render();
    } else {
      requestId = outputRequestId(service->clock().nowUtc());
      // The id is on record before the request goes out, so if the answer is lost the output loop
      // can still look for a receipt by that id. The earlier receipt is removed, as its expiry
      // time would otherwise decide the timeout of this command.
      m_pendingRequests.insert(id, requestId);
      m_trackingSince.insert(id, service->clock().nowUtc());
      m_receipts.remove(id);
      sent = true;
      render();
      const SmartReceipt receipt = co_await service->outputCommand(node, value, requestId);
      if (sameDevice()) {
        m_receipts.insert(id, receipt);
        _recordOutputState(receipt);
        // A settled receipt closes the request on the page and in the service, which lets the
        // buttons unlock once m_checking is cleared below. An open one, pending for example, marks
        // the node unconfirmed and leaves the rest to the polling.
        if (SmartReceipt::isSettledStatus(receipt.status)) {
          m_pendingRequests.remove(id);
          m_trackingSince.remove(id);
          m_unconfirmed.remove(id);
          service->forgetOutputRequest(node, requestId);
        } else {
          m_unconfirmed.insert(id);
        }
        render();
      }
    }
  } catch (...) {
    if (sameDevice()) {
      const std::exception_ptr error = std::current_exception();
      (void)smartReadFailure(error, QStringLiteral("输出操作"));
      // A first message that depends on whether the command left; the branches below replace it
      // where the error says more.
      m_resultMessages.insert(id, sent ? QStringLiteral("正在确认操作结果") : QStringLiteral("操作未发送，请重试"));
      const std::optional<qint64> code = smartErrorCode(error);
      bool unconfirmedWrite = false;
      // The stored exception is rethrown to learn its type. An unconfirmed write is kept away from
      // the next two branches, because it does not prove that the command was refused.
      try {
        std::rethrow_exception(error);
      } catch (const SmartWriteUnconfirmedException &) {
        unconfirmedWrite = true;
      } catch (...) {
      }
      if (!unconfirmedWrite && smartAccessLost(error)) {
        m_accessLost = true;
        // A load under way must not write its nodes into a page that has lost access, so it is
        // made outdated along with a running refresh.
        ++m_loadGeneration;
        ++m_snapshotGeneration;
        m_snapshotRunning = false;
        _syncOutputRefresh();
        m_nodes.clear();
        m_pendingRequests.remove(id);
        m_resultMessages.insert(id, QStringLiteral("操作权限已更新"));
        m_nodesError = QStringLiteral("输出权限已更新，请刷新核对");
      } else if (!unconfirmedWrite && (code == 409 || code == 422)) {
        // Codes 409 and 422 are read as a refusal: the command did not run, so the page drops its
        // id and asks for a refresh before another try.
        m_pendingRequests.remove(id);
        m_resultMessages.insert(id, QStringLiteral("操作未执行，请刷新后重试"));
      } else if (sent) {
        // The command may have reached the device: it stays pending and the polling finds its outcome.
        m_unconfirmed.insert(id);
        m_busyLabels.insert(id, QStringLiteral("正在确认结果…"));
      }
      render();
    }
  }
  // m_checking is cleared before _syncOutputRefresh, as a tick skips nodes that are still being
  // checked. If the command is open, the polling starts here.
  if (sameDevice()) {
    m_checking.remove(id);
    render();
    _syncOutputRefresh();
  }
}

// Once one of these conditions fails, the output loop stops at its next tick and a check still in
// flight ignores its result.
bool SmartDeviceDetail::_canPollOutputs() const { return m_visible && m_resumed && !m_accessLost && m_isCurrent(); }

// Starts the output loop when a listed output has an open request, and stops it when none is left
// or polling is not allowed. A running loop is left alone, so repeated calls do not reset its tick
// count.
void SmartDeviceDetail::_syncOutputRefresh() {
  const bool anyPending = std::any_of(m_nodes.begin(), m_nodes.end(), [this](const SmartNode &n) { return _pendingOutput(n).has_value(); });
  if (_canPollOutputs() && anyPending) {
    if (m_outputRunning) return;
    const QDateTime now = m_service->clock().nowUtc();
    for (const SmartNode &node : m_nodes) {
      // A request known from the service alone has no start time on this page. It gets the present
      // one, so without a receipt expiry its 30 seconds count from here.
      if (_pendingOutput(node) && !m_trackingSince.contains(node.nodeId)) m_trackingSince.insert(node.nodeId, now);
    }
    m_outputTicks = 0;
    m_outputRunning = true;
    async::runDetached(lcSmartDevices, outputLoop(++m_outputGeneration));
    return;
  }
  if (m_outputRunning) {
    m_outputRunning = false;
    // Raising the number also makes checks in flight ignore their result, and a sleeping loop
    // returns even if a new one has set the flag again by then.
    ++m_outputGeneration;
  }
}

QCoro::Task<> SmartDeviceDetail::outputLoop(quint64 generation) {
  const auto guard = m_life.guard();
  async::Clock &clock = m_service->clock();
  while (true) {
    co_await clock.sleep(kOutputPeriod);
    if (!guard || !m_outputRunning || m_outputGeneration != generation) co_return;
    outputTick();
  }
}

void SmartDeviceDetail::outputTick() {
  // The tick does not end the loop itself: _syncOutputRefresh clears the flag and raises the
  // number, and the loop sees that at its next wake-up.
  if (!_canPollOutputs()) {
    _syncOutputRefresh();
    return;
  }
  ++m_outputTicks;
  // Redrawn without new data, because the timeout text depends on the passing of time alone.
  render();
  for (const SmartNode &node : m_nodes) {
    const std::optional<QString> request = _pendingOutput(node);
    if (!request || m_checking.contains(node.nodeId)) continue;
    const std::optional<SmartReceipt> receipt =
        m_receipts.contains(node.nodeId) ? std::optional<SmartReceipt>(m_receipts.value(node.nodeId)) : std::nullopt;
    const bool unsettled = receipt && (receipt->status == u"pending" || receipt->status == u"delivered");
    // A receipt that is pending or delivered and within its time is asked for on each tick. A
    // timed-out one, or a request without a receipt, is looked up at ticks 5, 10, 15 and so on,
    // which means fewer requests but still finds a late outcome.
    if ((unsettled && !_outputTimedOut(node, receipt)) || m_outputTicks % 5 == 0) {
      async::runDetached(lcSmartDevices, _checkOutput(node, receipt, *request));
    }
  }
}

// Asks for the outcome of one open request, by command id when a receipt is known and by request
// id otherwise. Node, receipt and id are copies, since the page's lists can change during the
// wait.
QCoro::Task<> SmartDeviceDetail::_checkOutput(SmartNode node, std::optional<SmartReceipt> receipt, QString requestId) {
  if (!m_isCurrent() || m_checking.contains(node.nodeId)) co_return;
  SmartDeviceService *service = m_service;
  const quint64 o = m_outputGeneration;
  const auto guard = m_life.guard();
  const auto sameDevice = [&] {
    return guard && m_isCurrent() && m_device.deviceId == node.deviceId && m_service == service;
  };
  // Two tests of different strength: a result is written only while polling is valid, but the
  // cleanup at the end needs just the same device. If the cleanup depended on polling too, a page
  // hidden during the request would keep the node in m_checking and its buttons locked.
  const auto stillCurrent = [&] { return sameDevice() && m_outputGeneration == o && _canPollOutputs(); };
  const QString id = node.nodeId;
  m_checking.insert(id);
  render();
  try {
    std::optional<SmartReceipt> fetched;
    if (receipt) {
      fetched = co_await service->command(node.deviceId, receipt->commandId);
    } else {
      fetched = co_await service->recoverOutputReceipt(node, requestId);
    }
    if (stillCurrent()) {
      // A receipt for another command must not settle this one. The exception goes to the handler
      // below and the request stays on record.
      if (receipt && fetched && fetched->commandId != receipt->commandId) {
        throw api::ApiException(QStringLiteral("回执对象与本次命令不符"), 409);
      }
      // Finding no receipt does not mean that the command failed, so the node counts as
      // unconfirmed and its buttons stay locked.
      if (!fetched) {
        m_unconfirmed.insert(id);
      } else {
        // An answer also clears an older page error and, further down, the message that would
        // cover the receipt's text.
        m_error.reset();
        m_receipts.insert(id, *fetched);
        _recordOutputState(*fetched);
        m_resultMessages.remove(id);
        if (SmartReceipt::isSettledStatus(fetched->status)) {
          m_unconfirmed.remove(id);
          // The id has to go from the service and the page together: left in the service, it would
          // make _pendingOutput report the output as busy again.
          service->forgetOutputRequest(node, requestId);
          m_pendingRequests.remove(id);
          m_trackingSince.remove(id);
        }
      }
      render();
    }
  } catch (...) {
    if (stillCurrent()) {
      const std::exception_ptr error = std::current_exception();
      (void)smartReadFailure(error, QStringLiteral("操作回执"));
      // Other errors leave the request open for a later tick. Lost access ends both loops and
      // makes a load in flight outdated.
      if (smartAccessLost(error)) {
        m_accessLost = true;
        ++m_loadGeneration;
        ++m_snapshotGeneration;
        m_snapshotRunning = false;
        _syncOutputRefresh();
      }
      render();
    }
  }
  if (sameDevice()) {
    m_checking.remove(id);
    render();
    _syncOutputRefresh();
  }
}

QCoro::Task<> SmartDeviceDetail::_editNode(SmartNode node) {
  QPointer<SmartDeviceDetail> self(this);
  const bool saved = co_await editSmartNode(this, node, m_service, m_isCurrent);
  // A load follows a saved change, so the cards show what the service now holds. Without a save
  // nothing is fetched.
  if (!self || !saved || !m_isCurrent()) co_return;
  co_await _load();
}

// ---- the view ----

void SmartDeviceDetail::buildView() {
  // Builds the parts that last as long as the page: three stacked views, of which render picks
  // one, and in the scroll view a fixed head above an empty section container. A redraw refills
  // that container and merely updates the head, so the section chips and the scroll area survive
  // it.
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  m_pages = new QStackedWidget(this);
  root->addWidget(m_pages);

  m_identityNotice = new QWidget(m_pages);
  auto *noticeRows = new QVBoxLayout(m_identityNotice);
  auto *notice = textLabel(QStringLiteral("工作身份已切换，请重新打开设备"), QStringLiteral("smart-device-identity-changed"),
                           m_identityNotice, kit::TextRole::BodyLarge);
  notice->setAlignment(Qt::AlignCenter);
  noticeRows->addWidget(notice);
  m_pages->addWidget(m_identityNotice);

  m_noAccess = new QWidget(m_pages);
  auto *noAccessRows = new QVBoxLayout(m_noAccess);
  noAccessRows->addStretch(1);
  auto *noAccessText = textLabel(QStringLiteral("当前身份无法查看此设备"), QStringLiteral("smart-device-no-access"), m_noAccess,
                                 kit::TextRole::BodyLarge);
  noAccessText->setAlignment(Qt::AlignCenter);
  noAccessRows->addWidget(noAccessText);
  // The header with its back button is out of sight in this view, so the view needs one of its
  // own.
  auto *noAccessBack = new QPushButton(m_backLabel, m_noAccess);
  noAccessBack->setObjectName(QStringLiteral("smart-device-no-access-back"));
  noAccessBack->setProperty(kit::kVariantProperty, QStringLiteral("text"));
  connect(noAccessBack, &QPushButton::clicked, this, &SmartDeviceDetail::backRequested);
  kit::setBackControl(noAccessBack);
  noAccessRows->addWidget(noAccessBack, 0, Qt::AlignHCenter);
  noAccessRows->addStretch(1);
  m_pages->addWidget(m_noAccess);

  m_scroll = new QScrollArea(m_pages);
  m_scroll->setObjectName(QStringLiteral("smart-device-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget(m_scroll);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16, kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace8);

  auto *header = new QHBoxLayout();
  auto *back = new QToolButton(content);
  back->setObjectName(QStringLiteral("smart-device-back"));
  back->setIcon(kit::lineIcon(kit::Icon::ArrowBack, kit::Theme::current().colors().onSurface, 20));
  kit::setStyleVariant(back, QStringLiteral("icon"));
  back->setToolTip(m_backLabel);
  back->setAccessibleName(m_backLabel);
  connect(back, &QToolButton::clicked, this, &SmartDeviceDetail::backRequested);
  // Escape steps back from the device to its list, not out of the whole workspace.
  kit::setBackControl(back);
  header->addWidget(back);
  m_name = textLabel(QString(), QStringLiteral("smart-device-name"), content, kit::TextRole::TitleLarge);
  m_name->setWordWrap(false);
  // With the Ignored policy a long name does not force the page wider. It is cut at the edge, and
  // render puts the full text into the tooltip.
  m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header->addWidget(m_name, 1);
  m_refresh = new QToolButton(content);
  m_refresh->setObjectName(QStringLiteral("smart-device-refresh"));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, kit::Theme::current().colors().onSurfaceVariant, 20));
  kit::setStyleVariant(m_refresh, QStringLiteral("icon"));
  m_refresh->setToolTip(QStringLiteral("刷新设备"));
  m_refresh->setAccessibleName(QStringLiteral("刷新设备"));
  connect(m_refresh, &QToolButton::clicked, this, [this] { async::runDetached(lcSmartDevices, _load()); });
  header->addWidget(m_refresh);
  m_firmwareButton = new QToolButton(content);
  m_firmwareButton->setObjectName(QStringLiteral("smart-device-firmware"));
  m_firmwareButton->setIcon(kit::lineIcon(kit::Icon::Settings, kit::Theme::current().colors().onSurfaceVariant, 20));
  kit::setStyleVariant(m_firmwareButton, QStringLiteral("icon"));
  m_firmwareButton->setToolTip(QStringLiteral("固件更新"));
  m_firmwareButton->setAccessibleName(QStringLiteral("固件更新"));
  connect(m_firmwareButton, &QToolButton::clicked, this, &SmartDeviceDetail::firmwareRequested);
  header->addWidget(m_firmwareButton);
  column->addLayout(header);

  m_status = textLabel(QString(), QStringLiteral("smart-device-status"), content, kit::TextRole::BodySmall);
  kit::setTextColor(m_status, QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_status);

  m_sections = new kit::ChipRow(content);
  m_sections->setObjectName(QStringLiteral("smart-device-sections"));
  m_sections->setSelectionMode(kit::ChipRow::SelectionMode::Single);
  // One section has to be open, so a tap on the chosen chip must not clear the selection.
  m_sections->setEmptySelectionAllowed(false);
  const QList<std::pair<QString, QString>> sections{{kOverview, QStringLiteral("overview")},
                                                    {kTrend, QStringLiteral("trend")},
                                                    {kForecast, QStringLiteral("forecast")},
                                                    {kRecords, QStringLiteral("records")}};
  for (const auto &[label, key] : sections) {
    // Label and value are the same string, the one m_section holds; the short key goes into the
    // object name alone.
    m_sections->addChip(kit::Chip::Kind::Choice, label, label, QStringLiteral("smart-device-section-") + key);
  }
  m_sections->setSelectedValues({m_section});
  // Any tap, the selected chip included, loads that section.
  connect(m_sections, &kit::ChipRow::chipClicked, this, [this](kit::Chip *chip) {
    setSection(chip->property("value").isValid() ? chip->property("value").toString() : chip->text());
  });
  column->addWidget(m_sections);

  m_progress = new QProgressBar(content);
  m_progress->setObjectName(QStringLiteral("smart-device-progress"));
  // A range from 0 to 0 turns the bar into a busy indicator, as the progress of a load is not
  // known.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressHeight);
  column->addWidget(m_progress);
  m_stale = textLabel(QString(), QStringLiteral("smart-device-stale"), content, kit::TextRole::BodySmall);
  column->addWidget(m_stale);
  m_errorRow = new kit::RetryRow(QStringLiteral("smart-device-error-row"), content);
  m_errorRow->setTextObjectName(QStringLiteral("smart-device-error"));
  m_retry = m_errorRow->retryButton();
  m_retry->setObjectName(QStringLiteral("smart-device-retry"));
  connect(m_errorRow, &kit::RetryRow::retryRequested, this, [this] { async::runDetached(lcSmartDevices, _load()); });
  column->addWidget(m_errorRow);
  column->addSpacing(kit::tokens::kSpace12 - kit::tokens::kSpace8);

  m_section_ = new QWidget(content);
  m_section_->setObjectName(QStringLiteral("smart-device-section"));
  m_sectionLayout = new QVBoxLayout(m_section_);
  m_sectionLayout->setContentsMargins(0, 0, 0, 0);
  m_sectionLayout->setSpacing(kit::tokens::kSpace8);
  column->addWidget(m_section_);
  column->addStretch(1);
  m_scroll->setWidget(content);
  m_pages->addWidget(m_scroll);
}

// Draws the page from the state fields, so the methods change fields first and call this
// afterwards. A changed identity outranks lost access, and in both cases the old section stays
// untouched behind the notice.
void SmartDeviceDetail::render() {
  if (!m_isCurrent()) {
    m_pages->setCurrentWidget(m_identityNotice);
    return;
  }
  if (m_accessLost) {
    m_pages->setCurrentWidget(m_noAccess);
    return;
  }
  m_pages->setCurrentWidget(m_scroll);
  m_name->setText(m_device.name);
  m_name->setToolTip(m_device.name);
  // The time is that of the last telemetry, or of the last contact when no telemetry time is
  // known.
  m_status->setText(QStringLiteral("岚枢PRO · ") + (m_device.simulated ? QStringLiteral("演示 · ") : QString()) +
                    (m_device.online ? QStringLiteral("在线") : QStringLiteral("设备未连接")) +
                    QStringLiteral(" · 最后接收 ") +
                    smartTime(m_device.telemetryReceivedAt ? m_device.telemetryReceivedAt : m_device.lastSeenAt));
  m_refresh->setEnabled(!m_loading);
  m_firmwareButton->setVisible(m_firmware && !m_device.simulated);
  m_sections->setSelectedValues({m_section});
  m_progress->setVisible(m_loading);
  m_stale->setVisible(m_staleNotice.has_value());
  m_stale->setText(m_staleNotice.value_or(QString()));
  m_errorRow->showError(m_error.value_or(QString()));
  m_retry->setEnabled(!m_loading);

  // The section is redrawn from the state; the focused control is found again by its name.
  QWidget *focused = QApplication::focusWidget();
  const QString focusName = focused && m_section_->isAncestorOf(focused) ? focused->objectName() : QString();
  // The old widgets are hidden and deleted later, since the redraw may come from a click on one of
  // them, and deleting a sender inside its own signal can crash. takeAt hands over the layout
  // item, so that one is deleted here.
  while (QLayoutItem *item = m_sectionLayout->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  if (m_section == kTrend) {
    renderTrend(false);
  } else if (m_section == kForecast) {
    renderTrend(true);
  } else if (m_section == kRecords) {
    renderRecords();
  } else {
    renderOverview();
  }
  if (!focusName.isEmpty()) {
    for (QWidget *candidate : m_section_->findChildren<QWidget *>(focusName)) {
      // Old widgets of the same name exist until the event loop deletes them; they are hidden and
      // so passed over. The first visible match gets the focus, which lets keyboard users stay
      // where they were through a timed redraw.
      if (candidate->isVisibleTo(m_section_) && !candidate->property("smartStale").toBool()) {
        candidate->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }
}

// Fills a new box with the measurement cards, followed by the node error or the output cards. The
// widgets keep no state of their own, so a change shows up through the next render.
void SmartDeviceDetail::renderOverview() {
  auto *box = new QWidget(m_section_);
  box->setObjectName(QStringLiteral("smart-device-overview"));
  auto *rows = new QVBoxLayout(box);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(kit::tokens::kSpace8);
  const QDateTime now = m_service->clock().nowUtc();

  QList<SmartMeasurement> measurements = m_device.measurements;
  std::stable_sort(measurements.begin(), measurements.end(), [](const SmartMeasurement &a, const SmartMeasurement &b) {
    const std::optional<qint64> x = smartWholeNumber(a.name);
    const std::optional<qint64> y = smartWholeNumber(b.name);
    if (x && y) return *x < *y;
    return a.name < b.name;
  });
  // The side margins of the content column are taken off. A viewport narrower than the two
  // together gives 1 and so a single column.
  const int available = std::max(1, m_scroll->viewport()->width() - 2 * kit::tokens::kSpace16);
  auto *measureGrid = new QGridLayout();
  measureGrid->setSpacing(kit::tokens::kSpace12);
  QList<QWidget *> cards;
  for (const SmartMeasurement &m : measurements) {
    QFrame *card = cardFrame(box, QStringLiteral("smart-measurement-") + m.sensorId);
    auto *lines = new QVBoxLayout(card);
    auto *title = textLabel(smartMeasurementLabel(m.name), QStringLiteral("smart-measurement-name"), card, kit::TextRole::LabelLarge);
    // The tooltip carries the reading at six digits with its times of receipt and sampling, or
    // says that the reading is missing.
    title->setToolTip(QStringLiteral("读数 ") + (m.value ? sixDigits(*m.value) : QStringLiteral("缺测")) + u' ' + m.unit +
                      QStringLiteral("\n接收 ") + smartTime(m.receivedAt) + QStringLiteral("\n采集 ") + smartTime(m.sampledAt));
    lines->addWidget(title);
    lines->addWidget(textLabel(smartMeasurementValue(m), QStringLiteral("smart-measurement-value"), card, kit::TextRole::TitleLarge));
    const QString quality = m.qualityLabel(now);
    auto *qualityLabel = textLabel(quality.isEmpty() ? QStringLiteral("最新测量") : quality,
                                   QStringLiteral("smart-measurement-quality"), card, kit::TextRole::BodySmall);
    kit::setTextColor(qualityLabel, QStringLiteral("onSurfaceVariant"));
    lines->addWidget(qualityLabel);
    cards << card;
  }
  fillGrid(measureGrid, cards, gridColumns(available, 156));
  rows->addLayout(measureGrid);
  if (measurements.isEmpty()) {
    QFrame *empty = cardFrame(box, QStringLiteral("smart-device-no-measurements"));
    auto *lines = new QVBoxLayout(empty);
    lines->addWidget(textLabel(QStringLiteral("等待首次测量"), QStringLiteral("smart-device-no-measurements-text"), empty));
    rows->addWidget(empty);
  }
  // The nodes are cleared whenever this error is set, so the row stands in for the output cards.
  // Its retry runs a whole load, not the node request alone.
  if (m_nodesError) {
    auto *errorRow = new kit::RetryRow(QStringLiteral("smart-device-nodes-error-row"), box);
    errorRow->setTextObjectName(QStringLiteral("smart-device-nodes-error"));
    errorRow->retryButton()->setObjectName(QStringLiteral("smart-device-nodes-retry"));
    errorRow->retryButton()->setEnabled(!m_loading);
    connect(errorRow, &kit::RetryRow::retryRequested, this, [this] { async::runDetached(lcSmartDevices, _load()); });
    errorRow->showError(*m_nodesError);
    rows->addWidget(errorRow);
  }
  QList<SmartNode> outputs;
  for (const SmartNode &node : m_nodes) {
    if (node.isOutput()) outputs << node;
  }
  if (!outputs.isEmpty()) {
    rows->addSpacing(20);
    auto *header = new QHBoxLayout();
    header->addWidget(textLabel(QStringLiteral("设备输出"), QStringLiteral("smart-device-outputs-title"), box, kit::TextRole::TitleMedium));
    // The hint on where to get rights appears beside the title if the user has none of the three.
    // Relay and ao cards carry a similar button for the right they lack themselves.
    if (!m_device.canControlRelay && !m_device.canControlAo && !m_device.canControlVfd) {
      auto *view = new QToolButton(box);
      view->setObjectName(QStringLiteral("smart-device-outputs-rights"));
      view->setText(kit::texts::view());
      view->setIcon(kit::lineIcon(kit::Icon::Visibility, kit::Theme::current().colors().onSurfaceVariant, 16));
      view->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      view->setToolTip(kRightsNote);
      connect(view, &QToolButton::clicked, view, [view] { QToolTip::showText(view->mapToGlobal(view->rect().bottomLeft()), kRightsNote, view); });
      header->addWidget(view);
    }
    header->addStretch(1);
    rows->addLayout(header);
    rows->addSpacing(kit::tokens::kSpace8 - kit::tokens::kSpace8);
    auto *outputGrid = new QGridLayout();
    outputGrid->setSpacing(kit::tokens::kSpace12);
    QList<QWidget *> outputCards;
    for (const SmartNode &node : outputs) outputCards << outputCard(node, box);
    fillGrid(outputGrid, outputCards, gridColumns(available, 240));
    rows->addLayout(outputGrid);
  }
  m_sectionLayout->addWidget(box);
  // A widget created under a parent stays hidden until it is shown. Without this call the box
  // would still count as hidden when render searches it for the control that had the focus.
  box->show();
}

// Takes value, source, buttons and status from the output helpers of this class, so the card adds
// no rules of its own for them. The click handlers capture the node by value, because m_nodes may
// be replaced while the card is still on screen.
QWidget *SmartDeviceDetail::outputCard(const SmartNode &node, QWidget *parent) {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  QFrame *card = cardFrame(parent, QStringLiteral("smart-output-") + node.nodeId);
  auto *lines = new QVBoxLayout(card);
  const std::optional<SmartOutputState> latest = _latestOutputState();
  const std::optional<double> v = outputValue(node);
  const bool fresh = outputFresh(node);
  const bool on = node.kind == u"relay" && v == 1.0;
  const bool clamped = node.kind == u"ao" && latest && latest->aoClamped;
  // The accent marks an output known to be on at present. A relay value of 1 that is no longer
  // fresh keeps the plain colour, as the output may have changed since.
  const QColor accent = fresh && on ? colors.primary : colors.onSurfaceVariant;

  auto *header = new QHBoxLayout();
  auto *icon = new QLabel(card);
  icon->setObjectName(QStringLiteral("output-icon-") + node.nodeId);
  icon->setPixmap(kit::lineIcon(node.kind == u"relay" ? kit::Icon::Swap : kit::Icon::Settings, accent, 20).pixmap(20, 20));
  icon->setFixedSize(kit::tokens::kIconBadgeSize, kit::tokens::kIconBadgeSize);
  icon->setAlignment(Qt::AlignCenter);
  icon->setProperty("smartOn", fresh && on);
  header->addWidget(icon);
  auto *name = textLabel(node.name.isEmpty() ? node.nodeId : node.name, QStringLiteral("output-name-") + node.nodeId, card,
                         kit::TextRole::TitleSmall);
  header->addWidget(name, 1);
  if (m_device.canManageRules) {
    auto *edit = new QToolButton(card);
    edit->setObjectName(QStringLiteral("output-edit-") + node.nodeId);
    edit->setIcon(kit::lineIcon(kit::Icon::Edit, colors.onSurfaceVariant, 18));
    kit::setStyleVariant(edit, QStringLiteral("icon"));
    edit->setToolTip(QStringLiteral("名称与备注"));
    edit->setAccessibleName(QStringLiteral("名称与备注"));
    connect(edit, &QToolButton::clicked, this, [this, node] { async::runDetached(lcSmartDevices, _editNode(node)); });
    header->addWidget(edit);
  }
  lines->addLayout(header);
  auto *value = textLabel(outputValueText(node), QStringLiteral("output-state-") + node.nodeId, card, kit::TextRole::HeadlineSmall);
  value->setStyleSheet(QStringLiteral("color: %1").arg(accent.name()));
  lines->addWidget(value);
  // Without a value and without clamping there is no report whose origin could be named. The time
  // belongs to the state shown, or to the last telemetry when there is no state.
  if (v || clamped) {
    const std::optional<QDateTime> time = latest ? latest->sampledAt : m_device.telemetryReceivedAt;
    QString source = outputSourceText(node);
    if (time) source += QStringLiteral(" · ") + time::formatUtc8(*time, u"HH:mm:ss");
    auto *sourceLabel = textLabel(source, QStringLiteral("output-source-") + node.nodeId, card, kit::TextRole::BodySmall);
    kit::setTextColor(sourceLabel, QStringLiteral("onSurfaceVariant"));
    lines->addWidget(sourceLabel);
  }
  // outputValueText has put the switched-off text in place of the number, so the set value appears
  // here, rounded to whole mV: 4999.6 gives 5000.
  if (clamped && v) {
    lines->addWidget(textLabel(QStringLiteral("设定 ") + QString::number(std::llround(*v)) + QStringLiteral(" mV"),
                               QStringLiteral("output-nominal-") + node.nodeId, card, kit::TextRole::BodySmall));
  }
  if (!node.note.isEmpty()) {
    auto *note = textLabel(node.note, QStringLiteral("output-note-") + node.nodeId, card, kit::TextRole::BodySmall);
    note->setMaximumHeight(note->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlack);
    lines->addWidget(note);
  }
  // Other kinds, vfd among them, get a card without buttons, status or rights line.
  if (node.kind == u"relay" || node.kind == u"ao") {
    const bool enabled = outputControlsEnabled(node);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(kit::tokens::kSpace8);
    if (node.kind == u"relay") {
      auto *onButton = new QPushButton(QStringLiteral("接通"), card);
      onButton->setObjectName(QStringLiteral("output-on-") + node.nodeId);
      onButton->setProperty(kit::kVariantProperty, QStringLiteral("outlined"));
      onButton->setEnabled(enabled);
      connect(onButton, &QPushButton::clicked, this, [this, node] { async::runDetached(lcSmartDevices, _askOutput(node, true)); });
      auto *offButton = new QPushButton(QStringLiteral("断开"), card);
      offButton->setObjectName(QStringLiteral("output-off-") + node.nodeId);
      offButton->setProperty(kit::kVariantProperty, QStringLiteral("outlined"));
      offButton->setEnabled(enabled);
      connect(offButton, &QPushButton::clicked, this, [this, node] { async::runDetached(lcSmartDevices, _askOutput(node, false)); });
      buttons->addWidget(onButton);
      buttons->addWidget(offButton);
    } else {
      auto *set = new QPushButton(QStringLiteral("设置输出"), card);
      set->setObjectName(QStringLiteral("output-set-") + node.nodeId);
      set->setProperty(kit::kVariantProperty, QStringLiteral("outlined"));
      set->setEnabled(enabled);
      connect(set, &QPushButton::clicked, this, [this, node] { async::runDetached(lcSmartDevices, _setAnalog(node)); });
      buttons->addWidget(set);
    }
    buttons->addStretch(1);
    lines->addLayout(buttons);
    const QString status = outputStatusText(node);
    if (!status.isEmpty()) {
      auto *statusLabel = textLabel(status,
                                    QStringLiteral("output-status-") + node.nodeId, card, kit::TextRole::BodySmall);
      lines->addWidget(statusLabel);
    }
    // With the right to control, a note says why the buttons are locked, and being offline is
    // named before not being ready. Without the right, a button tells where to get it.
    if (nodeRights(node)) {
      QString note;
      if (!m_device.online) {
        note = QStringLiteral("设备离线");
      } else if (!m_device.controlReady) {
        note = QStringLiteral("等待设备就绪");
      }
      if (!note.isEmpty()) lines->addWidget(textLabel(note, QStringLiteral("output-rights-") + node.nodeId, card, kit::TextRole::BodySmall));
    } else {
      auto *rights = new QToolButton(card);
      rights->setObjectName(QStringLiteral("output-rights-") + node.nodeId);
      rights->setText(QStringLiteral("查看权限"));
      rights->setToolTip(kRightsNote);
      connect(rights, &QToolButton::clicked, rights, [rights] { QToolTip::showText(rights->mapToGlobal(rights->rect().bottomLeft()), kRightsNote, rights); });
      lines->addWidget(rights, 0, Qt::AlignLeft);
    }
  }
  // A taller card in the row (a receipt line) stretches this one: the room goes below its buttons.
  lines->addStretch(1);
  return card;
}

// Serves trend and forecast alike: both have the two selectors and the chart, and the forecast
// adds related sensors, a status and a reference text.
void SmartDeviceDetail::renderTrend(bool forecast) {
  auto *box = new QWidget(m_section_);
  box->setObjectName(forecast ? QStringLiteral("smart-device-forecast") : QStringLiteral("smart-device-trend"));
  auto *rows = new QVBoxLayout(box);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(kit::tokens::kSpace12);
  auto *fields = new kit::FlowLayout(nullptr, 12, 12);
  auto *sensorBox = new QWidget(box);
  auto *sensorRows = new QVBoxLayout(sensorBox);
  sensorRows->setContentsMargins(0, 0, 0, 0);
  sensorRows->addWidget(textLabel(QStringLiteral("测量参数"), QStringLiteral("smart-trend-sensor-label"), sensorBox, kit::TextRole::LabelMedium));
  auto *sensor = new QComboBox(sensorBox);
  sensor->setObjectName(QStringLiteral("smart-trend-sensor"));
  sensor->setAccessibleName(QStringLiteral("测量参数"));
  for (const SmartMeasurement &m : m_device.measurements) sensor->addItem(smartMeasurementLabel(m.name), m.sensorId);
  // An index of -1 leaves the box without a choice. This happens with no sensor, and also when the
  // chosen one is not in the list, as findData then returns -1.
  sensor->setCurrentIndex(m_sensorId ? sensor->findData(*m_sensorId) : -1);
  sensor->setMinimumHeight(kit::tokens::kSmartDeviceDetailSensorMinHeight);
  sensor->setFixedWidth(kit::tokens::kSmartDeviceDetailSensorWidth);
  // activated reports choices of the user alone, so the index set in code during a redraw starts
  // no load. The time range below relies on the same rule.
  connect(sensor, &QComboBox::activated, this, [this, sensor](int index) { setSensor(sensor->itemData(index).toString()); });
  sensorRows->addWidget(sensor);
  fields->addWidget(sensorBox);
  auto *windowBox = new QWidget(box);
  auto *windowRows = new QVBoxLayout(windowBox);
  windowRows->setContentsMargins(0, 0, 0, 0);
  windowRows->addWidget(textLabel(QStringLiteral("样本时间范围"), QStringLiteral("smart-trend-window-label"), windowBox, kit::TextRole::LabelMedium));
  auto *window = new QComboBox(windowBox);
  window->setObjectName(QStringLiteral("smart-trend-window"));
  window->setAccessibleName(QStringLiteral("样本时间范围"));
  window->addItem(QStringLiteral("最近1小时"), QStringLiteral("1h"));
  window->addItem(QStringLiteral("最近24小时"), QStringLiteral("24h"));
  window->addItem(QStringLiteral("最近7天"), QStringLiteral("7d"));
  window->setCurrentIndex(window->findData(m_window));
  window->setMinimumHeight(kit::tokens::kSmartDeviceDetailWindowMinHeight);
  window->setFixedWidth(kit::tokens::kSmartDeviceDetailWindowWidth);
  connect(window, &QComboBox::activated, this, [this, window](int index) { setWindow(window->itemData(index).toString()); });
  windowRows->addWidget(window);
  fields->addWidget(windowBox);
  auto *fieldBox = new QWidget(box);
  fieldBox->setLayout(fields);
  rows->addWidget(fieldBox);

  if (forecast) {
    auto *related = new QWidget(box);
    related->setObjectName(QStringLiteral("smart-forecast-related"));
    auto *relatedRows = new QVBoxLayout(related);
    relatedRows->setContentsMargins(0, 0, 0, 0);
    relatedRows->addWidget(textLabel(QStringLiteral("关联参数（") + QString::number(m_relatedSensorIds.size()) + QStringLiteral("/4）"),
                                     QStringLiteral("smart-forecast-related-title"), related, kit::TextRole::LabelLarge));
    auto *chips = new kit::ChipRow(related);
    chips->setObjectName(QStringLiteral("smart-forecast-related-chips"));
    chips->setSelectionMode(kit::ChipRow::SelectionMode::Multi);
    for (const SmartMeasurement &m : m_device.measurements) {
      // The main sensor gets no chip, which matches setSensor taking it out of the related set.
      if (m_sensorId && m.sensorId == *m_sensorId) continue;
      kit::Chip *chip = chips->addChip(kit::Chip::Kind::Filter, smartMeasurementLabel(m.name), m.sensorId,
                                       QStringLiteral("smart-forecast-related-") + m.sensorId);
      const bool selected = m_relatedSensorIds.contains(m.sensorId);
      chip->setSelected(selected);
      // With four sensors chosen the other chips are locked, while the chosen ones stay usable so
      // that one can be given up. toggleRelated enforces the same limit.
      chip->setEnabled(selected || m_relatedSensorIds.size() < 4);
      connect(chip, &kit::Chip::clicked, this, [this, id = m.sensorId] { toggleRelated(id); });
    }
    relatedRows->addWidget(chips);
    rows->addWidget(related);
  }
  // There is no series while a new choice loads or when the device has no sensor. The selectors
  // above remain usable then.
  if (m_series) {
    if (forecast) {
      const QString &status = m_series->status;
      // A status not listed here, the empty one included, ends in the general text that no
      // forecast is possible, so it is not mistaken for a result.
      const QString text = status == u"ok"                         ? QStringLiteral("预测结果")
                           : status == u"insufficient_samples"     ? QStringLiteral("样本不足，暂无法预测")
                           : status == u"stale_or_missing_sensor"  ? QStringLiteral("参数缺测或已过期，暂无法预测")
                           : status == u"missing_recent_buckets"   ? QStringLiteral("最近测量不完整，暂无法预测")
                                                                   : QStringLiteral("暂无法预测");
      rows->addWidget(textLabel(text, QStringLiteral("smart-forecast-status"), box, kit::TextRole::TitleSmall));
    }
    QFrame *card = cardFrame(box, QStringLiteral("smart-trend-card"));
    auto *cardRows = new QVBoxLayout(card);
    if (!m_series->rangeLabel.isEmpty() && m_series->rangeMin && m_series->rangeMax) {
      // A fifth of the span goes to smartAxisNumber as the step when both limits are formatted: 0
      // to 100 gives 20.
      const double s = (*m_series->rangeMax - *m_series->rangeMin) / 5;
      cardRows->addWidget(textLabel(m_series->rangeLabel + u' ' + smartAxisNumber(*m_series->rangeMin, s) + QStringLiteral("～") +
                                        smartAxisNumber(*m_series->rangeMax, s) + u' ' + m_series->unit,
                                    QStringLiteral("smart-trend-range"), card, kit::TextRole::BodySmall));
    }
    auto *chart = new SmartDeviceChart(card);
    chart->setObjectName(QStringLiteral("smart-trend-chart"));
    chart->setSeries(m_series->points, m_series->unit, m_series->rangeMin, m_series->rangeMax, m_series->from, m_series->to);
    cardRows->addWidget(chart);
    rows->addWidget(card);
    if (forecast) {
      auto *reference = textLabel(QStringLiteral("预测参考 · ") + m_series->confidence + u'\n' +
                                      (m_series->explanation.isEmpty() ? QStringLiteral("验证结果待补充") : m_series->explanation),
                                  QStringLiteral("smart-forecast-reference"), box, kit::TextRole::BodySmall);
      rows->addWidget(reference);
    }
  }
  m_sectionLayout->addWidget(box);
  box->show();
}

// Lists the receipts in the order in which _load joined the pages, and offers the next page while
// a cursor exists.
void SmartDeviceDetail::renderRecords() {
  auto *box = new QWidget(m_section_);
  box->setObjectName(QStringLiteral("smart-device-records"));
  auto *rows = new QVBoxLayout(box);
  rows->setContentsMargins(0, 0, 0, 0);
  // During a load an empty list proves nothing yet, so the message waits until the answer is in.
  if (m_records.isEmpty() && !m_loading) {
    QFrame *empty = cardFrame(box, QStringLiteral("smart-device-records-empty"));
    auto *lines = new QVBoxLayout(empty);
    lines->addWidget(textLabel(QStringLiteral("暂无操作记录"), QStringLiteral("smart-device-records-empty-text"), empty));
    rows->addWidget(empty);
  }
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  int index = 0;
  for (const SmartReceipt &receipt : m_records) {
    auto *row = new QWidget(box);
    row->setObjectName(QStringLiteral("smart-record-") + QString::number(index++));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, kit::tokens::kSpace4, 0, kit::tokens::kSpace4);
    auto *icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("smart-record-icon"));
    const bool acked = receipt.status == u"acked";
    icon->setProperty("acked", acked);
    icon->setPixmap(kit::lineIcon(acked ? kit::Icon::CheckCircle : kit::Icon::Refresh, colors.onSurfaceVariant, 20).pixmap(20, 20));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->addWidget(textLabel(receipt.title, QStringLiteral("smart-record-title"), row, kit::TextRole::BodyMedium));
    QString subtitle = receipt.label();
    if (receipt.createdAt) subtitle += QStringLiteral(" · ") + smartTime(receipt.createdAt);
    if (!receipt.detail.isEmpty()) {
      // replace works in place, so it needs a copy; the stored receipt keeps its wording. Just
      // this one phrase is exchanged, and the rest of the detail stays.
      QString detail = receipt.detail;
      subtitle += u'\n' + detail.replace(QStringLiteral("GPIO输出已反馈"), QStringLiteral("设备已反馈执行结果"));
    }
    auto *sub = textLabel(subtitle, QStringLiteral("smart-record-subtitle"), row, kit::TextRole::BodySmall);
    kit::setTextColor(sub, QStringLiteral("onSurfaceVariant"));
    texts->addWidget(sub);
    layout->addLayout(texts, 1);
    rows->addWidget(row);
  }
  if (m_recordsCursor) {
    auto *more = new QPushButton(QStringLiteral("加载更早记录"), box);
    more->setObjectName(QStringLiteral("smart-device-records-more"));
    more->setProperty(kit::kVariantProperty, QStringLiteral("text"));
    // Locked during a load, because a second tap would outdate the running request and ask for the
    // same page again.
    more->setEnabled(!m_loading);
    connect(more, &QPushButton::clicked, this, [this] { async::runDetached(lcSmartDevices, _load(true)); });
    rows->addWidget(more, 0, Qt::AlignLeft);
  }
  m_sectionLayout->addWidget(box);
  box->show();
}

}  // namespace veltro::devices
