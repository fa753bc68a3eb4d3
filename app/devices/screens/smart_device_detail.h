#pragma once
// The page of one smart controller: its state with a 10 s refresh while the page is visible and the
// application in the foreground, the sections "概览" (measurements and output cards), "趋势",
// "预测" and "记录", output commands asked for first and followed on a 2 s receipt timer, and the
// node name dialog.
//
// Event-loop contract: loads, refreshes, sends and receipt checks resume from the event loop; each
// checks its generation and the identity check before it touches anything. Timers sleep on the
// service's clock, so tests drive them with a virtual clock. The page never disposes the service.

#include "foundation/async/guard.h"
#include "devices/models/smart_device.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace veltro::kit {
class ChipRow;
class RetryRow;
}

namespace veltro::devices {

class SmartDeviceService;
class SmartDeviceChart;

// One state read of the page, shared by every caller while it is in flight.
class SmartStateRead : public QObject {
  Q_OBJECT
 public:
  bool done = false;
  std::optional<SmartDevice> device;
  std::exception_ptr error;
 Q_SIGNALS:
  void finished();
};

class SmartDeviceDetail : public QWidget {
  Q_OBJECT
 public:
  using IsCurrent = std::function<bool()>;
  static constexpr std::chrono::milliseconds kSnapshotPeriod{10'000};
  static constexpr std::chrono::milliseconds kOutputPeriod{2'000};

  SmartDeviceDetail(SmartDevice device, SmartDeviceService *service, QString backLabel, bool firmware,
                    IsCurrent isCurrent, QWidget *parent = nullptr);
  ~SmartDeviceDetail() override;

  QCoro::Task<> _load(bool more = false, bool refreshState = true);
  QCoro::Task<> _refreshSnapshot();
  void setSection(const QString &section);
  void setWindow(const QString &window);
  void setSensor(const QString &sensorId);
  void toggleRelated(const QString &sensorId);
  // Application lifecycle: whether the application is in the foreground.
  void setResumed(bool resumed);

  // Read by tests and by the view.
  [[nodiscard]] const SmartDevice &device() const { return m_device; }
  [[nodiscard]] const QString &section() const { return m_section; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool accessLost() const { return m_accessLost; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] const std::optional<QString> &staleNotice() const { return m_staleNotice; }
  [[nodiscard]] const std::optional<SmartSeries> &series() const { return m_series; }
  [[nodiscard]] const QList<SmartNode> &nodes() const { return m_nodes; }
  [[nodiscard]] const QList<SmartReceipt> &records() const { return m_records; }
  [[nodiscard]] bool outputPolling() const { return m_outputRunning; }
  [[nodiscard]] bool snapshotRunning() const { return m_snapshotRunning; }
  [[nodiscard]] int outputTicks() const { return m_outputTicks; }
  // A write or a receipt check of this output is on its way.
  [[nodiscard]] bool outputChecking(const QString &nodeId) const { return m_checking.contains(nodeId); }
  [[nodiscard]] const std::optional<QString> &sensorId() const { return m_sensorId; }
  [[nodiscard]] const QSet<QString> &relatedSensorIds() const { return m_relatedSensorIds; }
  [[nodiscard]] QString outputStatusText(const SmartNode &node) const;
  [[nodiscard]] QString outputValueText(const SmartNode &node) const;
  [[nodiscard]] QString outputSourceText(const SmartNode &node) const;
  [[nodiscard]] bool outputControlsEnabled(const SmartNode &node) const;

 Q_SIGNALS:
  void backRequested();
  void firmwareRequested();

 protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  [[nodiscard]] bool current(quint64 generation) const;
  QCoro::Task<SmartDevice> _readState();
  void _syncRefresh();
  void _syncOutputRefresh();
  QCoro::Task<> snapshotLoop(quint64 generation);
  QCoro::Task<> outputLoop(quint64 generation);
  void outputTick();
  QCoro::Task<> _sendOutput(SmartNode node, Json value);
  QCoro::Task<> _askOutput(SmartNode node, bool on);
  QCoro::Task<> _setAnalog(SmartNode node);
  QCoro::Task<> _checkOutput(SmartNode node, std::optional<SmartReceipt> receipt, QString requestId);
  QCoro::Task<> _editNode(SmartNode node);
  [[nodiscard]] bool _outputTimedOut(const SmartNode &node, const std::optional<SmartReceipt> &receipt) const;
  void _recordOutputState(const SmartReceipt &receipt);
  [[nodiscard]] std::optional<SmartOutputState> _latestOutputState() const;
  [[nodiscard]] bool _matchesReportedOutputBoot(const std::optional<SmartOutputState> &state) const;
  [[nodiscard]] bool _canPollOutputs() const;
  [[nodiscard]] std::optional<QString> _pendingOutput(const SmartNode &node) const;
  [[nodiscard]] bool nodeRights(const SmartNode &node) const;
  [[nodiscard]] bool inProgress(const SmartNode &node) const;
  [[nodiscard]] std::optional<double> outputValue(const SmartNode &node) const;
  [[nodiscard]] bool outputFresh(const SmartNode &node) const;
  void loseAccess();
  void setVisibleState(bool visible);

  void buildView();
  void render();
  void renderOverview();
  void renderTrend(bool forecast);
  void renderRecords();
  QWidget *outputCard(const SmartNode &node, QWidget *parent);

  SmartDevice m_device;
  SmartDeviceService *m_service;
  QString m_backLabel;
  bool m_firmware;
  IsCurrent m_isCurrent;

  QString m_section = QStringLiteral("概览");
  QString m_window = QStringLiteral("24h");
  std::optional<QString> m_sensorId;
  QSet<QString> m_relatedSensorIds;
  std::optional<SmartSeries> m_series;
  std::optional<QString> m_seriesKey;
  QList<SmartNode> m_nodes;
  std::optional<QString> m_nodesError;
  QList<SmartReceipt> m_records;
  std::optional<QString> m_recordsCursor;
  bool m_loading = false;
  std::optional<QString> m_error;
  bool m_accessLost = false;
  std::optional<QString> m_staleNotice;
  bool m_refreshing = false;
  bool m_visible = false;
  bool m_resumed = true;
  bool m_snapshotEverStarted = false;
  quint64 m_loadGeneration = 0;
  quint64 m_snapshotGeneration = 0;
  bool m_snapshotRunning = false;
  quint64 m_snapshotTimer = 0;  // the running snapshot loop's number; a new one or a cancel ends the old
  QPointer<SmartStateRead> m_stateRead;

  bool m_outputRunning = false;
  quint64 m_outputGeneration = 0;
  int m_outputTicks = 0;
  QHash<QString, SmartReceipt> m_receipts;
  QHash<QString, QString> m_pendingRequests;
  QSet<QString> m_unconfirmed;
  QSet<QString> m_checking;
  QHash<QString, QString> m_busyLabels;
  QHash<QString, QString> m_resultMessages;
  QHash<QString, QDateTime> m_trackingSince;
  std::optional<SmartOutputState> m_receiptOutputState;

  QStackedWidget *m_pages = nullptr;
  QWidget *m_identityNotice = nullptr;
  QWidget *m_noAccess = nullptr;
  QScrollArea *m_scroll = nullptr;
  QLabel *m_name = nullptr;
  QLabel *m_status = nullptr;
  QToolButton *m_refresh = nullptr;
  QToolButton *m_firmwareButton = nullptr;
  kit::ChipRow *m_sections = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_stale = nullptr;
  kit::RetryRow *m_errorRow = nullptr;
  QPushButton *m_retry = nullptr;
  QWidget *m_section_ = nullptr;
  QVBoxLayout *m_sectionLayout = nullptr;
  async::Generation m_life;
};

}  // namespace veltro::devices
