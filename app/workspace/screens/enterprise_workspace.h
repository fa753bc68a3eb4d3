#pragma once
// The state of one enterprise workspace: one session token, identity context and organization
// workspace, fixed for its life. It makes the workspace's services on first use and owns them,
// holds the latest workbench, the two request counters and the focused responsibility, and gives
// every page the identity test (_current) and the callbacks that open further pages in the
// business detail surface. Nothing of it outlives a change of token, context or workspace: the
// entry view makes a new one.

#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"
#include "records/models/enterprise_evidence_capture.h"
#include "work/models/enterprise_workbench.h"
#include "workspace/screens/workspace_views.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro {
class AppContext;
}
namespace veltro::account {
class AuthProvider;
}
namespace veltro::archive {
class ApiEnvironmentalArchiveRepository;
}
namespace veltro::files {
struct PickedFile;
}
namespace veltro::net {
class RequestScope;
}
namespace veltro::work {
class AiFacilityAutomaticRecordsRepository;
class EnterpriseWorkService;
class EnterpriseOperationReports420Repository;
class GovernmentWorkspaceService;
}  // namespace veltro::work

namespace veltro::inspection {
struct InspectionWorkbenchHooks;
}  // namespace veltro::inspection
namespace veltro::business {
class FacilityRowsFeed;
}

namespace veltro::workspace {

// A counter whose every increase is a request (show a tab, reload the workbench).
class WorkspaceRequests : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  [[nodiscard]] int value() const { return m_value; }
  void raise() {
    ++m_value;
    Q_EMIT raised(m_value);
  }

 Q_SIGNALS:
  void raised(int value);

 private:
  int m_value = 0;
};

struct WorkspaceIdentity {
  QString token;
  QString contextId;
  QString workspaceId;
  QString workspaceName;

  // "<token>:<context id>:<workspace id>"; the name is not part of it.
  [[nodiscard]] QString key() const { return token + u':' + contextId + u':' + workspaceId; }
};

inline constexpr char16_t kManagementContextPrefix[] = u"enterprise_management:";
// Page properties of the detail surface: how a page opens again after an ended sign-in
// (EnterpriseWorkspace::_openHeld), and that its opener brings it back itself (the work tab).
inline constexpr char kHeldProperty[] = "veltro.surfaceHeld";
inline constexpr char kKeptByOpener[] = "veltro.keptByOpener";

// The "upload_request_id" of a captured medium's archive upload: the name-based UUID (v5, URL
// namespace) of "enterprise-archive:<medium id>", so that a repeated upload is recognised.
[[nodiscard]] QString enterpriseArchiveUploadRequestId(const QString &mediumId);

class EnterpriseWorkspace : public QObject {
  Q_OBJECT

 public:
  EnterpriseWorkspace(AppContext &context, account::AuthProvider *auth, WorkspaceIdentity identity,
                      WorkspaceViews views, QObject *parent = nullptr);
  ~EnterpriseWorkspace() override;

  [[nodiscard]] AppContext &appContext() const { return m_context; }
  [[nodiscard]] account::AuthProvider *account() const;
  [[nodiscard]] const WorkspaceIdentity &identity() const { return m_identity; }
  [[nodiscard]] const WorkspaceViews &views() const { return m_views; }
  [[nodiscard]] bool isManagementContext() const;

  // The widget the pages open over (the shell); unmounted once it is gone or set to null.
  void setHost(QWidget *host) { m_host = host; }
  [[nodiscard]] QWidget *host() const { return m_host.data(); }

  // --- Identity guard and the workbench's rules.
  [[nodiscard]] bool _current() const;
  // The same test as a value a page keeps; it stays false once the workspace is gone.
  [[nodiscard]] std::function<bool()> currentTest() const;
  [[nodiscard]] Json _capabilities() const;
  // The capability is exactly true.
  [[nodiscard]] bool _can(const char *capability) const;
  [[nodiscard]] bool _manager() const;
  [[nodiscard]] bool _canUpload() const;

  // --- Services, made at first use (the work service throws api::ArgumentError without identity).
  [[nodiscard]] work::EnterpriseWorkService &_service();
  [[nodiscard]] std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> _archive();
  [[nodiscard]] work::EnterpriseOperationReports420Repository *_reports();
  [[nodiscard]] work::GovernmentWorkspaceService *_results();
  [[nodiscard]] bool hasService() const { return m_service != nullptr; }
  [[nodiscard]] bool hasReports() const { return m_reports != nullptr; }
  [[nodiscard]] bool hasResults() const { return m_results != nullptr; }

  // --- Workbench and requests.
  [[nodiscard]] const std::optional<work::EnterpriseWorkbench> &workbench() const { return m_workbench; }
  // The workbench-loaded callback: taken while current, then the shell rebuilds.
  void adoptWorkbench(const work::EnterpriseWorkbench &workbench);
  [[nodiscard]] WorkspaceRequests &businessRequests() { return *m_businessRequests; }
  [[nodiscard]] WorkspaceRequests &workbenchRequests() { return *m_workbenchRequests; }
  [[nodiscard]] const std::optional<Json> &focusedResponsibility() const { return m_focused; }
  [[nodiscard]] QString defaultBusinessSection() const { return QStringLiteral("permits"); }
  // The current workbench's assets followed by its projects (empty without one).
  [[nodiscard]] QList<Json> assetsAndProjects() const;

  // The responsibility test: a manager, or a responsibility of the business that grants the
  // permission ("view", "fill", "edit").
  [[nodiscard]] bool _can(const QString &business, const QString &permission) const;
  [[nodiscard]] bool _hideRequestPending(const QString &resourceKind, const QString &resourceId) const;
  [[nodiscard]] std::shared_ptr<work::AiFacilityAutomaticRecordsRepository> _automatic();

  // --- Materials, uploads, evidence capture and templates (each behind the identity test).
  // The managed preview; "原件暂时无法打开，请刷新资料后重试" when it cannot be read.
  QCoro::Task<> _material(archive::ArchiveMaterial material);
  // Fails with "工作身份已切换" once the identity changed.
  QCoro::Task<archive::ArchiveMaterial> _materialMetadata(qint64 fileId);
  // From the file metadata cache alone; none on a miss or after an identity change.
  QCoro::Task<std::optional<archive::ArchiveMaterial>> _materialSnapshot(qint64 fileId);
  QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> _pickMaterials(
      QString title = QStringLiteral("选择业务参考资料"));
  QCoro::Task<> _upload();
  // One picked file into the archive's originals, counted as a file operation; none when
  // cancelled or no longer allowed.
  QCoro::Task<std::optional<archive::ArchiveMaterial>> _uploadSpecialAttachment();
  QCoro::Task<std::optional<records::EnterpriseCaseCapture>> _captureEvidence(records::EnterpriseCaseCaptureRequest request);
  // The capture page's archive upload of one medium: {"fileId", "name"}.
  QCoro::Task<Json> _uploadCapturedMedium(QString mediumId, files::PickedFile file);
  QCoro::Task<std::optional<qint64>> _pickAutomatic();
  // The site plan view of the business page and the inspection tab; null until one is registered.
  // The site plan; inside a runtime board with the board's facility rows.
  [[nodiscard]] QWidget *_layout(QWidget *parent, bool readOnly, std::shared_ptr<business::FacilityRowsFeed> feed = {});
  // The "AI自查" view: the inspection workbench in self-check mode.
  [[nodiscard]] QWidget *_selfCheck(QWidget *parent);
  // The inspection pages' openers of results, domains and layout objects through this workspace.
  // `readOnly`: the inspection tab's references and layout objects open read-only.
  void fillInspectionOpeners(inspection::InspectionWorkbenchHooks &hooks, bool readOnly = false);
  // The business page's "AI自查": a page of that title holding _selfCheck.
  QCoro::Task<> _openSelfCheck();
  // The archive evidence of the record screens, as {"fileId", "name"} rows.
  QCoro::Task<std::optional<QList<Json>>> _pickRecordMaterials();
  QCoro::Task<> _openRecordMaterial(Json row);
  // --- References and layout objects.
  // A case, record, project, asset or business entry named by an inspection result or a timeline,
  // looked up within this identity and opened in the detail surface; the workbench given, else the
  // service's held one, else a fresh load.
  QCoro::Task<> _openReference(Json reference, bool readOnly = false,
                               std::optional<work::EnterpriseWorkbench> workbench = std::nullopt);
  // A site plan, runtime board or inspection object: the asset's runtime detail, else the smart
  // device's detail; "此对象的业务档案暂不可访问，请核对岗位权限与关联关系" when it cannot be opened.
  QCoro::Task<> _openLayoutObject(Json object, std::optional<QList<Json>> runtimeItems = std::nullopt,
                                  bool readOnly = false);
  // A finding of the self-check turned into a case: the case that already handles it, else the
  // case creation filled by the server; the object is asked for ("选择问题所属对象") when the finding
  // names none.
  QCoro::Task<> _arrange(QString domain, Json finding);
  // The one-file chooser of the special attachment (the platform's dialog; tests put their own).
  void setFileChooser(std::function<QCoro::Task<std::optional<QString>>()> chooser) { m_chooseFile = std::move(chooser); }

  // --- Callbacks.
  // Opens the page in the business detail surface while current; an empty result otherwise.
  QCoro::Task<QVariant> _open(std::function<QWidget *()> build);
  // The same for a page that opens again by its name (reopenSurface), which names the surface
  // while it stands.
  QCoro::Task<QVariant> _openAt(QString place, std::function<QWidget *()> build);
  // The same for a case, record or business page opened by reference, which stands in the surface
  // as `held` ({"reference": its JSON, "readOnly"}, or {"record": its id, "readOnly"}).
  QCoro::Task<QVariant> _openHeld(QVariantMap held, std::function<QWidget *()> build);
  // The named page the detail surface was opened on, while it is open; empty otherwise.
  [[nodiscard]] const QString &surfacePlace() const { return m_surfacePlace; }
  // The pages standing in the surface that open again as held, bottom first, over `under` pages
  // that open again on their own (the named page, the work tab's).
  struct SurfaceStack {
    QVariantList references;
    int under = 0;
  };
  [[nodiscard]] SurfaceStack surfaceStack() const;
  // Opens the surface page of that name again ("devices", "self-check", "settings"; none when
  // empty), then, once `under` pages stand, the held pages over it, each once the one under it stands.
  void reopenSurface(const QString &place, const QVariantList &references = {}, int under = 0);
  QCoro::Task<> _refreshResourceWork();
  // The employee workbench's responsibility opener.
  void _openResponsibility(const Json &row);
  QCoro::Task<> _configureGap(Json gap);
  QCoro::Task<> _settings();
  // The configuration page at its form templates (or workflow templates), focused on the scope;
  // once it closed and while still current, the reloaded workbench's "formTemplates" (or
  // "workflowTemplates"). Not current: an empty list. A failed reload reaches the caller.
  QCoro::Task<QList<Json>> _configureRecordTemplates(Json scope);
  QCoro::Task<QList<Json>> _configureWorkflowTemplates(Json scope);
  // The current workbench holds a pending resource request for that resource (ids as text).
  QCoro::Task<> _manualOperatingRecord(QString facilityPublicId);
  QCoro::Task<> _openAutomaticFor(Json row);
  void _devices();
  void _appSettings();
  void _openLibrary();
  void _archiveFiles();
  void _openAccount();
  // The permit check, or the page "排污许可迎检" that refuses it without the right to view permits.
  QCoro::Task<> _permitCheck(bool maintenance = false);
  // The 日常管理 view or a business page of a section.
  [[nodiscard]] QWidget *_business(QWidget *parent, const WorkspaceViewRequest &request);

 Q_SIGNALS:
  // A new workbench or focused responsibility: the shell derives everything again.
  void changed();

 private:
  [[nodiscard]] QWidget *openFrom() const;
  QCoro::Task<std::optional<work::EnterpriseWorkbench>> configureTemplates(Json scope, int section);
  void notify(const QString &text);

  AppContext &m_context;
  QPointer<account::AuthProvider> m_auth;
  WorkspaceIdentity m_identity;
  WorkspaceViews m_views;
  QPointer<QWidget> m_host;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  std::unique_ptr<net::RequestScope> m_scope;
  std::unique_ptr<work::EnterpriseWorkService> m_service;
  std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> m_archive;
  std::unique_ptr<work::EnterpriseOperationReports420Repository> m_reports;
  std::unique_ptr<work::GovernmentWorkspaceService> m_results;
  std::shared_ptr<work::AiFacilityAutomaticRecordsRepository> m_automatic;
  std::function<QCoro::Task<std::optional<QString>>()> m_chooseFile;
  std::optional<work::EnterpriseWorkbench> m_workbench;
  std::optional<Json> m_focused;
  QString m_surfacePlace;
  WorkspaceRequests *m_businessRequests = nullptr;
  WorkspaceRequests *m_workbenchRequests = nullptr;
};

}  // namespace veltro::workspace
