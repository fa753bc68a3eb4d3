#pragma once
// The operation records of the enterprise workspace as a page of their own, until the business
// pages and the workspace shell exist: the workbench's records in the operation records workspace
// (browse, filter, weekly and monthly reports, export, print, share), a record opened as its formal
// document, and the period summaries of the workbench. The page owns its enterprise work service and
// its report repository for as long as it is shown, as the workspace shell will.
//
// Element keys: "operation-records-page", its state view "operation-records-page-state", the period
// button "operation-records-periods", a record's page "operation-record-document-page".

#include "foundation/async/guard.h"
#include "business/screens/enterprise_period_records_screen.h"
#include "work/services/enterprise_work_neighbours.h"
#include "business/widgets/operation_delivery420.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

namespace veltro::kit {
class Button;
class StateView;
}  // namespace veltro::kit
namespace veltro::work {
class EnterpriseWorkService;
class EnterpriseWorkbench;
}  // namespace veltro::work

namespace veltro::business {

class EnterpriseOperationRecordsWorkspace;

inline constexpr char16_t kOperationRecordsRoute[] = u"business.operation_records";

struct OperationRecordsPageSetup {
  QString contextId;
  QString enterpriseId;
  QString token;
  std::optional<QString> baseUrl;  // the service API base when none
  work::EnterpriseWorkNeighbours neighbours;
  OperationDeliveryServices services;
  std::function<bool()> isCurrent;
  EnterprisePeriodRecordsScreen::IdentityListener identity;
};

class OperationRecordsPage : public QWidget {
  Q_OBJECT

 public:
  explicit OperationRecordsPage(OperationRecordsPageSetup setup, QWidget *parent = nullptr);
  ~OperationRecordsPage() override;

  [[nodiscard]] work::EnterpriseWorkService *service() const { return m_service.get(); }
  [[nodiscard]] const std::shared_ptr<records::EnterpriseOperationReports420Repository> &repository() const {
    return m_repository;
  }
  [[nodiscard]] EnterpriseOperationRecordsWorkspace *workspace() const { return m_workspace; }
  [[nodiscard]] kit::StateView *stateView() const { return m_states; }

  QCoro::Task<> load();
  QCoro::Task<> openRecord(Json record);
  QCoro::Task<> openPeriod(Json summary);
  // The period summaries of the workbench: the one, or the one chosen.
  QCoro::Task<> choosePeriod();

 private:
  void show(const work::EnterpriseWorkbench &workbench);

  OperationRecordsPageSetup m_setup;
  std::unique_ptr<work::EnterpriseWorkService> m_service;
  std::shared_ptr<records::EnterpriseOperationReports420Repository> m_repository;
  kit::StateView *m_states = nullptr;
  QWidget *m_content = nullptr;
  EnterpriseOperationRecordsWorkspace *m_workspace = nullptr;
  kit::Button *m_periods = nullptr;
  QList<Json> m_summaries;
  async::Generation m_life;
};

// The page of one record: its formal document with export, print and share of this record.
class OperationRecordDocumentPage : public QWidget {
  Q_OBJECT

 public:
  OperationRecordDocumentPage(Json record, std::shared_ptr<records::EnterpriseOperationReports420Repository> repository,
                              OperationDeliveryServices services, std::function<bool()> isCurrent, QWidget *parent = nullptr);
  // The record as a standalone HTML document (the one shared and printed).
  [[nodiscard]] static QString recordHtml(const Json &record);
};

}  // namespace veltro::business
