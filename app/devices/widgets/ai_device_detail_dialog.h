#pragma once
// The detail dialog of one AI sensor device: reads the device every 5 s (one read at a time, a tick
// that finds one running is skipped), ticks a 1 s clock so that the current run state's duration
// counts up, and shows the tabs "概览", "趋势" and "记录". It closes itself once the account's
// identity context is no longer the one it was opened for.

#include "foundation/async/guard.h"
#include "foundation/net/http_client.h"
#include "monitoring/models/ai_device_detail.h"
#include "api/api_service.h"
#include "kit/dialog.h"

#include <QDateTime>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace veltro::kit {
class SegmentedButton;
}

namespace veltro::charts {
class DeviceLineChart;
}

namespace veltro::devices {


// The trend chart's vertical range and left label interval.
struct TrendChartRange {
  double minY = 0;
  double maxY = 1;
  double interval = 1;
  double step = 0.1;
};
[[nodiscard]] std::optional<TrendChartRange> trendChartRange(const QList<monitoring::DataPoint> &points);
// Whether the bottom labels carry the date: at least two points at least 21 whole hours apart.
[[nodiscard]] bool trendChartShowsDate(const QList<monitoring::DataPoint> &points);
// "1天1小时", "1小时2分钟", "2分钟0秒", "59秒", "0秒".
[[nodiscard]] QString formatDuration(qint64 seconds);
// The duration shown for a period: a current one counts up to `clock`.
[[nodiscard]] qint64 displayDurationSec(const monitoring::OnOffRecord &record, const QDateTime &clock);
// The newest valid point of the first of averages_1h, _3h and _24h that has one (raw reply).
[[nodiscard]] std::optional<monitoring::DataPoint> readOverviewPoint(const Json &data);

class AiDeviceDetailDialog : public kit::Dialog {
  Q_OBJECT

 public:
  struct Inputs {
    QString machineId;
    QString sensorId;
    QString deviceName;
    api::ApiService client{std::nullopt, QString()};
    std::function<void()> showOnMap;  // none: the location tile only shows the coordinates
    std::optional<QString> identityContextId;
    // The account's current identity context id (required).
    std::function<std::optional<QString>()> currentIdentityContextId;
  };
  static constexpr int kRefreshMs = 5000;
  static constexpr int kClockMs = 1000;

  explicit AiDeviceDetailDialog(Inputs inputs, QWidget *parent = nullptr);
  ~AiDeviceDetailDialog() override;

  void setShowOnMap(std::function<void()> action) { m_inputs.showOnMap = std::move(action); }
  // The account state notified: closes the dialog when the identity changed.
  void identityChanged();
  void _refreshDetails(bool showLoading);
  void setClockForTesting(const QDateTime &clock);
  void setRefreshIntervalForTesting(int ms);

  [[nodiscard]] const std::optional<monitoring::AiDeviceDetail> &detail() const { return m_detail; }
  [[nodiscard]] const QString &selectedTab() const { return m_tab; }
  [[nodiscard]] charts::DeviceLineChart *trendChart() const { return m_chart; }

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  QCoro::Task<> refreshTask(bool showLoading);
  void render();
  void renderOverview();
  void renderTrend();
  void renderRecords();
  [[nodiscard]] bool identityHolds() const;

  Inputs m_inputs;
  net::RequestScope m_requests;
  std::optional<monitoring::AiDeviceDetail> m_detail;
  std::optional<monitoring::DataPoint> m_overviewPoint;
  QString m_tab = QStringLiteral("概览");
  int m_hours = 1;
  std::optional<QString> m_error;
  bool m_loading = true;
  bool m_inFlight = false;
  bool m_started = false;
  bool m_closing = false;
  QDateTime m_clock = QDateTime::currentDateTime();
  QTimer *m_refreshTimer = nullptr;
  QTimer *m_clockTimer = nullptr;

  QStackedWidget *m_states = nullptr;
  QLabel *m_stateText = nullptr;
  QWidget *m_loadingView = nullptr;
  QWidget *m_content = nullptr;
  kit::SegmentedButton *m_tabs = nullptr;
  QLabel *m_errorLine = nullptr;
  QStackedWidget *m_pages = nullptr;
  QWidget *m_overview = nullptr;
  QVBoxLayout *m_overviewRows = nullptr;
  QWidget *m_trend = nullptr;
  kit::SegmentedButton *m_hoursChoice = nullptr;
  QLabel *m_trendTitle = nullptr;
  QStackedWidget *m_trendArea = nullptr;
  QLabel *m_trendEmpty = nullptr;
  charts::DeviceLineChart *m_chart = nullptr;
  QWidget *m_records = nullptr;
  QVBoxLayout *m_recordRows = nullptr;
  // Last member: guards die before the rest of the dialog.
  async::Generation m_load;
};

}  // namespace veltro::devices
