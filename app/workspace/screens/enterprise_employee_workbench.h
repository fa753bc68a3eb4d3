#pragma once
// "我的工作": the employee's own work page of the enterprise workspace, over the UI-free
// EmployeeWorkbenchState. The shell fills the inputs; an absent callback hides its control.
//
// For a user who may view team work: 看板 (the shell's board view), 待办 and 运行记录; for any
// other employee the sections 看板 (today's summary and the worker's devices), 待办 (today's
// tasks and the to-do list) and 运行记录 (the records in the user's reach).

#include "business/controllers/enterprise_business_entry_state.h"
#include "business/controllers/enterprise_case_state.h"
#include "workspace/controllers/employee_workbench_rows.h"
#include "workspace/screens/enterprise_board_workspace.h"
#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"
#include "work/models/enterprise_workbench.h"

#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace veltro::account {
class AuthProvider;
}
namespace veltro::business {
class EnterpriseRecordScreen;
}
namespace veltro::async {
class Clock;
}
namespace veltro::kit {
class AppPopupMenuButton;
class Button;
class RetryRow;
}
namespace veltro::records {
class EnterpriseOperationReports420Repository;
}
namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::workspace {

class EmployeeWorkbenchState;

// What the workspace hands the workbench. Hooks take a receiver: the connection ends with it.
struct EnterpriseEmployeeWorkbenchInputs {
  work::EnterpriseWorkService *service = nullptr;
  QString contextId;
  std::function<bool()> isCurrent;
  // The account state changed.
  std::function<void(QObject *receiver, std::function<void()> notify)> identity;
  // The shell's work request counter changed: reload.
  std::function<void(QObject *receiver, std::function<void()> notify)> refreshRequests;
  // Every workbench the page starts to show; the shell may rebuild the tab (and delete the page).
  std::function<void(const work::EnterpriseWorkbench &workbench)> adoptWorkbench;
  std::function<QCoro::Task<QList<Json>>()> loadDeviceFacts;
  std::function<void(const Json &fact)> openAutomaticFor;
  // The business page of a duty (also a device's history).
  std::function<void(const Json &duty)> openResponsibility;
  // Given only when the workbench allows "canConfigure".
  std::function<void()> openSettings;
  std::function<QCoro::Task<>(Json gap)> configureGap;
  std::function<QCoro::Task<>(archive::ArchiveMaterial material)> openMaterial;
  std::function<QCoro::Task<archive::ArchiveMaterial>(qint64 fileId)> materialMetadata;
  std::function<QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>>(QString title)> pickMaterials;
  std::function<QCoro::Task<std::optional<business::EnterpriseCaseCapture>>(business::EnterpriseCaseCaptureRequest)>
      captureEvidence;
  // Handed to the record screens the workbench opens (absent: their controls stay hidden).
  std::function<QCoro::Task<std::optional<qint64>>()> pickAutomatic;
  // The workspace's form and workflow template configuration, handed to the record screens and
  // the case creation screen it opens.
  std::function<QCoro::Task<QList<Json>>(Json scope)> configureRecordTemplates;
  std::function<QCoro::Task<QList<Json>>(Json scope)> configureWorkflowTemplates;
  // The record screens' evidence from the archive: the picker ({"fileId", "name"} rows) and preview.
  std::function<QCoro::Task<std::optional<QList<Json>>>()> pickRecordMaterials;
  std::function<QCoro::Task<>(Json material)> openRecordMaterial;
  // What 看板 shows to a user who may view team work.
  std::function<QWidget *(QWidget *parent)> boardView;
  async::Clock *clock = nullptr;  // the system clock when none
  // The account state whose changes the operating record pages opened from here follow.
  account::AuthProvider *identityNotifier = nullptr;
};

// "今日进度": the four counts of today, each a filter, and "查看今日日报".
class EnterpriseTodaySummary : public QWidget {
  Q_OBJECT

 public:
  EnterpriseTodaySummary(const Json &today, const QString &selected, std::function<void(QString key)> onFilter,
                         std::function<void()> onMaintenance, std::function<void()> onReport, QWidget *parent = nullptr);
};

class EnterpriseEmployeeWorkbench : public QWidget {
  Q_OBJECT

 public:
  static constexpr char16_t kStaleText[] = u"当前单位或身份已变化，请重新进入工作台";
  static constexpr int kTwoColumnWidth = 760;
  static constexpr int kChipsWidth = 600;

  explicit EnterpriseEmployeeWorkbench(EnterpriseEmployeeWorkbenchInputs inputs, QWidget *parent = nullptr);
  ~EnterpriseEmployeeWorkbench() override;

  [[nodiscard]] EmployeeWorkbenchState &state() const { return *m_state; }
  // Another service or context from the shell (same ones: nothing).
  void changeInputs(work::EnterpriseWorkService *service, const QString &contextId);

  // The openers (each in the business detail surface).
  QCoro::Task<> openCase(Json caseRow);
  QCoro::Task<> openRoutine(QString taskId);
  QCoro::Task<> openRecord(Json record, std::optional<Json> object);
  QCoro::Task<> createCase(std::optional<Json> repairObject = std::nullopt);
  // The case, routine task or record open from this page, as plain values ({"kind", "row",
  // "object"}); empty while none is. reopenPlace opens it again once the workbench is here.
  [[nodiscard]] QVariantMap openPlace() const;
  void reopenPlace(const QVariantMap &place);
  QCoro::Task<> openTodayReport();
  // The records of a period summary with its review ("周期记录核实").
  QCoro::Task<> openPeriod(Json summary);
  QCoro::Task<> reviewPeriod(Json summary);
  // The configuration a gap asks for, then a reload; the one fillable task left on the gap's object
  // is opened. Failures show in the error row ("设置暂未更新，请重试。"); nothing is thrown.
  QCoro::Task<> configureGap(Json gap);
  // The device's runtime detail ("查看设备档案"); nothing is reloaded after it.
  QCoro::Task<> openAsset(Json device);
  // A business entry in the business page of its object.
  void openEntry(const Json &entry);
  // The entry editor over a revisable entry of a duty card; reloads when it closed.
  QCoro::Task<> editDutyEntry(Json entry);
  // A new maintenance entry ("维修/保养") for a device or responsibility; reloads when it closed.
  QCoro::Task<> maintain(Json object);
  [[nodiscard]] business::EnterpriseBusinessEntryParameters entryParameters();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  // Left and Right move along the view selector.
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void render();
  void rebuildContent();
  void refreshSections();
  [[nodiscard]] QString viewKey() const;
  [[nodiscard]] QString scrollKey() const;
  [[nodiscard]] QList<QVariant> menuValues() const;
  void buildSelector();
  QWidget *todayStatus(QWidget *parent);
  QWidget *todaySection(QWidget *parent);
  QWidget *deviceSection(QWidget *parent);
  QWidget *todoSection(QWidget *parent);
  QWidget *recordsSection(QWidget *parent, bool team);
  QWidget *todayTasksSection(QWidget *parent);
  QWidget *deviceCard(const WorkerDevice &device, QWidget *parent);
  QWidget *deviceDetails(const WorkerDevice &device, const DeviceTasks &tasks, const Json &history, QWidget *parent);
  QWidget *dutyCardWidget(const QString &business, const QList<int> &positions, QWidget *parent);
  QWidget *referencesSection(const QList<int> &indexes, QWidget *parent);
  QWidget *responsibilityTile(const Json &duty, int index, QWidget *parent);
  QWidget *responsibilityActions(const Json &duty, QWidget *parent);
  void fillDeviceCards();
  // The team board: section 1 of the scope "own" or "proxy", or the overview of the team.
  QWidget *boardWorkspace(QWidget *parent, int section, const QString &scope);
  [[nodiscard]] QString boardIdentityKey() const;
  // Above and below a team viewer's board: the scope of the team ("管理范围") and the gaps of
  // the team's configuration ("设置待完善").
  QWidget *scopeSummary(QWidget *parent);
  QWidget *configurationGapsSection(QWidget *parent);
  void fillTodo();
  [[nodiscard]] bool hasProxyTasks() const;
  [[nodiscard]] QDateTime now() const;
  [[nodiscard]] std::function<QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>>()> picker();
  [[nodiscard]] std::function<bool()> currentCheck();

  EnterpriseEmployeeWorkbenchInputs m_inputs;
  EmployeeWorkbenchState *m_state = nullptr;
  std::shared_ptr<records::EnterpriseOperationReports420Repository> m_reports;
  QLabel *m_stale = nullptr;
  QWidget *m_frame = nullptr;
  QWidget *m_selector = nullptr;
  kit::AppPopupMenuButton *m_more = nullptr;
  QProgressBar *m_progress = nullptr;
  kit::RetryRow *m_errorRow = nullptr;
  kit::Button *m_retry = nullptr;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_content = nullptr;
  QString m_shownKey;
  bool m_wide = false;
  bool m_chips = false;
  // The widgets of the shown content that follow the state without being rebuilt.
  QPointer<QWidget> m_deviceCards;
  QPointer<QWidget> m_todoBody;
  QPointer<QWidget> m_todoHeader;
  QPointer<QWidget> m_todoSearch;
  QPointer<QWidget> m_deviceSearch;
  // The view the shell gives below the team's board, kept across rebuilds: made anew it would read
  // its documents again (the workbench, the facility rows, the site plans) on every change.
  QPointer<QWidget> m_boardView;
  bool m_routineWide = false;
  bool m_referencesExpanded = false;
  bool m_scopeExpanded = false;
  std::shared_ptr<const TodoIndex> m_todoIndex;
  QString m_todoIndexKey;
  bool m_scrollRestored = false;
  QString m_shownPlace;
  QMetaObject::Connection m_keepPlace;
  QMetaObject::Connection m_keepPlaceEnd;
  int m_keepPlaceCount = 0;
  int m_keptOffset = 0;
  QVariantMap m_openPlace;
  // The record screen open from here: its record is newer than the row it opened with once saved.
  std::shared_ptr<QPointer<business::EnterpriseRecordScreen>> m_openRecord;
  QVariantMap m_wantedPlace;
  // The board's live document (the pages it opened follow it) and, per board key, its section,
  // scope, status, page and search, which survive new documents.
  std::shared_ptr<BoardLiveData> m_boardLive;
  QHash<QString, std::shared_ptr<BoardMemory>> m_boardMemory;
};

}  // namespace veltro::workspace
