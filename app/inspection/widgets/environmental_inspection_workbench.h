#pragma once
// The inspection-readiness workbench of one identity context, in its two configurations: the
// inspection tab ("环保迎检") and the AI self-check page ("资料自查与修正"). It renders
// InspectionWorkbenchState: the header with refresh, the notices, the seven-node navigation (a
// panel from 900 px, the "检查环节" dropdown below) and the selected node's content. F5 reloads;
// Up/Down move over the panel's entries and Enter opens the focused one.

#include "inspection/controllers/inspection_workbench_state.h"
#include "foundation/lists/keyed_list_model.h"

#include <QFrame>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace veltro::kit {
class AppDropdownButtonFormField;
class AppPopupMenuButton;
class Button;
class MessageBand;
class ModelRowView;
class SegmentedButton;
}  // namespace veltro::kit
namespace veltro::work {
class EnterpriseWorkService;
}
namespace veltro::business {
class EnterpriseMonitoringWorkspace;
}
namespace veltro::inspection {
class InspectionMaterialsSection;
class InspectionResultsSection;
class InspectionBusinessSection;
class InspectionSummaryCard;
}  // namespace veltro::inspection

namespace veltro::inspection {

// One entry of the node navigation.
struct InspectionNavigationEntry {
  QString key;
  int position = 0;  // from 1
  QString title;     // "<position>  <node title>"
  QString subtitle;
  bool selected = false;
  friend bool operator==(const InspectionNavigationEntry &, const InspectionNavigationEntry &) = default;
};

class InspectionNavigationModel : public kit::KeyedListModel<InspectionNavigationEntry> {
 public:
  enum Role { SubtitleRole = Qt::UserRole + 1, SelectedRole };
  explicit InspectionNavigationModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

// The navigation entries for the state as it is now.
[[nodiscard]] QList<InspectionNavigationEntry> inspectionNavigationEntries(const InspectionWorkbenchState &state);

class EnvironmentalInspectionWorkbench : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideWidth = 900;
  static constexpr int kHeaderWideWidth = 600;
  static constexpr int kNavigationWidth = 208;
  static constexpr int kMaxContentWidth = 1760;

  struct Callbacks {
    std::function<void()> switchAccount;
    std::function<void()> openPermitCheck;
    std::function<void(const ArchiveMaterial &)> openMaterial;
    // Opens the upload page; absent when the user may not upload.
    std::function<QCoro::Task<>()> upload;
    // Shares the summary report (the inspection tab's shell); absent elsewhere.
    std::function<void(const Json &result)> shareReport;
    // Opens the business dialogue with the work agent about a node; absent: no dialogue button.
    std::function<void(const InspectionNode &)> discuss;
    // Opens the case, record, project, asset or business entry an object link names.
    std::function<void(const Json &ref)> openReference;
    // The self-check page's "在日常管理中维护" for a business domain (completes when closed).
    std::function<QCoro::Task<>(QString domain)> maintain;
    std::function<bool(const QString &domain)> canMaintain;
    // The self-check page's "安排处理" of a finding: the node key and the finding.
    std::function<void(const QString &key, const Json &finding)> arrange;
    // The outlets and devices of the facilities and operations nodes, and the opener of one.
    QList<Json> assets;
    QList<Json> assetRuntimeItems;
    work::EnterpriseWorkService *workService = nullptr;
    std::function<void(const Json &request)> openLayoutObject;
  };

  // `sitePlan` (may be null) is shown under the layout node once that was opened, `projectTimeline`
  // (may be null) under the procedures node's materials; the page owns both.
  EnvironmentalInspectionWorkbench(InspectionWorkbenchInputs inputs, async::Clock &clock, Callbacks callbacks,
                                   QWidget *sitePlan = nullptr, QWidget *projectTimeline = nullptr,
                                   QWidget *parent = nullptr);
  ~EnvironmentalInspectionWorkbench() override;

  [[nodiscard]] InspectionWorkbenchState &state() const { return *m_state; }
  [[nodiscard]] InspectionNavigationModel *navigationModel() const { return m_navigationModel; }
  [[nodiscard]] bool isWide() const;
  [[nodiscard]] InspectionMaterialsSection *materialsSection() const { return m_materials; }

  // Opens the archive picker for the node in the business detail surface and stores the choice
  // when the workbench is still current and on the same context.
  QCoro::Task<> _chooseFiles(InspectionNode node);
  // Opens the summary report page in the business detail surface.
  QCoro::Task<> _showReport();
  // The monitoring node's plan or report page for a timeline entry.
  QCoro::Task<> _openMonitoringEntry(Json entry);
  // The outlets-and-devices view of the facilities and operations nodes (made once, on first show).
  [[nodiscard]] QWidget *deviceRelationships() const { return m_devices; }
  [[nodiscard]] business::EnterpriseMonitoringWorkspace *monitoring() const { return m_monitoring; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void refresh();
  void refreshContent();
  void relayout();

  std::unique_ptr<InspectionWorkbenchState> m_state;
  Callbacks m_callbacks;
  QStackedWidget *m_root = nullptr;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_column = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_scope = nullptr;
  kit::Button *m_refresh = nullptr;
  kit::Button *m_report = nullptr;
  kit::AppPopupMenuButton *m_more = nullptr;
  kit::MessageBand *m_scopeNotice = nullptr;
  kit::MessageBand *m_saveNotice = nullptr;
  kit::MessageBand *m_loadNotice = nullptr;
  kit::MessageBand *m_reportNotice = nullptr;
  QWidget *m_progress = nullptr;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_bodyLayout = nullptr;
  InspectionNavigationModel *m_navigationModel = nullptr;
  QFrame *m_panel = nullptr;
  kit::ModelRowView *m_navigation = nullptr;
  kit::AppDropdownButtonFormField *m_selector = nullptr;
  QWidget *m_content = nullptr;
  QLabel *m_nodeTitle = nullptr;
  QLabel *m_reportStage = nullptr;
  QWidget *m_sitePlan = nullptr;
  QWidget *m_projectTimeline = nullptr;
  kit::Button *m_permitEntry = nullptr;
  InspectionBusinessSection *m_business = nullptr;
  kit::SegmentedButton *m_mode = nullptr;
  InspectionMaterialsSection *m_materials = nullptr;
  InspectionSummaryCard *m_summary = nullptr;
  InspectionResultsSection *m_results = nullptr;
  QWidget *m_devices = nullptr;
  QVBoxLayout *m_contentLayout = nullptr;
  business::EnterpriseMonitoringWorkspace *m_monitoring = nullptr;
  QWidget *m_permission = nullptr;
  QLabel *m_permissionTitle = nullptr;
  QWidget *m_nodeSection = nullptr;
  QLabel *m_sectionTitle = nullptr;
  QLabel *m_sectionText = nullptr;
  QLabel *m_aiNote = nullptr;
  bool m_wideApplied = false;
  bool m_laidOut = false;
};

}  // namespace veltro::inspection
