#pragma once
// The facility runtime board of the enterprise workspace as a page of its own, until the workspace
// shell hosts it: the workbench's assets on the enterprise-wide board, and a tapped outlet or device
// opened as its runtime detail in the business detail surface (curves read from "facility_matrix"
// over the chosen window, its automatic records opened as their documents). The page owns its
// enterprise work service, as the shell will.
//
// Element keys: "runtime-board-page", its state view "runtime-board-page-state", the board
// "runtime-board".

#include "foundation/async/guard.h"
#include "work/services/enterprise_work_neighbours.h"
#include "business/widgets/operation_delivery420.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace veltro::async {
class Clock;
}
namespace veltro::kit {
class StateView;
}
namespace veltro::records {
class EnterpriseOperationReports420Repository;
}
namespace veltro::work {
class EnterpriseWorkService;
class EnterpriseWorkbench;
}  // namespace veltro::work

namespace veltro::business {

class FacilityRowsFeed;

class EnterpriseRuntimeBoard;

inline constexpr char16_t kRuntimeBoardRoute[] = u"business.runtime_board";

struct RuntimeBoardPageSetup {
  QString contextId;
  QString enterpriseId;
  QString token;
  std::optional<QString> baseUrl;
  work::EnterpriseWorkNeighbours neighbours;
  OperationDeliveryServices services;
  std::function<bool()> isCurrent;
  // The workspace's enterprise work service, whose workbench the page shows then without a read of
  // its own; none: the page makes a service of its own for the identity above.
  work::EnterpriseWorkService *service = nullptr;
  async::Clock *clock = nullptr;
  // The workspace's opener of a tapped object (an asset id and its runtime items); none: the
  // page's own runtime detail.
  std::function<void(const QString &id, const QList<Json> &items)> openObject;
  // The workspace's site plan shown above the outlets (the board takes it), made with the board's
  // rows so that it reads none of its own; none: no site plan.
  std::function<QWidget *(std::shared_ptr<FacilityRowsFeed> feed)> layoutView;
};

class RuntimeBoardPage : public QWidget {
  Q_OBJECT

 public:
  explicit RuntimeBoardPage(RuntimeBoardPageSetup setup, QWidget *parent = nullptr);
  ~RuntimeBoardPage() override;

  [[nodiscard]] work::EnterpriseWorkService *service() const { return m_work; }
  [[nodiscard]] EnterpriseRuntimeBoard *board() const { return m_board; }
  [[nodiscard]] kit::StateView *stateView() const { return m_states; }

  QCoro::Task<> load();
  // The runtime detail of an outlet or device of the board.
  QCoro::Task<> openObject(QString id, QList<Json> items);

 private:
  void show(const work::EnterpriseWorkbench &workbench);

  RuntimeBoardPageSetup m_setup;
  std::unique_ptr<work::EnterpriseWorkService> m_service;  // the page's own, when none was lent
  work::EnterpriseWorkService *m_work = nullptr;
  std::shared_ptr<records::EnterpriseOperationReports420Repository> m_repository;
  kit::StateView *m_states = nullptr;
  QWidget *m_content = nullptr;
  EnterpriseRuntimeBoard *m_board = nullptr;
  QList<Json> m_assets;
  QList<Json> m_records;
  async::Generation m_life;
};

}  // namespace veltro::business
