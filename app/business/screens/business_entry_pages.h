#pragma once
// Two pages of the enterprise workspace, until the business page and the workspace shell exist:
// "新建业务条目" (BusinessEntryStartPage: a domain and a kind, then the entry editor in the detail
// surface; the domain's entries listed with "修订" for those that may be revised) and "环境检测"
// (MonitoringHomePage: the monitoring workspace and the plan execution summary; a tile opens the
// plan or report detail, whose "补充／修订" action opens the editor). Each page owns its enterprise
// work service while shown, shows the held or stored workbench at once and loads the current one,
// and loads again after the editor saved.
//
// Element keys: "business-entry-start-page" ("business-entry-domain", "business-entry-kind",
// "business-entry-new", rows "business-entry-row-<id>" with "business-entry-revise-<id>"),
// "monitoring-home-page", the detail page "monitoring-detail-page" with its action
// "monitoring-detail-revise"; both pages' state views "<page>-state".

#include "business/controllers/enterprise_business_entry_state.h"
#include "foundation/async/guard.h"
#include "business/screens/business_dialogue_panel.h"
#include "business/screens/enterprise_business_entry_screen.h"
#include "business/screens/workspace_page_callbacks.h"
#include "work/services/enterprise_work_neighbours.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace veltro::kit {
class StateView;
}
namespace veltro::account {
class AuthProvider;
}
namespace veltro::files {
class UploadProvider;
}
namespace veltro::work {
class EnterpriseWorkService;
class EnterpriseWorkbench;
}  // namespace veltro::work

namespace veltro::business {

class EnterpriseMonitoringWorkspace;
class EnterpriseMonitoringSummary;

inline constexpr char16_t kBusinessEntryRoute[] = u"business.entry";
inline constexpr char16_t kMonitoringRoute[] = u"business.monitoring";

// What the composition root hands the pages: the identity, the file callbacks and the identity test.
struct BusinessEntryPageSetup {
  QString contextId;
  QString enterpriseId;
  QString token;
  std::optional<QString> baseUrl;
  work::EnterpriseWorkNeighbours neighbours;
  std::function<bool()> isCurrent;
  EnterpriseBusinessEntryScreen::IdentityListener identity;
  EnterpriseBusinessEntryParameters::PickMaterials onPickMaterials;
  EnterpriseBusinessEntryParameters::OpenMaterial onMaterial;
  EnterpriseBusinessEntryParameters::MaterialMetadata onMaterialMetadata;
  std::optional<EnterpriseEntryWorkspace> organizationWorkspace;
  // The archive picker opened over `from` (a page in a detail surface keeps it inside the surface).
  std::function<QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>>(QPointer<QWidget> from)> pickMaterialsFrom;
  // The preview of an archive file opened over `from`.
  std::function<QCoro::Task<>(QPointer<QWidget> from, archive::ArchiveMaterial material)> openMaterialFrom;
  // The business dialogue with the AI work agent in the detail surface of `from`, and the step that
  // takes one of its outputs into the archive (none: no discussion).
  std::function<QCoro::Task<>(QPointer<QWidget> from, BusinessDialogueRequest request)> openDialogue;
  std::function<QCoro::Task<archive::ArchiveMaterial>(QPointer<QWidget> context, std::shared_ptr<work::WorkSessionService> service,
                                                      QString sessionId, Json output, std::function<bool()> isCurrent)>
      retainOutput;
  // The account state and the upload queue of the domain's upload tile (none without them).
  QPointer<account::AuthProvider> auth;
  QPointer<files::UploadProvider> uploads;
  // The workspace's evidence capture and workflow template configuration for the case pages.
  WorkspacePageCallbacks workspace;
};

// The top page of the detail surface open on the page's navigator, else the page itself.
[[nodiscard]] QPointer<QWidget> businessSurfaceTop(QPointer<QWidget> page);
// The archive picker and a file's preview over that top page, so that they open inside the surface
// and not under it; the setup's plain callbacks when it has no placed ones.
[[nodiscard]] EnterpriseBusinessEntryParameters::PickMaterials pickMaterialsOver(QPointer<QWidget> page,
                                                                                 const BusinessEntryPageSetup &setup);
[[nodiscard]] EnterpriseBusinessEntryParameters::OpenMaterial openMaterialOver(QPointer<QWidget> page,
                                                                               const BusinessEntryPageSetup &setup);

// The kinds offered for a new entry of a domain, in menu order.
[[nodiscard]] QStringList businessEntryKinds(const QString &domain);

// The shared part: the service, the workbench load and the editor opening.
class BusinessWorkbenchPage : public QWidget {
  Q_OBJECT

 public:
  BusinessWorkbenchPage(BusinessEntryPageSetup setup, const QString &key, const QString &title, QWidget *parent = nullptr);
  ~BusinessWorkbenchPage() override;

  [[nodiscard]] work::EnterpriseWorkService *service() const { return m_service.get(); }
  [[nodiscard]] kit::StateView *stateView() const { return m_states; }
  [[nodiscard]] const std::optional<work::EnterpriseWorkbench> &workbench() const;
  QCoro::Task<> load();
  // The editor in the detail surface (from `from`); reloads after a save. Resumes with the saved
  // entry, or none.
  QCoro::Task<std::optional<Json>> openEditor(QPointer<QWidget> from, QString domain, QString kind,
                                              std::optional<Json> entry);

 protected:
  virtual void show(const work::EnterpriseWorkbench &workbench) = 0;
  [[nodiscard]] QWidget *content() const { return m_content; }
  [[nodiscard]] const BusinessEntryPageSetup &setup() const { return m_setup; }

 private:
  void showKeepingFocus(const work::EnterpriseWorkbench &workbench);

  BusinessEntryPageSetup m_setup;
  std::unique_ptr<work::EnterpriseWorkService> m_service;
  std::unique_ptr<std::optional<work::EnterpriseWorkbench>> m_workbench;
  kit::StateView *m_states = nullptr;
  QWidget *m_content = nullptr;
  async::Generation m_life;
};

class BusinessEntryStartPage : public BusinessWorkbenchPage {
  Q_OBJECT

 public:
  explicit BusinessEntryStartPage(BusinessEntryPageSetup setup, QWidget *parent = nullptr);
  [[nodiscard]] const QString &domain() const { return m_domain; }
  [[nodiscard]] const QString &kind() const { return m_kind; }
  void setDomain(const QString &domain);
  void setKind(const QString &kind);
  // "新建" and "修订" as their buttons do.
  QCoro::Task<> createEntry();
  QCoro::Task<> reviseEntry(QString id);

 protected:
  void show(const work::EnterpriseWorkbench &workbench) override;

 private:
  void refresh();

  QString m_domain = QStringLiteral("monitoring");
  QString m_kind = QStringLiteral("monitoring_plan");
  QWidget *m_choices = nullptr;
  QWidget *m_list = nullptr;
};

class MonitoringHomePage : public BusinessWorkbenchPage {
  Q_OBJECT

 public:
  explicit MonitoringHomePage(BusinessEntryPageSetup setup, QWidget *parent = nullptr);
  [[nodiscard]] EnterpriseMonitoringWorkspace *workspace() const { return m_workspace; }
  [[nodiscard]] EnterpriseMonitoringSummary *summary() const { return m_summary; }
  // A tile's detail in the detail surface.
  QCoro::Task<> openDetail(Json entry);

 protected:
  void show(const work::EnterpriseWorkbench &workbench) override;

 private:
  EnterpriseMonitoringWorkspace *m_workspace = nullptr;
  EnterpriseMonitoringSummary *m_summary = nullptr;
};

}  // namespace veltro::business
