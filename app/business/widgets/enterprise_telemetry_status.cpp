/*
 * Turns one runtime row into status text and keeps that text current as time passes. The state in
 * force at a given moment decides which lines carry data; the operating line and the value appear
 * only while measurements are recent. The widget renders the row, computes when a freshness window
 * next runs out, sleeps on its clock until then, and repeats. A new row goes through the same two
 * steps and replaces the pending sleep.
 */
#include "business/widgets/enterprise_telemetry_status.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "devices/models/enterprise_drawing_state.h"
#include "records/models/enterprise_form_values.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace veltro::business {

namespace {

// Treats an explicit JSON null like a missing key, so callers need one test for both. The pointer
// leads into the row and is valid only as long as the row is unchanged.
const Json *field(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? value : nullptr;
}

std::optional<QString> textField(const Json &row, std::string_view key) {
  const Json *value = field(row, key);
  if (!value) return std::nullopt;
  return json::textOf(*value);
}

// The freshness window in seconds, when it is a number.
std::optional<double> windowSeconds(const Json &row) {
  const Json *freshness = field(row, "freshness");
  // A "freshness" that is not an object counts as no window, as does a window given as text such
  // as "300".
  const Json *window = freshness && freshness->is_object() ? field(*freshness, "windowSeconds") : nullptr;
  if (!window || !window->is_number()) return std::nullopt;
  const double seconds = window->get<double>();
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

}  // namespace

// An empty optional compares unequal to every literal and so reaches the last line together with
// unknown states.
QString enterpriseCommunicationStateLabel(const std::optional<QString> &state) {
  if (state == u"configuration_pending") return QStringLiteral("离线 · 未完成配置");
  if (state == u"never_received") return QStringLiteral("离线 · 尚未收到报文");
  if (state == u"stale") return QStringLiteral("离线 · 通信超时");
  if (state == u"recent_measurement") return QStringLiteral("在线 · 已收数据");
  if (state == u"recent_packet_only") return QStringLiteral("在线 · 等待有效测量数据");
  return QStringLiteral("通信状态待核验");
}

QString enterpriseCommunicationLabel(const Json &row, std::optional<QDateTime> now) {
  return enterpriseCommunicationStateLabel(devices::enterpriseCommunicationState(row, now));
}

QString enterpriseTelemetryNumberText(const Json &value) {
  // Integers are read by their own signedness, since a large unsigned value forced into qint64
  // would come out negative.
  if (value.is_number_integer()) return value.is_number_unsigned() ? QString::number(value.get<quint64>())
                                                                   : QString::number(value.get<qint64>());
  if (!value.is_number()) return {};
  const double number = value.get<double>();
  // Infinity and NaN give an empty text, as non-numbers do; the status lines then keep their dash.
  if (!std::isfinite(number)) return {};
  QString text = QString::number(number, 'g', QLocale::FloatingPointShortest);
  // Marks the value as a real: 5.0 prints as "5" and becomes "5.0", while 12.5 stays as it is.
  // Text with an exponent, such as "1e+20", must not get the suffix, which would land after the
  // exponent.
  if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
  return text;
}

// Depends only on the row and the moment passed in, with no widget or clock, so the same input
// gives the same lines.
TelemetryStatusLines enterpriseTelemetryStatusLines(const Json &row, const QDateTime &now) {
  TelemetryStatusLines lines;
  const std::optional<QString> effective = devices::enterpriseCommunicationState(row, now);
  lines.communication = enterpriseCommunicationStateLabel(effective);
  // Uses the state in force at `now`, not the one stored in the row. Once that is no longer a
  // recent measurement, the operating line is absent and the value is a dash, even if the row
  // still holds a number.
  const bool measuring = effective == u"recent_measurement";
  if (measuring) {
    const Json *calibration = field(row, "operatingCalibration");
    const bool calibrated = calibration && calibration->is_object();
    const std::optional<bool> enabled = calibrated ? json::toBool(json::find(*calibration, "enabled")) : std::nullopt;
    const std::optional<QString> state = textField(row, "state");
    // A calibration object that is not enabled overrides the row's own state: "running" with
    // enabled false reads "识别中" while calibration is learning and "状态待确认" otherwise. A missing
    // "enabled" counts as not enabled.
    if (calibrated && enabled != true) {
      lines.operating = textField(*calibration, "state") == u"learning" ? QStringLiteral("识别中") : QStringLiteral("状态待确认");
    } else if (state == u"running") {
      lines.operating = QStringLiteral("运行");
    } else if (state == u"standby") {
      lines.operating = QStringLiteral("电气待机");
    } else if (state == u"stopped") {
      lines.operating = QStringLiteral("停机");
    } else if (state == u"abnormal") {
      lines.operating = QStringLiteral("异常");
    } else if (calibrated) {
      lines.operating = QStringLiteral("状态待确认");
    }
  }
  QString value = QStringLiteral("—");
  if (const Json *latest = field(row, "latestValue"); measuring && latest) {
    const QString number = enterpriseTelemetryNumberText(*latest);
    if (!number.isEmpty()) value = number;
  }
  lines.value = value + u' ' + textField(row, "unit").value_or(QString());
  const Json *observed = field(row, "latestMeasurementObservedAt");
  // The general observation time stands in when the measurement time is missing or null.
  if (!observed) observed = field(row, "latestObservedAt");
  const std::optional<QDateTime> time = devices::enterpriseTelemetryTime(observed);
  lines.observation = time ? QStringLiteral("最近观测：") +
                                 records::enterpriseFormDisplayDateTime(time->toString(Qt::ISODateWithMs))
                           : QStringLiteral("尚无有效观测");
  return lines;
}

// Looks at the state stored in the row, because only the two recent states can lapse through time
// alone. Both timestamps share the row's one window length.
std::optional<QDateTime> enterpriseTelemetryNextRender(const Json &row, const QDateTime &now) {
  const std::optional<QString> own = textField(row, "communicationState");
  if (own != u"recent_measurement" && own != u"recent_packet_only") return std::nullopt;
  const std::optional<double> window = windowSeconds(row);
  if (!window) return std::nullopt;
  // Fractions of a millisecond are cut off: a window of 1.5 s is 1500 ms.
  const double windowMs = std::trunc(*window * 1000.0);
  // A window beyond what a date holds never closes.
  if (!(std::fabs(windowMs) < 8.64e15)) return std::nullopt;
  std::optional<QDateTime> earliest;
  for (const char *key : {"latestReceivedAt", "latestMeasurementObservedAt"}) {
    const std::optional<QDateTime> time = devices::enterpriseTelemetryTime(field(row, key));
    if (!time) continue;
    // The extra millisecond puts the moment just past the edge. Received at 12:00:00.000 with a
    // window of 300 s gives 12:05:00.001.
    const QDateTime due = time->addMSecs(static_cast<qint64>(windowMs) + 1);
    // Windows already closed are skipped, so the result lies strictly after `now`. Without this,
    // the block would wake at once and schedule itself again in a loop.
    if (due.isValid() && due > now && (!earliest || due < *earliest)) earliest = due;
  }
  return earliest;
}

EnterpriseTelemetryStatus::EnterpriseTelemetryStatus(Json row, async::Clock *clock, QWidget *parent)
    : QWidget(parent), m_row(std::move(row)), m_clock(clock ? clock : &async::Clock::system()) {
  setObjectName(QStringLiteral("telemetry-status"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace2);
  const kit::Theme &theme = kit::Theme::current();
  // Adds the label to the layout as it makes it, so the order of the four calls below is the order
  // on screen.
  auto line = [&](const char *name, kit::TextRole role) {
    auto *label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(theme.font(role));
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
  };
  m_communication = line("telemetry-communication", kit::TextRole::LabelLarge);
  m_operating = line("telemetry-operating", kit::TextRole::BodyMedium);
  m_value = line("telemetry-value", kit::TextRole::HeadlineSmall);
  m_observation = line("telemetry-observation", kit::TextRole::BodySmall);
  render();
  schedule();
}

EnterpriseTelemetryStatus::~EnterpriseTelemetryStatus() = default;

void EnterpriseTelemetryStatus::setRow(Json row) {
  m_row = std::move(row);
  render();
  schedule();
}

void EnterpriseTelemetryStatus::render() {
  const TelemetryStatusLines lines = enterpriseTelemetryStatusLines(m_row, m_clock->nowUtc());
  m_communication->setText(lines.communication);
  // Only the operating line is ever hidden; the other three have a text in every state.
  m_operating->setVisible(lines.operating.has_value());
  m_operating->setText(lines.operating.value_or(QString()));
  m_value->setText(lines.value);
  m_observation->setText(lines.observation);
}

// Must run after each change of the row and after each wake-up, as one call arms a single sleep.
void EnterpriseTelemetryStatus::schedule() {
  // Outdates the earlier sleep before anything else, so that it is dropped even when the new row
  // needs no timer.
  m_timer.next();
  const QDateTime now = m_clock->nowUtc();
  m_pending = enterpriseTelemetryNextRender(m_row, now);
  if (!m_pending) return;
  // The same `now` serves for the due time and the wait, which is therefore at least 1 ms.
  const auto wait = std::chrono::milliseconds(now.msecsTo(*m_pending));
  // The lambda captures nothing and takes its values as parameters, which are copied into the
  // coroutine. Captures would live in the temporary lambda, gone after this statement while the
  // coroutine still sleeps.
  async::runDetached([](EnterpriseTelemetryStatus *self, async::Clock *clock, async::Guard guard,
                        std::chrono::milliseconds wait) -> QCoro::Task<> {
    co_await clock->sleep(wait);
    // The guard is tested before `self` is used; a sleep replaced by a later schedule() ends here
    // without rendering.
    if (!guard) co_return;
    self->render();
    // Arms the next window: with two timestamps, the later one may still be open after the first
    // has run out.
    self->schedule();
  }(this, m_clock, m_timer.guard(), wait));
}

}  // namespace veltro::business
