#pragma once
// The read-only details of a monitoring plan (EnterpriseMonitoringPlanDetail) and of a monitoring
// report (EnterpriseMonitoringReportDetail). Neither loads anything: all they show comes from the
// entry and the parameters. Facts stand two to a row from 600 px (report) and requirement cards
// from 720 px (plan), one to a row below.
//
// Element keys: "monitoring-plan-requirement-<plan>-<requirement>", "monitoring-plan-source-<plan>"
// with its text "monitoring-plan-source-text-<plan>"; "monitoring-report-number",
// "monitoring-field-<entry>-<label>", "monitoring-results-table", "monitoring-source-<entry>" with
// "monitoring-source-text-<entry>".

#include "foundation/json/json.h"
#include "business/models/enterprise_monitoring_rows.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

class QGridLayout;
class QTableView;
class QToolButton;
class QLabel;

namespace veltro::business {

// Children laid out one per row, or two per row from `twoColumnsFrom` px of width.
class EnterpriseColumnGrid : public QWidget {
  Q_OBJECT

 public:
  EnterpriseColumnGrid(int twoColumnsFrom, int spacing, QWidget *parent = nullptr);
  void addItem(QWidget *item);
  [[nodiscard]] int columns() const { return m_columns; }
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void arrange(int columns);

  int m_threshold;
  int m_spacing;
  int m_columns = 0;
  QGridLayout *m_grid = nullptr;
  QList<QWidget *> m_items;
};

// A collapsed panel ("原文摘要") that unfolds into a selectable text.
class EnterpriseExcerptPanel : public QWidget {
  Q_OBJECT

 public:
  EnterpriseExcerptPanel(const QString &panelKey, const QString &textKey, const QString &text, QWidget *parent = nullptr);
  [[nodiscard]] bool isExpanded() const;
  void setExpanded(bool expanded);
  [[nodiscard]] QToolButton *toggle() const { return m_toggle; }

 private:
  QToolButton *m_toggle = nullptr;
  QLabel *m_text = nullptr;
};

class EnterpriseMonitoringPlanDetail : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTwoColumnsFrom = 720;

  // Takes `header` and `action` (each may be null).
  EnterpriseMonitoringPlanDetail(const Json &entry, const QHash<QString, QString> &objectNames, QWidget *header = nullptr,
                                 QWidget *action = nullptr, QWidget *parent = nullptr);
  [[nodiscard]] EnterpriseColumnGrid *requirementGrid() const { return m_cards; }

 private:
  EnterpriseColumnGrid *m_cards = nullptr;
};

// The rows of a report's results table.
class MonitoringResultsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit MonitoringResultsModel(QList<MonitoringResultRow> rows, QObject *parent = nullptr);
  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QList<MonitoringResultRow> m_rows;
};

class EnterpriseMonitoringReportDetail : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTwoColumnsFrom = 600;

  EnterpriseMonitoringReportDetail(const Json &entry, const QHash<QString, QString> &objectNames, QWidget *header = nullptr,
                                   const QString &sourceText = {}, QWidget *action = nullptr, QWidget *parent = nullptr);
  [[nodiscard]] EnterpriseColumnGrid *factGrid() const { return m_facts; }
  [[nodiscard]] QTableView *resultsTable() const { return m_table; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void sizeTable();

  EnterpriseColumnGrid *m_facts = nullptr;
  QTableView *m_table = nullptr;
};

}  // namespace veltro::business
