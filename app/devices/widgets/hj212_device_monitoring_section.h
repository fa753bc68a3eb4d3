#pragma once
// One HJ 212 dashboard drawn: the station chips, the chart of one metric with its metric chips, a
// table of the metric's first values and the chosen analysis model's result. It owns no server
// access: its owner loads the dashboard and answers the station and model choices. The chosen
// metric code is its only state and survives new dashboards.

#include "monitoring/models/hj212_device_dashboard.h"
#include "monitoring/models/hj212_model_type.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace veltro::kit {
class Button;
class FlowLayout;
class ProgressRing;
class StateView;
class SegmentedButton;
}  // namespace veltro::kit

namespace veltro::charts {
class DeviceLineChart;
}

namespace veltro::devices {

class EmptyBox;

// The first 8 points of a metric: 时间, 数值, 标记, 质量.
class Hj212PointTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kMaxRows = 8;
  explicit Hj212PointTableModel(QObject *parent = nullptr);
  void setPoints(const QList<monitoring::Hj212MetricPoint> &points);
  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QList<monitoring::Hj212MetricPoint> m_points;
};

// A horizontally scrolling child with a fade and a "滑动到最右侧" button while it overflows and is
// not scrolled to its end.
class HorizontalOverflowHint : public QWidget {
  Q_OBJECT

 public:
  HorizontalOverflowHint(QWidget *child, const QString &hintKey, QWidget *parent = nullptr);
  [[nodiscard]] bool hintVisible() const;
  [[nodiscard]] QScrollArea *scrollArea() const { return m_scroll; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void refresh();
  QScrollArea *m_scroll = nullptr;
  QToolButton *m_button = nullptr;
  QWidget *m_fade = nullptr;
};

class Hj212DeviceMonitoringSection : public QWidget {
  Q_OBJECT

 public:
  explicit Hj212DeviceMonitoringSection(QWidget *parent = nullptr);

  void setInputs(const std::optional<monitoring::Hj212DeviceDashboard> &dashboard, bool loading,
                 const std::optional<QString> &errorMessage, monitoring::Hj212ModelType selectedModel);
  [[nodiscard]] const std::optional<QString> &selectedMetricCode() const { return m_selectedMetricCode; }
  [[nodiscard]] Hj212PointTableModel *tableModel() const { return m_tableModel; }
  [[nodiscard]] charts::DeviceLineChart *chart() const { return m_chart; }

 Q_SIGNALS:
  void retryRequested();
  void stationChosen(const QString &mn);
  void modelChosen(monitoring::Hj212ModelType model);

 private:
  void render();
  [[nodiscard]] const monitoring::Hj212DeviceMetric *selectedMetric() const;

  std::optional<monitoring::Hj212DeviceDashboard> m_dashboard;
  bool m_loading = false;
  std::optional<QString> m_error;
  monitoring::Hj212ModelType m_model;
  std::optional<QString> m_selectedMetricCode;

  kit::StateView *m_states = nullptr;
  QWidget *m_content = nullptr;
  QWidget *m_stations = nullptr;
  kit::FlowLayout *m_stationFlow = nullptr;
  QLabel *m_chartTitle = nullptr;
  kit::ProgressRing *m_chartRing = nullptr;
  QWidget *m_metrics = nullptr;
  kit::FlowLayout *m_metricFlow = nullptr;
  QStackedWidget *m_chartArea = nullptr;
  EmptyBox *m_chartEmpty = nullptr;
  charts::DeviceLineChart *m_chart = nullptr;
  QStackedWidget *m_tableArea = nullptr;
  EmptyBox *m_tableEmpty = nullptr;
  QTableView *m_table = nullptr;
  Hj212PointTableModel *m_tableModel = nullptr;
  kit::SegmentedButton *m_modelSelector = nullptr;
  QStackedWidget *m_resultArea = nullptr;
  EmptyBox *m_resultEmpty = nullptr;
  QLabel *m_resultTitle = nullptr;
  QLabel *m_resultScore = nullptr;
  QLabel *m_resultSummary = nullptr;
  QLabel *m_resultItems = nullptr;
};

}  // namespace veltro::devices
