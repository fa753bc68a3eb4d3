#pragma once
// The business domain page ("日常管理"): one domain of the enterprise's business at a time, read from
// the workbench document of the enterprise work service. It renders EnterpriseBusinessPageState:
// domain tabs, the create row, the upload panel, the domain's main section (projects, facilities or
// the entry list with the operations, monitoring and waste views) and the source list; entries,
// sources and projects open their material view in the business detail surface.
//
// Pages of later areas (project and asset editors, smart creation, the operating record screen)
// are reached through EnterpriseBusinessOpeners; an absent opener hides its control.
//
// Keyboard: Left/Right move along the domain tabs and Enter selects; F5 reloads; Enter or Space
// presses a focused row or timeline event; Escape and Alt+Left leave a material view.
//
// Element keys: "business-page", "business-scroll", "business-not-current", "daily-domain-tabs"
// (the row "daily-domain-<domain>", tabs "daily-tab-<key>"), "business-responsibility" with
// "business-back-to-work" and "business-all-objects", "business-progress", "business-error",
// "business-names-failed" with "business-names-retry", "business-reference-missing",
// "business-no-domain", "daily-action-row" with "daily-self-check" and "daily-create",
// "daily-filters" with "daily-filter-chips", "business-upload", "business-entries" (cards
// "entry-preview-<id>"), "business-empty", "operations-deadlines" (rows "reminder-<entryId>"),
// "operations-maintenance420", "operations-records", "device-history-filters", "business-sources"
// (rows "source-row-<n>"), "business-projects", "project-card-<id>", "business-assets",
// "waste-timeline-<category>", "waste-unassigned" ("waste-assign-<id>"), "waste-summary",
// "material-view" with "material-view-body", attachment rows "file-row-<id>" with
// "file-retry-<id>", "entry-card-<id>", "entry-revise-<id>", "entry-history-<id>".

#include "business/controllers/enterprise_business_page_state.h"
#include "business/models/enterprise_business_page_rows.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace veltro::account {
class AuthProvider;
}
namespace veltro::archive {
class ApiEnvironmentalArchiveRepository;
}
namespace veltro::files {
class UploadProvider;
}
namespace veltro::records {
class EnterpriseOperationReports420Repository;
}
namespace veltro::shell {
class RecordScrollToTop;
}

namespace veltro::business {

using PickBusinessMaterials = std::function<QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>>()>;
using OpenBusinessMaterial = std::function<QCoro::Task<>(archive::ArchiveMaterial material)>;
using BusinessMaterialsResolver = std::function<QCoro::Task<QList<archive::ArchiveMaterial>>(QList<qint64> fileIds)>;

// What the page hands the project editor (new project when `project` is none).
struct EnterpriseProjectOpening {
  work::EnterpriseWorkService *service = nullptr;
  std::function<bool()> isCurrent;
  PickBusinessMaterials pick;
  OpenBusinessMaterial onMaterial;
  std::optional<Json> project;
  QList<Json> projects;
  BusinessMaterialsResolver materials;
};

struct EnterpriseAssetOpening {
  work::EnterpriseWorkService *service = nullptr;
  QList<Json> assets;
  std::optional<Json> asset;
  bool editable = false;
  BusinessMaterialsResolver materials;
  std::function<bool()> isCurrent;
  PickBusinessMaterials pick;
  OpenBusinessMaterial onMaterial;
};

// The five job operations of smart creation, bound to the domain the screen opened on.
struct EnterpriseSmartCreateOpening {
  QString title;
  QList<std::pair<QString, ChoiceTable>> choices;
  std::function<bool()> isCurrent;
  std::function<QCoro::Task<QList<Json>>()> listJobs;
  std::function<QCoro::Task<Json>(QString jobId)> readJob;
  std::function<QCoro::Task<Json>(QList<qint64> fileIds, QString requestId)> createJob;
  std::function<QCoro::Task<Json>(QString jobId, qint64 revision, Json project)> saveProject;
  std::function<QCoro::Task<Json>(QString jobId, qint64 revision, QStringList projectIds)> confirmProjects;
  PickBusinessMaterials pick;
  OpenBusinessMaterial onMaterial;
  std::function<QCoro::Task<>()> onUpload;
};

struct EnterpriseOperatingRecordOpening {
  work::EnterpriseWorkService *service = nullptr;
  work::EnterpriseWorkbench workbench = work::EnterpriseWorkbench::fromJson(Json::object());
  std::optional<Json> initialObject;
  std::optional<QString> recordId;
  bool readOnly = false;
  std::function<bool()> isCurrent;
  PickBusinessMaterials pick;
  OpenBusinessMaterial onMaterial;
  // A submit that leaves the record open (its document shows).
  std::function<void(const Json &reply)> onSaved;
};

// Asynchronous openers of the pages of later areas: each opens its page in the business detail
// surface over `from` and resumes when it closed. The workspace shell fills them.
struct EnterpriseBusinessOpeners {
  std::function<QCoro::Task<>(QPointer<QWidget> from, EnterpriseProjectOpening opening)> projectEditor;
  std::function<QCoro::Task<>(QPointer<QWidget> from, EnterpriseAssetOpening opening)> assetEditor;
  std::function<QCoro::Task<>(QPointer<QWidget> from, EnterpriseSmartCreateOpening opening)> smartCreate;
  std::function<QCoro::Task<>(QPointer<QWidget> from, EnterpriseOperatingRecordOpening opening)> operatingRecord;
};

// What the host lends the page.
struct EnterpriseBusinessParameters {
  work::EnterpriseWorkService *service = nullptr;  // lent
  std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> archive;
  std::shared_ptr<records::EnterpriseOperationReports420Repository> reports;
  QString contextId;
  std::function<bool()> isCurrent;
  QPointer<account::AuthProvider> auth;
  QPointer<files::UploadProvider> uploads;
  // Connects `notify` to every change of the identity.
  std::function<void(QObject *receiver, std::function<void()> notify)> identity;
  // Connects `notify` to the host's outside refresh signal (may be absent).
  std::function<void(QObject *receiver, std::function<void()> notify)> refresh;
  std::function<void()> onBackToWork;
  OpenBusinessMaterial onMaterial;
  EnterpriseBusinessPageInputs::MaterialMetadata onMaterialMetadata;
  EnterpriseBusinessPageInputs::MaterialSnapshot onMaterialSnapshot;
  // The site plan the layout domain shows (taken; may be null).
  QWidget *layoutView = nullptr;
  // A picker of the archive other than the page's own (tests); none opens InspectionArchivePicker.
  PickBusinessMaterials pickOverride;
};

class EnterpriseBusinessScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxContentWidth = 1600;
  static constexpr int kWideFrom = 1000;

  EnterpriseBusinessScreen(EnterpriseBusinessParameters parameters, EnterpriseBusinessRequest request,
                           EnterpriseBusinessOpeners openers = {}, QWidget *parent = nullptr);
  ~EnterpriseBusinessScreen() override;

  [[nodiscard]] EnterpriseBusinessPageState &state() const { return *m_state; }
  [[nodiscard]] const EnterpriseBusinessOpeners &openers() const { return m_openers; }
  // New parameters from the builder.
  void setRequest(EnterpriseBusinessRequest request);
  // Lays the page out now (it is otherwise laid out after the event that changed it).
  void rebuildNow();

  // The page's operations, as its controls call them.
  QCoro::Task<> _entry(QString kind, std::optional<QString> domain = std::nullopt, std::optional<Json> entry = std::nullopt,
                       std::optional<Json> initialObject = std::nullopt, QList<qint64> initialFileIds = {});
  QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> _pick();
  QCoro::Task<> _openEntry(Json entry);
  QCoro::Task<> _showMaterialSet(QString title, QList<qint64> fileIds, std::function<QWidget *()> content,
                                 std::optional<QString> projectId = std::nullopt);
  QCoro::Task<> _openProject(Json project);
  QCoro::Task<> _editProject(std::optional<Json> project = std::nullopt);
  QCoro::Task<> _asset(std::optional<Json> asset = std::nullopt, QList<Json> runtimeRows = {});
  QCoro::Task<> _editAsset(std::optional<Json> asset = std::nullopt);
  QCoro::Task<> _operatingRecord(std::optional<Json> initialObject = std::nullopt, std::optional<Json> record = std::nullopt);
  QCoro::Task<> _smartCreate();
  QCoro::Task<> _chooseWasteEntry(QList<qint64> fileIds);
  // The "新建" menu's items (value, text) for the shown domain.
  [[nodiscard]] QList<std::pair<QString, QString>> createItems() const;
  void chooseCreate(const QString &value);

  // Views the material view and the inline reference show.
  [[nodiscard]] QWidget *_entryCard(const Json &entry);
  [[nodiscard]] QWidget *_sourceCard(const Json &entry);
  [[nodiscard]] QWidget *_projectCard(const Json &project);
  [[nodiscard]] QWidget *_files(const QList<qint64> &fileIds, const QString &label = {});

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void scheduleRebuild();
  void rebuild();
  void rebuildContent();
  void buildContent(QVBoxLayout *column);
  QWidget *dailyHeader(const QStringList &domains);
  QWidget *dailyFilters();
  QWidget *dailyContentActions();
  QWidget *responsibilityLine();
  QWidget *namesLine();
  QWidget *entries();
  QWidget *entryPreview(const Json &entry);
  QWidget *reminders(const QList<Json> &rows);
  QWidget *deviceHistoryFilters();
  QWidget *operatingRecords();
  QWidget *sourceList();
  QWidget *projects();
  QWidget *assets();
  QWidget *wasteTimeline(const QList<Json> &entries);
  QWidget *wasteSummary();
  QWidget *monitoringViews(const QList<Json> &entries);
  QWidget *visibility(const Json &entry);
  QWidget *timelineOf(QList<struct EnterpriseTimelineEvent> events);
  [[nodiscard]] bool current() const;
  [[nodiscard]] QPointer<QWidget> surfaceFrom() const;
  QCoro::Task<> reloadIfCurrent();
  [[nodiscard]] int margin() const;

  EnterpriseBusinessParameters m_parameters;
  EnterpriseBusinessOpeners m_openers;
  std::unique_ptr<EnterpriseBusinessPageState> m_state;
  shell::RecordScrollToTop *m_scrollTop = nullptr;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_frame = nullptr;
  QWidget *m_body = nullptr;
  QLabel *m_notCurrent = nullptr;
  QPointer<QWidget> m_layoutView;
  QPointer<QWidget> m_upload;
  QString m_uploadDomain;
  QList<QPointer<QWidget>> m_tabs;
  bool m_rebuildPending = false;
  bool m_wide = true;
  async::Generation m_life;
};

}  // namespace veltro::business
