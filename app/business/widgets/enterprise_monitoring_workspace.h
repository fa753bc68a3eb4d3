#pragma once
// The monitoring overview (EnterpriseMonitoringWorkspace): the plans ("方案 · 检测计划", with an
// optional view at the section's title) and the reports ("检测报告") newest first under year
// headings, each tile opening its entry; and the plan execution summary ("方案执行情况") over the
// workbench's "monitoringStatus" (EnterpriseMonitoringSummary). The report list is painted (no
// widget per report) and as tall as its rows: the page around it scrolls.
//
// Element keys: "monitoring-workspace", "monitoring-plans" (tiles "monitoring-entry-<id>"),
// "monitoring-reports" (rows keyed "monitoring-timeline-<id>" and year headings),
// "monitoring-plans-empty", "monitoring-reports-empty"; "monitoring-summary" with its rows
// "monitoring-status-<n>" and "monitoring-summary-empty".

#include "foundation/json/json.h"
#include "business/models/enterprise_monitoring_rows.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/list_view.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;

namespace veltro::kit {
class ModelRowView;
}

namespace veltro::business {

struct MonitoringPlanTile {
  QString key;
  QString title;
  std::optional<QString> subtitle;
  friend bool operator==(const MonitoringPlanTile &, const MonitoringPlanTile &) = default;
};

class MonitoringPlanModel : public kit::KeyedListModel<MonitoringPlanTile> {
  Q_OBJECT
 public:
  explicit MonitoringPlanModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
};

class MonitoringReportModel : public kit::KeyedListModel<MonitoringReportRow> {
  Q_OBJECT
 public:
  enum Role { KindRole = Qt::UserRole + 1, DateLineRole, CategoriesRole, EntryIndexRole, HasCategoriesRole };
  explicit MonitoringReportModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
};

// The painted report list, as tall as its rows.
class MonitoringReportList : public kit::ListView {
  Q_OBJECT
 public:
  explicit MonitoringReportList(QWidget *parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  // Measures the rows anew (after they changed) and takes their height.
  void fitRows();

 private:
  mutable int m_rowsHeight = -1;
};

class EnterpriseMonitoringWorkspace : public QWidget {
  Q_OBJECT

 public:
  using OnOpen = std::function<void(const Json &entry)>;

  // Takes `trailing` (may be null).
  EnterpriseMonitoringWorkspace(QList<Json> entries, QWidget *trailing, OnOpen onOpen, QWidget *parent = nullptr);

  // New entries: the lists change by rows.
  void setEntries(QList<Json> entries);
  [[nodiscard]] MonitoringPlanModel *planModel() const { return m_plans; }
  [[nodiscard]] MonitoringReportModel *reportModel() const { return m_reports; }
  [[nodiscard]] MonitoringReportList *reportList() const { return m_reportList; }
  [[nodiscard]] kit::ModelRowView *planRows() const { return m_planRows; }
  // Opens the entry of a row key ("monitoring-entry-<id>" or "monitoring-timeline-<id>").
  void open(const QString &key);

 private:
  OnOpen m_onOpen;
  QList<Json> m_planEntries;
  QList<Json> m_reportEntries;
  MonitoringPlanModel *m_plans = nullptr;
  MonitoringReportModel *m_reports = nullptr;
  kit::ModelRowView *m_planRows = nullptr;
  MonitoringReportList *m_reportList = nullptr;
  QLabel *m_noPlans = nullptr;
  QLabel *m_noReports = nullptr;
};

class MonitoringSummaryModel : public kit::KeyedListModel<MonitoringSummaryRow> {
  Q_OBJECT
 public:
  enum Role { SubtitleRole = Qt::UserRole + 1, LabelRole, WarningRole };
  explicit MonitoringSummaryModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
};

class EnterpriseMonitoringSummary : public QWidget {
  Q_OBJECT

 public:
  explicit EnterpriseMonitoringSummary(const work::EnterpriseWorkbench &workbench, QWidget *parent = nullptr);
  void setWorkbench(const work::EnterpriseWorkbench &workbench);
  [[nodiscard]] MonitoringSummaryModel *model() const { return m_model; }

 private:
  MonitoringSummaryModel *m_model = nullptr;
  QLabel *m_empty = nullptr;
};

}  // namespace veltro::business
