#pragma once
// Whether a monitored object is communicating, as text: the communication label, the operating line,
// the latest value and the last observation of one runtime row, and the small status block that shows
// them and re-renders by itself 1 ms after a freshness window runs out. The time and state rules are
// those of devices/models/enterprise_drawing_state.h.
//
// Element keys: "telemetry-status", its lines "telemetry-communication", "telemetry-operating",
// "telemetry-value", "telemetry-observation".

#include "foundation/async/guard.h"
#include "foundation/json/json.h"

#include <QDateTime>
#include <QWidget>
#include <optional>

class QLabel;

namespace veltro::async {
class Clock;
}

namespace veltro::business {

// The user text of a communication state ("通信状态待核验" for none or an unknown one).
[[nodiscard]] QString enterpriseCommunicationStateLabel(const std::optional<QString> &state);
// The label of the state in force at `now` (the current time when none).
[[nodiscard]] QString enterpriseCommunicationLabel(const Json &row, std::optional<QDateTime> now = std::nullopt);

// The lines of the status block at `now`.
struct TelemetryStatusLines {
  QString communication;
  std::optional<QString> operating;
  QString value;
  QString observation;
};
[[nodiscard]] TelemetryStatusLines enterpriseTelemetryStatusLines(const Json &row, const QDateTime &now);
// "latestValue" in its plain form: an integer without decimals, a real as its shortest form with at
// least one decimal.
[[nodiscard]] QString enterpriseTelemetryNumberText(const Json &value);
// When the block must be judged again: 1 ms after the earliest freshness window that is still open;
// none when the row's own state is not a recent one or its window is not a number.
[[nodiscard]] std::optional<QDateTime> enterpriseTelemetryNextRender(const Json &row, const QDateTime &now);

class EnterpriseTelemetryStatus : public QWidget {
  Q_OBJECT

 public:
  explicit EnterpriseTelemetryStatus(Json row, async::Clock *clock = nullptr, QWidget *parent = nullptr);
  ~EnterpriseTelemetryStatus() override;

  // The owner passes a row (changed or not): shown again and the timer re-armed.
  void setRow(Json row);
  [[nodiscard]] const Json &row() const { return m_row; }
  // The pending re-render, for tests; none when no timer is armed.
  [[nodiscard]] std::optional<QDateTime> pendingRender() const { return m_pending; }

 private:
  void render();
  void schedule();

  Json m_row;
  async::Clock *m_clock;
  QLabel *m_communication = nullptr;
  QLabel *m_operating = nullptr;
  QLabel *m_value = nullptr;
  QLabel *m_observation = nullptr;
  std::optional<QDateTime> m_pending;
  async::Generation m_timer;
};

}  // namespace veltro::business
