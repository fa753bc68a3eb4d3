#pragma once
// The UI-free state of the employee workbench ("我的工作"): the shown workbench, the employee_today
// document, the device facts, the view flags and every rule for loading, resetting and patching
// them. The page draws from it and calls its operations; it announces every change by changed().
//
// Lifetime: the shell may rebuild its tab, and so delete this state, from inside the hand-over of a
// workbench (adoptWorkbench). Every step that hands over checks that the state still exists before
// it reads its own fields again.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"
#include "work/models/enterprise_workbench.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::workspace {

struct EmployeeWorkbenchStateInputs {
  work::EnterpriseWorkService *service = nullptr;
  QString contextId;
  // True while the workspace still matches the signed-in token, identity and organization.
  std::function<bool()> isCurrent;
  // Hands every workbench shown to the shell; may delete this state (see above).
  std::function<void(const work::EnterpriseWorkbench &workbench)> adoptWorkbench;
  // Reads the device fact rows; without it the facts count as resolved and empty.
  std::function<QCoro::Task<QList<Json>>()> loadDeviceFacts;
  async::Clock *clock = nullptr;  // the system clock when none
  // Reads an archive file's metadata (the names of referenced files).
  std::function<QCoro::Task<archive::ArchiveMaterial>(qint64 fileId)> materialMetadata;
};

class EmployeeWorkbenchState : public QObject {
  Q_OBJECT

 public:
  static constexpr char16_t kLoadFailedText[] = u"岗位工作暂时无法加载，请重试。";
  static constexpr char16_t kTodayFailedText[] = u"今日工作暂时无法读取，请重试。";
  // The longest single wait of the device facts' expiry timer; a later moment is waited for in steps.
  static constexpr qint64 kMaxExpiryWaitMs = 24LL * 3600 * 1000;

  explicit EmployeeWorkbenchState(EmployeeWorkbenchStateInputs inputs, QObject *parent = nullptr);
  ~EmployeeWorkbenchState() override;

  // Shows the service's held workbench and starts the first load.
  void start();
  // The only loader. A reload asked while one runs is kept (one) and runs when it ends.
  QCoro::Task<> load();
  // Re-reads the employee_today document for the current generation ("重试").
  QCoro::Task<> retryToday();
  // Another service or context: resets and loads (same service and context: nothing).
  void changeInputs(work::EnterpriseWorkService *service, const QString &contextId);
  // The account changed: when no longer current, drops everything of the old identity.
  void identityChanged();
  // The service's read state changed: patches the shown rows.
  void recordReadChanged();

  [[nodiscard]] const EmployeeWorkbenchStateInputs &inputs() const { return m_inputs; }
  [[nodiscard]] bool isCurrent() const { return !m_inputs.isCurrent || m_inputs.isCurrent(); }
  [[nodiscard]] const std::optional<work::EnterpriseWorkbench> &workbench() const { return m_workbench; }
  [[nodiscard]] Json capabilities() const;
  [[nodiscard]] bool canViewBoard() const;
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] quint64 generation() const { return m_generationCount; }
  [[nodiscard]] const std::optional<Json> &today() const { return m_today; }
  [[nodiscard]] bool todayLoading() const { return m_todayLoading; }
  [[nodiscard]] const std::optional<QString> &todayError() const { return m_todayError; }
  [[nodiscard]] const QList<Json> &deviceFacts() const { return m_deviceFacts; }
  [[nodiscard]] bool deviceFactsLoading() const { return m_deviceFactsLoading; }
  [[nodiscard]] bool deviceFactsFailed() const { return m_deviceFactsFailed; }
  [[nodiscard]] bool deviceFactsResolved() const { return m_deviceFactsResolved; }
  // When the expiry timer next redraws (the earliest fresh score going stale); none without one.
  [[nodiscard]] const std::optional<QDateTime> &nextDeviceFactsExpiry() const { return m_nextExpiry; }
  [[nodiscard]] int deviceFactsExpiryRedraws() const { return m_expiryRedraws; }
  [[nodiscard]] async::Clock &clock() const { return *m_inputs.clock; }
  [[nodiscard]] const QSet<QString> &completedTaskIds() const { return m_completedTaskIds; }
  [[nodiscard]] int selectedResponsibility() const { return m_selectedResponsibility; }

  // --- View flags.
  [[nodiscard]] bool teamView() const { return m_teamView; }
  [[nodiscard]] bool recordsView() const { return m_recordsView; }
  [[nodiscard]] bool proxyView() const { return m_proxyView; }
  [[nodiscard]] int section() const { return m_section; }
  [[nodiscard]] const QString &todayFilter() const { return m_todayFilter; }
  [[nodiscard]] int todoFilter() const { return m_todoFilter; }
  [[nodiscard]] const QString &todoQuery() const { return m_todoQuery; }
  [[nodiscard]] const QString &deviceQuery() const { return m_deviceQuery; }
  [[nodiscard]] int devicePage() const { return m_devicePage; }
  // "team", "personal" or "records" for team-capable users.
  void chooseView(const QString &id);
  void chooseSection(int section);
  void chooseProxyView();
  // A today-summary count: "total", "completed", "pending" or "maintenance"; shows the 待办 section.
  void chooseTodayFilter(const QString &key);
  void setTodoFilter(int filter);
  void setTodoQuery(const QString &query);
  void setDeviceQuery(const QString &query);
  void setDevicePage(int page);
  // A failure of an action started from the page, shown in the error row with "重试".
  void showError(const QString &message);
  // A routine task the record page reported completed while open from here.
  void markTaskCompleted(const QString &taskId);
  void selectResponsibility(int index);
  // A tile tap: selects it, or clears the selection when it was selected; a newly selected file
  // without a name of its own has its name read.
  void tapResponsibility(int index);
  // The reference list opened: the names of the given responsibilities' files are read.
  void expandReferenceMaterials(bool expanded, const QList<int> &indexes);
  // "重试名称".
  void retryMaterialName(qint64 fileId);
  QCoro::Task<> resolveResponsibilityMaterial(qint64 fileId, quint64 generation);
  [[nodiscard]] const QHash<qint64, archive::ArchiveMaterial> &responsibilityMaterials() const { return m_materials; }
  [[nodiscard]] const QSet<qint64> &resolvingMaterials() const { return m_resolvingMaterials; }
  [[nodiscard]] const QSet<qint64> &failedMaterials() const { return m_failedMaterials; }
  // Whether the 运行记录 button carries its unread mark.
  [[nodiscard]] bool hasUnreadRecords() const;

  // The selector's view ids and labels, in order.
  [[nodiscard]] static QList<std::pair<QString, QString>> viewButtons();

 Q_SIGNALS:
  void changed();
  // The page should jump to the top (after a selector press).
  void scrollToTop();

 private:
  QCoro::Task<> runLoad();
  QCoro::Task<> loadToday(quint64 generation);
  QCoro::Task<> loadDeviceFacts(quint64 generation);
  void clearDeviceFacts();
  void scheduleDeviceFactsExpiry();
  QCoro::Task<> waitForDeviceFactsExpiry(quint64 timer, QDateTime moment);
  void applyDefaultView();
  // Hands `workbench` to the shell; false when that deleted this state.
  [[nodiscard]] bool handOver(const work::EnterpriseWorkbench &workbench);
  void showNetworkWorkbench(const work::EnterpriseWorkbench &workbench);
  void announce() { Q_EMIT changed(); }

  EmployeeWorkbenchStateInputs m_inputs;
  std::optional<work::EnterpriseWorkbench> m_workbench;
  std::optional<Json> m_today;
  bool m_todayLoading = false;
  std::optional<QString> m_todayError;
  quint64 m_todayRequest = 0;
  QString m_todayFilter = QStringLiteral("total");
  QList<Json> m_deviceFacts;
  bool m_deviceFactsLoading = false;
  bool m_deviceFactsFailed = false;
  bool m_deviceFactsResolved = false;
  quint64 m_expiryTimer = 0;
  std::optional<QDateTime> m_nextExpiry;
  int m_expiryRedraws = 0;
  bool m_loading = false;
  bool m_reloadPending = false;
  std::optional<QString> m_error;
  bool m_teamView = false;
  bool m_defaultViewApplied = false;
  bool m_proxyView = false;
  int m_section = 0;
  bool m_recordsView = false;
  QSet<QString> m_completedTaskIds;
  int m_selectedResponsibility = -1;
  QHash<qint64, archive::ArchiveMaterial> m_materials;
  QSet<qint64> m_resolvingMaterials;
  QSet<qint64> m_failedMaterials;
  void clearMaterials();
  void startNameRead(int index);
  int m_todoFilter = 0;
  QString m_todoQuery;
  QString m_deviceQuery;
  int m_devicePage = 0;
  quint64 m_generationCount = 0;
  QMetaObject::Connection m_readConnection;
  // Last: bumped by every load, reset and identity loss; its guards orphan older steps.
  async::Generation m_generation;
};

}  // namespace veltro::workspace
