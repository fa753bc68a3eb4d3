#pragma once
// Where a record is started until the employee workbench hosts the record actions: the workbench's
// routine tasks, drafts and recent records, and "新建业务记录" / "新建运行记录". Each opens the record
// screen in the business detail surface; the workbench is read again when it comes back. The page
// owns its enterprise work service for as long as it is shown.
//
// Element keys: "record-entry-page", its state view "record-entry-state", "record-entry-new-business",
// "record-entry-new-operating", "record-entry-task-<i>", "record-entry-record-<i>".

#include "foundation/async/guard.h"
#include "work/models/enterprise_workbench.h"
#include "business/screens/workspace_page_callbacks.h"
#include "work/services/enterprise_work_neighbours.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QScrollArea;
class QVBoxLayout;

namespace veltro::account {
class AuthProvider;
}
namespace veltro::kit {
class StateView;
}
namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::business {

inline constexpr char16_t kRecordEntryRoute[] = u"business.record_entry";

struct EnterpriseRecordEntrySetup {
  QString contextId;
  QString enterpriseId;
  QString token;
  std::optional<QString> baseUrl;
  work::EnterpriseWorkNeighbours neighbours;
  std::function<bool()> isCurrent;
  // Told of identity changes (the operating record screen leaves when the identity is no longer current).
  account::AuthProvider *identityNotifier = nullptr;
  // The workspace's capture, automatic-record picker, template configuration and archive evidence
  // for the record screens opened here (none: those controls are not shown).
  WorkspacePageCallbacks workspace;
};

class EnterpriseRecordEntryPage : public QWidget {
  Q_OBJECT

 public:
  explicit EnterpriseRecordEntryPage(EnterpriseRecordEntrySetup setup, QWidget *parent = nullptr);
  ~EnterpriseRecordEntryPage() override;

  [[nodiscard]] work::EnterpriseWorkService *service() const { return m_service.get(); }
  [[nodiscard]] kit::StateView *stateView() const { return m_states; }

  QCoro::Task<> load();
  // Opens the record screen; resumes when it comes back.
  // `domain`: the business domain a new business record starts in (the screen's own first choice
  // when empty).
  QCoro::Task<> open(std::optional<Json> record, bool operating, std::optional<Json> task, QString domain = {});

 private:
  void show(const work::EnterpriseWorkbench &workbench);
  // After the list was read again: the row that opened a screen back where it stood in view.
  void keepOpenerInPlace();

  EnterpriseRecordEntrySetup m_setup;
  std::unique_ptr<work::EnterpriseWorkService> m_service;
  std::optional<work::EnterpriseWorkbench> m_workbench;
  kit::StateView *m_states = nullptr;
  QWidget *m_content = nullptr;
  QScrollArea *m_scroll = nullptr;
  // The row that opened a screen and how far below the top of the view it stood.
  QString m_openerKey;
  int m_openerOffset = 0;
  bool m_screenOpen = false;
  QVBoxLayout *m_rows = nullptr;
  async::Generation m_life;
};

}  // namespace veltro::business
