#pragma once
// The weekly or monthly operation reports of the enterprise ("周报表" / "月报表" of the operation
// records workspace), and the page of one report document with its export, print and share actions.
//
// Element keys: the list "operation-reports420" with "operation-reports-progress",
// "operation-reports-retry", "operation-reports-empty" and one row "operation-report-<id>" per
// report; the document page "operation-report-document420" with "operation-report-document-retry"
// and "operation-report-document-progress".

#include "records/controllers/operation_reports_state.h"
#include "business/widgets/operation_delivery420.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

namespace veltro::kit {
class Button;
class ProgressRing;
}  // namespace veltro::kit
namespace veltro::records {
class GovernmentReportHtml;
}

namespace veltro::business {

class OperationDocumentActions420;

class OperationReports420View : public QWidget {
  Q_OBJECT

 public:
  OperationReports420View(std::shared_ptr<records::EnterpriseOperationReports420Repository> repository, QString kind,
                          OperationDeliveryServices services = {}, std::function<bool()> isCurrent = {},
                          QWidget *parent = nullptr);
  // Another kind filters the loaded list; another repository loads anew.
  void setKind(const QString &kind);
  void setRepository(std::shared_ptr<records::EnterpriseOperationReports420Repository> repository);
  [[nodiscard]] records::OperationReportsState &state() { return m_state; }
  [[nodiscard]] QList<QAbstractButton *> rows() const { return m_rows; }
  // Opens a report's document in the business detail surface.
  QCoro::Task<> open(Json report);

 private:
  void refresh();

  records::OperationReportsState m_state;
  QString m_kind;
  OperationDeliveryServices m_services;
  std::function<bool()> m_isCurrent;
  QVBoxLayout *m_layout = nullptr;
  QProgressBar *m_progress = nullptr;
  kit::Button *m_retry = nullptr;
  QLabel *m_empty = nullptr;
  QWidget *m_list = nullptr;
  QList<QAbstractButton *> m_rows;
};

class OperationReportDocument420 : public QWidget {
  Q_OBJECT

 public:
  OperationReportDocument420(std::shared_ptr<records::EnterpriseOperationReports420Repository> repository, Json report,
                             OperationDeliveryServices services = {}, std::function<bool()> isCurrent = {},
                             QWidget *parent = nullptr);
  [[nodiscard]] records::GovernmentReportHtml *viewer() const { return m_viewer; }
  [[nodiscard]] OperationDocumentActions420 *actions() const { return m_actions; }
  [[nodiscard]] const QString &document() const { return m_document; }
  [[nodiscard]] bool hasFailed() const { return m_failed; }
  [[nodiscard]] int loadCount() const { return m_loadCount; }
  QCoro::Task<> load();

 private:
  std::shared_ptr<records::EnterpriseOperationReports420Repository> m_repository;
  Json m_report;
  OperationDeliveryServices m_services;
  QStackedWidget *m_body = nullptr;
  kit::Button *m_retry = nullptr;
  records::GovernmentReportHtml *m_viewer = nullptr;
  OperationDocumentActions420 *m_actions = nullptr;
  QString m_document;
  bool m_loading = false;
  bool m_failed = false;
  int m_loadCount = 0;
};

}  // namespace veltro::business
